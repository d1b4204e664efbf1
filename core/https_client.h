#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include "settings.h"

class QNetworkAccessManager;

namespace orva {

// What a server answered: its HTTP status and the body as text.
struct HttpsResponse {
    int status = 0;
    QString body;
};

// HTTPS GET on the program's one network manager. Certificates are always checked (the system's
// authorities plus the extra ones of the settings), a redirect may never lead to plain http, and the
// whole request, not only its silences, is bounded by `limit`.
class HttpsClient {
public:
    HttpsClient(QNetworkAccessManager* network, QList<QSslCertificate> extraCaCertificates);

    // Completes with any status the server sent; fails (Failure) when no answer came: no connection,
    // a certificate not trusted, an unsafe redirect, or the limit reached (the text holds "timeout").
    QCoro::Task<HttpsResponse> get(QUrl url, Milliseconds limit);

    // The body in the character set the content type names; without a known one Latin-1, but a JSON
    // body without a character set is UTF-8.
    static QString decodeBody(const QByteArray& body, const QByteArray& contentType);

private:
    QNetworkAccessManager* _network;
    QList<QSslCertificate> _extraCaCertificates;
};

}  // namespace orva
