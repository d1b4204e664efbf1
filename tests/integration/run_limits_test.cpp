// An operation's run within a real controller's limits, against the bed's real sshd: a /run of 16 MiB
// that the run's output must not fill, a run that finished on a full disk and must give way, a record
// known by its process and its boot, two starts at once, ages on the controller's own clock while its
// time of day jumps, records with broken numbers, and followers whose session is gone. The controller's
// sh is dash, busybox sh or bash, as a table row asks (the bed's sh shim).
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <memory>

#include "bed_controller.h"
#include "core/remote/detached_run.h"

using namespace orva;
using namespace orva::test;

namespace {

const QString smallrun = QStringLiteral("smallrun");
const QString gateway = QStringLiteral("gateway");
const QString factory = QStringLiteral("factory");
const QString active = QStringLiteral("/run/orva-installer/active");

QString ipOf(const QString& name) {
    if (name == smallrun) return bedString(BED_SMALLRUN_IP);
    if (name == gateway) return bedString(BED_GATEWAY_IP);
    return bedString(BED_FACTORY_IP);
}

RunTarget targetOf(const QString& name) {
    return RunTarget{ipOf(name), 22, QStringLiteral("root"), bedString(BED_FACTORY_PASSWORD)};
}

// A switch of the substitute installer (its README) or of the bed's shims on controller NAME.
void setSwitch(const QString& name, const QString& file, const QString& content = QString()) {
    QCOMPARE(onController(name, QStringLiteral("mkdir -p /run/orva-bed && printf '%s\\n' '%1' >/run/orva-bed/%2")
                                    .arg(content, file)),
             0);
}

// The controller's sh for the rest of a test: dash, busybox or bash.
void useShell(const QString& name, const QString& shell) {
    setSwitch(name, QStringLiteral("shell"), shell);
}

// Samples how full /run is on controller NAME, every 0.1 s from now until usedAtMost() is asked: one
// process for the whole watch (a shell loop would start three a sample), as df counts the percentage.
void watchRunUse(const QString& name) {
    QCOMPARE(onController(name, QStringLiteral(R"(rm -f /tmp/run-use /tmp/run-use-stop; echo 0 >/tmp/run-use
nohup python3 - >/dev/null 2>&1 <<'PY' &
import os, time
top = 0
while not os.path.exists('/tmp/run-use-stop'):
    disk = os.statvfs('/run')
    used = disk.f_blocks - disk.f_bfree
    room = used + disk.f_bavail
    use = -(-used * 100 // room) if room else 0
    if use > top:
        top = use
        with open('/tmp/run-use', 'w') as f:
            f.write('%d\n' % top)
    time.sleep(0.1)
PY
)")),
             0);
}
// The highest use of /run seen, in percent.
int usedAtMost(const QString& name) {
    return controllerOutput(name, QStringLiteral("touch /tmp/run-use-stop; cat /tmp/run-use")).trimmed().toInt();
}

DetachedRun::Limits runLimits(Milliseconds total = 60s) {
    DetachedRun::Limits limits;
    limits.total = total;
    limits.collect = 20s;
    return limits;
}

// One program's run on the controller, with what it told along the way.
struct Program {
    std::unique_ptr<SshRunner> runner = std::make_unique<SshRunner>(bedRunnerLimits(), temporaryKnownHosts());
    QString output;
    bool started = false;
    DetachedRun::Events events() {
        DetachedRun::Events events;
        events.started = [this] { started = true; };
        events.output = [this](const QString& chunk) { output += chunk; };
        return events;
    }
};

// A run started in the background; leaving the scope waits for its end.
struct Background {
    std::shared_ptr<Outcome<DetachedRun::Outcome>> done = std::make_shared<Outcome<DetachedRun::Outcome>>();
    explicit Background(QCoro::Task<DetachedRun::Outcome>&& task) {
        orva::test::detail::collect<DetachedRun::Outcome>(std::move(task), done);
    }
    ~Background() { (void)QTest::qWaitFor([this] { return done->finished; }, 180000); }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
};

std::optional<DetachedRun::Outcome> outcomeOf(QCoro::Task<DetachedRun::Outcome>&& task, int timeoutMs = 180000) {
    return finish(std::move(task), timeoutMs).value;
}

const QRegularExpression fullDisk(QStringLiteral(
    "^На контроллере не хватает места: на диске /run свободно \\d+\\.\\d (КБ|МБ), а операции нужно \\d+\\.\\d МБ\\. "
    "Операция не начата\\. Освободи место на контроллере \\(например, перезагрузи его\\) и попробуй ещё раз\\.$"));

// The sessions of run control commands (orva-start, orva-follow) on controller NAME, and every process
// in them: the followers and what they started.
struct Followers {
    int sessions = -1;
    int processes = -1;
};
Followers followersOn(const QString& name) {
    const QString count = controllerOutput(name, QStringLiteral(R"(python3 - <<'PY'
import os
def stat(pid):
    with open('/proc/%s/stat' % pid) as f:
        return f.read().rsplit(') ', 1)[1].split()
sessions, members = set(), {}
for pid in filter(str.isdigit, os.listdir('/proc')):
    try:
        argv = open('/proc/%s/cmdline' % pid, 'rb').read().split(b'\0')
        session = stat(pid)[3]
    except (OSError, IndexError):
        continue
    members.setdefault(session, []).append(pid)
    # sh -c SCRIPT NAME ..., whichever shell: the command's name follows the script.
    named = argv.index(b'-c') + 2 if b'-c' in argv else len(argv)
    if named < len(argv) and argv[named] in (b'orva-start', b'orva-follow'):
        sessions.add(session)
print(len(sessions), sum(len(members[s]) for s in sessions))
PY)"));
    const QStringList words = count.split(u' ', Qt::SkipEmptyParts);
    Followers followers;
    if (words.size() == 2) followers = {words[0].toInt(), words[1].trimmed().toInt()};
    return followers;
}

bool recordHasStatus(const QString& name) {
    return onController(name, QStringLiteral("test -f %1/status").arg(active)) == 0;
}

}  // namespace

class RunLimitsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ORVA_REQUIRE_BED(); }
    void cleanup() {
        if (!insideBed()) return;
        for (const QString& name : {smallrun, gateway, factory}) {
            bed({QStringLiteral("link"), name, QStringLiteral("up")});
            bed({QStringLiteral("reset"), name});
        }
    }

    // 1. The run's output and /run.
    void theOutputKeepsWithinTheControllersRun_data();
    void theOutputKeepsWithinTheControllersRun();
    void aRunTheDiskCannotHoldIsToldAndItsStatusKept_data();
    void aRunTheDiskCannotHoldIsToldAndItsStatusKept();
    // 2. A finished run left behind.
    void aFinishedRunLeftOnAFullDiskGivesWay_data();
    void aFinishedRunLeftOnAFullDiskGivesWay();
    // 3. A run known by its process and its boot.
    void aRecordIsKnownByItsProcessAndItsBoot_data();
    void aRecordIsKnownByItsProcessAndItsBoot();
    // 4. Two starts at once.
    void ofTwoStartsAtOnceOneRuns_data();
    void ofTwoStartsAtOnceOneRuns();
    // 5. The controller's clock.
    void agesCountOnTheControllersOwnClock_data();
    void agesCountOnTheControllersOwnClock();
    // 6. Values in the record, and followers left behind.
    void aBrokenRecordIsToldAndCollected_data();
    void aBrokenRecordIsToldAndCollected();
    void aFollowerEndsWithItsSession_data();
    void aFollowerEndsWithItsSession();
};

// ---- 1 -----------------------------------------------------------------------------------------------

void RunLimitsTest::theOutputKeepsWithinTheControllersRun_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shell");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("48 MiB printed, a /run of 16 MiB, dash") << smallrun << "dash" << qint64(48 << 20);
    QTest::newRow("48 MiB printed, a /run of 16 MiB, busybox sh") << smallrun << "busybox" << qint64(48 << 20);
    QTest::newRow("48 MiB printed, a /run of 16 MiB, bash") << smallrun << "bash" << qint64(48 << 20);
    QTest::newRow("100 MB printed, a /run of 64 MiB, dash") << gateway << "dash" << qint64(100000000);
}

