// The controller screen: facts, gateway lines and action cards for each probe result and cloud
// version, the notice on a host that is no Wiren Board, and the confirmation dialogs with the backup
// chooser.

#include <QSignalSpy>
#include <QTimeZone>
#include <QtTest>

#include "gui_support.h"
#include "ui/pages/controller_page.h"
#include "ui/theme.h"
#include "ui/widgets/action_card.h"
#include "ui/widgets/backup_row.h"
#include "ui/widgets/button.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/icon_view.h"
#include "ui/widgets/text_label.h"

using namespace orva;
using namespace orva::test;

namespace {

using Info = Fixture::Info;

// A probe result for a host without the gateway: all three gateway flags off, the version text the
// page shows for a missing gateway and no revision. Tests start from it where a row says nothing
// is installed and from a default Info otherwise.
Info notInstalled() {
    Info info;
    info.gatewayInstalled = info.gatewayActive = info.gatewayHealthy = false;
    info.gatewayVersion = QStringLiteral("Не установлена");
    info.gatewayRevision.clear();
    return info;
}

// Three backups listed newest first, dated the 12th, 7th and 5th of March 2024 at 09:07 and sized
// 3, 2 and 1 MiB, whose names carry the kinds the restore rows label.
QList<BackupEntry> threeBackups() {
    const auto at = [](int day) {
        // Times are in the system zone, so the rows read 09:07 on any machine.
        return QDateTime(QDate(2024, 3, day), QTime(9, 7), QTimeZone::systemTimeZone());
    };
    return {BackupEntry(QStringLiteral("orva-before-update-3.tgz"), at(12), 3 * 1048576),
            BackupEntry(QStringLiteral("orva-manual 2.tgz"), at(7), 2 * 1048576),
            BackupEntry(QStringLiteral("orva-gateway-before-remove.tgz"), at(5), 1048576)};
}

// Opens the app straight on the controller screen: a manual address is set, then the probe result,
// the cloud version and revision and the page go into the controller through the fixture, and
// notified is called once, after all of them, before any test reads the page. A missing
// cloudVersion means no cloud document.
std::unique_ptr<OrvaInstallerApp> onController(const Info& info,
                                               std::optional<QString> cloudVersion = std::nullopt,
                                               std::optional<QString> cloudRevision = std::nullopt) {
    // Each test gets its own app; it is destroyed when the returned pointer goes out of scope.
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    c.setManualAddress(QStringLiteral("127.0.0.1"));
    Fixture::setInfo(c, info.build());
    Fixture::setCloud(c, cloudVersion, cloudRevision);
    Fixture::setPage(c, InstallerPage::controller);
    notified(c);
    return app;
}

// Lists the action cards by operation key from top to bottom; findChildren's order need not match
// the layout, so the cards are sorted by their y position within root.
QStringList cardKeys(const QWidget* root) {
    QList<ActionCard*> cards = root->findChildren<ActionCard*>();
    std::sort(cards.begin(), cards.end(), [root](ActionCard* a, ActionCard* b) {
        return a->mapTo(root, QPoint()).y() < b->mapTo(root, QPoint()).y();
    });
    QStringList keys;
    for (ActionCard* card : cards) keys.append(operationKey(card->operation()));
    return keys;
}

// keys("update backup remove") gives three keys; a word without spaces gives a one-element list.
QStringList keys(const char* spaced) {
    return QString::fromLatin1(spaced).split(QLatin1Char(' '));
}

QString text(const QWidget* root, const char* name) {
    return child<TextLabel>(root, QString::fromLatin1(name))->text();
}

// Clicks the card whose object name is "action:" plus the key, processes the pending events, and
// returns the confirmation dialog under the current screen, or null when none opened.
ConfirmDialog* openDialog(OrvaInstallerApp& app, const char* card) {
    QTest::mouseClick(child<ActionCard>(&app, QStringLiteral("action:") + QLatin1String(card)),
                      Qt::LeftButton);
    QCoreApplication::processEvents();
    return app.home()->screen()->findChild<ConfirmDialog*>();
}

}  // namespace

class ControllerPageTest : public QObject {
    Q_OBJECT
private slots:
    // std::optional<QString> is both a data column type and a signal argument read back from
    // QSignalSpy, so it is registered before any test runs.
    void initTestCase() { qRegisterMetaType<std::optional<QString>>(); }
    void facts_data();
    void facts();
    void hostNameIsPlainText();
    void titleIsTheNameTheControllerWasChosenBy_data();
    void titleIsTheNameTheControllerWasChosenBy();
    void status_data();
    void status();
    void versionLine_data();
    void versionLine();
    void cloudLine_data();
    void cloudLine();
    void cards_data();
    void cards();
    void notAWirenBoard_data();
    void notAWirenBoard();
    void cloudVersionArrivingRedraws();
    void dialogTexts_data();
    void dialogTexts();
    void restoreChooserPassesChosenName();
    void restoreWithoutListPassesNone();
    void damagedArchivesLastAndMarked();
    void restoreListInDateOrder();
    void restoreListSaysHowManyItShows_data();
    void restoreListSaysHowManyItShows();
    void declineCallsNothing_data();
    void declineCallsNothing();
    void toListLeadsBack();
    void formatsBackupDates();
};

