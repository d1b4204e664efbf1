/*
 * Follows the installer controller's changes and, when a finished operation with a result first
 * appears while the window is not active, notifies the desktop and asks the window for attention.
 */
#include "app/operation_end_notice.h"

#include <QApplication>
#include <QWidget>

#include "core/installer/installer_controller.h"

namespace orva {

OperationEndNotice::OperationEndNotice(InstallerController& controller, QWidget* window,
                                       DesktopNotifier notify)
    : QObject(window), _controller(controller), _window(window), _notify(std::move(notify)) {
    connect(&controller, &InstallerController::changed, this, &OperationEndNotice::_onChanged);
}

void OperationEndNotice::_onChanged() {
    const bool complete = _controller.page() == InstallerPage::complete && _controller.result();
    // True only on the change that turns complete from false to true, so further changes while the
    // complete page stays shown notify nothing.
    const bool ended = complete && !_complete;
    _complete = complete;
    if (!ended || !_window || _window->isActiveWindow()) return;
    if (_notify)
        _notify(_controller.result()->title(), QStringLiteral("Контроллер ") + _controller.targetIp());
    QApplication::alert(_window);
}

}  // namespace orva