void RunLimitsTest::theOutputKeepsWithinTheControllersRun() {
    QFETCH(QString, name);
    QFETCH(QString, shell);
    QFETCH(qint64, bytes);
    useShell(name, shell);
    setSwitch(name, QStringLiteral("installer-flood"), QString::number(bytes));
    Desk desk(bedSettings().operationLimit(120s), ipOf(name));
    QVERIFY(desk.ready);
    watchRunUse(name);
    QVERIFY(finish(desk.controller->perform(InstallerOperation::update, std::nullopt), 170000).finished);
    const int used = usedAtMost(name);
    QVERIFY2(used < 100, qPrintable(QStringLiteral("/run was %1 %% full").arg(used)));
    QVERIFY(desk.ended());
    const QString& log = desk.controller->log();
    QVERIFY2(desk.controller->result()->success(),
             qPrintable(desk.controller->result()->message() + u'\n' + log.right(2000)));
    QCOMPARE(desk.controller->result()->title(), QStringLiteral("Gateway обновлён"));
    // The log keeps the start and the end, with one line for what the controller left out between.
    QVERIFY2(log.startsWith(QStringLiteral("ORVA_STEP=backup\n")), qPrintable(log.left(200)));
    QCOMPARE(log.count(QStringLiteral("середина вывода пропущена")), 1);
    QVERIFY2(log.endsWith(QStringLiteral("ORVA Gateway обновлён до 1.4.0.\n")), qPrintable(log.right(300)));
    // Followed live, more than the controller kept reaches the program: its own bound holds the log.
    QVERIFY(log.size() <= desk.controller->settings().operationOutputLimit / 2);
    // The controller stays free for the next operation.
    QVERIFY(finish(desk.controller->perform(InstallerOperation::backup, std::nullopt), 120000).finished);
    QVERIFY2(desk.controller->result()->success(), qPrintable(desk.controller->result()->message()));
    QCOMPARE(desk.controller->result()->title(), QStringLiteral("Копия создана"));
}

