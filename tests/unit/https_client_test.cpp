// How a downloaded body becomes text; the requests themselves run against the bed's maker server.
#include <QTest>

#include <QNetworkAccessManager>

#include "core/maker/https_client.h"
#include "test_support.h"

using namespace orva;

// Tests the static HttpsClient::decodeBody without a network, plus one request refused because of
// its scheme.
class HttpsClientTest : public QObject {
    Q_OBJECT
private slots:
    void decodeBody_data();
    void decodeBody();
    void plainHttpIsRefused();
};

// The rules the rows set out: a known, named charset decides, even for JSON. With no charset, or
// an unknown one, the body is UTF-8 if all of it is valid UTF-8, else Latin-1. JSON types,
// including +json suffixes, default to UTF-8. The BOM, NUL bytes and CR LF all stay in the text.
void HttpsClientTest::decodeBody_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("text");
    const QByteArray utf8 = QStringLiteral("Привет ORVA").toUtf8();
    QTest::newRow("utf-8 named") << utf8 << QByteArray("text/plain; charset=utf-8")
                                 << QStringLiteral("Привет ORVA");
    // The charset parameter is matched without regard to case, and its quotes are removed.
    QTest::newRow("charset quoted, upper case")
        << utf8 << QByteArray("text/x-shellscript; CHARSET=\"UTF-8\"") << QStringLiteral("Привет ORVA");
    QTest::newRow("windows-1251") << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2")
                                  << QByteArray("text/plain;charset=windows-1251")
                                  << QStringLiteral("Привет");
    QTest::newRow("no charset: Latin-1")
        << QByteArray("caf\xe9") << QByteArray("text/plain") << QStringLiteral("café");
    QTest::newRow("valid UTF-8 without a charset is UTF-8")
        << utf8 << QByteArray("text/x-shellscript") << QStringLiteral("Привет ORVA");
    // One cut sequence makes the whole body fall back to Latin-1, one character per byte: the lone
    // 0xD0 becomes 'Ð'.
    QTest::newRow("a UTF-8 sequence cut at the end: Latin-1")
        << QByteArray("ORVA \xd0") << QByteArray("text/x-shellscript") << QStringLiteral("ORVA Ð");
    // 0xC0 0xAF is an overlong form, not valid UTF-8, so the two bytes read as the two Latin-1
    // characters 'À' and '¯'.
    QTest::newRow("an overlong UTF-8 form: Latin-1")
        << QByteArray("\xc0\xaf") << QByteArray("text/x-shellscript") << QStringLiteral("À¯");
    QTest::newRow("unknown charset: Latin-1")
        << QByteArray("caf\xe9") << QByteArray("text/plain; charset=no-such-set") << QStringLiteral("café");
    QTest::newRow("unknown charset, valid UTF-8: UTF-8")
        << utf8 << QByteArray("text/plain; charset=no-such-set") << QStringLiteral("Привет ORVA");
    // The text is the bytes as they were served: a byte-order mark at the start stays.
    QTest::newRow("BOM kept, utf-8 named")
        << QByteArray("\xef\xbb\xbf# ORVA") << QByteArray("text/plain; charset=utf-8")
        << QStringLiteral("\ufeff# ORVA");
    QTest::newRow("BOM kept, no charset")
        << QByteArray("\xef\xbb\xbf# ORVA") << QByteArray("text/plain") << QStringLiteral("\ufeff# ORVA");
    // The explicit length 3 is needed: without it, QByteArray and fromLatin1 would stop at the NUL
    // byte.
    QTest::newRow("NUL kept") << QByteArray("a\0b", 3) << QByteArray("text/plain")
                              << QString::fromLatin1("a\0b", 3);
    // A missing Content-Type is read like a type without a charset, so these bytes, which are not
    // valid UTF-8, fall to Latin-1.
    QTest::newRow("no content type") << QByteArray("caf\xe9") << QByteArray() << QStringLiteral("café");
    QTest::newRow("JSON without charset: UTF-8")
        << QByteArray("{\"v\":\"\xc3\xa9\"}") << QByteArray("application/json")
        << QStringLiteral("{\"v\":\"é\"}");
    QTest::newRow("JSON suffix type")
        << QByteArray("\xc3\xa9") << QByteArray("application/problem+json") << QStringLiteral("é");
    // The named charset overrides the JSON default: 0xE9 alone is invalid UTF-8 but reads as 'é'
    // in ISO-8859-1.
    QTest::newRow("JSON with a named charset")
        << QByteArray("\xe9") << QByteArray("application/json; charset=iso-8859-1") << QStringLiteral("é");
    QTest::newRow("CR LF kept here") << QByteArray("a\r\nb") << QByteArray("text/plain")
                                     << QStringLiteral("a\r\nb");
}

void HttpsClientTest::decodeBody() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, text);
    QCOMPARE(HttpsClient::decodeBody(body, contentType), text);
}

// Only the failure's text is checked, and only that it mentions "https".
void HttpsClientTest::plainHttpIsRefused() {
    QNetworkAccessManager network;
    HttpsClient client(&network, {});
    // Refused before any connection is made.
    const auto outcome =
        orva::test::finish(client.get(QUrl(QStringLiteral("http://127.0.0.1:9/install.sh")), 1s, 1024));
    QVERIFY(outcome.failure);
    QVERIFY(outcome.failure->contains(QStringLiteral("https")));
}

QTEST_GUILESS_MAIN(HttpsClientTest)
#include "https_client_test.moc"
