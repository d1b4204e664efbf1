// The running and complete screens: step indicators, the engineering log view (collapsed on each new
// screen, taking in only new output, anchored at its end), the result with the local page after the
// operations that leave a gateway to register, the address offered when no browser opens it, and the
// save button with its notice.

#include <QClipboard>
#include <QDir>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "gui_support.h"
#include "ui/pages/complete_page.h"
#include "ui/pages/running_page.h"
#include "ui/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/icon_view.h"
#include "ui/widgets/engineering_log.h"
#include "ui/widgets/notice.h"
#include "ui/widgets/save_report_button.h"
#include "ui/widgets/step_row.h"
#include "ui/widgets/tappable.h"
#include "ui/widgets/text_label.h"

using namespace orva;
using namespace orva::test;

namespace {

std::unique_ptr<OrvaInstallerApp> onRunning(InstallerSettings settings = quickSettings()) {
    auto app = showApp(std::move(settings));
    InstallerController& c = app->home()->controller();
    Fixture::setSteps(c, InstallerController::_stepsFor(InstallerOperation::update));
    Fixture::setPage(c, InstallerPage::running);
    notified(c);
    return app;
}

OperationResult outcome(bool success, const QString& report = QStringLiteral("ORVA Installer\nreport")) {
    return OperationResult(
        success, success ? QStringLiteral("ORVA Gateway установлен") : QStringLiteral("Не получилось"),
        success ? QStringLiteral("Версия 1.4.2. Открой локальную страницу и зарегистрируй дом.")
                : QStringLiteral("Операция завершилась с кодом 3."),
        report);
}

std::unique_ptr<OrvaInstallerApp> onComplete(bool success, std::optional<ControllerInfo> info,
                                             InstallerSettings settings = quickSettings(),
                                             InstallerOperation operation = InstallerOperation::install) {
    auto app = showApp(std::move(settings));
    InstallerController& c = app->home()->controller();
    c.setManualAddress(QStringLiteral("127.0.0.1"));
    Fixture::setInfo(c, info);
    Fixture::setOperation(c, operation);
    Fixture::setResult(c, outcome(success));
    Fixture::setLog(c, QStringLiteral("line one\nline two\n"));
    Fixture::setPage(c, InstallerPage::complete);
    notified(c);
    return app;
}

EngineeringLog* logView(const OrvaInstallerApp& app) {
    return app.home()->screen()->findChild<EngineeringLog*>();
}

// The log view takes output in at most every few tens of milliseconds: waits until it shows all.
void caughtUp(const OrvaInstallerApp& app) {
    LogBox* box = logView(app)->box();
    const InstallerController& c = app.home()->controller();
    QTRY_VERIFY(box->shownLength() == c.log().size() && box->toPlainText().size() <= c.log().size());
    QTest::qWait(5);
}

// Numbered lines of some 40 characters, `count` of them, from `first` on.
QString numberedLines(int count, int first = 0) {
    QString lines;
    for (int i = first; i < first + count; ++i)
        lines += QStringLiteral("ORVA: unpacking module-%1 … ok\n").arg(i);
    return lines;
}

// The line of the box at a height in its view.
QString lineAt(const LogBox& box, int y) {
    return box.lineText(box.lineAt(y));
}

// The last line in the box's view (the empty one after a final line end has no room).
QString lastInView(const LogBox& box) {
    return lineAt(box, box.viewport()->height() - 1);
}

// The text in the box's view, in the box's own coordinates: from the top of its first line to the
// bottom of its last.
QRect textInView(const LogBox& box) {
    const QPoint view = box.viewport()->pos();
    const QRect top = box.textRect(box.lineAt(0)).translated(view);
    const QRect bottom = box.textRect(box.lineAt(box.viewport()->height() - 1)).translated(view);
    return {QPoint(0, top.top()), QPoint(0, bottom.bottom())};
}

void expand(const OrvaInstallerApp& app) {
    QTest::mouseClick(logView(app)->header(), Qt::LeftButton);
    QCoreApplication::processEvents();
}

// Fixed-width fonts that desktops give as their own: the log's layout is tried with each. The GUI
// tests' font configuration holds them (tests/CMakeLists.txt).
const QStringList logFonts{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
                           QStringLiteral("Liberation Mono")};

void fontRows() {
    QTest::addColumn<QString>("font");
    for (const QString& font : logFonts) QTest::newRow(qPrintable(font)) << font;
}

// Opens the log in a font of the family, as the system's fixed-width font would make it.
LogBox* openLog(const OrvaInstallerApp& app, const QString& family) {
    expand(app);
    LogBox* box = logView(app)->box();
    QFont font = OrvaTheme::logFont();
    font.setFamily(family);
    box->setFont(font);
    return box;
}

}  // namespace