void RunLimitsTest::aRunTheDiskCannotHoldIsToldAndItsStatusKept_data() {
    QTest::addColumn<QString>("prepare");
    QTest::addColumn<InstallerOperation>("operation");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QRegularExpression>("message");
    // Another service of the controller took all but 512 KiB of /run.
    QTest::newRow("/run short of room before the start")
        << QStringLiteral("mkdir -p /run/orva-bed && free=$(df -Pk /run | awk 'NR == 2 { print $4 }') && "
                          "head -c $(((free - 512) * 1024)) /dev/zero >/run/orva-bed/fill")
        << InstallerOperation::backup << QStringLiteral("Не получилось") << fullDisk;
    // The installer did its work, then /run filled up just before it ended: its status 0 is kept.
    QTest::newRow("/run full when the installer ends")
        << QStringLiteral("mkdir -p /run/orva-bed && : >/run/orva-bed/installer-fill-run") << InstallerOperation::update
        << QStringLiteral("Gateway обновлён") << QRegularExpression(QStringLiteral("^Версия 1\\.4\\.0\\."));
}

void RunLimitsTest::aRunTheDiskCannotHoldIsToldAndItsStatusKept() {
    QFETCH(QString, prepare);
    QFETCH(InstallerOperation, operation);
    QFETCH(QString, title);
    QFETCH(QRegularExpression, message);
    Desk desk(bedSettings().operationLimit(120s), ipOf(smallrun));
    QVERIFY(desk.ready);
    QCOMPARE(onController(smallrun, prepare), 0);
    QVERIFY(finish(desk.controller->perform(operation, std::nullopt), 120000).finished);
    QVERIFY(desk.ended());
    QVERIFY2(message.match(desk.controller->result()->message()).hasMatch(),
             qPrintable(desk.controller->result()->message()));
    QCOMPARE(desk.controller->result()->title(), title);
    // Whatever the disk, the run's result was read and its record collected.
    QCOMPARE(onController(smallrun, QStringLiteral("test -e %1").arg(active)), 1);
}

// ---- 2 -----------------------------------------------------------------------------------------------

void RunLimitsTest::aFinishedRunLeftOnAFullDiskGivesWay_data() {
    QTest::addColumn<QString>("leave");
    QTest::addColumn<bool>("shown");
    // A program gone mid-run while the installer printed three times the size of /run; nobody followed.
    QTest::newRow("left by a program gone mid-run") << QStringLiteral("flood") << true;
    // An earlier version of the program kept the whole output: its record fills /run to the last byte.
    QTest::newRow("an earlier program's record that filled /run")
        << QStringLiteral("a=%1 && mkdir -p -m 700 $a && cd $a && echo 1 >pid && echo update >operation && "
                          "date +%s >started && echo 0 >status && : >err && : >script && "
                          "echo 0123456789abcdef0123456789abcdef >token && cat /dev/zero >out; true")
               .arg(active)
        << false;
}

