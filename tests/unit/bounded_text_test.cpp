// The text that keeps the start and the most recent part of an output past its limit, and the
// decoding of one output chunk.
#include <QTest>

#include "core/ssh/ssh_script_run.h"
#include "core/text/bounded_text.h"

using namespace orva;

namespace {

// A text of `size` characters that is different at every position, so any lost or moved piece shows.
QString numbered(qsizetype size, qsizetype from = 0) {
    QString text;
    // Appends the numbers from `from` on, each followed by a space, then cuts to size; e.g. size 5
    // from 0 gives "0 1 2" out of "0 1 2 3 ".
    for (qsizetype i = from; text.size() < size; ++i) text += QString::number(i) + u' ';
    return text.left(size);
}

}  // namespace

class BoundedTextTest : public QObject {
    Q_OBJECT
private slots:
    void keepsStartAndMostRecent_data() {
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<qsizetype>("chunk");
        QTest::addColumn<qsizetype>("total");
        QTest::newRow("within the limit") << qsizetype(10000) << qsizetype(100) << qsizetype(10000);
        QTest::newRow("just past it") << qsizetype(10000) << qsizetype(100) << qsizetype(10001);
        QTest::newRow("many times over, small chunks")
            << qsizetype(10000) << qsizetype(7) << qsizetype(300000);
        // Chunks of 7 cross the limit in the middle of a chunk; chunks of 25000 exceed the limit
        // all by themselves.
        QTest::newRow("chunks larger than the limit")
            << qsizetype(10000) << qsizetype(25000) << qsizetype(100000);
    }
    void keepsStartAndMostRecent() {
        QFETCH(qsizetype, limit);
        QFETCH(qsizetype, chunk);
        QFETCH(qsizetype, total);
        const QString whole = numbered(total);
        BoundedText kept(limit);
        // The limit is checked after every append, not only at the end, so no intermediate state
        // may overflow it.
        for (qsizetype at = 0; at < whole.size(); at += chunk) {
            kept.append(QStringView(whole).mid(at, chunk));
            QVERIFY2(kept.text().size() <= limit, qPrintable(QString::number(kept.text().size())));
        }
        // At or under the limit the text must come back whole with nothing counted as left out.
        if (total <= limit) {
            QCOMPARE(kept.text(), whole);
            QCOMPARE(kept.leftOut(), qint64(0));
            return;
        }
        // The start, one note with the count left out, and the most recent output, nothing else.
        const QString note = BoundedText::noteFor(kept.leftOut());
        // The note's position splits the text into head and tail; noteAt > 0 means some of the
        // start was kept before it.
        const qsizetype noteAt = kept.text().indexOf(note);
        QVERIFY(noteAt > 0);
        const QString head = kept.text().left(noteAt);
        const QString tail = kept.text().mid(noteAt + note.size());
        QVERIFY(whole.startsWith(head));
        QVERIFY(whole.endsWith(tail));
        // Nothing is duplicated or lost uncounted: kept head plus kept tail plus the count left
        // out equals the whole output.
        QCOMPARE(head.size() + tail.size() + kept.leftOut(), qint64(total));
        // With limit 10000 this means at least 3333 characters of the start and 2500 of the end
        // survive.
        QVERIFY(head.size() >= limit / 3);
        QVERIFY(tail.size() >= limit / 4);
        // The note's fixed wording appears exactly once, so repeated cuts merge into a single
        // note.
        QCOMPARE(kept.text().count(QStringLiteral("середина вывода пропущена")), 1);
    }

