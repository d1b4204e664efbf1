#include "small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>

namespace orva::test {

namespace {

constexpr qint64 kPage = 4096;

// The namespace's name, such as "mnt:[4026531841]"; empty when it cannot be read.
QByteArray namespaceOf(const char* link) {
    char name[64] = {};
    const ssize_t length = ::readlink(link, name, sizeof(name) - 1);
    return length > 0 ? QByteArray(name, int(length)) : QByteArray();
}

}  // namespace

bool ownMountNamespace() {
    // The test's parent (ctest, or whoever started it) is in the namespace the test must not touch.
    const QByteArray own = namespaceOf("/proc/self/ns/mnt");
    const QByteArray parent =
        namespaceOf(QByteArray("/proc/" + QByteArray::number(::getppid()) + "/ns/mnt").constData());
    return !own.isEmpty() && !parent.isEmpty() && own != parent;
}

SmallDisk::SmallDisk(qint64 bytes) : _bytes(bytes) {
    if (!ownMountNamespace() || !_folder.isValid()) return;
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=755";
    _mounted = ::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallDisk::~SmallDisk() {
    if (_mounted) ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

QString SmallDisk::fillerPath() const {
    return path() + QStringLiteral("/.filler");
}

bool SmallDisk::fill(qint64 leave) {
    const int fd = ::open(QFile::encodeName(fillerPath()).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return false;
    const QByteArray block(int(kPage), 'f');
    bool full = false;
    for (qint64 written = 0; written <= _bytes + kPage;) {
        const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
        if (n < 0) {
            full = errno == ENOSPC;
            break;
        }
        written += n;
    }
    // Giving back whole pages from the end of the filler frees exactly that room on the disk.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const qint64 pages = (leave + kPage - 1) / kPage;
    const bool freed = size >= 0 && ::ftruncate(fd, std::max<off_t>(0, (size / kPage - pages) * kPage)) == 0;
    ::close(fd);
    return full && freed;
}

void SmallDisk::clear() {
    QFile::remove(fillerPath());
}

bool SmallDisk::setReadOnly(bool readOnly) {
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    const QByteArray options = "size=" + QByteArray::number(_bytes) + ",mode=755";
    return ::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", flags, options.constData()) == 0;
}

}  // namespace orva::test
