/*
 * Keeps controller host keys in one OpenSSH-format known_hosts file, trusting a key the first time
 * it is seen. verify lets libssh look the session's key up; an unknown host is appended by record,
 * while a changed key becomes a HostKeyMismatch that carries fingerprints mismatchOf gathers from
 * the file. forget rewrites the file without the lines that name host:port, matching plain and
 * hashed host fields through lineNames. verify and forget both hold a mutex shared process-wide
 * per absolute file path.
 */
#include "core/ssh/known_hosts.h"

#include <libssh/libssh.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QSaveFile>
#include <map>
#include <memory>

#include "core/system/durable_file.h"

namespace orva {

namespace {

// One lock per known-hosts file for the whole process: two runners given the same path still
// serialise their reads and writes.
std::mutex& lockFor(const QString& path) {
    // Guards only the map; a file's own mutex is held by its callers after this lock is released.
    static std::mutex registryLock;
    static std::map<QString, std::unique_ptr<std::mutex>> locks;
    // Keying by absolute path lets a relative and an absolute spelling of the same file share one
    // mutex.
    const QString key = QFileInfo(path).absoluteFilePath();
    const std::lock_guard guard(registryLock);
    auto& slot = locks[key];
    // Entries are never removed and each mutex lives on the heap, so the returned reference stays
    // valid for the rest of the process.
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

// A hashed host field, "|1|salt|hash" with both parts in base64: the hash is HMAC-SHA1 of the host
// field keyed by the salt.
bool hashedFieldNames(const QByteArray& field, const QString& hostField) {
    // "|1|S|H" splits into an empty first piece, "1", S and H; any other shape is not a hashed
    // field of this kind.
    const QList<QByteArray> parts = field.split('|');
    if (parts.size() != 4 || !parts[0].isEmpty() || parts[1] != "1") return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2]);
    const QByteArray hash = QByteArray::fromBase64(parts[3]);
    // The HMAC is taken over the full host field, so a host on a port other than 22 matches only
    // in its "[host]:port" form.
    return QMessageAuthenticationCode::hash(hostField.toUtf8(), salt, QCryptographicHash::Sha1) == hash;
}

// The address and port the session connects to, as its known-hosts lookup uses them.
std::pair<QString, int> targetOf(ssh_session_struct* session) {
    char* host = nullptr;
    unsigned int port = 22;
    QString name;
    // When the host option cannot be read, the name stays empty and no plain host field in the
    // file matches it.
    if (ssh_options_get(session, SSH_OPTIONS_HOST, &host) == SSH_OK) name = QString::fromUtf8(host);
    ssh_string_free_char(host);
    ssh_options_get_port(session, &port);
    return {name, static_cast<int>(port)};
}

}  // namespace

