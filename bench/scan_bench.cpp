// The controller scan over the test bed's /24, timed beside the design limit and beside nmap, first on
// clean links and then with random packet loss on every controller's link. Runs inside the bed's desk
// namespace only: there the one non-loopback interface is the bed's bridge, so the scan's real
// interface list leads to the bed's own subnet and nowhere else.
//
//   tests/testbed/bed up --state build/testbed-state --all
//   tests/testbed/bed exec --state build/testbed-state -- build/bench/scan_bench [RUNS] [LOSS_RUNS]
//
// RUNS (default 3) clean runs, then LOSS_RUNS (default 5) runs with 10 % loss set by `bed loss` on every
// controller (set back to 0 at the end, also when the program is stopped early); 0 skips a section.
// Each run scans with ControllerScanner (the product's probe time-out and workers) and then with
// `nmap -sT -Pn -p22 -T4 -oG - SUBNET.0/24`. The live hosts are the bed's controllers that accept TCP on
// port 22 (all but the blackhole), read from the bed's state folder. nmap takes minutes per run here:
// every address without a host costs it the desk's ARP attempts.
#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

#include "controller_scanner.h"
#include "failure.h"
#include "settings.h"
#include "testbed_layout.h"

using namespace orva;

namespace {

const QString subnet = QStringLiteral(BED_SUBNET);
constexpr int lossPercent = 10;
constexpr int nmapLimitMs = 30 * 60 * 1000;

std::atomic<bool> interrupted{false};

void onSignal(int) {
    interrupted = true;
}

struct BedController {
    QString name;
    QString ip;
    QString kind;
    bool live() const { return kind == u"sshd" || kind == u"silent"; }
};

// The controllers of the running bed, as the bed read their profiles (DIR/ctl/NAME/profile.vars).
std::vector<BedController> bedControllers(const QString& state) {
    std::vector<BedController> controllers;
    const QDir folder(state + QStringLiteral("/ctl"));
    const QStringList names = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        QFile vars(folder.filePath(name + QStringLiteral("/profile.vars")));
        if (!vars.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
        BedController controller{name, {}, QStringLiteral("sshd")};
        const QStringList lines = QString::fromUtf8(vars.readAll()).split(u'\n');
        for (const QString& line : lines) {
            if (line.startsWith(u"P_IP=")) controller.ip = line.mid(5).remove(u'\'');
            if (line.startsWith(u"P_KIND=")) controller.kind = line.mid(7).remove(u'\'');
        }
        if (!controller.ip.isEmpty()) controllers.push_back(controller);
    }
    return controllers;
}

// The last part of a dotted address as a number, for address order.
int lastOctet(const QString& ip) {
    return ip.section(u'.', 3).toInt();
}

void sortByAddress(QStringList& ips) {
    std::sort(ips.begin(), ips.end(),
              [](const QString& a, const QString& b) { return lastOctet(a) < lastOctet(b); });
}

template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::optional<T>* result, QString* failure, bool* finished,
                     QEventLoop* loop) {
    try {
        *result = co_await std::move(task);
    } catch (const std::exception& caught) {
        *failure = failureText(caught);
    }
    *finished = true;
    loop->quit();
}

// Runs a task to its end on a local event loop; a failure is printed and gives none.
template <typename T>
std::optional<T> finish(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> result;
    QString failure;
    bool finished = false;
    settle(std::move(task), &result, &failure, &finished, &loop);
    if (!finished) loop.exec();
    if (!failure.isEmpty()) std::fprintf(stderr, "scan_bench: %s\n", qPrintable(failure));
    return result;
}

QCoro::Task<QStringList> scanAll(ControllerScanner* scanner) {
    QStringList found;
    co_await scanner->scan([&found](const ControllerCandidate& candidate) { found.append(candidate.ip()); },
                           [](int, int) {});
    co_return found;
}

struct ScanRun {
    double ms = 0;
    QStringList found;  // hosts with port 22 open, in address order
};

std::optional<ScanRun> runOurs(ControllerScanner& scanner) {
    QElapsedTimer clock;
    clock.start();
    std::optional<QStringList> found = finish(scanAll(&scanner));
    if (!found) return std::nullopt;
    ScanRun run{static_cast<double>(clock.nsecsElapsed()) / 1e6, *found};
    sortByAddress(run.found);
    return run;
}

