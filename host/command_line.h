#pragma once

#include <QStringList>
#include <optional>

namespace orva::host {

// What the command line asks of the program before any window opens.
struct StartRequest {
    // Set when the program ends here: the help, the version, or a command line it does not take.
    std::optional<int> exitStatus;
    // The command line names Qt's platform plugin (-platform), as QT_QPA_PLATFORM does.
    bool platformNamed = false;
};

// Reads the program's arguments (the first is the program itself): answers --help and --version on
// standard output with status 0, and an unknown option or a stray argument with its error and the
// usage on standard error with status 2. Qt's own window-system options (-platform, -session, …) are
// let through for the application object. Needs a QCoreApplication with the application's name and
// version.
StartRequest readCommandLine(const QStringList& arguments);

// Whether a window can be opened at all: an X11 or Wayland display is named, or a platform plugin is
// chosen. When not, the reason is written to standard error in Russian and in English.
bool graphicalSessionAvailable(bool platformNamed);

}  // namespace orva::host
