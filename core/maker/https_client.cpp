#include "core/maker/https_client.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QTimer>
#include <memory>

#include "core/model/failure.h"

namespace orva {

namespace {

// A host as our texts name it: ASCII only (a server-chosen redirect target cannot bring control or
// direction characters into a message), with its port when the address names one.
QString placeOf(const QUrl& url) {
    const QString host = url.host(QUrl::FullyEncoded);
    return url.port() < 0 ? host : host + u':' + QString::number(url.port());
}

using Kind = Failure::Kind;

// Our own wording for a request that got no whole answer. Every text begins with "HTTPS", and those of a
// kind that friendlySshError words for the user go on with that kind in brackets. Any error not named
// here that came after the answer had begun means it broke off.
Failure transportFailure(const QUrl& asked, const QUrl& reached, QNetworkReply::NetworkError error,
                         bool answerBegan) {
    const QString host = placeOf(asked);
    const QString redirected = reached.isValid() && reached != asked
                                   ? QStringLiteral(" (redirected there from %1)").arg(host)
                                   : QString();
    const QString there = reached.isValid() ? placeOf(reached) : host;
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            return Failure(
                Kind::httpsUnreachable,
                QStringLiteral("HTTPS (unreachable): %1 did not accept the connection").arg(there) +
                    redirected);
        case QNetworkReply::HostNotFoundError:
            return Failure(
                Kind::httpsUnreachable,
                QStringLiteral("HTTPS (unreachable): no address is known for %1").arg(there) + redirected);
        case QNetworkReply::SslHandshakeFailedError:
            return Failure(
                Kind::httpsFailed,
                QStringLiteral("HTTPS: the certificate of %1 is not trusted").arg(there) + redirected);
        case QNetworkReply::InsecureRedirectError:
            return Failure(Kind::httpsFailed,
                           QStringLiteral("HTTPS: %1 redirected to an address without encryption").arg(host));
        case QNetworkReply::TooManyRedirectsError:
            return Failure(Kind::httpsFailed,
                           QStringLiteral("HTTPS: %1 redirected too many times").arg(host));
        case QNetworkReply::ProtocolUnknownError:
            return Failure(Kind::httpsFailed,
                           QStringLiteral("HTTPS: %1 redirected to an address that is not https").arg(host));
        default:
            if (answerBegan)
                return Failure(
                    Kind::httpsCutOff,
                    QStringLiteral("HTTPS (cut off): the answer of %1 broke off (network error %2)")
                        .arg(there)
                        .arg(int(error)));
            return Failure(Kind::httpsUnreachable,
                           QStringLiteral("HTTPS (unreachable): the request to %1 failed (network error %2)")
                                   .arg(there)
                                   .arg(int(error)) +
                               redirected);
    }
}

// What one request has gathered while it runs.
struct Transfer {
    QByteArray body;
    bool timedOut = false;
    bool tooLarge = false;
};

// Ends the reply from the event loop, not from inside one of its own signals.
void abortSoon(QNetworkReply* reply) {
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

// Set-up and reading of the answer are plain functions: GCC 12 destroys some temporaries of a
// coroutine body (lambdas, braced lists) twice, so the coroutine below holds none.
QNetworkReply* startGet(QNetworkAccessManager* network, const QList<QSslCertificate>& extraCa,
                        const QUrl& url, Milliseconds limit, qint64 maxBytes,
                        const std::shared_ptr<Transfer>& transfer) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (!extraCa.isEmpty()) ssl.addCaCertificates(extraCa);
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);

