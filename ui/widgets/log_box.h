#pragma once

#include <QAbstractScrollArea>
#include <memory>

#include "ui/widgets/log_lines.h"

class QTextLayout;

namespace orva {

class BoundedText;

// The box of the expanded engineering log: a view over the log as the controller keeps it, which it
// never copies. It draws only the lines in view, and of a very long line only the part in view, so
// its cost does not grow with the log. Lines are 1.45 times the font's size apart, placed from the
// metrics of the font in use, with as much room above the first line in view as below the last. The
// box grows with its lines up to its limit, then scrolls by whole lines; while it rests at its end it
// follows the newest output. Its text is selected with the pointer or the keys and copied with the
// usual shortcut or its context menu.
class LogBox : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(bool focusMarked READ focusMarked)
public:
    explicit LogBox(const BoundedText& log, QWidget* parent = nullptr);
    ~LogBox() override;

    // Takes in at most `sliceChars` more characters of the log; true once all of it is shown. A large
    // log is thus taken in over several turns of the event loop, none of them long.
    bool catchUp();
    static constexpr qsizetype sliceChars = 256 * 1024;
    // The length of the log text shown, in characters of the log.
    qsizetype shownLength() const { return _lines.to() - _lines.from(); }
    bool atEnd() const;
    // A thin ring around the box while it has the focus, as the text fields have.
    bool focusMarked() const { return hasFocus(); }

    // What the box shows, as a reader sees it: the text shown with a line feed at each line end, the
    // lines (the empty one after a final line end has no room), the line at a height of the view and
    // where a line's text stands in the view (from its ascent to its descent, at its first character).
    static QString placeholderText();
    QString toPlainText() const;
    qsizetype lineCount() const { return _lines.count(); }
    QString lineText(qsizetype line) const;
    qsizetype lineAt(int y) const;
    QRect textRect(qsizetype line) const;

    // The selection, in positions of the log.
    void select(qsizetype anchor, qsizetype position);
    void selectAll();
    QString selectedText() const;
    void copy() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    class Placed;

    void takeMetrics();
    void fitHeight();
    void setRanges();
    qsizetype rows() const;  // the lines the view holds
    qsizetype firstInView() const;
    qreal linesTop() const;
    qreal lineTop(qsizetype line) const;
    Placed place(qsizetype line) const;
    qsizetype positionAt(const QPoint& point) const;
    // Where a key that moves the caret takes it; -1 for any other key.
    qsizetype positionAfter(const QKeyEvent* event) const;
    void moveCaret(qsizetype position, bool keepAnchor);
    void showCaret();
    bool hasSelection() const { return _anchor != _caret; }
    void paintSelection(QPainter& painter, const Placed& line, qreal x) const;

    LogLines _lines;
    // The font's metrics in pixels: the distance of two lines, the baseline's place in a line's room,
    // the ascent and descent of the font in use and the width of one character.
    qreal _pitch = 0;
    qreal _baseline = 0;
    qreal _ascent = 0;
    qreal _descent = 0;
    qreal _advance = 0;
    qsizetype _anchor = 0;  // the fixed end of the selection
    qsizetype _caret = 0;   // its moving end, where the caret stands
    // Where the first line in view starts, so that it stays in view when the log changes under it.
    qsizetype _top = 0;
    bool _dragging = false;
};

}  // namespace orva
