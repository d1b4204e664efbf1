// The credentials screen: its explanatory texts, the password field's identity, the host-key warning
// with both fingerprints, the log of a failed check, the banner's place during a check, and what its
// fields and buttons call. Checks go to a closed port on loopback, or to one that never speaks SSH.

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <algorithm>

#include "gui_support.h"
#include "ui/pages/credentials_page.h"
#include "ui/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/engineering_log.h"
#include "ui/widgets/section_title.h"
#include "ui/widgets/tappable.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/text_label.h"

using namespace orva;
using namespace orva::test;

namespace {
const QString busyText = QStringLiteral("Пробуем зайти заводским паролем — обычно этого достаточно.");
const QString refusedText = QStringLiteral(
    "Заводской пароль не подошёл — значит его меняли. Введи свой. Он "
    "используется для одного соединения и остаётся на этом компьютере: в "
    "облако он не отправляется.");
const QString factoryText = QStringLiteral(
    "Заводские данные Wiren Board — root / tulipcrane, они уже подставлены. "
    "Пароль используется для одного соединения и остаётся на этом компьютере: "
    "в облако он не отправляется.");

std::unique_ptr<OrvaInstallerApp> onCredentials(bool checking = false, bool rejected = false,
                                                bool factoryAttempt = false) {
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    Fixture::setSelected(c, ControllerCandidate(QStringLiteral("127.0.0.1"), false));
    Fixture::setChecking(c, checking);
    Fixture::setFactoryAttempt(c, factoryAttempt);
    Fixture::setFactoryPasswordRejected(c, rejected);
    if (rejected) c.setPassword({});  // as the controller leaves it after the refusal
    Fixture::setPage(c, InstallerPage::credentials);
    notified(c);
    return app;
}

TextField* passwordField(const QWidget* root) {
    return child<TextField>(root, QStringLiteral("passwordField"));
}

// The redraw done and the layouts settled, so positions are the ones on screen.
void laidOut() {
    redrawn();
    QTest::qWait(20);
}

int yOf(const QWidget* widget) {
    return widget->mapTo(widget->window(), QPoint()).y();
}

// Accepts TCP and never says a word, so a check holds on until its handshake limit.
class SilentPeer : public QTcpServer {
public:
    SilentPeer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) socket->setParent(this);
        });
    }
};
}  // namespace

class CredentialsPageTest : public QObject {
    Q_OBJECT
private slots:
    void texts_data();
    void texts();
    void titleNamesTheChosenHost_data();
    void titleNamesTheChosenHost();
    void fieldsShowAndWriteTheController();
    void passwordFieldIdentity();
    void redrawWhileTypingKeepsPassword();
    void enterInPasswordChecks();
    void checkButtonChecks();
    void backLeadsToDiscovery();
    void hostKeyWarning();
    void forgetKeyForgetsAndChecks();
    void tabOrderTopToBottom();
    void logOfAFailedCheck();
    void bannerLeavesNoGapDuringACheck();
    void nothingSqueezedInASmallWindow();
};

void CredentialsPageTest::texts_data() {
    QTest::addColumn<bool>("checking");
    QTest::addColumn<bool>("rejected");
    QTest::addColumn<bool>("factoryAttempt");
    QTest::addColumn<QString>("explanation");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("checkText");
    QTest::newRow("factory attempt running")
        << true << false << true << busyText << "Подставлен заводской — менял, впиши свой"
        << "Проверяем…";
    // A check of the user's own password says nothing of the factory one.
    QTest::newRow("user's check after the refusal")
        << true << true << false << refusedText << "Заводской tulipcrane не подошёл"
        << "Проверяем…";
    QTest::newRow("user's check, factory never refused")
        << true << false << false << factoryText << "Подставлен заводской — менял, впиши свой"
        << "Проверяем…";
    QTest::newRow("factory password refused")
        << false << true << false << refusedText << "Заводской tulipcrane не подошёл"
        << "Проверить контроллер";
    QTest::newRow("factory password in place")
        << false << false << true << factoryText << "Подставлен заводской — менял, впиши свой"
        << "Проверить контроллер";
}

void CredentialsPageTest::titleNamesTheChosenHost_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("no name") << QString() << QStringLiteral("Вход на контроллер 10.0.0.7");
    QTest::newRow("its name, then the address that is connected to")
        << QStringLiteral("wirenboard-AB12CD34") << QStringLiteral("Вход на контроллер wirenboard-AB12CD34 (10.0.0.7)");
    QTest::newRow("a name as plain text")
        << QStringLiteral("<b>x</b>") << QStringLiteral("Вход на контроллер <b>x</b> (10.0.0.7)");
}

