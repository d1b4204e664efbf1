// The screens under the keyboard alone: each screen opens with the focus on the control a person uses
// next, scrolled into view, Tab and Shift+Tab walk every screen and dialog top to bottom and round,
// every stop shows that it has the focus and is scrolled into view, dialogs open on their first control
// and give the focus back to the control that opened them, and a busy button keeps the focus it had.

#include <QPointer>
#include <QScrollArea>
#include <QtTest>

#include "gui_support.h"
#include "screen_states.h"
#include "ui/pages/controller_page.h"
#include "ui/widgets/action_card.h"
#include "ui/widgets/button.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/engineering_log.h"
#include "ui/widgets/text_field.h"

using namespace orva;
using namespace orva::test;

namespace {

// One stop of a walk: whose it is and whether it showed the focus.
QString stopOf(QWidget* focus) {
    if (!focus) return QStringLiteral("(none)");
    QString name = focusName();
    // The widget that draws the focus: a field draws it for its line edit.
    QWidget* drawer = focus;
    for (QWidget* up = focus; up; up = up->parentWidget())
        if (up->focusProxy() == focus) drawer = up;
    if (!drawer->property("focusMarked").toBool()) name += QStringLiteral(" (no mark)");
    return name;
}

// Presses Tab (or Shift+Tab) from the focus until the focus comes back where it started; the names
// of the stops on the way, the start first, joined into one line. Gives up after 64 presses: a walk
// that never comes back is a trap.
QString walk(Qt::Key key) {
    QWidget* start = QApplication::focusWidget();
    QStringList stops{stopOf(start)};
    for (int i = 0; i < 64; ++i) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : QApplication::activeWindow(), key);
        if (QApplication::focusWidget() == start) return stops.join(QStringLiteral(", "));
        stops.append(stopOf(QApplication::focusWidget()));
    }
    return stops.join(QStringLiteral(", ")) + QStringLiteral(" (trapped)");
}

QStringList names(const char* spaced) {
    return QString::fromUtf8(spaced).split(QLatin1Char(' '));
}

// The order of the stops from `start` on, round.
QStringList from(QStringList order, const QString& start) {
    const qsizetype at = order.indexOf(start);
    return at < 0 ? order : order.mid(at) + order.mid(0, at);
}

// Whether the control with the focus (the field of a line edit) lies within the home's visible area.
bool focusInView(const OrvaInstallerApp& app) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return false;
    for (QWidget* up = focus->parentWidget(); up; up = up->parentWidget())
        if (up->focusProxy() == focus) focus = up;
    const QWidget* viewport = app.home()->scrollArea()->viewport();
    if (!viewport->isAncestorOf(focus)) return true;  // not on the scrolling screen
    return viewport->rect().contains(QRect(focus->mapTo(viewport, QPoint()), focus->size()));
}

// The order Shift+Tab walks from the same start.
QString backwards(QStringList order) {
    std::reverse(order.begin(), order.end());
    order.prepend(order.takeLast());
    return order.join(QStringLiteral(", "));
}

ConfirmDialog* openDialog(OrvaInstallerApp& app, const QString& card) {
    auto* page = qobject_cast<ControllerPage*>(app.home()->screen());
    page->findChild<ActionCard*>(QStringLiteral("action:") + card)->click();
    return page->findChild<ConfirmDialog*>();
}

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
    void screensWalkRound_data();
    void screensWalkRound();
    void everyStopIsScrolledIntoView_data();
    void everyStopIsScrolledIntoView();
    void typedAddressLeadsToThePassword();
    void refusedFactoryPasswordFocusesTheEmptyField_data();
    void refusedFactoryPasswordFocusesTheEmptyField();
    void backOnTheListFocusesTheControllerLeft();
    void dialogsWalkRound_data();
    void dialogsWalkRound();
    void focusReturnsToOpener_data();
    void focusReturnsToOpener();
    void busyButtonKeepsFocus_data();
    void busyButtonKeepsFocus();
    void remadeRowKeepsFocus_data();
    void remadeRowKeepsFocus();
};

void KeyboardTest::screensWalkRound_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("opensOn");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("discovery")
        << int(State::discoveryIdle) << "scanButton"
        << names("scanButton candidate:10.0.0.2 candidate:10.0.0.3 addressField nextButton");
    QTest::newRow("discovery, scanning")
        << int(State::discoveryScanning) << "scanButton"
        << names("scanButton stopButton candidate:10.0.0.2 candidate:10.0.0.3 addressField nextButton");
    QTest::newRow("credentials, refused, key changed")
        << int(State::credentialsRefusedKeyChanged) << "passwordField"
        << names("usernameField portField passwordField forgetHostKeyButton backButton checkButton");
    QTest::newRow("credentials, checking")
        << int(State::credentialsChecking) << "passwordField"
        << names("usernameField portField passwordField backButton checkButton");
    QTest::newRow("controller")
        << int(State::controller) << "action:update"
        << names("action:update action:backup action:restore action:remove toListButton");
    QTest::newRow("running, log open")
        << int(State::runningLogOpen) << "logHeader" << names("logHeader logBox");
    QTest::newRow("complete, success, log open")
        << int(State::completeSuccessLogOpen) << "openGatewayButton"
        << names("openGatewayButton logHeader logBox toControllerButton toListButton saveReportButton");
    QTest::newRow("complete, failure") << int(State::completeFailure) << "toControllerButton"
                                       << names("logHeader toControllerButton toListButton saveReportButton");
}

