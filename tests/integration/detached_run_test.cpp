// DetachedRun against the bed's real OpenSSH servers and shells: a script started detached from its
// connection, its output followed across dropped links and a killed sshd, one run at a time.
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "bed_controller.h"
#include "core/remote/detached_run.h"
#include "test_support.h"

using namespace orva;
using namespace orva::test;

namespace {

const QString factory = QStringLiteral("factory");

RunTarget factoryTarget() {
    return RunTarget{QStringLiteral(BED_FACTORY_IP), 22, QStringLiteral("root"),
                     QStringLiteral(BED_FACTORY_PASSWORD)};
}

DetachedRun::Limits runLimits(Milliseconds total = 60s) {
    DetachedRun::Limits limits;
    limits.total = total;
    limits.collect = 10s;
    return limits;
}

// A script that talks all the way: "tick N" on standard output, "tock N" on standard error, a second apart.
QString ticking(int count) {
    return QStringLiteral(
               "i=1\nwhile [ $i -le %1 ]; do echo \"tick $i\"; echo \"tock $i\" >&2; sleep 1; i=$((i + 1)); "
               "done\n")
        .arg(count);
}
QString ticks(const char* word, int count) {
    QString text;
    for (int i = 1; i <= count; ++i) text += QStringLiteral("%1 %2\n").arg(QLatin1String(word)).arg(i);
    return text;
}

// One run and what it told along the way.
struct Follow {
    SshRunner runner{bedRunnerLimits(), temporaryKnownHosts()};
    QString output;
    QList<bool> link;
    bool started = false;
    std::function<void()> onOutput;  // a test's own action at each chunk

    DetachedRun::Events events() {
        DetachedRun::Events events;
        events.started = [this] { started = true; };
        events.output = [this](const QString& chunk) {
            output += chunk;
            if (onOutput) onOutput();
        };
        events.link = [this](bool lost) { link.append(lost); };
        return events;
    }
};

// A run started in the background; leaving the scope waits for its end, so a test that stops early
// never leaves it running on a DetachedRun that is gone.
struct Background {
    std::shared_ptr<Outcome<DetachedRun::Outcome>> done = std::make_shared<Outcome<DetachedRun::Outcome>>();
    explicit Background(QCoro::Task<DetachedRun::Outcome>&& task) {
        orva::test::detail::collect<DetachedRun::Outcome>(std::move(task), done);
    }
    ~Background() {
        (void)QTest::qWaitFor([this] { return done->finished; }, 120000);
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
};

std::optional<DetachedRun::Outcome> outcomeOf(QCoro::Task<DetachedRun::Outcome>&& task,
                                              int timeoutMs = 120000) {
    const Outcome<DetachedRun::Outcome> done = finish(std::move(task), timeoutMs);
    return done.value;
}

void resetFactory() {
    QCOMPARE(bed({QStringLiteral("reset"), factory}), 0);
}

}  // namespace

class DetachedRunTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ORVA_REQUIRE_BED(); }
    void cleanup() {
        if (insideBed()) {
            bed({QStringLiteral("link"), factory, QStringLiteral("up")});
            bed({QStringLiteral("sshd"), factory, QStringLiteral("up")});
            resetFactory();
        }
    }
    void carriesEveryByteOfBothStreams_data();
    void carriesEveryByteOfBothStreams();
    void followsAcrossDroppedConnections_data();
    void followsAcrossDroppedConnections();
    void refusesASecondRunAndGivesWayToAFinishedOne();
    void aRunWhoseShellDiedEndsWithoutAStatus();
    void attachReadsARunFromItsStartAfterTheLimitPassed();
    void aRunPastItsLimitIsOverdue();
};

void DetachedRunTest::carriesEveryByteOfBothStreams_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<qint64>("status");
    QTest::newRow("both streams and a status")
        << QStringLiteral("printf 'out 1\\n'; printf 'err 1\\n' >&2; printf 'out 2'; exit 7\n")
        << QStringList() << QStringLiteral("out 1\nout 2") << QStringLiteral("err 1\n") << qint64(7);
    QTest::newRow("nothing printed") << QStringLiteral("exit 0\n") << QStringList() << QString() << QString()
                                     << qint64(0);
    QTest::newRow("three MiB, more than a frame holds")
        << QStringLiteral("for i in 1 2 3; do head -c 1048576 /dev/zero | tr '\\000' a; done; echo end\n")
        << QStringList() << QString(3 * 1024 * 1024, u'a') + QStringLiteral("end\n") << QString()
        << qint64(0);
    // The first byte of П comes in one frame, the rest a moment later: the text is whole all the same.
    QTest::newRow("a character cut between writes")
        << QStringLiteral(
               "printf '\\320'; sleep 1; printf "
               "'\\237\\321\\200\\320\\270\\320\\262\\320\\265\\321\\202\\n'\n")
        << QStringList() << QStringLiteral("Привет\n") << QString() << qint64(0);
    QTest::newRow("arguments as they were given")
        << QStringLiteral("printf '%s|' \"$@\"\n")
        << QStringList{QStringLiteral("--restore=it's a b"), QString()}
        << QStringLiteral("--restore=it's a b||") << QString() << qint64(0);
    QTest::newRow("a script that reads itself from standard input")
        << QStringLiteral("echo \"from $(readlink /proc/$$/fd/0)\"\n") << QStringList()
        << QStringLiteral("from /run/orva-installer/active/script\n") << QString() << qint64(0);
}

