// SshRunner against peers on loopback that break the SSH protocol before log-in: each must end the run
// with the text the user's message is chosen by, within the handshake bound.
#include <QCoroTask>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

#include "ssh_runner.h"
#include "test_support.h"

using namespace orva;
using namespace std::chrono_literals;

namespace {

// Answers every connection with a fixed greeting, then either closes or stays silent.
class BrokenPeer : public QObject {
    Q_OBJECT
public:
    // Starts listening as soon as it is built; each accepted connection is written the greeting
    // and flushed, then closed only when closeAfter is set. Each socket is parented to the peer,
    // so a silent peer's socket stays open until the peer itself is destroyed.
    BrokenPeer(QByteArray greeting, bool closeAfter)
        : _greeting(std::move(greeting)), _closeAfter(closeAfter) {
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                socket->setParent(this);
                socket->write(_greeting);
                socket->flush();
                if (_closeAfter) socket->disconnectFromHost();
            }
        });
        // No port is given, so the system picks a free one; if listening fails, serverPort() gives
        // 0, which the test checks before running.
        _server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return _server.serverPort(); }

private:
    QTcpServer _server;
    QByteArray _greeting;
    bool _closeAfter;
};

// What drive records about the run. finished is set last on both the success and the failure path,
// so the test waits on it alone.
struct Ended {
    bool finished = false;
    bool succeeded = false;
    QString failure;
    QString friendly;
};

// Awaits the runner's task; any std::exception it throws becomes the failure text and the user's
// message. The shared_ptr keeps out alive for the coroutine as well as for the test.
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

class TstSshBrokenPeers : public QObject {
    Q_OBJECT
private slots:
    // Each row holds the bytes the peer sends, whether it closes afterwards, and the exact failure
    // text expected. Every row but the silent one expects the closed text; silence after a banner
    // has to run into the handshake bound instead.
    void endsBeforeLogIn_data() {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<QString>("failure");
        const QString closed = QStringLiteral("Connection closed before authentication");
        const QByteArray banner = "SSH-2.0-OpenSSH_9.2p1\r\n";
        QTest::newRow("closes at once") << QByteArray() << true << closed;
        QTest::newRow("speaks another protocol")
            << QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n") << true << closed;
        QTest::newRow("banner, then closes") << banner << true << closed;
        // The peer keeps this socket open, yet the row still expects the closed text.
        QTest::newRow("banner, then garbage") << banner + QByteArray(64, '\xff') << false << closed;
        QTest::newRow("banner, then silence") << banner << false << QStringLiteral("SSH handshake timed out");
    }
    void endsBeforeLogIn() {
        QFETCH(QByteArray, greeting);
        QFETCH(bool, closeAfter);
        QFETCH(QString, failure);
        BrokenPeer peer(greeting, closeAfter);
        QVERIFY(peer.port() != 0);
        // Bounds of 2 s keep the silent row's timeout far inside the 20 s wait below.
        SshRunner::Limits limits;
        limits.connectTimeout = 2s;
        limits.handshakeTimeout = 2s;
        limits.drainTimeout = 1s;
        SshRunner runner(limits, orva::test::temporaryKnownHosts());
        auto out = std::make_shared<Ended>();
        drive(runner.run(QStringLiteral("127.0.0.1"), peer.port(), QStringLiteral("root"),
                         QStringLiteral("secret"), QStringLiteral("true")),
              out);
        // qWaitFor keeps the event loop running, which the runner's sockets and timers need to
        // make progress.
        QVERIFY(QTest::qWaitFor([&] { return out->finished; }, 20000));
        QVERIFY(!out->succeeded);
        QCOMPARE(out->failure, failure);
        // Both texts lead the user to a message of their own, never to the generic one.
        QVERIFY(!out->friendly.startsWith(QStringLiteral("Не удалось подключиться")));
    }
};

QTEST_GUILESS_MAIN(TstSshBrokenPeers)
#include "tst_ssh_broken_peers.moc"