class ProgressPagesTest : public QObject {
    Q_OBJECT
private slots:
    void stepRows_data();
    void stepRows();
    void stepsFollowTheController();
    void backupShowsOneStepAtWork();
    void logStartsCollapsedAndOpens();
    void logEmptyText_data();
    void logEmptyText();
    void logTakesInOnlyNewOutput();
    void logReplacedWhenCleared();
    void logLineEnds();
    void logLargeOutputInSlices();
    void logPastItsBound_data();
    void logPastItsBound();
    void logStaysAtItsEnd_data() { fontRows(); }
    void logStaysAtItsEnd();
    void logOpensAtItsEnd();
    void logOpensOnItsLastLine_data();
    void logOpensOnItsLastLine();
    void logLineHeight_data() { fontRows(); }
    void logLineHeight();
    void logSelectedWithKeys();
    void logSelectionWithoutGaps_data() { fontRows(); }
    void logSelectionWithoutGaps();
    void logPaddingEven_data();
    void logPaddingEven();
    void logCollapsedOnEachNewScreen();
    void result_data();
    void result();
    void resultTextsArePlain();
    void toControllerAndToList_data();
    void toControllerAndToList();
    void openGatewayOpensLocalPage();
    void openPageFailureOffersTheAddress_data();
    void openPageFailureOffersTheAddress();
    void saveShowsNotice_data();
    void saveShowsNotice();
    void saveCannotStartTwice();
    void noNoticeAfterLeaving();
};

void ProgressPagesTest::stepRows_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QColor>("iconColor");
    QTest::addColumn<QColor>("titleColor");
    QTest::addColumn<int>("weight");
    QTest::newRow("waiting") << int(RunStepState::waiting) << "radio_button_unchecked" << OrvaTheme::muted()
                             << OrvaTheme::muted() << int(QFont::Medium);
    QTest::newRow("running") << int(RunStepState::running) << "circle" << OrvaTheme::accent()
                             << OrvaTheme::text() << int(QFont::Bold);
    QTest::newRow("done") << int(RunStepState::done) << "check" << OrvaTheme::accent() << OrvaTheme::text()
                          << int(QFont::Medium);
    QTest::newRow("failed") << int(RunStepState::failed) << "close" << OrvaTheme::error() << OrvaTheme::text()
                            << int(QFont::Medium);
}

void ProgressPagesTest::stepRows() {
    QFETCH(int, state);
    QFETCH(QString, icon);
    QFETCH(QColor, iconColor);
    QFETCH(QColor, titleColor);
    QFETCH(int, weight);
    auto app = onRunning();
    InstallerController& c = app->home()->controller();
    Fixture::setStepState(c, QStringLiteral("download"), RunStepState(state));
    notified(c);
    QCOMPARE(child<TextLabel>(app.get(), QStringLiteral("sectionTitle"))->text(),
             QStringLiteral("Готовим контроллер"));
    QVERIFY(!child<TextLabel>(app.get(), QStringLiteral("sectionExplanation"))->isVisible());
    auto* row = child<StepRow>(app.get(), QStringLiteral("step:download"));
    QVERIFY(row);
    QCOMPARE(row->title()->text(), QStringLiteral("Скачиваем официальный установщик"));
    QCOMPARE(row->indicator()->iconName(), icon);
    QCOMPARE(row->indicator()->color(), iconColor);
    QCOMPARE(row->title()->color(), titleColor);
    QCOMPARE(int(row->title()->font().weight()), weight);
}

void ProgressPagesTest::stepsFollowTheController() {
    auto app = onRunning();
    InstallerController& c = app->home()->controller();
    const QList<StepRow*> rows = app->findChildren<StepRow*>();
    QCOMPARE(rows.size(), 5);
    Fixture::setStepState(c, QStringLiteral("controller"), RunStepState::done);
    Fixture::setStepState(c, QStringLiteral("download"), RunStepState::running);
    notified(c);
    QCOMPARE(app->findChildren<StepRow*>(), rows);  // the same rows, changed in place
    QCOMPARE(child<StepRow>(app.get(), QStringLiteral("step:controller"))->state(), RunStepState::done);
    QCOMPARE(child<StepRow>(app.get(), QStringLiteral("step:download"))->state(), RunStepState::running);
    QCOMPARE(child<StepRow>(app.get(), QStringLiteral("step:verify"))->state(), RunStepState::waiting);
    // No control on the running screen.
    QVERIFY(app->home()->screen()->findChildren<Button*>().isEmpty());
}

void ProgressPagesTest::backupShowsOneStepAtWork() {
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    Fixture::setInfo(c, Fixture::Info().build());
    Fixture::setPage(c, InstallerPage::controller);
    notified(c);
    // The backup's script is on its way to the controller: its one step of work runs, alone.
    c.perform(InstallerOperation::backup, std::nullopt);
    redrawn();
    QCOMPARE(app->home()->screen()->objectName(), QStringLiteral("runningPage"));
    QStringList running;
    QStringList titles;
    for (StepRow* row : app->findChildren<StepRow*>()) {
        titles.append(row->title()->text());
        if (row->state() == RunStepState::running) running.append(row->title()->text());
    }
    QCOMPARE(running, QStringList{QStringLiteral("Сохраняем резервную копию")});
    QCOMPARE(titles.size(), 3);
    QVERIFY(!titles.contains(QStringLiteral("Создаём копию")));
    QTRY_COMPARE(c.page(), InstallerPage::complete);
}

