// Feeds an operation's output through the running screen with the engineering log open, the way a
// run does: one chunk per turn of the event loop, each appended to the controller's log and announced
// with a notification. Prints, per amount and chunk size: the time per MB; the longest time the event
// loop was kept busy by one event of the screens, and apart from them by one append to the controller's
// log, each on the clock and in processor time (the figure a busy machine does not stretch); whether
// the view showed the newest line and the whole log soon after the output stopped; and the peak memory
// beside the size of the log the controller keeps (past its bound of 32 M characters the log keeps its
// start and its newest output). Then opens that log afresh on the complete
// screen, as a user does after the run: how soon its last line shows, how long it takes in the rest,
// its longest stall. Last, the same feed with the log in each fixed-width font a desktop may give it:
// the distance of its lines beside the font's size, and the longest stall.
//
//   ui_log_bench [megabytes...]      (default: 1 16 64; each case in a process of its own)
//
// Goals: a stall under 50 ms at every size, the view caught up when the output stops, the same time per
// MB at every size, and a peak under twice the log's size.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <tuple>

#include "controller_fixture.h"
#include "core/installer/installer_controller.h"
#include "test_settings.h"
#include "ui/home.h"
#include "ui/orva_installer_app.h"
#include "ui/pages/complete_page.h"
#include "ui/pages/running_page.h"
#include "ui/theme.h"
#include "ui/widgets/engineering_log.h"

using namespace orva;
using Fixture = InstallerControllerFixture;

namespace {

// How long the view may take to show the whole log once the output stopped, to count as caught up.
constexpr qint64 catchUpBoundMs = 1000;

const QStringList fonts{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
                        QStringLiteral("Liberation Mono")};

qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Times every event the loop delivers, on the clock and in the processor time of the window's thread
// (which a busy machine does not stretch); nested deliveries count with the one that holds the loop.
// The events of the feeder, which appends output to the controller's log as a run does, are timed
// apart from those of the screens.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    struct Longest {
        qint64 ns = 0;
        qint64 cpuNs = 0;
    };
    Longest screens;
    Longest feed;
    const QObject* feeder = nullptr;

    bool notify(QObject* receiver, QEvent* event) override {
        if (_depth > 0) return QApplication::notify(receiver, event);
        ++_depth;
        QElapsedTimer clock;
        clock.start();
        const qint64 cpu = threadCpuNs();
        const bool handled = QApplication::notify(receiver, event);
        Longest& longest = receiver == feeder ? feed : screens;
        longest.ns = std::max(longest.ns, clock.nsecsElapsed());
        longest.cpuNs = std::max(longest.cpuNs, threadCpuNs() - cpu);
        --_depth;
        return handled;
    }

private:
    int _depth = 0;
};

