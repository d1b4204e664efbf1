// Feeds an operation's output through the running screen with the engineering log open, the way a
// run does: one chunk per turn of the event loop, each appended to the controller's log and
// announced with a notification. Prints, per chunk size and amount: the total time, the longest time
// the event loop was kept busy by one event, and the peak memory against the log's size. Then opens
// the log of the whole output afresh on the complete screen, as a user does after the run, and prints
// how soon the view shows the log's last line, how long it takes in the rest, and its longest stall.
//
//   ui_log_bench [megabytes...]      (default: 5 10 20; each case in a process of its own)

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <cstdio>

#include "complete_page.h"
#include "controller_fixture.h"
#include "home.h"
#include "installer_controller.h"
#include "log_view.h"
#include "orva_installer_app.h"
#include "running_page.h"

using namespace orva;
using Fixture = InstallerControllerFixture;

namespace {

// Times every event the loop delivers; nested deliveries count with the one that holds the loop.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    qint64 longestNs = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        if (_depth > 0) return QApplication::notify(receiver, event);
        ++_depth;
        QElapsedTimer clock;
        clock.start();
        const bool handled = QApplication::notify(receiver, event);
        longestNs = std::max(longestNs, clock.nsecsElapsed());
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
bool showsLastLine(const LogBox& box, const QString& line) {
    return box.atEnd() && box.lineText(box.lineCount() - 1) == line;
}

void openOnComplete(TimedApplication& application, InstallerController& controller, OrvaInstallerApp& app) {
    Fixture::setResult(controller, OperationResult(true, QStringLiteral("ORVA Gateway обновлён"),
                                                   QStringLiteral("Версия 1.4.2."), controller.log()));
    Fixture::setPage(controller, InstallerPage::complete);
    Fixture::notify(controller);
    QApplication::processEvents();
    QApplication::processEvents();
    auto* page = qobject_cast<CompletePage*>(app.home()->screen());
    LogBox* box = page->log()->box();
    const QString line = lastLine(controller.log());
    application.longestNs = 0;
    QElapsedTimer clock;
    clock.start();
    page->log()->setExpanded(true);
    qint64 lastLineNs = -1;
    while (box->shownLength() < controller.log().size() && clock.elapsed() < 600000) {
        QApplication::processEvents();
        if (lastLineNs < 0 && showsLastLine(*box, line)) lastLineNs = clock.nsecsElapsed();
    }
    if (lastLineNs < 0 && showsLastLine(*box, line)) lastLineNs = clock.nsecsElapsed();
    std::printf(
        "       opened on the complete screen: last line shown after %7.2f ms, whole log after %5.2f s, "
        "longest stall %7.2f ms\n",
        lastLineNs / 1e6, clock.nsecsElapsed() / 1e9, application.longestNs / 1e6);
    std::fflush(stdout);
}

void run(TimedApplication& application, qsizetype megabytes, qsizetype chunkSize) {
    OrvaInstallerApp app(Fixture::quickSettings());
    app.resize(1000, 900);
    app.show();
    InstallerController& controller = app.home()->controller();
    Fixture::setSteps(controller, InstallerController::_stepsFor(InstallerOperation::update));
    Fixture::setStepState(controller, QStringLiteral("apply"), RunStepState::running);
    Fixture::setPage(controller, InstallerPage::running);
    Fixture::notify(controller);
    QApplication::processEvents();
    auto* page = qobject_cast<RunningPage*>(app.home()->screen());
    page->log()->setExpanded(true);
    QApplication::processEvents();

    const qsizetype total = megabytes * 1024 * 1024;
    Output output(total);
    resetPeak();
    const qint64 before = statusKib("VmRSS:");
    application.longestNs = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer feed;
    feed.setInterval(0);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        if (output.done()) {
            feed.stop();
            QApplication::quit();
            return;
        }
        Fixture::appendLog(controller, output.next(chunkSize));
        Fixture::notify(controller);
    });
    feed.start();
    QApplication::exec();
    // The time counts until the view shows the whole output.
    LogBox* box = page->log()->box();
    while (box->shownLength() < controller.log().size() && clock.elapsed() < 600000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const qint64 peak = statusKib("VmHWM:");
    const double logMib = controller.log().size() * 2 / 1048576.0;  // UTF-16 in memory
    const bool shownWhole = box->shownLength() == controller.log().size() && box->atEnd();
    std::printf(
        "%6lld MB in %6lld-byte chunks: %7.2f s (%6.1f ms/MB), longest stall %7.2f ms, "
        "memory %6.1f MiB before, peak %6.1f MiB (+%6.1f MiB = %.2f x the log's %6.1f MiB)%s\n",
        static_cast<long long>(megabytes), static_cast<long long>(chunkSize), seconds,
        seconds * 1000 / megabytes, application.longestNs / 1e6, before / 1024.0, peak / 1024.0,
        (peak - before) / 1024.0, (peak - before) / 1024.0 / logMib, logMib,
        shownWhole ? "" : "  (the view did not catch up!)");
    std::fflush(stdout);
    openOnComplete(application, controller, app);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    // Each case runs in a process of its own, so one case's heap does not weigh on the next's figures.
    if (args.size() == 3 && args[0] == QStringLiteral("--case")) {
        run(application, args[1].toLongLong(), args[2].toLongLong());
        return 0;
    }
    QList<qsizetype> sizes;
    for (const QString& arg : args) sizes.append(arg.toLongLong());
    if (sizes.isEmpty()) sizes = {5, 10, 20};
    for (qsizetype chunk : {qsizetype(64 * 1024), qsizetype(100)})
        for (qsizetype megabytes : sizes) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--case"), QString::number(megabytes), QString::number(chunk)});
            if (!child.waitForFinished(-1) || child.exitCode() != 0) return 1;
        }
    return 0;
}
