// SshRunner against peers on loopback that break the SSH protocol before log-in: each must end the run
// with the text the user's message is chosen by, within the handshake bound. None of them got as far
// as a log-in, so none may read as a refused password. One peer only listens to what a client offers
// for the key exchange, to hold the runner's offer beside the stock OpenSSH client's.
#include <QCoroTask>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

#include "core/ssh/ssh_runner.h"
#include "test_support.h"

using namespace orva;
using namespace std::chrono_literals;

namespace {

// What the peer does after its greeting.
enum class Then { close, stay, resetOnKeyExchange };

// Answers every connection with a fixed greeting, then closes, stays silent, or resets the connection
// once the client's key exchange message has arrived.
class BrokenPeer : public QObject {
    Q_OBJECT
public:
    BrokenPeer(QByteArray greeting, Then then) : _greeting(std::move(greeting)), _then(then) {
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                socket->setParent(this);
                socket->write(_greeting);
                socket->flush();
                if (_then == Then::close) socket->disconnectFromHost();
                if (_then == Then::resetOnKeyExchange)
                    connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                        // SSH_MSG_KEXINIT (20) follows the client's greeting; closing with its bytes
                        // unread makes the kernel answer with a reset.
                        if (socket->peek(65536).contains('\x14')) socket->abort();
                    });
            }
        });
        _server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return _server.serverPort(); }

private:
    QTcpServer _server;
    QByteArray _greeting;
    Then _then;
};

// Takes one connection, greets it as an OpenSSH server and keeps the name-lists of the client's
// KEXINIT: key exchange, host keys, ciphers and MACs each way, compression each way, languages.
class OfferListener : public QObject {
    Q_OBJECT
public:
    OfferListener() {
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = _server.nextPendingConnection();
            if (socket == nullptr) return;
            socket->setParent(this);
            socket->write("SSH-2.0-OpenSSH_9.2p1\r\n");
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                _bytes += socket->readAll();
                if (lists.isEmpty()) parse();
            });
        });
        _server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return _server.serverPort(); }
    QList<QStringList> lists;

private:
    void parse() {
        const qsizetype lineEnd = _bytes.indexOf('\n');
        if (lineEnd < 0) return;
        const QByteArray packet = _bytes.mid(lineEnd + 1);
        const auto number = [&packet](qsizetype at) {
            return qsizetype(quint8(packet[at])) << 24 | qsizetype(quint8(packet[at + 1])) << 16 |
                   qsizetype(quint8(packet[at + 2])) << 8 | qsizetype(quint8(packet[at + 3]));
        };
        if (packet.size() < 4 || packet.size() < 4 + number(0)) return;
        qsizetype at = 4 + 1 + 1 + 16;  // length, padding length, message number 20, cookie
        QList<QStringList> found;
        for (int list = 0; list < 10 && at + 4 <= packet.size(); ++list) {
            const qsizetype size = number(at);
            found.append(QString::fromLatin1(packet.mid(at + 4, size)).split(u',', Qt::SkipEmptyParts));
            at += 4 + size;
        }
        lists = found;
    }

    QTcpServer _server;
    QByteArray _bytes;
};

struct Ended {
    bool finished = false;
    bool succeeded = false;
    QString failure;
    QString friendly;
};

QCoro::Task<> drive(QCoro::Task<SshResult> task, std::shared_ptr<Ended> out) {
    try {
        co_await std::move(task);
        out->succeeded = true;
    } catch (const std::exception& failure) {
        out->failure = failureText(failure);
        out->friendly = friendlySshError(failure);
    }
    out->finished = true;
}

}  // namespace

