#include "controller_fixture.h"

namespace orva {

void InstallerControllerFixture::scanNothing(InstallerController& controller) {
    controller.scanner().setPrefixSource([]() -> QCoro::Task<QStringList> { co_return QStringList{}; });
}

void InstallerControllerFixture::setScan(InstallerController& c, bool scanning, bool finished, int done,
                                         int total) {
    c._scanning = scanning;
    c._scanFinished = finished;
    c._scanDone = done;
    c._scanTotal = total;
}

void InstallerControllerFixture::setCloud(InstallerController& c, const std::optional<QString>& version,
                                          const std::optional<QString>& revision) {
    c._cloudVersion = version;
    c._cloudRevision = revision;
}

void InstallerControllerFixture::setStepState(InstallerController& c, const QString& id, RunStepState state) {
    for (ProgressStep& step : c._steps)
        if (step.id() == id) step.state = state;
}

ControllerInfo InstallerControllerFixture::Info::build() const {
    return ControllerInfo(address, hostname, model, serial, wbVersion, gatewayInstalled, gatewayActive,
                          gatewayHealthy, gatewayVersion, gatewayRevision, mqttActive, sprutFound,
                          backupCount, backupLatest, backups, freeDisk, lanIp, isWb, run);
}

}  // namespace orva
