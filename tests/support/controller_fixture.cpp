/*
 * Out-of-line bodies of the fixture's setters: a scan prefix source that yields no prefixes, the
 * scan's counters, the cloud version and revision, and Info's conversion into a ControllerInfo.
 * Like the inline setters, they write into the controller's private members and send no
 * notification.
 */
#include "controller_fixture.h"

namespace orva {

void InstallerControllerFixture::scanNothing(InstallerController& controller) {
    // A coroutine that returns an empty list at once, so a scan has no address to probe.
    controller.scanner().setPrefixSource([]() -> QCoro::Task<QStringList> { co_return QStringList{}; });
}

void InstallerControllerFixture::setScan(InstallerController& c, bool scanning, bool finished, int done,
                                         int total) {
    c._scan.setState(scanning, finished, done, total);
}

void InstallerControllerFixture::setCloud(InstallerController& c, const std::optional<QString>& version,
                                          const std::optional<QString>& revision) {
    c._cloudVersion = version;
    c._cloudRevision = revision;
}

ControllerInfo InstallerControllerFixture::Info::build() const {
    // Passes every field in the order the constructor takes them; reordering either side would
    // silently swap same-typed values such as the bools or strings.
    return ControllerInfo(address, hostname, model, serial, wbVersion, gatewayInstalled, gatewayActive,
                          gatewayHealthy, gatewayVersion, gatewayRevision, mqttActive, sprutFound,
                          backupCount, backupLatest, backups, freeDisk, lanIp, isWb, run);
}

}  // namespace orva
