// Cleaning of what a controller sends: the controller's fields show every control character as
// U+FFFD and keep at most their bound, the engineering log loses terminal sequences and controls
// but keeps all printable text, however the output was cut into chunks.
#include <QTest>

#include "core/text/peer_text.h"

using namespace orva;

namespace {

const QString esc = QStringLiteral("\x1b");
const QChar replacement(0xfffd);

}  // namespace

class PeerTextTest : public QObject {
    Q_OBJECT
private slots:
    void fieldText_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("field");
        const QString r(replacement);
        QTest::newRow("plain text stays") << QStringLiteral("Wiren Board 7.4 «Контроллер»") << 256
                                          << QStringLiteral("Wiren Board 7.4 «Контроллер»");
        QTest::newRow("right-to-left override")
            << QStringLiteral("9G\u202e<u>") << 256 << QStringLiteral("9G") + r + QStringLiteral("<u>");
        QTest::newRow("every bidi control")
            << QStringLiteral("\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069") << 256
            << QString(11, replacement);
        QTest::newRow("escape, bell, tab, DEL") << esc + QStringLiteral("[31mX\aY\tZ\x7f") << 256
                                                << r + QStringLiteral("[31mX") + r + u'Y' + r + u'Z' + r;
        QTest::newRow("C1 controls") << QStringLiteral("a\u0085b\u009bc") << 256
                                     << QStringLiteral("a") + r + u'b' + r + u'c';
        QTest::newRow("cut at the bound") << QString(300, u'x') << 256 << QString(256, u'x');
        // A character outside the BMP is two UTF-16 units; the bound never splits it.
        QTest::newRow("no half surrogate pair")
            << QString(255, u'x') + QStringLiteral("\U0001F600yz") << 256 << QString(255, u'x');
        QTest::newRow("a whole pair within the bound")
            << QStringLiteral("\U0001F600") << 2 << QStringLiteral("\U0001F600");
    }
    void fieldText() {
        QFETCH(QString, value);
        QFETCH(int, maxLength);
        QFETCH(QString, field);
        QCOMPARE(orva::fieldText(value, maxLength), field);
    }

    void aFieldOfMegabytesIsCut() {
        const QString value(4 * 1024 * 1024, u'W');
        QCOMPARE(orva::fieldText(value, 256).size(), 256);
    }

    void logText_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("log");
        QTest::newRow("colours and cursor moves go")
            << esc + QStringLiteral("[1;31mОшибка") + esc + QStringLiteral("[0m: диск") + esc +
                   QStringLiteral("[2K") + esc + QStringLiteral("[?25l полон")
            << QStringLiteral("Ошибка: диск полон");
        QTest::newRow("tab and line feed stay") << QStringLiteral("a\tb\nc\n") << QStringLiteral("a\tb\nc\n");
        QTest::newRow("CR LF and a lone CR become one line feed")
            << QStringLiteral("10%\r20%\r\ndone\r\n") << QStringLiteral("10%\n20%\ndone\n");
        QTest::newRow("other controls are dropped")
            << QStringLiteral("a\ab\x01\x7f\u0085c\u202ed\u2066e") << QStringLiteral("abcde");
        // ESC that starts no colour sequence is dropped; what follows is printable and kept.
        QTest::newRow("escape of another kind")
            << esc + QStringLiteral("]0;title\a") + esc + QStringLiteral("(Bx")
            << QStringLiteral("]0;title(Bx");
        QTest::newRow("a broken sequence ends at a character it cannot hold")
            << esc + QStringLiteral("[12Ж") << QStringLiteral("Ж");
        QTest::newRow("printable text is all kept") << QStringLiteral("ORVA_STEP=backup [ok] ~!@#$%^&*()")
                                                    << QStringLiteral("ORVA_STEP=backup [ok] ~!@#$%^&*()");
    }
    void logText() {
        QFETCH(QString, output);
        QFETCH(QString, log);
        // The same output in one chunk and cut after every character.
        LogTextCleaner whole;
        QCOMPARE(whole.clean(output), log);
        LogTextCleaner pieces;
        QString joined;
        for (const QChar c : output) joined += pieces.clean(QStringView(&c, 1));
        QCOMPARE(joined, log);
    }
};

QTEST_APPLESS_MAIN(PeerTextTest)
#include "peer_text_test.moc"