void KeyboardTest::screensWalkRound() {
    QFETCH(int, state);
    QFETCH(QString, opensOn);
    QFETCH(QStringList, order);
    auto app = showApp();
    enter(*app, State(state));
    // The screen opens with the focus, shown, on the control a person uses next.
    QTRY_COMPARE(stopOf(QApplication::focusWidget()), opensOn);
    QVERIFY(focusInView(*app));
    const QStringList round = from(order, opensOn);
    QCOMPARE(walk(Qt::Key_Tab), round.join(QStringLiteral(", ")));
    // Shift+Tab walks the same stops the other way.
    QCOMPARE(walk(Qt::Key_Backtab), backwards(round));
}

void KeyboardTest::everyStopIsScrolledIntoView_data() {
    QTest::addColumn<int>("state");
    for (const auto& [name, state] : allStates()) QTest::newRow(name) << int(state);
}

void KeyboardTest::everyStopIsScrolledIntoView() {
    QFETCH(int, state);
    // The smallest window, where most screens are taller than the window.
    auto app = showApp(quickSettings(), OrvaInstallerApp::minimumWindowSize);
    enter(*app, State(state));
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != app->home());
    QVERIFY2(focusInView(*app), qPrintable(focusName()));
    QWidget* start = QApplication::focusWidget();
    for (int i = 0; i < 16; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(focusInView(*app), qPrintable(focusName()));
        if (QApplication::focusWidget() == start) break;
    }
}

