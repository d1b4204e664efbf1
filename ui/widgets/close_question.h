#pragma once

#include <QDialog>
#include <QObject>
#include <functional>

#include "core/model/models.h"

namespace orva {

class Button;

// Asked when the window is closed while an operation runs: the run goes on on the controller without
// the program. "Не закрывать" is the default, and Escape keeps the window as well.
class CloseQuestion : public QDialog {
    Q_OBJECT
public:
    explicit CloseQuestion(QWidget* parent = nullptr);
    Button* keepButton() const { return _keep; }
    Button* closeButton() const { return _close; }

    static QString text();

protected:
    void changeEvent(QEvent* event) override;

private:
    Button* _keep;
    Button* _close;
    bool _focusGiven = false;
};

// Watches the window's close: during an operation (while `page` reads the running screen) it asks
// first, and the window stays unless the user says "Закрыть". Otherwise the window closes as it
// always does.
class CloseGuard : public QObject {
    Q_OBJECT
public:
    CloseGuard(std::function<InstallerPage()> page, QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<InstallerPage()> _page;
    QWidget* _window;
};

}  // namespace orva
