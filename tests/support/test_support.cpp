#include "test_support.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtGlobal>

namespace orva::test {

bool insideBed() { return qEnvironmentVariable("ORVA_IN_BED") == QStringLiteral("1"); }

int bed(const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(BED_TOOL), args + QStringList{QStringLiteral("--state"), QStringLiteral(BED_STATE_DIR)});
    if (!process.waitForFinished(180000)) return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString temporaryKnownHosts() {
    static QTemporaryDir dir;
    static int counter = 0;
    return dir.path() + QStringLiteral("/known_hosts-") + QString::number(++counter);
}

}  // namespace orva::test
