#include "ui/widgets/log_box.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "core/text/bounded_text.h"
#include "ui/theme.h"
#include "ui/widgets/text_words.h"

namespace orva {

namespace {

constexpr int maxBoxHeight = 240;
// The mark of selected text, under the text and over each line's whole height.
const QColor selectionColour(85, 217, 139, 102);
// The room between the box's border and its text: at the sides, and above the first line and below the
// last, where each line's own room (half of what the line height adds to the font's) makes up the rest.
constexpr int sidePadding = 14;
constexpr int endPadding = 12;
// The distance of two lines, in multiples of the font's pixel size.
constexpr qreal lineHeight = 1.45;
// A line up to this long is laid out whole; of a longer one only the part in view is, placed as the
// characters of a fixed-width font stand, with this many characters more on either side.
constexpr qsizetype wholeLineChars = 1024;
constexpr qsizetype windowMargin = 16;
// Wide enough that a line laid out is never wrapped.
constexpr int unwrapped = 1 << 24;

// The text of [from, to) of the log with a line feed at each line end.
QString withLineFeeds(QStringView part) {
    QString text = part.toString();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

}  // namespace

// One line laid out for drawing, measuring and finding a position: all of it, or of a very long line
// the part in view.
class LogBox::Placed {
public:
    qsizetype line = 0;
    LogLines::Span span;
    qsizetype first = 0;  // the first character laid out
    qreal x = 0;          // where it stands, from the start of the line
    qreal advance = 0;    // the width of a character where the line is not laid out
    std::unique_ptr<QTextLayout> layout;

    qsizetype laidEnd() const { return first + layout->text().size(); }

    qreal xOf(qsizetype position) const {
        position = std::clamp(position, span.start, span.end);
        if (position < first || position > laidEnd()) return (position - span.start) * advance;
        return x + layout->lineAt(0).cursorToX(static_cast<int>(position - first));
    }

