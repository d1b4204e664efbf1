// The discovery screen: which controls, texts and rows each scan state shows, and what its controls
// call. Scans probe no address here (the fixture's empty prefix source).

#include <QSignalSpy>
#include <QtTest>

#include "gui_support.h"
#include "ui/pages/discovery_page.h"
#include "ui/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/candidate_row.h"
#include "ui/widgets/icon_view.h"
#include "ui/widgets/progress_line.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/text_label.h"

using namespace orva;
using namespace orva::test;

namespace {
// The idle text of the empty-list label: scanStates expects it before any scan and while a scan
// has started but has no host yet.
const QString prompt =
    QStringLiteral("Нажми «Найти контроллеры» — обойдём вашу сеть и покажем, что откликнулось.");
// The text the empty-list label shows once a scan is finished with no candidates, both when every
// address was walked and when there was no network to walk.
const QString noneFound = QStringLiteral(
    "Контроллеров не нашлось. Проверь, что Wiren Board включён и в этой же "
    "сети, или введи его адрес вручную ниже.");
}  // namespace

// Each test builds a fresh view with showApp, sets controller state through the fixture, calls
// notified so the coalesced redraw runs, then finds widgets by objectName.
class DiscoveryPageTest : public QObject {
    Q_OBJECT
private slots:
    void scanStates_data();
    void scanStates();
    void candidateRows_data();
    void candidateRows();
    void hostTextIsPlain();
    void scanButtonScans();
    void stopButtonStops();
    void rowChoosesCandidate();
    void addressFieldWritesWithoutRedraw();
    void redrawWhileTypingKeepsText();
    void enterAndNextUseTypedAddress_data();
    void enterAndNextUseTypedAddress();
    void tabOrderTopToBottom();
};

// Each row is one scan state: the controller's scanning and finished flags, the done and total
// counts, and how many candidates exist, followed by what the page must show for that state.
void DiscoveryPageTest::scanStates_data() {
    QTest::addColumn<bool>("scanning");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("hosts");
    QTest::addColumn<QString>("scanText");
    QTest::addColumn<bool>("stopShown");
    QTest::addColumn<QString>("progress");  // empty: no progress text
    QTest::addColumn<int>("bar");           // -1 none, 0 indeterminate, else percent
    QTest::addColumn<QString>("listText");  // empty: the rows stand there

    QTest::newRow("before the first scan")
        << false << false << 0 << 0 << 0 << "Найти контроллеры" << false << "" << -1 << prompt;
    QTest::newRow("started, total unknown")
        << true << false << 0 << 0 << 0 << "Ищем…" << true << "" << 0 << prompt;
    // Worked number: 64 of 254 is about 0.252, which rounds to 25 percent; with one host found,
    // the empty-list label hides and one row stands in its place.
    QTest::newRow("running, first host found")
        << true << false << 64 << 254 << 1 << "Ищем…" << true << "64 из 254" << 25 << "";
    // Finished with done equal to total: the bar hides but the count text stays, and the
    // none-found text takes the list's place.
    QTest::newRow("ran through, nothing found") << false << true << 254 << 254 << 0 << "Найти контроллеры"
                                                << false << "254 из 254" << -1 << noneFound;
    // Neither scanning nor finished means stopped: the counts keep the last progress, the bar and
    // stop button hide, and the two rows stand, so no list text shows.
    QTest::newRow("stopped, workers finishing")
        << false << false << 100 << 254 << 2 << "Найти контроллеры" << false << "100 из 254" << -1 << "";
    // Finished with a zero total shows no count text at all, yet gives the same none-found text as
    // a full scan.
    QTest::newRow("no local network")
        << false << true << 0 << 0 << 0 << "Найти контроллеры" << false << "" << -1 << noneFound;
}

