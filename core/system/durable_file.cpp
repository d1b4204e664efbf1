#include "core/system/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

namespace orva {

namespace {

// How many names a save tries before it gives up: far more than saves in one second.
constexpr int kMaxCopies = 1000;

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// Writes every byte and syncs them; false on the first failure (a full disk shows here or in the sync).
bool writeAndSync(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += written;
    }
    return ::fsync(fd) == 0;
}

}  // namespace

bool appendLine(const QString& path, QByteArray line) {
    const int fd = ::open(nativePath(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat info {};
    const bool sized = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    bool ok = sized;
    if (ok && info.st_size > 0) {
        char last = 0;
        ok = ::pread(fd, &last, 1, info.st_size - 1) == 1;
        if (last != '\n') line.prepend('\n');
    }
    ok = ok && writeAndSync(fd, line);
    if (!ok && sized && ::ftruncate(fd, info.st_size) == 0) ::fsync(fd);
    return ::close(fd) == 0 && ok;
}

std::optional<QString> writeNewFile(const std::function<QString(int copy)>& pathFor,
                                    const QByteArray& content) {
    for (int copy = 1; copy <= kMaxCopies; ++copy) {
        const QString path = pathFor(copy);
        const QByteArray native = nativePath(path);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return std::nullopt;
        const bool written = writeAndSync(fd, content);
        if (::close(fd) == 0 && written) return path;
        ::unlink(native.constData());
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace orva
