#include "ui/widgets/text_label.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "ui/theme.h"
#include "ui/widgets/text_words.h"

namespace orva {

namespace {

// A wrapping label's preferred width: one line of text up to this, wrapped beyond it.
constexpr int preferredWidth = 560;
// What a layout may squeeze a wrapping label to; its height then grows with its lines.
constexpr int leastWidth = 40;
// Wide enough that no line of a label's text is wrapped.
constexpr int unwrapped = 1 << 20;

}  // namespace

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
    return laidOut() || QLabel::hasHeightForWidth();
}

int TextLabel::heightForWidth(int width) const {
    if (!laidOut()) return QLabel::heightForWidth(width);
    const QMargins margins = contentsMargins();
    QTextLayout layout;
    return layoutText(layout, width - margins.left() - margins.right()) + margins.top() + margins.bottom();
}

QSize TextLabel::sizeHint() const {
    if (!laidOut()) return QLabel::sizeHint();
    QTextLayout layout;
    layoutText(layout, unwrapped);
    double widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    const QMargins margins = contentsMargins();
    const int width =
        std::min(static_cast<int>(std::ceil(widest)) + 1, preferredWidth) + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize TextLabel::minimumSizeHint() const {
    if (!laidOut()) return QLabel::minimumSizeHint();
    // The height follows the width through heightForWidth; the minimum is one line.
    const QMargins margins = contentsMargins();
    const double pixels = font().pointSizeF() * logicalDpiY() / 72.0;
    const int line =
        _lineHeight > 1.0 ? static_cast<int>(std::ceil(pixels * _lineHeight)) : fontMetrics().height();
    return {leastWidth + margins.left() + margins.right(), line + margins.top() + margins.bottom()};
}

int TextLabel::layoutText(QTextLayout& layout, int width) const {
    // One layout for all the text, so a position in it is a position in the text: a line feed becomes
    // a line separator, which ends the line in the same place.
    QString shown = text();
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font());
    // A word longer than the line is broken rather than run past the edge.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const double pixels = font().pointSizeF() * logicalDpiY() / 72.0;
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        if (_lineHeight > 1.0) {
            // The extra height is shared above and below the glyphs, as the line box is centred.
            const double lineBox = pixels * _lineHeight;
            line.setPosition(QPointF(0, y + (lineBox - line.height()) / 2.0));
            y += lineBox;
        } else {
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(y));
}

void TextLabel::paintEvent(QPaintEvent* event) {
    if (!laidOut()) {
        QLabel::paintEvent(event);
        return;
    }
    QTextLayout layout;
    layoutText(layout, contentsRect().width());
    QList<QTextLayout::FormatRange> selection;
    if (hasSelectedText()) {
        QTextLayout::FormatRange range;
        range.start = selectionStart();
        range.length = static_cast<int>(selectedText().size());
        range.format.setBackground(palette().brush(QPalette::Highlight));
        range.format.setForeground(palette().brush(QPalette::HighlightedText));
        selection.append(range);
    }
    QPainter painter(this);
    painter.setPen(_color);
    layout.draw(&painter, contentsRect().topLeft(), selection);
    if (keyboardSelectable() && hasFocus())
        layout.drawCursor(&painter, contentsRect().topLeft(),
                          std::min(_caret, static_cast<int>(text().size())));
}

int TextLabel::positionAt(const QPoint& point) const {
    QTextLayout layout;
    layoutText(layout, contentsRect().width());
    const QPointF at = QPointF(point - contentsRect().topLeft());
    // The line under the point; between two lines, the nearer one.
    int index = layout.lineCount() - 1;
    for (int i = 0; i + 1 < layout.lineCount(); ++i) {
        const double between = (layout.lineAt(i).rect().bottom() + layout.lineAt(i + 1).rect().top()) / 2.0;
        if (at.y() < between) {
            index = i;
            break;
        }
    }
    return index < 0 ? 0 : layout.lineAt(index).xToCursor(at.x());
}

int TextLabel::positionAfter(const QKeyEvent* event, int position) const {
    const int end = static_cast<int>(text().size());
    position = std::clamp(position, 0, end);
    QTextLayout layout;
    layoutText(layout, contentsRect().width());
    const QTextLine line = layout.lineForTextPosition(position);
    const auto is = [event](QKeySequence::StandardKey move, QKeySequence::StandardKey select) {
        return event->matches(move) || event->matches(select);
    };
    if (is(QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar))
        return layout.nextCursorPosition(position);
    if (is(QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar))
        return layout.previousCursorPosition(position);
    if (is(QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine)) return line.textStart();
    if (is(QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine)) {
        // The end of a line that is followed by another is just before that line's first character.
        const int after = line.textStart() + line.textLength();
        return after < end ? layout.previousCursorPosition(after) : end;
    }
    if (is(QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument)) return 0;
    if (is(QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument)) return end;
    const bool down = is(QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine);
    if (down || is(QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine)) {
        const int next = line.lineNumber() + (down ? 1 : -1);
        if (next < 0) return 0;
        if (next >= layout.lineCount()) return end;
        return layout.lineAt(next).xToCursor(line.cursorToX(position));
    }
    return -1;
}

void TextLabel::selectBetween(int anchor, int position) {
    // The text may have changed since the selection began.
    _anchor = std::clamp(anchor, 0, static_cast<int>(text().size()));
    _caret = position;
    setSelection(std::min(anchor, position), std::abs(position - anchor));
    update();
}

void TextLabel::mousePressEvent(QMouseEvent* event) {
    if (!laidOut() || !selectable() || event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    const int at = positionAt(event->position().toPoint());
    selectBetween(event->modifiers() & Qt::ShiftModifier ? _anchor : at, at);
    _dragging = true;
    event->accept();
}

void TextLabel::mouseMoveEvent(QMouseEvent* event) {
    if (!laidOut() || !_dragging) {
        QLabel::mouseMoveEvent(event);
        return;
    }
    selectBetween(_anchor, positionAt(event->position().toPoint()));
    event->accept();
}

void TextLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (!laidOut() || !_dragging) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    _dragging = false;
    // Where the system has a selection clipboard, the selected text goes there, as in other programs.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelectedText() && clipboard->supportsSelection())
        clipboard->setText(selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')),
                           QClipboard::Selection);
    event->accept();
}

void TextLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!laidOut() || !selectable() || event->button() != Qt::LeftButton) {
        QLabel::mouseDoubleClickEvent(event);
        return;
    }
    // The run of letters and digits under the pointer.
    const QString& shown = text();
    const int at = positionAt(event->position().toPoint());
    int start = at;
    int end = at;
    while (start > 0 && inWord(shown[start - 1])) --start;
    while (end < shown.size() && inWord(shown[end])) ++end;
    selectBetween(start, end);
    event->accept();
}

void TextLabel::keyPressEvent(QKeyEvent* event) {
    if (!laidOut() || !keyboardSelectable()) {
        QLabel::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectBetween(0, static_cast<int>(text().size()));
        event->accept();
        return;
    }
    // Copying and the rest are QLabel's own.
    const int to = positionAfter(event, _caret);
    if (to < 0) {
        QLabel::keyPressEvent(event);
        return;
    }
    selectBetween(event->modifiers() & Qt::ShiftModifier ? _anchor : to, to);
    event->accept();
}

}  // namespace orva