// A missing MQTT broker shows in the attention colour; the Sprut hub fact keeps the text colour
// whether found or not, as facts checks.
void ControllerPageTest::facts_data() {
    QTest::addColumn<bool>("mqtt");
    QTest::addColumn<bool>("sprut");
    QTest::addColumn<QString>("mqttText");
    QTest::addColumn<QColor>("mqttColor");
    QTest::addColumn<QString>("sprutText");
    // Both flags on gives the working texts; neither gives the not-found text twice.
    QTest::newRow("both found") << true << true << "работает" << OrvaTheme::text() << "найден на контроллере";
    QTest::newRow("neither found") << false << false << "не найден" << OrvaTheme::attention() << "не найден";
}

void ControllerPageTest::facts() {
    QFETCH(bool, mqtt);
    QFETCH(bool, sprut);
    QFETCH(QString, mqttText);
    QFETCH(QColor, mqttColor);
    QFETCH(QString, sprutText);
    Info info;
    info.mqttActive = mqtt;
    info.sprutFound = sprut;
    // Only mqttActive and sprutFound differ from the default Info; the host name, serial, model,
    // address, versions and free disk below come from its defaults.
    auto app = onController(info);
    QCOMPARE(text(app.get(), "sectionTitle"), QStringLiteral("wirenboard-AB12CD34"));
    QCOMPARE(text(app.get(), "sectionExplanation"), QStringLiteral("Wiren Board 7 · 192.168.0.220"));
    QCOMPARE(text(app.get(), "factSerialLabel"), QStringLiteral("Серийный номер"));
    QCOMPARE(text(app.get(), "factSerial"), QStringLiteral("AB12CD34"));
    QCOMPARE(text(app.get(), "factWbVersionLabel"), QStringLiteral("Версия Wiren Board"));
    QCOMPARE(text(app.get(), "factWbVersion"), QStringLiteral("2024.10.1"));
    QCOMPARE(text(app.get(), "factMqtt"), mqttText);
    QCOMPARE(child<TextLabel>(app.get(), QStringLiteral("factMqtt"))->color(), mqttColor);
    QCOMPARE(text(app.get(), "factSprutHub"), sprutText);
    QCOMPARE(child<TextLabel>(app.get(), QStringLiteral("factSprutHub"))->color(), OrvaTheme::text());
    QCOMPARE(text(app.get(), "factFreeDiskLabel"), QStringLiteral("Свободно на диске"));
    QCOMPARE(text(app.get(), "factFreeDisk"), QStringLiteral("5.1G"));
    // The fact labels sit in a column of fixed width, 190 pixels here.
    QCOMPARE(child<TextLabel>(app.get(), QStringLiteral("factSerialLabel"))->width(), 190);
}

// Markup in a host name or serial must show as literal characters: the title keeps the text as
// given and both labels use plain text, so no tag or image reference is rendered.
void ControllerPageTest::hostNameIsPlainText() {
    Info info;
    info.hostname = QStringLiteral("<b>x</b><img src=y>");
    info.serial = QStringLiteral("<i>s</i>");
    auto app = onController(info);
    auto* title = child<TextLabel>(app.get(), QStringLiteral("sectionTitle"));
    QCOMPARE(title->text(), QStringLiteral("<b>x</b><img src=y>"));
    QCOMPARE(title->textFormat(), Qt::PlainText);
    QCOMPARE(child<TextLabel>(app.get(), QStringLiteral("factSerial"))->textFormat(), Qt::PlainText);
}

void ControllerPageTest::titleIsTheNameTheControllerWasChosenBy_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("chosen by its name") << QStringLiteral("192.168.0.220") << QStringLiteral("wirenboard-AB12CD34-2")
                                        << QStringLiteral("wirenboard-AB12CD34-2");
    QTest::newRow("chosen without a name")
        << QStringLiteral("192.168.0.220") << QString() << QStringLiteral("wirenboard-AB12CD34");
    // The probe's host name when the name belongs to another address than the one checked.
    QTest::newRow("a name of another host")
        << QStringLiteral("192.168.0.14") << QStringLiteral("homeserver") << QStringLiteral("wirenboard-AB12CD34");
}

void ControllerPageTest::titleIsTheNameTheControllerWasChosenBy() {
    QFETCH(QString, chosen);
    QFETCH(QString, name);
    QFETCH(QString, title);
    auto app = onController(Info{});
    InstallerController& c = app->home()->controller();
    // The page is already shown, so this also checks that a later change of the selected candidate
    // redraws the title, while the explanation keeps the probed model and address.
    Fixture::setSelected(c, ControllerCandidate(chosen, true, name));
    notified(c);
    QCOMPARE(text(app.get(), "sectionTitle"), title);
    QCOMPARE(text(app.get(), "sectionExplanation"), QStringLiteral("Wiren Board 7 · 192.168.0.220"));
}

// Four gateway states from three flags, each row turning a flag on only when the ones before it
// are on. Only the fully working state takes the accent colour; the rest take attention.
void ControllerPageTest::status_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("healthy");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QColor>("color");
    QTest::newRow("not installed") << false << false << false << "Не установлен" << OrvaTheme::attention();
    QTest::newRow("stopped") << true << false << false << "Установлен, но остановлен"
                             << OrvaTheme::attention();
    QTest::newRow("running, not healthy")
        << true << true << false << "Запущен, но не подключён к оборудованию" << OrvaTheme::attention();
    QTest::newRow("working") << true << true << true << "Работает" << OrvaTheme::accent();
}

void ControllerPageTest::status() {
    QFETCH(bool, installed);
    QFETCH(bool, active);
    QFETCH(bool, healthy);
    QFETCH(QString, status);
    QFETCH(QColor, color);
    Info info;
    info.gatewayInstalled = installed;
    info.gatewayActive = active;
    info.gatewayHealthy = healthy;
    auto app = onController(info);
    QCOMPARE(text(app.get(), "gatewayStatus"), status);
    QCOMPARE(child<TextLabel>(app.get(), QStringLiteral("gatewayStatus"))->color(), color);
}

