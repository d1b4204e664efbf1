#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

#include "models.h"
#include "output_limit.h"
#include "settings.h"

namespace orva {

class KnownHosts;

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
};

// Where a run's output goes, on the thread running the job.
struct OutputSink {
    // Every chunk, decoded by itself, in arrival order.
    std::function<void(const QString& text)> chunk;
    // True while the receiver holds more output than it takes in at once: the run reads nothing more
    // from the connection until it is false again, so the peer waits instead of the memory growing.
    std::function<bool()> backedUp;
};

// Runs the job on the calling thread and blocks until the remote command has ended. The connection
// is closed and the socket released before it returns or throws; it throws Failure.
SshResult runScriptOverSsh(const SshJob& job, const OutputSink& sink);

// One chunk of output read as UTF-8 by itself: a cut-off or malformed sequence becomes U+FFFD, and a
// byte-order mark at its start is kept as the character it is.
QString decodeChunk(const char* data, qsizetype size);

}  // namespace orva
