#pragma once

#include <QLabel>

class QTextLayout;

namespace orva {

// A label that shows its text as plain text only (a host name such as "<b>x</b>" stays those
// characters), in a given size, weight and colour, wrapping to the width it is given. A wrapping label
// lays its lines out itself, with QTextLayout: a word longer than the line (a path, a long address, a
// value a controller sent) is broken anywhere rather than run past the edge or widen the screen, which
// QLabel cannot do, and a line height above 1 spreads the lines apart (1.5 is the explanatory texts'
// look). A selectable label is selected with the pointer, and with the keys when it allows that, over
// those lines; QLabel keeps the selection, so its copy shortcut and context menu work on it as usual.
class TextLabel : public QLabel {
    Q_OBJECT
public:
    TextLabel(const QString& text, double pixels, QFont::Weight weight, const QColor& color,
              QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return _color; }
    // 0 or 1: the font's own line spacing.
    void setLineHeight(double factor);
    double lineHeight() const { return _lineHeight; }
    // Sets the text only when it differs, so an unchanged redraw costs no layout.
    void setTextIfChanged(const QString& text);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool laidOut() const { return wordWrap(); }
    bool selectable() const { return textInteractionFlags() & Qt::TextSelectableByMouse; }
    bool keyboardSelectable() const { return textInteractionFlags() & Qt::TextSelectableByKeyboard; }
    // Lays the text out in lines of the width, one under the other; returns the height of them all.
    int layoutText(QTextLayout& layout, int width) const;
    // The text position nearest to a point of the widget.
    int positionAt(const QPoint& point) const;
    // Where a key that moves the caret takes it from `position`; -1 for any other key.
    int positionAfter(const QKeyEvent* event, int position) const;
    // Selects from `anchor` to `position`, where the caret then stands.
    void selectBetween(int anchor, int position);

    QColor _color;
    double _lineHeight = 0;
    int _anchor = 0;  // the fixed end of the selection
    int _caret = 0;   // its moving end, where the caret stands
    bool _dragging = false;
};

}  // namespace orva
