#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>

#include "panel.h"

namespace orva {

class IconView;
class InstallerController;
class Tappable;

// The box of the expanded engineering log. It shows a text that only grows, so it takes in just the
// part that is new since the last refresh; a text that does not continue what is shown (the log was
// replaced or cleared) is shown anew. A log is taken in from its end: the last slice first, then the
// newer output as it comes and the older slices above it, so the view opens on the last lines at
// once however long the log is. While the view rests at its end it follows the newest output.
class LogBox : public QPlainTextEdit {
    Q_OBJECT
    Q_PROPERTY(bool focusMarked READ focusMarked)
public:
    explicit LogBox(QWidget* parent = nullptr);
    // Takes in at most `sliceChars` more characters of the log; true once all of it is shown. Large
    // outputs are thus taken in over several turns of the event loop, none of them long.
    bool catchUp(const QString& log);
    static constexpr qsizetype sliceChars = 32 * 1024;
    // The length of the log text shown, in characters of the log.
    qsizetype shownLength() const { return _shownTo - _shownFrom; }
    bool atEnd() const;
    // A thin ring around the box while it has the focus, as the text fields have.
    bool focusMarked() const { return hasFocus(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool continuesShown(const QString& log) const;
    void startAtTail(const QString& log);
    // Each takes in at most `chars` characters; appendNewer tells how many it took.
    qsizetype appendNewer(const QString& log, qsizetype chars);
    void prependOlder(const QString& log, qsizetype chars);
    void remember(const QString& log);
    void fitHeight();
    void paintSelection();

    const qreal _pitch;  // the distance of two lines, in pixels
    // The part of the log shown, [_shownFrom, _shownTo).
    qsizetype _shownFrom = 0;
    qsizetype _shownTo = 0;
    // The start and the end of what is shown, to tell cheaply whether a new log continues it.
    QString _head;
    QString _tail;
    bool _endsWithCarriageReturn = false;
};

// The collapsible engineering log: a header row that flips the view open and closed, and while open,
// the box with the controller's whole log. Collapsed when created. An operation announces every
// chunk of output; the box takes the new output in at most every `catchUpMs`, so a flood of small
// chunks costs one text insertion and one repaint per interval instead of one per chunk.
class EngineeringLog : public Panel {
    Q_OBJECT
public:
    explicit EngineeringLog(const InstallerController& controller, QWidget* parent = nullptr);

    void refresh();
    bool expanded() const { return _expanded; }
    void setExpanded(bool expanded);
    Tappable* header() const { return _header; }
    LogBox* box() const { return _box; }

    static constexpr int catchUpMs = 50;

private:
    void showNow();

    const InstallerController& _controller;
    bool _expanded = false;
    Tappable* _header;
    IconView* _chevron;
    LogBox* _box;
    QTimer _catchUp;
    QElapsedTimer _sinceShown;
};

}  // namespace orva
