#pragma once

#include <QWidget>
#include <initializer_list>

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

protected:
    InstallerController& controller() const { return _controller; }
    // The screen's elements, top to bottom.
    QVBoxLayout* column() const { return _column; }
    // Keyboard focus moves through the widgets in the order given (the screen's order, top to bottom).
    static void chainTabs(std::initializer_list<QWidget*> widgets);

private:
    InstallerController& _controller;
    QVBoxLayout* _column;
};

}  // namespace orva
