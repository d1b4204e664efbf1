// What following an operation's run costs the controller while the run is quiet, and how soon a line
// it prints reaches the program. The bed's factory controller runs a script that prints a line with
// the time it printed it every GAP seconds, LINES times, while the program follows it; the benchmark
// prints the processes the controller started per second beside the script's own (counted from the
// last PID of its PID namespace), and each line's way from the controller to the program. Goals: under
// one process a second while quiet, every line within 0.3 s. Runs inside the bed's desk namespace:
//
//   tests/testbed/bed up --state build/testbed-state factory
//   tests/testbed/bed exec --state build/testbed-state -- build/bench/follower_bench [LINES] [GAP]
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>

#include "bed_bench.h"
#include "core/remote/detached_run.h"
#include "test_settings.h"

using namespace orva;

namespace {

constexpr double goalProcessesPerSecond = 1.0;
constexpr double goalLineSeconds = 0.3;
// Processes the script starts for each line: sleep and date.
constexpr int scriptProcessesPerLine = 2;
const QString factory = QStringLiteral("factory");

// The last PID handed out in the controller's PID namespace; the command that reads it takes one more.
qint64 lastPid() {
    QProcess process;
    process.start(QStringLiteral(BED_TOOL),
                  {QStringLiteral("ctl"), QStringLiteral("--state"), bedStateDir(), factory,
                   QStringLiteral("--"), QStringLiteral("cat"), QStringLiteral("/proc/sys/kernel/ns_last_pid")});
    process.waitForFinished(60000);
    return process.readAllStandardOutput().trimmed().toLongLong();
}

QCoro::Task<> startRun(DetachedRun& run, QString script, std::optional<DetachedRun::Outcome>* outcome, bool* ended) {
    *outcome = co_await run.start(InstallerOperation::backup, std::move(script), {});
    *ended = true;
}

QCoro::Task<> collectRun(DetachedRun& run) {
    co_await run.collect();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 8;
    const int gap = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5;
    if (!bench::insideBed("follower_bench")) return 77;

    const InstallerSettings settings = test::TestSettings().bedMaker().ownKnownHosts();
    SshRunner::Limits limits;
    SshRunner runner(limits, settings.knownHostsPath);
    QList<double> latencies;
    QString pending;
    DetachedRun::Events events;
    events.output = [&](const QString& chunk) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        pending += chunk;
        qsizetype end;
        while ((end = pending.indexOf(u'\n')) >= 0) {
            const QStringList words = pending.left(end).split(u' ');
            pending.remove(0, end + 1);
            if (words.size() == 3) latencies.append((now - words[2].toLongLong() / 1000000) / 1000.0);
        }
    };
    DetachedRun::Limits runLimits;
    runLimits.total = std::chrono::seconds(lines * gap + 120);
    DetachedRun run(runner,
                    RunTarget{QStringLiteral(BED_FACTORY_IP), 22, QStringLiteral("root"),
                              QStringLiteral(BED_FACTORY_PASSWORD)},
                    runLimits, events);
    const QString script = QStringLiteral(
                               "i=1; while [ $i -le %1 ]; do sleep %2; echo \"line $i $(date +%s%N)\"; "
                               "i=$((i + 1)); done\n")
                               .arg(lines)
                               .arg(gap);
    std::printf("factory controller %s: %d lines, one every %d s, followed by the program\n", BED_FACTORY_IP, lines,
                gap);

    bool ended = false;
    std::optional<DetachedRun::Outcome> outcome;
    startRun(run, script, &outcome, &ended);
    // From the first line to the next to last: the follower alone, between the script's lines.
    while (!ended && latencies.isEmpty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 firstPid = lastPid();
    QElapsedTimer clock;
    clock.start();
    const int measured = lines - 2;
    while (!ended && latencies.size() < lines - 1) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 lastSeen = lastPid();
    const double seconds = clock.elapsed() / 1000.0;
    while (!ended) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!outcome || outcome->end != DetachedRun::End::finished || latencies.size() != lines) {
        std::fprintf(
            stderr, "follower_bench: the run did not end as it should (%s)\n",
            outcome ? qPrintable(outcome->failure ? outcome->failure->text() : QString()) : "no outcome");
        return 1;
    }
    bench::finish(collectRun(run));

    const qint64 started = (lastSeen - firstPid + 32768) % 32768 - 1 - measured * scriptProcessesPerLine;
    const double perSecond = started / seconds;
    std::printf("processes started by the follower while quiet: %lld in %.1f s, %.2f a second   %s\n",
                static_cast<long long>(started), seconds, perSecond,
                perSecond < goalProcessesPerSecond ? "within the goal" : "OVER the goal");
    std::sort(latencies.begin(), latencies.end());
    std::printf("a line's way to the program: median %.3f s, longest %.3f s   %s\n", latencies[latencies.size() / 2],
                latencies.last(), latencies.last() <= goalLineSeconds ? "within the goal" : "OVER the goal");
    return 0;
}
