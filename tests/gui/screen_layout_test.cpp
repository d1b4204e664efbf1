// The screens in small windows, on screens of several sizes and with long contents: the confirmation
// dialog sized from its real parts and the window it belongs to, the dark look on every window of the
// application (menus, dialogs), the program's name in every title bar, and what stays in its place when
// something comes or goes (a scroll bar, a notice, another screen).

#include <QClipboard>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>
#include <cmath>

#include "gui_support.h"
#include "screen_states.h"
#include "ui/pages/controller_page.h"
#include "ui/theme.h"
#include "ui/widgets/action_card.h"
#include "ui/widgets/backup_row.h"
#include "ui/widgets/button.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/engineering_log.h"
#include "ui/widgets/notice.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/text_label.h"

using namespace orva;
using namespace orva::test;

namespace {

// The screens the offscreen platform is given, side by side, the laptop and desktop sizes people use.
const QList<QSize> screenSizes{{800, 600}, {1366, 768}, {1920, 1080}};

// The window on the given screen, showing the controller screen of a gateway with its backups.
std::unique_ptr<OrvaInstallerApp> onController(int screen, int backupCount) {
    auto app = std::make_unique<OrvaInstallerApp>(quickSettings());
    Fixture::scanNothing(app->home()->controller());
    QScreen* target = QGuiApplication::screens().at(screen);
    app->setScreen(target);
    app->setGeometry(QRect(target->availableGeometry().topLeft() + QPoint(20, 20), QSize(760, 560)));
    app->show();
    QApplication::setActiveWindow(app.get());
    InstallerController& c = app->home()->controller();
    Fixture::Info info;
    info.backupCount = backupCount;
    info.backups = backups(backupCount);
    Fixture::setInfo(c, info.build());
    Fixture::setPage(c, InstallerPage::controller);
    notified(c);
    return app;
}

// What of the window is cut: a text lower than its lines at its width, a button smaller than it
// wants, a control that reaches past the window's side. Taller content scrolls and is not cut.
QString cut(const QWidget* window) {
    QStringList found;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || widget->window() != window) continue;
        const QString name = widget->objectName().isEmpty()
                                 ? QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
                                       widget->property("text").toString().left(24)
                                 : widget->objectName();
        if (auto* label = qobject_cast<TextLabel*>(widget);
            label && label->height() < label->heightForWidth(label->width()))
            found << name + QStringLiteral(" squeezed to %1 of %2")
                                .arg(label->height())
                                .arg(label->heightForWidth(label->width()));
        if (auto* button = qobject_cast<Button*>(widget);
            button &&
            (button->height() < button->sizeHint().height() || button->width() < button->sizeHint().width()))
            found << name + QStringLiteral(" squeezed");
        if (widget->mapTo(window, QPoint(widget->width() - 1, 0)).x() >= window->width())
            found << name + QStringLiteral(" past the side");
    }
    return found.join(QStringLiteral(", "));
}

// Whether the label has room for all of its text: broken anywhere, the text needs at least its whole
// advance spread over lines as wide as the label. A long word kept on one line, cut at the label's
// edge, leaves too few lines.
QString holdsWhole(const TextLabel* label) {
    const QRect box = label->contentsRect();
    const QFontMetrics metrics(label->font());
    const qint64 room = qint64(box.height() / metrics.height()) * box.width();
    const int needed = metrics.horizontalAdvance(label->text());
    if (room >= needed) return {};
    return QStringLiteral("%1: %2 px of text in %3x%4")
        .arg(label->objectName())
        .arg(needed)
        .arg(box.width())
        .arg(box.height());
}

// The vertical gap between the bottom of `upper` and the top of `lower`'s contents, in `within`.
int gapBetween(const QWidget* upper, const QWidget* lower, const QWidget* within) {
    return lower->mapTo(within, lower->contentsRect().topLeft()).y() -
           upper->mapTo(within, QPoint(0, upper->height())).y();
}