// The version line joins version, revision and backup summary with " · ". A revision longer than 8
// characters is cut to its first 8 (3f9c2a7b41d0 becomes 3f9c2a7b), a shorter one shows whole, and
// an empty one is left out with its separator.
void ControllerPageTest::versionLine_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("revision");
    QTest::addColumn<qint64>("backupCount");
    QTest::addColumn<QString>("line");
    QTest::newRow("long revision cut to 8")
        << "1.4.2"
        << "3f9c2a7b41d0" << qint64(0) << "Версия: 1.4.2 · 3f9c2a7b · Копии: копий нет";
    QTest::newRow("short revision whole") << "1.4.2"
                                          << "3f9c" << qint64(0) << "Версия: 1.4.2 · 3f9c · Копии: копий нет";
    QTest::newRow("no revision") << "Не установлена"
                                 << "" << qint64(0) << "Версия: Не установлена · Копии: копий нет";
    // With backups the count and the latest backup's date follow; with none, a fixed text.
    QTest::newRow("with backups") << "1.4.2"
                                  << "" << qint64(2) << "Версия: 1.4.2 · Копии: 2, свежая: 2024-03-12";
}

void ControllerPageTest::versionLine() {
    QFETCH(QString, version);
    QFETCH(QString, revision);
    QFETCH(qint64, backupCount);
    QFETCH(QString, line);
    Info info;
    info.gatewayVersion = version;
    info.gatewayRevision = revision;
    info.backupCount = backupCount;
    // Set in every row, but shown only in the row with backups, so a zero count hides the date.
    info.backupLatest = QStringLiteral("2024-03-12");
    auto app = onController(info);
    QCOMPARE(text(app.get(), "gatewayVersion"), line);
    QCOMPARE(child<TextLabel>(app.get(), QStringLiteral("gatewayVersion"))->color(), OrvaTheme::muted());
}

// Each row gives what is installed and what the cloud document says. line is the text expected in
// cloudLine, empty when the label must be hidden, and amber says it takes the attention colour
// instead of the muted one; only rows where the cloud is newer are amber.
void ControllerPageTest::cloudLine_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("installedVersion");
    QTest::addColumn<QString>("installedRevision");
    QTest::addColumn<QString>("cloudVersion");
    QTest::addColumn<std::optional<QString>>("cloudRevision");
    QTest::addColumn<QString>("line");  // empty: no cloud line
    QTest::addColumn<bool>("amber");
    const QString latest = QStringLiteral("Установлена последняя версия из облака.");
    const QString newer = QStringLiteral("В облаке новее: 1.5.0 — доступно обновление.");
    const QString running = QStringLiteral("3f9c2a7b41d0");
    // A cloud revision that differs from the running one.
    const std::optional<QString> cloud(QStringLiteral("9a8b7c6d5e4f"));
    const std::optional<QString> none;
    // No cloud document: no line, even with a gateway installed.
    QTest::newRow("no cloud document") << true << "1.4.2" << running << "" << none << "" << false;
    // An empty cloud revision with equal versions counts as the same build, not as another one.
    QTest::newRow("empty cloud revision, same version")
        << true << "1.5.0" << running << "1.5.0" << std::optional<QString>(QString()) << latest << false;
    QTest::newRow("same build") << true << "1.5.0" << running << "1.5.0" << std::optional<QString>(running)
                                << latest << false;
    QTest::newRow("newer in the cloud") << true << "1.4.2" << running << "1.5.0" << cloud << newer << true;
    // The versions decide, numerically: 1.10 is newer than 1.9.
    QTest::newRow("newer by number, not by letters")
        << true << "1.9.0" << running << "1.10.0" << cloud << "В облаке новее: 1.10.0 — доступно обновление."
        << true;
    // An older cloud version offers no update and is never amber, however far behind it is: 1.8.3
    // and 1.2.0 give the same wording.
    QTest::newRow("older in the cloud") << true << "1.9.0" << running << "1.8.3" << cloud
                                        << "В облаке более ранняя версия: 1.8.3 — обновлять нечего." << false;
    QTest::newRow("much older in the cloud")
        << true << "1.8.3" << running << "1.2.0" << cloud
        << "В облаке более ранняя версия: 1.2.0 — обновлять нечего." << false;
    // Equal versions with different revisions name the cloud build by its first 8 characters,
    // 9a8b7c6d5e4f becoming 9a8b7c6d.
    QTest::newRow("same version, another build")
        << true << "1.5.0" << running << "1.5.0" << cloud
        << "В облаке другая сборка той же версии: 1.5.0 · 9a8b7c6d." << false;
    // The installed version tells even when the gateway's health did not answer with its revision.
    QTest::newRow("health did not answer, newer") << true << "1.4.2"
                                                  << ""
                                                  << "1.5.0" << cloud << newer << true;
    // A revision of "unknown" does not count as another build: with equal versions the line still
    // says the latest is installed.
    QTest::newRow("revision unknown, same version") << true << "1.5.0"
                                                    << "unknown"
                                                    << "1.5.0" << cloud << latest << false;
    // Nothing installed: the line says which version an install brings.
    QTest::newRow("not installed, cloud known")
        << false << ""
        << ""
        << "1.5.0" << cloud << "Установится версия из облака: 1.5.0." << false;
    // Nothing installed and no cloud document: nothing to say, so the label stays hidden.
    QTest::newRow("not installed, no cloud document") << false << ""
                                                      << ""
                                                      << "" << none << "" << false;
}

