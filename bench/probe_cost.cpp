// The probe's cost on a controller whatever its backup folder holds. On the bed's archives controller,
// whose folder is filled with 0, 25, 200 and 1,000 archives in turn: the programs the probe starts
// (successful execve calls of its shell and of every process under it, counted by `strace -f -c`), the
// processes it forks, and the median wall time of RUNS whole probes through SshRunner, sent as the
// program sends them, beside `ls -l` of the folder sent the same way (follower_bench measures the run
// control's follower). Goals: at most 40 programs at 1,000 archives, and a probe's wall time there within
// twice that with no archive. Runs inside the bed's desk namespace:
//
//   tests/testbed/bed up --state build/testbed-state archives
//   tests/testbed/bed exec --state build/testbed-state -- build/bench/probe_cost [RUNS] [--earlier]
//
// RUNS defaults to 5. --earlier measures the earlier probe (tests/integration/fixtures) beside it, whose
// cost grows with the archives: some minutes more. The controller is reset at the end.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "bed_bench.h"
#include "core/model/failure.h"
#include "core/remote/remote_scripts.h"
#include "core/ssh/ssh_runner.h"

using namespace orva;

namespace {

const QString archivesController = QStringLiteral("archives");
constexpr int goalPrograms = 40;
constexpr double goalSlowdown = 2.0;

QString sourceText(const char* relative) {
    QFile file(QStringLiteral(ORVA_SOURCE_DIR "/") + QString::fromUtf8(relative));
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", relative);
    return QString::fromUtf8(file.readAll());
}

// The earlier probe as the program sent it: its text, then the run record's checks.
QString earlierProbe() {
    return sourceText("tests/integration/fixtures/earlier_probe.sh") + sourceText("core/remote/scripts/run_record.sh") +
           sourceText("core/remote/scripts/probe_run.sh");
}

// Runs COMMAND... inside controller NAME with INPUT on its standard input; its standard output, or none
// when it failed.
std::optional<QByteArray> onController(const QString& name, const QStringList& command,
                                       const QByteArray& input = {}) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(BED_TOOL),
                  QStringList{QStringLiteral("ctl"), QStringLiteral("--state"), bedStateDir(), name,
                              QStringLiteral("--")} +
                      command);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// What a command and every process under it started, and how long it ran.
struct Started {
    int programs = 0;  // successful execve calls
    int forks = 0;     // successful fork, vfork and clone calls (threads would count too; none here)
    double seconds = 0;
};

// Runs COMMAND... (standard input INPUT) on controller NAME under `strace -f -c`, which stops it only
// at the calls it counts, and reads the summary; also the command's standard output into OUTPUT.
std::optional<Started> traced(const QString& name, const QStringList& command, const QByteArray& input = {},
                              QByteArray* output = nullptr) {
    const QString file = QStringLiteral("/tmp/probe_cost.strace");
    QElapsedTimer clock;
    clock.start();
    const std::optional<QByteArray> printed = onController(
        name,
        QStringList{QStringLiteral("strace"), QStringLiteral("-f"), QStringLiteral("--seccomp-bpf"), QStringLiteral("-c"),
                    QStringLiteral("-e"), QStringLiteral("trace=execve,fork,vfork,clone,clone3"), QStringLiteral("-o"),
                    file} +
            command,
        input);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const std::optional<QByteArray> summary = onController(name, {QStringLiteral("cat"), file});
    if (!printed || !summary) return std::nullopt;
    if (output) *output = *printed;
    Started started;
    started.seconds = seconds;
    for (const QByteArray& line : summary->split('\n')) {
        // % time, seconds, usecs/call, calls, [errors,] syscall
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 5) continue;
        const int succeeded = words.at(3).toInt() - (words.size() == 6 ? words.at(4).toInt() : 0);
        if (words.last() == "execve") started.programs += succeeded;
        if (words.last() == "fork" || words.last() == "vfork" || words.last().startsWith("clone"))
            started.forks += succeeded;
    }
    return started;
}

QCoro::Task<> drive(QCoro::Task<SshResult> task, std::optional<QString>* failure, bool* done) {
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        *failure = failureText(error);
    }
    *done = true;
}