// The leftmost column in rows [top, bottom) of the picture whose colour stands out from the
// background at `from`, searched rightwards from `from`.
int leftInk(const QImage& picture, int from, int top, int bottom) {
    for (int x = from; x < picture.width(); ++x)
        for (int y = top; y < bottom; ++y) {
            const QColor here = picture.pixelColor(x, y);
            const QColor ground = picture.pixelColor(from, y);
            if (std::abs(here.red() - ground.red()) + std::abs(here.green() - ground.green()) +
                    std::abs(here.blue() - ground.blue()) >
                90)
                return x;
        }
    return -1;
}

// Drags the pointer over the label from its first character to past its last one.
void dragOver(TextLabel* label) {
    const QRect box = label->contentsRect();
    const QPoint start = box.topLeft() + QPoint(1, 3);
    const QPoint end = box.bottomRight() - QPoint(0, 3);
    const auto send = [label](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, label->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(label, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, (start + end) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, end, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, end, Qt::NoButton);
}

ConfirmDialog* openDialog(OrvaInstallerApp& app, const QString& card) {
    QTest::mouseClick(child<ActionCard>(&app, QStringLiteral("action:") + card), Qt::LeftButton);
    auto* dialog = app.home()->screen()->findChild<ConfirmDialog*>();
    if (dialog) (void)QTest::qWaitFor([dialog] { return dialog->isVisible(); });
    return dialog;
}

}  // namespace

class ScreenLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void restoreDialogFits_data();
    void restoreDialogFits();
    void dialogTitleIsProgramName();
    void logMenuIsDark();
    void screensFitSmallestWindow_data();
    void screensFitSmallestWindow();
    void keyWarningScrollsNotSqueezed_data();
    void keyWarningScrollsNotSqueezed();
    void completeButtonsWrap();
    void longWordWraps_data();
    void longWordWraps();
    void hostileValuesFit_data();
    void hostileValuesFit();
    void wrappedTextSelects_data();
    void wrappedTextSelects();
    void fieldLabelLinesUpWithText();
    void scanBarGapsEven();
    void restoreDialogFitsSmallestWindow();
    void dialogTextHasNoBoxOfItsOwn_data();
    void dialogTextHasNoBoxOfItsOwn();
    void removeButtonLabelReadable();
    void noticeCoversNoControl();
    void eachScreenOpensAtItsTop();
    void columnKeepsItsPlaceWithAScrollBar();
    void stepsStayWhenTheLinkNoticeComes();
};

void ScreenLayoutTest::restoreDialogFits_data() {
    QTest::addColumn<int>("screen");
    QTest::addColumn<int>("backupCount");
    for (int screen = 0; screen < screenSizes.size(); ++screen) {
        const QByteArray size = QByteArray::number(screenSizes[screen].width()) + 'x' +
                                QByteArray::number(screenSizes[screen].height());
        QTest::newRow("21 backups, " + size) << screen << 21;
        QTest::newRow("3 backups, " + size) << screen << 3;
    }
}