void ControllerPageTest::cloudLine() {
    QFETCH(bool, installed);
    QFETCH(QString, installedVersion);
    QFETCH(QString, installedRevision);
    QFETCH(QString, cloudVersion);
    QFETCH(std::optional<QString>, cloudRevision);
    QFETCH(QString, line);
    QFETCH(bool, amber);
    // notInstalled already clears the installed version, so the version column is applied only
    // when installed; the revision is applied in every row and is empty in the not-installed ones.
    Info info = installed ? Info() : notInstalled();
    if (installed) info.gatewayVersion = installedVersion;
    info.gatewayRevision = installedRevision;
    auto app = onController(
        info, cloudVersion.isEmpty() ? std::nullopt : std::optional<QString>(cloudVersion), cloudRevision);
    auto* label = child<TextLabel>(app.get(), QStringLiteral("cloudLine"));
    // The label exists in every row; only its visibility tells whether there is a cloud line.
    QCOMPARE(label->isVisible(), !line.isEmpty());
    if (line.isEmpty()) return;
    QCOMPARE(label->text(), line);
    QCOMPARE(label->color(), amber ? OrvaTheme::attention() : OrvaTheme::muted());
}

// Which action cards the controller screen offers, top to bottom, and the subtitles of the update
// and install cards, which change with the gateway, the backups and the cloud; a subtitle column
// is empty for a card not shown in that row.
void ControllerPageTest::cards_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<qint64>("backupCount");
    QTest::addColumn<QString>("cloudVersion");
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<QString>("updateSubtitle");
    QTest::addColumn<QString>("installSubtitle");
    const QString reinstall = QStringLiteral("Переустановить текущую версию кода");
    const QString fresh = QStringLiteral("Свежая установка на чистый контроллер");
    // No gateway and no backups: install is the only card, with the fresh-install subtitle.
    QTest::newRow("no gateway") << false << qint64(0) << "" << keys("install") << "" << fresh;
    // After a removal: the install brings the gateway back, and then the backups can be restored.
    QTest::newRow("no gateway, backups from before")
        << false << qint64(7) << "" << keys("install") << ""
        << "Вернёт шлюз на контроллер, а затем дом можно восстановить из копии";
    // The restore card needs at least one counted backup and an installed gateway: with 7 backups
    // and no gateway only install is offered, with another subtitle.
    QTest::newRow("installed, no backups")
        << true << qint64(0) << "" << keys("update backup remove") << reinstall << "";
    QTest::newRow("installed, one backup")
        << true << qint64(1) << "" << keys("update backup restore remove") << reinstall << "";
    // 1.5.0 is newer than the installed 1.4.2, so the update card gets the highlighted subtitle.
    QTest::newRow("update available") << true << qint64(0) << "1.5.0" << keys("update backup remove")
                                      << "Есть новая версия — конфигурация дома сохранится"
                                      << "";
    // Cloud 1.4.2 with the installed revision is the same build, so the update card offers a
    // reinstall.
    QTest::newRow("latest installed")
        << true << qint64(0) << "1.4.2" << keys("update backup remove") << reinstall << "";
    // "1.4.2=another" is cloud version 1.4.2 with the revision "another", which differs from the
    // installed one.
    QTest::newRow("another build of the installed version")
        << true << qint64(0) << "1.4.2=another" << keys("update backup remove")
        << "Поставить сборку из облака — конфигурация дома сохранится"
        << "";
    // An update would install the cloud's older release: none is offered.
    QTest::newRow("older release in the cloud")
        << true << qint64(1) << "1.2.0" << keys("backup restore remove") << ""
        << "";
}

