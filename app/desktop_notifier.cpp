#include "app/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace orva {

void notifyThroughSessionBus(const QString& title, const QString& body) {
    // The bus is reached on the first notification, not at start-up.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body (servers may read markup in it), actions, hints
    // (the desktop entry lets the desktop show the program's name and icon), expire_timeout (the
    // server's default).
    notify << QStringLiteral("ORVA Installer") << 0u << QStringLiteral("orva-installer") << title
           << body.toHtmlEscaped() << QStringList()
           << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("orva-installer")}} << -1;
    // Sent without waiting for the answer: a missing or stalled service must not hold the window.
    bus.send(notify);
}

}  // namespace orva