void ScreenLayoutTest::restoreDialogFits() {
    QFETCH(int, screen);
    QFETCH(int, backupCount);
    auto app = onController(screen, backupCount);
    ConfirmDialog* dialog = openDialog(*app, QStringLiteral("restore"));
    QVERIFY(dialog);
    auto* heading = child<TextLabel>(dialog, QStringLiteral("dialogTitle"));
    auto* content = child<QScrollArea>(dialog, QStringLiteral("dialogContent"));
    // The heading wraps to two lines and gets the height of both.
    QVERIFY(heading->height() >= heading->heightForWidth(heading->width()));
    QVERIFY(heading->heightForWidth(heading->width()) > heading->fontMetrics().lineSpacing() * 3 / 2);
    // Heading, list and buttons follow each other without overlapping, all inside the dialog.
    QVERIFY(heading->geometry().bottom() < content->geometry().top());
    const QRect cancel = dialog->cancelButton()->geometry();
    const QRect proceed = dialog->continueButton()->geometry();
    QVERIFY2(content->geometry().bottom() < proceed.top(),
             qPrintable(QStringLiteral("list ends at %1, button starts at %2")
                            .arg(content->geometry().bottom())
                            .arg(proceed.top())));
    QVERIFY(content->geometry().bottom() < cancel.top());
    QVERIFY(proceed.bottom() < dialog->height());
    QCOMPARE(proceed.height(), dialog->continueButton()->sizeHint().height());
    // The dialog fits on its screen, room left for the title bar.
    QVERIFY(dialog->height() <= dialog->screen()->availableGeometry().height() - 40);
    // A short list is shown whole; a long one scrolls to its last row.
    auto* bar = content->verticalScrollBar();
    if (backupCount == 3) QCOMPARE(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    QWidget* last = dialog->rows().last();
    const QRect shown(last->mapTo(content->viewport(), QPoint(0, 0)), last->size());
    QVERIFY(content->viewport()->rect().contains(shown));
    dialog->reject();
}

void ScreenLayoutTest::dialogTitleIsProgramName() {
    auto app = onController(1, 3);
    for (const QString& card : {QStringLiteral("restore"), QStringLiteral("remove")}) {
        ConfirmDialog* dialog = openDialog(*app, card);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("ORVA Installer"));
        // The question stays as the heading.
        QCOMPARE(child<TextLabel>(dialog, QStringLiteral("dialogTitle"))->text(),
                 ConfirmDialog::title(dialog->operation()));
        QPointer<ConfirmDialog> gone = dialog;
        dialog->reject();
        QTRY_VERIFY(gone.isNull());
    }
}

void ScreenLayoutTest::logMenuIsDark() {
    auto app = onController(1, 3);
    InstallerController& c = app->home()->controller();
    Fixture::setLog(c, QStringLiteral("line one\nline two\n"));
    Fixture::setResult(c,
                       OperationResult(true, QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("r")));
    Fixture::setPage(c, InstallerPage::complete);
    notified(c);
    auto* log = app->home()->screen()->findChild<EngineeringLog*>();
    log->setExpanded(true);
    redrawn();
    // The log's own menu, which is how the log is copied, is drawn dark with the screens' text colour.
    QString menuName;
    QColor background;
    QColor text;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* menu = QApplication::activePopupWidget();
        if (!menu) return;
        menuName = QString::fromLatin1(menu->metaObject()->className());
        background = menu->palette().color(QPalette::Window);
        text = menu->palette().color(QPalette::WindowText);
        menu->close();
    });
    look.start();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(20, 10),
                            log->box()->viewport()->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(log->box()->viewport(), &event);
    QTRY_COMPARE(menuName, QStringLiteral("QMenu"));
    QCOMPARE(background, OrvaTheme::windowBackground());
    QCOMPARE(text, OrvaTheme::text());
    // Every scroll bar, the dialog's too, has the thin dark look.
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("QScrollBar")));
}

void ScreenLayoutTest::screensFitSmallestWindow_data() {
    QTest::addColumn<int>("state");
    for (const auto& [name, state] : allStates()) QTest::newRow(name) << int(state);
}

void ScreenLayoutTest::screensFitSmallestWindow() {
    QFETCH(int, state);
    auto app = showApp(quickSettings(), QSize(300, 300));
    // The window cannot be made smaller than its least size.
    QCOMPARE(app->size(), OrvaInstallerApp::minimumWindowSize);
    enter(*app, State(state));
    Fixture::setError(app->home()->controller(), QStringLiteral("Нет ответа от 10.0.0.2."));
    notified(app->home()->controller());
    QCOMPARE(cut(app.get()), QString());
}

void ScreenLayoutTest::keyWarningScrollsNotSqueezed_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1000x600") << QSize(1000, 600);
    QTest::newRow("1000x480") << QSize(1000, 480);
    QTest::newRow("smallest") << OrvaInstallerApp::minimumWindowSize;
    QTest::newRow("1366x768") << QSize(1366, 768);
}