void ControllerPageTest::cards() {
    QFETCH(bool, installed);
    QFETCH(qint64, backupCount);
    QFETCH(QString, cloudVersion);
    QFETCH(QStringList, cards);
    QFETCH(QString, updateSubtitle);
    QFETCH(QString, installSubtitle);
    // Rows without a gateway start from notInstalled; the backup count is set in every row.
    Info info = installed ? Info() : notInstalled();
    info.backupCount = backupCount;
    // "VERSION=another" is the version with a revision other than the installed one.
    const QStringList cloud = cloudVersion.split(u'=');
    // Without "=", the cloud revision is the installed one, so equal versions read as the same
    // build; an empty column gives no cloud document at all.
    const std::optional<QString> cloudRevision =
        cloudVersion.isEmpty() ? std::nullopt
                               : std::optional<QString>(cloud.size() > 1 ? cloud[1] : info.gatewayRevision);
    auto app = onController(info, cloudVersion.isEmpty() ? std::nullopt : std::optional<QString>(cloud[0]),
                            cloudRevision);
    QCOMPARE(cardKeys(app.get()), cards);
    // Only a newer version gets this subtitle, so its start tells whether the update card must be
    // highlighted; its icon, border and fill follow from that.
    const bool updateHighlighted = updateSubtitle.startsWith(QStringLiteral("Есть новая версия"));

    struct Expected {
        const char* key;
        QString caption;
        QString subtitle;
        QColor icon;
    };
    // What each card shows when present; restore's icon takes the attention colour and remove's
    // the error colour.
    const QList<Expected> all{
        {"install", QStringLiteral("Установить ORVA Gateway"), installSubtitle, OrvaTheme::ordinaryAction()},
        {"update", QStringLiteral("Обновить Gateway"), updateSubtitle,
         updateHighlighted ? OrvaTheme::accent() : OrvaTheme::ordinaryAction()},
        {"backup", QStringLiteral("Создать резервную копию"),
         QStringLiteral("Копия кода и конфигурации дома"), OrvaTheme::ordinaryAction()},
        {"restore", QStringLiteral("Восстановить из копии"),
         QStringLiteral("Вернуть дом к состоянию из копии"), OrvaTheme::attention()},
        {"remove", QStringLiteral("Удалить ORVA Gateway"),
         QStringLiteral("Удалить только ORVA, ничего больше"), OrvaTheme::error()},
    };
    for (const Expected& expected : all) {
        auto* card = child<ActionCard>(app.get(), QStringLiteral("action:") + QLatin1String(expected.key));
        // Cards absent from this row are skipped; which ones exist was already checked through
        // cardKeys.
        if (!card) continue;
        QVERIFY(card->isEnabled());
        QCOMPARE(child<TextLabel>(card, QStringLiteral("actionCaption"))->text(), expected.caption);
        QCOMPARE(child<TextLabel>(card, QStringLiteral("actionSubtitle"))->text(), expected.subtitle);
        QCOMPARE(card->icon()->color(), expected.icon);
        const bool highlighted = QLatin1String(expected.key) == QLatin1String("update") && updateHighlighted;
        QCOMPARE(card->highlighted(), highlighted);
        QCOMPARE(card->border(), highlighted ? OrvaTheme::accent() : OrvaTheme::outline());
        // A highlighted card is filled with the accent at 8% opacity; others stay transparent.
        QCOMPARE(card->fill(),
                 highlighted ? OrvaTheme::withAlpha(OrvaTheme::accent(), 0.08) : QColor(Qt::transparent));
    }
}

// A bare Linux host and one that already runs the gateway both get the notice and no actions.
void ControllerPageTest::notAWirenBoard_data() {
    QTest::addColumn<bool>("installed");
    QTest::newRow("a plain Linux host") << false;
    QTest::newRow("a gateway on a host that is no Wiren Board") << true;
}

void ControllerPageTest::notAWirenBoard() {
    QFETCH(bool, installed);
    Info info = installed ? Info() : notInstalled();
    info.isWb = false;
    info.model = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    info.wbVersion = QStringLiteral("12");
    info.backupCount = 2;
    // A newer cloud version and two backups would bring cards and a cloud line on a Wiren Board;
    // here they must stay hidden.
    auto app = onController(info, QStringLiteral("1.5.0"), QStringLiteral("9a8b7c"));
    auto* notice = child<QWidget>(app.get(), QStringLiteral("notWbNotice"));
    QVERIFY(notice->isVisible());
    QCOMPARE(child<TextLabel>(notice, QStringLiteral("noticeBoxText"))->text(),
             QStringLiteral("Это не контроллер Wiren Board: ORVA Gateway ставится только на них."));
    // Debian's own version is no Wiren Board version; what else the probe found still shows.
    QCOMPARE(text(app.get(), "factWbVersion"), QStringLiteral("—"));
    QCOMPARE(text(app.get(), "factSerial"), QStringLiteral("AB12CD34"));
    QCOMPARE(text(app.get(), "sectionExplanation"),
             QStringLiteral("Debian GNU/Linux 12 (bookworm) · 192.168.0.220"));
    // The gateway panel still shows, so a gateway on such a host is still reported.
    QVERIFY(child<QWidget>(app.get(), QStringLiteral("gatewayPanel"))->isVisible());
    // Nothing to do here: no card, no actions panel, no cloud line.
    QVERIFY(app->findChildren<ActionCard*>().isEmpty());
    QVERIFY(!child<QWidget>(app.get(), QStringLiteral("actionsPanel"))->isVisible());
    QVERIFY(!child<TextLabel>(app.get(), QStringLiteral("cloudLine"))->isVisible());
    // The way back to the list is the one control left.
    QVERIFY(child<Button>(app.get(), QStringLiteral("toListButton"))->isVisible());

    // A Wiren Board shows no such notice.
    InstallerController& c = app->home()->controller();
    // The same info with isWb set, on the same app: the same notice widget is hidden, the actions
    // come back, and version 12 now shows as a Wiren Board version.
    info.isWb = true;
    Fixture::setInfo(c, info.build());
    notified(c);
    QVERIFY(!notice->isVisible());
    QVERIFY(child<QWidget>(app.get(), QStringLiteral("actionsPanel"))->isVisible());
    QCOMPARE(text(app.get(), "factWbVersion"), QStringLiteral("12"));
    QVERIFY(!app->findChildren<ActionCard*>().isEmpty());
}

// A cloud version arriving after the page is drawn updates it in place: the screen stays the same
// object, the cloud line appears and the update card is highlighted, since 1.5.0 is newer than the
// installed version.
void ControllerPageTest::cloudVersionArrivingRedraws() {
    auto app = onController(Info());
    InstallerController& c = app->home()->controller();
    QWidget* screen = app->home()->screen();
    QVERIFY(!child<TextLabel>(app.get(), QStringLiteral("cloudLine"))->isVisible());
    Fixture::setCloud(c, QStringLiteral("1.5.0"), QStringLiteral("9a8b7c"));
    notified(c);
    QCOMPARE(app->home()->screen(), screen);
    QVERIFY(child<TextLabel>(app.get(), QStringLiteral("cloudLine"))->isVisible());
    QVERIFY(child<ActionCard>(app.get(), QStringLiteral("action:update"))->highlighted());
}