QString sha256Fingerprint(const QByteArray& keyBlob) {
    const QByteArray hash = QCryptographicHash::hash(keyBlob, QCryptographicHash::Sha256);
    // The 32-byte hash is 44 base64 characters with one '=' of padding, so the fingerprint ends
    // with 43 characters.
    return QStringLiteral("SHA256:") +
           QString::fromLatin1(hash.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

KnownHostsFailure::KnownHostsFailure(const QString& folder)
    : Failure(Failure::withPart(
          Kind::hostKeyNotKept,
          QStringLiteral("Программа не смогла сохранить ключ контроллера в своей папке данных (%1), поэтому "
                         "не подключилась. Проверь, что на диске есть место и эту папку можно изменять."),
          folder)) {}

HostKeyMismatch::HostKeyMismatch(HostKeyFingerprints fingerprints)
    : Failure(Failure(Kind::hostKeyMismatch,
                      QStringLiteral("Ключ контроллера не совпадает с сохранённым ранее. Если контроллер "
                                     "перепрошивали, забудь старый ключ и подключись снова."))
                  .withFingerprints(std::move(fingerprints))) {}

KnownHosts::KnownHosts(QString path) : _path(std::move(path)), _lock(lockFor(_path)) {}

QString KnownHosts::hostField(const QString& host, int port) {
    if (port == 22) return host;
    return QStringLiteral("[") + host + QStringLiteral("]:") + QString::number(port);
}

bool KnownHosts::lineNames(const QByteArray& line, const QString& host, int port) {
    // simplified() turns runs of spaces and tabs into single spaces, so splitting on ' ' yields
    // the fields; an empty line yields one empty field.
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.isEmpty() || fields[0].isEmpty() || fields[0].startsWith('#')) return false;
    // A marker such as @revoked comes before the host field.
    const QByteArray& hosts = fields[0].startsWith('@') ? fields.value(1) : fields[0];
    const QString wanted = hostField(host, port);
    // Patterns are compared whole and case-insensitively, so a wildcard or a leading '!' is
    // treated as literal text.
    for (const QByteArray& pattern : hosts.split(',')) {
        if (pattern.startsWith('|')) {
            if (hashedFieldNames(pattern, wanted)) return true;
        } else if (QString::fromUtf8(pattern).compare(wanted, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

void KnownHosts::verify(ssh_session_struct* session) {
    const std::lock_guard guard(_lock);
    // The lock is held through the lookup and any record, so two threads seeing the same new host
    // cannot both append it.
    switch (ssh_session_is_known_server(session)) {
        case SSH_KNOWN_HOSTS_OK:
            return;
        case SSH_KNOWN_HOSTS_CHANGED:
        // OTHER means the file holds a key for this host, but of a different type from the one
        // presented.
        case SSH_KNOWN_HOSTS_OTHER:
            throw HostKeyMismatch(mismatchOf(session));
        case SSH_KNOWN_HOSTS_UNKNOWN:
        // NOT_FOUND is a missing file and UNKNOWN a host absent from it; record creates the folder
        // for the first case.
        case SSH_KNOWN_HOSTS_NOT_FOUND:
            record(session);
            return;
        case SSH_KNOWN_HOSTS_ERROR:
            // An error, or any result the switch does not list, ends at the throw below.
            break;
    }
    throw KnownHostsFailure(folder());
}

// libssh's own ssh_session_update_known_hosts neither syncs nor notices a short write; the line is
// written here instead.
void KnownHosts::record(ssh_session_struct* session) {
    char* exported = nullptr;
    // This is a failure of the SSH client rather than of the file, so it carries the sshClient
    // kind.
    if (ssh_session_export_known_hosts_entry(session, &exported) != SSH_OK || exported == nullptr)
        throw Failure(Failure::Kind::sshClient, QStringLiteral("Could not read the controller's host key"));
    QByteArray line(exported);
    ssh_string_free_char(exported);
    // Without the final line feed, the next appended host would be joined onto this line.
    if (!line.endsWith('\n')) line += '\n';
    // The folder is created first because the file may not exist yet; either step failing is
    // reported as the folder's failure.
    if (!QDir().mkpath(folder()) || !appendLine(_path, line)) throw KnownHostsFailure(folder());
}

QString KnownHosts::folder() const {
    return QFileInfo(_path).absolutePath();
}

HostKeyFingerprints KnownHosts::mismatchOf(ssh_session_struct* session) const {
    HostKeyFingerprints fingerprints;
    QByteArray presentedType;
    ssh_key key = nullptr;
    // When the key cannot be had, the presented fingerprint and type stay empty, so every recorded
    // key ends up in others.
    if (ssh_get_server_publickey(session, &key) == SSH_OK) {
        char* base64 = nullptr;
        if (ssh_pki_export_pubkey_base64(key, &base64) == SSH_OK)
            fingerprints.presented = sha256Fingerprint(QByteArray::fromBase64(base64));
        ssh_string_free_char(base64);
        presentedType = ssh_key_type_to_char(ssh_key_type(key));
        ssh_key_free(key);
    }

    const auto [host, port] = targetOf(session);
    QFile file(_path);
    // An unreadable file yields only the presented fingerprint, with nothing recorded.
    if (!file.open(QIODevice::ReadOnly)) return fingerprints;
    QStringList ofType;
    QStringList others;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!lineNames(line, host, port)) continue;
        QList<QByteArray> fields = line.simplified().split(' ');
        // With any marker dropped, fields[1] is the key type and fields[2] the base64 key.
        if (fields.first().startsWith('@')) fields.removeFirst();  // a marker before the host field
        if (fields.size() < 3) continue;
        const QString fingerprint = sha256Fingerprint(QByteArray::fromBase64(fields[2]));
        (fields[1] == presentedType ? ofType : others).append(fingerprint);
    }
    // If ed25519 was presented and the file holds an ed25519 line and an RSA line, only the
    // ed25519 fingerprint is listed; with just the RSA line, that one is listed.
    fingerprints.recorded = ofType.isEmpty() ? others : ofType;
    return fingerprints;
}

void KnownHosts::forget(const QString& host, int port) {
    const std::lock_guard guard(_lock);
    QFile current(_path);
    // A missing file holds nothing to forget, so this is not a failure.
    if (!current.exists()) return;
    if (!current.open(QIODevice::ReadOnly)) throw KnownHostsFailure(folder());
    const QList<QByteArray> lines = current.readAll().split('\n');
    current.close();

    QByteArray kept;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Every line naming host:port is dropped, including ones after a marker and hashed ones.
        if (lineNames(lines[i], host, port)) continue;
        // split() leaves one empty piece after the final line feed; it is not a line of its own.
        if (i == lines.size() - 1 && lines[i].isEmpty()) break;
        kept += lines[i] + '\n';
    }

    // QSaveFile writes a temporary file and renames it over the path on commit, so another reader
    // sees either the old file or the new one.
    QSaveFile next(_path);
    // QSaveFile's commit ignores a failed sync; the sync is asked for here and its answer counts.
    if (!next.open(QIODevice::WriteOnly) || next.write(kept) != kept.size() || !next.flush() ||
        ::fsync(next.handle()) != 0 || !next.commit())
        throw KnownHostsFailure(folder());
}

}  // namespace orva
