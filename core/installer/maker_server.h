#pragma once

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <optional>

#include "core/maker/https_client.h"
#include "core/model/settings.h"

namespace orva {

// The maker's server: the official installer an operation sends to the controller, and the version
// document that tells which release the cloud offers.
class MakerServer {
public:
    // What the version document gave: its version (none when absent, null or too long for a label),
    // and its revision the same way, or no revision when that member was unusable (another kind).
    struct CloudVersion {
        std::optional<QString> version;
        std::optional<std::optional<QString>> revision;
    };

    // The version document's body read; none when it is no JSON object or its version is unusable.
    // Members longer than `maxLength` count as absent.
    static std::optional<CloudVersion> readCloudVersion(const QString& body, int maxLength);

    MakerServer(QNetworkAccessManager* network, const InstallerSettings& settings);

    // The installer's text with line feeds for line ends; fails (Failure) with the user's words when the
    // server gave no installer of ORVA or one that cannot be sent whole.
    QCoro::Task<QString> fetchInstaller();
    // None when the document could not be had or read, or its version member was unusable.
    QCoro::Task<std::optional<CloudVersion>> cloudVersion();

private:
    const InstallerSettings& _settings;
    HttpsClient _https;
};

}  // namespace orva