void DiscoveryPageTest::scanStates() {
    QFETCH(bool, scanning);
    QFETCH(bool, finished);
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(int, hosts);
    QFETCH(QString, scanText);
    QFETCH(bool, stopShown);
    QFETCH(QString, progress);
    QFETCH(int, bar);
    QFETCH(QString, listText);

    auto app = showApp();
    InstallerController& c = app->home()->controller();
    QList<ControllerCandidate> candidates;
    // Addresses start at .2 and rise by one, so each row gets a distinct objectName; none has the
    // gateway flag.
    for (int i = 0; i < hosts; ++i)
        candidates.append(ControllerCandidate(QStringLiteral("10.0.0.%1").arg(i + 2), false));
    Fixture::setCandidates(c, candidates);
    Fixture::setScan(c, scanning, finished, done, total);
    notified(c);

    auto* scan = child<Button>(app.get(), QStringLiteral("scanButton"));
    QVERIFY(scan);
    QCOMPARE(scan->text(), scanText);
    // Busy while scanning: drawn disabled, pressing it starts nothing, and it keeps the focus it has.
    QCOMPARE(scan->busy(), scanning);
    QCOMPARE(child<Button>(app.get(), QStringLiteral("stopButton"))->isVisible(), stopShown);
    auto* progressText = child<TextLabel>(app.get(), QStringLiteral("scanProgressText"));
    // The progress label is visible exactly when the row expects text, and its text is compared
    // only then.
    QCOMPARE(progressText->isVisible(), !progress.isEmpty());
    if (!progress.isEmpty()) QCOMPARE(progressText->text(), progress);
    auto* progressBar = child<ProgressLine>(app.get(), QStringLiteral("scanProgressBar"));
    QCOMPARE(progressBar->isVisible(), bar >= 0);
    // An indeterminate bar has an empty fraction; otherwise the fraction times 100 is rounded and
    // compared with the percent, as in 0.252 giving 25.
    if (bar == 0) QVERIFY(!progressBar->fraction().has_value());
    if (bar > 0) QCOMPARE(qRound(*progressBar->fraction() * 100), bar);
    auto* empty = child<TextLabel>(app.get(), QStringLiteral("emptyListText"));
    // The empty-list label and the rows exclude each other in the data: an empty listText means
    // rows stand, and the CandidateRow count confirms how many.
    QCOMPARE(empty->isVisible(), !listText.isEmpty());
    if (!listText.isEmpty()) QCOMPARE(empty->text(), listText);
    QCOMPARE(app->findChildren<CandidateRow*>().size(), hosts);
}

// Each row varies one candidate's gateway flag and name; the icon, its colour and the status line
// follow from the flag alone, the name line from the name.
void DiscoveryPageTest::candidateRows_data() {
    QTest::addColumn<bool>("hasGateway");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QColor>("iconColor");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("nameLine");  // none when empty
    QTest::newRow("gateway answered")
        << true << QString() << "check_circle" << OrvaTheme::accent() << "ORVA уже установлен" << QString();
    QTest::newRow("SSH only")
        << false << QString() << "developer_board" << OrvaTheme::muted() << "Отвечает по SSH" << QString();
    // A name of this prefix-and-serial form gains the serial after a middle dot, while the other
    // host's name in the next row is shown unchanged.
    QTest::newRow("a Wiren Board's name")
        << true << QStringLiteral("wirenboard-AB12CD34") << "check_circle" << OrvaTheme::accent()
        << "ORVA уже установлен" << QStringLiteral("wirenboard-AB12CD34 · серийный номер AB12CD34");
    QTest::newRow("another host's name") << false << QStringLiteral("homeserver") << "developer_board"
                                         << OrvaTheme::muted() << "Отвечает по SSH" << QStringLiteral("homeserver");
}

// Two candidates are set with the tested one first, so the vertical position check proves the rows
// keep the controller's order.
void DiscoveryPageTest::candidateRows() {
    QFETCH(bool, hasGateway);
    QFETCH(QString, name);
    QFETCH(QString, icon);
    QFETCH(QColor, iconColor);
    QFETCH(QString, status);
    QFETCH(QString, nameLine);
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    // The list is shown in the controller's order.
    Fixture::setCandidates(c, {ControllerCandidate(QStringLiteral("10.0.0.7"), hasGateway, name),
                               ControllerCandidate(QStringLiteral("192.168.0.3"), false)});
    notified(c);
    const QList<CandidateRow*> rows = app->findChildren<CandidateRow*>();
    QCOMPARE(rows.size(), 2);
    // Rows are named "candidate:" followed by the candidate's IP.
    auto* row = child<CandidateRow>(app.get(), QStringLiteral("candidate:10.0.0.7"));
    QVERIFY(row);
    QVERIFY(row->geometry().top() <
            child<CandidateRow>(app.get(), QStringLiteral("candidate:192.168.0.3"))->geometry().top());
    auto* iconView = child<IconView>(row, QStringLiteral("candidateIcon"));
    QCOMPARE(iconView->iconName(), icon);
    QCOMPARE(iconView->color(), iconColor);
    QCOMPARE(child<TextLabel>(row, QStringLiteral("candidateAddress"))->text(), QStringLiteral("10.0.0.7"));
    QCOMPARE(child<TextLabel>(row, QStringLiteral("candidateStatus"))->text(), status);
    // findChild is used directly so a row without a name label gives null, which maps to the empty
    // expected name line.
    auto* nameLabel = row->findChild<TextLabel*>(QStringLiteral("candidateName"));
    QCOMPARE(nameLabel ? nameLabel->text() : QString(), nameLine);
    // When present, the name line sits wholly above the address line.
    if (nameLabel)
        QVERIFY(nameLabel->geometry().bottom() <
                child<TextLabel>(row, QStringLiteral("candidateAddress"))->geometry().top());
    // A row without a name is the same as before names came.
    QVERIFY(!child<CandidateRow>(app.get(), QStringLiteral("candidate:192.168.0.3"))
                 ->findChild<TextLabel*>(QStringLiteral("candidateName")));
}

