// A controller whose command prints as fast as it can: the bed's flood controller, whose probe session
// prints 2 GB (or BYTES) on standard output, and whose installer, served by the bed's maker server,
// prints as much while it installs. The installer controller checks it (the probe must give up at its
// bound at once) and then installs on it (the operation takes in every byte and keeps its start and its
// end). After each the program prints the characters of output its observer
// received and its peak resident memory during that phase (goal: under 400 MB for both). Runs inside
// the bed's desk namespace:
//
//   tests/testbed/bed up --state build/testbed-state flood
//   tests/testbed/bed exec --state build/testbed-state -- build/bench/flood_bench [BYTES]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>

#include "bed_bench.h"
#include "core/installer/installer_controller.h"
#include "test_settings.h"

using namespace orva;

namespace {

constexpr double goalMegabytes = 400;

// Peak resident memory since the last reset, in MB (the kernel's high-water mark of this process).
double peakMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QRegularExpression hwm(QStringLiteral("^VmHWM:\\s+(\\d+) kB"), QRegularExpression::MultilineOption);
    const auto match = hwm.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : -1;
}

// Starts the high-water mark anew (writing 5 to clear_refs resets it).
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

// Characters of output that went through the log: what it holds now, less its own first line and the
// note, plus the middle it left out.
qint64 outputReceived(const QString& log) {
    const QRegularExpression note(QStringLiteral("\\n--- середина вывода пропущена: (\\d+) символов ---\\n"));
    const auto match = note.match(log);
    const qint64 leftOut = match.hasMatch() ? match.captured(1).toLongLong() : 0;
    const qint64 noteSize = match.hasMatch() ? match.capturedLength() : 0;
    return log.size() - noteSize + leftOut;
}

void printPhase(const char* name, const QString& log, qint64 elapsedMs, const QString& outcome) {
    const double peak = peakMegabytes();
    const qint64 received = outputReceived(log);
    std::printf("%-10s %14lld %10.1f %9.1f %8.1f   %s\n", name, static_cast<long long>(received),
                elapsedMs / 1000.0, received / 1048576.0 / std::max<double>(elapsedMs / 1000.0, 0.001), peak,
                qPrintable(outcome));
    std::printf("%-10s peak RSS %s the goal of %.0f MB\n", "", peak < goalMegabytes ? "within" : "OVER",
                goalMegabytes);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString bytes = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("2147483648");
    if (!bench::insideBed("flood_bench")) return 77;
    const QString flood = QStringLiteral("flood");
    if (!bench::setSwitch(flood, QStringLiteral("flood"), QStringLiteral("out ") + bytes) ||
        !bench::setSwitch(flood, QStringLiteral("installer-flood"), bytes)) {
        std::fprintf(stderr, "flood_bench: could not switch the flood controller (is it up?)\n");
        return 1;
    }

    InstallerController controller(test::TestSettings().bedMaker().ownKnownHosts());
    controller.setManualAddress(QStringLiteral(BED_FLOOD_IP));

    std::printf("flood controller %s, its probe and its installer print %s bytes on standard output\n", BED_FLOOD_IP,
                qPrintable(bytes));
    std::printf("%-10s %14s %10s %9s %8s   %s\n", "phase", "chars in", "seconds", "MB/s", "peak MB",
                "outcome");

    QElapsedTimer clock;
    resetPeak();
    clock.start();
    bench::finish(controller.checkController());
    printPhase("probe", controller.log(), clock.elapsed(),
               controller.error().value_or(QStringLiteral("no error")));

    resetPeak();
    clock.restart();
    bench::finish(controller.perform(InstallerOperation::install, std::nullopt));
    const QString outcome = controller.result() ? controller.result()->title() : QStringLiteral("no result");
    printPhase("operation", controller.log(), clock.elapsed(), outcome);

    bench::bed(QStringLiteral("reset"), {flood});
    return 0;
}
