/*
 * Fetches two things from the maker's server over HTTPS, each with its own timeout and size cap
 * from the settings: the official installer's text and the version document. fetchInstaller checks
 * the answer in a fixed order (status 200, a body that is not empty, the word ORVA in it, then
 * RemoteScripts::requireSendable) and throws a Failure with the user's words at the first check
 * that fails. cloudVersion never throws: a bad status, a thrown exception or an unreadable body
 * all give none. readCloudVersion does the JSON reading through textMember. The settings are held
 * by reference, so they must outlive this object.
 */
#include "core/installer/maker_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "core/model/failure.h"
#include "core/remote/remote_scripts.h"

namespace orva {

namespace {

// A member of the version document: a text, none (absent, null or longer than a label can be), or
// unusable (another kind).
std::optional<std::optional<QString>> textMember(const QJsonObject& object, const QString& key,
                                                 int maxLength) {
    const QJsonValue value = object.value(key);
    // Absent and null both give a filled outer optional with an empty inner one, which means "no
    // text" and not "unusable".
    if (value.isUndefined() || value.isNull()) return std::optional<QString>();
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString();
    // An over-long text counts as absent, not as unusable: with maxLength 64, a 65-character value
    // gives an empty inner optional.
    if (text.size() > maxLength) return std::optional<QString>();
    return std::optional<QString>(text);
}

}  // namespace

MakerServer::MakerServer(QNetworkAccessManager* network, const InstallerSettings& settings)
    : _settings(settings), _https(network, settings.extraCaCertificates) {}

QCoro::Task<QString> MakerServer::fetchInstaller() {
    const QUrl url = _settings.installerUrl;
    const HttpsResponse response =
        co_await _https.get(url, _settings.downloadTimeout, _settings.installerMaxBytes);
    if (response.status != 200)
        throw Failure::badState(
            QStringLiteral("Официальный установщик недоступен (код %1).").arg(response.status));
    if (response.body.isEmpty())
        throw Failure::badState(
            QStringLiteral("Сервер ORVA прислал пустой ответ вместо установщика. Попробуй ещё раз позже."));
    if (!response.body.contains(QStringLiteral("ORVA")))
        throw Failure::badState(QStringLiteral("С ") + url.host() +
                                QStringLiteral(" пришёл не установщик ORVA."));
    // This check runs on the body as received, before its line ends are changed.
    RemoteScripts::requireSendable(response.body);
    QString installer = response.body;
    // Only CRLF pairs are turned into LF; a lone CR stays as it is.
    installer.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    co_return installer;
}

std::optional<MakerServer::CloudVersion> MakerServer::readCloudVersion(const QString& body, int maxLength) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const auto version = textMember(object, QStringLiteral("version"), maxLength);
    // Only a version that is not a string rejects the whole document; an absent or over-long
    // version still gives a CloudVersion with no version.
    if (!version) return std::nullopt;
    // The revision keeps textMember's three-way result, so a revision of another kind does not
    // reject the document.
    return CloudVersion{*version, textMember(object, QStringLiteral("revision"), maxLength)};
}

QCoro::Task<std::optional<MakerServer::CloudVersion>> MakerServer::cloudVersion() {
    // Read before the wait: the controller may be gone when the answer comes.
    const int maxLength = _settings.cloudFieldMaxLength;
    try {
        const HttpsResponse response =
            co_await _https.get(_settings.versionUrl, _settings.versionTimeout, _settings.versionMaxBytes);
        // Any status other than 200, redirects included, gives none without the body being read.
        if (response.status != 200) co_return std::nullopt;
        co_return readCloudVersion(response.body, maxLength);
    } catch (const std::exception&) {
        co_return std::nullopt;  // the cloud version is only a hint on the controller screen
    }
}

}  // namespace orva
