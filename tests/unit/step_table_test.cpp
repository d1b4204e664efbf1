// The progress list as a run moves it: the program's own progress and the markers in the run's output,
// arriving in chunks of any size.
#include <QTest>

#include "core/installer/step_table.h"

using namespace orva;

namespace {

// The states as one letter each, in the list's order: w waiting, r running, d done, f failed.
QString states(const StepTable& table) {
    QString letters;
    for (const ProgressStep& step : table.steps()) {
        switch (step.state) {
            case RunStepState::waiting:
                letters += u'w';
                break;
            case RunStepState::running:
                letters += u'r';
                break;
            case RunStepState::done:
                letters += u'd';
                break;
            case RunStepState::failed:
                letters += u'f';
                break;
        }
    }
    return letters;
}

}  // namespace

class StepTableTest : public QObject {
    Q_OBJECT
private slots:
    void runMovesTheSteps_data() {
        QTest::addColumn<InstallerOperation>("operation");
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QString>("started");  // after the run started on the controller
        QTest::addColumn<QString>("moved");    // after its output
        QTest::addColumn<QString>("failed");   // after a failure then
        // Install: controller, download, apply, verify. The others have a backup before the apply.
        QTest::newRow("install") << InstallerOperation::install
                                 << QStringList{QStringLiteral("ORVA_STEP=install\n")} << "wwrw"
                                 << "wwrw"
                                 << "wwfw";
        QTest::newRow("update, backup then update")
            << InstallerOperation::update
            << QStringList{QStringLiteral("ORVA_STEP=backup\n"), QStringLiteral("…\nORVA_STEP=update\n")}
            << "wwrrw"
            << "wwdrw"
            << "wwdfw";
        QTest::newRow("restore, markers in one chunk")
            << InstallerOperation::restore << QStringList{QStringLiteral("ORVA_STEP=backup\nORVA_STEP=restore\n")}
            << "wwrrw"
            << "wwdrw"
            << "wwdfw";
        QTest::newRow("remove, no markers yet") << InstallerOperation::remove
                                                << QStringList{QStringLiteral("Удаляем…\n")} << "wwrrw"
                                                << "wwrrw"
                                                << "wwffw";
        // A backup's one step of work is its backup.
        QTest::newRow("backup") << InstallerOperation::backup << QStringList{QStringLiteral("ORVA_STEP=backup\n")}
                                << "wrw"
                                << "wrw"
                                << "wfw";
    }
    void runMovesTheSteps() {
        QFETCH(InstallerOperation, operation);
        QFETCH(QStringList, chunks);
        QFETCH(QString, started);
        QFETCH(QString, moved);
        QFETCH(QString, failed);
        StepTable table;
        table.reset(operation);
        QCOMPARE(states(table), QString(table.steps().size(), u'w'));
        table.runStarted(operation);
        // The controller step is done once the run is on the controller.
        QCOMPARE(states(table), QString(started).replace(0, 1, u'd'));
        for (const QString& chunk : chunks) table.consume(chunk);
        QCOMPARE(states(table), QString(moved).replace(0, 1, u'd'));
        table.endRunning(RunStepState::failed);
        QCOMPARE(states(table), QString(failed).replace(0, 1, u'd'));
        table.set(StepTable::verify, RunStepState::done);
        QCOMPARE(states(table).back(), u'd');
    }
};

QTEST_GUILESS_MAIN(StepTableTest)
#include "step_table_test.moc"