    QNetworkReply* reply = network->get(request);
    // The body is taken as it arrives and refused as soon as it would pass the bound, so a server can
    // make the program hold no more than that (a length declared beyond it is refused before any byte).
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, transfer, maxBytes] {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!declared.isValid() || declared.toLongLong() <= maxBytes) return;
        transfer->tooLarge = true;
        abortSoon(reply);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer, maxBytes] {
        if (transfer->tooLarge) return;
        const QByteArray piece = reply->readAll();
        if (transfer->body.size() + piece.size() > maxBytes) {
            transfer->tooLarge = true;
            transfer->body.clear();
            abortSoon(reply);
            return;
        }
        transfer->body += piece;
    });
    // The total limit is ours: the transfer time-out of Qt only measures silences. A precise timer, as a
    // coarse one may fire up to 5 % early.
    auto* timer = new QTimer(reply);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, transfer] {
        transfer->timedOut = true;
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
void requireWholeBody(QNetworkReply* reply, qsizetype received) {
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!declared.isValid() || !(encoding.isEmpty() || encoding == "identity")) return;
    if (declared.toLongLong() != received)
        throw Failure(Kind::httpsCutOff,
                      QStringLiteral("HTTPS (cut off): the answer of %1 ended after %2 of its %3 bytes")
                          .arg(placeOf(reply->url()))
                          .arg(received)
                          .arg(declared.toLongLong()));
}

HttpsResponse answerOf(QNetworkReply* reply, const QUrl& url, Milliseconds limit, qint64 maxBytes,
                       Transfer& transfer) {
    if (!reply)
        throw Failure(Kind::httpsFailed,
                      QStringLiteral("HTTPS: the request to %1 was dropped").arg(placeOf(url)));
    reply->deleteLater();
    if (transfer.timedOut)
        throw Failure(Kind::httpsTimedOut,
                      QStringLiteral("HTTPS (timeout): no complete answer from %1 within %2 ms")
                          .arg(placeOf(url))
                          .arg(limit.count()));
    if (transfer.tooLarge)
        throw Failure(Kind::httpsTooLarge,
                      QStringLiteral("HTTPS (too large): the answer of %1 is longer than %2 bytes")
                          .arg(placeOf(url))
                          .arg(maxBytes));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // An answer that ended with an error is no answer, whatever status it began with: half an installer
    // must never pass for a whole one.
    if (error != QNetworkReply::NoError && !statusError(error))
        throw transportFailure(url, reply->url(), error, status.isValid());
    requireWholeBody(reply, transfer.body.size());
    HttpsResponse response;
    response.status = status.toInt();
    response.body = HttpsClient::decodeBody(transfer.body, reply->rawHeader("Content-Type"));
    return response;
}

}  // namespace

HttpsClient::HttpsClient(QNetworkAccessManager* network, QList<QSslCertificate> extraCaCertificates)
    : _network(network), _extraCaCertificates(std::move(extraCaCertificates)) {}

QCoro::Task<HttpsResponse> HttpsClient::get(QUrl url, Milliseconds limit, qint64 maxBytes) {
    if (url.scheme() != QStringLiteral("https"))
        throw Failure(Kind::httpsFailed,
                      QStringLiteral("HTTPS: %1 is not an https address").arg(url.toDisplayString()));
    const auto transfer = std::make_shared<Transfer>();
    QNetworkReply* reply = startGet(_network, _extraCaCertificates, url, limit, maxBytes, transfer);
    const QPointer<QNetworkReply> guard(reply);
    co_await reply;
    co_return answerOf(guard.data(), url, limit, maxBytes, *transfer);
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
    // UTF-8 keeps a byte-order mark at the start, so that the text is the bytes as they were served.
    const bool utf8 = QStringConverter::encodingForName(charset.constData()) == QStringConverter::Utf8;
    const auto flags = utf8 ? QStringConverter::Flag::ConvertInitialBom : QStringConverter::Flag::Default;
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData(), flags);
        if (decoder.isValid()) return decoder.decode(body);
    } else if (mediaType == "application/json" || mediaType.endsWith("+json")) {
        return QString::fromUtf8(body);
    }
    // No character set the platform knows: bytes that are valid UTF-8 are UTF-8 (what a script written
    // today almost always is), any others Latin-1, which reads every byte as a character.
    QStringDecoder strictUtf8(QStringConverter::Utf8,
                              QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = strictUtf8.decode(body);
    if (!strictUtf8.hasError()) return text;
    return QString::fromLatin1(body);
}

}  // namespace orva
