// The download step of the operations against a maker server that misbehaves: answers cut short,
// bytes that would change what the controller's shell reads, answers that never end. Whatever the
// server sends, nothing reaches the controller's shell unless the whole installer arrived.
#include <QFile>
#include <QTest>

#include "bed_controller.h"

using namespace orva;
using namespace orva::test;

namespace {

const QString gateway = QStringLiteral("gateway");
const QString gatewayIp = bedString(BED_GATEWAY_IP);

// Everything under the folders an installer changes, with sizes and times, kept inside the controller.
const QString listing = QStringLiteral(
    "find /opt /root /tmp /etc/systemd -xdev -printf '%p %s %T@\\n' 2>/dev/null | sort > /run/listing-");

// How many password log-ins the controller's sshd has accepted so far.
int acceptedLogins(const QString& name) {
    QFile log(QStringLiteral(BED_STATE_DIR "/ctl/") + name + QStringLiteral("/sshd.log"));
    if (!log.open(QIODevice::ReadOnly)) return -1;
    return int(log.readAll().count("Accepted password"));
}

// A controller checked and ready, and an operation run to its result.
struct Session {
    Session(const QString& address, InstallerSettings settings) : controller(std::move(settings)) {
        controller.setManualAddress(address);
        ready = finish(controller.checkController(), 20000).finished &&
                controller.page() == InstallerPage::controller;
    }

    bool perform(InstallerOperation operation, std::optional<QString> backupName = std::nullopt) {
        const auto done = finish(controller.perform(operation, std::move(backupName)), 120000);
        return done.finished && !done.failure && controller.result().has_value();
    }

    InstallerController controller;
    bool ready = false;
};

InstallerSettings installerAt(const QString& path) {
    InstallerSettings settings = bedSettings();
    settings.installerUrl = makerUrl(path);
    return settings;
}

}  // namespace

class InstallerDownloadTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ORVA_REQUIRE_BED(); }
    // A test that failed may have left the controller changed: the next one starts from its profile.
    void cleanup() {
        if (QTest::currentTestFailed()) bed({QStringLiteral("reset"), gateway});
    }
    void cutOffInstallerNeverReachesTheShell_data();
    void cutOffInstallerNeverReachesTheShell();
};

void InstallerDownloadTest::cutOffInstallerNeverReachesTheShell_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<InstallerOperation>("operation");
    // 40 of 5000 declared bytes: whole lines that would leave /root/fragment-ran behind, and a cut rm.
    QTest::newRow("closed with a TLS close_notify, install")
        << "/cut/40/fragment.sh" << InstallerOperation::install;
    QTest::newRow("closed without one, update") << "/drop/40/fragment.sh" << InstallerOperation::update;
    QTest::newRow("closed with a TLS close_notify, remove")
        << "/cut/40/fragment.sh" << InstallerOperation::remove;
}

void InstallerDownloadTest::cutOffInstallerNeverReachesTheShell() {
    QFETCH(QString, path);
    QFETCH(InstallerOperation, operation);
    Session s(gatewayIp, installerAt(path));
    QVERIFY(s.ready);
    QCOMPARE(onController(gateway, listing + QStringLiteral("before")), 0);
    const int logins = acceptedLogins(gateway);

    QVERIFY(s.perform(operation));
    QVERIFY(!s.controller.result()->success());
    QCOMPARE(
        s.controller.result()->message(),
        QStringLiteral("Официальный установщик недоступен: сервер ORVA оборвал передачу. Попробуй ещё раз."));
    // No SSH session after the check's, nothing changed, and the fragment's first line never ran.
    QCOMPARE(acceptedLogins(gateway), logins);
    QCOMPARE(onController(gateway,
                          listing + QStringLiteral("after && cmp /run/listing-before /run/listing-after")),
             0);
    QCOMPARE(onController(gateway, QStringLiteral("test ! -e /root/fragment-ran")), 0);
}

QTEST_GUILESS_MAIN(InstallerDownloadTest)
#include "installer_download_test.moc"
