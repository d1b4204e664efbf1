#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "controller_fixture.h"
#include "core/installer/installer_controller.h"
#include "test_settings.h"
#include "ui/home.h"
#include "ui/orva_installer_app.h"

namespace orva::test {

using Fixture = InstallerControllerFixture;

// The application view on settings that reach nothing but loopback and end quickly, with scans that
// probe no address, shown in a window of the given size.
inline std::unique_ptr<OrvaInstallerApp> showApp(InstallerSettings settings = quickSettings(),
                                                 QSize size = QSize(1000, 800)) {
    auto app = std::make_unique<OrvaInstallerApp>(std::move(settings));
    Fixture::scanNothing(app->home()->controller());
    // Checks go to a closed loopback port, so a tap on a host fails at once and contacts nothing else.
    app->home()->controller().setPort(QStringLiteral("9"));
    app->resize(size);
    app->show();
    QApplication::setActiveWindow(app.get());
    QCoreApplication::processEvents();
    return app;
}

// Lets the home frame run its pending redraw.
inline void redrawn() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Tells the screens that the controller changed and lets them redraw.
inline void notified(InstallerController& controller) {
    Fixture::notify(controller);
    redrawn();
}

template <typename T = QWidget>
T* child(const QWidget* root, const QString& name) {
    return root->findChild<T*>(name);
}

// The objectName of the focus widget, or of the field whose line edit has the focus.
inline QString focusName() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return {};
    if (qobject_cast<QLineEdit*>(focus) && focus->parentWidget() && focus->parentWidget()->parentWidget())
        return focus->parentWidget()->parentWidget()->objectName();
    return focus->objectName();
}

}  // namespace orva::test
