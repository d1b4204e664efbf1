#include "https_client.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QTimer>
#include <memory>

#include "failure.h"

namespace orva {

namespace {

// Our own wording for a request that got no whole answer. It avoids the words by which friendlySshError
// recognises SSH log-in, time-out and connection failures, so a download failure is shown as one. Any
// error not named here that came after the answer had begun means the answer broke off.
QString transportFailure(const QUrl& url, QNetworkReply::NetworkError error, bool answerBegan) {
    const QString host = url.host();
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("HTTPS: %1 did not accept the connection").arg(host);
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("HTTPS: no address is known for %1").arg(host);
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("HTTPS: the certificate of %1 is not trusted").arg(host);
        case QNetworkReply::InsecureRedirectError:
            return QStringLiteral("HTTPS: %1 redirected to an address without encryption").arg(host);
        case QNetworkReply::TooManyRedirectsError:
            return QStringLiteral("HTTPS: %1 redirected too many times").arg(host);
        case QNetworkReply::ProtocolUnknownError:
            return QStringLiteral("HTTPS: %1 redirected to an address that is not https").arg(host);
        default:
            if (answerBegan)
                return QStringLiteral("HTTPS (cut off): the answer of %1 broke off (network error %2)")
                    .arg(host)
                    .arg(int(error));
            return QStringLiteral("HTTPS: the request to %1 failed (network error %2)")
                .arg(host)
                .arg(int(error));
    }
}

// Set-up and reading of the answer are plain functions: GCC 12 destroys some temporaries of a
// coroutine body (lambdas, braced lists) twice, so the coroutine below holds none.
QNetworkReply* startGet(QNetworkAccessManager* network, const QList<QSslCertificate>& extraCa,
                        const QUrl& url, Milliseconds limit, const std::shared_ptr<bool>& timedOut) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (!extraCa.isEmpty()) ssl.addCaCertificates(extraCa);
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);

    QNetworkReply* reply = network->get(request);
    // The total limit is ours: the transfer time-out of Qt only measures silences.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    timer->start(limit);
    return reply;
}

// The errors by which Qt passes on an HTTP status of 4xx or 5xx: the answer itself came whole.
bool statusError(QNetworkReply::NetworkError error) {
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// Fails unless the body is all the server announced. A body the transport decoded (Content-Encoding) has
// another length than the one announced, so only a plain one can be measured.
void requireWholeBody(QNetworkReply* reply, const QUrl& url, qsizetype received) {
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!declared.isValid() || !(encoding.isEmpty() || encoding == "identity")) return;
    if (declared.toLongLong() != received)
        throw Failure(QStringLiteral("HTTPS (cut off): the answer of %1 ended after %2 of its %3 bytes")
                          .arg(url.host())
                          .arg(received)
                          .arg(declared.toLongLong()));
}

HttpsResponse answerOf(QNetworkReply* reply, const QUrl& url, Milliseconds limit, bool timedOut) {
    if (!reply) throw Failure(QStringLiteral("HTTPS: the request to %1 was dropped").arg(url.host()));
    reply->deleteLater();
    if (timedOut)
        throw Failure(QStringLiteral("HTTPS: no complete answer from %1 within %2 ms (timeout)")
                          .arg(url.host())
                          .arg(limit.count()));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // An answer that ended with an error is no answer, whatever status it began with: half an installer
    // must never pass for a whole one.
    if (error != QNetworkReply::NoError && !statusError(error))
        throw Failure(transportFailure(url, error, status.isValid()));
    const QByteArray body = reply->readAll();
    requireWholeBody(reply, url, body.size());
    HttpsResponse response;
    response.status = status.toInt();
    response.body = HttpsClient::decodeBody(body, reply->rawHeader("Content-Type"));
    return response;
}

}  // namespace

HttpsClient::HttpsClient(QNetworkAccessManager* network, QList<QSslCertificate> extraCaCertificates)
    : _network(network), _extraCaCertificates(std::move(extraCaCertificates)) {}

QCoro::Task<HttpsResponse> HttpsClient::get(QUrl url, Milliseconds limit) {
    if (url.scheme() != QStringLiteral("https"))
        throw Failure(QStringLiteral("HTTPS: %1 is not an https address").arg(url.toDisplayString()));
    const auto timedOut = std::make_shared<bool>(false);
    QNetworkReply* reply = startGet(_network, _extraCaCertificates, url, limit, timedOut);
    const QPointer<QNetworkReply> guard(reply);
    co_await reply;
    co_return answerOf(guard.data(), url, limit, *timedOut);
}

QString HttpsClient::decodeBody(const QByteArray& body, const QByteArray& contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    QByteArray charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset") continue;
        charset = parameter.mid(equals + 1).trimmed();
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
            charset = charset.mid(1, charset.size() - 2);
        break;
    }
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) return decoder.decode(body);
    } else if (mediaType == "application/json" || mediaType.endsWith("+json")) {
        return QString::fromUtf8(body);
    }
    return QString::fromLatin1(body);
}

}  // namespace orva
