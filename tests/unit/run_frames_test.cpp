// The frames of the run control script, read from pieces of any size: a connection hands bytes on as
// they arrive, so a frame's line and its bytes are cut anywhere.
#include <QTest>

#include "core/model/failure.h"
#include "core/remote/run_frames.h"

using namespace orva;

namespace {

// The frames as text: kind, words and bytes, one frame a line.
QString describe(const QList<RunFrameReader::Frame>& frames) {
    QStringList lines;
    for (const RunFrameReader::Frame& frame : frames) {
        QString line(QLatin1Char(frame.kind));
        for (const QByteArray& word : frame.words) line += u' ' + QString::fromUtf8(word);
        if (!frame.bytes.isEmpty())
            line += QStringLiteral(" [") + QString::fromUtf8(frame.bytes.toHex()) + u']';
        lines.append(line);
    }
    return lines.join(u'\n');
}

// Feeds the stream in pieces of `size` bytes; the text of all frames, or "broken".
QString readInPieces(const QByteArray& stream, qsizetype size) {
    RunFrameReader reader;
    QList<RunFrameReader::Frame> frames;
    try {
        for (qsizetype at = 0; at < stream.size(); at += size) frames += reader.feed(stream.mid(at, size));
    } catch (const Failure&) {
        return QStringLiteral("broken");
    }
    return describe(frames);
}

}  // namespace

class RunFramesTest : public QObject {
    Q_OBJECT
private slots:
    void readsFramesCutAnywhere_data();
    void readsFramesCutAnywhere();
    void holdsAFrameBackUntilItIsWhole();
};

void RunFramesTest::readsFramesCutAnywhere_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("frames");
    QTest::newRow("a run from its start") << QByteArray("R\nO 3\nab\nE 2\n\n\nH\nS 0\n")
                                          << QStringLiteral("R\nO 3 [61620a]\nE 2 [0a0a]\nH\nS 0");
    // Output bytes are never read as frames, whatever they hold.
    QTest::newRow("output that looks like frames")
        << QByteArray("R\nO 8\nS 1\nG\nX\nS 3\n") << QStringLiteral("R\nO 8 [5320310a470a580a]\nS 3");
    QTest::newRow("bytes of every value")
        << QByteArray("O 4\n\x00\xff\n\r", 9) << QStringLiteral("O 4 [00ff0a0d]");
    QTest::newRow("a status of -1") << QByteArray("S -1\n") << QStringLiteral("S -1");
    QTest::newRow("busy") << QByteArray("B update 42\n") << QStringLiteral("B update 42");
    QTest::newRow("not started") << QByteArray("X incomplete\n") << QStringLiteral("X incomplete");
    QTest::newRow("gone, collected") << QByteArray("G\nC\n") << QStringLiteral("G\nC");
    QTest::newRow("a middle left out of each stream")
        << QByteArray("R\nL O 2359296\nL E 1\nO 1\nx") << QStringLiteral("R\nL O 2359296\nL E 1\nO 1 [78]");
    QTest::newRow("a middle left out of no stream") << QByteArray("R\nL X 5\n") << QStringLiteral("broken");
    QTest::newRow("nothing left out") << QByteArray("R\nL E 0\n") << QStringLiteral("broken");
    QTest::newRow("a login shell's greeting first")
        << QByteArray("Welcome to Wiren Board\n") + QByteArray(1000, 'x') + QByteArray("\nR\nS 0\n")
        << QStringLiteral("R\nS 0");
    // The run control starts its frames on a line of their own, after what the shell's start files
    // printed without a line end.
    QTest::newRow("a terminal title first")
        << QByteArray("\x1b]0;root@wb: /root\x07\nR\nS 0\n") << QStringLiteral("R\nS 0");
    QTest::newRow("a line that is no frame after the first")
        << QByteArray("R\nhello\n") << QStringLiteral("broken");
    QTest::newRow("a count past the largest frame")
        << QByteArray("R\nO 1048577\n") << QStringLiteral("broken");
    QTest::newRow("a count of nothing") << QByteArray("R\nO 0\n") << QStringLiteral("broken");
    QTest::newRow("a count that is no number") << QByteArray("R\nE 1x\n") << QStringLiteral("broken");
    QTest::newRow("an endless line after the first frame")
        << QByteArray("R\n") + QByteArray(300, 'S') << QStringLiteral("broken");
}

void RunFramesTest::readsFramesCutAnywhere() {
    QFETCH(QByteArray, stream);
    QFETCH(QString, frames);
    for (const qsizetype size : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), stream.size()})
        QVERIFY2(readInPieces(stream, size) == frames,
                 qPrintable(QStringLiteral("pieces of %1: %2").arg(size).arg(readInPieces(stream, size))));
}

void RunFramesTest::holdsAFrameBackUntilItIsWhole() {
    RunFrameReader reader;
    QCOMPARE(reader.feed("R\nO 6\nabc").size(), 1);
    QCOMPARE(reader.feed("de").size(), 0);
    const QList<RunFrameReader::Frame> frames = reader.feed("f");
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].bytes, QByteArray("abcdef"));
}

QTEST_GUILESS_MAIN(RunFramesTest)
#include "run_frames_test.moc"
