// SshRunner against the test bed's real OpenSSH servers and misbehaving peers.
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <memory>

#include "core/ssh/known_hosts.h"
#include "core/ssh/ssh_runner.h"
#include "core/system/worker_threads.h"
#include "test_support.h"

using namespace orva;
using namespace std::chrono_literals;

namespace {

const QString root = QStringLiteral("root");
const QString factoryIp = QStringLiteral(BED_FACTORY_IP);
const QString factoryPassword = QStringLiteral(BED_FACTORY_PASSWORD);
const QString timeText =
    QStringLiteral("Контроллер не ответил вовремя. Проверь, что он включён и в той же сети.");
const QChar replacement(0xFFFD);

// Each run's connect limit defaults to 2 s and its handshake limit to 3 s. Drain is 2 s and the
// default timeout is 20 s. Tests that need longer phases pass their own connect and handshake
// values.
SshRunner::Limits shortLimits(Milliseconds connect = 2s, Milliseconds handshake = 3s) {
    SshRunner::Limits limits;
    limits.connectTimeout = connect;
    limits.handshakeTimeout = handshake;
    limits.drainTimeout = 2s;
    limits.defaultTimeout = 20s;
    return limits;
}

// What one run ended with, and what its observer saw.
struct RunOutcome {
    // Set on both paths out of drive, so polling it tells a result from a failure without racing
    // either.
    bool finished = false;
    // Holds a value only when the run returned; a thrown run leaves it empty and fills failure
    // instead.
    std::optional<SshResult> result;
    QString failure;
    QString friendly;
    bool hostKeyMismatch = false;
    QStringList chunks;
    // Counted even when chunks are not kept, so flood tests can still compare the total against an
    // output limit.
    qint64 received = 0;  // characters the observer was given
    // Cleared by the observer the first time a chunk is delivered on any thread other than the one
    // that started the run.
    bool chunksOnCallerThread = true;
    qint64 elapsedMs = 0;
};

// The returned task is never awaited. Callers poll out->finished instead, and the shared_ptr keeps
// the outcome alive for as long as the coroutine runs. Any std::exception becomes the raw failure
// text, the friendly text and the host-key flag, all taken from the same exception.
QCoro::Task<> drive(QCoro::Task<SshResult> task, std::shared_ptr<RunOutcome> out) {
    try {
        out->result = co_await std::move(task);
    } catch (const std::exception& failure) {
        out->failure = failureText(failure);
        out->friendly = friendlySshError(failure);
        out->hostKeyMismatch = SshRunner::isHostKeyMismatch(failure);
    }
    out->finished = true;
}

struct Call {
    // Defaults aim at the factory controller on port 22 as root with its password, so each test
    // names only what it changes.
    QString host = factoryIp;
    int port = 22;
    QString password = factoryPassword;
    QString script{};
    QStringList arguments{};
    // Left empty, run() is passed no timeout of its own.
    std::optional<Milliseconds> timeout{};
    std::optional<OutputLimit> output{};
    // What the observer does with each chunk beside recording it (a slow screen, say).
    std::function<void()> onChunk{};
    // Floods are counted, not kept.
    bool keepChunks = true;
};

// Starts the run and drives the event loop until it has ended.
RunOutcome runOn(SshRunner& runner, const Call& call) {
    // Shared with the observer and with drive, because both may still touch the outcome after
    // runOn has copied it out.
    auto out = std::make_shared<RunOutcome>();
    QThread* const callerThread = QThread::currentThread();
    // The observer captures onChunk and keepChunks by value, so it does not depend on the Call
    // outliving the run.
    const SshRunner::OutputObserver observer = [out, callerThread, onChunk = call.onChunk,
                                                keep = call.keepChunks](const QString& text) {
        out->received += text.size();
        if (keep) out->chunks.append(text);
        if (QThread::currentThread() != callerThread) out->chunksOnCallerThread = false;
        if (onChunk) onChunk();
    };
    QElapsedTimer clock;
    clock.start();
    // drive is started here and not awaited; the qWaitFor below spins the event loop that delivers
    // the chunks and the result.
    drive(runner.run(call.host, call.port, root, call.password, call.script, call.arguments, observer,
                     call.timeout, call.output),
          out);
    // Two minutes is far above every limit used here, so a timeout here means the run hung. The
    // copy then returns with finished still false.
    if (!QTest::qWaitFor([&] { return out->finished; }, 120000))
        out->failure = QStringLiteral("the run never ended");
    out->elapsedMs = clock.elapsed();
    // Returns a copy; the shared outcome may still be written by a run that never ended.
    return *out;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, so callers cannot tell it from an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Established TCP connections of the desk namespace to ip:22, read from the kernel's own table.
int establishedConnectionsTo(const QString& ip) {
    // /proc/net/tcp prints each address as one 32-bit hex word. On a little-endian machine the
    // octets come out reversed, so the last octet is written first, each as two upper-case hex
    // digits (10 becomes 0A). Port 22 follows as 0016.
    const QStringList octets = ip.split(QLatin1Char('.'));
    QString remote;
    for (auto it = octets.crbegin(); it != octets.crend(); ++it)
        remote += QStringLiteral("%1").arg(it->toInt(), 2, 16, QLatin1Char('0')).toUpper();
    remote += QStringLiteral(":0016");
    int count = 0;
    // The header line has other text in field 2 and never matches. Blank lines have too few
    // fields.
    for (const QByteArray& line : readFile(QStringLiteral("/proc/net/tcp")).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Field 2 is the remote address:port, and state 01 in field 3 is TCP ESTABLISHED. Only
        // connections to port 22 of this ip are counted.
        if (fields.size() > 3 && QString::fromLatin1(fields[2]) == remote && fields[3] == "01") ++count;
    }
    return count;
}

// True once the controller has no SSH session process left (polled: sshd needs a moment to exit).
bool controllerHasNoSession(const QString& name) {
    // The remote loop tries ten times, half a second apart, so it gives up after about 5 s. It
    // exits 0 as soon as pgrep finds no process titled "sshd: root", and bed's exit code 0 means
    // no session was found.
    return orva::test::bed(
               {QStringLiteral("ctl"), name, QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("for i in 1 2 3 4 5 6 7 8 9 10; do "
                               "pgrep -f '^sshd: root' >/dev/null || exit 0; sleep 0.5; done; exit 1")}) == 0;
}

QString hexOf(const QByteArray& bytes) {
    // Lower-case hex, two digits per byte, with no separators. This matches od -tx1 output once tr
    // has stripped its spaces and newlines.
    return QString::fromLatin1(bytes.toHex());
}

}  // namespace

// Each test builds its own SshRunner with a fresh known-hosts file, so no test depends on keys
// recorded by another.
class SshRunnerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ORVA_REQUIRE_BED(); }

    void scripts_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<qint64>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QStringList>("chunks");
        // The sleeps make every write a chunk of its own.
        QTest::newRow("stdout and stderr apart")
            << QStringLiteral("echo abc; sleep 0.3; echo err >&2") << qint64(0) << QStringLiteral("abc\n")
            << QStringLiteral("err\n") << QStringList{QStringLiteral("abc\n"), QStringLiteral("err\n")};
        QTest::newRow("interleaved in arrival order")
            << QStringLiteral(
                   "printf a; sleep 0.3; printf b >&2; sleep 0.3; printf c; sleep 0.3; printf d >&2")
            << qint64(0) << QStringLiteral("ac") << QStringLiteral("bd")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("d")};
        QTest::newRow("no output") << QStringLiteral("true") << qint64(0) << QString() << QString()
                                   << QStringList();
        QTest::newRow("exit 3") << QStringLiteral("echo x; exit 3") << qint64(3) << QStringLiteral("x\n")
                                << QString() << QStringList{QStringLiteral("x\n")};
        QTest::newRow("exit 255") << QStringLiteral("exit 255") << qint64(255) << QString() << QString()
                                  << QStringList();
        // kill -KILL $$ ends the shell before "after" is printed. A run killed by a signal still
        // returns a result, with exit code -1, and keeps the output that came before.
        QTest::newRow("killed by a signal")
            << QStringLiteral("echo before; sleep 0.3; kill -KILL $$; echo after") << qint64(-1)
            << QStringLiteral("before\n") << QString() << QStringList{QStringLiteral("before\n")};
        // The two bytes of one UTF-8 character arrive in separate chunks. The row expects each
        // chunk to be decoded alone, so each byte becomes its own U+FFFD, both in the chunk list
        // and in the joined stdout.
        QTest::newRow("character cut between two chunks")
            << QStringLiteral(
                   "printf 'ok '; sleep 0.3; printf '\\320'; sleep 0.3; printf '\\261'; sleep 0.3; printf ' "
                   "end'")
            << qint64(0) << (QStringLiteral("ok ") + replacement + replacement + QStringLiteral(" end"))
            << QString()
            << QStringList{QStringLiteral("ok "), QString(replacement), QString(replacement),
                           QStringLiteral(" end")};
        // The same two bytes in one write arrive as one chunk and decode to the single character
        // the row expects.
        QTest::newRow("whole character in one chunk")
            << QStringLiteral("printf '\\320\\261'") << qint64(0) << QStringLiteral("б") << QString()
            << QStringList{QStringLiteral("б")};
        QTest::newRow("script text is UTF-8")
            << QStringLiteral("echo 'дом'") << qint64(0) << QStringLiteral("дом\n") << QString()
            << QStringList{QStringLiteral("дом\n")};
    }
    void scripts() {
        QFETCH(QString, script);
        QFETCH(qint64, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QStringList, chunks);
        SshRunner runner(shortLimits(), orva::test::temporaryKnownHosts());
        // scripts() passes no timeout, so every row runs under the 20 s default set by
        // shortLimits.
        const RunOutcome run = runOn(runner, {.script = script});
        QVERIFY2(run.result, qPrintable(run.failure));
        QCOMPARE(run.result->exitCode(), exitCode);
        QCOMPARE(run.result->stdoutText(), out);
        QCOMPARE(run.result->stderrText(), err);
        // Comparing whole lists checks both order and chunk boundaries, with stdout and stderr
        // chunks interleaved as they arrived.
        QCOMPARE(run.chunks, chunks);
        // Chunks reach the observer on the thread that called run, even though the run works
        // elsewhere.
        QVERIFY(run.chunksOnCallerThread);
    }

    void argumentsArriveByteForByte() {
        // The list covers quotes, command substitution, backticks, a newline, an empty string, a
        // literal "--" and a glob. The script must see each one unchanged as its own positional
        // parameter.
        const QStringList arguments{QStringLiteral("--restore=it's"),
                                    QStringLiteral("two  spaces"),
                                    QStringLiteral("$(echo injected)"),
                                    QStringLiteral("`id`"),
                                    QStringLiteral("line one\nline two"),
                                    QString(),
                                    QStringLiteral("\"double\" and \\backslash"),
                                    QStringLiteral("резервная копия"),
                                    QStringLiteral("--"),
                                    QStringLiteral("*")};
        // One line of hex per positional parameter, so nothing is lost to decoding or to the shell.
        const QString script = QStringLiteral(
            "for a in \"$@\"; do printf '%s' \"$a\" | od -An -v -tx1 | tr -d ' \\n'; echo; done; echo "
            "\"count=$#\"");
        // od -An drops the offset column, and -v keeps repeated lines from being folded into "*".
        // A run of equal bytes still prints in full, and the empty argument prints an empty line.
        SshRunner runner(shortLimits(), orva::test::temporaryKnownHosts());
        const RunOutcome run = runOn(runner, {.script = script, .arguments = arguments});
        QVERIFY2(run.result, qPrintable(run.failure));
        QString expected;
        // Expected hex comes from the UTF-8 bytes of each argument, e.g. "*" gives 2a. Ten
        // arguments then give "count=10".
        for (const QString& argument : arguments) expected += hexOf(argument.toUtf8()) + QLatin1Char('\n');
        expected += QStringLiteral("count=%1\n").arg(arguments.size());
        QCOMPARE(run.result->stdoutText(), expected);
        QCOMPARE(run.result->exitCode(), qint64(0));
    }

    void largeScript() {
        // 2048 lines of 100 bytes: every line counts, so the total proves the whole script was read.
        QString script;
        // The prefix is 13 characters, so 86 x's and a newline bring each line to 100 bytes.
        // $((n+1)) counts an unset n as 0, so the first line sets n to 1.
        const QString line = QStringLiteral("n=$((n+1)) # ");
        for (int i = 0; i < 2048; ++i)
            script += line + QString(100 - line.size() - 1, QLatin1Char('x')) + QLatin1Char('\n');
        script += QStringLiteral("echo \"$n\"\n");
        // 2048 lines of 100 bytes make 204800 bytes, and the final echo line adds 10. That gives
        // 204810, just past 200 KiB.
        QVERIFY(script.toUtf8().size() > 200 * 1024);
        SshRunner runner(shortLimits(), orva::test::temporaryKnownHosts());
        const RunOutcome run = runOn(runner, {.script = script});
        QVERIFY2(run.result, qPrintable(run.failure));
        QCOMPARE(run.result->stdoutText(), QStringLiteral("2048\n"));
    }

    void commandStillRunningAtTimeout() {
        SshRunner runner(shortLimits(), orva::test::temporaryKnownHosts());
        // The 2 s timeout fires during the sleep, after "started" has already reached the
        // observer.
        const RunOutcome run =
            runOn(runner, {.script = QStringLiteral("echo started; sleep 30"), .timeout = 2s});
        QVERIFY(!run.result);
        // The raw failure text only has to mention a timeout; the friendly text must match exactly
        // the same message used for dropped packets.
        QVERIFY2(run.failure.contains(QStringLiteral("timeout")), qPrintable(run.failure));
        QCOMPARE(run.friendly, timeText);
        QCOMPARE(run.chunks, QStringList{QStringLiteral("started\n")});
        // 15 s leaves room for the 2 s timeout plus the 2 s drain on a loaded machine, yet stays
        // far below the 30 s sleep.
        QVERIFY(run.elapsedMs < 15000);
        // The connection is gone on both ends.
        QCOMPARE(establishedConnectionsTo(factoryIp), 0);
        QVERIFY(controllerHasNoSession(QStringLiteral("factory")));
    }

    void backgroundProcessKeepsChannelOpen() {
        // sh ends at once and reports its status, but `sleep` holds the output open: the drain time
        // bounds the wait and the result is the command's.
        SshRunner runner(shortLimits(), orva::test::temporaryKnownHosts());
        const RunOutcome run =
            runOn(runner, {.script = QStringLiteral("sleep 100 & echo done; exit 4"), .timeout = 60s});
        QVERIFY2(run.result, qPrintable(run.failure));
        // Exit code 4 comes from sh's own exit status, even though the channel was still held open
        // when it arrived.
        QCOMPARE(run.result->exitCode(), qint64(4));
        QCOMPARE(run.result->stdoutText(), QStringLiteral("done\n"));
        QVERIFY2(run.elapsedMs < 30000, qPrintable(QString::number(run.elapsedMs)));
        QCOMPARE(establishedConnectionsTo(factoryIp), 0);
    }

    // Disposal of the runner stops a run in every phase at once: the socket is shut down so every
    // wait returns, the worker thread is joined and the run fails before the runner is gone. Nothing
    // reaches the observer afterwards.
    void runnerDisposedMidRun_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("script");
        // A delay of 500 ms gives the blackhole and silent rows time to be stuck waiting for a
        // connect or a greeting.
        QTest::addColumn<int>("settleMs");    // how long the run goes on before the disposal
        QTest::addColumn<bool>("sawOutput");  // the disposal comes after the first chunk
        // Under the 20 s limits of the test, the blackhole row is still inside connect after 500
        // ms.
        QTest::newRow("connecting") << QStringLiteral(BED_BLACKHOLE_IP) << QStringLiteral("true") << 500
                                    << false;
        QTest::newRow("key exchange")
            << QStringLiteral(BED_SILENT_IP) << QStringLiteral("true") << 500 << false;
        QTest::newRow("command running")
            << factoryIp << QStringLiteral("echo started; sleep 30; echo late") << 0 << true;
        // The command reads nothing: the script's input fills the channel window and the send waits.
        QTest::newRow("script being sent")
            << factoryIp << QStringLiteral("echo started; sleep 30\n") + QString(4 << 20, u'#') << 0 << true;
    }
    void runnerDisposedMidRun() {
        QFETCH(QString, host);
        QFETCH(QString, script);
        QFETCH(int, settleMs);
        QFETCH(bool, sawOutput);
        // A 20 s connect and handshake keeps the runner's own limits from ending the run before
        // the disposal does.
        SshRunner::Limits limits = shortLimits(20s, 20s);
        // Allocated by hand so the test chooses the moment of destruction and can time it.
        auto* runner = new SshRunner(limits, orva::test::temporaryKnownHosts());
        auto out = std::make_shared<RunOutcome>();
        const SshRunner::OutputObserver observer = [out](const QString& text) { out->chunks.append(text); };
        drive(runner->run(host, 22, root, factoryPassword, script, {}, observer), out);
        // Rows that expect output wait for the first chunk. This makes sure the command is
        // running, or the script is being sent, before the disposal.
        if (sawOutput) QVERIFY(QTest::qWaitFor([&] { return !out->chunks.isEmpty(); }, 20000));
        QTest::qWait(settleMs);
        QVERIFY(!out->finished);
        // This run owns the only worker thread; the count must fall to 0 once the runner is
        // deleted.
        QCOMPARE(orva::test::workerThreads(), 1);
        const QStringList chunksBefore = out->chunks;

        QElapsedTimer clock;
        clock.start();
        // The delete alone must end the run: the outcome is checked right after it returns, with
        // no event loop in between.
        delete runner;
        const qint64 disposalMs = clock.elapsed();

        QVERIFY2(disposalMs < 1500, qPrintable(QString::number(disposalMs)));
        QVERIFY(out->finished);
        QVERIFY(!out->result);
        // The failure must be exactly the text of WorkerThreads::stopped(), not a timeout or a
        // socket error.
        QCOMPARE(out->failure, failureText(WorkerThreads::stopped()));
        QCOMPARE(orva::test::workerThreads(), 0);
        // The 300 ms wait gives any late delivery time to arrive; the chunk list must stay as it
        // was before the delete.
        QTest::qWait(300);
        QCOMPARE(out->chunks, chunksBefore);
        // Only rows that reached the factory controller have a remote session to check.
        if (host == factoryIp) QVERIFY(controllerHasNoSession(QStringLiteral("factory")));
    }

    void outputBounds_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("past");  // OutputLimit::Past
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("start");  // what stdout (or stderr) of a result starts and ends with
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("onStderr");
        // The enum is carried through the data table as int and cast back with
        // OutputLimit::Past(past) in outputBounds.
        constexpr int fail = int(OutputLimit::Past::failRun);
        constexpr int keep = int(OutputLimit::Past::keepEnds);
        // The limit is 1 MiB per stream in every row.
        QTest::newRow("probe: just under the limit")
            << QStringLiteral("head -c 1000000 /dev/zero | tr '\\0' x") << fail << false
            << QStringLiteral("xxx") << QStringLiteral("xxx") << false;
        QTest::newRow("probe: past the limit, then ends")
            << QStringLiteral("yes 0123456789 | head -c 5000000; echo after") << fail << true << QString()
            << QString() << false;
        QTest::newRow("probe: without end")
            << QStringLiteral("yes") << fail << true << QString() << QString() << false;
        QTest::newRow("probe: without end on stderr")
            << QStringLiteral("yes >&2") << fail << true << QString() << QString() << true;
        // `yes & exit 0` sends the exit status first while output keeps flowing. The limit must
        // still end the run.
        QTest::newRow("probe: without end after the exit status")
            << QStringLiteral("yes & exit 0") << fail << true << QString() << QString() << false;
        QTest::newRow("operation: start and end kept")
            << QStringLiteral("echo START; yes filler | head -c 20000000; echo; echo END") << keep << false
            << QStringLiteral("START\n") << QStringLiteral("\nEND\n") << false;
        QTest::newRow("operation: on stderr")
            << QStringLiteral("{ echo START; yes filler | head -c 20000000; echo; echo END; } >&2") << keep
            << false << QStringLiteral("START\n") << QStringLiteral("\nEND\n") << true;
        // With no END marker, end is empty and endsWith always passes; only the kept start is
        // checked.
        QTest::newRow("operation: without end after the exit status")
            << QStringLiteral("echo START; yes filler & exit 0") << keep << false << QStringLiteral("START\n")
            << QString() << false;
    }
    void outputBounds() {
        QFETCH(QString, script);
        QFETCH(int, past);
        QFETCH(bool, fails);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, onStderr);
        // 1 << 20 is 1,048,576 characters per stream.
        constexpr qint64 limit = 1 << 20;
        SshRunner runner(shortLimits(), orva::test::temporaryKnownHosts());
        const RunOutcome run = runOn(runner, {.script = script,
                                              .timeout = 20s,
                                              .output = OutputLimit{limit, OutputLimit::Past(past)},
                                              .keepChunks = false});
        if (fails) {
            QVERIFY(!run.result);
            QCOMPARE(run.failure, QStringLiteral("The controller sent more output than a probe can hold"));
            QVERIFY2(run.friendly.startsWith(
                         QStringLiteral("Контроллер прислал больше данных, чем может дать проверка")),
                     qPrintable(run.friendly));
            // Closed at once: long before the run's own limit, and nothing is left on either side.
            QVERIFY2(run.elapsedMs < 10000, qPrintable(QString::number(run.elapsedMs)));
            // The observer got at most the limit before the run was cut, never the overflow
            // itself.
            QVERIFY(run.received <= limit);
            QCOMPARE(establishedConnectionsTo(factoryIp), 0);
            QVERIFY(controllerHasNoSession(QStringLiteral("factory")));
            return;
        }
        QVERIFY2(run.result, qPrintable(run.failure));
        QCOMPARE(run.result->exitCode(), qint64(0));
        const QString& kept = onStderr ? run.result->stderrText() : run.result->stdoutText();
        // Whatever was kept fits in the limit, yet still holds both ends of a 20,000,000-byte
        // stream.
        QVERIFY(kept.size() <= limit);
        QVERIFY(kept.startsWith(start));
        QVERIFY2(kept.endsWith(end), qPrintable(kept.right(40)));
        // The observer saw everything that arrived, not only what was kept.
        if (past == int(OutputLimit::Past::keepEnds)) QVERIFY(run.received > 10 * limit);
    }

    void slowObserverMissesNothing() {
        // While the observer is behind, the run stops reading; every chunk still arrives, in order.
        SshRunner::Limits limits = shortLimits();
        // A 64 KiB backlog with a 300 µs pause per chunk makes the observer fall behind almost at
        // once.
        limits.backlogLimit = 64 * 1024;
        SshRunner runner(limits, orva::test::temporaryKnownHosts());
        const RunOutcome run = runOn(runner, {.script = QStringLiteral("seq 1 300000"),
                                              .output = OutputLimit{8 << 20, OutputLimit::Past::keepEnds},
                                              .onChunk = [] { QThread::usleep(300); }});
        QVERIFY2(run.result, qPrintable(run.failure));
        QString expected;
        for (int i = 1; i <= 300000; ++i) expected += QString::number(i) + u'\n';
        // Joining the chunks and comparing them to the full sequence shows none were dropped,
        // repeated or reordered while reading was paused.
        QCOMPARE(run.chunks.join(QString()), expected);
        QCOMPARE(run.result->stdoutText(), expected);
    }

    void otherPasswordAccepted() {
        SshRunner runner(shortLimits(), orva::test::temporaryKnownHosts());
        const RunOutcome run = runOn(runner, {.host = QStringLiteral(BED_OTHER_IP),
                                              .password = QStringLiteral(BED_OTHER_PASSWORD),
                                              .script = QStringLiteral("hostname")});
        QVERIFY2(run.result, qPrintable(run.failure));
        // The exact hostname shows the run reached the other controller with its own password, not
        // the factory one.
        QCOMPARE(run.result->stdoutText(), QStringLiteral("wirenboard-OT77HR12\n"));
    }

    void failures_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("password");
        // The connect limit for each row, passed to shortLimits and added to the elapsed-time
        // bound in failures().
        QTest::addColumn<int>("connectMs");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("friendly");
        const QString login =
            QStringLiteral("Контроллер не принял логин или пароль. По умолчанию это root / tulipcrane.");
        const QString address = QStringLiteral("Адрес недоступен из этой сети. Проверь IP контроллера.");
        // The other controller rejects the factory password, so authentication fails after a
        // normal key exchange.
        QTest::newRow("wrong password") << QStringLiteral(BED_OTHER_IP) << 22 << factoryPassword << 2000
                                        << QStringLiteral("All authentication methods failed") << login;
        QTest::newRow("closed port")
            << factoryIp << 2 << factoryPassword << 2000 << QStringLiteral("Connection refused")
            << QStringLiteral(
                   "Контроллер отказал в соединении: SSH может быть выключен или занят другой порт.");
        // The desk gives up on ARP after about 3 s, so this connect is given longer.
        QTest::newRow("nobody at the address")
            << QStringLiteral(BED_NOBODY_IP) << 22 << factoryPassword << 8000
            << QStringLiteral("No route to host (host unreachable)") << address;
        QTest::newRow("packets dropped") << QStringLiteral(BED_BLACKHOLE_IP) << 22 << factoryPassword << 2000
                                         << QStringLiteral("Connection timed out") << timeText;
        QTest::newRow("peer never speaks SSH")
            << QStringLiteral(BED_SILENT_IP) << 22 << factoryPassword << 2000
            << QStringLiteral("The peer accepted the connection but sent no SSH greeting")
            << QStringLiteral("Не удалось подключиться: по этому адресу что-то отвечает на порту SSH, но "
                              "SSH-сервера там нет. Проверь адрес и порт.");
        // A port-22 peer that is no SSH server fails before any log-in, with no refused password.
        const QString noKeyExchange = QStringLiteral("The peer did not complete an SSH key exchange");
        const QString notSsh = QStringLiteral(
            "Не удалось подключиться: по этому адресу отвечает не SSH-сервер контроллера — обмен ключами SSH "
            "не завершился. Проверь адрес и порт.");
        const QString garbage = QStringLiteral(BED_GARBAGE_IP);
        // The garbage peer's ports 22, 2201 and 2202 each break the exchange a different way, yet
        // all three give the same failure and friendly text.
        QTest::newRow("random bytes") << garbage << 22 << factoryPassword << 2000 << noKeyExchange << notSsh;
        QTest::newRow("SSH-1 greeting")
            << garbage << 2201 << factoryPassword << 2000 << noKeyExchange << notSsh;
        QTest::newRow("reset during key exchange")
            << garbage << 2202 << factoryPassword << 2000 << noKeyExchange << notSsh;
        QTest::newRow("name not found")
            << QStringLiteral("no-such-controller.invalid") << 22 << factoryPassword << 2000
            << QStringLiteral("Failed host lookup: 'no-such-controller.invalid'") << address;
        // Only numeric addresses are connected to: no name is looked up (localhost is no exception),
        // and a leading zero is not read as octal (011 would be 9).
        QTest::newRow("a name that would resolve")
            << QStringLiteral("localhost") << 22 << factoryPassword << 2000
            << QStringLiteral("Failed host lookup: 'localhost'") << address;
        // The literal is BED_SUBNET with ".011" appended by string-literal concatenation. It is
        // refused as a name rather than parsed as a number.
        QTest::newRow("a number with a leading zero")
            << QStringLiteral(BED_SUBNET ".011") << 22 << factoryPassword << 2000
            << QStringLiteral("Failed host lookup: '" BED_SUBNET ".011'") << address;
    }
    void failures() {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, password);
        QFETCH(int, connectMs);
        QFETCH(QString, failure);
        QFETCH(QString, friendly);
        const QString knownHosts = orva::test::temporaryKnownHosts();
        // Milliseconds(connectMs) sets only the connect limit; the handshake keeps the 3 s
        // default.
        SshRunner runner(shortLimits(Milliseconds(connectMs)), knownHosts);
        const RunOutcome run =
            runOn(runner,
                  {.host = host, .port = port, .password = password, .script = QStringLiteral("echo never")});
        QVERIFY(!run.result);
        QCOMPARE(run.failure, failure);
        QCOMPARE(run.friendly, friendly);
        QVERIFY(run.chunks.isEmpty());
        // Each limit holds: connect, then the handshake of 3 s, with room for a loaded machine.
        QVERIFY2(run.elapsedMs < connectMs + 3000 + 5000, qPrintable(QString::number(run.elapsedMs)));
        // The known-hosts file, written or not, must never hold the password.
        QVERIFY(!readFile(knownHosts).contains(password.toUtf8()));
    }

    void changedHostKeyIsRefusedBeforeLogIn() {
        const QString ip = QStringLiteral(BED_REKEY_IP);
        const QString knownHosts = orva::test::temporaryKnownHosts();
        SshRunner runner(shortLimits(), knownHosts);

        // The first run against an empty known-hosts file records the key, as one line beginning
        // with the ip and a space.
        const RunOutcome first = runOn(runner, {.host = ip, .script = QStringLiteral("echo one")});
        QVERIFY2(first.result, qPrintable(first.failure));
        const QByteArray recorded = readFile(knownHosts);
        QVERIFY(recorded.startsWith(ip.toUtf8() + ' '));
        QVERIFY(!recorded.contains(factoryPassword.toUtf8()));

        // The bed's rekey command gives this controller a new host key, which the next run must
        // refuse.
        QCOMPARE(orva::test::bed({QStringLiteral("rekey"), QStringLiteral("rekey")}), 0);
        const QString logPath = bedStateDir() + QStringLiteral("/ctl/rekey/sshd.log");
        // The log's size before the second run is saved, so only lines written after it are
        // searched.
        const qsizetype logBefore = readFile(logPath).size();

        const RunOutcome refused = runOn(runner, {.host = ip, .script = QStringLiteral("echo two")});
        QVERIFY(!refused.result);
        QVERIFY(refused.hostKeyMismatch);
        QVERIFY(refused.failure.toLower().contains(
            QStringLiteral("ключ контроллера не совпадает с сохранённым ранее")));
        // The friendly text is a fixed prefix followed by the raw failure unchanged.
        QCOMPARE(refused.friendly, QStringLiteral("Не удалось подключиться: ") + refused.failure);
        // A refused key leaves the file exactly as it was: the new key is not recorded and the old
        // one is not removed.
        QCOMPARE(readFile(knownHosts), recorded);
        // sshd saw the connection but never a password.
        QVERIFY(QTest::qWaitFor([&] { return readFile(logPath).mid(logBefore).contains("Connection from"); },
                                5000));
        // Extra time for sshd to log anything it would after the connection, before checking that
        // no password attempt appears.
        QTest::qWait(500);
        const QByteArray logAfter = readFile(logPath).mid(logBefore);
        QVERIFY2(!logAfter.contains("password"), logAfter.constData());

        // finish drives forgetHostKey's task to its end. That removes every line for this ip, so
        // the next run records afresh.
        QVERIFY(!orva::test::finish(runner.forgetHostKey(ip, 22)).failure);
        QVERIFY(!readFile(knownHosts).contains(ip.toUtf8()));
        const RunOutcome again = runOn(runner, {.host = ip, .script = QStringLiteral("echo three")});
        QVERIFY2(again.result, qPrintable(again.failure));
        QCOMPARE(again.result->stdoutText(), QStringLiteral("three\n"));
        const QByteArray renewed = readFile(knownHosts);
        QVERIFY(renewed.startsWith(ip.toUtf8() + ' '));
        // The renewed line differs from the first, showing the new key was stored rather than the
        // old one restored.
        QVERIFY(renewed != recorded);
        QVERIFY(!renewed.contains(factoryPassword.toUtf8()));
    }

    void noDescriptorLeftBehind() {
        // libssh closes the socket it was given; ours must be closed too, after success and failure.
        SshRunner runner(shortLimits(), orva::test::temporaryKnownHosts());
        const auto openDescriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
        // This first run comes before the count, so anything opened once by the first run is
        // already counted in "before".
        QVERIFY(runOn(runner, {.script = QStringLiteral("true")}).result);
        const auto before = openDescriptors();
        QVERIFY(runOn(runner, {.script = QStringLiteral("echo ok")}).result);
        // A wrong password, a closed port and a silent peer fail at three different phases; each
        // must still release its socket.
        QVERIFY(
            !runOn(runner, {.host = QStringLiteral(BED_OTHER_IP), .script = QStringLiteral("true")}).result);
        QVERIFY(!runOn(runner, {.port = 2, .script = QStringLiteral("true")}).result);
        QVERIFY(
            !runOn(runner, {.host = QStringLiteral(BED_SILENT_IP), .script = QStringLiteral("true")}).result);
        QCOMPARE(openDescriptors(), before);
    }

    void simultaneousFirstRunsRecordOneKey() {
        // Enough runs that, without the lock, two of them check before either has recorded.
        constexpr int kRuns = 16;
        const QString knownHosts = orva::test::temporaryKnownHosts();
        // Sixteen key exchanges at once take a busy machine more than the short handshake limit.
        SshRunner runner(shortLimits(10s, 30s), knownHosts);
        std::vector<std::shared_ptr<RunOutcome>> outs;
        for (int i = 0; i < kRuns; ++i) {
            outs.push_back(std::make_shared<RunOutcome>());
            // Each run is started without awaiting, and all sixteen check the same empty
            // known-hosts file at about the same time.
            drive(runner.run(factoryIp, 22, root, factoryPassword, QStringLiteral("echo %1").arg(i)),
                  outs.back());
        }
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::all_of(outs.begin(), outs.end(), [](const auto& out) { return out->finished; });
            },
            60000));
        for (int i = 0; i < kRuns; ++i) {
            QVERIFY2(outs[i]->result, qPrintable(outs[i]->failure));
            // Each run echoes its own index, so a result crossed between runs would show here.
            QCOMPARE(outs[i]->result->stdoutText(), QStringLiteral("%1\n").arg(i));
        }
        // Exactly one newline means exactly one key line, even though sixteen runs each found the
        // host unknown.
        QCOMPARE(readFile(knownHosts).count('\n'), 1);
    }
};

// The test runs on QCoreApplication; the moc include that follows is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_GUILESS_MAIN(SshRunnerTest)
#include "ssh_runner_test.moc"