qint64 statusKib(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Lets the peak memory start again from the present use (Linux: "5" to clear_refs).
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

// Output like an installer's: numbered lines of some 70 characters, cut into chunks of a fixed size.
class Output {
public:
    explicit Output(qsizetype total) : _left(total) {}
    bool done() const { return _left == 0; }
    QString next(qsizetype size) {
        QString chunk;
        chunk.reserve(size);
        while (chunk.size() < std::min(size, _left)) {
            if (_line.isEmpty()) {
                ++_count;
                _line = QStringLiteral("ORVA: unpacking usr/lib/orva-gateway/module-%1.so ... ok (%2 KiB)\n")
                            .arg(_count, 6, 10, QLatin1Char('0'))
                            .arg(_count % 977);
            }
            const qsizetype take = std::min(std::min(size, _left) - chunk.size(), _line.size());
            chunk += QStringView(_line).left(take);
            _line.remove(0, take);
        }
        _left -= chunk.size();
        return chunk;
    }

private:
    qsizetype _left;
    QString _line;
    int _count = 0;
};

// The last line of the log, not counting the empty one after a final line end.
QString lastLine(QString log) {
    if (log.endsWith(QLatin1Char('\n'))) log.chop(1);
    return log.mid(log.lastIndexOf(QLatin1Char('\n')) + 1);
}

// Whether the box rests at its end with the log's last line there.
bool showsNewest(const LogBox& box, const QString& log) {
    return box.atEnd() && box.lineText(box.lineCount() - 1) == lastLine(log);
}

// Whether the box shows the whole log, resting at its end with the log's last line there.
bool showsAll(const LogBox& box, const QString& log) {
    return box.shownLength() == log.size() && showsNewest(box, log);
}

// Turns the event loop until the box shows the newest line and then the whole log, or the time is up:
// how long each took, or -1.
std::pair<qint64, qint64> untilShown(const LogBox& box, const QString& log, qint64 boundMs) {
    QElapsedTimer clock;
    clock.start();
    qint64 newest = -1;
    while (!showsAll(box, log) && clock.elapsed() < boundMs) {
        if (newest < 0 && showsNewest(box, log)) newest = clock.nsecsElapsed();
        QApplication::processEvents();
    }
    const qint64 whole = showsAll(box, log) ? clock.nsecsElapsed() : -1;
    return {newest < 0 ? whole : newest, whole};
}

// A stall as "wall ms (processor ms)".
QString stallText(const TimedApplication::Longest& longest) {
    return QStringLiteral("%1 ms (%2 ms)")
        .arg(longest.ns / 1e6, 6, 'f', 2)
        .arg(longest.cpuNs / 1e6, 5, 'f', 2);
}

struct Fed {
    double msPerMb = 0;
    // After the output stopped: the newest line in view, and the whole log taken in; -1: not within
    // the bound.
    qint64 newestNs = -1;
    qint64 caughtUpNs = -1;
    TimedApplication::Longest screens;
    TimedApplication::Longest appends;  // to the controller's log
    double peakMib = 0;                 // above the memory in use before the output began
    double logMib = 0;                  // the log the controller keeps, in UTF-16 as it is in memory
};

// Feeds `megabytes` of output in chunks of `chunkSize` through the running screen with the log open.
Fed feed(TimedApplication& application, OrvaInstallerApp& app, qsizetype megabytes, qsizetype chunkSize,
         const QString& font) {
    InstallerController& controller = app.home()->controller();
    Fixture::setSteps(controller, InstallerController::_stepsFor(InstallerOperation::update));
    Fixture::setStepState(controller, QStringLiteral("apply"), RunStepState::running);
    Fixture::setPage(controller, InstallerPage::running);
    Fixture::notify(controller);
    QApplication::processEvents();
    auto* page = qobject_cast<RunningPage*>(app.home()->screen());
    page->log()->setExpanded(true);
    LogBox* box = page->log()->box();
    if (!font.isEmpty()) {
        QFont family = OrvaTheme::logFont();
        family.setFamily(font);
        box->setFont(family);
    }
    QApplication::processEvents();

    Output output(megabytes * 1024 * 1024);
    QTimer feeder;
    feeder.setInterval(0);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        if (output.done()) {
            feeder.stop();
            QApplication::quit();
            return;
        }
        Fixture::appendLog(controller, output.next(chunkSize));
        Fixture::notify(controller);
    });
    resetPeak();
    const qint64 before = statusKib("VmRSS:");
    application.feeder = &feeder;
    application.screens = application.feed = {};
    QElapsedTimer clock;
    clock.start();
    feeder.start();
    QApplication::exec();
    Fed fed;
    fed.msPerMb = clock.nsecsElapsed() / 1e6 / megabytes;
    std::tie(fed.newestNs, fed.caughtUpNs) = untilShown(*box, controller.log(), catchUpBoundMs);
    fed.screens = application.screens;
    fed.appends = application.feed;
    fed.peakMib = (statusKib("VmHWM:") - before) / 1024.0;
    fed.logMib = controller.log().size() * 2 / 1048576.0;
    return fed;
}

QString caughtUpText(const Fed& fed) {
    if (fed.caughtUpNs < 0) return QStringLiteral("did NOT catch up within %1 ms").arg(catchUpBoundMs);
    return QStringLiteral("caught up: newest line in view %1 ms, whole log %2 ms after the output stopped")
        .arg(fed.newestNs / 1e6, 0, 'f', 1)
        .arg(fed.caughtUpNs / 1e6, 0, 'f', 1);
}

