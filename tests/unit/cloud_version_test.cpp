// The maker's version document read as the controller screen uses it: which members count, and when the
// whole document is dropped.
#include <QTest>

#include "core/installer/maker_server.h"

using namespace orva;

class CloudVersionTest : public QObject {
    Q_OBJECT
private slots:
    void document_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("version");   // "" for none
        QTest::addColumn<bool>("revisionUsable");
        QTest::addColumn<QString>("revision");  // "" for none
        QTest::newRow("both texts") << R"({"version":"1.5.0","revision":"3f9c2a7b"})" << true << "1.5.0" << true
                                    << "3f9c2a7b";
        QTest::newRow("no revision") << R"({"version":"1.5.0"})" << true << "1.5.0" << true << "";
        // A missing or null revision is still usable, just without text; only a revision of the
        // wrong type is marked unusable.
        QTest::newRow("null revision") << R"({"version":"1.5.0","revision":null})" << true << "1.5.0" << true << "";
        // A revision of another kind keeps the version and ends there.
        QTest::newRow("revision a number") << R"({"version":"1.5.0","revision":42})" << true << "1.5.0" << false
                                           << "";
        QTest::newRow("no version") << R"({"revision":"3f9c2a7b"})" << true << "" << true << "3f9c2a7b";
        // A version of the wrong type drops the whole document, while a missing version does not.
        QTest::newRow("version a number") << R"({"version":1.5,"revision":"3f9c2a7b"})" << false << "" << false
                                          << "";
        QTest::newRow("version an object") << R"({"version":{"major":1}})" << false << "" << false << "";
        QTest::newRow("a list, not an object") << R"(["1.5.0"])" << false << "" << false << "";
        QTest::newRow("not JSON") << "<html>1.5.0</html>" << false << "" << false << "";
        // An empty body is not JSON and is dropped like any other unreadable body.
        QTest::newRow("empty") << "" << false << "" << false << "";
        // Longer than a label can be: as if absent.
        QTest::newRow("version of 9 characters") << R"({"version":"1.5.0-rc1","revision":"r1"})" << true << ""
                                                 << true << "r1";
        QTest::newRow("revision of 9 characters") << R"({"version":"1.5.0","revision":"3f9c2a7b4"})" << true
                                                  << "1.5.0" << true << "";
        QTest::newRow("8 characters each") << R"({"version":"1.5.0-rc","revision":"3f9c2a7b"})" << true
                                           << "1.5.0-rc" << true << "3f9c2a7b";
    }
    void document() {
        QFETCH(QString, body);
        QFETCH(bool, read);
        QFETCH(QString, version);
        QFETCH(bool, revisionUsable);
        QFETCH(QString, revision);
        // 8 is the longest label accepted for either member.
        const std::optional<MakerServer::CloudVersion> cloud = MakerServer::readCloudVersion(body, 8);
        QCOMPARE(cloud.has_value(), read);
        if (!cloud) return;
        // Both the value and the presence of version are checked, since an empty string in the
        // column stands for absent.
        QCOMPARE(cloud->version.value_or(QString()), version);
        QCOMPARE(cloud->version.has_value(), !version.isEmpty());
        QCOMPARE(cloud->revision.has_value(), revisionUsable);
        // revision is an optional of an optional: the outer one says whether the member was
        // usable, the inner one whether it held text.
        if (revisionUsable) QCOMPARE(cloud->revision->value_or(QString()), revision);
    }
};

QTEST_GUILESS_MAIN(CloudVersionTest)
#include "cloud_version_test.moc"
