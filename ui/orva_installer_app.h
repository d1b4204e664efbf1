#pragma once

#include <QWidget>

#include "core/model/settings.h"

namespace orva {

class InstallerHome;

// The application view: the window's title "ORVA Installer", the theme, and the home frame as its
// only content. The screens change with the controller's page, not by navigation.
class OrvaInstallerApp : public QWidget {
    Q_OBJECT
public:
    explicit OrvaInstallerApp(InstallerSettings settings = {}, QWidget* parent = nullptr);
    InstallerHome* home() const { return _home; }
    // The window's least size: every screen's controls fit side by side in its width.
    static constexpr QSize minimumWindowSize{560, 480};

private:
    InstallerHome* _home;
};

}  // namespace orva
