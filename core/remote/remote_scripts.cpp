#include "core/remote/remote_scripts.h"

#include <QFile>

#include "core/model/failure.h"

namespace orva {

namespace {

// The scripts are compiled into the program; a missing one is a broken build, not a run-time state.
QString embedded(const QString& name) {
    QFile file(QStringLiteral(":/orva/remote/scripts/") + name);
    if (!file.open(QIODevice::ReadOnly)) qFatal("remote script %s is not embedded", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// The delimiter that ends the wrapper's here-document around the installer text.
const QString& delimiter() {
    static const QString text = QStringLiteral("ORVA_INSTALL_SCRIPT");
    return text;
}

// True when a line of the text would end the here-document early, so that the rest of the installer
// would run outside it. The shell ends it only at a line that is exactly the delimiter.
bool endsHereDocument(const QString& installer) {
    for (const QStringView line : QStringView(installer).split(u'\n'))
        if (line == delimiter()) return true;
    return false;
}

}  // namespace

const QString& RemoteScripts::probeScript() {
    static const QString text = embedded(QStringLiteral("probe.sh")) +
                                embedded(QStringLiteral("run_record.sh")) +
                                embedded(QStringLiteral("probe_run.sh"));
    return text;
}

const QString& RemoteScripts::runControlScript() {
    static const QString text =
        embedded(QStringLiteral("run_record.sh")) + embedded(QStringLiteral("run_control.sh"));
    return text;
}

const QString& RemoteScripts::runLookScript() {
    static const QString text =
        embedded(QStringLiteral("run_record.sh")) + embedded(QStringLiteral("run_look.sh"));
    return text;
}

const QString& RemoteScripts::backupScript() {
    static const QString text = embedded(QStringLiteral("backup.sh"));
    return text;
}

QString RemoteScripts::removeWrapper(const QString& installer) {
    static const QString head = embedded(QStringLiteral("remove_head.sh"));
    static const QString tail = embedded(QStringLiteral("remove_tail.sh"));
    requireSendable(installer);
    if (endsHereDocument(installer))
        throw Failure::badState(
            QStringLiteral("Официальный установщик нельзя безопасно передать на контроллер: "
                           "в нём есть строка ORVA_INSTALL_SCRIPT."));
    return head + installer + tail;
}

void RemoteScripts::requireSendable(const QString& installer) {
    // Shells drop a NUL byte and read on: the text they run is then not the text that was checked (a
    // delimiter with a NUL inside passes the check above and still ends the here-document).
    if (installer.contains(QChar(u'\0')))
        throw Failure::badState(
            QStringLiteral("Официальный установщик нельзя безопасно передать на контроллер: "
                           "в нём есть нулевой байт."));
}

}  // namespace orva
