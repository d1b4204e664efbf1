#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

#include "core/model/failure.h"
#include "core/model/models.h"
#include "core/model/settings.h"
#include "core/ssh/output_limit.h"

namespace orva {

class KnownHosts;
class StopToken;

// Everything one script run needs, copied so the worker thread shares nothing with the caller but
// the known-hosts store.
struct SshJob {
    QString host;
    int port = 22;
    QString username;
    QString password;
    QByteArray script;       // UTF-8
    QByteArray commandLine;  // UTF-8
    Milliseconds connectTimeout{};
    Milliseconds handshakeTimeout{};
    Milliseconds drainTimeout{};
    Milliseconds timeout{};
    OutputLimit output;
    std::shared_ptr<KnownHosts> knownHosts;
    // Called once the controller accepted the command: from then on it may be running.
    std::function<void()> onStarted;
    // Once the command runs, a connection over which nothing arrives and nothing can be sent for this
    // long counts as lost (a cut link shows no error of its own for minutes). Zero: no such check.
    Milliseconds silenceLimit{0};
    // Above zero: once the script is sent, its standard input stays open and gets a line feed this often
    // until the command ends (a command on the controller that ends when its connection is gone reads
    // them). The silence limit does not count them as sent: a cut link takes them in too.
    Milliseconds signOfLife{0};
};

// Where a run's output goes, on the thread running the job.
struct OutputSink {
    // Every chunk, decoded by itself, in arrival order.
    std::function<void(const QString& text)> chunk;
    // When set, every chunk goes here undecoded with its stream instead, and nothing is kept.
    std::function<void(bool isStderr, const QByteArray& bytes)> raw;
    // True while the receiver holds more output than it takes in at once: the run reads nothing more
    // from the connection until it is false again, so the peer waits instead of the memory growing.
    std::function<bool()> backedUp;
};

// Runs the job on the calling thread and blocks until the remote command has ended or `stop` is
// asked (which shuts the connection's socket down, so every wait returns at once). The connection is
// closed and the socket released before it returns or throws; it throws Failure.
SshResult runScriptOverSsh(const SshJob& job, StopToken& stop, const OutputSink& sink);

// One chunk of output read as UTF-8 by itself: a cut-off or malformed sequence becomes U+FFFD, and a
// byte-order mark at its start is kept as the character it is.
QString decodeChunk(const char* data, qsizetype size);

}  // namespace orva