void DetachedRunTest::carriesEveryByteOfBothStreams() {
    QFETCH(QString, script);
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(qint64, status);
    Follow f;
    DetachedRun run(f.runner, factoryTarget(), runLimits(), f.events());
    const auto outcome = outcomeOf(run.start(InstallerOperation::backup, script, arguments));
    QVERIFY(outcome);
    QCOMPARE(int(outcome->end), int(DetachedRun::End::finished));
    QVERIFY(f.started);
    QCOMPARE(outcome->result.exitCode(), status);
    QVERIFY2(outcome->result.stdoutText() == out, qPrintable(outcome->result.stdoutText().left(200)));
    QCOMPARE(outcome->result.stderrText(), err);
    QCOMPARE(f.output.size(), out.size() + err.size());
    QVERIFY(f.link.isEmpty());
    QVERIFY(finish(run.collect()).value.value_or(false));
    QCOMPARE(probeOf(f.runner, factoryTarget()).value("run_state"), QStringLiteral("none"));
}

void DetachedRunTest::followsAcrossDroppedConnections_data() {
    QTest::addColumn<QStringList>("cut");
    QTest::addColumn<QStringList>("mend");
    QTest::newRow("link down for 5 s") << QStringList{QStringLiteral("link"), factory, QStringLiteral("down")}
                                       << QStringList{QStringLiteral("link"), factory, QStringLiteral("up")};
    QTest::newRow("sshd killed, back after 5 s")
        << QStringList{QStringLiteral("sshd"), factory, QStringLiteral("down")}
        << QStringList{QStringLiteral("sshd"), factory, QStringLiteral("up")};
}

void DetachedRunTest::followsAcrossDroppedConnections() {
    QFETCH(QStringList, cut);
    QFETCH(QStringList, mend);
    Follow f;
    bool cutDone = false;
    f.onOutput = [&] {
        if (cutDone || !f.output.contains(QStringLiteral("tick 3\n"))) return;
        cutDone = true;
        QCOMPARE(bed(cut), 0);
        QTimer::singleShot(5000, &f.runner, [&] { bed(mend); });
    };
    DetachedRun run(f.runner, factoryTarget(), runLimits(), f.events());
    const auto outcome = outcomeOf(run.start(InstallerOperation::update, ticking(14), {}));
    QVERIFY(outcome);
    QVERIFY(cutDone);
    QCOMPARE(int(outcome->end), int(DetachedRun::End::finished));
    QCOMPARE(outcome->result.exitCode(), 0);
    // Every line once, in order, though the connection was lost in between.
    QCOMPARE(outcome->result.stdoutText(), ticks("tick", 14));
    QCOMPARE(outcome->result.stderrText(), ticks("tock", 14));
    QCOMPARE(f.link, (QList<bool>{true, false}));
}

void DetachedRunTest::refusesASecondRunAndGivesWayToAFinishedOne() {
    Follow a;
    DetachedRun first(a.runner, factoryTarget(), runLimits(), a.events());
    const Background background(
        first.start(InstallerOperation::update, QStringLiteral("sleep 5; echo A\n"), {}));
    const auto& firstDone = background.done;
    QTRY_VERIFY_WITH_TIMEOUT(a.started, 20000);

    // While it runs, the probe reports it and a second operation is refused, naming it.
    const Probe running = probeOf(a.runner, factoryTarget());
    QCOMPARE(running.value("run_state"), QStringLiteral("running"));
    QCOMPARE(running.value("run_operation"), QStringLiteral("update"));
    QCOMPARE(running.value("run_token"), first.token());
    Follow b;
    DetachedRun second(b.runner, factoryTarget(), runLimits(), b.events());
    const auto refused = outcomeOf(second.start(InstallerOperation::backup, QStringLiteral("echo B\n"), {}));
    QVERIFY(refused);
    QCOMPARE(int(refused->end), int(DetachedRun::End::busy));
    QVERIFY(refused->otherOperation == InstallerOperation::update);
    QVERIFY(refused->otherElapsed >= 0 && refused->otherElapsed < 10);
    QVERIFY(!b.started);

    QTRY_VERIFY_WITH_TIMEOUT(firstDone->finished, 30000);
    QCOMPARE(int(firstDone->value->end), int(DetachedRun::End::finished));
    QCOMPARE(firstDone->value->result.stdoutText(), QStringLiteral("A\n"));
    // Not collected: the probe shows it finished, with its status.
    const Probe finished = probeOf(a.runner, factoryTarget());
    QCOMPARE(finished.value("run_state"), QStringLiteral("finished"));
    QCOMPARE(finished.value("run_status"), QStringLiteral("0"));

    // A finished run whose result nobody collected gives way to the next one.
    Follow c;
    DetachedRun third(c.runner, factoryTarget(), runLimits(), c.events());
    const auto next = outcomeOf(third.start(InstallerOperation::backup, QStringLiteral("echo C\n"), {}));
    QVERIFY(next);
    QCOMPARE(int(next->end), int(DetachedRun::End::finished));
    QCOMPARE(next->result.stdoutText(), QStringLiteral("C\n"));
    QCOMPARE(probeOf(c.runner, factoryTarget()).value("run_token"), third.token());
    QVERIFY(finish(third.collect()).value.value_or(false));
    QCOMPARE(probeOf(c.runner, factoryTarget()).value("run_state"), QStringLiteral("none"));
    // The first one's record is gone with it: collecting it finds nothing.
    QVERIFY(finish(first.collect()).value.value_or(false));
}

