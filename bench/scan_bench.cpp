// The controller scan over the test bed's /24 beside nmap, first on clean links and then with random
// packet loss on every controller's link; ours as the program scans, asking the desk's avahi-daemon for
// names, and as a sweep alone. Runs inside the bed's desk namespace only: there the one
// non-loopback interface is the bed's bridge, so the scan's real interface list leads to the bed's own
// subnet and nowhere else.
//
//   tests/testbed/bed up --state build/testbed-state --all
//   tests/testbed/bed exec --state build/testbed-state -- build/bench/scan_bench [RUNS] [LOSS_RUNS]
//
// RUNS (default 3) clean runs, then LOSS_RUNS (default 20) runs with 10 % loss each way set by `bed loss`
// on every controller (set back to 0 at the end, also when the program is stopped early); 0 skips a
// section. Each run scans with ControllerScanner (the product's limits, the open-file limit raised as the
// app does) and then with nmap, `-sT -Pn -n -p22 -T4 -oG - SUBNET.0/24` as it is and with
// `--max-retries 1`: a TCP connect scan of port 22 with no host discovery and no reverse DNS (the desk has
// no resolver), at nmap's "aggressive" timing. The live hosts are the bed's controllers that accept TCP
// on port 22 (all but the blackhole), read from the bed's state folder; whether port 8088 answers on them
// is asked once, before any loss, with a plain connect. Of a scan with names it also prints how many of
// the names the bed's controllers announce arrived (the controller outside the /24 among them, found by
// its name alone), and when the last one did, from the scan's start; names still come for a while after
// the scan has ended, and the run waits for them apart from its time.
#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "core/model/failure.h"
#include "core/model/settings.h"
#include "core/scan/controller_scanner.h"
#include "core/system/open_file_limit.h"
#include "testbed_layout.h"

using namespace orva;