void RunLimitsTest::aFinishedRunLeftOnAFullDiskGivesWay() {
    QFETCH(QString, leave);
    QFETCH(bool, shown);
    if (leave == QStringLiteral("flood")) {
        setSwitch(smallrun, QStringLiteral("installer-sleep"), QStringLiteral("2"));
        setSwitch(smallrun, QStringLiteral("installer-flood"), QString::number(48 << 20));
        Desk gone(bedSettings().operationLimit(120s), ipOf(smallrun));
        QVERIFY(gone.ready);
        gone.controller->perform(InstallerOperation::update, std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(gone.controller->log().contains(QStringLiteral("ORVA_STEP=update")), 60000);
        gone.close();
        QTRY_VERIFY_WITH_TIMEOUT(recordHasStatus(smallrun), 120000);
    } else {
        QCOMPARE(onController(smallrun, leave), 0);
    }
    // A new program: the finished run is shown with its result as long as it is there.
    Desk desk(bedSettings().operationLimit(120s), ipOf(smallrun));
    QVERIFY(desk.ready);
    QCOMPARE(bool(desk.controller->info()->run()), shown);
    if (shown) {
        QVERIFY(desk.controller->info()->run()->finished());
        QCOMPARE(desk.controller->info()->run()->exitCode(), 0);
    }
    // The next operation takes its place.
    QVERIFY(finish(desk.controller->perform(InstallerOperation::backup, std::nullopt), 120000).finished);
    QVERIFY(desk.ended());
    QVERIFY2(desk.controller->result()->success(), qPrintable(desk.controller->result()->message()));
    QCOMPARE(desk.controller->result()->title(), QStringLiteral("Копия создана"));
}

// ---- 3 -----------------------------------------------------------------------------------------------

namespace {

// The run's shell and its script killed with -9 while nobody followed; $pid is the shell's PID.
const QString killed = QStringLiteral("cd %1 && read -r pid start <pid && kill -KILL -$pid && "
                                      "while kill -0 $pid 2>/dev/null; do sleep 0.1; done")
                           .arg(active);
// Another process of the controller takes the PID: its PID namespace's last PID is set just below it.
const QString reused = QStringLiteral(
    " && for try in 1 2 3 4 5 6 7 8 9 10; do echo $((pid - 1)) >/proc/sys/kernel/ns_last_pid; "
    "nohup sleep 600 >/dev/null 2>&1 & if [ $! = $pid ]; then break; fi; kill $!; done; kill -0 $pid && "
    "echo $pid >/tmp/taken");
// The record's claim made SECONDS earlier on the controller's clock.
QString claimedAgo(const char* seconds) {
    return QStringLiteral(" && read -r boot since hold <claimed && read -r now _ </proc/uptime && "
                          "echo \"$boot $((${now%%.*} - %1)) $hold\" >claimed")
        .arg(QLatin1String(seconds));
}

}  // namespace

void RunLimitsTest::aRecordIsKnownByItsProcessAndItsBoot_data() {
    QTest::addColumn<QString>("prepare");
    QTest::addColumn<QString>("after");
    QTest::newRow("its PID taken by another process")
        << killed + reused << QStringLiteral("kill -0 $(cat /tmp/taken)");
    // The PID and start time of the controller's first process, which lives, but in a record of another boot.
    QTest::newRow("of an earlier boot, its PID a live process's")
        << killed + QStringLiteral(" && read -r line </proc/1/stat && set -- ${line##*) } && shift 19 && "
                                   "echo \"1 $1\" >pid && read -r boot since hold <claimed && "
                                   "echo \"00000000-0000-0000-0000-000000000000 $since $hold\" >claimed")
        << QStringLiteral("kill -0 1");
    QTest::newRow("far past its hold, its PID another process's")
        << killed + reused + claimedAgo("5000") << QStringLiteral("kill -0 $(cat /tmp/taken)");
    // Its shell is the recorded process and still runs the script, past the time it may hold the controller.
    QTest::newRow("still going on past its hold")
        << QStringLiteral("cd %1 && read -r pid start <pid && echo $pid >/tmp/held").arg(active) + claimedAgo("5000")
        << QStringLiteral("! kill -0 $(cat /tmp/held) 2>/dev/null");
}

void RunLimitsTest::aRecordIsKnownByItsProcessAndItsBoot() {
    QFETCH(QString, prepare);
    QFETCH(QString, after);
    Program first;
    DetachedRun run(*first.runner, targetOf(factory), runLimits(), first.events());
    const Background background(run.start(InstallerOperation::update, QStringLiteral("sleep 120\n"), {}));
    QTRY_VERIFY_WITH_TIMEOUT(first.started, 60000);
    first.runner.reset();  // nobody follows it any more
    QTRY_VERIFY_WITH_TIMEOUT(background.done->finished, 30000);
    QCOMPARE(onController(factory, prepare), 0);

    // It holds the controller no longer: it ended without a status, and the next start takes its place.
    Program next;
    const Probe probe = probeOf(*next.runner, targetOf(factory));
    QVERIFY(probe.whole);
    QCOMPARE(probe.value("run_state"), QStringLiteral("finished"));
    QCOMPARE(probe.value("run_status"), QStringLiteral("-1"));
    DetachedRun second(*next.runner, targetOf(factory), runLimits(), next.events());
    const auto outcome = outcomeOf(second.start(InstallerOperation::backup, QStringLiteral("echo next\n"), {}));
    QVERIFY(outcome);
    QVERIFY2(outcome->end == DetachedRun::End::finished, qPrintable(textOf(outcome->failure)));
    QCOMPARE(outcome->result.stdoutText(), QStringLiteral("next\n"));
    // A process the record does not name is left alone; one it names is ended.
    QCOMPARE(onController(factory, after), 0);
}

// ---- 4 -----------------------------------------------------------------------------------------------

void RunLimitsTest::ofTwoStartsAtOnceOneRuns_data() {
    QTest::addColumn<QString>("shell");
    QTest::addColumn<bool>("leaveFinished");
    QTest::addColumn<int>("pairs");
    QTest::newRow("a finished run left uncollected, dash") << "dash" << true << 20;
    QTest::newRow("a finished run left uncollected, busybox sh") << "busybox" << true << 5;
    QTest::newRow("a finished run left uncollected, bash") << "bash" << true << 5;
    QTest::newRow("no run before, dash") << "dash" << false << 5;
}

void RunLimitsTest::ofTwoStartsAtOnceOneRuns() {
    QFETCH(QString, shell);
    QFETCH(bool, leaveFinished);
    QFETCH(int, pairs);
    useShell(factory, shell);
    Program a;
    Program b;
    for (int pair = 1; pair <= pairs; ++pair) {
        a.output.clear();
        b.output.clear();
        DetachedRun first(*a.runner, targetOf(factory), runLimits(), a.events());
        DetachedRun second(*b.runner, targetOf(factory), runLimits(), b.events());
        const Background one(first.start(InstallerOperation::update, QStringLiteral("echo A; sleep 1\n"), {}));
        const Background two(second.start(InstallerOperation::backup, QStringLiteral("echo B; sleep 1\n"), {}));
        QTRY_VERIFY_WITH_TIMEOUT(one.done->finished && two.done->finished, 120000);
        QVERIFY(one.done->value && two.done->value);
        const DetachedRun::End ends[] = {one.done->value->end, two.done->value->end};
        const int ran = int(ends[0] == DetachedRun::End::finished) + int(ends[1] == DetachedRun::End::finished);
        const int refused = int(ends[0] == DetachedRun::End::busy) + int(ends[1] == DetachedRun::End::busy);
        QVERIFY2(ran == 1 && refused == 1,
                 qPrintable(QStringLiteral("pair %1: ends %2 and %3 (%4 / %5)")
                                .arg(pair)
                                .arg(int(ends[0]))
                                .arg(int(ends[1]))
                                .arg(textOf(one.done->value->failure), textOf(two.done->value->failure))));
        DetachedRun& winner = ends[0] == DetachedRun::End::finished ? first : second;
        const QString& output = ends[0] == DetachedRun::End::finished ? a.output : b.output;
        QCOMPARE(output, ends[0] == DetachedRun::End::finished ? QStringLiteral("A\n") : QStringLiteral("B\n"));
        if (!leaveFinished) QVERIFY(finish(winner.collect()).value.value_or(false));
    }
}

// ---- 5 -----------------------------------------------------------------------------------------------

void RunLimitsTest::agesCountOnTheControllersOwnClock_data() {
    QTest::addColumn<bool>("attach");
    QTest::newRow("an attach to the run") << true;
    QTest::newRow("a second start meanwhile") << false;
}

void RunLimitsTest::agesCountOnTheControllersOwnClock() {
    QFETCH(bool, attach);
    // The installer talks for 8 s; the controller's clock jumps five years ahead at its second tick.
    setSwitch(gateway, QStringLiteral("installer-ticks"), QStringLiteral("16 0.5"));
    Desk first(bedSettings().operationLimit(120s), ipOf(gateway));
    QVERIFY(first.ready);
    first.controller->perform(InstallerOperation::update, std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(first.controller->log().contains(QStringLiteral("tick 2 из")), 60000);
    setSwitch(gateway, QStringLiteral("clock-ahead"));
    if (attach) first.close();

    Desk second(bedSettings().operationLimit(120s), ipOf(gateway));
    QVERIFY(second.ready);
    QVERIFY(second.controller->info()->run());
    QVERIFY2(second.controller->info()->run()->elapsedSeconds() < 60,
             qPrintable(QString::number(second.controller->info()->run()->elapsedSeconds())));
    if (attach) {
        QVERIFY(finish(second.controller->attachRun(), 120000).finished);
        QVERIFY(second.ended());
        QVERIFY2(second.controller->result()->success(), qPrintable(second.controller->result()->message()));
        QCOMPARE(second.controller->result()->title(), QStringLiteral("Gateway обновлён"));
        return;
    }
    QVERIFY(finish(second.controller->perform(InstallerOperation::backup, std::nullopt), 60000).finished);
    QVERIFY(second.ended());
    QVERIFY2(QRegularExpression(QStringLiteral("^На контроллере уже идёт операция «Обновить Gateway» \\(начата "
                                               "\\d+ с назад\\)"))
                 .match(second.controller->result()->message())
                 .hasMatch(),
             qPrintable(second.controller->result()->message()));
    QTRY_VERIFY_WITH_TIMEOUT(first.ended(), 120000);
    QVERIFY2(first.controller->result()->success(), qPrintable(first.controller->result()->message()));
}

// ---- 6 -----------------------------------------------------------------------------------------------

void RunLimitsTest::aBrokenRecordIsToldAndCollected_data() {
    QTest::addColumn<QString>("damage");
    const QString huge = QStringLiteral("99999999999999999999999999999999");
    QTest::newRow("a status too long for the shell") << QStringLiteral("echo %1 >status").arg(huge);
    QTest::newRow("a start too long for the shell")
        << QStringLiteral("read -r boot since hold <claimed && echo \"$boot %1 $hold\" >claimed").arg(huge);
    QTest::newRow("a hold too long for the shell")
        << QStringLiteral("read -r boot since hold <claimed && echo \"$boot $since %1\" >claimed").arg(huge);
    QTest::newRow("a PID too long for the shell") << QStringLiteral("read -r pid start <pid && echo \"%1 $start\" >pid").arg(huge);
    QTest::newRow("a start time of its process too long for the shell")
        << QStringLiteral("read -r pid start <pid && echo \"$pid %1\" >pid").arg(huge);
}

void RunLimitsTest::aBrokenRecordIsToldAndCollected() {
    QFETCH(QString, damage);
    Program first;
    DetachedRun run(*first.runner, targetOf(factory), runLimits(), first.events());
    {
        const Background background(run.start(InstallerOperation::update, QStringLiteral("echo started; sleep 120\n"), {}));
        QTRY_VERIFY_WITH_TIMEOUT(first.started, 60000);
        first.runner.reset();
    }
    QCOMPARE(onController(factory, killed + QStringLiteral(" && ") + damage), 0);

    // The probe's report stays whole and tells the record broken; the program offers nothing for it.
    Program look;
    const Probe probe = probeOf(*look.runner, targetOf(factory));
    QVERIFY2(probe.whole, qPrintable(probe.value("run_state")));
    QCOMPARE(probe.value("run_state"), QStringLiteral("broken"));
    QVERIFY(!ControllerInfo::fromProbe(ipOf(factory), probe.values, {}).run());
    // A follower of it ends with well-formed frames, every time.
    for (int again = 0; again < 2; ++again) {
        Program follower;
        DetachedRun attached(*follower.runner, targetOf(factory), runLimits(20s), follower.events());
        const auto followed = outcomeOf(attached.attach(run.token(), 0), 60000);
        QVERIFY(followed);
        QVERIFY2(followed->end == DetachedRun::End::finished, qPrintable(textOf(followed->failure)));
        QCOMPARE(followed->result.exitCode(), -1);
    }
    // The next start collects it.
    Program next;
    DetachedRun second(*next.runner, targetOf(factory), runLimits(), next.events());
    const auto outcome = outcomeOf(second.start(InstallerOperation::backup, QStringLiteral("echo next\n"), {}));
    QVERIFY(outcome);
    QVERIFY2(outcome->end == DetachedRun::End::finished, qPrintable(textOf(outcome->failure)));
    QCOMPARE(outcome->result.stdoutText(), QStringLiteral("next\n"));
}

void RunLimitsTest::aFollowerEndsWithItsSession_data() {
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("way");
    for (const char* shell : {"dash", "busybox", "bash"}) {
        QTest::addRow("its program gone, %s", shell) << QString::fromLatin1(shell) << "gone";
        QTest::addRow("its link cut, then its program gone, %s", shell) << QString::fromLatin1(shell) << "cut";
    }
    QTest::newRow("its link cut and back three times, dash") << "dash" << "flapping";
}

void RunLimitsTest::aFollowerEndsWithItsSession() {
    QFETCH(QString, shell);
    QFETCH(QString, way);
    useShell(factory, shell);
    Program program;
    auto run = std::make_unique<DetachedRun>(*program.runner, targetOf(factory), runLimits(180s), program.events());
    auto background = std::make_unique<Background>(run->start(
        InstallerOperation::update, QStringLiteral("i=0; while [ $i -lt 150 ]; do echo $i; sleep 1; i=$((i + 1)); done\n"),
        {}));
    QTRY_VERIFY_WITH_TIMEOUT(program.started, 60000);
    QCOMPARE(followersOn(factory).sessions, 1);
    if (way == QStringLiteral("flapping")) {
        for (int cut = 1; cut <= 3; ++cut) {
            QCOMPARE(bed({QStringLiteral("link"), factory, QStringLiteral("down")}), 0);
            // The follower of the cut connection ends without its sign of life ...
            QTRY_VERIFY_WITH_TIMEOUT(followersOn(factory).sessions == 0, 15000);
            QCOMPARE(bed({QStringLiteral("link"), factory, QStringLiteral("up")}), 0);
            // ... and the program's next connection has the only one.
            const qsizetype seen = program.output.size();
            QTRY_VERIFY_WITH_TIMEOUT(program.output.size() > seen, 30000);
            QCOMPARE(followersOn(factory).sessions, 1);
        }
    }
    if (way == QStringLiteral("cut")) QCOMPARE(bed({QStringLiteral("link"), factory, QStringLiteral("down")}), 0);
    // The program goes: its runner with it.
    QElapsedTimer clock;
    clock.start();
    program.runner.reset();
    QTRY_VERIFY_WITH_TIMEOUT(background->done->finished, 30000);
    // Within seconds of its last sign of life, not when TCP gives up on a cut link (many minutes); each
    // look at the controller takes seconds of its own on a busy machine.
    QTRY_VERIFY_WITH_TIMEOUT(followersOn(factory).processes == 0, 60000);
    QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
    // The run itself goes on.
    QCOMPARE(onController(factory, QStringLiteral("test ! -e %1/status && test -e %1/pid").arg(active)), 0);
}

int main(int argc, char** argv) {
    // A table's rows run minutes together on a busy machine; ctest's limit bounds the whole test.
    qputenv("QTEST_FUNCTION_TIMEOUT", "1500000");
    QCoreApplication app(argc, argv);
    RunLimitsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "run_limits_test.moc"