    // Output whose source left parts out itself (a controller that kept only the start and the end of a
    // run's output): PIECES are sizes of text that arrived and, negative, of middles left out.
    void joinsWhatTheSourceLeftOutIntoOneNote_data() {
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<QList<qsizetype>>("pieces");
        // Sizes are summed with their signs dropped: 3000 + 50000 + 3000 = 56000 characters in the
        // whole, of which 6000 arrive.
        QTest::newRow("one middle, all within the limit") << qsizetype(10000) << QList<qsizetype>{3000, -50000, 3000};
        QTest::newRow("more than half the limit before it")
            << qsizetype(10000) << QList<qsizetype>{8000, -50000, 3000};
        QTest::newRow("after the text cut its own middle")
            << qsizetype(10000) << QList<qsizetype>{30000, -50000, 3000};
        QTest::newRow("three middles, far more after them")
            << qsizetype(10000) << QList<qsizetype>{2000, -70, 4000, -900, 100, -5, 40000};
        QTest::newRow("a middle at the very start") << qsizetype(10000) << QList<qsizetype>{-400, 5000};
    }
    void joinsWhatTheSourceLeftOutIntoOneNote() {
        QFETCH(qsizetype, limit);
        QFETCH(QList<qsizetype>, pieces);
        qsizetype total = 0;
        // The total counts the dropped middles too, so the numbered text lines up with the
        // source's positions.
        for (const qsizetype piece : pieces) total += std::abs(piece);
        // The output as the source printed it; the middles it left out never arrive.
        const QString whole = numbered(total);
        BoundedText kept(limit);
        qsizetype at = 0;
        for (const qsizetype piece : pieces) {
            // leaveOut only counts; the middle's characters are skipped by advancing `at` past
            // them below.
            if (piece < 0)
                kept.leaveOut(-piece);
            else
                kept.append(QStringView(whole).mid(at, piece));
            at += std::abs(piece);
            QVERIFY(kept.text().size() <= limit);
        }
        const QString note = BoundedText::noteFor(kept.leftOut());
        // The source's own middles and any cut made by BoundedText itself end in one note that
        // counts all of them.
        QCOMPARE(kept.text().count(QStringLiteral("середина вывода пропущена")), 1);
        const qsizetype noteAt = kept.text().indexOf(note);
        QVERIFY(noteAt >= 0);
        const QString head = kept.text().left(noteAt);
        const QString tail = kept.text().mid(noteAt + note.size());
        QVERIFY(whole.startsWith(head));
        // Here the head is held to at most half the limit and the tail is never empty, so text
        // arriving after a middle is always kept.
        QVERIFY(head.size() <= limit / 2);
        QVERIFY(whole.endsWith(tail));
        QVERIFY(!tail.isEmpty());
        QCOMPARE(head.size() + tail.size() + kept.leftOut(), qint64(total));
    }

    void neverSplitsACharacterOfTwoUnits() {
        // U+1F600 is two UTF-16 units: every cut falls between whole characters.
        const QString face = QString::fromUcs4(U"\U0001F600");
        // An odd limit of 1001 units against 10000 units of two-unit characters means a blind cut
        // would land inside one.
        BoundedText kept(1001);
        for (int i = 0; i < 5000; ++i) kept.append(face);
        const QString& text = kept.text();
        for (qsizetype i = 0; i < text.size(); ++i) {
            // Each high surrogate must be followed by a low one and each low surrogate preceded by
            // a high one.
            if (text.at(i).isHighSurrogate()) QVERIFY(i + 1 < text.size() && text.at(i + 1).isLowSurrogate());
            if (text.at(i).isLowSurrogate()) QVERIFY(i > 0 && text.at(i - 1).isHighSurrogate());
        }
    }

    void assignStartsAnew() {
        BoundedText kept(1000);
        kept.append(numbered(5000));
        // 5000 characters against a limit of 1000 ensure a cut happened first, so assign's reset
        // of the count is visible.
        QVERIFY(kept.leftOut() > 0);
        kept.assign(QStringLiteral("Подключаемся к 10.0.0.1…\n"));
        QCOMPARE(kept.text(), QStringLiteral("Подключаемся к 10.0.0.1…\n"));
        QCOMPARE(kept.leftOut(), qint64(0));
        kept.clear();
        QVERIFY(kept.text().isEmpty());
    }

    void decodesAChunkByItself_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        const QString bom(QChar(0xFEFF));
        const QString replacement(QChar::ReplacementCharacter);
        QTest::newRow("ASCII") << QByteArray("abc\n") << QStringLiteral("abc\n");
        QTest::newRow("byte-order mark at the start is kept")
            << QByteArray("\xEF\xBB\xBFORVA") << bom + QStringLiteral("ORVA");
        QTest::newRow("byte-order mark alone") << QByteArray("\xEF\xBB\xBF") << bom;
        QTest::newRow("two marks") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF") << bom + bom;
        // Each chunk is decoded with no state carried over: a lead byte cut off at the end, or a
        // continuation byte at the start, becomes one replacement character.
        QTest::newRow("cut-off character at the end")
            << QByteArray("ok \xD0") << QStringLiteral("ok ") + replacement;
        QTest::newRow("continuation byte at the start")
            << QByteArray("\xB1 end") << replacement + QStringLiteral(" end");
        QTest::newRow("Cyrillic") << QByteArray("\xD0\xB4\xD0\xBE\xD0\xBC") << QStringLiteral("дом");
        // The explicit length of 3 keeps the NUL, where the C-string constructor would stop at it.
        QTest::newRow("NUL kept") << QByteArray("a\0b", 3) << QString(QStringLiteral("a") + QChar(0) + u'b');
    }
    void decodesAChunkByItself() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // Pointer and size are passed, so embedded NULs reach the decoder.
        QCOMPARE(decodeChunk(bytes.constData(), bytes.size()), text);
    }
};

QTEST_GUILESS_MAIN(BoundedTextTest)
#include "bounded_text_test.moc"
