// Forgetting a recorded host key: the file is rewritten without exactly that address and port, in
// plain and in hashed form, as OpenSSH's own ssh-keygen reads it. Key fingerprints as ssh-keygen
// prints them.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "core/ssh/known_hosts.h"

using namespace orva;

namespace {

// Yields an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates, so each call replaces whatever an earlier row left at that path. A failed open ends
// only this helper, and QTest records the failure against the calling test.
void writeAll(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Runs ssh-keygen to completion, waiting at most 30 seconds, and collects standard output only
// when the caller asks for it. A crash yields -1, so a caller can treat only a normal exit with
// status 0 as success.
int sshKeygen(const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.start(QStringLiteral("ssh-keygen"), arguments);
    process.waitForFinished(30000);
    if (output) *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// ssh-keygen -F: true when the file holds a line for that host field.
bool keygenFinds(const QString& path, const QString& hostField) {
    // ssh-keygen -F also matches hashed entries, so this one check serves both rows of forget.
    return sshKeygen({QStringLiteral("-F"), hostField, QStringLiteral("-f"), path}) == 0;
}

}  // namespace

class KnownHostsTest : public QObject {
    Q_OBJECT
private slots:
    // Skips every test when ssh-keygen is not on the path. One ed25519 key with an empty
    // passphrase and an empty comment is made here and reused as the key text of every known_hosts
    // line.
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("ssh-keygen")).isEmpty()) QSKIP("needs ssh-keygen");
        QVERIFY(_dir.isValid());
        const QString keyPath = _dir.filePath(QStringLiteral("key"));
        QCOMPARE(sshKeygen({QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                            QStringLiteral("-N"), QString(), QStringLiteral("-C"), QString(),
                            QStringLiteral("-f"), keyPath}),
                 0);
        // trimmed drops the trailing line end, so the key can be spliced into the middle of a
        // line.
        _key = readAll(keyPath + QStringLiteral(".pub")).trimmed();
        QVERIFY(_key.startsWith("ssh-ed25519 "));
    }

    void hostField_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("field");
        QTest::newRow("default port") << 22 << QStringLiteral("10.0.0.1");
        QTest::newRow("other port") << 2222 << QStringLiteral("[10.0.0.1]:2222");
    }
    // Port 22 gives the bare address, and any other port gives the bracketed [address]:port form
    // that known_hosts uses.
    void hostField() {
        QFETCH(int, port);
        QFETCH(QString, field);
        QCOMPARE(KnownHosts::hostField(QStringLiteral("10.0.0.1"), port), field);
    }

    void forget_data() {
        QTest::addColumn<bool>("hashed");
        QTest::newRow("plain host fields") << false;
        QTest::newRow("hashed host fields") << true;
    }
    void forget() {
        QFETCH(bool, hashed);
        // arg(bool) gives each row its own file, known_hosts-0 and known_hosts-1, so the hashed
        // row never starts from the plain row's result.
        const QString path = _dir.filePath(QStringLiteral("known_hosts-%1").arg(hashed));
        // Beside the target line, the file holds near misses: the same address on another port, an
        // address that begins with the same text, and a line listing the address together with
        // another one.
        writeAll(path,
                 "# recorded by the installer\n"
                 "10.0.0.1 " +
                     _key +
                     "\n"
                     "[10.0.0.1]:2222 " +
                     _key +
                     "\n"
                     "10.0.0.10 " +
                     _key +
                     "\n"
                     "10.0.0.2,10.0.0.1 " +
                     _key +
                     "\n"
                     "10.0.0.3 " +
                     _key + "\n");
        // -H rewrites every host name in the file in hashed form, so in this row the address to
        // forget no longer appears as text.
        if (hashed) QCOMPARE(sshKeygen({QStringLiteral("-H"), QStringLiteral("-f"), path}), 0);
        // Checked first, so the negative check after forget shows a removal and not an entry that
        // was never findable.
        QVERIFY(keygenFinds(path, QStringLiteral("10.0.0.1")));

        KnownHosts(path).forget(QStringLiteral("10.0.0.1"), 22);

        // The address on port 22 must be gone from both its own line and the comma-separated line.
        // The other port, the longer address with the same prefix and the unrelated host stay.
        QVERIFY(!keygenFinds(path, QStringLiteral("10.0.0.1")));
        QVERIFY(keygenFinds(path, QStringLiteral("[10.0.0.1]:2222")));
        QVERIFY(keygenFinds(path, QStringLiteral("10.0.0.10")));
        QVERIFY(keygenFinds(path, QStringLiteral("10.0.0.3")));
        // Byte-level checks run only on the plain file, whose text is known in advance.
        if (!hashed) {
            // The comment stays, and every kept line keeps its own line end.
            QVERIFY(readAll(path).startsWith("# recorded by the installer\n"));
            QVERIFY(readAll(path).endsWith("10.0.0.3 " + _key + "\n"));
        }

        // A second forget on the already rewritten file removes the bracketed port form and still
        // leaves the prefix-sharing address.
        KnownHosts(path).forget(QStringLiteral("10.0.0.1"), 2222);
        QVERIFY(!keygenFinds(path, QStringLiteral("[10.0.0.1]:2222")));
        QVERIFY(keygenFinds(path, QStringLiteral("10.0.0.10")));
    }

    void fingerprintIsOpenSshs_data() {
        QTest::addColumn<QString>("type");
        QTest::newRow("ed25519") << QStringLiteral("ed25519");
        QTest::newRow("ecdsa") << QStringLiteral("ecdsa");
        QTest::newRow("rsa") << QStringLiteral("rsa");
    }
    // For each of three key types, the expected value is the second field printed by ssh-keygen -l
    // -E sha256. The input is the base64 key blob from the second field of the .pub file.
    void fingerprintIsOpenSshs() {
        QFETCH(QString, type);
        const QString keyPath = _dir.filePath(QStringLiteral("fingerprint-") + type);
        QCOMPARE(sshKeygen({QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"), QString(),
                            QStringLiteral("-f"), keyPath}),
                 0);
        QByteArray listed;
        QCOMPARE(sshKeygen({QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                            QStringLiteral("-f"), keyPath + QStringLiteral(".pub")},
                           &listed),
                 0);
        // "256 SHA256:… comment (ED25519)"
        const QString expected = QString::fromLatin1(listed.split(' ').value(1));
        QVERIFY(expected.startsWith(QStringLiteral("SHA256:")));
        const QByteArray blob =
            QByteArray::fromBase64(readAll(keyPath + QStringLiteral(".pub")).split(' ').value(1));
        QCOMPARE(sha256Fingerprint(blob), expected);
    }

    // Forgetting against a path that does not exist must leave no file behind.
    void forgetWithoutFileDoesNothing() {
        const QString path = _dir.filePath(QStringLiteral("never-written"));
        KnownHosts(path).forget(QStringLiteral("10.0.0.1"), 22);
        QVERIFY(!QFile::exists(path));
    }

private:
    // Holds the generated keys and every known_hosts file, and is removed together with the test
    // object.
    QTemporaryDir _dir;
    QByteArray _key;
};

QTEST_GUILESS_MAIN(KnownHostsTest)
#include "known_hosts_test.moc"
