// The application view and the home frame: title, header, error banner, one screen per page (kept
// while the page stays, made anew when it changes), coalesced redraws and the bounded column.

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "gui_support.h"
#include "ui/pages/screen.h"
#include "ui/theme.h"
#include "ui/widgets/candidate_row.h"
#include "ui/widgets/header.h"
#include "ui/widgets/text_label.h"

using namespace orva;
using namespace orva::test;

namespace {

// Counts the widgets added under one parent: each candidate row built adds one.
class WidgetsAdded : public QObject {
public:
    // Number of widget children added to the watched object since the filter was installed.
    int count = 0;

protected:
    // Counts only ChildAdded events whose child is a widget, and passes every event on, so
    // filtering changes nothing for the watched list.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType())
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// Finds the error banner anywhere under the app view by its objectName.
QWidget* banner(const OrvaInstallerApp& app) {
    return child<QWidget>(&app, QStringLiteral("errorBanner"));
}

}  // namespace

// Each test builds a fresh view with showApp and drives the controller through the fixture,
// reading widgets only after a redraw has run.
class HomeTest : public QObject {
    Q_OBJECT
private slots:
    void startsOnDiscovery();
    void bannerFollowsError_data();
    void bannerFollowsError();
    void pageAndErrorChangeTogether();
    void screenKeptWhilePageStays();
    void redrawsAreCoalesced();
    void columnIsBoundedAndCentred_data();
    void columnIsBoundedAndCentred();
    void contentScrollsWithHeader();
    void endsWhileACheckRuns();
    void interactiveWidgetsAreNamed_data();
    void interactiveWidgetsAreNamed();
};

void HomeTest::startsOnDiscovery() {
    auto app = showApp();
    QCOMPARE(app->windowTitle(), QStringLiteral("ORVA Installer"));
    QCOMPARE(app->palette().color(QPalette::Window), OrvaTheme::windowBackground());
    auto* header = child<Header>(app.get(), QStringLiteral("header"));
    QVERIFY(header && header->isVisible());
    QStringList texts;
    // The header must hold exactly these two labels, in this order.
    for (TextLabel* label : header->findChildren<TextLabel*>()) texts.append(label->text());
    QCOMPARE(texts,
             QStringList({QStringLiteral("ORVA Installer"), QStringLiteral("Подключение Wiren Board")}));
    QVERIFY(!banner(*app)->isVisibleTo(app.get()));
    QCOMPARE(app->home()->screen()->objectName(), QStringLiteral("discoveryPage"));
    QCOMPARE(app->home()->controller().page(), InstallerPage::discovery);
}

// Rows cover a single line, several lines, and markup that must stay literal text.
void HomeTest::bannerFollowsError_data() {
    QTest::addColumn<QString>("error");
    QTest::newRow("one line") << "Контроллер не ответил. Проверь адрес и что он включён.";
    QTest::newRow("several lines") << "Не удалось подключиться: first\nsecond\nthird";
    QTest::newRow("markup stays text") << "<b>x</b><img src=y>";
}

// The banner shows the exact error in plain format, sits between header and screen, and hides once
// the error is cleared to nullopt.
void HomeTest::bannerFollowsError() {
    QFETCH(QString, error);
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    Fixture::setError(c, error);
    notified(c);
    QVERIFY(banner(*app)->isVisible());
    auto* text = child<TextLabel>(banner(*app), QStringLiteral("errorText"));
    QCOMPARE(text->text(), error);
    QCOMPARE(text->textFormat(), Qt::PlainText);
    // Between the header and the screen.
    const int y = banner(*app)->mapTo(app.get(), QPoint()).y();
    QVERIFY(y > child<QWidget>(app.get(), QStringLiteral("header"))->mapTo(app.get(), QPoint()).y());
    QVERIFY(y < app->home()->screen()->mapTo(app.get(), QPoint()).y());
    Fixture::setError(c, std::nullopt);
    notified(c);
    QVERIFY(!banner(*app)->isVisibleTo(app.get()));
}

void HomeTest::pageAndErrorChangeTogether() {
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    Fixture::setSelected(c, ControllerCandidate(QStringLiteral("127.0.0.1"), false));
    Fixture::setPage(c, InstallerPage::credentials);
    Fixture::setError(c, QStringLiteral("Пароль не подошёл."));
    notified(c);
    QVERIFY(banner(*app)->isVisible());
    // back is called on the controller directly; one redraw must then show both the new page and
    // the cleared error.
    c.back(InstallerPage::discovery);
    redrawn();
    QVERIFY(!banner(*app)->isVisibleTo(app.get()));
    QCOMPARE(app->home()->screen()->objectName(), QStringLiteral("discoveryPage"));
}

// A notify on the same page keeps the same Screen object; a page change removes it; returning
// builds a new one.
void HomeTest::screenKeptWhilePageStays() {
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    // QPointer goes null when the screen is deleted, which tells deleted apart from hidden.
    QPointer<Screen> discovery = app->home()->screen();
    Fixture::setScan(c, true, false, 16, 254);
    notified(c);
    QCOMPARE(app->home()->screen(), discovery.data());

    Fixture::setSelected(c, ControllerCandidate(QStringLiteral("127.0.0.1"), false));
    Fixture::setPage(c, InstallerPage::credentials);
    notified(c);
    QCOMPARE(app->home()->screen()->objectName(), QStringLiteral("credentialsPage"));
    QTRY_VERIFY(discovery.isNull());  // the old screen is gone, not hidden

    // Back on the same page: a new screen, not the old one brought back.
    Fixture::setPage(c, InstallerPage::discovery);
    notified(c);
    QCOMPARE(app->home()->screen()->objectName(), QStringLiteral("discoveryPage"));
    QTRY_COMPARE(app->findChildren<Screen*>().size(), 1);
}

// A hundred setCandidates and notify calls run without the event loop, so rows may only be built
// when events run afterwards.
void HomeTest::redrawsAreCoalesced() {
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    WidgetsAdded rowsBuilt;
    child<QWidget>(app.get(), QStringLiteral("candidateList"))->installEventFilter(&rowsBuilt);
    qsizetype last = 0;
    for (int round = 0; round < 100; ++round) {
        QList<ControllerCandidate> candidates;
        // round % 3 gives one to three candidates; the last round, 99, gives 99 % 3 = 0 and so one
        // candidate, 10.0.99.2.
        for (int i = 0; i <= round % 3; ++i)
            candidates.append(ControllerCandidate(QStringLiteral("10.0.%1.%2").arg(round).arg(i + 2), false));
        Fixture::setCandidates(c, candidates);
        Fixture::notify(c);
        last = candidates.size();
    }
    // Nothing is drawn during the notifications themselves…
    QCOMPARE(rowsBuilt.count, 0);
    redrawn();
    // …and one redraw at the end of the turn builds the last list, once.
    QCOMPARE(rowsBuilt.count, int(last));
    QCOMPARE(app->findChildren<CandidateRow*>().size(), last);
}

void HomeTest::columnIsBoundedAndCentred_data() {
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("columnWidth");
    QTest::newRow("wide window") << 1400 << 880;
    // 640 - 60 = 580; the test then also takes off the scroll bar's room.
    QTest::newRow("narrow window") << 640 << 640 - 60;  // less the room of a scroll bar
}

void HomeTest::columnIsBoundedAndCentred() {
    QFETCH(int, windowWidth);
    QFETCH(int, columnWidth);
    auto app = showApp(quickSettings(), QSize(windowWidth, 900));
    redrawn();
    QWidget* screen = app->home()->screen();
    // Centred in the room the content has beside a scroll bar, whether one shows or not.
    QScrollBar* bar = app->home()->scrollArea()->verticalScrollBar();
    QVERIFY(!bar->isVisible());
    const int barRoom = bar->sizeHint().width();
    QVERIFY(barRoom > 0);
    // Width is the lesser of the expected column and the window less 60 and the bar's room; at
    // 1400 this is min(880, 1340 - barRoom).
    QTRY_COMPARE(screen->width(), std::min(columnWidth, windowWidth - 60 - barRoom));
    const QWidget* viewport = app->home()->scrollArea()->viewport();
    const int left = screen->mapTo(viewport, QPoint()).x();
    // The right margin excludes the bar's room, so left and right match within one pixel whether
    // or not the bar shows.
    const int right = viewport->width() - barRoom - (left + screen->width());
    QVERIFY2(qAbs(left - right) <= 1, qPrintable(QStringLiteral("%1 vs %2").arg(left).arg(right)));
    // At least half of the 60 reserved pixels lies to the left.
    QVERIFY(left >= 30);
}

void HomeTest::contentScrollsWithHeader() {
    auto app = showApp(quickSettings(), QSize(900, 400));
    InstallerController& c = app->home()->controller();
    QList<ControllerCandidate> many;
    // i runs from 2 to 39, giving 38 rows, enough to overflow a 400 px high window.
    for (int i = 2; i < 40; ++i) many.append(ControllerCandidate(QStringLiteral("10.0.0.%1").arg(i), false));
    Fixture::setCandidates(c, many);
    notified(c);
    QScrollBar* bar = app->home()->scrollArea()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    auto* header = child<QWidget>(app.get(), QStringLiteral("header"));
    const int before = header->mapTo(app.get(), QPoint()).y();
    bar->setValue(bar->maximum());
    // The header moves up with the content, so it is inside the scrolled area.
    QVERIFY(header->mapTo(app.get(), QPoint()).y() < before);  // not pinned
}

// Starts a check on loopback through the manual address, then destroys the view while the check is
// still out; the wait runs events afterwards so any late reply is handled within the test.
void HomeTest::endsWhileACheckRuns() {
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    c.setManualAddress(QStringLiteral("127.0.0.1"));
    QVERIFY(c.useManualAddress());
    QVERIFY(c.checking());
    app.reset();  // the controller is disposed with its check still out
    QTest::qWait(500);
}

// One row per page, named by its enum number.
void HomeTest::interactiveWidgetsAreNamed_data() {
    QTest::addColumn<int>("page");
    for (InstallerPage page : {InstallerPage::discovery, InstallerPage::credentials,
                               InstallerPage::controller, InstallerPage::running, InstallerPage::complete})
        QTest::newRow(QByteArray::number(int(page)).constData()) << int(page);
}

// Sets every piece of state the pages draw, so each page shows its controls, then collects visible
// tab-focusable widgets that have no objectName.
void HomeTest::interactiveWidgetsAreNamed() {
    QFETCH(int, page);
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    Fixture::Info info;
    info.backupCount = 1;
    Fixture::setCandidates(c, {ControllerCandidate(QStringLiteral("10.0.0.2"), true)});
    Fixture::setScan(c, true, false, 16, 254);
    Fixture::setSelected(c, ControllerCandidate(QStringLiteral("10.0.0.2"), true));
    Fixture::setHostKeyChanged(c, true);
    Fixture::setInfo(c, info.build());
    // The step list is the one _stepsFor returns for the update operation.
    Fixture::setSteps(c, InstallerController::_stepsFor(InstallerOperation::update));
    Fixture::setResult(c,
                       OperationResult(true, QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("r")));
    Fixture::setError(c, QStringLiteral("e"));
    Fixture::setPage(c, InstallerPage(page));
    notified(c);
    QStringList unnamed;
    for (QWidget* widget : app->findChildren<QWidget*>())
        if (widget->isVisibleTo(app.get()) && (widget->focusPolicy() & Qt::TabFocus) &&
            widget->objectName().isEmpty())
            unnamed.append(QString::fromLatin1(widget->metaObject()->className()));
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
}

QTEST_MAIN(HomeTest)
#include "home_test.moc"
