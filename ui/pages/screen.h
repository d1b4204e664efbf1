#pragma once

#include <QWidget>

class QVBoxLayout;

namespace orva {

class InstallerController;

// One of the five screens. The home frame creates it when the controller's page changes to it and
// calls `refresh` on every later change while the page stays, so the screen's own state (a field's
// text being typed, the log view's open flag) lives as long as the screen.
class Screen : public QWidget {
    Q_OBJECT
public:
    explicit Screen(InstallerController& controller, QWidget* parent = nullptr);
    virtual void refresh() = 0;
    // The control a person uses next when the screen opens: the home frame gives it the focus.
    virtual QWidget* openingFocus() const = 0;

protected:
    InstallerController& controller() const { return _controller; }
    // The screen's elements, top to bottom.
    QVBoxLayout* column() const { return _column; }

private:
    InstallerController& _controller;
    QVBoxLayout* _column;
};

}  // namespace orva
