#pragma once

#include <QObject>
#include <QPointer>

#include "app/desktop_notifier.h"

class QWidget;

namespace orva {

class InstallerController;

// An operation takes minutes and the user looks at other windows meanwhile: when one ends (the
// controller reaches the complete page with a result) while the window is not the active one, the
// desktop is told the result's title and the controller's address, and the window asks for attention.
class OperationEndNotice : public QObject {
    Q_OBJECT
public:
    // `notify` may be empty (a platform without a notification service): the window still asks for
    // attention. Lives as long as `window`.
    OperationEndNotice(InstallerController& controller, QWidget* window, DesktopNotifier notify);

private:
    void _onChanged();

    InstallerController& _controller;
    QPointer<QWidget> _window;
    DesktopNotifier _notify;
    bool _complete = false;  // the complete page was shown at the last notification
};

}  // namespace orva
