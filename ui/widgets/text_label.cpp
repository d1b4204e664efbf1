#include "text_label.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

#include "theme.h"

namespace orva {

TextLabel::TextLabel(const QString& text, double pixels, QFont::Weight weight, const QColor& color,
                     QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // Inside a row that is a button the default role would be the button's text colour.
    setForegroundRole(QPalette::WindowText);
    setWordWrap(true);
    setFont(OrvaTheme::font(pixels, weight));
    setColor(color);
    setText(text);
}

void TextLabel::setColor(const QColor& color) {
    if (color == _color) return;
    _color = color;
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    setPalette(palette);
    update();
}

void TextLabel::setLineHeight(double factor) {
    _lineHeight = factor;
    updateGeometry();
    update();
}

void TextLabel::setTextIfChanged(const QString& text) {
    if (text != this->text()) setText(text);
}

bool TextLabel::hasHeightForWidth() const {
    return spaced() || QLabel::hasHeightForWidth();
}

int TextLabel::heightForWidth(int width) const {
    if (!spaced()) return QLabel::heightForWidth(width);
    return layoutText(width - contentsMargins().left() - contentsMargins().right(), nullptr) +
           contentsMargins().top() + contentsMargins().bottom();
}

QSize TextLabel::sizeHint() const {
    if (!spaced()) return QLabel::sizeHint();
    const int width = std::min(fontMetrics().horizontalAdvance(text()) + 1, 560);
    return {width, heightForWidth(width)};
}

QSize TextLabel::minimumSizeHint() const {
    if (!spaced()) return QLabel::minimumSizeHint();
    // The height follows the width through heightForWidth; the minimum is one line.
    const double pixels = font().pointSizeF() * logicalDpiY() / 72.0;
    return {40, static_cast<int>(std::ceil(pixels * _lineHeight))};
}

int TextLabel::layoutText(int width, QPainter* painter) const {
    const double pixels = font().pointSizeF() * logicalDpiY() / 72.0;
    const double lineBox = pixels * _lineHeight;
    double y = 0;
    for (const QString& paragraph : text().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font(), const_cast<TextLabel*>(this));
        // A word longer than the line (a path, a long address) is broken rather than run past the edge.
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(width, 1));
            // The extra height is shared above and below the glyphs, as the line box is centred.
            line.setPosition(QPointF(0, y + (lineBox - line.height()) / 2.0));
            y += lineBox;
        }
        layout.endLayout();
        if (painter) layout.draw(painter, QPointF(0, 0));
    }
    return static_cast<int>(std::ceil(y));
}

void TextLabel::paintEvent(QPaintEvent* event) {
    if (!spaced()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(_color);
    painter.translate(contentsRect().topLeft());
    layoutText(contentsRect().width(), &painter);
}

}  // namespace orva