// For each card: the dialog's title, the start of its explanation, and whether Continue is drawn
// as destructive; only remove is.
void ControllerPageTest::dialogTexts_data() {
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("explanationStart");
    QTest::addColumn<bool>("red");
    QTest::newRow("install") << "install"
                             << "Установить ORVA на этот Wiren Board?"
                             << "Ставится только ORVA Gateway." << false;
    QTest::newRow("update") << "update"
                            << "Обновить Gateway?"
                            << "Обновляется только программа шлюза." << false;
    QTest::newRow("restore") << "restore"
                             << "Вернуть состояние из резервной копии?"
                             << "В отличие от обновления, вернётся и конфигурация дома" << false;
    QTest::newRow("backup") << "backup"
                            << "Создать свежую копию?"
                            << "Копия всего каталога ORVA" << false;
    QTest::newRow("remove") << "remove"
                            << "Удалить ORVA с этого контроллера?"
                            << "Удаляется только ORVA." << true;
}

void ControllerPageTest::dialogTexts() {
    QFETCH(QString, card);
    QFETCH(QString, title);
    QFETCH(QString, explanationStart);
    QFETCH(bool, red);
    // Install is offered only without a gateway, so that row starts from notInstalled; the other
    // cards need an installed gateway.
    Info info = card == QStringLiteral("install") ? notInstalled() : Info();
    info.backupCount = 3;
    info.backups = threeBackups();
    auto app = onController(info);
    ConfirmDialog* dialog = openDialog(*app, card.toLatin1().constData());
    QVERIFY(dialog);
    // The dialog is open and modal right after the click, before anything is confirmed.
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isModal());
    QCOMPARE(text(dialog, "dialogTitle"), title);
    QVERIFY(text(dialog, "dialogExplanation").startsWith(explanationStart));
    // Backup rows appear only in the restore dialog, one for each of the three listed backups.
    QCOMPARE(dialog->rows().size(), card == QStringLiteral("restore") ? 3 : 0);
    QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("Отмена"));
    QCOMPARE(dialog->cancelButton()->kind(), Button::Kind::flat);
    QCOMPARE(dialog->continueButton()->text(), QStringLiteral("Продолжить"));
    // A destructive Continue is filled with destructiveFill and white text; the others take the
    // accent and onAccent.
    QCOMPARE(dialog->continueButton()->background(),
             red ? OrvaTheme::destructiveFill() : OrvaTheme::accent());
    QCOMPARE(dialog->continueButton()->foreground(), red ? QColor(Qt::white) : OrvaTheme::onAccent());
    QCOMPARE(dialog->palette().color(QPalette::Window), OrvaTheme::surface());
    // The dialog's content keeps within 460 by 420 pixels.
    QVERIFY(child<QWidget>(dialog, QStringLiteral("dialogContent"))->width() <= 460);
    QVERIFY(child<QWidget>(dialog, QStringLiteral("dialogContent"))->height() <= 420);
    dialog->reject();
}

// The restore dialog preselects the newest backup, a click moves the choice, and Continue emits
// confirmed with the restore operation and the chosen file's name, after which the controller
// starts the run.
void ControllerPageTest::restoreChooserPassesChosenName() {
    Info info;
    info.backupCount = 3;
    info.backups = threeBackups();
    auto app = onController(info);
    InstallerController& c = app->home()->controller();
    auto* page = qobject_cast<ControllerPage*>(app->home()->screen());
    QSignalSpy confirmed(page, &ControllerPage::confirmed);
    ConfirmDialog* dialog = openDialog(*app, "restore");
    QVERIFY(dialog);
    const QList<BackupRow*> rows = dialog->rows();
    QCOMPARE(rows.size(), 3);
    // Rows show the local time as dd.MM.yyyy HH:mm and the kind read from the file name; the file
    // line adds the size, 3 * 1048576 bytes giving 3.0 МБ.
    QCOMPARE(text(rows[0], "backupWhen"), QStringLiteral("12.03.2024 09:07 · перед обновлением"));
    QCOMPARE(text(rows[0], "backupFile"), QStringLiteral("orva-before-update-3.tgz · 3.0 МБ"));
    QCOMPARE(text(rows[2], "backupWhen"),
             QStringLiteral("05.03.2024 09:07 · перед удалением ORVA — прежний дом целиком"));
    // The newest row starts chosen, marked with the checked radio icon in the accent; unchosen
    // marks are muted.
    QVERIFY(rows[0]->chosen() && !rows[1]->chosen() && !rows[2]->chosen());
    QCOMPARE(rows[0]->mark()->iconName(), QStringLiteral("radio_button_checked"));
    QCOMPARE(rows[0]->mark()->color(), OrvaTheme::accent());
    QCOMPARE(rows[2]->mark()->color(), OrvaTheme::muted());

    // Choosing a row clears the others, and the accent mark moves with the choice.
    QTest::mouseClick(rows[2], Qt::LeftButton);
    QVERIFY(!rows[0]->chosen() && !rows[1]->chosen() && rows[2]->chosen());
    QCOMPARE(rows[2]->mark()->color(), OrvaTheme::accent());
    QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);

    QCOMPARE(confirmed.count(), 1);
    // The operation is the first signal argument, the chosen file name the second.
    QCOMPARE(confirmed[0][0].value<InstallerOperation>(), InstallerOperation::restore);
    QCOMPARE(confirmed[0][1].value<std::optional<QString>>(),
             std::optional<QString>(QStringLiteral("orva-gateway-before-remove.tgz")));
    // Confirming starts the run at once, with five steps for a restore.
    QCOMPARE(c.page(), InstallerPage::running);
    QCOMPARE(c.steps().size(), 5);
    // The installer cannot be fetched from the closed port: the run ends on the complete screen.
    QTRY_COMPARE(c.page(), InstallerPage::complete);
}