void ScreenLayoutTest::keyWarningScrollsNotSqueezed() {
    QFETCH(QSize, size);
    auto app = showApp(quickSettings(), size);
    enter(*app, State::credentialsRefusedKeyChanged);
    QVERIFY(child<QWidget>(app.get(), QStringLiteral("hostKeyText"))->isVisible());
    QCOMPARE(cut(app.get()), QString());
    // Where the screen is taller than the window, it scrolls down to its last line.
    QScrollBar* bar = app->home()->scrollArea()->verticalScrollBar();
    QCOMPARE(bar->maximum() > 0, size.height() < 700);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    QWidget* note = child<QWidget>(app.get(), QStringLiteral("readOnlyNote"));
    QVERIFY(note->mapTo(app.get(), QPoint(0, note->height())).y() <= app->height());
}

void ScreenLayoutTest::completeButtonsWrap() {
    auto app = showApp(quickSettings(), QSize(1000, 700));
    enter(*app, State::completeFailure);
    auto* first = child<QWidget>(app.get(), QStringLiteral("toControllerButton"));
    auto* save = child<QWidget>(app.get(), QStringLiteral("saveReportButton"));
    // Side by side in a wide window, wrapped onto a second row in the narrowest one.
    QCOMPARE(save->y(), first->y());
    app->resize(OrvaInstallerApp::minimumWindowSize);
    QCoreApplication::processEvents();
    QVERIFY(save->y() > first->y());
    QCOMPARE(cut(app.get()), QString());
}

void ScreenLayoutTest::longWordWraps_data() {
    QTest::addColumn<QString>("label");
    QTest::newRow("error banner") << "errorText";
    QTest::newRow("local page address") << "localUrl";
    QTest::newRow("address the browser did not open") << "openFailedUrl";
    QTest::newRow("save notice") << "noticeText";
}

void ScreenLayoutTest::longWordWraps() {
    QFETCH(QString, label);
    auto app = showApp(quickSettings(), OrvaInstallerApp::minimumWindowSize);
    InstallerController& c = app->home()->controller();
    const QString unbroken = QString(120, QLatin1Char('x'));
    Fixture::setError(c, QStringLiteral("Нет доступа: /home/user/") + unbroken);
    if (label != QStringLiteral("errorText")) {
        Fixture::Info info;
        info.lanIp = QStringLiteral("controller-") + unbroken + QStringLiteral(".local");
        Fixture::setInfo(c, info.build());
        Fixture::setOperation(c, InstallerOperation::install);
        Fixture::setGatewayOpenFailed(c, true);
        Fixture::setResult(
            c, OperationResult(true, QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("report")));
        Fixture::setPage(c, InstallerPage::complete);
    }
    notified(c);
    if (label == QStringLiteral("noticeText"))
        app->home()->notice()->showText(QStringLiteral("Отчёт сохранён: /home/user/") + unbroken +
                                        QStringLiteral(".txt"));
    auto* text = child<TextLabel>(app.get(), label);
    QVERIFY(text->isVisible());
    QVERIFY(text->text().contains(unbroken));
    // The unbroken run is broken over several lines inside the label, none of it cut off.
    QVERIFY(text->heightForWidth(text->width()) > 3 * text->fontMetrics().lineSpacing());
    QCOMPARE(holdsWhole(text), QString());
    QCOMPARE(cut(app.get()), QString());
    QCOMPARE(app->home()->scrollArea()->horizontalScrollBar()->maximum(), 0);
}

void ScreenLayoutTest::hostileValuesFit_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("256 characters, no spaces") << QString(256, QLatin1Char('W'));
    QString replaced;
    while (replaced.size() < 256) replaced += QStringLiteral("WB7\uFFFD\uFFFD");
    QTest::newRow("no spaces, with U+FFFD") << replaced.left(256);
    QTest::newRow("a word, then one long run") << QStringLiteral("Wiren ") + QString(250, QLatin1Char('0'));
}

