// The credentials screen: its three explanatory texts, the password field's identity, the host-key
// warning, and what its fields and buttons call. Checks go to a closed port on loopback.

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include "button.h"
#include "credentials_page.h"
#include "gui_support.h"
#include "section_title.h"
#include "text_field.h"
#include "text_label.h"
#include "theme.h"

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

std::unique_ptr<OrvaInstallerApp> onCredentials(bool checking = false, bool rejected = false) {
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    Fixture::setSelected(c, ControllerCandidate(QStringLiteral("127.0.0.1"), false));
    Fixture::setChecking(c, checking);
    Fixture::setFactoryPasswordRejected(c, rejected);
    if (rejected) c.setPassword({});  // as the controller leaves it after the refusal
    Fixture::setPage(c, InstallerPage::credentials);
    notified(c);
    return app;
}

TextField* passwordField(const QWidget* root) {
    return child<TextField>(root, QStringLiteral("passwordField"));
}
}  // namespace

class CredentialsPageTest : public QObject {
    Q_OBJECT
private slots:
    void texts_data();
    void texts();
    void fieldsShowAndWriteTheController();
    void passwordFieldIdentity();
    void redrawWhileTypingKeepsPassword();
    void enterInPasswordChecks();
    void checkButtonChecks();
    void backLeadsToDiscovery();
    void hostKeyWarning();
    void forgetKeyForgetsAndChecks();
    void tabOrderTopToBottom();
};

void CredentialsPageTest::texts_data() {
    QTest::addColumn<bool>("checking");
    QTest::addColumn<bool>("rejected");
    QTest::addColumn<QString>("explanation");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("checkText");
    QTest::newRow("factory attempt running")
        << true << false << busyText << "Подставлен заводской — менял, впиши свой"
        << "Проверяем…";
    QTest::newRow("user's check running") << true << true << busyText << "Заводской tulipcrane не подошёл"
                                          << "Проверяем…";
    QTest::newRow("factory password refused")
        << false << true << refusedText << "Заводской tulipcrane не подошёл"
        << "Проверить контроллер";
    QTest::newRow("factory password in place")
        << false << false << factoryText << "Подставлен заводской — менял, впиши свой"
        << "Проверить контроллер";
}

void CredentialsPageTest::texts() {
    QFETCH(bool, checking);
    QFETCH(bool, rejected);
    QFETCH(QString, explanation);
    QFETCH(QString, note);
    QFETCH(QString, checkText);
    auto app = onCredentials(checking, rejected);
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
    auto app = onCredentials(false, true);
    InstallerController& c = app->home()->controller();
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
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray kept = file.readAll();
    QVERIFY(!kept.contains("[127.0.0.1]:9"));
    QVERIFY(kept.contains("[10.0.0.9]:9"));
    // …and a check follows.
    QCOMPARE(c.log(), QStringLiteral("Подключаемся к 127.0.0.1…\n"));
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

QTEST_MAIN(CredentialsPageTest)
#include "credentials_page_test.moc"