// With a backup counted but none listed the dialog has no rows, and Continue passes no name: the
// signal's second argument is an empty optional, not an empty string.
void ControllerPageTest::restoreWithoutListPassesNone() {
    Info info;
    info.backupCount = 1;
    auto app = onController(info);
    auto* page = qobject_cast<ControllerPage*>(app->home()->screen());
    QSignalSpy confirmed(page, &ControllerPage::confirmed);
    ConfirmDialog* dialog = openDialog(*app, "restore");
    QVERIFY(dialog);
    QVERIFY(dialog->rows().isEmpty());
    QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);
    QCOMPARE(confirmed.count(), 1);
    QCOMPARE(confirmed[0][1].value<std::optional<QString>>(), std::optional<QString>());
    QCOMPARE(app->home()->controller().page(), InstallerPage::running);
    QTRY_COMPARE(app->home()->controller().page(), InstallerPage::complete);
}

// Archives that are damaged or empty move to the end, with a note and the attention colour, and
// the first choice is the newest good one. broken.tgz of 200 bytes falls behind though it is the
// newest; sizes under a MiB show in КБ, 60000 / 1024 giving 58.6 and 200 / 1024 giving 0.2.
void ControllerPageTest::damagedArchivesLastAndMarked() {
    const auto at = [](int day) {
        return QDateTime(QDate(2024, 3, day), QTime(9, 7), QTimeZone::systemTimeZone());
    };
    Info info;
    info.backupCount = 3;
    // The report's order, newest first; the broken one is the newest of all.
    info.backups = {BackupEntry(QStringLiteral("broken.tgz"), at(20), 200),
                    BackupEntry(QStringLiteral("orva-manual-2.tgz"), at(12), 60'000),
                    BackupEntry(QStringLiteral("empty.tgz"), at(10), 0),
                    BackupEntry(QStringLiteral("orva-before-update-1.tgz"), at(7), 3 * 1048576),
                    BackupEntry(QStringLiteral("orva-gateway-before-remove.tgz"), at(5), 2 * 1048576)};
    auto app = onController(info);
    ConfirmDialog* dialog = openDialog(*app, "restore");
    QVERIFY(dialog);
    struct Row {
        const char* file;
        QColor color;
    };
    // The damaged rows keep the report's order between them: broken.tgz before empty.tgz.
    const QList<Row> expected{
        {"orva-manual-2.tgz · 58.6 КБ", OrvaTheme::muted()},
        {"orva-before-update-1.tgz · 3.0 МБ", OrvaTheme::muted()},
        {"orva-gateway-before-remove.tgz · 2.0 МБ", OrvaTheme::muted()},
        {"broken.tgz · 0.2 КБ · повреждена или пуста", OrvaTheme::attention()},
        {"empty.tgz · 0.0 КБ · повреждена или пуста", OrvaTheme::attention()},
    };
    const QList<BackupRow*> rows = dialog->rows();
    QCOMPARE(rows.size(), expected.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        auto* file = child<TextLabel>(rows[i], QStringLiteral("backupFile"));
        QCOMPARE(file->text(), QString::fromUtf8(expected[i].file));
        QCOMPARE(file->color(), expected[i].color);
        // Listed last, shown in the order of the dialog's rows top to bottom.
        if (i > 0) QVERIFY(rows[i]->mapTo(dialog, QPoint()).y() > rows[i - 1]->mapTo(dialog, QPoint()).y());
    }
    // The first choice is one that can be restored.
    QVERIFY(rows[0]->chosen());
    // The selection is the chosen file's name, not a row index.
    QCOMPARE(dialog->selectedBackup(), std::optional<QString>(QStringLiteral("orva-manual-2.tgz")));
    dialog->reject();
}

// Rows follow the date, newest first, whatever order the probe reported: the pre-removal archive
// from the 9th moves between the 20th and the 6th.
void ControllerPageTest::restoreListInDateOrder() {
    const auto at = [](int day) {
        return QDateTime(QDate(2024, 3, day), QTime(9, 7), QTimeZone::systemTimeZone());
    };
    Info info;
    info.backupCount = 4;
    // As the probe lists them: the backup folder newest first, then the archive kept before a removal,
    // which is newer than the last two.
    info.backups = {BackupEntry(QStringLiteral("orva-before-update-20.tgz"), at(20), 1048576),
                    BackupEntry(QStringLiteral("orva-manual-6.tgz"), at(6), 1048576),
                    BackupEntry(QStringLiteral("orva-manual-2.tgz"), at(2), 1048576),
                    BackupEntry(QStringLiteral("orva-gateway-before-remove.tgz"), at(9), 1048576)};
    auto app = onController(info);
    ConfirmDialog* dialog = openDialog(*app, "restore");
    QVERIFY(dialog);
    QStringList shown;
    for (BackupRow* row : dialog->rows())
        shown.append(child<TextLabel>(row, QStringLiteral("backupWhen"))->text());
    QCOMPARE(shown,
             (QStringList{QStringLiteral("20.03.2024 09:07 · перед обновлением"),
                          QStringLiteral("09.03.2024 09:07 · перед удалением ORVA — прежний дом целиком"),
                          QStringLiteral("06.03.2024 09:07 · ручная копия"),
                          QStringLiteral("02.03.2024 09:07 · ручная копия")}));
    dialog->reject();
}

// listed backups appear as rows, the first damaged of them too small to restore, and count is the
// probe's backup count. The note appears only when the good rows are fewer than the count: 20
// listed with one damaged shows 19 of 30.
void ControllerPageTest::restoreListSaysHowManyItShows_data() {
    QTest::addColumn<int>("listed");
    QTest::addColumn<int>("damaged");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("note");  // empty: none
    QTest::newRow("the 20 newest of 24") << 20 << 0 << qint64(24) << "Показаны самые новые копии: 20 из 24.";
    QTest::newRow("all of them") << 3 << 0 << qint64(3) << "";
    // A damaged archive is listed but not counted: it neither fills nor shortens the count.
    QTest::newRow("all, and a damaged one") << 3 << 1 << qint64(2) << "";
    QTest::newRow("20 of 30, a damaged one among them")
        << 20 << 1 << qint64(30) << "Показаны самые новые копии: 19 из 30.";
}

void ControllerPageTest::restoreListSaysHowManyItShows() {
    QFETCH(int, listed);
    QFETCH(int, damaged);
    QFETCH(qint64, count);
    QFETCH(QString, note);
    Info info;
    info.backupCount = count;
    // Backups one day apart going back from 28 March; the first damaged ones are 100 bytes and the
    // rest 1 MiB. QDateTime without a zone takes local time.
    for (int i = 0; i < listed; ++i)
        info.backups.append(BackupEntry(QStringLiteral("orva-%1.tgz").arg(i),
                                        QDateTime(QDate(2024, 3, 28), QTime(9, 0)).addDays(-i),
                                        i < damaged ? 100 : 1048576));
    auto app = onController(info);
    ConfirmDialog* dialog = openDialog(*app, "restore");
    QVERIFY(dialog);
    // Every listed backup gets a row, the damaged ones included.
    QCOMPARE(dialog->rows().size(), listed);
    auto* label = child<TextLabel>(dialog, QStringLiteral("backupListNote"));
    // child gives null when there is no note, so whether the note exists is itself checked.
    QCOMPARE(label != nullptr, !note.isEmpty());
    if (label) {
        QCOMPARE(label->text(), note);
        // Above the rows, under the chooser's heading.
        QVERIFY(label->mapTo(dialog, QPoint()).y() < dialog->rows().first()->mapTo(dialog, QPoint()).y());
    }
    dialog->reject();
}

// Three ways to decline: the cancel button, the Escape key, and closing the dialog's window.
void ControllerPageTest::declineCallsNothing_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("Отмена") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("window closed") << 2;
}