void ScreenLayoutTest::hostileValuesFit() {
    QFETCH(QString, value);
    auto app = showApp(quickSettings(), OrvaInstallerApp::minimumWindowSize);
    InstallerController& c = app->home()->controller();
    Fixture::Info info;
    info.hostname = info.serial = info.wbVersion = info.freeDisk = value;
    Fixture::setInfo(c, info.build());
    Fixture::setPage(c, InstallerPage::controller);
    notified(c);
    // The window keeps its size and nothing reaches past its side or needs a sideways scroll.
    QCOMPARE(app->size(), OrvaInstallerApp::minimumWindowSize);
    QCOMPARE(cut(app.get()), QString());
    QCOMPARE(app->home()->scrollArea()->horizontalScrollBar()->maximum(), 0);
    for (const char* name : {"sectionTitle", "factSerial", "factWbVersion", "factFreeDisk"}) {
        auto* label = child<TextLabel>(app.get(), QString::fromLatin1(name));
        QCOMPARE(label->text(), value);
        QCOMPARE(holdsWhole(label), QString());
    }
}

void ScreenLayoutTest::wrappedTextSelects_data() {
    QTest::addColumn<QString>("label");
    QTest::newRow("local page address") << "localUrl";
    QTest::newRow("fact value") << "factSerial";
}

void ScreenLayoutTest::wrappedTextSelects() {
    QFETCH(QString, label);
    auto app = showApp(quickSettings(), OrvaInstallerApp::minimumWindowSize);
    InstallerController& c = app->home()->controller();
    const QString unbroken = QString(150, QLatin1Char('7'));
    Fixture::Info info;
    info.lanIp = QStringLiteral("10.0.0.2/") + unbroken;
    info.serial = QStringLiteral("SN-") + unbroken;
    Fixture::setInfo(c, info.build());
    if (label == QStringLiteral("localUrl")) {
        Fixture::setOperation(c, InstallerOperation::install);
        Fixture::setResult(
            c, OperationResult(true, QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("report")));
        Fixture::setPage(c, InstallerPage::complete);
    } else {
        Fixture::setPage(c, InstallerPage::controller);
    }
    notified(c);
    auto* text = child<TextLabel>(app.get(), label);
    QVERIFY(text->heightForWidth(text->width()) > 2 * text->fontMetrics().lineSpacing());
    // The whole value, over all its lines, is selected by the pointer and copied as it is.
    dragOver(text);
    QCOMPARE(text->selectedText(), text->text());
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), text->text());
    if (!(text->textInteractionFlags() & Qt::TextSelectableByKeyboard)) return;
    // With the keys: from the start three characters, one line down, then on to the end.
    text->setFocus();
    QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
    QVERIFY(!text->hasSelectedText());
    for (int i = 0; i < 3; ++i) QTest::keyClick(text, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(text->selectedText(), text->text().left(3));
    QTest::keyClick(text, Qt::Key_Down, Qt::ShiftModifier);
    const QString twoLines = text->selectedText();
    QVERIFY(text->text().startsWith(twoLines));
    QVERIFY(twoLines.size() > 3 && twoLines.size() < text->text().size());
    QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(text->selectedText(), text->text());
}

void ScreenLayoutTest::fieldLabelLinesUpWithText() {
    auto app = showApp(quickSettings(), QSize(1000, 800));
    auto* field = child<TextField>(app.get(), QStringLiteral("addressField"));
    // Text in the field floats the label above it; both begin with the same letter.
    field->refill(QStringLiteral("IP 10.0.0.2"), false);
    field->edit()->clearFocus();
    QCoreApplication::processEvents();
    QVERIFY(field->labelFloats());
    QVERIFY(field->label().startsWith(QLatin1Char('I')));
    const QImage picture = field->grab().toImage();
    const QRect edit(field->edit()->mapTo(field, QPoint(0, 0)), field->edit()->size());
    const int labelLeft = leftInk(picture, 4, 3, edit.top());
    const int textLeft = leftInk(picture, 4, edit.top(), edit.bottom());
    QVERIFY(labelLeft > 4);
    QVERIFY(textLeft > 4);
    QVERIFY2(std::abs(labelLeft - textLeft) <= 1,
             qPrintable(QStringLiteral("label at %1, text at %2").arg(labelLeft).arg(textLeft)));
}

