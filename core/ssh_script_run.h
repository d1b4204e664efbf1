#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

#include "models.h"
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
    std::shared_ptr<KnownHosts> knownHosts;
};

// Receives every output chunk, decoded by itself, in arrival order, on the thread running the job.
using ChunkSink = std::function<void(const QString& text)>;

// Runs the job on the calling thread and blocks until the remote command has ended. The connection
// is closed and the socket released before it returns or throws; it throws Failure.
SshResult runScriptOverSsh(const SshJob& job, const ChunkSink& onChunk);

}  // namespace orva
