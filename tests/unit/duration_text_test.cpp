// Durations as the running screen's clock and the operation's messages show them.
#include <QTest>

#include "core/text/duration_text.h"

using namespace orva;

class DurationTextTest : public QObject {
    Q_OBJECT
private slots:
    // Each row holds a count of seconds with its clock form and its words form. Below an hour the
    // clock is m:ss, and from an hour it is h:mm:ss (3725 s gives 1:02:05). The words form drops
    // the seconds once there is an hour: 3725 s reads "1 ч 2 мин". Zero parts are left out, so 60
    // s is just "1 мин".
    void clock_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("clock");
        QTest::addColumn<QString>("words");
        QTest::newRow("start") << qint64(0) << "0:00" << "0 с";
        QTest::newRow("seconds") << qint64(40) << "0:40" << "40 с";
        QTest::newRow("a whole minute") << qint64(60) << "1:00" << "1 мин";
        QTest::newRow("minutes and seconds") << qint64(200) << "3:20" << "3 мин 20 с";
        QTest::newRow("the operation's limit") << qint64(600) << "10:00" << "10 мин";
        QTest::newRow("an hour and more") << qint64(3725) << "1:02:05" << "1 ч 2 мин";
        QTest::newRow("a whole hour") << qint64(3600) << "1:00:00" << "1 ч";
        // A clock that went back (the controller's, say) shows no negative time.
        QTest::newRow("negative") << qint64(-5) << "0:00" << "0 с";
    }
    // Both forms are checked against the same seconds in every row, so the clock and the messages
    // cannot disagree about a duration.
    void clock() {
        QFETCH(qint64, seconds);
        QFETCH(QString, clock);
        QFETCH(QString, words);
        QCOMPARE(clockText(seconds), clock);
        QCOMPARE(durationInWords(seconds), words);
    }
};

QTEST_GUILESS_MAIN(DurationTextTest)
#include "duration_text_test.moc"
