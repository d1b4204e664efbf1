#pragma once
// What the installer controller's tests on the bed share: settings that reach the bed's maker server
// and trust only its CA, short time limits, a private known-hosts file, and a watch on every
// notification.

#include <QFile>
#include <QObject>
#include <QSslCertificate>
#include <QStringList>
#include <functional>

#include "installer_controller.h"
#include "test_support.h"

namespace orva::test {

inline QString bedString(const char* text) {
    return QString::fromUtf8(text);
}

// https://127.0.0.1:8443 followed by the given path (prefixes of the maker server included).
inline QUrl makerUrl(const QString& path) {
    return QUrl(
        QStringLiteral("https://%1:%2%3").arg(bedString(BED_MAKER_HOST), bedString(BED_MAKER_PORT), path));
}

inline QList<QSslCertificate> bedCa() {
    QFile file(bedStateDir() + QStringLiteral("/maker/ca.crt"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

inline InstallerSettings bedSettings() {
    InstallerSettings settings;
    settings.installerUrl = makerUrl(QStringLiteral("/install.sh"));
    settings.versionUrl = makerUrl(QStringLiteral("/install/version"));
    settings.extraCaCertificates = bedCa();
    settings.knownHostsPath = temporaryKnownHosts();
    settings.connectTimeout = 3s;
    settings.handshakeTimeout = 3s;
    settings.probeRunTimeout = 20s;
    settings.operationTimeout = 60s;
    settings.drainTimeout = 2s;
    settings.versionTimeout = 3s;
    settings.downloadTimeout = 5s;
    return settings;
}

// Limits for an SSH runner of its own against the bed's controllers.
inline SshRunner::Limits bedRunnerLimits() {
    SshRunner::Limits limits;
    limits.connectTimeout = 3s;
    limits.handshakeTimeout = 5s;
    limits.drainTimeout = 2s;
    limits.defaultTimeout = 20s;
    return limits;
}

// Runs `bed ctl NAME -- sh -c SCRIPT` inside a controller.
inline int onController(const QString& name, const QString& script) {
    return bed({QStringLiteral("ctl"), name, QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                script});
}

// Calls `look` at every notification of the controller, as a screen would.
class Watch : public QObject {
public:
    Watch(InstallerController& controller, std::function<void()> look) : _look(std::move(look)) {
        connect(&controller, &InstallerController::changed, this, [this] {
            ++count;
            _look();
        });
    }
    int count = 0;

private:
    std::function<void()> _look;
};

}  // namespace orva::test
