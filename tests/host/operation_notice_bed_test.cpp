// The notice of an ended operation, against a real controller of the bed and a real session bus: a
// manual backup (it needs no download) that ends while the window is not active sends one desktop
// notification through org.freedesktop.Notifications with the result's title and the controller's
// address; one that ends while the window is active sends none; where no notification service runs,
// the operation ends all the same.
//
// The bus is a dbus-daemon of the test's own, and the notification service a small listener on it in
// this process, on a connection of its own.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include "app/operation_end_notice.h"
#include "bed_controller.h"
#include "ui/home.h"
#include "ui/orva_installer_app.h"

using namespace orva;
using namespace orva::test;

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString servicePath = QStringLiteral("/org/freedesktop/Notifications");

struct Notification {
    QString appName, appIcon, summary, body, desktopEntry;
};

// The notification service as the desktop offers it, keeping what it was asked to show.
class NotificationListener : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<Notification> received;

public slots:
    uint Notify(const QString& appName, uint /*replacesId*/, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& /*actions*/, const QVariantMap& hints,
                int /*expireTimeout*/) {
        received.append(
            {appName, appIcon, summary, body, hints.value(QStringLiteral("desktop-entry")).toString()});
        return uint(received.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

}  // namespace

class OperationNoticeBedTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void operationEndTellsTheDesktopOnlyWhenTheWindowIsInactive_data();
    void operationEndTellsTheDesktopOnlyWhenTheWindowIsInactive();

private:
    bool everyNotificationDelivered();

    QTemporaryDir busFolder;
    QProcess bus;
    NotificationListener listener;
};

void OperationNoticeBedTest::initTestCase() {
    ORVA_REQUIRE_BED();
    QVERIFY(busFolder.isValid());
    // A session bus of the test's own, without service folders: a notification daemon installed on the
    // machine must not be started by the bus in place of the listener (or in the case without one).
    const QString config = busFolder.filePath(QStringLiteral("session.conf"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The policy is the one of Debian's session bus: anything may be sent, received and owned.
    file.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:path=%1</listen>"
                       "<auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy></busconfig>\n")
            .arg(busFolder.filePath(QStringLiteral("bus")))
            .toUtf8());
    file.close();
    bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                              QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    QVERIFY2(bus.waitForStarted(), "dbus-daemon (bash tools/setup.sh --tests installs it)");
    QTRY_VERIFY(bus.canReadLine());
    const QByteArray address = bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // The program reaches the session bus through this, on its first notification.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    QDBusConnection service =
        QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("listener"));
    QVERIFY(service.isConnected());
    QVERIFY(service.registerObject(servicePath, &listener, QDBusConnection::ExportAllSlots));
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void OperationNoticeBedTest::cleanupTestCase() {
    if (bus.state() == QProcess::NotRunning) return;
    bus.kill();
    bus.waitForFinished();
}

void OperationNoticeBedTest::cleanup() {
    if (insideBed()) bed({QStringLiteral("reset"), QStringLiteral("gateway")});
    listener.received.clear();
}

// A call over the program's own connection to the bus and back: the bus keeps the order of one
// connection's messages, so when its answer is in, every notification sent before it has arrived.
bool OperationNoticeBedTest::everyNotificationDelivered() {
    const QDBusMessage call = QDBusMessage::createMethodCall(serviceName, servicePath, serviceName,
                                                             QStringLiteral("GetCapabilities"));
    QDBusPendingCallWatcher answer(QDBusConnection::sessionBus().asyncCall(call));
    return QTest::qWaitFor([&] { return answer.isFinished(); }, 10000) && !answer.isError();
}

void OperationNoticeBedTest::operationEndTellsTheDesktopOnlyWhenTheWindowIsInactive_data() {
    QTest::addColumn<bool>("windowActive");
    QTest::addColumn<bool>("serviceRuns");
    QTest::addColumn<int>("notifications");
    QTest::newRow("window inactive") << false << true << 1;
    QTest::newRow("window active") << true << true << 0;
    QTest::newRow("window inactive, no notification service") << false << false << 0;
}

void OperationNoticeBedTest::operationEndTellsTheDesktopOnlyWhenTheWindowIsInactive() {
    QFETCH(bool, windowActive);
    QFETCH(bool, serviceRuns);
    QFETCH(int, notifications);
    QDBusConnection service = QDBusConnection(QStringLiteral("listener"));
    if (serviceRuns) {
        QVERIFY(service.registerService(serviceName));
    } else {
        service.unregisterService(serviceName);
    }

    // The window as the host makes it, with the notice the app adds, and another window of the desktop.
    QWidget window;
    auto* view = new OrvaInstallerApp(bedSettings(), &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(view);
    InstallerController& c = view->home()->controller();
    new OperationEndNotice(c, &window, notifyThroughSessionBus);
    QWidget elsewhere;
    window.resize(1000, 780);
    window.show();
    elsewhere.show();
    QWidget& active = windowActive ? window : elsewhere;
    active.activateWindow();
    QTRY_VERIFY(active.isActiveWindow());
    QCOMPARE(window.isActiveWindow(), windowActive);

    const QString address = bedString(BED_GATEWAY_IP);
    c.setManualAddress(address);
    QVERIFY(finish(c.checkController(), 30000).finished);
    QCOMPARE(c.page(), InstallerPage::controller);
    QVERIFY(listener.received.isEmpty());
    QVERIFY(finish(c.perform(InstallerOperation::backup, std::nullopt), 120000).finished);
    QCOMPARE(c.page(), InstallerPage::complete);
    QVERIFY(c.result());
    QCOMPARE(c.result()->title(), QStringLiteral("Копия создана"));

    if (serviceRuns) QVERIFY(everyNotificationDelivered());
    QCOMPARE(listener.received.size(), notifications);
    if (notifications == 0) return;
    const Notification& shown = listener.received.first();
    QCOMPARE(shown.summary, QStringLiteral("Копия создана"));
    QCOMPARE(shown.body, QStringLiteral("Контроллер ") + address);
    QCOMPARE(shown.appName, QStringLiteral("ORVA Installer"));
    QCOMPARE(shown.appIcon, QStringLiteral("orva-installer"));
    QCOMPARE(shown.desktopEntry, QStringLiteral("orva-installer"));
}

QTEST_MAIN(OperationNoticeBedTest)
#include "operation_notice_bed_test.moc"
