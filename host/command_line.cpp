#include "host/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace orva::host {

namespace {

constexpr int usageError = 2;

// The options QGuiApplication and QApplication take for themselves (session managers restart a
// program with -session, for one). They are known options, though not the program's own; the
// application object reads them from the same arguments.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption qtOptions[] = {
    {"platform", true},        {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},        {"qwindowtitle", true},  {"session", true},
    {"display", true},         {"geometry", true},           {"style", true},         {"stylesheet", true},
    {"reverse", false},        {"widgetcount", false},
};

void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

}  // namespace

StartRequest readCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // Qt's options are single-dash words; -h and -v stay short options all the same.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Находит контроллеры Wiren Board в локальной сети и устанавливает на них ORVA Gateway.\n"
        "Finds Wiren Board controllers on the local network and installs ORVA Gateway on them."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Показать эту справку / show this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Показать версию / show the version."));
    parser.addOption(help);
    parser.addOption(version);
    for (const QtOption& qt : qtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.takesValue) option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    StartRequest request;
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        const QString error =
            parser.positionalArguments().isEmpty()
                ? parser.errorText()
                : QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        print(stderr,
              QCoreApplication::applicationName() + QStringLiteral(": ") + error + u'\n' + parser.helpText());
        request.exitStatus = usageError;
        return request;
    }
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        request.exitStatus = 0;
    } else if (parser.isSet(version)) {
        print(stdout,
              QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n');
        request.exitStatus = 0;
    }
    request.platformNamed = parser.isSet(QStringLiteral("platform"));
    return request;
}

bool graphicalSessionAvailable(bool platformNamed) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Without any of these Qt would load the X11 plugin, fail to reach a display and abort.
    const bool named = platformNamed || !qEnvironmentVariableIsEmpty("DISPLAY") ||
                       !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                       !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (named) return true;
    print(stderr,
          QStringLiteral("ORVA Installer нужен графический сеанс: запустите программу на рабочем столе.\n"
                         "ORVA Installer needs a graphical session: start it on a desktop.\n"));
    return false;
#else
    (void)platformNamed;
    return true;  // macOS always has its window server
#endif
}

}  // namespace orva::host
