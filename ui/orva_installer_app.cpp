#include "ui/orva_installer_app.h"

#include <QVBoxLayout>

#include "ui/home.h"
#include "ui/theme.h"

namespace orva {

OrvaInstallerApp::OrvaInstallerApp(InstallerSettings settings, QWidget* parent)
    : QWidget(parent), _home(new InstallerHome(std::move(settings), this)) {
    setObjectName(QStringLiteral("orvaInstallerApp"));
    setWindowTitle(QStringLiteral("ORVA Installer"));
    OrvaTheme::apply(this);
    // The smallest window every screen fits in: taller content scrolls, nothing is cut at the side.
    setMinimumSize(minimumWindowSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_home);
}

}  // namespace orva
