/*
 * Builds the InstallerSettings a test hands to the controller by chaining piece methods on
 * TestSettings. Each piece returns *this, so calls chain, and each writes only its own fields, so
 * a later piece overwrites an earlier one on a shared field. quickSettings and bedSettings are the
 * two fixed chains: the offline or bed pieces first, then a fresh known-hosts path. makerUrl,
 * unreachableUrl and bedCa supply the addresses and CA those pieces use.
 */
#include "test_settings.h"

#include <QFile>

#include "test_support.h"

namespace orva::test {

// Each call takes a new numbered path from temporaryKnownHosts, so settings built in one process
// never share a known-hosts file.
TestSettings& TestSettings::ownKnownHosts() {
    return knownHostsAt(temporaryKnownHosts());
}

TestSettings& TestSettings::knownHostsAt(const QString& path) {
    _settings.knownHostsPath = path;
    return *this;
}

TestSettings& TestSettings::offline() {
    _settings.installerUrl = unreachableUrl(QStringLiteral("/install.sh"));
    _settings.versionUrl = unreachableUrl(QStringLiteral("/install/version"));
    // The platform is made to name no documents folder and to fail every page it is asked to open.
    _settings.platform.documentsFolder = []() -> std::optional<QString> { return std::nullopt; };
    _settings.platform.openUrl = [](const QUrl&) { return false; };
    return *this;
}

TestSettings& TestSettings::documentsIn(const QString& folder) {
    // The folder is captured by value, so the callback does not depend on the caller's string
    // outliving it.
    _settings.platform.documentsFolder = [folder]() -> std::optional<QString> { return folder; };
    return *this;
}

TestSettings& TestSettings::quickLimits() {
    _settings.connectTimeout = 300ms;
    _settings.handshakeTimeout = 300ms;
    _settings.probeRunTimeout = 300ms;
    _settings.operationTimeout = 300ms;
    _settings.drainTimeout = 100ms;
    _settings.versionTimeout = 300ms;
    _settings.downloadTimeout = 300ms;
    _settings.scanProbeWindow = 50ms;
    _settings.scanShortestProbeWindow = 50ms;
    // The socket cap is four probes' worth of attempts, derived from whatever scanAttemptsPerProbe
    // holds when this runs.
    _settings.scanMaxSockets = 4 * _settings.scanAttemptsPerProbe;
    return *this;
}

TestSettings& TestSettings::bedMaker() {
    _settings.installerUrl = makerUrl(QStringLiteral("/install.sh"));
    _settings.versionUrl = makerUrl(QStringLiteral("/install/version"));
    _settings.extraCaCertificates = bedCa();
    return *this;
}

TestSettings& TestSettings::bedLimits() {
    _settings.connectTimeout = 3s;
    _settings.handshakeTimeout = 3s;
    _settings.probeRunTimeout = 20s;
    _settings.operationTimeout = 60s;
    _settings.drainTimeout = 2s;
    _settings.versionTimeout = 3s;
    _settings.downloadTimeout = 5s;
    return *this;
}

TestSettings& TestSettings::operationLimit(Milliseconds limit) {
    _settings.operationTimeout = limit;
    return *this;
}

TestSettings quickSettings(const std::optional<QString>& documentsFolder) {
    TestSettings settings;
    settings.offline().quickLimits().ownKnownHosts();
    // Runs after offline(), so this folder callback replaces offline's folder-less one.
    if (documentsFolder) settings.documentsIn(*documentsFolder);
    return settings;
}

TestSettings bedSettings() {
    TestSettings settings;
    settings.bedMaker().bedLimits().ownKnownHosts();
    return settings;
}

QUrl makerUrl(const QString& path) {
    // BED_MAKER_HOST and BED_MAKER_PORT are string-literal macros joined with the scheme at
    // compile time; the path is appended as given, and callers pass it with its leading slash.
    return QUrl(QStringLiteral("https://" BED_MAKER_HOST ":" BED_MAKER_PORT) + path);
}

QUrl unreachableUrl(const QString& path) {
    return QUrl(QStringLiteral("https://127.0.0.1:9") + path);
}

QList<QSslCertificate> bedCa() {
    QFile file(bedStateDir() + QStringLiteral("/maker/ca.crt"));
    // A missing or unreadable file gives an empty list rather than a failure, so outside the bed
    // no extra CA is added.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

}  // namespace orva::test
