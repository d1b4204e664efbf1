#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include "ui/widgets/log_box.h"
#include "ui/widgets/panel.h"

namespace orva {

class BoundedText;
class IconView;
class Tappable;

// The collapsible engineering log: a header row that flips the view open and closed, and while open,
// the box with the whole log. Collapsed when created. An operation announces every chunk of output;
// the box takes the new output in at most every `catchUpMs`, so a flood of small chunks costs one
// step and one repaint per interval instead of one per chunk.
class EngineeringLog : public Panel {
    Q_OBJECT
public:
    explicit EngineeringLog(const BoundedText& log, QWidget* parent = nullptr);

    void refresh();
    bool expanded() const { return _expanded; }
    void setExpanded(bool expanded);
    Tappable* header() const { return _header; }
    LogBox* box() const { return _box; }

    static constexpr int catchUpMs = 50;

private:
    void showNow();

    bool _expanded = false;
    Tappable* _header;
    IconView* _chevron;
    LogBox* _box;
    QTimer _catchUp;
    QElapsedTimer _sinceShown;
};

}  // namespace orva