    qsizetype positionAt(qreal at) const {
        const QTextLine line = layout->lineAt(0);
        if (at < x) return std::clamp(span.start + std::llround(at / advance), span.start, first);
        if (at > x + line.naturalTextWidth() && laidEnd() < span.end)
            return std::clamp(span.start + std::llround(at / advance), laidEnd(), span.end);
        return first + line.xToCursor(at - x);
    }
};

LogBox::LogBox(const BoundedText& log, QWidget* parent) : QAbstractScrollArea(parent), _lines(log) {
    setObjectName(QStringLiteral("logBox"));
    setFont(OrvaTheme::logFont());
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // Lines are not wrapped: a long line scrolls sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The sideways bar comes and goes with the longest line; the box makes room for it.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &LogBox::fitHeight);
    setFrameShape(QFrame::NoFrame);
    // The border is always there, transparent until the box has the focus, so the text does not move.
    setStyleSheet(
        QStringLiteral("QAbstractScrollArea { background: rgba(0, 0, 0, 89); border: 2px solid transparent;"
                       " border-radius: 12px; }"
                       "QAbstractScrollArea:focus { border-color: rgba(234, 255, 244, 153); }"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ensurePolished();  // the style sheet's border counts in the height
    takeMetrics();
}

LogBox::~LogBox() = default;

void LogBox::takeMetrics() {
    // The line's room is set by the font's size; the text sits in its middle as the font in use
    // measures itself, whatever its own ascent, descent and leading.
    const QFontMetricsF metrics(font());
    _pitch = QFontInfo(font()).pixelSize() * lineHeight;
    _ascent = metrics.ascent();
    _descent = metrics.descent();
    _baseline = (_pitch - _ascent - _descent) / 2 + _ascent;
    _advance = metrics.horizontalAdvance(QLatin1Char('0'));
    horizontalScrollBar()->setSingleStep(static_cast<int>(std::ceil(4 * _advance)));
    fitHeight();
    setRanges();
    viewport()->update();
}

bool LogBox::catchUp() {
    const bool follow = atEnd();
    const LogLines::Taken taken = _lines.takeIn(sliceChars);
    if (taken.anew) _anchor = _caret = _top = _lines.from();
    _anchor = taken.moved.map(_anchor);
    _caret = taken.moved.map(_caret);
    // Older output goes in above the view and the log's middle may be left out: the lines in view
    // stay there (taken before the new range may move the view).
    const qsizetype top = taken.moved.map(_top);
    fitHeight();
    setRanges();
    _top = top;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(follow || taken.anew ? bar->maximum() : static_cast<int>(_lines.lineOf(top)));
    viewport()->update();
    return taken.whole;
}

bool LogBox::atEnd() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

QString LogBox::placeholderText() {
    return QStringLiteral("Пока пусто.");
}

QString LogBox::toPlainText() const {
    return withLineFeeds(QStringView(_lines.text()).mid(_lines.from(), shownLength()));
}

QString LogBox::lineText(qsizetype line) const {
    const LogLines::Span span = _lines.span(line);
    return _lines.text().mid(span.start, span.end - span.start);
}

qsizetype LogBox::firstInView() const {
    return verticalScrollBar()->value();
}

qsizetype LogBox::rows() const {
    const int chrome = 2 * (frameWidth() + endPadding);
    const auto fitting = std::max<qsizetype>(1, static_cast<qsizetype>((maxBoxHeight - chrome) / _pitch));
    return std::min(_lines.count(), fitting);
}

qreal LogBox::lineTop(qsizetype line) const {
    return linesTop() + (line - firstInView()) * _pitch;
}

qreal LogBox::linesTop() const {
    // The lines in view stand in the middle of the view, to the fraction of a pixel.
    return (viewport()->height() - rows() * _pitch) / 2;
}

qsizetype LogBox::lineAt(int y) const {
    // Above the first line in view or below the last, the nearest of them.
    const auto row = static_cast<qsizetype>(std::floor((y - linesTop()) / _pitch));
    return firstInView() + std::clamp<qsizetype>(row, 0, rows() - 1);
}

QRect LogBox::textRect(qsizetype line) const {
    const qreal top = lineTop(line) + _baseline - _ascent;
    return QRectF(QPointF(-horizontalScrollBar()->value(), top), QSizeF(1, _ascent + _descent))
        .toAlignedRect();
}

void LogBox::fitHeight() {
    // The box grows with its lines (one per line of the log, as lines do not wrap) up to its limit,
    // then scrolls by whole lines; what a full box has left over goes half above and half below them.
    const qsizetype lines = rows();
    const int chrome = 2 * (frameWidth() + endPadding);
    const int height =
        lines < _lines.count() ? maxBoxHeight : static_cast<int>(std::ceil(lines * _pitch)) + chrome;
    // The sideways bar, when a line is wider than the box, lies in the room below the lines.
    const QScrollBar* sideways = horizontalScrollBar();
    const int bar = sideways->maximum() > sideways->minimum() ? sideways->sizeHint().height() : 0;
    const QMargins margins(sidePadding, endPadding, sidePadding, endPadding - bar);
    if (viewportMargins() != margins) setViewportMargins(margins);
    setFixedHeight(height);
}

void LogBox::setRanges() {
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(_lines.count() - rows()));
    bar->setPageStep(static_cast<int>(rows()));
    // Room for the mark of a selected line end after the longest line.
    const int width = static_cast<int>(std::ceil((_lines.longest() + 1) * _advance));
    QScrollBar* sideways = horizontalScrollBar();
    sideways->setRange(0, std::max(0, width - viewport()->width()));
    sideways->setPageStep(viewport()->width());
}

LogBox::Placed LogBox::place(qsizetype line) const {
    Placed placed;
    placed.line = line;
    placed.span = _lines.span(line);
    placed.advance = _advance;
    const QString& log = _lines.text();
    qsizetype first = placed.span.start;
    qsizetype last = placed.span.end;
    if (last - first > wholeLineChars) {
        const auto left = static_cast<qsizetype>(horizontalScrollBar()->value() / _advance);
        const auto columns = static_cast<qsizetype>(viewport()->width() / _advance);
        first = std::clamp(placed.span.start + left - windowMargin, placed.span.start, placed.span.end);
        last = std::min(placed.span.end, first + columns + 2 * windowMargin);
        // Never half of a character made of two units.
        if (first > placed.span.start && log.at(first).isLowSurrogate()) --first;
        if (last < placed.span.end && log.at(last).isLowSurrogate()) ++last;
    }
    placed.first = first;
    placed.x = (first - placed.span.start) * _advance;
    placed.layout = std::make_unique<QTextLayout>(log.mid(first, last - first), font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(8 * _advance);
    placed.layout->setTextOption(option);
    placed.layout->beginLayout();
    QTextLine text = placed.layout->createLine();
    text.setLineWidth(unwrapped);
    // Every line's baseline at the same place in its room, whatever fonts its characters came from.
    text.setPosition(QPointF(0, _baseline - text.ascent()));
    placed.layout->endLayout();
    return placed;
}

void LogBox::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const qreal left = -horizontalScrollBar()->value();
    if (_lines.text().isEmpty()) {
        painter.setPen(OrvaTheme::muted());
        painter.drawText(QPointF(left, lineTop(0) + _baseline), placeholderText());
        return;
    }
    std::vector<Placed> lines;
    const qsizetype first = firstInView();
    const qsizetype end = std::min(_lines.count(), first + rows());
    for (qsizetype line = first; line < end; ++line) lines.push_back(place(line));
    // The marks first, so that no line's mark covers a neighbour's text.
    for (const Placed& line : lines) paintSelection(painter, line, left);
    painter.setPen(OrvaTheme::text());
    for (const Placed& line : lines) line.layout->draw(&painter, QPointF(left + line.x, lineTop(line.line)));
    if (!hasFocus()) return;
    const qsizetype line = _lines.lineOf(_caret);
    if (line < first || line >= end) return;
    const qreal x = left + lines[line - first].xOf(_caret);
    painter.fillRect(QRectF(x, lineTop(line) + _baseline - _ascent, 1, _ascent + _descent),
                     OrvaTheme::text());
}

void LogBox::paintSelection(QPainter& painter, const Placed& line, qreal left) const {
    const qsizetype start = std::min(_anchor, _caret);
    const qsizetype end = std::max(_anchor, _caret);
    if (start == end || end < line.span.start || start > line.span.end) return;
    const qreal from = line.xOf(std::max(start, line.span.start));
    qreal to = line.xOf(std::min(end, line.span.end));
    // A selected line end is marked as a space.
    if (end > line.span.end && line.span.next > line.span.end) to += _advance;
    if (to <= from) return;
    painter.fillRect(QRectF(left + from, lineTop(line.line), to - from, _pitch), selectionColour);
}

void LogBox::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    setRanges();
}

void LogBox::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) takeMetrics();
}

