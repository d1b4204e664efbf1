#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QTest>

namespace orva::test {

// True when the test runs in a mount namespace other than its parent's (the MOUNTS tests of ctest): a
// mount made there never reaches the machine's.
bool ownMountNamespace();

// A small tmpfs on a fresh temporary folder, for a disk that fills up. Made only in a mount namespace
// of the test's own; it goes when the test process ends.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return _mounted; }
    QString path() const { return _folder.path(); }
    // Fills the disk with one file until nothing is left, then frees `leave` bytes of it (tmpfs hands
    // out whole pages: `leave` is rounded up to them). True when the disk was filled.
    bool fill(qint64 leave = 0);
    // Removes what fill() wrote.
    void clear();
    bool setReadOnly(bool readOnly);

private:
    QString fillerPath() const;

    QTemporaryDir _folder;
    qint64 _bytes;
    bool _mounted = false;
};

}  // namespace orva::test

// Skips the test function unless it runs in a mount namespace of its own.
#define ORVA_REQUIRE_OWN_MOUNTS()                                                   \
    do {                                                                            \
        if (!orva::test::ownMountNamespace())                                       \
            QSKIP("needs a mount namespace of its own: run through ctest as root"); \
    } while (false)
