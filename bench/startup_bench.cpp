// Start-up of the real orva_installer: the time from starting the process to its first drawn frame,
// and its resident memory when idle on the discovery screen. Runs the program several times on the
// offscreen platform with the window probe (which never presses a button, so no scan starts) and
// prints every run and the medians.
//
//   startup_bench [runs]     (default 7)
//
// Goals: first frame under 0.5 s, idle memory under 80 MB.

#include <QCoreApplication>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

namespace {

constexpr int idleMs = 1500;  // how long the program sits on the discovery screen before measuring
constexpr double firstFrameGoalMs = 500;
constexpr double idleMemoryGoalMb = 80;

struct Figures {
    double firstFrameMs;
    double idleMemoryMb;
};

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::optional<Figures> runOnce(const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ORVA_WINDOW_PROBE));
    environment.insert(QStringLiteral("ORVA_PROBE_IDLE_MS"), QString::number(idleMs));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 startNs = monotonicNs();
    process.start(QStringLiteral(ORVA_INSTALLER_PROGRAM), {});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    QMap<QString, QString> probe;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n')) {
        if (!line.startsWith(QStringLiteral("probe "))) continue;
        const qsizetype equals = line.indexOf(u'=');
        probe.insert(line.mid(6, equals - 6), line.mid(equals + 1));
    }
    bool frameOk = false;
    bool memoryOk = false;
    const qint64 frameNs = probe.value(QStringLiteral("first_frame_ns")).toLongLong(&frameOk);
    const double residentKb = probe.value(QStringLiteral("rss_kb")).toDouble(&memoryOk);
    if (!frameOk || !memoryOk || probe.value(QStringLiteral("scan_button")) == QStringLiteral("missing"))
        return std::nullopt;
    return Figures{double(frameNs - startNs) / 1e6, residentKb / 1024};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 7;
    QTemporaryDir home;
    if (!home.isValid()) return 1;

    std::printf("orva_installer start-up, %d runs on the offscreen platform\n", runs);
    std::vector<double> frames;
    std::vector<double> memories;
    for (int run = 1; run <= runs; ++run) {
        const std::optional<Figures> figures = runOnce(home.path());
        if (!figures) {
            std::printf("run %d: the program did not show the discovery screen and end cleanly\n", run);
            return 1;
        }
        std::printf("run %d: first frame %.0f ms, idle memory %.1f MB\n", run, figures->firstFrameMs,
                    figures->idleMemoryMb);
        frames.push_back(figures->firstFrameMs);
        memories.push_back(figures->idleMemoryMb);
    }
    const double frame = median(frames);
    const double memory = median(memories);
    std::printf("median first frame: %.0f ms (goal under %.0f ms: %s)\n", frame, firstFrameGoalMs,
                frame < firstFrameGoalMs ? "met" : "MISSED");
    std::printf("median idle memory: %.1f MB (goal under %.0f MB: %s)\n", memory, idleMemoryGoalMb,
                memory < idleMemoryGoalMb ? "met" : "MISSED");
    return 0;
}
