#pragma once

#include <QLabel>

namespace orva {

// A label that shows its text as plain text only (a host name such as "<b>x</b>" stays those
// characters), in a given size, weight and colour, wrapping to the width it is given. A line height
// above 1 spreads the lines apart (1.5 is the explanatory texts' look); QLabel itself cannot do that,
// so such a label lays its lines out with QTextLayout.
class TextLabel : public QLabel {
    Q_OBJECT
public:
    TextLabel(const QString& text, double pixels, QFont::Weight weight, const QColor& color,
              QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return _color; }
    // 0 or 1: QLabel's own line spacing.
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

private:
    bool spaced() const { return _lineHeight > 1.0 && wordWrap(); }
    // Lays the text out at the width and returns its height; draws it when a painter is given.
    int layoutText(int width, class QPainter* painter) const;

    QColor _color;
    double _lineHeight = 0;
};

}  // namespace orva
