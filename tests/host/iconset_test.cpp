// orva_iconset draws the application's SVG into every image of a macOS icon set: each name iconutil
// expects, at its pixel size, the whole icon in it (the mark's green in the middle of the ring, the
// rounded corners clear); an unreadable SVG is an error, not an empty set.

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class IconsetTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void drawsEveryImageOfTheSet_data();
    void drawsEveryImageOfTheSet();
    void refusesAnUnreadableSvg();

private:
    static int runIconset(const QString& svg, const QString& folder);
    QTemporaryDir scratch;
    QString folder;  // the set drawn from the application's SVG
};

void IconsetTest::initTestCase() {
    QVERIFY(scratch.isValid());
    folder = scratch.filePath(QStringLiteral("orva-installer.iconset"));
    QCOMPARE(runIconset(QStringLiteral(ORVA_ICON_SVG), folder), 0);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 10);
}

int IconsetTest::runIconset(const QString& svg, const QString& folder) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(ORVA_ICONSET), {svg, folder});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) return -1;
    return process.exitCode();
}

void IconsetTest::drawsEveryImageOfTheSet_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pixels");
    for (const int size : {16, 32, 128, 256, 512}) {
        const QString name = QStringLiteral("icon_%1x%1").arg(size);
        QTest::newRow(qPrintable(name)) << name + QStringLiteral(".png") << size;
        QTest::newRow(qPrintable(name + QStringLiteral("@2x")))
            << name + QStringLiteral("@2x.png") << 2 * size;
    }
}

void IconsetTest::drawsEveryImageOfTheSet() {
    QFETCH(QString, name);
    QFETCH(int, pixels);

    const QImage image(QDir(folder).filePath(name));
    QVERIFY2(!image.isNull(), qPrintable(name));
    QCOMPARE(image.size(), QSize(pixels, pixels));
    // The hole of the ring shows the mark's green; the rounded corner is clear.
    QCOMPARE(image.pixelColor(pixels / 2, pixels / 2).name(), QStringLiteral("#55d98b"));
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
}

void IconsetTest::refusesAnUnreadableSvg() {
    QFile broken(scratch.filePath(QStringLiteral("broken.svg")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("<svg");
    broken.close();
    QVERIFY(runIconset(broken.fileName(), scratch.filePath(QStringLiteral("set"))) != 0);
}

QTEST_GUILESS_MAIN(IconsetTest)
#include "iconset_test.moc"