void LogBox::scrollContentsBy(int, int) {
    _top = _lines.span(firstInView()).start;
    viewport()->update();
}

qsizetype LogBox::positionAt(const QPoint& point) const {
    return place(lineAt(point.y())).positionAt(point.x() + horizontalScrollBar()->value());
}

void LogBox::select(qsizetype anchor, qsizetype position) {
    _anchor = std::clamp(anchor, _lines.from(), _lines.to());
    _caret = std::clamp(position, _lines.from(), _lines.to());
    viewport()->update();
}

void LogBox::selectAll() {
    select(_lines.from(), _lines.to());
}

QString LogBox::selectedText() const {
    const qsizetype start = std::min(_anchor, _caret);
    return withLineFeeds(QStringView(_lines.text()).mid(start, std::max(_anchor, _caret) - start));
}

void LogBox::copy() const {
    if (hasSelection()) QGuiApplication::clipboard()->setText(selectedText());
}

qsizetype LogBox::positionAfter(const QKeyEvent* event) const {
    const auto is = [event](QKeySequence::StandardKey move, QKeySequence::StandardKey select) {
        return event->matches(move) || event->matches(select);
    };
    const QString& log = _lines.text();
    const qsizetype line = _lines.lineOf(_caret);
    const LogLines::Span span = _lines.span(line);
    const qsizetype caret = std::clamp(_caret, span.start, span.end);
    const qsizetype last = _lines.count() - 1;
    if (is(QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar)) {
        if (caret == span.end) return line < last ? span.next : span.end;
        return caret + (log.at(caret).isHighSurrogate() && caret + 1 < span.end ? 2 : 1);
    }
    if (is(QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar)) {
        if (caret == span.start) return line > 0 ? _lines.span(line - 1).end : span.start;
        return caret - (caret - 1 > span.start && log.at(caret - 1).isLowSurrogate() ? 2 : 1);
    }
    if (is(QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine)) return span.start;
    if (is(QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine)) return span.end;
    if (is(QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument)) return _lines.from();
    if (is(QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument))
        return _lines.span(last).end;
    qsizetype lines = 0;
    if (is(QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine)) lines = 1;
    if (is(QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine)) lines = -1;
    if (is(QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage)) lines = rows();
    if (is(QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage)) lines = -rows();
    if (lines == 0) return -1;
    const qsizetype to = std::clamp(line + lines, qsizetype(0), last);
    if (to == line) return lines < 0 ? span.start : span.end;
    return place(to).positionAt(place(line).xOf(caret));
}