void DetachedRunTest::aRunWhoseShellDiedEndsWithoutAStatus() {
    Follow f;
    DetachedRun run(f.runner, factoryTarget(), runLimits(), f.events());
    const Background background(run.start(InstallerOperation::backup, QStringLiteral("sleep 30\n"), {}));
    const auto& done = background.done;
    QTRY_VERIFY_WITH_TIMEOUT(f.started, 20000);
    // The whole process group of the run, as an out-of-memory kill or a `kill -9` would leave it.
    QCOMPARE(
        bed({QStringLiteral("ctl"), factory, QStringLiteral("--"), QStringLiteral("bash"),
             QStringLiteral("-c"), QStringLiteral("kill -KILL -- -$(cut -d ' ' -f 1 /run/orva-installer/active/pid)")}),
        0);
    QTRY_VERIFY_WITH_TIMEOUT(done->finished, 20000);
    QCOMPARE(int(done->value->end), int(DetachedRun::End::finished));
    QCOMPARE(done->value->result.exitCode(), -1);
}

void DetachedRunTest::attachReadsARunFromItsStartAfterTheLimitPassed() {
    Follow a;
    bool cutDone = false;
    a.onOutput = [&] {
        if (cutDone) return;
        cutDone = true;
        QCOMPARE(bed({QStringLiteral("link"), factory, QStringLiteral("down")}), 0);
    };
    DetachedRun first(a.runner, factoryTarget(), runLimits(30s), a.events());
    const auto lost = outcomeOf(first.start(InstallerOperation::install, ticking(12), {}));
    QVERIFY(lost);
    QVERIFY(cutDone);
    // Not reached again within its limit: the outcome is unknown, never a failure.
    QCOMPARE(int(lost->end), int(DetachedRun::End::lost));
    QCOMPARE(a.link, QList<bool>{true});
    // Its last failure says what ended the last connection (the silence of the cut link, a connect that
    // timed out, or no route once the neighbour's entry expired: which one depends on the timing).
    QVERIFY(!textOf(lost->failure).isEmpty());
    QCOMPARE(bed({QStringLiteral("link"), factory, QStringLiteral("up")}), 0);

    // Another program asks for the run by its token and reads it from its first byte.
    Follow b;
    const Probe probe = answeredProbeOf(b.runner, factoryTarget());
    QCOMPARE(probe.value("run_token"), first.token());
    DetachedRun second(b.runner, factoryTarget(), runLimits(), b.events());
    const auto outcome =
        outcomeOf(second.attach(first.token(), probe.value("run_elapsed").toLongLong()), 60000);
    QVERIFY(outcome);
    QCOMPARE(int(outcome->end), int(DetachedRun::End::finished));
    QCOMPARE(outcome->result.stdoutText(), ticks("tick", 12));
    QCOMPARE(outcome->result.stderrText(), ticks("tock", 12));
    QVERIFY(b.link.isEmpty());
}

void DetachedRunTest::aRunPastItsLimitIsOverdue() {
    Follow f;
    DetachedRun run(f.runner, factoryTarget(), runLimits(3s), f.events());
    const auto outcome =
        outcomeOf(run.start(InstallerOperation::update, QStringLiteral("sleep 8; echo late\n"), {}));
    QVERIFY(outcome);
    QCOMPARE(int(outcome->end), int(DetachedRun::End::overdue));
    // It goes on without the program, and ends with its own status.
    QCOMPARE(probeOf(f.runner, factoryTarget()).value("run_state"), QStringLiteral("running"));
    Follow g;
    DetachedRun again(g.runner, factoryTarget(), runLimits(), g.events());
    const auto later = outcomeOf(again.attach(run.token(), 3));
    QVERIFY(later);
    QCOMPARE(int(later->end), int(DetachedRun::End::finished));
    QCOMPARE(later->result.stdoutText(), QStringLiteral("late\n"));
}

QTEST_GUILESS_MAIN(DetachedRunTest)
#include "detached_run_test.moc"
