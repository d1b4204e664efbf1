// The open-file limit raised at start and the count of descriptors still free, against the process's
// real limits. Changing a hard limit cannot be undone, so each case of the raise runs in a child process.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QTest>

#include <vector>

#include "core/system/open_file_limit.h"

using namespace orva;

class OpenFileLimitTest : public QObject {
    Q_OBJECT
private slots:
    void raise_data();
    void raise();
    void unusedDescriptorsFollowWhatIsOpen();
};

void OpenFileLimitTest::raise_data() {
    QTest::addColumn<qint64>("soft");
    QTest::addColumn<qint64>("hard");  // 0: the process's own hard limit
    QTest::addColumn<qint64>("wanted");
    QTest::addColumn<qint64>("result");
    QTest::newRow("macOS's default soft limit raised")
        << qint64(256) << qint64(0) << qint64(3840) << qint64(3840);
    QTest::newRow("a higher limit is never lowered")
        << qint64(5000) << qint64(0) << qint64(3840) << qint64(5000);
    QTest::newRow("as far as the hard limit allows")
        << qint64(256) << qint64(1024) << qint64(3840) << qint64(1024);
    QTest::newRow("the hard limit reached already")
        << qint64(512) << qint64(512) << qint64(3840) << qint64(512);
}

void OpenFileLimitTest::raise() {
    QFETCH(qint64, soft);
    QFETCH(qint64, hard);
    QFETCH(qint64, wanted);
    QFETCH(qint64, result);
    rlimit own{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (hard == 0 && own.rlim_max != RLIM_INFINITY && qint64(own.rlim_max) < std::max(soft, wanted))
        QSKIP("the process's hard limit on open files is too low for this case");

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The child only sets and reads its limits: its exit status tells the parent what happened.
        rlimit set = own;
        set.rlim_cur = static_cast<rlim_t>(soft);
        if (hard != 0) set.rlim_max = static_cast<rlim_t>(hard);
        if (::setrlimit(RLIMIT_NOFILE, &set) != 0) ::_exit(2);
        const qint64 reported = raiseOpenFileLimit(wanted);
        rlimit now{};
        ::getrlimit(RLIMIT_NOFILE, &now);
        if (reported != result) ::_exit(3);
        ::_exit(qint64(now.rlim_cur) == result ? 0 : 4);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    // 2: the case could not be set up, 3: a wrong limit reported, 4: a wrong limit in force.
    QCOMPARE(WEXITSTATUS(status), 0);
}

void OpenFileLimitTest::unusedDescriptorsFollowWhatIsOpen() {
    const qint64 before = unusedFileDescriptors();
    QVERIFY(before > 0);
    QVERIFY(before <= openFileLimit());
    std::vector<int> opened;
    for (int i = 0; i < 10; ++i) opened.push_back(::dup(STDERR_FILENO));
    QCOMPARE(unusedFileDescriptors(), before - 10);
    for (const int fd : opened) ::close(fd);
    QCOMPARE(unusedFileDescriptors(), before);
}

QTEST_GUILESS_MAIN(OpenFileLimitTest)
#include "open_file_limit_test.moc"
