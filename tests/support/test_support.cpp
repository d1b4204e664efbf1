/*
 * Helpers shared by tests: telling the bed from the environment, running the bed tool with the
 * bed's state folder, handing out known-hosts paths, and counting the program's worker threads by
 * name in /proc.
 */
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtGlobal>

#include "core/system/worker_threads.h"

namespace orva::test {

bool insideBed() {
    return qEnvironmentVariable("ORVA_IN_BED") == QStringLiteral("1");
}

int bed(const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // --state goes right after the command word: everything after a "--" belongs to the command run.
    process.start(
        QStringLiteral(BED_TOOL),
        args.mid(0, 1) + QStringList{QStringLiteral("--state"), bedStateDir()} + args.mid(1));
    // A run longer than three minutes, or one ending in a crash, is reported as -1.
    if (!process.waitForFinished(180000)) return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString temporaryKnownHosts() {
    // Static, so the folder and counter last until the process ends, and every call gets a path
    // not given before.
    static QTemporaryDir dir;
    static int counter = 0;
    return dir.path() + QStringLiteral("/known_hosts-") + QString::number(++counter);
}

int workerThreads() {
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task) + QStringLiteral("/comm"));
        // A thread's comm file ends in a newline, hence the trim before comparing.
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == WorkerThreads::threadName) ++count;
    }
    return count;
}

}  // namespace orva::test