void ScreenLayoutTest::scanBarGapsEven() {
    auto app = showApp(quickSettings(), QSize(1000, 800));
    InstallerController& c = app->home()->controller();
    auto* panel = child<QWidget>(app.get(), QStringLiteral("scanPanel"));
    auto* button = child<QWidget>(app.get(), QStringLiteral("scanButton"));
    auto* bar = child<QWidget>(app.get(), QStringLiteral("scanProgressBar"));
    auto* prompt = child<QWidget>(app.get(), QStringLiteral("emptyListText"));
    const QList<ControllerCandidate> host{ControllerCandidate(QStringLiteral("10.0.0.2"), false)};
    const auto row = [&app] { return child<QWidget>(app.get(), QStringLiteral("candidate:10.0.0.2")); };

    // Scanning: the bar stands as far from the buttons as the prompt, or the first row, from the bar.
    Fixture::setScan(c, true, false, 0, 0);
    notified(c);
    QVERIFY(bar->isVisible() && prompt->isVisible());
    const int gap = gapBetween(button, bar, panel);
    QVERIFY(gap > 0);
    QCOMPARE(gapBetween(bar, prompt, panel), gap);
    Fixture::setCandidates(c, host);
    notified(c);
    QCOMPARE(gapBetween(bar, row(), panel), gap);
    // Without the bar, the list and the prompt stand the same gap under the buttons: no room is kept.
    Fixture::setScan(c, false, true, 254, 254);
    notified(c);
    QVERIFY(!bar->isVisible());
    QCOMPARE(gapBetween(button, row(), panel), gap);
    Fixture::setCandidates(c, {});
    notified(c);
    QCOMPARE(gapBetween(button, prompt, panel), gap);
}

void ScreenLayoutTest::restoreDialogFitsSmallestWindow() {
    // The smallest window at the top of the laptop's screen, a controller with as many backups as the
    // probe lists.
    QScreen* laptop = QGuiApplication::screens().at(1);
    auto app = std::make_unique<OrvaInstallerApp>(quickSettings());
    Fixture::scanNothing(app->home()->controller());
    app->setScreen(laptop);
    app->setGeometry(
        QRect(laptop->availableGeometry().topLeft() + QPoint(40, 0), OrvaInstallerApp::minimumWindowSize));
    app->show();
    QApplication::setActiveWindow(app.get());
    InstallerController& c = app->home()->controller();
    Fixture::Info info;
    info.backupCount = 21;
    info.backups = backups(21);
    Fixture::setInfo(c, info.build());
    Fixture::setPage(c, InstallerPage::controller);
    notified(c);
    ConfirmDialog* dialog = openDialog(*app, QStringLiteral("restore"));
    QVERIFY(dialog);
    // No taller than the window, so that centred on it the dialog's title bar stays on the screen.
    QVERIFY2(dialog->frameGeometry().height() <= app->frameGeometry().height(),
             qPrintable(QStringLiteral("%1 over a window %2 high")
                            .arg(dialog->frameGeometry().height())
                            .arg(app->frameGeometry().height())));
    QVERIFY(dialog->frameGeometry().top() >= laptop->availableGeometry().top());
    QVERIFY(laptop->availableGeometry().contains(dialog->frameGeometry()));
    QCOMPARE(cut(dialog), QString());
    // The list scrolls down to its last row.
    auto* content = child<QScrollArea>(dialog, QStringLiteral("dialogContent"));
    QVERIFY(content->verticalScrollBar()->maximum() > 0);
    QVERIFY(dialog->continueButton()->geometry().bottom() < dialog->height());
    dialog->reject();
}

void ScreenLayoutTest::dialogTextHasNoBoxOfItsOwn_data() {
    QTest::addColumn<QString>("card");
    QTest::newRow("update") << "update";
    QTest::newRow("restore") << "restore";
    QTest::newRow("remove") << "remove";
}