void ProgressPagesTest::logStartsCollapsedAndOpens() {
    auto app = onRunning();
    InstallerController& c = app->home()->controller();
    Fixture::setLog(c, QStringLiteral("first\n"));
    notified(c);
    EngineeringLog* log = logView(*app);
    QVERIFY(!log->expanded());
    QVERIFY(!log->box()->isVisible());
    QCOMPARE(log->box()->toPlainText(), QString());  // a closed view holds nothing
    expand(*app);
    QVERIFY(log->expanded());
    QVERIFY(log->box()->isVisible());
    QCOMPARE(log->box()->toPlainText(), QStringLiteral("first\n"));
    QCOMPARE(log->box()->font().pixelSize(), 12);
    // Read only, and selected with the pointer.
    QTest::keyClicks(log->box(), QStringLiteral("typed"));
    QCOMPARE(log->box()->toPlainText(), QStringLiteral("first\n"));
    const QRect line = log->box()->textRect(0);
    QTest::mousePress(log->box()->viewport(), Qt::LeftButton, {}, QPoint(line.left(), line.center().y()));
    QTest::mouseMove(log->box()->viewport(), QPoint(line.left() + 200, line.center().y()));
    QTest::mouseRelease(log->box()->viewport(), Qt::LeftButton, {},
                        QPoint(line.left() + 200, line.center().y()));
    QCOMPARE(log->box()->selectedText(), QStringLiteral("first"));
    QVERIFY(log->box()->height() <= 240);
    expand(*app);
    QVERIFY(!log->expanded());
    QVERIFY(!log->box()->isVisible());
}

void ProgressPagesTest::logEmptyText_data() {
    QTest::addColumn<bool>("complete");
    QTest::newRow("running screen") << false;
    QTest::newRow("complete screen") << true;
}

void ProgressPagesTest::logEmptyText() {
    QFETCH(bool, complete);
    auto app = complete ? onComplete(false, std::nullopt) : onRunning();
    InstallerController& c = app->home()->controller();
    Fixture::setLog(c, {});
    notified(c);
    expand(*app);
    QCOMPARE(logView(*app)->box()->toPlainText(), QString());
    QCOMPARE(logView(*app)->box()->placeholderText(), QStringLiteral("Пока пусто."));
}

void ProgressPagesTest::logTakesInOnlyNewOutput() {
    auto app = onRunning();
    InstallerController& c = app->home()->controller();
    Fixture::setLog(c, QStringLiteral("ORVA_STEP=controller\nchecking\n"));
    notified(c);
    expand(*app);
    LogBox* box = logView(*app)->box();
    // A selection the user made survives new output: the text shown is not set again.
    box->select(0, 4);
    for (int i = 0; i < 50; ++i) {
        Fixture::appendLog(c, QStringLiteral("chunk %1 ").arg(i));
        if (i % 10 == 9) Fixture::appendLog(c, QStringLiteral("\n"));
        Fixture::notify(c);
    }
    redrawn();
    caughtUp(*app);
    QCOMPARE(box->toPlainText(), c.log());
    QCOMPARE(box->shownLength(), c.log().size());
    QCOMPARE(box->selectedText(), QStringLiteral("ORVA"));
}

void ProgressPagesTest::logReplacedWhenCleared() {
    auto app = onRunning();
    InstallerController& c = app->home()->controller();
    Fixture::setLog(c, QStringLiteral("Пробуем заводской пароль на 10.0.0.2…\nold output\n"));
    notified(c);
    expand(*app);
    // A new operation starts from an empty log and prints something of the same or greater length.
    Fixture::setLog(c, QStringLiteral("ORVA_STEP=controller\nsomething quite different and longer\n"));
    notified(c);
    caughtUp(*app);
    QCOMPARE(logView(*app)->box()->toPlainText(), c.log());
    Fixture::setLog(c, QStringLiteral("short"));
    notified(c);
    caughtUp(*app);
    QCOMPARE(logView(*app)->box()->toPlainText(), QStringLiteral("short"));
    Fixture::setLog(c, {});
    notified(c);
    QTest::qWait(2 * EngineeringLog::catchUpMs);
    QCOMPARE(logView(*app)->box()->toPlainText(), QString());
}

void ProgressPagesTest::logLineEnds() {
    auto app = onRunning();
    InstallerController& c = app->home()->controller();
    expand(*app);
    // CR LF, a lone CR, and a CR LF pair split between two chunks all end one line.
    for (const char* chunk : {"a\r\nb\rc\r", "\nd\n"}) {
        Fixture::appendLog(c, QString::fromLatin1(chunk));
        notified(c);
        caughtUp(*app);
    }
    QCOMPARE(logView(*app)->box()->toPlainText(), QStringLiteral("a\nb\nc\nd\n"));
}

