// How soon the program notices that the link to the controller dropped during an operation, and how
// soon it follows the run again once the link is back. The bed's gateway controller runs an update
// whose substitute installer talks every half second; the bed cuts the controller's link a few times
// in the middle of it, each time for LINK_DOWN seconds. Goals: notice within 5 s of the cut, resume
// within 5 s of the link's return. Runs inside the bed's desk namespace:
//
//   tests/testbed/bed up --state build/testbed-state gateway
//   tests/testbed/bed exec --state build/testbed-state -- build/bench/link_bench [CUTS] [LINK_DOWN]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

#include "bed_bench.h"
#include "core/installer/installer_controller.h"
#include "test_settings.h"

using namespace orva;

namespace {

constexpr double goalSeconds = 5;
const QString gateway = QStringLiteral("gateway");

// Runs the event loop until `done` holds; false when `limitMs` passed first.
bool waitUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

void printRow(int cut, double notice, double resume) {
    std::printf("%-5d %12.2f %12.2f   %s\n", cut, notice, resume,
                notice <= goalSeconds && resume <= goalSeconds ? "within the goals" : "OVER a goal");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int cuts = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 3;
    const int downSeconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 10;
    if (!bench::insideBed("link_bench")) return 77;
    // Long enough to outlast every cut with room to spare.
    const int ticks = (cuts * (downSeconds + 15) + 10) * 2;
    if (!bench::setSwitch(gateway, QStringLiteral("installer-ticks"), QStringLiteral("%1 0.5").arg(ticks))) {
        std::fprintf(stderr, "link_bench: could not switch the gateway controller (is it up?)\n");
        return 1;
    }

    InstallerController controller(test::TestSettings().bedMaker().ownKnownHosts());
    controller.setManualAddress(QStringLiteral(BED_GATEWAY_IP));
    bench::finish(controller.checkController());
    if (controller.page() != InstallerPage::controller) {
        std::fprintf(stderr, "link_bench: the check of the gateway controller failed\n");
        return 1;
    }

    bool ended = false;
    bench::detail::awaitTask(controller.perform(InstallerOperation::update, std::nullopt), &ended);
    if (!waitUntil([&] { return controller.log().contains(QStringLiteral("tick 2 из")); }, 60000)) {
        std::fprintf(stderr, "link_bench: the update did not start\n");
        return 1;
    }
    std::printf("controller %s, %d cuts of its link, each %d s long, during an update\n", BED_GATEWAY_IP, cuts,
                downSeconds);
    std::printf("%-5s %12s %12s\n", "cut", "noticed, s", "resumed, s");
    QElapsedTimer clock;
    for (int cut = 1; cut <= cuts && !ended; ++cut) {
        bench::bed(QStringLiteral("link"), {gateway, QStringLiteral("down")});
        clock.start();
        const bool noticed = waitUntil([&] { return controller.linkLost() || ended; }, 60000);
        const double notice = noticed ? clock.elapsed() / 1000.0 : -1;
        waitUntil([] { return false; }, std::max(0, downSeconds * 1000 - int(clock.elapsed())));
        const qsizetype before = controller.log().size();
        bench::bed(QStringLiteral("link"), {gateway, QStringLiteral("up")});
        clock.start();
        // Resumed: the link is back and the run's output flows again.
        const bool resumed = waitUntil(
            [&] { return (!controller.linkLost() && controller.log().size() > before) || ended; }, 60000);
        printRow(cut, notice, resumed ? clock.elapsed() / 1000.0 : -1);
        waitUntil([] { return false; }, 3000);
    }
    waitUntil([&] { return ended; }, 600000);
    std::printf("result: %s\n", controller.result() ? qPrintable(controller.result()->title()) : "none");
    bench::bed(QStringLiteral("reset"), {gateway});
    return 0;
}
