#pragma once

#include <QString>
#include <QStringList>
#include <mutex>

#include "core/model/failure.h"

struct ssh_session_struct;

namespace orva {

// The controller presented a host key that differs from the one recorded for its address and port: a
// failure of the kind hostKeyMismatch with both keys' fingerprints.
class HostKeyMismatch : public Failure {
public:
    explicit HostKeyMismatch(HostKeyFingerprints fingerprints = {});
};

// A public key's fingerprint as OpenSSH prints it: "SHA256:" and the base64 of the SHA-256 of the
// key's wire form, without padding.
QString sha256Fingerprint(const QByteArray& keyBlob);

// The known-hosts file could not be read or written (a full disk, a read-only or missing folder, a
// directory in its place): the controller's key cannot be kept, so the connection goes no further.
// A failure of the kind hostKeyNotKept, whose text is the user's message and names the folder.
class KnownHostsFailure : public Failure {
public:
    explicit KnownHostsFailure(const QString& folder);
};

// The store of known controller host keys: one file in the OpenSSH known_hosts format, trusted on
// first use. Every check, record and forget on the same file is serialised by one process-wide lock,
// so runs on several worker threads never read a half-written file or record a key twice.
class KnownHosts {
public:
    explicit KnownHosts(QString path);

    const QString& path() const { return _path; }

    // Checks the key the connected session was shown: an unknown host is recorded and accepted, the
    // recorded key is accepted, a different key throws HostKeyMismatch. A key is accepted only once
    // its whole line is on disk; throws KnownHostsFailure when the file cannot be read or written.
    void verify(ssh_session_struct* session);

    // Rewrites the file atomically without the lines for host:port (plain or hashed). Throws
    // KnownHostsFailure when the file cannot be rewritten.
    void forget(const QString& host, int port);

    // The host field OpenSSH and libssh write for host:port: "host" for 22, "[host]:port" otherwise.
    static QString hostField(const QString& host, int port);
    // True when a known_hosts line names host:port (in a plain or a hashed host field).
    static bool lineNames(const QByteArray& line, const QString& host, int port);

private:
    // The fingerprints of the mismatch seen by `session`: the recorded keys of the presented key's
    // type (every recorded key when none is of that type) and the presented key.
    HostKeyFingerprints mismatchOf(ssh_session_struct* session) const;
    void record(ssh_session_struct* session);
    QString folder() const;

    QString _path;
    std::mutex& _lock;
};

}  // namespace orva