void CredentialsPageTest::titleNamesTheChosenHost() {
    QFETCH(QString, name);
    QFETCH(QString, title);
    auto app = onCredentials();
    InstallerController& c = app->home()->controller();
    Fixture::setSelected(c, ControllerCandidate(QStringLiteral("10.0.0.7"), false, name));
    notified(c);
    auto* label = child<TextLabel>(app.get(), QStringLiteral("sectionTitle"));
    QCOMPARE(label->text(), title);
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

void CredentialsPageTest::texts() {
    QFETCH(bool, checking);
    QFETCH(bool, rejected);
    QFETCH(bool, factoryAttempt);
    QFETCH(QString, explanation);
    QFETCH(QString, note);
    QFETCH(QString, checkText);
    auto app = onCredentials(checking, rejected, factoryAttempt);
    QCOMPARE(child<TextLabel>(app.get(), QStringLiteral("sectionTitle"))->text(),
             QStringLiteral("Вход на контроллер 127.0.0.1"));
    QCOMPARE(child<TextLabel>(app.get(), QStringLiteral("sectionExplanation"))->text(), explanation);
    QCOMPARE(passwordField(app.get())->note()->text(), note);
    QVERIFY(passwordField(app.get())->note()->isVisible());
    auto* check = child<Button>(app.get(), QStringLiteral("checkButton"));
    QCOMPARE(check->text(), checkText);
    QCOMPARE(check->busy(), checking);
    // "Назад" stays usable while a check runs.
    QVERIFY(child<Button>(app.get(), QStringLiteral("backButton"))->isEnabled());
    QVERIFY(!child<QWidget>(app.get(), QStringLiteral("hostKeyBlock"))->isVisible());
    QCOMPARE(
        child<TextLabel>(app.get(), QStringLiteral("readOnlyNote"))->text(),
        QStringLiteral("Сначала только чтение: посмотрим, что за контроллер и что на нём стоит. Ничего не "
                       "изменится, пока ты не выберешь действие."));
    // With a log to show, the log view is there, except during the factory attempt, which has not
    // failed yet.
    InstallerController& c = app->home()->controller();
    Fixture::setLog(c, QStringLiteral("Пробуем заводской пароль на 127.0.0.1…\n"));
    notified(c);
    QCOMPARE(child<QWidget>(app.get(), QStringLiteral("engineeringLog"))->isVisible(),
             !(checking && factoryAttempt));
}

void CredentialsPageTest::fieldsShowAndWriteTheController() {
    auto app = onCredentials();
    InstallerController& c = app->home()->controller();
    auto* user = child<TextField>(app.get(), QStringLiteral("usernameField"));
    auto* port = child<TextField>(app.get(), QStringLiteral("portField"));
    QCOMPARE(user->text(), QStringLiteral("root"));
    QCOMPARE(port->text(), QStringLiteral("9"));
    QCOMPARE(passwordField(app.get())->text(), QStringLiteral("tulipcrane"));
    QCOMPARE(passwordField(app.get())->edit()->echoMode(), QLineEdit::Password);
    QCOMPARE(user->label(), QStringLiteral("Пользователь"));
    QCOMPARE(port->label(), QStringLiteral("SSH-порт"));
    QCOMPARE(passwordField(app.get())->label(), QStringLiteral("Пароль контроллера"));
    // The user field takes two thirds of the row, the port field one third.
    QVERIFY(qAbs(user->width() - 2 * port->width()) < 16);

    QSignalSpy changes(&c, &InstallerController::changed);
    user->edit()->selectAll();
    QTest::keyClicks(user->edit(), QStringLiteral("admin"));
    port->edit()->selectAll();
    QTest::keyClicks(port->edit(), QStringLiteral("2222"));
    passwordField(app.get())->edit()->selectAll();
    QTest::keyClicks(passwordField(app.get())->edit(), QStringLiteral("secret"));
    QCOMPARE(c.username(), QStringLiteral("admin"));
    QCOMPARE(c.port(), QStringLiteral("2222"));
    QCOMPARE(c.password(), QStringLiteral("secret"));
    QCOMPARE(changes.count(), 0);
    // Enter in the user and port fields starts nothing.
    QTest::keyClick(port->edit(), Qt::Key_Return);
    QTest::keyClick(user->edit(), Qt::Key_Return);
    QVERIFY(!c.checking());
    QCOMPARE(changes.count(), 0);
}

void CredentialsPageTest::passwordFieldIdentity() {
    auto app = onCredentials();
    InstallerController& c = app->home()->controller();
    QPointer<TextField> first = passwordField(app.get());
    QCOMPARE(first->identity(), QStringLiteral("pwd-false"));
    first->edit()->selectAll();
    QTest::keyClicks(first->edit(), QStringLiteral("typed"));

    // Any redraw with the flag unchanged keeps the field and what was typed.
    Fixture::setChecking(c, true);
    notified(c);
    QCOMPARE(passwordField(app.get()), first.data());
    QCOMPARE(first->text(), QStringLiteral("typed"));

    // The factory password refused: a new field, showing the controller's (empty) password.
    Fixture::setChecking(c, false);
    Fixture::setFactoryPasswordRejected(c, true);
    c.setPassword({});
    notified(c);
    QVERIFY(first.isNull());
    TextField* second = passwordField(app.get());
    QCOMPARE(second->identity(), QStringLiteral("pwd-true"));
    QCOMPARE(second->text(), QString());
    QCOMPARE(second->note()->text(), QStringLiteral("Заводской tulipcrane не подошёл"));
    QCOMPARE(app->findChildren<TextField*>(QStringLiteral("passwordField")).size(), 1);
}

void CredentialsPageTest::redrawWhileTypingKeepsPassword() {
    auto app = onCredentials(false, true);
    InstallerController& c = app->home()->controller();
    TextField* field = passwordField(app.get());
    field->edit()->setFocus();
    QTest::keyClicks(field->edit(), QStringLiteral("orva-Test"));
    field->edit()->setCursorPosition(2);
    Fixture::setError(c, QStringLiteral("Пароль не подошёл."));
    notified(c);
    // The text stays; the caret goes back to its end.
    QCOMPARE(field->text(), QStringLiteral("orva-Test"));
    QCOMPARE(field->edit()->cursorPosition(), 9);
    QVERIFY(field->edit()->hasFocus());
    // Refilled from the controller: the caret goes to the end.
    c.setPassword(QStringLiteral("tulipcrane"));
    notified(c);
    QCOMPARE(field->text(), QStringLiteral("tulipcrane"));
    QCOMPARE(field->edit()->cursorPosition(), 10);
}

void CredentialsPageTest::enterInPasswordChecks() {
    auto app = onCredentials(false, true);
    InstallerController& c = app->home()->controller();
    TextField* field = passwordField(app.get());
    field->edit()->setFocus();
    QTest::keyClicks(field->edit(), QStringLiteral("pw"));
    QTest::keyClick(field->edit(), Qt::Key_Return);
    // A check that is not silent replaces the log with its first line at once.
    QVERIFY(c.checking());
    QCOMPARE(c.log(), QStringLiteral("Подключаемся к 127.0.0.1…\n"));
    QTRY_VERIFY(!c.checking());
    QVERIFY(c.error());
    QCOMPARE(c.page(), InstallerPage::credentials);
}

void CredentialsPageTest::checkButtonChecks() {
    // A peer that holds the check on until its handshake limit: a refused port could end it before
    // the screen shows it running.
    SilentPeer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    auto app = onCredentials(false, true);
    InstallerController& c = app->home()->controller();
    c.setPort(QString::number(peer.serverPort()));
    QTest::mouseClick(child<Button>(app.get(), QStringLiteral("checkButton")), Qt::LeftButton);
    QVERIFY(c.checking());
    QCOMPARE(c.log(), QStringLiteral("Подключаемся к 127.0.0.1…\n"));
    redrawn();
    QCOMPARE(child<Button>(app.get(), QStringLiteral("checkButton"))->text(), QStringLiteral("Проверяем…"));
    QVERIFY(child<Button>(app.get(), QStringLiteral("checkButton"))->busy());
    QTRY_VERIFY(!c.checking());
    redrawn();
    QVERIFY(!child<Button>(app.get(), QStringLiteral("checkButton"))->busy());
    QVERIFY(child<QWidget>(app.get(), QStringLiteral("errorBanner"))->isVisibleTo(app.get()));
}

void CredentialsPageTest::backLeadsToDiscovery() {
    auto app = onCredentials(true, false);
    InstallerController& c = app->home()->controller();
    QTest::mouseClick(child<Button>(app.get(), QStringLiteral("backButton")), Qt::LeftButton);
    QCOMPARE(c.page(), InstallerPage::discovery);
    QCOMPARE(c.password(), QString());
    redrawn();
    QCOMPARE(app->home()->screen()->objectName(), QStringLiteral("discoveryPage"));
}

void CredentialsPageTest::hostKeyWarning() {
    auto app = onCredentials();
    InstallerController& c = app->home()->controller();
    Fixture::setHostKeyChanged(c, true);
    notified(c);
    auto* block = child<QWidget>(app.get(), QStringLiteral("hostKeyBlock"));
    QVERIFY(block->isVisible());
    auto* text = child<TextLabel>(block, QStringLiteral("hostKeyText"));
    QCOMPARE(text->text(),
             QStringLiteral("Ключ контроллера не совпал с сохранённым. Так бывает после перепрошивки. "
                            "Если контроллер не перепрошивали, не продолжай: в сети может быть чужое "
                            "устройство."));
    QCOMPARE(text->color(), OrvaTheme::muted());
    auto* forget = child<Button>(block, QStringLiteral("forgetHostKeyButton"));
    QCOMPARE(forget->text(), QStringLiteral("Забыть старый ключ и подключиться"));
    QCOMPARE(forget->kind(), Button::Kind::outlined);
    // It stands under the password field.
    QVERIFY(block->mapTo(app.get(), QPoint()).y() > passwordField(app.get())->mapTo(app.get(), QPoint()).y());
    // Both keys, to compare with what the controller itself shows, selectable.
    auto* recorded = child<TextLabel>(block, QStringLiteral("recordedKey"));
    auto* presented = child<TextLabel>(block, QStringLiteral("presentedKey"));
    QCOMPARE(recorded->text(), QStringLiteral("—"));
    Fixture::setHostKeyFingerprints(c,
                                    {{QStringLiteral("SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s")},
                                     QStringLiteral("SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8")});
    notified(c);
    QCOMPARE(recorded->text(), QStringLiteral("SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s"));
    QCOMPARE(presented->text(), QStringLiteral("SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8"));
    QVERIFY(recorded->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(presented->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(recorded->isVisible() && presented->isVisible());
    QVERIFY(yOf(presented) < yOf(forget));
    Fixture::setHostKeyChanged(c, false);
    notified(c);
    QVERIFY(!block->isVisible());
}

void CredentialsPageTest::forgetKeyForgetsAndChecks() {
    auto app = onCredentials();
    InstallerController& c = app->home()->controller();
    const QString path = c.settings().knownHostsPath;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "[127.0.0.1]:9 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIMp6k0fYtZxZ2w1Zb4Pp0X3v7cQk1yYJqg9d0mQzVY8e\n"
            "[10.0.0.9]:9 ssh-ed25519 "
            "AAAAC3NzaC1lZDI1NTE5AAAAIMp6k0fYtZxZ2w1Zb4Pp0X3v7cQk1yYJqg9d0mQzVY8e\n");
    }
    Fixture::setHostKeyChanged(c, true);
    notified(c);
    QTest::mouseClick(child<Button>(app.get(), QStringLiteral("forgetHostKeyButton")), Qt::LeftButton);
    // The key is forgotten off the UI thread; the check starts only once that is done…
    QTRY_VERIFY(c.log().startsWith(QStringLiteral("Подключаемся к 127.0.0.1…\n")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray kept = file.readAll();
    QVERIFY(!kept.contains("[127.0.0.1]:9"));
    QVERIFY(kept.contains("[10.0.0.9]:9"));
    // …and runs to its end.
    QTRY_VERIFY(!c.checking());
}

void CredentialsPageTest::tabOrderTopToBottom() {
    auto app = onCredentials(false, false);
    InstallerController& c = app->home()->controller();
    Fixture::setHostKeyChanged(c, true);
    // The password field made anew still sits in its place in the order.
    Fixture::setFactoryPasswordRejected(c, true);
    notified(c);
    child<TextField>(app.get(), QStringLiteral("usernameField"))->setFocus(Qt::TabFocusReason);
    QStringList order{focusName()};
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.append(focusName());
    }
    QCOMPARE(order, QStringList({QStringLiteral("usernameField"), QStringLiteral("portField"),
                                 QStringLiteral("passwordField"), QStringLiteral("forgetHostKeyButton"),
                                 QStringLiteral("backButton"), QStringLiteral("checkButton")}));
}

void CredentialsPageTest::logOfAFailedCheck() {
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    c.setManualAddress(QStringLiteral("127.0.0.1"));
    QVERIFY(c.useManualAddress());
    redrawn();
    auto* page = qobject_cast<CredentialsPage*>(app->home()->screen());
    QVERIFY(page);
    // The factory attempt has nothing to show while it runs (a refused port may end it at once).
    if (c.checking()) QVERIFY(!page->log()->isVisible());

    // It fails on the closed port: the message sends the user to the log, which is there, closed.
    QTRY_VERIFY(!c.checking());
    redrawn();
    QCOMPARE(c.page(), InstallerPage::credentials);
    QVERIFY(c.error());
    EngineeringLog* log = page->log();
    QVERIFY(log->isVisible());
    QVERIFY(!log->expanded());
    QVERIFY(yOf(log) > yOf(child<Button>(app.get(), QStringLiteral("checkButton"))));
    QTest::mouseClick(log->header(), Qt::LeftButton);
    QVERIFY(log->box()->isVisible());
    QVERIFY(log->box()->toPlainText().startsWith(QStringLiteral("Пробуем заводской пароль на 127.0.0.1…")));

    // The user's own check: the log shows what this check did, and stays open.
    QTest::mouseClick(child<Button>(app.get(), QStringLiteral("checkButton")), Qt::LeftButton);
    redrawn();
    QVERIFY(log->isVisible() && log->expanded());
    QTRY_VERIFY(!c.checking());
    redrawn();
    QVERIFY(log->isVisible() && log->expanded());
    QTRY_VERIFY(log->box()->toPlainText().startsWith(QStringLiteral("Подключаемся к 127.0.0.1…")));
}

void CredentialsPageTest::bannerLeavesNoGapDuringACheck() {
    SilentPeer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    auto app = onCredentials(false, true);
    InstallerController& c = app->home()->controller();
    c.setPort(QString::number(peer.serverPort()));
    c.setPassword(QStringLiteral("typed"));
    auto* check = child<Button>(app.get(), QStringLiteral("checkButton"));
    auto* banner = child<QWidget>(app.get(), QStringLiteral("errorBanner"));
    laidOut();
    const int plain = yOf(check);

    // A first check fails: the banner shows and the button sits lower.
    QTest::mouseClick(check, Qt::LeftButton);
    QTRY_VERIFY(!c.checking());
    laidOut();
    QVERIFY(banner->isVisibleTo(app.get()));
    QVERIFY(yOf(check) > plain);

    // Checked again: the message goes, and its place with it: no empty gap stands while the check runs.
    QTest::mouseClick(check, Qt::LeftButton);
    laidOut();
    QVERIFY(c.checking());
    QVERIFY(!banner->isVisibleTo(app.get()));
    QCOMPARE(yOf(check), plain);
    QTRY_VERIFY(!c.checking());
    laidOut();
    QVERIFY(banner->isVisibleTo(app.get()));

    // Away from the screen the banner goes.
    QTest::mouseClick(child<Button>(app.get(), QStringLiteral("backButton")), Qt::LeftButton);
    redrawn();
    QVERIFY(!child<QWidget>(app.get(), QStringLiteral("errorBanner"))->isVisibleTo(app.get()));
}

void CredentialsPageTest::nothingSqueezedInASmallWindow() {
    // Everything the screen can show at once, in a window that must scroll to hold it.
    auto app = onCredentials(false, true);
    app->resize(1000, 500);
    InstallerController& c = app->home()->controller();
    Fixture::setError(c,
                      QStringLiteral("Не удалось подключиться: Ключ контроллера не совпадает с сохранённым "
                                     "ранее. Если контроллер перепрошивали, забудь старый ключ и подключись "
                                     "снова."));
    Fixture::setHostKeyChanged(c, true);
    Fixture::setHostKeyFingerprints(c,
                                    {{QStringLiteral("SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s")},
                                     QStringLiteral("SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8")});
    Fixture::setLog(c, QStringLiteral("Подключаемся к 127.0.0.1…\nline\nline\n"));
    notified(c);
    qobject_cast<CredentialsPage*>(app->home()->screen())->log()->setExpanded(true);
    // Each element has the height its wrapped text needs at its width: none is laid over another. The
    // layout settles over a few turns of the event loop, more of them on a busy machine.
    const QList<QWidget*> widgets = app->home()->screen()->findChildren<QWidget*>();
    const auto squeezed = [](const QWidget* widget) {
        return widget->isVisible() && widget->hasHeightForWidth() &&
               widget->height() < widget->heightForWidth(widget->width());
    };
    QTest::qWaitFor([&] { return std::none_of(widgets.cbegin(), widgets.cend(), squeezed); }, 5000);
    for (QWidget* widget : widgets) {
        if (!widget->isVisible() || !widget->hasHeightForWidth()) continue;
        QVERIFY2(widget->height() >= widget->heightForWidth(widget->width()),
                 qPrintable(widget->objectName() + QStringLiteral(" is %1 high, needs %2")
                                                       .arg(widget->height())
                                                       .arg(widget->heightForWidth(widget->width()))));
    }
}

QTEST_MAIN(CredentialsPageTest)
#include "credentials_page_test.moc"
