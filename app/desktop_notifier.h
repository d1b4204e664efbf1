#pragma once

#include <QString>
#include <functional>

namespace orva {

// Shows one desktop notification with a title and a body. It never waits for the desktop and never
// fails: where the platform has nowhere to show it, nothing is shown.
using DesktopNotifier = std::function<void(const QString& title, const QString& body)>;

#if !defined(Q_OS_MACOS)
// The freedesktop notification service (org.freedesktop.Notifications) on the session bus.
void notifyThroughSessionBus(const QString& title, const QString& body);
#endif

}  // namespace orva