namespace {

const QString subnet = QStringLiteral(BED_SUBNET);
constexpr int lossPercent = 10;
constexpr int nmapLimitMs = 5 * 60 * 1000;

std::atomic<bool> interrupted{false};

void onSignal(int) {
    interrupted = true;
}

struct BedController {
    QString name;
    QString ip;
    QString kind;
    QString hostname;
    bool mdns = false;
    bool live() const { return kind != u"blackhole"; }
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
            if (line.startsWith(u"P_HOSTNAME=")) controller.hostname = line.mid(11).remove(u'\'');
            if (line.startsWith(u"P_MDNS=")) controller.mdns = line.mid(7).remove(u'\'') == u"yes";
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

double msSince(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// The names one scan delivered, by address, and when each arrived after the scan's start.
struct NameLog {
    const QElapsedTimer* clock = nullptr;
    QMap<QString, QString> names;
    double lastMs = 0;

    void arrived(const QString& ip, const QString& name) {
        if (name.isEmpty() || names.contains(ip)) return;
        names.insert(ip, name);
        lastMs = msSince(*clock);
    }
};

QCoro::Task<QList<ControllerCandidate>> scanAll(ControllerScanner* scanner, NameLog* names) {
    QList<ControllerCandidate> found;
    const ControllerScanner::CandidateCallback onCandidate = [&found, names](const ControllerCandidate& candidate) {
        found.append(candidate);
        names->arrived(candidate.ip(), candidate.name());
    };
    const ControllerScanner::ProgressCallback onProgress = [](int, int) {};
    const ControllerScanner::NameCallback onName = [names](const QString& ip, const QString& name) {
        names->arrived(ip, name);
    };
    co_await scanner->scan(onCandidate, onProgress, onName);
    co_return found;
}

struct ScanRun {
    double ms = 0;
    QStringList found;                   // hosts of the /24 with port 22 open, in address order
    std::optional<QStringList> gateway;  // of those, the ones with port 8088 open (ours only)
    std::optional<NameLog> names;        // ours with names only
};

// A scan of ours; with `names`, the names the bed's controllers announce (the one outside the /24 among
// them) are waited for up to the scan's linger time after its end, which its time does not count.
std::optional<ScanRun> runOurs(ControllerScanner& scanner, const QMap<QString, QString>* names) {
    QElapsedTimer clock;
    clock.start();
    NameLog log{&clock, {}, 0};
    std::optional<QList<ControllerCandidate>> found = finish(scanAll(&scanner, &log));
    if (!found) return std::nullopt;
    ScanRun run{msSince(clock), {}, QStringList(), std::nullopt};
    if (names) {
        QEventLoop wait;
        QTimer::singleShot(scanner.limits().namesLinger, &wait, &QEventLoop::quit);
        wait.exec();
        run.names = log;
    }
    for (const ControllerCandidate& candidate : *found) {
        if (!candidate.ip().startsWith(subnet + u'.')) continue;  // nmap sweeps only the /24
        run.found.append(candidate.ip());
        if (candidate.hasGateway()) run.gateway->append(candidate.ip());
    }
    sortByAddress(run.found);
    sortByAddress(*run.gateway);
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

QStringList nmapArguments(const QStringList& extra) {
    return QStringList{QStringLiteral("-sT"), QStringLiteral("-Pn"), QStringLiteral("-n"),
                       QStringLiteral("-p22"), QStringLiteral("-T4")} +
           extra + QStringList{QStringLiteral("-oG"), QStringLiteral("-"), subnet + QStringLiteral(".0/24")};
}

std::optional<ScanRun> runNmap(const QStringList& arguments) {
    QProcess nmap;
    nmap.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    nmap.start(QStringLiteral("nmap"), arguments);
    if (!awaitProcess(nmap, nmapLimitMs)) {
        std::fprintf(stderr, "scan_bench: nmap failed or was stopped (exit %d)\n", nmap.exitCode());
        return std::nullopt;
    }
    ScanRun run{static_cast<double>(clock.nsecsElapsed()) / 1e6, {}, std::nullopt};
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

// One scanner of the comparison: its name and how a run of it is made.
struct Tool {
    QByteArray name;
    std::function<std::optional<ScanRun>()> run;
};

// The names the bed's controllers announce, by address.
QMap<QString, QString> announcedNames(const std::vector<BedController>& controllers) {
    QMap<QString, QString> names;
    for (const BedController& controller : controllers)
        if (controller.mdns) names.insert(controller.ip, controller.hostname);
    return names;
}

// One scanner's figures over a section's runs.
struct ToolFigures {
    std::vector<double> ms;
    int complete = 0;      // runs that found every live host
    int gatewayRight = 0;  // runs whose port 8088 flags were all right (ours only)
    bool flags = false;
    std::vector<double> lastNameMs;  // of the runs with names
    int allNamed = 0;                // runs in which every announced name arrived
    const QMap<QString, QString>* names = nullptr;

    // Records one run and gives its columns: wall time, found, missed (and, after a +, hosts not live),
    // and for a scan with names how many arrived and when the last one did.
    QString record(const std::optional<ScanRun>& run, const QStringList& live, const QStringList& gateway) {
        if (!run)
            return QStringLiteral("%1 %2 %3")
                .arg(QStringLiteral("failed"), 9)
                .arg(QString(), 5)
                .arg(QString(), -14);
        const QStringList missed = minus(live, run->found);
        const QStringList extra = minus(run->found, live);
        ms.push_back(run->ms);
        if (missed.isEmpty()) ++complete;
        if (run->gateway) {
            flags = true;
            if (*run->gateway == gateway) ++gatewayRight;
        }
        const QString hosts =
            listOrDash(missed) + (extra.isEmpty() ? QString() : QStringLiteral(" +") + listOrDash(extra));
        QString columns = QStringLiteral("%1 %2 %3").arg(run->ms, 9, 'f', 1).arg(run->found.size(), 5).arg(hosts, -14);
        if (run->names && names) {
            const bool all = run->names->names == *names;
            if (all) ++allNamed;
            lastNameMs.push_back(run->names->lastMs);
            columns += QStringLiteral(" names %1/%2 last %3")
                           .arg(run->names->names.size())
                           .arg(names->size())
                           .arg(run->names->lastMs, 6, 'f', 1);
        }
        return columns;
    }

    void printSummary(const QByteArray& name, int liveCount, int runs) const {
        printSpread(name + " ms", ms, "%.1f");
        std::printf("  %-28s all %d live hosts found in %d of %d runs\n", name.constData(), liveCount,
                    complete, runs);
        if (flags)
            std::printf("  %-28s port 8088 flags all right in %d of %d runs\n", name.constData(),
                        gatewayRight, runs);
        if (names) {
            printSpread(name + " last name ms", lastNameMs, "%.1f");
            std::printf("  %-28s all %lld names (the one outside the /24 among them) in %d of %d runs\n",
                        name.constData(), static_cast<long long>(names->size()), allNamed, runs);
        }
    }
};

// One section's runs: every tool in turn in each run, one row per run.
std::vector<ToolFigures> runSection(const std::vector<Tool>& tools, const QStringList& live,
                                    const QStringList& gateway, const QMap<QString, QString>& names, int runs) {
    std::vector<ToolFigures> figures(tools.size());
    figures[0].names = &names;  // the first tool is ours with names
    QString header = QStringLiteral("  %1").arg(QStringLiteral("run"), -4);
    for (const Tool& tool : tools)
        header += QStringLiteral(" | %1 %2 %3")
                      .arg(QString::fromLatin1(tool.name.left(9)), 9)
                      .arg(QStringLiteral("found"), 5)
                      .arg(QStringLiteral("missed"), -14);
    std::printf("%s\n", qPrintable(header));
    int made = 0;
    for (int i = 1; i <= runs && !interrupted; ++i) {
        QString row = QStringLiteral("  %1").arg(i, -4);
        for (size_t t = 0; t < tools.size() && !interrupted; ++t)
            row += QStringLiteral(" | ") + figures[t].record(tools[t].run(), live, gateway);
        if (interrupted) break;
        ++made;
        std::printf("%s\n", qPrintable(row));
        std::fflush(stdout);
    }
    for (size_t t = 0; t < tools.size(); ++t)
        figures[t].printSummary(tools[t].name, static_cast<int>(live.size()), made);
    return figures;
}

// Whether port 8088 answers on a host: a plain blocking connect with a long limit, nothing of the scanner.
bool answers8088(const QString& host) {
    QTcpSocket socket;
    socket.connectToHost(host, 8088);
    return socket.waitForConnected(3000);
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
    const int lossRuns = countArgument(argv, argc, 2, 20);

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
        if (controller.live() && controller.ip.startsWith(subnet + u'.')) live.append(controller.ip);
    const QMap<QString, QString> names = announcedNames(controllers);
    sortByAddress(live);
    if (live.isEmpty()) return refuse("the bed's state folder names no live controller (is the bed up?)");

    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, onSignal);

    const InstallerSettings product;
    const qint64 fileLimit = raiseOpenFileLimit(openFilesWanted(product));
    ControllerScanner scanner(scanLimits(product));
    ControllerScanner sweep(scanLimits(product));
    sweep.setNamesAsked(false);
    QStringList gateway;
    for (const QString& ip : live)
        if (answers8088(ip)) gateway.append(ip);

    const QStringList nmapT4 = nmapArguments({});
    const QStringList nmapOneRetry = nmapArguments({QStringLiteral("--max-retries"), QStringLiteral("1")});
    const std::vector<Tool> tools{
        {"ours", [&scanner, &names] { return runOurs(scanner, &names); }},
        {"sweep", [&sweep] { return runOurs(sweep, nullptr); }},
        {"nmap-T4", [&nmapT4] { return runNmap(nmapT4); }},
        {"nmap-r1", [&nmapOneRetry] { return runNmap(nmapOneRetry); }},
    };

    const ScanLimits limits = scanner.limits();
    std::printf(
        "ours:    ControllerScanner over %s.1-254: %d addresses at once (open-file limit %lld), each port\n"
        "         probed by up to %d connect attempts within %lld ms (at least %lld ms once hosts "
        "answered)\n",
        qPrintable(subnet), ControllerScanner::addressesAtOnce(limits, unusedFileDescriptors()),
        static_cast<long long>(fileLimit), limits.attemptsPerProbe,
        static_cast<long long>(limits.probeWindow.count()),
        static_cast<long long>(limits.shortestProbeWindow.count()));
    std::printf("         asking the desk's avahi-daemon for names (%lld announced by the bed's controllers)\n"
                "sweep:   the same without names\n",
                static_cast<long long>(names.size()));
    std::printf("nmap-T4: nmap %s\nnmap-r1: nmap %s\n", qPrintable(nmapT4.join(u' ')),
                qPrintable(nmapOneRetry.join(u' ')));
    std::printf(
        "in each run one after the other; live hosts of the /24 (%lld, every controller there but the blackhole): %s;\n"
        "port 8088 answers on: %s\n\n",
        static_cast<long long>(live.size()), qPrintable(listOrDash(live)), qPrintable(listOrDash(gateway)));

    if (runs > 0) {
        std::printf("clean links, %d runs\n", runs);
        const std::vector<ToolFigures> clean = runSection(tools, live, gateway, names, runs);
        if (!clean[0].ms.empty() && !clean[1].ms.empty() && !clean[2].ms.empty()) {
            const double ours = spreadOf(clean[0].ms).median;
            const double sweepMs = spreadOf(clean[1].ms).median;
            const double nmap = spreadOf(clean[2].ms).median;
            std::printf(
                "  goal: the /24 in no more time than nmap -T4, every live host found: %s\n",
                ours <= nmap && clean[0].complete == static_cast<int>(clean[0].ms.size()) ? "yes" : "no");
            const double lastName = *std::max_element(clean[0].lastNameMs.begin(), clean[0].lastNameMs.end());
            std::printf("  goal: every name within 1 s of the scan's start in every run: %s (latest %.1f ms)\n",
                        clean[0].allNamed == static_cast<int>(clean[0].ms.size()) && lastName <= 1000 ? "yes" : "no",
                        lastName);
            // Within a tenth of the sweep's median, or 50 ms on a fast one: the spread between runs.
            std::printf("  goal: the scan with names as fast as the sweep alone: %s (%+.1f ms)\n",
                        ours <= std::max(sweepMs * 1.1, sweepMs + 50) ? "yes" : "no", ours - sweepMs);
        }
        std::printf("\n");
    }

    if (lossRuns > 0 && !interrupted) {
        std::printf("%d %% random packet loss each way on every controller's link, %d runs\n", lossPercent,
                    lossRuns);
        LinkLoss loss(state, controllers);
        if (!loss.set(lossPercent)) {
            std::fprintf(stderr, "scan_bench: could not set the packet loss\n");
            return 1;
        }
        const std::vector<ToolFigures> lossy = runSection(tools, live, gateway, names, lossRuns);
        const int needed = lossRuns - lossRuns / 20;  // 19 of 20
        std::printf("  goal: all live hosts found in at least %d of %d runs: %s\n", needed, lossRuns,
                    lossy[0].complete >= needed ? "yes" : "no");
    }
    if (interrupted) std::fprintf(stderr, "scan_bench: stopped early\n");
    return interrupted ? 130 : 0;
}