void runCase(TimedApplication& application, qsizetype megabytes, qsizetype chunkSize) {
    OrvaInstallerApp app(test::quickSettings());
    app.resize(1000, 900);
    app.show();
    const Fed fed = feed(application, app, megabytes, chunkSize, {});
    std::printf(
        "%2lld MB in %5lld-byte chunks: %5.0f ms/MB; longest stall of the screens %s, of an append "
        "to the log %s; peak +%5.1f MiB beside the log's %4.1f MiB (%.2f x); %s\n",
        static_cast<long long>(megabytes), static_cast<long long>(chunkSize), fed.msPerMb,
        qPrintable(stallText(fed.screens)), qPrintable(stallText(fed.appends)), fed.peakMib, fed.logMib,
        fed.peakMib / fed.logMib, qPrintable(caughtUpText(fed)));
    std::fflush(stdout);

    // The same log opened afresh on the complete screen.
    InstallerController& controller = app.home()->controller();
    Fixture::setResult(controller,
                       OperationResult(true, QStringLiteral("ORVA Gateway обновлён"),
                                       QStringLiteral("Версия 1.4.2."), QStringLiteral("report")));
    Fixture::setPage(controller, InstallerPage::complete);
    Fixture::notify(controller);
    QApplication::processEvents();
    QApplication::processEvents();
    auto* page = qobject_cast<CompletePage*>(app.home()->screen());
    const LogBox* box = page->log()->box();
    const QString& log = controller.log();
    application.screens = {};
    QElapsedTimer clock;
    clock.start();
    page->log()->setExpanded(true);
    qint64 newestNs = -1;
    while (!showsAll(*box, log) && clock.elapsed() < 60000) {
        if (newestNs < 0 && showsNewest(*box, log)) newestNs = clock.nsecsElapsed();
        QApplication::processEvents();
    }
    const qint64 wholeNs = clock.nsecsElapsed();
    std::printf(
        "%29s opened afresh on the complete screen: last line in view after %.2f ms, whole log after "
        "%.1f ms, longest stall %s\n",
        "", (newestNs < 0 ? wholeNs : newestNs) / 1e6, wholeNs / 1e6,
        qPrintable(stallText(application.screens)));
    std::fflush(stdout);
}

void runFont(TimedApplication& application, const QString& font, qsizetype megabytes, qsizetype chunkSize) {
    OrvaInstallerApp app(test::quickSettings());
    app.resize(1000, 900);
    app.show();
    const Fed fed = feed(application, app, megabytes, chunkSize, font);
    auto* page = qobject_cast<RunningPage*>(app.home()->screen());
    const LogBox* box = page->log()->box();
    // Ten lines down from the first line in view, in multiples of the font's size.
    const qsizetype first = box->lineAt(0);
    const double pitch = (box->textRect(first + 10).top() - box->textRect(first).top()) / 10.0;
    const QFontInfo used(box->font());
    std::printf(
        "%-16s (drawn in %s): lines %.2f x the font's %d px apart; %lld MB in %lld-byte chunks: "
        "longest stall of the screens %s; %s\n",
        qPrintable(font), qPrintable(used.family()), pitch / used.pixelSize(), used.pixelSize(),
        static_cast<long long>(megabytes), static_cast<long long>(chunkSize),
        qPrintable(stallText(fed.screens)), qPrintable(caughtUpText(fed)));
    std::fflush(stdout);
}

bool inChild(const QStringList& args) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), args);
    return child.waitForFinished(-1) && child.exitCode() == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    // Each case runs in a process of its own, so one case's heap does not weigh on the next's figures.
    if (args.size() == 3 && args[0] == QStringLiteral("--case")) {
        runCase(application, args[1].toLongLong(), args[2].toLongLong());
        return 0;
    }
    if (args.size() == 4 && args[0] == QStringLiteral("--font")) {
        runFont(application, args[1], args[2].toLongLong(), args[3].toLongLong());
        return 0;
    }
    QList<qsizetype> sizes;
    for (const QString& arg : args) sizes.append(arg.toLongLong());
    if (sizes.isEmpty()) sizes = {1, 16, 64};
    const QString bigChunk = QString::number(64 * 1024);
    for (const QString& chunk : {bigChunk, QStringLiteral("100")})
        for (qsizetype megabytes : sizes)
            if (!inChild({QStringLiteral("--case"), QString::number(megabytes), chunk})) return 1;
    for (const QString& font : fonts)
        if (!inChild({QStringLiteral("--font"), font, QString::number(sizes.size() > 1 ? sizes[1] : sizes[0]),
                      bigChunk}))
            return 1;
    return 0;
}