void ControllerPageTest::declineCallsNothing() {
    QFETCH(int, how);
    Info info;
    info.backupCount = 3;
    info.backups = threeBackups();
    auto app = onController(info);
    InstallerController& c = app->home()->controller();
    QWidget* screen = app->home()->screen();
    QSignalSpy confirmed(qobject_cast<ControllerPage*>(screen), &ControllerPage::confirmed);
    QSignalSpy changes(&c, &InstallerController::changed);
    // The QPointer turns null once the dialog is deleted, so each way of declining must also
    // destroy the dialog, which QTRY_VERIFY waits for.
    QPointer<ConfirmDialog> dialog = openDialog(*app, "remove");
    QVERIFY(dialog);
    if (how == 0) QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    if (how == 1) QTest::keyClick(dialog, Qt::Key_Escape);
    if (how == 2) dialog->close();
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(confirmed.count(), 0);
    // Declining neither confirms nor changes the controller, and the same screen object stays.
    QCOMPARE(changes.count(), 0);
    QCOMPARE(c.page(), InstallerPage::controller);
    QCOMPARE(app->home()->screen(), screen);
}

// The outlined button returns to discovery and clears the probe result; redrawn runs before the
// screen's object name is read, and the home then shows the discovery page.
void ControllerPageTest::toListLeadsBack() {
    auto app = onController(Info());
    InstallerController& c = app->home()->controller();
    auto* button = child<Button>(app.get(), QStringLiteral("toListButton"));
    QCOMPARE(button->text(), QStringLiteral("К списку контроллеров"));
    QCOMPARE(button->kind(), Button::Kind::outlined);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(c.page(), InstallerPage::discovery);
    QVERIFY(!c.info());
    redrawn();
    QCOMPARE(app->home()->screen()->objectName(), QStringLiteral("discoveryPage"));
}

// fmtDate shows day, month, year, hours and minutes in the local zone, dropping seconds: 23:59:59
// shows as 23:59.
void ControllerPageTest::formatsBackupDates() {
    const QTimeZone local = QTimeZone::systemTimeZone();
    QCOMPARE(fmtDate(QDateTime(QDate(2024, 3, 5), QTime(9, 7), local)), QStringLiteral("05.03.2024 09:07"));
    QCOMPARE(fmtDate(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59), local)),
             QStringLiteral("31.12.2023 23:59"));
    // A time held in UTC is shown in the computer's zone.
    const QDateTime utc(QDate(2024, 3, 5), QTime(9, 7), QTimeZone::utc());
    // A UTC time is converted to local time first, so the expected text is computed with
    // toLocalTime instead of written out, and holds in any zone.
    QCOMPARE(fmtDate(utc), utc.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
}

// QTEST_MAIN creates the application the widget tests need and runs each private slot, once per
// data row.
QTEST_MAIN(ControllerPageTest)
#include "controller_page_test.moc"