// Waits for a process in short slices, so that a stop request ends it instead of waiting it out.
bool awaitProcess(QProcess& process, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!process.waitForFinished(200)) {
        if (process.state() == QProcess::NotRunning) return false;
        if (interrupted || clock.elapsed() > limitMs) {
            process.kill();
            process.waitForFinished(5000);
            return false;
        }
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

std::optional<ScanRun> runNmap() {
    QProcess nmap;
    nmap.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    nmap.start(QStringLiteral("nmap"),
               {QStringLiteral("-sT"), QStringLiteral("-Pn"), QStringLiteral("-p22"), QStringLiteral("-T4"),
                QStringLiteral("-oG"), QStringLiteral("-"), subnet + QStringLiteral(".0/24")});
    if (!awaitProcess(nmap, nmapLimitMs)) {
        std::fprintf(stderr, "scan_bench: nmap failed or was stopped (exit %d)\n", nmap.exitCode());
        return std::nullopt;
    }
    ScanRun run{static_cast<double>(clock.nsecsElapsed()) / 1e6, {}};
    static const QRegularExpression openLine(QStringLiteral(R"(^Host: (\S+) .*Ports: .*\b22/open/)"),
                                             QRegularExpression::MultilineOption);
    auto matches = openLine.globalMatch(QString::fromUtf8(nmap.readAllStandardOutput()));
    while (matches.hasNext()) run.found.append(matches.next().captured(1));
    run.found.removeDuplicates();
    sortByAddress(run.found);
    return run;
}

QString listOrDash(const QStringList& ips) {
    if (ips.isEmpty()) return QStringLiteral("-");
    QStringList lasts;
    for (const QString& ip : ips) lasts.append(u'.' + ip.section(u'.', 3));
    return lasts.join(u' ');
}

QStringList minus(const QStringList& all, const QStringList& some) {
    QStringList rest;
    for (const QString& ip : all)
        if (!some.contains(ip)) rest.append(ip);
    return rest;
}

struct Spread {
    double median;
    double min;
    double max;
};

Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

void printSpread(const QByteArray& what, const std::vector<double>& values, const char* format) {
    if (values.empty()) {
        std::printf("  %-28s no successful run\n", what.constData());
        return;
    }
    const Spread spread = spreadOf(values);
    const QByteArray line = QByteArray("  %-28s median ") + format + ", min " + format + ", max " + format +
                            ", spread " + format + "  (%zu runs)\n";
    std::printf(line.constData(), what.constData(), spread.median, spread.min, spread.max,
                spread.max - spread.min, values.size());
}

// One scanner's figures over a section's runs.
struct ToolFigures {
    std::vector<double> ms;
    std::vector<double> liveFound;
    int complete = 0;  // runs that found every live host

    // Records one run and gives its columns: wall time, found, missed (and, after a +, hosts not live).
    QString record(const std::optional<ScanRun>& run, const QStringList& live) {
        if (!run)
            return QStringLiteral("%1 %2 %3")
                .arg(QStringLiteral("failed"), 10)
                .arg(QString(), 6)
                .arg(QString(), -22);
        const QStringList missed = minus(live, run->found);
        const QStringList extra = minus(run->found, live);
        ms.push_back(run->ms);
        liveFound.push_back(static_cast<double>(run->found.size() - extra.size()));
        if (missed.isEmpty()) ++complete;
        const QString hosts =
            listOrDash(missed) + (extra.isEmpty() ? QString() : QStringLiteral(" +") + listOrDash(extra));
        return QStringLiteral("%1 %2 %3").arg(run->ms, 10, 'f', 1).arg(run->found.size(), 6).arg(hosts, -22);
    }

    void printSummary(const char* name, int liveCount) const {
        const QByteArray title(name);
        printSpread(title + " ms", ms, "%.1f");
        printSpread(title + " live found", liveFound, "%.0f");
        std::printf("  %-28s all %d live hosts in %d of %zu runs\n", name, liveCount, complete, ms.size());
    }
};

struct SectionFigures {
    ToolFigures ours;
    ToolFigures nmap;
};

// One section's runs: our scan and then nmap in each run, one row per run.
SectionFigures runSection(ControllerScanner& scanner, const QStringList& live, int runs, double limitMs) {
    SectionFigures figures;
    std::printf("  %-4s %10s %6s %-22s %9s %10s %6s %s\n", "run", "ours ms", "found", "ours missed",
                "vs limit", "nmap ms", "found", "nmap missed");
    for (int i = 1; i <= runs && !interrupted; ++i) {
        const std::optional<ScanRun> ours = runOurs(scanner);
        if (interrupted) break;
        const std::optional<ScanRun> nmap = runNmap();
        const QString versusLimit =
            ours ? QString::asprintf("%+.1f %%", (ours->ms / limitMs - 1) * 100) : QStringLiteral("-");
        const QString row = QStringLiteral("  %1 %2 %3 %4")
                                .arg(i, -4)
                                .arg(figures.ours.record(ours, live))
                                .arg(versusLimit, 9)
                                .arg(figures.nmap.record(nmap, live));
        std::printf("%s\n", qPrintable(row));
        std::fflush(stdout);
    }
    return figures;
}

void printSummary(const SectionFigures& figures, int liveCount) {
    figures.ours.printSummary("ControllerScanner", liveCount);
    figures.nmap.printSummary("nmap", liveCount);
}

// Sets packet loss on every controller's link through the bed tool; the destructor sets it back to 0,
// so a stop or a failure on the way never leaves the bed lossy.
class LinkLoss {
public:
    LinkLoss(QString state, const std::vector<BedController>& controllers) : _state(std::move(state)) {
        for (const BedController& controller : controllers) _names.append(controller.name);
    }
    ~LinkLoss() {
        if (!_set) return;
        for (const QString& name : _names)
            if (!bedLoss(name, 0))
                std::fprintf(stderr, "scan_bench: could not end the loss on %s\n", qPrintable(name));
    }
    bool set(int percent) {
        _set = true;
        for (const QString& name : _names)
            if (!bedLoss(name, percent)) return false;
        return true;
    }

private:
    bool bedLoss(const QString& name, int percent) const {
        QProcess bed;
        bed.setProcessChannelMode(QProcess::ForwardedChannels);
        bed.start(QStringLiteral(BED_TOOL), {QStringLiteral("loss"), QStringLiteral("--state"), _state, name,
                                             QString::number(percent)});
        return bed.waitForFinished(60000) && bed.exitStatus() == QProcess::NormalExit && bed.exitCode() == 0;
    }

    QString _state;
    QStringList _names;
    bool _set = false;
};

int refuse(const char* why) {
    std::fprintf(stderr, "scan_bench: refusing to scan: %s\n", why);
    return 2;
}

int countArgument(char** argv, int argc, int index, int fallback) {
    return argc > index ? std::max(0, QString::fromLocal8Bit(argv[index]).toInt()) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = countArgument(argv, argc, 1, 3);
    const int lossRuns = countArgument(argv, argc, 2, 5);

    if (qEnvironmentVariable("ORVA_IN_BED") != u"1")
        return refuse(
            "ORVA_IN_BED is not 1, so this is not the test bed's desk namespace, and a scan here "
            "would probe the machine's real networks; run it through `bed exec` (see the source)");
    const QString state = qEnvironmentVariable("ORVA_BED_STATE");
    if (state.isEmpty()) return refuse("ORVA_BED_STATE is not set; run it through `bed exec`");
    const std::optional<QStringList> prefixes = finish(ControllerScanner::localPrefixes());
    if (!prefixes || *prefixes != QStringList{subnet})
        return refuse(
            qPrintable(QStringLiteral("the local prefixes are [%1], not only the bed's %2; this is not "
                                      "the desk namespace of the test bed")
                           .arg(prefixes ? prefixes->join(QStringLiteral(", ")) : QString(), subnet)));

    const std::vector<BedController> controllers = bedControllers(state);
    QStringList live;
    for (const BedController& controller : controllers)
        if (controller.live()) live.append(controller.ip);
    sortByAddress(live);
    if (live.isEmpty()) return refuse("the bed's state folder names no live controller (is the bed up?)");

    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, onSignal);

    const InstallerSettings product;
    ControllerScanner scanner(product.scanProbeTimeout, product.scanConcurrency);
    const int total = 254;
    const int rounds = (total + product.scanConcurrency - 1) / product.scanConcurrency;
    const double limitMs = static_cast<double>(rounds * product.scanProbeTimeout.count());

    std::printf(
        "ControllerScanner over %s.1-254 (probe time-out %lld ms, %d workers) beside\n"
        "nmap -sT -Pn -p22 -T4 -oG - %s.0/24, one after the other in each run\n",
        qPrintable(subnet), static_cast<long long>(product.scanProbeTimeout.count()), product.scanConcurrency,
        qPrintable(subnet));
    std::printf("live hosts (%lld, every controller but the blackhole): %s\n",
                static_cast<long long>(live.size()), qPrintable(listOrDash(live)));
    std::printf("design limit: %d x %lld ms = %.0f ms (%d addresses, %d at once)\n\n", rounds,
                static_cast<long long>(product.scanProbeTimeout.count()), limitMs, total,
                product.scanConcurrency);

    if (runs > 0) {
        std::printf("clean links, %d runs\n", runs);
        const SectionFigures clean = runSection(scanner, live, runs, limitMs);
        printSummary(clean, static_cast<int>(live.size()));
        if (!clean.ours.ms.empty()) {
            const double median = spreadOf(clean.ours.ms).median;
            const double over = (median / limitMs - 1) * 100;
            std::printf("  median scan vs design limit: %+.1f %% (goal: within 5 %%: %s)\n\n", over,
                        median <= limitMs * 1.05 ? "yes" : "no");
        }
    }

    if (lossRuns > 0 && !interrupted) {
        std::printf("%d %% random packet loss each way on every controller's link, %d runs\n", lossPercent,
                    lossRuns);
        LinkLoss loss(state, controllers);
        if (!loss.set(lossPercent)) {
            std::fprintf(stderr, "scan_bench: could not set the packet loss\n");
            return 1;
        }
        const SectionFigures lossy = runSection(scanner, live, lossRuns, limitMs);
        printSummary(lossy, static_cast<int>(live.size()));
    }
    if (interrupted) std::fprintf(stderr, "scan_bench: stopped early\n");
    return interrupted ? 130 : 0;
}