// Seconds of one whole run of SCRIPT on the archives controller through SshRunner, or none.
std::optional<double> secondsOf(SshRunner& runner, const QString& script) {
    std::optional<QString> failure;
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    drive(runner.run(QStringLiteral(BED_ARCHIVES_IP), 22, QStringLiteral("root"),
                     QStringLiteral(BED_FACTORY_PASSWORD), script),
          &failure, &done);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (failure) {
        std::fprintf(stderr, "probe_cost: %s\n", qPrintable(*failure));
        return std::nullopt;
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

std::optional<double> medianSecondsOf(SshRunner& runner, const QString& script, int runs) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i)
        if (const auto seconds = secondsOf(runner, script)) samples.push_back(*seconds);
    if (samples.size() != static_cast<size_t>(runs)) return std::nullopt;
    std::sort(samples.begin(), samples.end());
    return samples.size() % 2 ? samples[samples.size() / 2]
                              : (samples[samples.size() / 2 - 1] + samples[samples.size() / 2]) / 2;
}

struct Row {
    int archives = 0;
    std::optional<Started> started;
    std::optional<double> probe, listing;
};

// Fills the archives controller's folder with COUNT archives and measures SCRIPT on it.
Row measure(SshRunner& runner, const QString& script, int count, int runs) {
    Row row;
    row.archives = count;
    if (!onController(archivesController, {QStringLiteral("python3"),
                                           QStringLiteral(ORVA_SOURCE_DIR "/tests/testbed/lib/backup_folder.py"),
                                           QStringLiteral("archives"), QString::number(count)}))
        return row;
    row.started = traced(archivesController, {QStringLiteral("sh"), QStringLiteral("-s")}, script.toUtf8());
    row.probe = medianSecondsOf(runner, script, runs);
    row.listing = medianSecondsOf(runner, QStringLiteral("ls -l /root/orva-backups\n"), runs);
    return row;
}

QString figure(std::optional<double> value, const char* format) {
    return value ? QString::asprintf(format, *value) : QStringLiteral("failed");
}

std::optional<double> ratio(std::optional<double> part, std::optional<double> whole) {
    if (!part || !whole || *whole <= 0) return std::nullopt;
    return *part / *whole;
}

// Prints the rows of one probe; true when it meets both goals.
bool printRows(const char* name, const std::vector<Row>& rows) {
    std::printf("\n%s\n%8s %9s %6s %11s %11s %13s %17s\n", name, "archives", "programs", "forks", "probe (s)",
                "ls -l (s)", "probe/ls -l", "probe/no archive");
    const std::optional<double> none = rows.front().probe;
    for (const Row& row : rows)
        std::printf("%8d %9s %6s %11s %11s %13s %17s\n", row.archives,
                    qPrintable(row.started ? QString::number(row.started->programs) : QStringLiteral("failed")),
                    qPrintable(row.started ? QString::number(row.started->forks) : QStringLiteral("failed")),
                    qPrintable(figure(row.probe, "%.2f")), qPrintable(figure(row.listing, "%.3f")),
                    qPrintable(figure(ratio(row.probe, row.listing), "%.1f")),
                    qPrintable(figure(ratio(row.probe, none), "%.2f")));
    const Row& most = rows.back();
    const bool fewPrograms = most.started && most.started->programs <= goalPrograms;
    const bool fastEnough = most.probe && none && *most.probe <= goalSlowdown * *none;
    std::printf("at %d archives: programs %s the goal of %d, wall time %s the goal of %.0f times no archive\n",
                most.archives, fewPrograms ? "within" : "OVER", goalPrograms, fastEnough ? "within" : "OVER",
                goalSlowdown);
    return fewPrograms && fastEnough;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!bench::insideBed("probe_cost")) return 77;
    const QStringList arguments = app.arguments().mid(1);
    const bool withEarlier = arguments.contains(QStringLiteral("--earlier"));
    int runs = 5;
    for (const QString& argument : arguments)
        if (argument.toInt() > 0) runs = argument.toInt();

    QTemporaryDir dir;
    // Time enough for the earlier probe with 1,000 archives, which a check gives up on after 60 s.
    SshRunner::Limits limits;
    limits.defaultTimeout = std::chrono::hours(1);
    SshRunner runner(limits, dir.filePath(QStringLiteral("known_hosts")));
    bench::bed(QStringLiteral("reset"), {archivesController});
    // One untimed run: it records the host key, and the programs get into the cache.
    secondsOf(runner, RemoteScripts::probeScript());

    std::printf("the bed's archives controller %s; its before-removal archive stays; %d runs for each median;\n"
                "wall times are whole SSH runs (connect, log-in, script, close)\n",
                BED_ARCHIVES_IP, runs);
    const auto table = [&](const QString& script) {
        std::vector<Row> rows;
        for (const int count : {0, 25, 200, 1000}) rows.push_back(measure(runner, script, count, runs));
        return rows;
    };
    bool met = printRows("the probe", table(RemoteScripts::probeScript()));
    if (withEarlier) printRows("the earlier probe", table(earlierProbe()));
    bench::bed(QStringLiteral("reset"), {archivesController});
    return met ? 0 : 1;
}