void ScreenLayoutTest::dialogTextHasNoBoxOfItsOwn() {
    QFETCH(QString, card);
    auto app = onController(1, 3);
    ConfirmDialog* dialog = openDialog(*app, card);
    QVERIFY(dialog);
    const QImage picture = dialog->grab().toImage();
    // The commonest colour of the content area is the dialog's own, as at its margin: the text stands
    // on the dialog, not on a box of another shade.
    auto* content = child<QScrollArea>(dialog, QStringLiteral("dialogContent"));
    const QRect area(content->mapTo(dialog, QPoint()), content->size());
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[picture.pixel(x, y)];
    QRgb commonest = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(commonest)) commonest = it.key();
    QCOMPARE(QColor(commonest), QColor(picture.pixel(4, 4)));
    QCOMPARE(QColor(picture.pixel(4, 4)), OrvaTheme::surface());
    dialog->reject();
}

namespace {

// The contrast ratio of two opaque colours, as the accessibility guidelines reckon it.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](double c) {
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    const double x = luminance(a) + 0.05;
    const double y = luminance(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}

}  // namespace

void ScreenLayoutTest::removeButtonLabelReadable() {
    auto app = onController(1, 3);
    ConfirmDialog* dialog = openDialog(*app, QStringLiteral("remove"));
    QVERIFY(dialog);
    Button* proceed = dialog->continueButton();
    // Still the destructive red, with a white label that reads against it.
    const QColor fill = proceed->background();
    QVERIFY(fill.red() > 2 * fill.green() && fill.red() > 2 * fill.blue());
    QCOMPARE(proceed->foreground(), QColor(Qt::white));
    QVERIFY2(contrast(fill, proceed->foreground()) >= 4.5,
             qPrintable(QStringLiteral("%1:1").arg(contrast(fill, proceed->foreground()), 0, 'f', 2)));
    dialog->reject();
}

void ScreenLayoutTest::noticeCoversNoControl() {
    auto app = showApp(quickSettings(), QSize(1000, 640));
    InstallerController& c = app->home()->controller();
    Fixture::Info info;
    Fixture::setInfo(c, info.build());
    Fixture::setOperation(c, InstallerOperation::install);
    Fixture::setGatewayOpenFailed(c, true);
    Fixture::setResult(c,
                       OperationResult(true, QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("r")));
    Fixture::setPage(c, InstallerPage::complete);
    notified(c);
    auto* copy = child<Button>(app.get(), QStringLiteral("copyUrlButton"));
    copy->setFocus(Qt::TabFocusReason);
    copy->click();
    Notice* notice = app->home()->notice();
    QCOMPARE(notice->text(), QStringLiteral("Адрес скопирован."));
    QTRY_VERIFY(notice->isVisible());
    redrawn();
    // The notice has its own strip under the content; no control of the screen lies under it.
    const QRect strip(notice->mapTo(app.get(), QPoint()), notice->size());
    for (Button* button : app->findChildren<Button*>()) {
        if (!button->isVisible()) continue;
        const QRect shown(button->mapTo(app.get(), QPoint()), button->size());
        const QRect viewport(app->home()->scrollArea()->viewport()->mapTo(app.get(), QPoint()),
                             app->home()->scrollArea()->viewport()->size());
        QVERIFY2(!strip.intersects(shown.intersected(viewport)), qPrintable(button->objectName()));
    }
    // The button just pressed stays in sight.
    QTRY_VERIFY(app->home()->scrollArea()->viewport()->rect().contains(
        QRect(copy->mapTo(app->home()->scrollArea()->viewport(), QPoint()), copy->size())));
}