// Markup in both address and name must be shown literally, with plain text format on each label,
// so no tag is rendered.
void DiscoveryPageTest::hostTextIsPlain() {
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    const QString hostile = QStringLiteral("<b>x</b><img src=y>");
    Fixture::setCandidates(c, {ControllerCandidate(hostile, false, hostile)});
    notified(c);
    // Only one row exists, so looking the labels up from the app root finds that row's labels.
    for (const char* label : {"candidateAddress", "candidateName"}) {
        auto* text = child<TextLabel>(app.get(), QString::fromLatin1(label));
        QCOMPARE(text->text(), hostile);
        QCOMPARE(text->textFormat(), Qt::PlainText);
    }
}

// A stale error is set first so the click can be seen to clear it.
void DiscoveryPageTest::scanButtonScans() {
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    Fixture::setError(c, QStringLiteral("old message"));
    notified(c);
    QTest::mouseClick(child<Button>(app.get(), QStringLiteral("scanButton")), Qt::LeftButton);
    // No network to scan: the scan ends at once with its "nothing found" text and no counts.
    QTRY_VERIFY(c.scanFinished());
    // The redraw is deferred to the event loop, so it must run before the widgets are read.
    redrawn();
    QVERIFY(!c.error());
    QVERIFY(!child<QWidget>(app.get(), QStringLiteral("errorBanner"))->isVisibleTo(app.get()));
    QCOMPARE(child<TextLabel>(app.get(), QStringLiteral("emptyListText"))->text(), noneFound);
    QVERIFY(!child<TextLabel>(app.get(), QStringLiteral("scanProgressText"))->isVisible());
    QVERIFY(!child<Button>(app.get(), QStringLiteral("scanButton"))->busy());
}

// Starts from a running scan at 48 of 254; scanning is checked before any event runs, so the click
// must stop it directly.
void DiscoveryPageTest::stopButtonStops() {
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    Fixture::setScan(c, true, false, 48, 254);
    notified(c);
    QTest::mouseClick(child<Button>(app.get(), QStringLiteral("stopButton")), Qt::LeftButton);
    QVERIFY(!c.scanning());
    redrawn();
    QVERIFY(!child<Button>(app.get(), QStringLiteral("stopButton"))->isVisible());
    QVERIFY(!child<ProgressLine>(app.get(), QStringLiteral("scanProgressBar"))->isVisible());
    QVERIFY(!child<Button>(app.get(), QStringLiteral("scanButton"))->busy());
    // After a stop, the last count stays visible even though the bar is gone.
    QCOMPARE(child<TextLabel>(app.get(), QStringLiteral("scanProgressText"))->text(),
             QStringLiteral("48 из 254"));
}

// Clicking a row selects that candidate, copies its IP into the manual address and moves to the
// credentials page.
void DiscoveryPageTest::rowChoosesCandidate() {
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    Fixture::setCandidates(c, {ControllerCandidate(QStringLiteral("127.0.0.1"), true)});
    notified(c);
    QTest::mouseClick(child<CandidateRow>(app.get(), QStringLiteral("candidate:127.0.0.1")), Qt::LeftButton);
    // Page and selection are checked before redrawn, so the click changes controller state
    // directly; only the screen swap waits for the event loop.
    QCOMPARE(c.page(), InstallerPage::credentials);
    QVERIFY(c.selected());
    QCOMPARE(c.selected()->ip(), QStringLiteral("127.0.0.1"));
    QVERIFY(c.selected()->hasGateway());
    QCOMPARE(c.manualAddress(), QStringLiteral("127.0.0.1"));
    redrawn();
    QCOMPARE(app->home()->screen()->objectName(), QStringLiteral("credentialsPage"));
}

// Typing writes the controller's manual address without emitting changed, so keystrokes cause no
// redraw.
void DiscoveryPageTest::addressFieldWritesWithoutRedraw() {
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    QSignalSpy changes(&c, &InstallerController::changed);
    auto* field = child<TextField>(app.get(), QStringLiteral("addressField"));
    // The label floats only once the edit has focus, and its text stays the same after typing.
    QVERIFY(!field->labelFloats());
    field->edit()->setFocus();
    QVERIFY(field->labelFloats());
    QTest::keyClicks(field->edit(), QStringLiteral("10.1.2.3"));
    QCOMPARE(c.manualAddress(), QStringLiteral("10.1.2.3"));
    QCOMPARE(changes.count(), 0);
    QCOMPARE(field->label(), QStringLiteral("IP контроллера"));
}

