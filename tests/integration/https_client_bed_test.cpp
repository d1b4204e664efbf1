// The HTTPS client against the bed's maker server when it misbehaves: answers that break off, trickle,
// never come, grow without end or lead somewhere the client must not follow.
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTest>

#include "bed_controller.h"
#include "core/maker/https_client.h"

using namespace orva;
using namespace orva::test;

namespace {

const QString maker = QStringLiteral("%1:%2").arg(bedString(BED_MAKER_HOST), bedString(BED_MAKER_PORT));

// A path of the maker server, or the bed's peers on port 22 that never speak TLS ("silent") or drop
// every packet ("blackhole").
QUrl urlOf(const QString& path) {
    if (path == QStringLiteral("silent"))
        return QUrl(QStringLiteral("https://%1:22/install.sh").arg(bedString(BED_SILENT_IP)));
    if (path == QStringLiteral("blackhole"))
        return QUrl(QStringLiteral("https://%1:22/install.sh").arg(bedString(BED_BLACKHOLE_IP)));
    if (path == QStringLiteral("nobody"))
        return QUrl(QStringLiteral("https://%1:9/install.sh").arg(bedString(BED_MAKER_HOST)));
    return makerUrl(path);
}

}  // namespace

class HttpsClientBedTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ORVA_REQUIRE_BED(); }
    void failures_data();
    void failures();
    void bodiesAreBoundWhileTheyArrive_data();
    void bodiesAreBoundWhileTheyArrive();
    void everyRequestGetsItsWholeLimit_data();
    void everyRequestGetsItsWholeLimit();

private:
    QNetworkAccessManager _network;
    HttpsClient _client{&_network, bedCa()};
};

void HttpsClientBedTest::failures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");  // how the failure's text begins
    // Whatever status the answer began with: 40 of 5000 declared bytes is no answer.
    QTest::newRow("cut after 40 bytes, TLS closed") << "/cut/40/fragment.sh"
                                                    << "HTTPS (cut off)";
    QTest::newRow("cut after 40 bytes, TCP closed") << "/drop/40/fragment.sh"
                                                    << "HTTPS (cut off)";
    QTest::newRow("cut after the headers") << "/cut/0/fragment.sh"
                                           << "HTTPS (cut off)";
    QTest::newRow("cut one byte short") << "/cut/4999/fragment.sh"
                                        << "HTTPS (cut off)";
    QTest::newRow("cut, status 404") << "/cut/3/status/404/install.sh"
                                     << "HTTPS (cut off)";
    // Qt itself takes the chunks as the whole body: only the declared length shows what is missing.
    QTest::newRow("whole chunks, a longer length declared")
        << "/chunked/90000/install.sh"
        << QStringLiteral("HTTPS (cut off): the answer of %1 ended after").arg(maker);
    QTest::newRow("reset") << "/reset/40/fragment.sh"
                           << "HTTPS (";
    QTest::newRow("nobody listens") << "nobody"
                                    << "HTTPS (unreachable): 127.0.0.1:9 did not accept the connection";
    // A redirect that is not followed says why.
    QTest::newRow("redirect to an untrusted certificate")
        << "/badcert/install.sh"
        << QStringLiteral("HTTPS: the certificate of %1:%2 is not trusted (redirected there from %3)")
               .arg(bedString(BED_MAKER_HOST), bedString(BED_MAKER_UNTRUSTED_PORT), maker);
    QTest::newRow("redirect to plain http")
        << "/redirect/install.sh"
        << QStringLiteral("HTTPS: %1 redirected to an address without encryption").arg(maker);
}

void HttpsClientBedTest::failures() {
    QFETCH(QString, path);
    QFETCH(QString, text);
    const auto outcome = finish(_client.get(urlOf(path), 10s, 1024 * 1024), 20000);
    QVERIFY(outcome.finished);
    QVERIFY2(outcome.failure && outcome.failure->startsWith(text),
             qPrintable(outcome.failure.value_or(QStringLiteral("no failure"))));
}

void HttpsClientBedTest::bodiesAreBoundWhileTheyArrive_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("exactly the bound") << "/big/100000/install.sh" << qint64(100000) << true;
    QTest::newRow("one byte more") << "/big/100001/install.sh" << qint64(100000) << false;
    QTest::newRow("a 4 GB length declared") << "/big/4000000000/install.sh" << qint64(100000) << false;
    QTest::newRow("no length, no end") << "/endless/install.sh" << qint64(100000) << false;
    QTest::newRow("no length, no end, a 16 MiB bound") << "/endless/install.sh" << qint64(16 << 20) << false;
}

// Past the bound the request ends at once: long before its limit, with the server still sending.
void HttpsClientBedTest::bodiesAreBoundWhileTheyArrive() {
    QFETCH(QString, path);
    QFETCH(qint64, maxBytes);
    QFETCH(bool, accepted);
    QElapsedTimer clock;
    clock.start();
    const auto outcome = finish(_client.get(urlOf(path), 20s, maxBytes), 30000);
    QVERIFY(outcome.finished);
    QVERIFY(clock.elapsed() < 10000);
    if (accepted) {
        QVERIFY2(outcome.value, qPrintable(outcome.failure.value_or(QString())));
        QCOMPARE(outcome.value->status, 200);
        QCOMPARE(outcome.value->body.toUtf8().size(), maxBytes);
    } else {
        QVERIFY(outcome.failure);
        QCOMPARE(*outcome.failure,
                 QStringLiteral("HTTPS (too large): the answer of %1 is longer than %2 bytes")
                     .arg(maker)
                     .arg(maxBytes));
    }
}

void HttpsClientBedTest::everyRequestGetsItsWholeLimit_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("never answers") << "/hang/install.sh";
    QTest::newRow("trickles") << "/trickle/500/install.sh";
    QTest::newRow("never speaks TLS") << "silent";
    QTest::newRow("drops every packet") << "blackhole";
}

// Each request is given up at its own limit, not before it, and leaves nothing behind for the next one
// on the same manager.
void HttpsClientBedTest::everyRequestGetsItsWholeLimit() {
    QFETCH(QString, path);
    const Milliseconds limit = 3s;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QElapsedTimer clock;
        clock.start();
        const auto outcome = finish(_client.get(urlOf(path), limit, 1024 * 1024), 20000);
        const qint64 took = clock.elapsed();
        QVERIFY(outcome.finished);
        QVERIFY2(outcome.failure && outcome.failure->startsWith(QStringLiteral("HTTPS (timeout)")),
                 qPrintable(
                     QStringLiteral("attempt %1: %2").arg(attempt).arg(outcome.failure.value_or(QString()))));
        QVERIFY2(took >= limit.count() && took < limit.count() + 2000,
                 qPrintable(QStringLiteral("attempt %1 took %2 ms").arg(attempt).arg(took)));
    }
}

QTEST_GUILESS_MAIN(HttpsClientBedTest)
#include "https_client_bed_test.moc"