class SshBrokenPeersTest : public QObject {
    Q_OBJECT
private slots:
    void endsBeforeLogIn_data() {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<Then>("then");
        QTest::addColumn<QString>("failure");
        const QString noKeyExchange = QStringLiteral("The peer did not complete an SSH key exchange");
        const QByteArray banner = "SSH-2.0-OpenSSH_9.2p1\r\n";
        // Bytes without a line break: no line of them can be a greeting.
        QByteArray binary(4096, '\0');
        for (qsizetype i = 0; i < binary.size(); ++i) binary[i] = char(0x80 + (i * 37) % 128);
        QTest::newRow("closes at once") << QByteArray() << Then::close << noKeyExchange;
        QTest::newRow("speaks another protocol")
            << QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n") << Then::close << noKeyExchange;
        QTest::newRow("binary bytes") << binary << Then::stay << noKeyExchange;
        QTest::newRow("SSH-1 greeting")
            << QByteArray("SSH-1.5-OpenSSH_3.9p1\r\n") << Then::stay << noKeyExchange;
        QTest::newRow("banner, then closes") << banner << Then::close << noKeyExchange;
        QTest::newRow("banner, then garbage")
            << banner + QByteArray(64, '\xff') << Then::stay << noKeyExchange;
        QTest::newRow("banner, then a reset during key exchange")
            << banner << Then::resetOnKeyExchange << noKeyExchange;
        QTest::newRow("banner, then silence")
            << banner << Then::stay << QStringLiteral("SSH handshake timed out");
        // A server may send lines of its own before its greeting; if the greeting never comes by the
        // handshake bound, no SSH server speaks there.
        QTest::newRow("lines that are no greeting, then silence")
            << QByteArray("Welcome\r\nno SSH here\r\n") << Then::stay
            << QStringLiteral("The peer accepted the connection but sent no SSH greeting");
        QTest::newRow("nothing at all") << QByteArray() << Then::stay
                                        << QStringLiteral("The peer accepted the connection but sent no SSH greeting");
    }
    void offersWhatTheStockClientOffers();
    void endsBeforeLogIn() {
        QFETCH(QByteArray, greeting);
        QFETCH(Then, then);
        QFETCH(QString, failure);
        BrokenPeer peer(greeting, then);
        QVERIFY(peer.port() != 0);
        SshRunner::Limits limits;
        limits.connectTimeout = 2s;
        limits.handshakeTimeout = 2s;
        limits.drainTimeout = 1s;
        SshRunner runner(limits, orva::test::temporaryKnownHosts());
        auto out = std::make_shared<Ended>();
        drive(runner.run(QStringLiteral("127.0.0.1"), peer.port(), QStringLiteral("root"),
                         QStringLiteral("secret"), QStringLiteral("true")),
              out);
        QVERIFY(QTest::qWaitFor([&] { return out->finished; }, 20000));
        QVERIFY(!out->succeeded);
        QCOMPARE(out->failure, failure);
        QVERIFY(!isAuthFailure(Failure(out->failure)));
        // Each text leads the user to a message of its own in Russian, never to the English text.
        QVERIFY2(!out->friendly.contains(out->failure), qPrintable(out->friendly));
    }
};

// What the stock client offers that libssh 0.10 does not implement, and host certificates, which the
// runner leaves out on purpose.
bool beyondTheRunner(const QString& algorithm) {
    return algorithm.startsWith(QLatin1String("sntrup761")) || algorithm.startsWith(QLatin1String("umac-")) ||
           algorithm.contains(QLatin1String("-cert-v01@openssh.com"));
}

void SshBrokenPeersTest::offersWhatTheStockClientOffers() {
    OfferListener stockListener;
    QProcess stock;
    // -F /dev/null: the client's built-in defaults, whatever ssh_config this machine has.
    stock.start(QStringLiteral("ssh"), {QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-o"),
                                        QStringLiteral("BatchMode=yes"), QStringLiteral("-p"),
                                        QString::number(stockListener.port()), QStringLiteral("root@127.0.0.1"),
                                        QStringLiteral("true")});
    QVERIFY(QTest::qWaitFor([&] { return !stockListener.lists.isEmpty(); }, 20000));
    stock.kill();
    stock.waitForFinished();

    OfferListener runnerListener;
    SshRunner::Limits limits;
    limits.handshakeTimeout = 3s;
    SshRunner runner(limits, orva::test::temporaryKnownHosts());
    auto out = std::make_shared<Ended>();
    drive(runner.run(QStringLiteral("127.0.0.1"), runnerListener.port(), QStringLiteral("root"),
                     QStringLiteral("secret"), QStringLiteral("true")),
          out);
    QVERIFY(QTest::qWaitFor([&] { return !runnerListener.lists.isEmpty(); }, 20000));
    QVERIFY(QTest::qWaitFor([&] { return out->finished; }, 20000));

    QCOMPARE(runnerListener.lists.size(), 10);
    QCOMPARE(stockListener.lists.size(), 10);
    // Key exchange, host keys, then ciphers and MACs each way; compression stays libssh's "none".
    for (int list = 0; list < 6; ++list) {
        QStringList expected = stockListener.lists[list];
        expected.removeIf(beyondTheRunner);
        QCOMPARE(runnerListener.lists[list], expected);
    }
    // What OpenSSH refuses by default is not offered.
    const QStringList everything = runnerListener.lists[0] + runnerListener.lists[1];
    QVERIFY(!everything.contains(QStringLiteral("ssh-rsa")));
    QVERIFY(!everything.contains(QStringLiteral("diffie-hellman-group1-sha1")));
    QVERIFY(!everything.contains(QStringLiteral("diffie-hellman-group14-sha1")));
}

QTEST_GUILESS_MAIN(SshBrokenPeersTest)
#include "ssh_broken_peers_test.moc"