void ScreenLayoutTest::eachScreenOpensAtItsTop() {
    auto app = showApp(quickSettings(), OrvaInstallerApp::minimumWindowSize);
    InstallerController& c = app->home()->controller();
    QList<ControllerCandidate> many;
    for (int i = 2; i < 30; ++i) many.append(ControllerCandidate(QStringLiteral("10.0.0.%1").arg(i), false));
    Fixture::setCandidates(c, many);
    notified(c);
    QScrollBar* bar = app->home()->scrollArea()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    // A host chosen far down the list: the credentials screen opens with its header in sight.
    Fixture::setSelected(c, many.last());
    Fixture::setPage(c, InstallerPage::credentials);
    notified(c);
    QTRY_COMPARE(focusName(), QStringLiteral("passwordField"));
    auto* header = child<QWidget>(app.get(), QStringLiteral("header"));
    QCOMPARE(header->mapTo(app->home()->scrollArea()->viewport(), QPoint()).y(), 30);
    QCOMPARE(bar->value(), 0);
}

void ScreenLayoutTest::columnKeepsItsPlaceWithAScrollBar() {
    auto app = showApp(quickSettings(), QSize(1000, 600));
    InstallerController& c = app->home()->controller();
    QScrollBar* bar = app->home()->scrollArea()->verticalScrollBar();
    const auto columnLeft = [&app] { return app->home()->screen()->mapTo(app.get(), QPoint()).x(); };
    QCOMPARE(bar->maximum(), 0);
    const int without = columnLeft();
    // Enough hosts to need the scroll bar.
    QList<ControllerCandidate> many;
    for (int i = 2; i < 30; ++i) many.append(ControllerCandidate(QStringLiteral("10.0.0.%1").arg(i), false));
    Fixture::setCandidates(c, many);
    notified(c);
    QTRY_VERIFY(bar->maximum() > 0 && bar->isVisible());
    redrawn();
    QCOMPARE(columnLeft(), without);
    // And back.
    Fixture::setCandidates(c, {});
    notified(c);
    QTRY_VERIFY(!bar->isVisible());
    redrawn();
    QCOMPARE(columnLeft(), without);
}

void ScreenLayoutTest::stepsStayWhenTheLinkNoticeComes() {
    auto app = showApp(quickSettings(), QSize(1000, 800));
    InstallerController& c = app->home()->controller();
    Fixture::setSteps(c, InstallerController::_stepsFor(InstallerOperation::update));
    Fixture::setPage(c, InstallerPage::running);
    notified(c);
    auto* steps = child<QWidget>(app.get(), QStringLiteral("stepsPanel"));
    const int before = steps->mapTo(app.get(), QPoint()).y();
    Fixture::setLinkLost(c, true);
    notified(c);
    auto* notice = child<QWidget>(app.get(), QStringLiteral("linkLostNotice"));
    QVERIFY(notice->isVisible());
    redrawn();
    QCOMPARE(steps->mapTo(app.get(), QPoint()).y(), before);
    // The notice stands under the steps, above the log.
    QVERIFY(notice->mapTo(app.get(), QPoint()).y() > before + steps->height() - 1);
}

// The platform is told of the screens before the application starts.
int main(int argc, char** argv) {
    QTemporaryFile config(QDir::tempPath() + QStringLiteral("/orva-screens-XXXXXX.json"));
    if (!config.open()) return 1;
    QJsonArray screens;
    int x = 0;
    for (const QSize& size : screenSizes) {
        screens.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("screen%1").arg(screens.size())},
                                   {QStringLiteral("x"), x},
                                   {QStringLiteral("y"), 0},
                                   {QStringLiteral("width"), size.width()},
                                   {QStringLiteral("height"), size.height()},
                                   {QStringLiteral("logicalDpi"), 96},
                                   {QStringLiteral("logicalBaseDpi"), 96},
                                   {QStringLiteral("dpr"), 1}});
        x += size.width();
    }
    config.write(QJsonDocument(QJsonObject{{QStringLiteral("screens"), screens}}).toJson());
    config.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    QApplication app(argc, argv);
    if (QGuiApplication::screens().size() != screenSizes.size()) {
        qWarning("the offscreen platform did not take the screens");
        return 1;
    }
    ScreenLayoutTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "screen_layout_test.moc"
