// The HTTPS client against the bed's maker server when it misbehaves: answers that break off, trickle,
// never come, grow without end or lead somewhere the client must not follow.
#include <QNetworkAccessManager>
#include <QTest>

#include "bed_controller.h"
#include "https_client.h"

using namespace orva;
using namespace orva::test;

class HttpsClientBedTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ORVA_REQUIRE_BED(); }
    void answersThatAreNotWhole_data();
    void answersThatAreNotWhole();

private:
    QNetworkAccessManager _network;
    HttpsClient _client{&_network, bedCa()};
};

void HttpsClientBedTest::answersThatAreNotWhole_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("kind");  // how the failure's text begins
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
    QTest::newRow("whole chunks, a longer length declared") << "/chunked/90000/install.sh"
                                                            << "HTTPS (cut off)";
}

void HttpsClientBedTest::answersThatAreNotWhole() {
    QFETCH(QString, path);
    QFETCH(QString, kind);
    const auto outcome = finish(_client.get(makerUrl(path), 10s), 20000);
    QVERIFY(outcome.finished);
    QVERIFY2(outcome.failure && outcome.failure->startsWith(kind),
             qPrintable(outcome.failure.value_or(QStringLiteral("no failure"))));
}

QTEST_GUILESS_MAIN(HttpsClientBedTest)
#include "https_client_bed_test.moc"
