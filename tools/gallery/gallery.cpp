// Renders every screen of the installer in its main states to PNG files, from fixed controller
// states, so the whole look can be reviewed at once. Nothing is contacted: the controller is only
// put into states, never asked to run anything.
//
//   orva_gallery [output folder]      (default: ./gallery)

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryFile>
#include <QTimeZone>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "controller_fixture.h"
#include "core/installer/installer_controller.h"
#include "test_settings.h"
#include "ui/home.h"
#include "ui/orva_installer_app.h"
#include "ui/pages/complete_page.h"
#include "ui/pages/controller_page.h"
#include "ui/pages/running_page.h"
#include "ui/widgets/close_question.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/engineering_log.h"
#include "ui/widgets/notice.h"

using namespace orva;
using Fixture = InstallerControllerFixture;

namespace {

// The default picture width. fitToContent also uses it to work out the height at which a whole
// screen fits without scrolling.
constexpr int windowWidth = 1000;
// The screen the pictures are taken on: a common laptop's, which a dialog with a long list must fit.
constexpr QSize screenSize{1366, 768};
// The application's minimum window size. The "smallest" shots give both of its dimensions, so the
// window keeps that height and scrolls instead of growing.
const QSize smallest = OrvaInstallerApp::minimumWindowSize;

// Spins the event loop in rounds of at most 10 ms until at least `ms` milliseconds have passed.
// Layouts, posted events and short timers caused by a state change are then handled before a grab.
// The do-while runs at least one round, even with 0.
void settle(int ms = 30) {
    QElapsedTimer clock;
    clock.start();
    do QApplication::processEvents(QEventLoop::AllEvents, 10);
    while (clock.elapsed() < ms);
}

// Three entries, newest first, on fixed dates in the system time zone, so the shown times agree
// with the dates in the names wherever the gallery runs.
QList<BackupEntry> sampleBackups() {
    const auto at = [](int day, int hour, int minute) {
        return QDateTime(QDate(2024, 3, day), QTime(hour, minute), QTimeZone::systemTimeZone());
    };
    return {
        BackupEntry(QStringLiteral("orva-2024-03-12-before-update.tgz"), at(12, 18, 40), 48'500'000),
        BackupEntry(QStringLiteral("orva-2024-03-07-manual.tgz"), at(7, 11, 2), 47'900'000),
        BackupEntry(QStringLiteral("orva-2024-03-05-before-restore.tgz"), at(5, 9, 7), 46'100'000),
    };
}

// As many backups as the probe lists, a day apart.
QList<BackupEntry> manyBackups() {
    // Builds 21 entries. i = 0 is day 21 at 18:40, and each later entry is one day and 100'000
    // smaller. i = 20 gives "orva-2024-03-01-manual.tgz" (day padded to two digits) with
    // 46'500'000.
    QList<BackupEntry> list;
    const QDateTime first(QDate(2024, 3, 21), QTime(18, 40), QTimeZone::systemTimeZone());
    for (int i = 0; i < 21; ++i)
        list.append(
            BackupEntry(QStringLiteral("orva-2024-03-%1-manual.tgz").arg(21 - i, 2, 10, QLatin1Char('0')),
                        first.addDays(-i), 48'500'000 - i * 100'000));
    return list;
}

// Starts from the fixture's defaults and replaces only the backup fields. It returns Info, not the
// built value, so callers can change more before build().
Fixture::Info installedInfo() {
    Fixture::Info info;
    info.backupCount = 3;
    info.backupLatest = QStringLiteral("2024-03-12 18:40");
    info.backups = sampleBackups();
    return info;
}

// A probe value as long as the probe keeps one, without a space, partly replaced characters.
QString hostileValue() {
    QString value;
    while (value.size() < 256) value += QStringLiteral("WB7AB12CD34\uFFFD");
    return value.left(256);
}

// Output shaped like a real update run, with ORVA_STEP markers between the plain lines, so the log
// views show both kinds.
QString sampleLog() {
    return QStringLiteral(
        "Подключаемся к 192.168.0.220…\n"
        "ORVA_STEP=controller\n"
        "Wiren Board 7, 2024.10.1, свободно 5.1G\n"
        "ORVA_STEP=backup\n"
        "Сохраняем /opt/orva-gateway в /root/orva-backups/orva-2024-03-12-before-update.tgz\n"
        "ORVA_STEP=update\n"
        "Скачиваем orva-gateway 1.5.0 (3f9c2a7b)…\n"
        "Распаковываем…\n"
        "Перезапускаем службу orva-gateway\n");
}

// Takes the operation's own step list, marks the first `done` steps done, and marks the step at
// index `done` as failed or running. Later steps keep the state the list came with. A `done` at or
// past the list's size leaves every step done and none running.
void stepsOf(InstallerController& c, InstallerOperation operation, int done, bool failedLast) {
    QList<ProgressStep> steps = InstallerController::_stepsFor(operation);
    for (int i = 0; i < steps.size(); ++i) {
        if (i < done)
            steps[i].state = RunStepState::done;
        else if (i == done)
            steps[i].state = failedLast ? RunStepState::failed : RunStepState::running;
    }
    // The steps go straight into the controller through the fixture; no StepTable is involved.
    Fixture::setSteps(c, steps);
}

// The complete screen after a successful removal.
void showRemoved(InstallerController& c) {
    // The operation is set before the result and the page, the same order as the other
    // complete-screen setups.
    Fixture::setOperation(c, InstallerOperation::remove);
    Fixture::setResult(c, OperationResult(true, QStringLiteral("ORVA Gateway удалён"),
                                          QStringLiteral("Удалён только ORVA. Wiren Board, MQTT, wb-rules и "
                                                         "SprutHub не тронуты, а отдельная копия осталась "
                                                         "на контроллере."),
                                          QStringLiteral("report")));
    Fixture::setPage(c, InstallerPage::complete);
}

// One picture. `name` becomes the file name, and `state` puts a fresh controller into shape before
// the window is shown.
struct Shot {
    const char* name;
    std::function<void(InstallerController&)> state;
    // Run on the window after it showed the state (open a dialog, expand the log, …); may name the
    // widget to grab instead of the window.
    std::function<QWidget*(OrvaInstallerApp&)> after = nullptr;
    int width = windowWidth;
    // 0: the window grows to the height of its content; otherwise it keeps this height and scrolls.
    int height = 0;
    // Takes the picture itself, for what a grab of one widget does not show (a menu over the window).
    std::function<QPixmap(OrvaInstallerApp&)> picture = nullptr;
};

// A house's hosts with port 22 open, with the names they announce or none: the router, a NAS, the
// controller with its gateway, a second controller.
QList<ControllerCandidate> namedHosts(bool named) {
    const auto name = [named](const char* text) { return named ? QString::fromLatin1(text) : QString(); };
    return {ControllerCandidate(QStringLiteral("192.168.0.1"), false),
            ControllerCandidate(QStringLiteral("192.168.0.14"), false, name("nas-livingroom")),
            ControllerCandidate(QStringLiteral("192.168.0.220"), true, name("wirenboard-AB12CD34")),
            ControllerCandidate(QStringLiteral("192.168.0.231"), false, name("wirenboard-F4K9M2QX"))};
}

// `cloudVersion` and `cloudRevision` are the release known from outside the controller; nullopt
// shows the screen with no release known. The page is set last, after all the data it shows.
void toController(InstallerController& c, const Fixture::Info& info, std::optional<QString> cloudVersion,
                  std::optional<QString> cloudRevision) {
    Fixture::setInfo(c, info.build());
    Fixture::setCloud(c, cloudVersion, cloudRevision);
    Fixture::setPage(c, InstallerPage::controller);
}

// Asks the controller page to confirm the operation as its button would, lets the dialog appear,
// and returns it. main then grabs the dialog alone and closes it afterwards. The current screen
// must be a ControllerPage, or the cast yields null.
QWidget* openDialog(OrvaInstallerApp& app, InstallerOperation operation) {
    auto* page = qobject_cast<ControllerPage*>(app.home()->screen());
    page->confirm(operation);
    settle();
    return page->findChild<ConfirmDialog*>();
}

// Returns nullptr, so main grabs the whole window, and fitting to the content still applies when
// the shot has no fixed height.
QWidget* expandLog(OrvaInstallerApp& app) {
    auto* log = app.home()->screen()->findChild<EngineeringLog*>();
    log->setExpanded(true);
    return nullptr;
}

// The window with the log's context menu open over its selected text. The menu is a window of its
// own, so it is drawn onto the window's picture where it stands.
QPixmap withLogMenu(OrvaInstallerApp& app) {
    // The log is expanded and its text selected first, so the menu offers its actions for a
    // selection.
    auto* log = app.home()->screen()->findChild<EngineeringLog*>();
    log->setExpanded(true);
    settle();
    log->box()->selectAll();
    QPixmap picture;
    // The grab happens from a 20 ms timer. If the menu is shown with a blocking exec, sendEvent
    // returns only once the menu closes. The timer grabs while the menu is up, then closes the
    // menu to let sendEvent return.
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&app, &picture] {
        QWidget* menu = QApplication::activePopupWidget();
        // Acts once: later ticks, or ticks before a popup exists, do nothing.
        if (!menu || !picture.isNull()) return;
        picture = app.grab();
        QPainter painter(&picture);
        // The menu's global position is mapped into the window, so the menu is drawn where it
        // stands over it.
        painter.drawPixmap(app.mapFromGlobal(menu->pos()), menu->grab());
        painter.end();
        menu->close();
    });
    look.start();
    QWidget* viewport = log->box()->viewport();
    const QPoint at(60, 24);
    // A mouse context-menu event at (60, 24) in the viewport. The global position is given too,
    // since that is where a menu would be placed.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    QElapsedTimer clock;
    clock.start();
    while (picture.isNull() && clock.elapsed() < 5000) settle(20);
    return picture;
}

// A run found on the controller that ended three minutes ago with the exit status, its result not
// collected.
void toControllerWithEndedRun(InstallerController& c, qint64 exitCode) {
    // The times are taken from the current clock, so the run's age on screen is the same whenever
    // the gallery is run.
    Fixture::Info info = installedInfo();
    const QDateTime now = QDateTime::currentDateTime();
    info.run =
        ControllerRun(InstallerOperation::update, true, exitCode, 900, now.addSecs(-900),
                      QStringLiteral("0123456789abcdef0123456789abcdef"), std::nullopt, now.addSecs(-180));
    toController(c, info, std::nullopt, std::nullopt);
}

// The window with the restore dialog opened over it, where the window system would place it: the
// dialog is a window of its own, drawn onto a picture that holds both.
QPixmap withRestoreDialog(OrvaInstallerApp& app) {
    QWidget* dialog = openDialog(app, InstallerOperation::restore);
    settle();
    // The picture covers the union of both frames. The black fill shows wherever neither the
    // window nor the dialog covers it.
    const QRect window = app.frameGeometry();
    const QRect both = window.united(dialog->frameGeometry());
    QPixmap picture(both.size());
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.drawPixmap(window.topLeft() - both.topLeft(), app.grab());
    // The dialog is drawn at its client geometry, and a 1-pixel white outline marks its edge. The
    // rectangle is shrunk by one pixel on the right and bottom so the outline lies inside the
    // dialog's area.
    painter.drawPixmap(dialog->geometry().topLeft() - both.topLeft(), dialog->grab());
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(
        QRect(dialog->geometry().topLeft() - both.topLeft(), dialog->size()).adjusted(0, 0, -1, -1));
    painter.end();
    // The dialog is closed here because the shot returns no target for main to close.
    dialog->close();
    return picture;
}

// Shared by a fixed 1000 × 600 shot and a smallest-size shot, so the same key warning is compared
// at two sizes.
void toCredentialsKeyChanged(InstallerController& c) {
    Fixture::setSelected(c, ControllerCandidate(QStringLiteral("192.168.0.220"), true));
    Fixture::setFactoryPasswordRejected(c, true);
    Fixture::setHostKeyChanged(c, true);
    Fixture::setHostKeyFingerprints(c,
                                    {{QStringLiteral("SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s")},
                                     QStringLiteral("SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8")});
    Fixture::setError(c, QStringLiteral("Не удалось подключиться: Ключ контроллера не совпадает с "
                                        "сохранённым ранее. Если контроллер перепрошивали, забудь "
                                        "старый ключ и подключись снова."));
    Fixture::setPage(c, InstallerPage::credentials);
}

// Shared by three shots: at content height, at the smallest size, and as the base for the log's
// context menu.
void toCompleteSuccess(InstallerController& c) {
    Fixture::setInfo(c, installedInfo().build());
    Fixture::setOperation(c, InstallerOperation::install);
    stepsOf(c, InstallerOperation::install, 5, false);
    Fixture::setLog(c, sampleLog());
    Fixture::setResult(c, OperationResult(true, QStringLiteral("ORVA Gateway установлен"),
                                          QStringLiteral("Версия 1.4.2. Открой локальную страницу и "
                                                         "зарегистрируй дом."),
                                          QStringLiteral("report")));
    Fixture::setPage(c, InstallerPage::complete);
}

// Each entry sets its fields in declaration order: name, state, after, width, height, picture.
// Fields left out keep their defaults: no action after showing, the default width, height fitted
// to the content, and a grab of the window. Files are written in this order.
QList<Shot> shots() {
    return {
        {"01-discovery-start", [](InstallerController&) {}},
        {"02-discovery-scanning-started",
         [](InstallerController& c) { Fixture::setScan(c, true, false, 0, 0); }},
        {"03-discovery-scanning",
         [](InstallerController& c) {
             // The scan counts 112 and 254 put the progress mid-way, with one host found so far.
             Fixture::setScan(c, true, false, 112, 254);
             Fixture::setCandidates(c, {ControllerCandidate(QStringLiteral("192.168.0.14"), false)});
         }},
        {"04-discovery-filled",
         [](InstallerController& c) {
             Fixture::setScan(c, false, true, 254, 254);
             Fixture::setCandidates(c, {ControllerCandidate(QStringLiteral("192.168.0.14"), false),
                                        ControllerCandidate(QStringLiteral("192.168.0.220"), true),
                                        ControllerCandidate(QStringLiteral("192.168.0.231"), false)});
             // Set through the controller's own setter, unlike the fixture calls around it.
             c.setManualAddress(QStringLiteral("192.168.0.220"));
         }},
        {"05-discovery-none-found",
         [](InstallerController& c) { Fixture::setScan(c, false, true, 254, 254); }},
        {"06-discovery-bad-address",
         [](InstallerController& c) {
             // An address with only three parts. The error text is set directly by the shot and is
             // not produced by checking the address.
             c.setManualAddress(QStringLiteral("192.168.0"));
             Fixture::setError(c, QStringLiteral("Введи адрес контроллера в виде 192.168.0.220."));
         }},
        {"07-credentials-checking",
         [](InstallerController& c) {
             Fixture::setSelected(c, ControllerCandidate(QStringLiteral("192.168.0.220"), true));
             Fixture::setChecking(c, true);
             Fixture::setPage(c, InstallerPage::credentials);
         }},
        {"08-credentials-factory",
         [](InstallerController& c) {
             Fixture::setSelected(c, ControllerCandidate(QStringLiteral("192.168.0.220"), true));
             Fixture::setPage(c, InstallerPage::credentials);
         }},
        {"09-credentials-rejected",
         [](InstallerController& c) {
             Fixture::setSelected(c, ControllerCandidate(QStringLiteral("192.168.0.220"), true));
             Fixture::setFactoryPasswordRejected(c, true);
             // The password is emptied, so the refused factory password is shown with an empty
             // field.
             c.setPassword({});
             Fixture::setPage(c, InstallerPage::credentials);
         }},
        {"10-credentials-refused-again",
         [](InstallerController& c) {
             Fixture::setSelected(c, ControllerCandidate(QStringLiteral("192.168.0.220"), true));
             Fixture::setFactoryPasswordRejected(c, true);
             c.setPassword(QStringLiteral("wrong-one"));
             Fixture::setError(c, QStringLiteral("Контроллер не принял логин или пароль."));
             Fixture::setPage(c, InstallerPage::credentials);
         }},
        {"11-credentials-host-key-changed",
         [](InstallerController& c) {
             Fixture::setSelected(c, ControllerCandidate(QStringLiteral("192.168.0.220"), true));
             Fixture::setHostKeyChanged(c, true);
             Fixture::setHostKeyFingerprints(
                 c, {{QStringLiteral("SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s")},
                     QStringLiteral("SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8")});
             Fixture::setError(c, QStringLiteral("Не удалось подключиться: Ключ контроллера не совпадает с "
                                                 "сохранённым ранее. Если контроллер перепрошивали, забудь "
                                                 "старый ключ и подключись снова."));
             Fixture::setPage(c, InstallerPage::credentials);
         }},
        {"12-controller-no-gateway",
         [](InstallerController& c) {
             Fixture::Info info;
             // Chained assignment sets all three gateway flags to false.
             info.gatewayInstalled = info.gatewayActive = info.gatewayHealthy = false;
             info.gatewayVersion = QStringLiteral("Не установлена");
             info.gatewayRevision.clear();
             info.mqttActive = false;
             toController(c, info, std::nullopt, std::nullopt);
         }},
        {"13-controller-gateway-latest",
         [](InstallerController& c) {
             Fixture::Info info = installedInfo();
             info.sprutFound = true;
             // The cloud revision equals the installed one, so the controller shows the gateway as
             // up to date.
             toController(c, info, QStringLiteral("1.4.2"), info.gatewayRevision);
         }},
        {"14-controller-update-available",
         [](InstallerController& c) {
             toController(c, installedInfo(), QStringLiteral("1.5.0"), QStringLiteral("9a8b7c6d5e4f"));
         }},
        {"15-controller-unhealthy-no-backups",
         [](InstallerController& c) {
             Fixture::Info info;
             info.gatewayHealthy = false;
             toController(c, info, std::nullopt, std::nullopt);
         }},
        {"16-dialog-install",
         [](InstallerController& c) {
             Fixture::Info info;
             info.gatewayInstalled = false;
             toController(c, info, std::nullopt, std::nullopt);
         },
         [](OrvaInstallerApp& app) { return openDialog(app, InstallerOperation::install); }},
        {"17-dialog-update",
         [](InstallerController& c) { toController(c, installedInfo(), std::nullopt, std::nullopt); },
         [](OrvaInstallerApp& app) { return openDialog(app, InstallerOperation::update); }},
        {"18-dialog-restore",
         [](InstallerController& c) { toController(c, installedInfo(), std::nullopt, std::nullopt); },
         [](OrvaInstallerApp& app) { return openDialog(app, InstallerOperation::restore); }},
        {"19-dialog-backup",
         [](InstallerController& c) { toController(c, installedInfo(), std::nullopt, std::nullopt); },
         [](OrvaInstallerApp& app) { return openDialog(app, InstallerOperation::backup); }},
        {"20-dialog-remove",
         [](InstallerController& c) { toController(c, installedInfo(), std::nullopt, std::nullopt); },
         [](OrvaInstallerApp& app) { return openDialog(app, InstallerOperation::remove); }},
        {"21-running",
         [](InstallerController& c) {
             // Three steps done and the fourth running, with the sample log expanded below.
             stepsOf(c, InstallerOperation::update, 3, false);
             Fixture::setOperationTimes(c, 95, 4);
             Fixture::setLog(c, sampleLog());
             Fixture::setPage(c, InstallerPage::running);
         },
         expandLog},
        {"22-running-log-empty",
         [](InstallerController& c) {
             stepsOf(c, InstallerOperation::install, 0, false);
             Fixture::setOperationTimes(c, 2, 2);
             Fixture::setPage(c, InstallerPage::running);
         },
         expandLog},
        {"23-complete-success", toCompleteSuccess},
        {"24-complete-failure",
         [](InstallerController& c) {
             Fixture::setInfo(c, installedInfo().build());
             Fixture::setOperation(c, InstallerOperation::update);
             // The failure is on the second step (index 1), after the first step is done.
             stepsOf(c, InstallerOperation::update, 1, true);
             Fixture::setLog(c, sampleLog());
             Fixture::setResult(
                 c, OperationResult(false, QStringLiteral("Не получилось"),
                                    QStringLiteral("Официальный установщик недоступен (код 404)."),
                                    QStringLiteral("report")));
             Fixture::setPage(c, InstallerPage::complete);
         },
         expandLog},
        {"25-complete-notice", [](InstallerController& c) { showRemoved(c); },
         [](OrvaInstallerApp& app) -> QWidget* {
             // The notice is shown over the complete screen after it appeared, and the whole
             // window is grabbed.
             app.home()->notice()->showText(
                 QStringLiteral("Отчёт сохранён: /home/user/Documents/ORVA-отчёт-2025-03-05T14-07-09.txt"));
             return nullptr;
         }},
        {"26-narrow-credentials-refused-again",
         [](InstallerController& c) {
             Fixture::setSelected(c, ControllerCandidate(QStringLiteral("192.168.0.220"), true));
             Fixture::setFactoryPasswordRejected(c, true);
             Fixture::setError(c, QStringLiteral("Контроллер не принял логин или пароль."));
             Fixture::setPage(c, InstallerPage::credentials);
         },
         nullptr, 520},
        {"27-controller-not-wiren-board",
         [](InstallerController& c) {
             Fixture::Info info;
             // A host that is not the expected controller. All gateway fields are cleared the same
             // way as in the no-gateway shot.
             info.isWb = false;
             info.hostname = QStringLiteral("homeserver");
             info.model = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
             info.serial = QStringLiteral("Не определён");
             info.wbVersion = QStringLiteral("12");
             info.gatewayInstalled = info.gatewayActive = info.gatewayHealthy = false;
             info.gatewayVersion = QStringLiteral("Не установлена");
             info.gatewayRevision.clear();
             info.mqttActive = false;
             toController(c, info, QStringLiteral("1.5.0"), QStringLiteral("9a8b7c6d5e4f"));
         }},
        {"28-complete-after-removal",
         [](InstallerController& c) {
             Fixture::Info info;
             info.gatewayInstalled = info.gatewayActive = info.gatewayHealthy = false;
             Fixture::setInfo(c, info.build());
             stepsOf(c, InstallerOperation::remove, 5, false);
             showRemoved(c);
         }},
        {"29-complete-after-backup",
         [](InstallerController& c) {
             Fixture::setInfo(c, installedInfo().build());
             stepsOf(c, InstallerOperation::backup, 4, false);
             Fixture::setOperation(c, InstallerOperation::backup);
             Fixture::setResult(c, OperationResult(true, QStringLiteral("Копия создана"),
                                                   QStringLiteral("Копий на контроллере: 3, свежая: "
                                                                  "orva-2024-03-12-before-update.tgz."),
                                                   QStringLiteral("report")));
             Fixture::setPage(c, InstallerPage::complete);
         }},
        {"30-credentials-failed-check-log",
         [](InstallerController& c) {
             Fixture::setSelected(c, ControllerCandidate(QStringLiteral("192.168.0.220"), true));
             Fixture::setLog(c, QStringLiteral("Подключаемся к 192.168.0.220…\n"
                                               "sh: 1: hostname: not found\n"
                                               "Segmentation fault\n"));
             Fixture::setError(
                 c, QStringLiteral("Контроллер ответил, но проверка не прошла. Открой инженерный лог."));
             Fixture::setPage(c, InstallerPage::credentials);
         },
         expandLog},
        {"31-complete-open-page-failed",
         [](InstallerController& c) {
             Fixture::setInfo(c, installedInfo().build());
             stepsOf(c, InstallerOperation::install, 5, false);
             Fixture::setOperation(c, InstallerOperation::install);
             Fixture::setGatewayOpenFailed(c, true);
             Fixture::setResult(c, OperationResult(true, QStringLiteral("ORVA Gateway установлен"),
                                                   QStringLiteral("Версия 1.4.2. Открой локальную страницу и "
                                                                  "зарегистрируй дом."),
                                                   QStringLiteral("report")));
             Fixture::setPage(c, InstallerPage::complete);
         }},
        {"32-dialog-restore-broken-archives",
         [](InstallerController& c) {
             Fixture::Info info = installedInfo();
             const QDateTime at(QDate(2024, 3, 14), QTime(8, 30), QTimeZone::systemTimeZone());
             // The two added archives have the small sizes 200 and 61'440, far below the 46–48
             // million of the others, and the list stays ordered by date.
             info.backups.prepend(BackupEntry(QStringLiteral("orva-2024-03-14-manual.tgz"), at, 200));
             info.backups.append(
                 BackupEntry(QStringLiteral("orva-2024-03-01-manual.tgz"), at.addDays(-13), 61'440));
             toController(c, info, std::nullopt, std::nullopt);
         },
         [](OrvaInstallerApp& app) { return openDialog(app, InstallerOperation::restore); }},
        {"33-dialog-restore-21-backups",
         [](InstallerController& c) {
             Fixture::Info info = installedInfo();
             info.backups = manyBackups();
             // The count equals the list's length here. Shot 52-dialog-restore-20-of-24 sets a
             // count larger than the list.
             info.backupCount = info.backups.size();
             toController(c, info, std::nullopt, std::nullopt);
         },
         [](OrvaInstallerApp& app) { return openDialog(app, InstallerOperation::restore); }},
        {"34-credentials-key-warning-1000x600", toCredentialsKeyChanged, nullptr, 1000, 600},
        {"35-smallest-discovery",
         [](InstallerController& c) {
             Fixture::setScan(c, true, false, 112, 254);
             Fixture::setCandidates(c, {ControllerCandidate(QStringLiteral("192.168.0.14"), false),
                                        ControllerCandidate(QStringLiteral("192.168.0.220"), true)});
         },
         nullptr, smallest.width(), smallest.height()},
        {"36-smallest-credentials", toCredentialsKeyChanged, nullptr, smallest.width(), smallest.height()},
        {"37-smallest-controller",
         [](InstallerController& c) {
             toController(c, installedInfo(), QStringLiteral("1.5.0"), QStringLiteral("9a8b7c6d5e4f"));
         },
         nullptr, smallest.width(), smallest.height()},
        {"38-smallest-running",
         [](InstallerController& c) {
             stepsOf(c, InstallerOperation::update, 3, false);
             Fixture::setOperationTimes(c, 95, 4);
             Fixture::setLog(c, sampleLog());
             Fixture::setPage(c, InstallerPage::running);
         },
         expandLog, smallest.width(), smallest.height()},
        {"39-smallest-complete", toCompleteSuccess, nullptr, smallest.width(), smallest.height()},
        {"40-log-context-menu", toCompleteSuccess, nullptr, windowWidth, 720, withLogMenu},
        {"41-banner-long-unbroken-text",
         [](InstallerController& c) {
             Fixture::setError(c, QStringLiteral("Не удалось сохранить ключ контроллера в папке данных "
                                                 "программы: /home/user/.local/share/orva-installer/"
                                                 "known-hosts/controllers-of-this-computer-and-their-"
                                                 "keys-kept-between-runs.d/known_hosts"));
         },
         nullptr, smallest.width()},
        {"42-controller-hostile-value",
         [](InstallerController& c) {
             Fixture::Info info = installedInfo();
             // All four values get the same 256-character string, shown at the smallest width.
             info.hostname = info.serial = info.wbVersion = info.freeDisk = hostileValue();
             toController(c, info, std::nullopt, std::nullopt);
         },
         nullptr, smallest.width()},
        {"43-running-link-lost",
         [](InstallerController& c) {
             stepsOf(c, InstallerOperation::update, 3, false);
             Fixture::setLog(c, sampleLog());
             Fixture::setOperationTimes(c, 95, 31);
             Fixture::setLinkLost(c, true);
             Fixture::setPage(c, InstallerPage::running);
         }},
        {"44-running-controller-quiet",
         [](InstallerController& c) {
             stepsOf(c, InstallerOperation::update, 3, false);
             Fixture::setLog(c, sampleLog());
             Fixture::setOperationTimes(c, 140, 42);
             Fixture::setPage(c, InstallerPage::running);
         }},
        {"45-controller-run-going-on",
         [](InstallerController& c) {
             Fixture::Info info = installedInfo();
             info.run = ControllerRun(InstallerOperation::update, false, -1, 200,
                                      QDateTime::currentDateTime().addSecs(-200),
                                      QStringLiteral("0123456789abcdef0123456789abcdef"));
             toController(c, info, std::nullopt, std::nullopt);
         }},
        {"46-controller-run-ended-well", [](InstallerController& c) { toControllerWithEndedRun(c, 0); }},
        {"46b-controller-run-ended-with-an-error",
         [](InstallerController& c) { toControllerWithEndedRun(c, 3); }},
        {"47-complete-outcome-unknown",
         [](InstallerController& c) {
             Fixture::setOperation(c, InstallerOperation::update);
             stepsOf(c, InstallerOperation::update, 3, false);
             Fixture::setLog(c, sampleLog());
             Fixture::setResult(
                 c, OperationResult(false, QStringLiteral("Результат неизвестен"),
                                    QStringLiteral("Связь с контроллером не вернулась за 10 мин от начала "
                                                   "операции. Операция могла пройти до конца: открой этот "
                                                   "контроллер снова, и программа покажет, чем она "
                                                   "закончилась."),
                                    QStringLiteral("report"), false));
             Fixture::setPage(c, InstallerPage::complete);
         }},
        {"49-controller-older-cloud-release",
         [](InstallerController& c) {
             Fixture::Info info = installedInfo();
             info.gatewayVersion = QStringLiteral("1.9.0");
             // The installed version 1.9.0 is newer than the cloud's 1.8.3.
             toController(c, info, QStringLiteral("1.8.3"), QStringLiteral("9a8b7c6d5e4f"));
         }},
        {"50-controller-same-version-another-build",
         [](InstallerController& c) {
             // Same version as installed, but a different revision from the default one.
             toController(c, installedInfo(), QStringLiteral("1.4.2"), QStringLiteral("9a8b7c6d5e4f"));
         }},
        {"51-controller-after-removal-backups-left",
         [](InstallerController& c) {
             Fixture::Info info;
             info.gatewayInstalled = info.gatewayActive = info.gatewayHealthy = false;
             info.gatewayVersion = QStringLiteral("Не установлена");
             info.gatewayRevision.clear();
             // The count says 7, while only four entries are listed.
             info.backupCount = 7;
             info.backupLatest = QStringLiteral("orva-2024-03-12-before-update.tgz");
             info.backups = sampleBackups();
             info.backups.append(BackupEntry(
                 QStringLiteral("orva-gateway-before-remove.tgz"),
                 QDateTime(QDate(2024, 3, 14), QTime(10, 5), QTimeZone::systemTimeZone()), 49'000'000));
             toController(c, info, QStringLiteral("1.5.0"), QStringLiteral("9a8b7c6d5e4f"));
         }},
        {"52-dialog-restore-20-of-24",
         [](InstallerController& c) {
             Fixture::Info info = installedInfo();
             // The first 20 of the 21 entries, while the count says 24.
             info.backups = manyBackups().mid(0, 20);
             info.backupCount = 24;
             toController(c, info, std::nullopt, std::nullopt);
         },
         [](OrvaInstallerApp& app) { return openDialog(app, InstallerOperation::restore); }},
        {"53-smallest-window-dialog-restore",
         [](InstallerController& c) {
             Fixture::Info info = installedInfo();
             info.backups = manyBackups();
             info.backupCount = info.backups.size();
             toController(c, info, std::nullopt, std::nullopt);
         },
         nullptr, smallest.width(), smallest.height(), withRestoreDialog},
        {"54-complete-after-update-local-page",
         [](InstallerController& c) {
             Fixture::setInfo(c, installedInfo().build());
             Fixture::setOperation(c, InstallerOperation::update);
             stepsOf(c, InstallerOperation::update, 5, false);
             Fixture::setResult(c,
                                OperationResult(true, QStringLiteral("Gateway обновлён"),
                                                QStringLiteral("Версия 1.5.0. Конфигурация дома и привязка к "
                                                               "облаку сохранены."),
                                                QStringLiteral("report")));
             Fixture::setPage(c, InstallerPage::complete);
         }},
        {"55-complete-address-copied",
         [](InstallerController& c) {
             Fixture::setInfo(c, installedInfo().build());
             stepsOf(c, InstallerOperation::install, 5, false);
             Fixture::setOperation(c, InstallerOperation::install);
             Fixture::setGatewayOpenFailed(c, true);
             Fixture::setResult(c, OperationResult(true, QStringLiteral("ORVA Gateway установлен"),
                                                   QStringLiteral("Версия 1.4.2. Открой локальную страницу и "
                                                                  "зарегистрируй дом."),
                                                   QStringLiteral("report")));
             Fixture::setPage(c, InstallerPage::complete);
         },
         [](OrvaInstallerApp& app) -> QWidget* {
             // The button is found by its object name, so renaming it in the page breaks this
             // shot.
             app.home()->screen()->findChild<QAbstractButton*>(QStringLiteral("copyUrlButton"))->click();
             return nullptr;
         },
         windowWidth, 720},
        {"48-close-question-during-an-operation",
         [](InstallerController& c) {
             stepsOf(c, InstallerOperation::update, 3, false);
             Fixture::setPage(c, InstallerPage::running);
         },
         [](OrvaInstallerApp& app) -> QWidget* {
             // Parented to the window and deleted on close. main closes it after the grab, so
             // nothing is left for the next shot.
             auto* question = new CloseQuestion(&app);
             question->setAttribute(Qt::WA_DeleteOnClose);
             question->show();
             return question;
         }},
        {"49-discovery-names",
         [](InstallerController& c) {
             Fixture::setScan(c, false, true, 254, 254);
             Fixture::setCandidates(c, namedHosts(true));
         }},
        {"50-discovery-same-hosts-without-names",
         [](InstallerController& c) {
             Fixture::setScan(c, false, true, 254, 254);
             Fixture::setCandidates(c, namedHosts(false));
         }},
        {"51-discovery-outside-the-24",
         [](InstallerController& c) {
             Fixture::setScan(c, false, true, 254, 254);
             QList<ControllerCandidate> hosts = namedHosts(true);
             // A host outside 192.168.0.x, next to the four named hosts.
             hosts.append(ControllerCandidate(QStringLiteral("192.168.1.37"), false, QStringLiteral("wirenboard-AQ7RZ2KL")));
             Fixture::setCandidates(c, hosts);
         }},
        {"52-credentials-named",
         [](InstallerController& c) {
             Fixture::setSelected(c, ControllerCandidate(QStringLiteral("192.168.0.220"), true,
                                                         QStringLiteral("wirenboard-AB12CD34")));
             Fixture::setChecking(c, true);
             Fixture::setPage(c, InstallerPage::credentials);
         }},
        {"53-controller-named",
         [](InstallerController& c) {
             Fixture::setSelected(c, ControllerCandidate(QStringLiteral("192.168.0.220"), true,
                                                         QStringLiteral("wirenboard-AB12CD34")));
             toController(c, installedInfo(), QStringLiteral("1.4.2"), QStringLiteral("3f9c2a7b41d0"));
         }},
    };
}

// The window grown to the height of its whole content, so one picture shows all of a screen.
void fitToContent(OrvaInstallerApp& app, int width) {
    // Asks the content layout of the home's scroll area for its height at the given width, and
    // never goes below 720.
    QWidget* content = app.home()->scrollArea()->widget();
    const int height = content->layout()->totalHeightForWidth(width);
    app.resize(width, std::max(720, height));
    settle();
}

}  // namespace

int main(int argc, char** argv) {
    // Unless told otherwise, the pictures are taken offscreen on one screen of the laptop size.
    QTemporaryFile screens(QDir::tempPath() + QStringLiteral("/orva-gallery-XXXXXX.json"));
    // Only when no platform was chosen: a one-screen configuration for Qt's offscreen platform is
    // written at the laptop size, 96 DPI and device-pixel ratio 1. Pictures then come out the same
    // on any machine. The temporary file lives until main returns, after the application has read
    // it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const QJsonObject screen{{QStringLiteral("name"), QStringLiteral("laptop")},
                                 {QStringLiteral("x"), 0},
                                 {QStringLiteral("y"), 0},
                                 {QStringLiteral("width"), screenSize.width()},
                                 {QStringLiteral("height"), screenSize.height()},
                                 {QStringLiteral("logicalDpi"), 96},
                                 {QStringLiteral("logicalBaseDpi"), 96},
                                 {QStringLiteral("dpr"), 1}};
        if (!screens.open()) return 1;
        screens.write(QJsonDocument(QJsonObject{{QStringLiteral("screens"), QJsonArray{screen}}}).toJson());
        screens.flush();
        // Set before QApplication is constructed, because the platform is chosen then.
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toLocal8Bit());
    }
    QApplication application(argc, argv);
    // The output folder is the first argument, if one is given.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    // A new window and controller for every shot, so no state carries from one picture to the
    // next.
    for (const Shot& shot : shots()) {
        OrvaInstallerApp app(test::quickSettings());
        InstallerController& controller = app.home()->controller();
        // Called before the shot's own state, on every shot.
        Fixture::scanNothing(controller);
        shot.state(controller);
        // Called once, after all of the shot's setters, so the window sees the finished state.
        Fixture::notify(controller);
        // A height of 0 starts at 720; fitToContent may change it below.
        app.resize(shot.width, shot.height ? shot.height : 720);
        app.show();
        // Active, as on a desk: the screen's opening control shows that it has the focus.
        QApplication::setActiveWindow(&app);
        settle();
        QWidget* target = shot.after ? shot.after(app) : nullptr;
        settle();
        // The window is fitted only when the whole window is grabbed and the shot has no fixed
        // height.
        if (!target && !shot.height) fitToContent(app, shot.width);
        const QString path = folder + QLatin1Char('/') + QLatin1String(shot.name) + QStringLiteral(".png");
        // Priority: the shot's own picture function, then the widget returned by the after-action,
        // then the whole window.
        const QPixmap picture =
            shot.picture ? shot.picture(app) : (target ? target : static_cast<QWidget*>(&app))->grab();
        // A null picture or a failed save stops the run with status 1, and the remaining shots are
        // not taken.
        if (picture.isNull() || !picture.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
        // Closes a dialog or question returned by the after-action before the window is destroyed
        // at the end of the iteration.
        if (target) target->close();
    }
    return 0;
}