void KeyboardTest::typedAddressLeadsToThePassword() {
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    auto* address = child<QLineEdit>(app.get(), QStringLiteral("addressFieldEdit"));
    address->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(address, QStringLiteral("127.0.0.1"));
    QTest::keyClick(address, Qt::Key_Return);
    redrawn();
    QCOMPARE(app->home()->screen()->objectName(), QStringLiteral("credentialsPage"));
    // The factory attempt runs; the password field has the focus, so what is typed goes into it.
    QTRY_COMPARE(stopOf(QApplication::focusWidget()), QStringLiteral("passwordField"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
    QVERIFY(c.password().endsWith(u'x'));
}

void KeyboardTest::refusedFactoryPasswordFocusesTheEmptyField_data() {
    QTest::addColumn<QString>("focusedBefore");  // empty: the one the screen opened on
    QTest::addColumn<QString>("focusedAfter");
    QTest::newRow("the password field had it") << ""
                                               << "passwordField";
    QTest::newRow("no control had it") << "none"
                                       << "passwordField";
    // The user moved on to the user field meanwhile: the focus stays with them.
    QTest::newRow("the user field had it") << "usernameField"
                                           << "usernameField";
}

void KeyboardTest::refusedFactoryPasswordFocusesTheEmptyField() {
    QFETCH(QString, focusedBefore);
    QFETCH(QString, focusedAfter);
    auto app = showApp();
    enter(*app, State::credentialsChecking);
    InstallerController& c = app->home()->controller();
    QTRY_COMPARE(stopOf(QApplication::focusWidget()), QStringLiteral("passwordField"));
    if (focusedBefore == QStringLiteral("none"))
        app->home()->setFocus();
    else if (!focusedBefore.isEmpty())
        child<QWidget>(app.get(), focusedBefore)->setFocus(Qt::TabFocusReason);
    // The controller refuses the factory password: the field is made anew, empty.
    Fixture::setChecking(c, false);
    Fixture::setFactoryPasswordRejected(c, true);
    c.setPassword({});
    notified(c);
    QCOMPARE(stopOf(QApplication::focusWidget()), focusedAfter);
    auto* field = child<TextField>(app.get(), QStringLiteral("passwordField"));
    QVERIFY(field->text().isEmpty());
    if (focusedAfter != QStringLiteral("passwordField")) return;
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("secret"));
    QCOMPARE(c.password(), QStringLiteral("secret"));
}

void KeyboardTest::backOnTheListFocusesTheControllerLeft() {
    auto app = showApp();
    enter(*app, State::discoveryIdle);
    InstallerController& c = app->home()->controller();
    child<QWidget>(app.get(), QStringLiteral("candidate:10.0.0.3"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    redrawn();
    QCOMPARE(app->home()->screen()->objectName(), QStringLiteral("credentialsPage"));
    QTRY_COMPARE(stopOf(QApplication::focusWidget()), QStringLiteral("passwordField"));
    child<Button>(app.get(), QStringLiteral("backButton"))->click();
    redrawn();
    QCOMPARE(c.page(), InstallerPage::discovery);
    // Back on the list: the row of the controller just left, to choose it again or go on from it.
    QTRY_COMPARE(stopOf(QApplication::focusWidget()), QStringLiteral("candidate:10.0.0.3"));
}

void KeyboardTest::dialogsWalkRound_data() {
    QTest::addColumn<QString>("card");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("restore")
        << "restore"
        << names("backup:orva-3.tgz backup:orva-2.tgz backup:orva-1.tgz cancelButton continueButton");
    QTest::newRow("remove") << "remove" << names("cancelButton continueButton");
}

void KeyboardTest::dialogsWalkRound() {
    QFETCH(QString, card);
    QFETCH(QStringList, order);
    auto app = showApp();
    enter(*app, State::controller);
    ConfirmDialog* dialog = openDialog(*app, card);
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isActiveWindow());
    // The dialog opens on its first control, where Enter does something.
    QCOMPARE(stopOf(QApplication::focusWidget()), order.first());
    QCOMPARE(walk(Qt::Key_Tab), order.join(QStringLiteral(", ")));
    QCOMPARE(walk(Qt::Key_Backtab), backwards(order));
    dialog->reject();
}

void KeyboardTest::focusReturnsToOpener_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("Escape") << 0;
    QTest::newRow("Enter on Отмена") << 1;
    QTest::newRow("window closed") << 2;
}

void KeyboardTest::focusReturnsToOpener() {
    QFETCH(int, how);
    auto app = showApp();
    enter(*app, State::controller);
    auto* card = child<ActionCard>(app.get(), QStringLiteral("action:restore"));
    card->setFocus(Qt::TabFocusReason);
    QTest::keyClick(card, Qt::Key_Return);
    QPointer<ConfirmDialog> dialog = app->home()->screen()->findChild<ConfirmDialog*>();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isActiveWindow());
    if (how == 0) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    if (how == 1) QTest::keyClick(dialog->cancelButton(), Qt::Key_Return);
    if (how == 2) dialog->close();
    QTRY_VERIFY(dialog.isNull());
    QTRY_COMPARE(stopOf(QApplication::focusWidget()), QStringLiteral("action:restore"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(stopOf(QApplication::focusWidget()), QStringLiteral("action:remove"));
}

void KeyboardTest::busyButtonKeepsFocus_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("scan") << "scanButton";
    QTest::newRow("check") << "checkButton";
}

void KeyboardTest::busyButtonKeepsFocus() {
    QFETCH(QString, button);
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    if (button == QStringLiteral("checkButton")) enter(*app, State::credentialsRefusedKeyChanged);
    auto* target = child<Button>(app.get(), button);
    target->setFocus(Qt::TabFocusReason);
    // The screen turns busy, as when the button was pressed: the button says so and keeps the focus.
    if (button == QStringLiteral("scanButton"))
        Fixture::setScan(c, true, false, 0, 0);
    else
        Fixture::setChecking(c, true);
    notified(c);
    QVERIFY(target->busy());
    QCOMPARE(stopOf(QApplication::focusWidget()), button);
    // Pressed while busy, it starts nothing.
    QTest::keyClick(target, Qt::Key_Return);
    QTest::keyClick(target, Qt::Key_Space);
    QCOMPARE(c.scanning(), button == QStringLiteral("scanButton"));
    QCOMPARE(c.checking(), button == QStringLiteral("checkButton"));
}

void KeyboardTest::remadeRowKeepsFocus_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("row");
    QTest::newRow("a host found while a host row has the focus")
        << int(State::discoveryScanning) << "candidate:10.0.0.3";
    QTest::newRow("the cloud version arrives while a card has the focus")
        << int(State::controller) << "action:update";
}

void KeyboardTest::remadeRowKeepsFocus() {
    QFETCH(int, state);
    QFETCH(QString, row);
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    enter(*app, State(state));
    child<QWidget>(app.get(), row)->setFocus(Qt::TabFocusReason);
    // The rows are made anew: the new one of the same name has the focus, still with its ring.
    if (State(state) == State::discoveryScanning)
        Fixture::setCandidates(c, {ControllerCandidate(QStringLiteral("10.0.0.2"), false),
                                   ControllerCandidate(QStringLiteral("10.0.0.3"), true),
                                   ControllerCandidate(QStringLiteral("10.0.0.9"), false)});
    else
        Fixture::setCloud(c, QStringLiteral("9.9.9"), QStringLiteral("abcdef123456"));
    QPointer<QWidget> old = QApplication::focusWidget();
    notified(c);
    QVERIFY(old.isNull());
    QTRY_COMPARE(stopOf(QApplication::focusWidget()), row);
}

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
