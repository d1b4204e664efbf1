// One whole SSH script run (TCP connect, key exchange, password log-in, `sh -s` with a tiny script,
// close) by SshRunner, timed N times beside the same run by the OpenSSH client through sshpass, in
// turns, against the test bed's factory controller. Runs inside the bed's desk namespace:
//
//   tests/testbed/bed up --state build/testbed-state --all
//   tests/testbed/bed exec --state build/testbed-state -- build/bench/ssh_bench [N]
//
// N defaults to 20. Prints median, quartiles and extremes in milliseconds for both clients.
#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/model/failure.h"
#include "core/ssh/ssh_runner.h"
#include "testbed_layout.h"

using namespace orva;

namespace {

const QString host = QStringLiteral(BED_FACTORY_IP);
const QString password = QStringLiteral(BED_FACTORY_PASSWORD);

struct Done {
    bool finished = false;
    std::optional<QString> failure;
};

QCoro::Task<> drive(QCoro::Task<SshResult> task, Done* done, QEventLoop* loop) {
    try {
        const SshResult result = co_await std::move(task);
        if (result.exitCode() != 0) done->failure = QStringLiteral("exit status %1").arg(result.exitCode());
    } catch (const std::exception& failure) {
        done->failure = failureText(failure);
    }
    done->finished = true;
    loop->quit();
}

// Milliseconds of one run by SshRunner, or none with the failure printed.
std::optional<double> runOurs(SshRunner& runner) {
    QEventLoop loop;
    Done done;
    QElapsedTimer clock;
    clock.start();
    drive(runner.run(host, 22, QStringLiteral("root"), password, QStringLiteral("true\n")), &done, &loop);
    if (!done.finished) loop.exec();
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (done.failure) {
        std::fprintf(stderr, "SshRunner: %s\n", qPrintable(*done.failure));
        return std::nullopt;
    }
    return ms;
}

// Milliseconds of one run by ssh + sshpass (password from the environment, not the command line).
std::optional<double> runOpenSsh() {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SSHPASS"), password);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(
        QStringLiteral("sshpass"),
        {QStringLiteral("-e"), QStringLiteral("ssh"), QStringLiteral("-F"), QStringLiteral("/dev/null"),
         QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
         QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
         QStringLiteral("LogLevel=ERROR"), QStringLiteral("-o"),
         QStringLiteral("PreferredAuthentications=password"), QStringLiteral("root@") + host,
         QStringLiteral("true")});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "ssh + sshpass: failed (exit %d)\n", process.exitCode());
        return std::nullopt;
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double quantile(const std::vector<double>& sorted, double q) {
    const double position = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<size_t>(position);
    const size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (position - static_cast<double>(below));
}

void printRow(const char* name, std::vector<double> samples) {
    if (samples.empty()) {
        std::printf("%-16s no successful run\n", name);
        return;
    }
    std::sort(samples.begin(), samples.end());
    std::printf("%-16s %8.1f %8.1f %8.1f %8.1f %8.1f %6zu\n", name, quantile(samples, 0.5),
                quantile(samples, 0.25), quantile(samples, 0.75), samples.front(), samples.back(),
                samples.size());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 20;
    if (qEnvironmentVariable("ORVA_IN_BED") != QStringLiteral("1"))
        std::fprintf(stderr,
                     "ssh_bench: not inside the test bed; run it through `bed exec` (see the source)\n");

    QTemporaryDir dir;
    SshRunner runner(SshRunner::Limits{}, dir.filePath(QStringLiteral("known_hosts")));
    // One untimed run each: the first run records the host key, and both programs get into the cache.
    runOurs(runner);
    runOpenSsh();

    std::vector<double> ours;
    std::vector<double> openSsh;
    for (int i = 0; i < runs; ++i) {
        if (const auto ms = runOurs(runner)) ours.push_back(*ms);
        if (const auto ms = runOpenSsh()) openSsh.push_back(*ms);
    }

    std::printf("connect + log-in + `true` + close against %s, %d runs each, in turns (ms)\n",
                qPrintable(host), runs);
    std::printf("%-16s %8s %8s %8s %8s %8s %6s\n", "client", "median", "q1", "q3", "min", "max", "ok");
    printRow("SshRunner", ours);
    printRow("ssh + sshpass", openSsh);
    return ours.size() == static_cast<size_t>(runs) && openSsh.size() == static_cast<size_t>(runs) ? 0 : 1;
}
