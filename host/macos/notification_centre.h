#pragma once

class QString;

namespace orva::host {

// Shows a notification with a title and a body in the system's notification centre. The first one
// makes macOS ask the user whether the program may show notifications; when the user said no, nothing
// is shown. Returns at once.
void showInNotificationCentre(const QString& title, const QString& body);

}  // namespace orva::host
