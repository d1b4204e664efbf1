// The window probe: the tests and the start-up benchmark load it into the real orva_installer with
// LD_PRELOAD, so the program itself carries no test hooks. It starts with the application object,
// waits for the first frame of the main window and for the discovery screen in it, reports on standard
// output what it saw and then closes the window as the user would. It never presses a button.
//
// Environment (of the probe, read only by this library):
//   ORVA_PROBE_IDLE_MS  how long the window stays open after the discovery screen appeared (default 0)
//
// Output: lines "probe <key>=<value>"; "probe done" comes last, right before the window is closed.

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <ctime>

namespace {

constexpr int discoveryWaitMs = 10000;
constexpr int pollMs = 20;

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QString rectText(const QRect& r) {
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

void report(const QString& key, const QString& value) {
    std::printf("probe %s=%s\n", qPrintable(key), value.toUtf8().constData());
    std::fflush(stdout);
}

// The resident memory of this process in kB, from /proc/self/status.
QString residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return QString::fromLatin1(line.mid(6).trimmed().split(' ').first());
    }
    return QStringLiteral("unknown");
}

QList<QWidget*> shownWindows() {
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && widget->isVisible()) windows.append(widget);
    }
    return windows;
}

class WindowProbe : public QObject {
public:
    explicit WindowProbe(QObject* parent) : QObject(parent) {
        idleMs = qEnvironmentVariableIntValue("ORVA_PROBE_IDLE_MS");
        parent->installEventFilter(this);
    }

protected:
    // The first paint of any widget starts the first frame (an opaque child may cover the window so
    // that the window itself is not painted); the frame is drawn once the event that painted it has
    // been handled, which a queued call marks.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            QCoreApplication::instance()->removeEventFilter(this);
            QMetaObject::invokeMethod(this, &WindowProbe::frameDrawn, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void frameDrawn() {
        report(QStringLiteral("first_frame_ns"), QString::number(monotonicNs()));
        waitForDiscovery(0);
    }

    void waitForDiscovery(int waitedMs) {
        QAbstractButton* scanButton = findScanButton();
        if (scanButton == nullptr && waitedMs < discoveryWaitMs) {
            QTimer::singleShot(pollMs, this, [this, waitedMs] { waitForDiscovery(waitedMs + pollMs); });
            return;
        }
        QTimer::singleShot(idleMs, this, [this] { describeAndClose(); });
    }

    static QAbstractButton* findScanButton() {
        const QList<QWidget*> windows = shownWindows();
        if (windows.size() != 1) return nullptr;
        for (QAbstractButton* button : windows.first()->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->text() == QStringLiteral("Найти контроллеры")) return button;
        }
        return nullptr;
    }

    void describeAndClose() {
        const QList<QWidget*> windows = shownWindows();
        report(QStringLiteral("windows"), QString::number(windows.size()));
        report(QStringLiteral("rss_kb"), residentKb());
        report(QStringLiteral("screen"), rectText(QGuiApplication::primaryScreen()->availableGeometry()));
        report(QStringLiteral("app_data"), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        if (windows.isEmpty()) {
            report(QStringLiteral("done"), QString());
            QCoreApplication::exit(3);  // nothing to close: end the run rather than hang
            return;
        }
        QWidget* window = windows.first();
        report(QStringLiteral("title"), window->windowTitle());
        report(QStringLiteral("icon"), window->windowIcon().pixmap(32).isNull() ? QStringLiteral("missing")
                                                                                : QStringLiteral("drawn"));
        report(QStringLiteral("geometry"), rectText(window->geometry()));
        bool header = false;
        for (QLabel* label : window->findChildren<QLabel*>())
            header = header || label->text() == QStringLiteral("ORVA Installer");
        report(QStringLiteral("header"), header ? QStringLiteral("shown") : QStringLiteral("missing"));
        QAbstractButton* scanButton = findScanButton();
        report(QStringLiteral("scan_button"), scanButton == nullptr     ? QStringLiteral("missing")
                                              : scanButton->isEnabled() ? QStringLiteral("enabled")
                                                                        : QStringLiteral("disabled"));
        report(QStringLiteral("done"), QString());
        // As the window system does when the user closes a window.
        for (QWidget* shown : windows) shown->windowHandle()->close();
    }

    int idleMs = 0;
};

void startProbe() {
    new WindowProbe(QCoreApplication::instance());
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