// A redraw while the field has focus must keep its text and its focus.
void DiscoveryPageTest::redrawWhileTypingKeepsText() {
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    auto* field = child<TextField>(app.get(), QStringLiteral("addressField"));
    field->edit()->setFocus();
    QTest::keyClicks(field->edit(), QStringLiteral("192.168.0.2"));
    // The caret is put mid-text so the test can see it move.
    field->edit()->setCursorPosition(4);
    // A scan's progress report arrives while the user types in the middle of the text.
    Fixture::setScan(c, true, false, 16, 254);
    notified(c);
    // The text stays; the caret goes back to its end.
    QCOMPARE(field->text(), QStringLiteral("192.168.0.2"));
    QCOMPARE(field->edit()->cursorPosition(), 11);
    QVERIFY(field->edit()->hasFocus());
    QTest::keyClicks(field->edit(), QStringLiteral("9"));
    QCOMPARE(c.manualAddress(), QStringLiteral("192.168.0.29"));

    // A value the controller wrote itself (the last chosen host) is filled in, caret at its end.
    c.setManualAddress(QStringLiteral("10.0.0.5"));
    notified(c);
    QCOMPARE(field->text(), QStringLiteral("10.0.0.5"));
    QCOMPARE(field->edit()->cursorPosition(), 8);
}

// Both submit paths are tried with an address and a non-address; the first case has spaces around
// the address and is still accepted.
void DiscoveryPageTest::enterAndNextUseTypedAddress_data() {
    QTest::addColumn<bool>("viaEnter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("Enter, an address") << true << " 127.0.0.1 " << true;
    // Three parts are not an address, so it is rejected.
    QTest::newRow("Enter, not an address") << true << "192.168.0" << false;
    QTest::newRow("Дальше, an address") << false << "127.0.0.1" << true;
    QTest::newRow("Дальше, not an address") << false << "controller" << false;
}

// Types into the field, submits by Return or by the next button, then expects either the
// credentials page or the error banner on the discovery page.
void DiscoveryPageTest::enterAndNextUseTypedAddress() {
    QFETCH(bool, viaEnter);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    auto* field = child<TextField>(app.get(), QStringLiteral("addressField"));
    field->edit()->setFocus();
    QTest::keyClicks(field->edit(), typed);
    if (viaEnter)
        QTest::keyClick(field->edit(), Qt::Key_Return);
    else
        QTest::mouseClick(child<Button>(app.get(), QStringLiteral("nextButton")), Qt::LeftButton);
    redrawn();
    if (accepted) {
        QCOMPARE(c.page(), InstallerPage::credentials);
        QCOMPARE(c.targetIp(), QStringLiteral("127.0.0.1"));
    } else {
        QCOMPARE(c.page(), InstallerPage::discovery);
        auto* banner = child<QWidget>(app.get(), QStringLiteral("errorBanner"));
        QVERIFY(banner->isVisibleTo(app.get()));
        QCOMPARE(child<TextLabel>(banner, QStringLiteral("errorText"))->text(),
                 QStringLiteral("Введи адрес контроллера в виде 192.168.0.220."));
        // On rejection the field keeps exactly what was typed.
        QCOMPARE(field->text(), typed);
    }
}

void DiscoveryPageTest::tabOrderTopToBottom() {
    auto app = showApp();
    InstallerController& c = app->home()->controller();
    // With a scan running the stop button is shown; a second notify then adds a row, which must
    // join the Tab order after the first row and before the address field.
    Fixture::setScan(c, true, false, 16, 254);
    Fixture::setCandidates(c, {ControllerCandidate(QStringLiteral("10.0.0.2"), false)});
    notified(c);
    // Rows that arrive later join the order where they stand, not at its end.
    Fixture::setCandidates(c, {ControllerCandidate(QStringLiteral("10.0.0.2"), false),
                               ControllerCandidate(QStringLiteral("10.0.0.3"), true)});
    notified(c);
    child<Button>(app.get(), QStringLiteral("stopButton"))->setFocus(Qt::TabFocusReason);
    // focusName maps the field's inner line edit to the field's own name, so "addressField"
    // appears in the order.
    QStringList order{focusName()};
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.append(focusName());
    }
    QCOMPARE(order, QStringList({QStringLiteral("stopButton"), QStringLiteral("candidate:10.0.0.2"),
                                 QStringLiteral("candidate:10.0.0.3"), QStringLiteral("addressField"),
                                 QStringLiteral("nextButton")}));
}

QTEST_MAIN(DiscoveryPageTest)
#include "discovery_page_test.moc"