void LogBox::moveCaret(qsizetype position, bool keepAnchor) {
    select(keepAnchor ? _anchor : position, position);
    showCaret();
}

void LogBox::showCaret() {
    // The view scrolls as little as it must to show the caret.
    const qsizetype line = _lines.lineOf(_caret);
    QScrollBar* bar = verticalScrollBar();
    if (line < bar->value()) bar->setValue(static_cast<int>(line));
    if (line >= bar->value() + rows()) bar->setValue(static_cast<int>(line - rows() + 1));
    const qreal x = place(line).xOf(_caret);
    QScrollBar* sideways = horizontalScrollBar();
    const int width = viewport()->width();
    if (x < sideways->value()) sideways->setValue(static_cast<int>(std::floor(x)));
    if (x + 1 > sideways->value() + width) sideways->setValue(static_cast<int>(std::ceil(x + 1 - width)));
}

void LogBox::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (const qsizetype to = positionAfter(event); to >= 0) {
        moveCaret(to, event->modifiers() & Qt::ShiftModifier);
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void LogBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const qsizetype at = positionAt(event->position().toPoint());
    select(event->modifiers() & Qt::ShiftModifier ? _anchor : at, at);
    _dragging = true;
    event->accept();
}

void LogBox::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragging) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    // Dragged past the top or the bottom, the view scrolls on.
    const QPoint at = event->position().toPoint();
    QScrollBar* bar = verticalScrollBar();
    if (at.y() < 0) bar->setValue(bar->value() - 1);
    if (at.y() >= viewport()->height()) bar->setValue(bar->value() + 1);
    moveCaret(positionAt(at), true);
    event->accept();
}

void LogBox::mouseReleaseEvent(QMouseEvent* event) {
    if (!_dragging) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    _dragging = false;
    // Where the system has a selection clipboard, the selected text goes there, as in other programs.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
    event->accept();
}

void LogBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // The run of letters and digits under the pointer.
    const QString& log = _lines.text();
    const qsizetype at = positionAt(event->position().toPoint());
    const LogLines::Span span = _lines.span(_lines.lineOf(at));
    qsizetype start = at;
    qsizetype end = at;
    while (start > span.start && inWord(log.at(start - 1))) --start;
    while (end < span.end && inWord(log.at(end))) ++end;
    select(start, end);
    event->accept();
}

void LogBox::contextMenuEvent(QContextMenuEvent* event) {
    // The toolkit's own menu of selected text, in its own words.
    QMenu menu(this);
    QAction* copying =
        menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this, &LogBox::copy);
    copying->setShortcut(QKeySequence::Copy);
    copying->setEnabled(hasSelection());
    menu.addSeparator();
    QAction* all = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), this,
                                  &LogBox::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(shownLength() > 0);
    menu.exec(event->globalPos());
}

void LogBox::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();  // the caret
}

void LogBox::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

QSize LogBox::sizeHint() const {
    return {200, height()};
}

QSize LogBox::minimumSizeHint() const {
    return {60, height()};
}

}  // namespace orva