void ProgressPagesTest::logLargeOutputInSlices() {
    auto app = onRunning();
    InstallerController& c = app->home()->controller();
    QString big;
    while (big.size() < 5 * LogBox::sliceChars) big += QStringLiteral("ORVA: unpacking module … ok\n");
    Fixture::setLog(c, big);
    notified(c);
    // Opening takes in one slice at once and the rest over the next turns of the event loop.
    logView(*app)->setExpanded(true);
    LogBox* box = logView(*app)->box();
    QCOMPARE(box->shownLength(), LogBox::sliceChars);
    caughtUp(*app);
    QCOMPARE(box->toPlainText(), big);
}

void ProgressPagesTest::logPastItsBound_data() {
    QTest::addColumn<bool>("sameLine");
    QTest::newRow("numbered lines") << false;
    QTest::newRow("the same line over and over") << true;
}

void ProgressPagesTest::logPastItsBound() {
    // Past its bound the log keeps its start and its newest output, the middle left out over and
    // over: the view shows the log as it is at each moment. At its end it shows the newest line;
    // scrolled back into the kept start, or into the kept end, it stays on the lines in view.
    QFETCH(bool, sameLine);
    InstallerSettings settings = quickSettings();
    settings.operationOutputLimit = 64 * 1024;  // the log's half: 32 K characters
    auto app = onRunning(settings);
    InstallerController& c = app->home()->controller();
    expand(*app);
    LogBox* box = logView(*app)->box();
    QScrollBar* bar = box->verticalScrollBar();
    const QString repeated = QStringLiteral("ORVA: unpacking module … ok\n");
    QString top;
    for (int i = 0; i < 40; ++i) {
        const QString chunk = sameLine ? QString(repeated).repeated(100) : numberedLines(100, 100 * i);
        Fixture::appendLog(c, chunk);
        notified(c);
        caughtUp(*app);
        QCOMPARE(box->toPlainText(), c.log());
        if (top.isEmpty()) {
            QVERIFY(box->atEnd());
            QCOMPARE(lastInView(*box), chunk.section(QLatin1Char('\n'), -2, -2));
        } else {
            QCOMPARE(lineAt(*box, 0), top);
        }
        top.clear();
        if (i >= 12 && i < 30) {  // in the kept start
            if (i == 12) bar->setValue(3);
            top = lineAt(*box, 0);
        }
        if (i == 31) {  // in the kept end, a few lines up
            bar->setValue(bar->maximum() - 30);
            top = lineAt(*box, 0);
        }
        if (top.isEmpty()) bar->setValue(bar->maximum());
    }
    QVERIFY(c.logText().leftOut() > 0);
    QVERIFY(box->toPlainText().contains(QStringLiteral("--- середина вывода пропущена")));
}

void ProgressPagesTest::logStaysAtItsEnd() {
    QFETCH(QString, font);
    auto app = onRunning();
    InstallerController& c = app->home()->controller();
    LogBox* box = openLog(*app, font);
    QCOMPARE(QFontInfo(box->font()).family(), font);
    QString lines;
    for (int i = 0; i < 200; ++i) lines += QStringLiteral("line %1\n").arg(i);
    Fixture::setLog(c, lines);
    notified(c);
    caughtUp(*app);
    QTest::qWait(20);
    QCOMPARE(box->height(), 240);
    QScrollBar* bar = box->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    Fixture::appendLog(c, QStringLiteral("newest\n"));
    notified(c);
    caughtUp(*app);
    QCOMPARE(bar->value(), bar->maximum());
    // Scrolled back, the view stays where the user put it.
    bar->setValue(10);
    Fixture::appendLog(c, QStringLiteral("newer still\n"));
    notified(c);
    caughtUp(*app);
    QCOMPARE(bar->value(), 10);

    // A short log makes a short box that does not scroll.
    Fixture::setLog(c, QStringLiteral("one\ntwo\n"));
    notified(c);
    caughtUp(*app);
    QTest::qWait(20);
    QVERIFY(box->height() < 240);
    QCOMPARE(box->verticalScrollBar()->maximum(), 0);

    // A line longer than the box scrolls sideways and still leaves the short log unscrolled.
    Fixture::setLog(c,
                    QStringLiteral("one\n") + QString(600, QLatin1Char('x')) + QStringLiteral("\nthree\n"));
    notified(c);
    caughtUp(*app);
    QTest::qWait(20);
    QVERIFY(box->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(box->verticalScrollBar()->maximum(), 0);
}

void ProgressPagesTest::logOpensAtItsEnd() {
    // A long output, opened after the run: the view shows its last lines from the first moment on
    // and keeps them while it takes in the rest.
    auto app = onComplete(true, std::nullopt);
    InstallerController& c = app->home()->controller();
    const int count = 20 * LogBox::sliceChars / 40;
    Fixture::setLog(c, numberedLines(count));
    notified(c);
    expand(*app);
    LogBox* box = logView(*app)->box();
    const QString newest = QStringLiteral("ORVA: unpacking module-%1 … ok").arg(count - 1);
    int turns = 0;
    while (box->shownLength() < c.log().size()) {
        QVERIFY(box->atEnd());
        QCOMPARE(lastInView(*box), newest);
        QCoreApplication::processEvents();
        QVERIFY(++turns < 1000);
    }
    QVERIFY(turns > 1);  // the window stayed responsive: the log went in over several turns
    QCOMPARE(box->toPlainText(), c.log());

    // A new log, scrolled back while the view takes it in: the lines in view stay in view.
    Fixture::setLog(c, numberedLines(count, count));
    notified(c);
    QTRY_COMPARE(lastInView(*box), QStringLiteral("ORVA: unpacking module-%1 … ok").arg(2 * count - 1));
    QVERIFY(box->shownLength() < c.log().size());
    box->verticalScrollBar()->setValue(1);  // the first line shown may be a part of one
    const QString top = lineAt(*box, 0);
    caughtUp(*app);
    QCOMPARE(box->toPlainText(), c.log());
    QCOMPARE(lineAt(*box, 0), top);
}

void ProgressPagesTest::logOpensOnItsLastLine_data() {
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("log");
    QTest::addColumn<bool>("complete");
    for (const QString& font : logFonts) {
        const QByteArray in = font.toUtf8();
        QTest::addRow("one line, running screen, %s", in.data()) << font << numberedLines(1) << false;
        QTest::addRow("one line, complete screen, %s", in.data()) << font << numberedLines(1) << true;
        QTest::addRow("five lines, running screen, %s", in.data()) << font << numberedLines(5) << false;
        QTest::addRow("five lines, complete screen, %s", in.data()) << font << numberedLines(5) << true;
        QTest::addRow("five lines, no final line end, %s", in.data())
            << font << numberedLines(5).chopped(1) << false;
    }
}

void ProgressPagesTest::logOpensOnItsLastLine() {
    // A short log opens with every line in view, its last line at the bottom, not the empty line
    // after its final line end.
    QFETCH(QString, font);
    QFETCH(QString, log);
    QFETCH(bool, complete);
    auto app = complete ? onComplete(false, std::nullopt) : onRunning();
    InstallerController& c = app->home()->controller();
    Fixture::setLog(c, log);
    notified(c);
    LogBox* box = openLog(*app, font);
    QCOMPARE(QFontInfo(box->font()).family(), font);
    caughtUp(*app);
    QTest::qWait(20);
    const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lineAt(*box, 1), lines.first());
    QCOMPARE(lastInView(*box), lines.last());
    QCOMPARE(box->verticalScrollBar()->value(), 0);
}

