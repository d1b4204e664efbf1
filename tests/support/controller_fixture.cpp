#include "controller_fixture.h"

#include "test_support.h"

namespace orva {

InstallerSettings InstallerControllerFixture::quickSettings(const std::optional<QString>& documentsFolder) {
    InstallerSettings settings;
    settings.installerUrl = QUrl(QStringLiteral("https://127.0.0.1:9/install.sh"));
    settings.versionUrl = QUrl(QStringLiteral("https://127.0.0.1:9/install/version"));
    settings.connectTimeout = 300ms;
    settings.handshakeTimeout = 300ms;
    settings.probeRunTimeout = 300ms;
    settings.operationTimeout = 300ms;
    settings.drainTimeout = 100ms;
    settings.versionTimeout = 300ms;
    settings.downloadTimeout = 300ms;
    settings.scanProbeWindow = 50ms;
    settings.scanShortestProbeWindow = 50ms;
    settings.scanMaxSockets = 4 * settings.scanAttemptsPerProbe;
    settings.knownHostsPath = test::temporaryKnownHosts();
    settings.platform.documentsFolder = [documentsFolder] { return documentsFolder; };
    settings.platform.openUrl = [](const QUrl&) { return false; };
    return settings;
}

void InstallerControllerFixture::scanNothing(InstallerController& controller) {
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
    return ControllerInfo(address, hostname, model, serial, wbVersion, gatewayInstalled, gatewayActive,
                          gatewayHealthy, gatewayVersion, gatewayRevision, mqttActive, sprutFound,
                          backupCount, backupLatest, backups, freeDisk, lanIp, isWb, run);
}

}  // namespace orva
