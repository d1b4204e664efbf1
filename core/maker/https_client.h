#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include "core/model/settings.h"

class QNetworkAccessManager;

namespace orva {

// What a server answered: its HTTP status and the body as text.
struct HttpsResponse {
    int status = 0;
    QString body;
};

// HTTPS GET on the program's one network manager. Certificates are always checked (the system's
// authorities plus the extra ones of the settings), a redirect may never lead to plain http, the whole
// request, not only its silences, is bounded by `limit`, and the body by `maxBytes` while it arrives.
class HttpsClient {
public:
    HttpsClient(QNetworkAccessManager* network, QList<QSslCertificate> extraCaCertificates);

    // Completes with any status the server sent and its whole body. Fails (Failure) when no whole
    // answer came: no connection (httpsUnreachable, "HTTPS (unreachable)"), the limit reached
    // (httpsTimedOut, "HTTPS (timeout)"), an answer that broke off or fell short of its declared length
    // (httpsCutOff, "HTTPS (cut off)"), a body longer than maxBytes (httpsTooLarge, "HTTPS (too
    // large)"), a certificate not trusted or a redirect not followed (httpsFailed).
    QCoro::Task<HttpsResponse> get(QUrl url, Milliseconds limit, qint64 maxBytes);

    // The body in the character set the content type names. Without one the platform knows: UTF-8 when
    // the bytes are valid UTF-8, else Latin-1; a JSON body without a character set is UTF-8.
    static QString decodeBody(const QByteArray& body, const QByteArray& contentType);

private:
    QNetworkAccessManager* _network;
    QList<QSslCertificate> _extraCaCertificates;
};

}  // namespace orva