void ProgressPagesTest::logLineHeight() {
    // Lines 1.45 times the font's 12 pixels apart, and the box grows by as much per line.
    QFETCH(QString, font);
    auto app = onRunning();
    InstallerController& c = app->home()->controller();
    LogBox* box = openLog(*app, font);
    QCOMPARE(QFontInfo(box->font()).family(), font);
    Fixture::setLog(c, numberedLines(2));
    notified(c);
    caughtUp(*app);
    const int twoLines = box->height();
    Fixture::appendLog(c, numberedLines(10, 2));
    notified(c);
    caughtUp(*app);
    const int tenLinesDown = box->textRect(10).top() - box->textRect(0).top();
    QVERIFY2(qAbs(tenLinesDown - 174) <= 1, qPrintable(QString::number(tenLinesDown)));
    QVERIFY2(qAbs(box->height() - twoLines - 174) <= 1,
             qPrintable(QString::number(box->height() - twoLines)));
}

void ProgressPagesTest::logSelectedWithKeys() {
    // The caret moves with the keys and Shift selects; Ctrl+A selects all and Ctrl+C copies it, each
    // line ended by a line feed; the view follows the caret.
    auto app = onRunning();
    InstallerController& c = app->home()->controller();
    LogBox* box = openLog(*app, logFonts.first());
    Fixture::setLog(c, QStringLiteral("first line\r\nsecond line\n") + numberedLines(100));
    notified(c);
    caughtUp(*app);
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(box->verticalScrollBar()->value(), 0);
    QTest::keyClick(box, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(box->selectedText(), QStringLiteral("first line"));
    QTest::keyClick(box, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(box->selectedText(), QStringLiteral("first line\nsecond lin"));
    QTest::keyClick(box, Qt::Key_Left);
    QTest::keyClick(box, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(box->selectedText(), QStringLiteral("n"));
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(box->atEnd());
    QCOMPARE(box->selectedText(), QString());
    QTest::keyClick(box, Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(box->selectedText(), QStringLiteral("ORVA: unpacking module-99 … ok"));
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), box->toPlainText());
    QVERIFY(box->toPlainText().startsWith(QStringLiteral("first line\nsecond line\n")));
}

void ProgressPagesTest::logSelectionWithoutGaps() {
    // Selected lines are marked over their whole height, with no stripes between them.
    QFETCH(QString, font);
    auto app = onRunning();
    InstallerController& c = app->home()->controller();
    LogBox* box = openLog(*app, font);
    QCOMPARE(QFontInfo(box->font()).family(), font);
    Fixture::setLog(c, numberedLines(4));
    notified(c);
    caughtUp(*app);
    const int gap = (box->textRect(0).bottom() + box->textRect(1).top()) / 2;
    const QPoint between(box->textRect(0).left() + 2, gap);
    const QColor unselected = box->viewport()->grab().toImage().pixelColor(between);
    box->selectAll();
    QCOMPARE_NE(box->viewport()->grab().toImage().pixelColor(between), unselected);
}

void ProgressPagesTest::logPaddingEven_data() {
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("log");
    QTest::addColumn<bool>("scrolls");
    const QString wide = QString(600, QLatin1Char('x')) + QStringLiteral("\n");
    for (const QString& font : logFonts) {
        const QByteArray in = font.toUtf8();
        QTest::addRow("a few lines, %s", in.data()) << font << numberedLines(3) << false;
        QTest::addRow("a few lines, no final line end, %s", in.data())
            << font << numberedLines(3).chopped(1) << false;
        QTest::addRow("more than the box holds, %s", in.data()) << font << numberedLines(200) << true;
        QTest::addRow("a line wider than the box, %s", in.data()) << font << numberedLines(2) + wide << false;
        QTest::addRow("many lines, one wider than the box, %s", in.data())
            << font << numberedLines(100) + wide << true;
    }
}

void ProgressPagesTest::logPaddingEven() {
    // The room above the first line in view equals the room below the last, whether the box holds its
    // lines or scrolls, at its start and at its end, with or without a bar to scroll sideways.
    QFETCH(QString, font);
    QFETCH(QString, log);
    QFETCH(bool, scrolls);
    auto app = onRunning();
    InstallerController& c = app->home()->controller();
    LogBox* box = openLog(*app, font);
    QCOMPARE(QFontInfo(box->font()).family(), font);
    Fixture::setLog(c, log);
    notified(c);
    caughtUp(*app);
    QTest::qWait(20);
    QCOMPARE(box->verticalScrollBar()->maximum() > 0, scrolls);
    for (int value : {box->verticalScrollBar()->maximum(), 0}) {
        box->verticalScrollBar()->setValue(value);
        const QRect text = textInView(*box);
        const int above = text.top();
        const int below = box->height() - 1 - text.bottom();
        QVERIFY2(qAbs(above - below) <= 1,
                 qPrintable(QStringLiteral("%1 above, %2 below").arg(above).arg(below)));
    }
}

void ProgressPagesTest::logCollapsedOnEachNewScreen() {
    auto app = onRunning();
    InstallerController& c = app->home()->controller();
    expand(*app);
    QVERIFY(logView(*app)->expanded());
    Fixture::setLog(c, QStringLiteral("more\n"));
    notified(c);
    QVERIFY(logView(*app)->expanded());  // the choice holds while the screen stays
    Fixture::setResult(c, outcome(true));
    Fixture::setPage(c, InstallerPage::complete);
    notified(c);
    QCOMPARE(app->home()->screen()->objectName(), QStringLiteral("completePage"));
    QVERIFY(!logView(*app)->expanded());
}

void ProgressPagesTest::result_data() {
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("withInfo");
    QTest::addColumn<QString>("lanIp");
    QTest::addColumn<InstallerOperation>("operation");
    QTest::addColumn<bool>("localPage");
    const InstallerOperation install = InstallerOperation::install;
    QTest::newRow("install with a LAN address") << true << true << "192.168.0.220" << install << true;
    QTest::newRow("update") << true << true << "192.168.0.220" << InstallerOperation::update << true;
    QTest::newRow("restore") << true << true << "192.168.0.220" << InstallerOperation::restore << true;
    // The home already has its owner, or the gateway is gone: nothing to register.
    QTest::newRow("manual backup") << true << true << "192.168.0.220" << InstallerOperation::backup << false;
    QTest::newRow("removal") << true << true << "192.168.0.220" << InstallerOperation::remove << false;
    QTest::newRow("success, no LAN address") << true << true << "" << install << false;
    QTest::newRow("success, no info (re-probe failed)") << true << false << "" << install << false;
    QTest::newRow("failure") << false << true << "192.168.0.220" << install << false;
}

void ProgressPagesTest::result() {
    QFETCH(bool, success);
    QFETCH(bool, withInfo);
    QFETCH(QString, lanIp);
    QFETCH(InstallerOperation, operation);
    QFETCH(bool, localPage);
    Fixture::Info info;
    info.lanIp = lanIp;
    auto app = onComplete(success, withInfo ? std::optional<ControllerInfo>(info.build()) : std::nullopt,
                          quickSettings(), operation);
    auto* icon = child<IconView>(app.get(), QStringLiteral("resultIcon"));
    QCOMPARE(icon->iconName(), success ? QStringLiteral("check_circle") : QStringLiteral("error_outline"));
    QCOMPARE(icon->color(), success ? OrvaTheme::accent() : OrvaTheme::error());
    QCOMPARE(child<TextLabel>(app.get(), QStringLiteral("resultTitle"))->text(), outcome(success).title());
    QCOMPARE(child<TextLabel>(app.get(), QStringLiteral("resultMessage"))->text(),
             outcome(success).message());
    QCOMPARE(child<QWidget>(app.get(), QStringLiteral("localPagePanel"))->isVisible(), localPage);
    if (localPage) {
        auto* url = child<TextLabel>(app.get(), QStringLiteral("localUrl"));
        QCOMPARE(url->text(), QStringLiteral("http://192.168.0.220:8088/"));
        QCOMPARE(url->color(), OrvaTheme::accent());
        QVERIFY(url->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(child<Button>(app.get(), QStringLiteral("openGatewayButton"))->isEnabled());
        // Only a fresh install leaves the house to be registered; after an update or a restore it keeps
        // its owner.
        QCOMPARE(child<TextLabel>(app.get(), QStringLiteral("localPageHint"))->text(),
                 operation == InstallerOperation::install
                     ? QStringLiteral("Открой её с телефона или ноутбука в этой же сети и зарегистрируйся — "
                                      "этот аккаунт станет владельцем дома.")
                     : QStringLiteral("Открой её с телефона или ноутбука в этой же сети — дом и его владелец "
                                      "остались прежними."));
    }
    QCOMPARE(child<Button>(app.get(), QStringLiteral("toControllerButton"))->text(),
             QStringLiteral("К контроллеру"));
    QCOMPARE(child<Button>(app.get(), QStringLiteral("toListButton"))->text(),
             QStringLiteral("К списку контроллеров"));
    auto* save = child<SaveReportButton>(app.get(), QStringLiteral("saveReportButton"));
    QCOMPARE(save->text(), QStringLiteral("Сохранить отчёт"));
    QCOMPARE(save->kind(), Button::Kind::outlined);
    QVERIFY(save->isEnabled());
}

void ProgressPagesTest::resultTextsArePlain() {
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    const QString hostile = QStringLiteral("<b>x</b><img src=y>");
    Fixture::setResult(c,
                       OperationResult(false, QStringLiteral("Не получилось"), hostile, QStringLiteral("r")));
    Fixture::setPage(c, InstallerPage::complete);
    notified(c);
    auto* message = child<TextLabel>(app.get(), QStringLiteral("resultMessage"));
    QCOMPARE(message->text(), hostile);
    QCOMPARE(message->textFormat(), Qt::PlainText);
}

void ProgressPagesTest::toControllerAndToList_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("withInfo");
    QTest::addColumn<int>("page");
    QTest::newRow("К контроллеру with info")
        << "toControllerButton" << true << int(InstallerPage::controller);
    QTest::newRow("К контроллеру without info")
        << "toControllerButton" << false << int(InstallerPage::credentials);
    QTest::newRow("К списку контроллеров") << "toListButton" << true << int(InstallerPage::discovery);
}

void ProgressPagesTest::toControllerAndToList() {
    QFETCH(QString, button);
    QFETCH(bool, withInfo);
    QFETCH(int, page);
    auto app =
        onComplete(true, withInfo ? std::optional<ControllerInfo>(Fixture::Info().build()) : std::nullopt);
    InstallerController& c = app->home()->controller();
    QTest::mouseClick(child<Button>(app.get(), button), Qt::LeftButton);
    QCOMPARE(int(c.page()), page);
    if (page == int(InstallerPage::credentials)) QVERIFY(c.checking());  // a new check started
    if (page == int(InstallerPage::discovery)) {
        QVERIFY(!c.info());
        QVERIFY(!c.result());
        QVERIFY(c.log().isEmpty());
        QVERIFY(c.steps().isEmpty());
    }
    QTRY_VERIFY(!c.checking());
}

void ProgressPagesTest::openGatewayOpensLocalPage() {
    QList<QUrl> opened;
    InstallerSettings settings = quickSettings();
    settings.platform.openUrl = [&opened](const QUrl& url) {
        opened.append(url);
        return true;
    };
    auto app = onComplete(true, Fixture::Info().build(), settings);
    QTest::mouseClick(child<Button>(app.get(), QStringLiteral("openGatewayButton")), Qt::LeftButton);
    QTRY_COMPARE(opened.size(), 1);
    QCOMPARE(opened.first(), QUrl(QStringLiteral("http://192.168.0.220:8088/")));
}

void ProgressPagesTest::openPageFailureOffersTheAddress_data() {
    QTest::addColumn<bool>("opens");
    QTest::newRow("a browser opens it") << true;
    QTest::newRow("no browser can be started") << false;
}

void ProgressPagesTest::openPageFailureOffersTheAddress() {
    QFETCH(bool, opens);
    InstallerSettings settings = quickSettings();
    settings.platform.openUrl = [opens](const QUrl&) { return opens; };
    auto app = onComplete(true, Fixture::Info().build(), settings);
    auto* failed = child<QWidget>(app.get(), QStringLiteral("openFailedNotice"));
    QVERIFY(!failed->isVisible());
    QTest::mouseClick(child<Button>(app.get(), QStringLiteral("openGatewayButton")), Qt::LeftButton);
    redrawn();
    QCOMPARE(failed->isVisible(), !opens);
    if (opens) return;
    QCOMPARE(child<TextLabel>(failed, QStringLiteral("noticeBoxText"))->text(),
             QStringLiteral("Страницу не удалось открыть: браузер не запустился. Открой этот адрес сам:"));
    auto* url = child<TextLabel>(failed, QStringLiteral("openFailedUrl"));
    QCOMPARE(url->text(), QStringLiteral("http://192.168.0.220:8088/"));
    QVERIFY(url->textInteractionFlags() & Qt::TextSelectableByMouse);
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(child<Button>(failed, QStringLiteral("copyUrlButton")), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://192.168.0.220:8088/"));
    QCOMPARE(app->home()->notice()->text(), QStringLiteral("Адрес скопирован."));
    // Leaving the screen drops the notice: coming back shows the page as it was first offered.
    QTest::mouseClick(child<Button>(app.get(), QStringLiteral("toControllerButton")), Qt::LeftButton);
    QVERIFY(!app->home()->controller().gatewayOpenFailed());
}

void ProgressPagesTest::saveShowsNotice_data() {
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("report");
    QTest::newRow("saved") << true << true;
    QTest::newRow("no documents folder") << false << true;
    QTest::newRow("no report") << true << false;
}

void ProgressPagesTest::saveShowsNotice() {
    QFETCH(bool, folder);
    QFETCH(bool, report);
    QTemporaryDir documents;
    auto app =
        onComplete(true, std::nullopt,
                   quickSettings(folder ? std::optional<QString>(documents.path()) : std::nullopt));
    InstallerController& c = app->home()->controller();
    if (!report) Fixture::setResult(c, outcome(true, QString()));
    auto* save = child<SaveReportButton>(app.get(), QStringLiteral("saveReportButton"));
    QTest::mouseClick(save, Qt::LeftButton);
    Notice* notice = app->home()->notice();
    QTRY_VERIFY(notice->isVisible());
    const QStringList files = QDir(documents.path()).entryList(QDir::Files);
    if (folder && report) {
        QCOMPARE(files.size(), 1);
        QCOMPARE(notice->text(),
                 QStringLiteral("Отчёт сохранён: ") + documents.path() + QLatin1Char('/') + files.first());
    } else {
        QVERIFY(files.isEmpty());
        QCOMPARE(notice->text(), QStringLiteral("Не удалось сохранить отчёт."));
    }
    // At the bottom of the window, on the notice background, and the button is usable again.
    QCOMPARE(notice->geometry().bottom(), app->home()->height() - 1);
    QVERIFY(!save->busy());
    QCOMPARE(save->text(), QStringLiteral("Сохранить отчёт"));
    QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), Notice::shownMs + 2000);
}

void ProgressPagesTest::saveCannotStartTwice() {
    QTemporaryDir documents;
    int asked = 0;
    QPointer<SaveReportButton> save;
    QString duringText;
    bool duringBusy = false;
    InstallerSettings settings = quickSettings();
    settings.platform.documentsFolder = [&]() -> std::optional<QString> {
        // While the save runs, the button says so and a second press starts nothing.
        ++asked;
        duringText = save->text();
        duringBusy = save->busy();
        QTest::mouseClick(save, Qt::LeftButton);
        return documents.path();
    };
    auto app = onComplete(true, std::nullopt, settings);
    save = child<SaveReportButton>(app.get(), QStringLiteral("saveReportButton"));
    QTest::mouseClick(save, Qt::LeftButton);
    QTRY_VERIFY(app->home()->notice()->isVisible());
    QCOMPARE(asked, 1);
    QCOMPARE(duringText, QStringLiteral("Сохраняем…"));
    QVERIFY(duringBusy);
    QVERIFY(!save->busy());
}

void ProgressPagesTest::noNoticeAfterLeaving() {
    QTemporaryDir documents;
    InstallerController* controller = nullptr;
    InstallerHome* home = nullptr;
    InstallerSettings settings = quickSettings();
    settings.platform.documentsFolder = [&]() -> std::optional<QString> {
        // The user goes back to the list while the report is being written (the folder is asked
        // for on the save's worker thread; the window's thread takes the user's step meanwhile).
        QMetaObject::invokeMethod(
            home,
            [&] {
                controller->back(InstallerPage::discovery);
                QCoreApplication::sendPostedEvents(home, QEvent::MetaCall);
            },
            Qt::BlockingQueuedConnection);
        return documents.path();
    };
    auto app = onComplete(true, std::nullopt, settings);
    controller = &app->home()->controller();
    home = app->home();
    QTest::mouseClick(child<SaveReportButton>(app.get(), QStringLiteral("saveReportButton")), Qt::LeftButton);
    redrawn();
    QTest::qWait(50);
    QCOMPARE(app->home()->screen()->objectName(), QStringLiteral("discoveryPage"));
    QVERIFY(!app->home()->notice()->isVisible());
    QCOMPARE(QDir(documents.path()).entryList(QDir::Files).size(), 1);  // the save itself ran to its end
}

QTEST_MAIN(ProgressPagesTest)
#include "progress_pages_test.moc"
