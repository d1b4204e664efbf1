#include "log_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "focus_mark.h"
#include "icon_view.h"
#include "installer_controller.h"
#include "tappable.h"
#include "text_label.h"
#include "theme.h"

namespace orva {

namespace {
constexpr int maxBoxHeight = 240;
// The mark of selected text, drawn by the box itself (see paintSelection).
const QColor selectionColour(85, 217, 139, 102);
// The room between the box's border and its text: at the sides, and above the first line and below the
// last, where each line's own room (half of what the line height adds to the font's) makes up the rest.
constexpr int sidePadding = 14;
constexpr int endPadding = 12;
// The distance of two lines, in multiples of the font's pixel size.
constexpr qreal lineHeight = 1.45;
constexpr qsizetype probe = 256;  // characters compared at the start and the end of what is shown

// The empty line after a final line end: the view gives it no room.
bool isEmptyLastLine(const QTextBlock& block) {
    return block.length() == 1 && !block.next().isValid() && block.previous().isValid();
}

// The view's own layout with the log's line height. Qt's plain text layout, the one fast enough for
// megabytes of text, puts lines at the font's own distance and ignores a block's line height. This one
// gives every line `pitch` pixels, the text in their middle. The empty line after a final line end
// takes no room, so that the last line of output is the last one in view.
class SpacedLines : public QPlainTextDocumentLayout {
public:
    SpacedLines(QTextDocument* document, qreal pitch) : QPlainTextDocumentLayout(document), _pitch(pitch) {}

    QRectF blockBoundingRect(const QTextBlock& block) const override {
        QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
        QTextLayout* lines = block.layout();
        if (rect.isNull() || lines->lineCount() == 0) return rect;
        if (isEmptyLastLine(block)) {
            rect.setHeight(0);
            return rect;
        }
        // Placed anew whenever Qt has laid the block out again.
        const qreal above = (_pitch - lines->lineAt(0).height()) / 2;
        for (int i = 0; i < lines->lineCount(); ++i) {
            QTextLine line = lines->lineAt(i);
            const QPointF place(line.x(), above + i * _pitch);
            if (line.position() != place) line.setPosition(place);
        }
        rect.setHeight(lines->lineCount() * _pitch);
        return rect;
    }

private:
    qreal _pitch;
};

}  // namespace

LogBox::LogBox(QWidget* parent)
    : QPlainTextEdit(parent), _pitch(OrvaTheme::logFont().pixelSize() * lineHeight) {
    setObjectName(QStringLiteral("logBox"));
    auto* text = new QTextDocument(this);
    text->setDocumentLayout(new SpacedLines(text, _pitch));
    text->setDocumentMargin(0);  // the viewport's margins hold the padding, the same at every scroll
    setDocument(text);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setFont(OrvaTheme::logFont());
    setPlaceholderText(QStringLiteral("Пока пусто."));
    // Lines are not wrapped: wrapping makes the view lay out every new line as it arrives, which costs
    // more than twice the time and stalls of tens of milliseconds with megabytes of output. A long line
    // scrolls sideways instead.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The sideways bar comes and goes with the longest line; the box makes room for it.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &LogBox::fitHeight);
    setFrameShape(QFrame::NoFrame);
    // The border is always there, transparent until the box has the focus, so the text does not move.
    setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: rgba(0, 0, 0, 89); border: 2px solid transparent; border-radius: 12px;"
        " color: #EAFFF4; selection-background-color: transparent; }"
        "QPlainTextEdit:focus { border-color: rgba(234, 255, 244, 153); }"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::PlaceholderText, OrvaTheme::muted());
    setPalette(palette);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ensurePolished();  // the style sheet's border counts in the height
    fitHeight();
}

bool LogBox::atEnd() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

namespace {

// A slice boundary near `at` that splits neither a character made of two UTF-16 units nor a carriage
// return from its line feed.
qsizetype cutAt(const QString& log, qsizetype at) {
    if (at <= 0 || at >= log.size()) return at;
    const QChar before = log.at(at - 1);
    const bool splitsPair =
        before.isHighSurrogate() || (before == QLatin1Char('\r') && log.at(at) == QLatin1Char('\n'));
    return splitsPair ? at + 1 : at;
}

// A line ends at a line feed, a carriage return with a line feed, or a lone carriage return; the view
// knows only line feeds.
QString withLineFeeds(QStringView part) {
    QString text = part.toString();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

}  // namespace

bool LogBox::catchUp(const QString& log) {
    if (_shownFrom == _shownTo || !continuesShown(log)) startAtTail(log);
    // Newer output goes first, so the view keeps up with a running operation; what is left of the
    // slice goes to older output.
    const qsizetype olderChars = sliceChars - appendNewer(log, sliceChars);
    if (olderChars > 0) prependOlder(log, olderChars);
    remember(log);
    return _shownFrom == 0 && _shownTo == log.size();
}

bool LogBox::continuesShown(const QString& log) const {
    if (log.size() < _shownTo) return false;
    const QStringView view(log);
    return view.mid(_shownFrom, _head.size()) == _head &&
           view.mid(_shownTo - _tail.size(), _tail.size()) == _tail;
}

void LogBox::startAtTail(const QString& log) {
    clear();
    _endsWithCarriageReturn = false;
    _shownFrom = _shownTo = cutAt(log, std::max<qsizetype>(0, log.size() - sliceChars));
}

qsizetype LogBox::appendNewer(const QString& log, qsizetype chars) {
    if (_shownTo == log.size()) return 0;
    const bool follow = atEnd();
    const qsizetype end = cutAt(log, std::min(log.size(), _shownTo + chars));
    QStringView part = QStringView(log).mid(_shownTo, end - _shownTo);
    const qsizetype taken = end - _shownTo;
    _shownTo = end;
    // A carriage return and its line feed may come in two chunks of output.
    if (_endsWithCarriageReturn && part.startsWith(QLatin1Char('\n'))) part = part.mid(1);
    if (!part.isEmpty()) {
        _endsWithCarriageReturn = part.endsWith(QLatin1Char('\r'));
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.insertText(withLineFeeds(part));
    }
    fitHeight();
    if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    return taken;
}

void LogBox::prependOlder(const QString& log, qsizetype chars) {
    if (_shownFrom == 0) return;
    const bool follow = atEnd();
    const int linesBefore = document()->blockCount();
    const qsizetype start = cutAt(log, std::max<qsizetype>(0, _shownFrom - chars));
    QTextCursor(document()).insertText(withLineFeeds(QStringView(log).mid(start, _shownFrom - start)));
    _shownFrom = start;
    fitHeight();
    // The older lines go in above the view: the lines in it stay there.
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(follow ? bar->maximum() : bar->value() + document()->blockCount() - linesBefore);
}

void LogBox::remember(const QString& log) {
    const qsizetype size = std::min(probe, _shownTo - _shownFrom);
    _head = log.mid(_shownFrom, size);
    _tail = log.mid(_shownTo - size, size);
}

void LogBox::fitHeight() {
    // The box grows with its lines (one per block, as lines do not wrap) up to its limit, then scrolls.
    const int lines = std::max(1, document()->blockCount() - isEmptyLastLine(document()->lastBlock()));
    const int chrome = 2 * (frameWidth() + endPadding);
    const int fitting = static_cast<int>((maxBoxHeight - chrome) / _pitch);
    // The view's height fits its lines exactly: it scrolls by whole lines, and the last one ends at
    // its bottom.
    const int textHeight = static_cast<int>(std::ceil(std::min(lines, fitting) * _pitch));
    const int height = lines > fitting ? maxBoxHeight : textHeight + chrome;
    // What a full box has left over goes half above and half below the lines. The sideways bar, when
    // a line is wider than the box, lies in the room below them.
    const int spare = height - chrome - textHeight;
    const QScrollBar* sideways = horizontalScrollBar();
    const int bar = sideways->maximum() > sideways->minimum() ? sideways->sizeHint().height() : 0;
    const QMargins margins(sidePadding, endPadding + spare / 2, sidePadding,
                           endPadding + spare - spare / 2 - bar);
    if (viewportMargins() != margins) setViewportMargins(margins);
    setFixedHeight(height);
}

void LogBox::paintEvent(QPaintEvent* event) {
    paintSelection();
    QPlainTextEdit::paintEvent(event);
}

void LogBox::paintSelection() {
    // Qt marks selected text only as high as the font, which leaves stripes between lines spaced
    // wider; the box marks the selection over each line's whole height under the text instead.
    const QTextCursor selection = textCursor();
    if (!selection.hasSelection()) return;
    QPainter painter(viewport());
    const QPointF offset = contentOffset();
    const qreal lineEndWidth = fontMetrics().horizontalAdvance(QLatin1Char(' '));
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF place = blockBoundingGeometry(block).translated(offset);
        if (place.top() > viewport()->height() || block.position() >= selection.selectionEnd()) break;
        const QTextLayout* lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const int from = std::max(selection.selectionStart() - block.position(), line.textStart());
            const int to =
                std::min(selection.selectionEnd() - block.position(), line.textStart() + line.textLength());
            if (from > to || (from == to && to < block.length() - 1)) continue;
            qreal right = line.cursorToX(to);
            // A selected line end is marked as a space, as Qt does.
            const bool lastLine = i == lines->lineCount() - 1;
            if (lastLine && selection.selectionEnd() >= block.position() + block.length())
                right += lineEndWidth;
            painter.fillRect(QRectF(offset.x() + line.cursorToX(from), place.top() + i * _pitch,
                                    right - line.cursorToX(from), _pitch),
                             selectionColour);
        }
    }
}

void LogBox::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    // Opening shows the last lines, once the layout has given the box its size.
    QMetaObject::invokeMethod(
        this, [this] { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); },
        Qt::QueuedConnection);
}

QSize LogBox::sizeHint() const {
    return {200, height()};
}

QSize LogBox::minimumSizeHint() const {
    return {60, height()};
}

EngineeringLog::EngineeringLog(const InstallerController& controller, QWidget* parent)
    : Panel(14, parent),
      _controller(controller),
      _header(new Tappable(12, this)),
      _chevron(new IconView(QStringLiteral("expand_more"), 22, OrvaTheme::muted(), _header)),
      _box(new LogBox(this)) {
    setObjectName(QStringLiteral("engineeringLog"));
    _header->setObjectName(QStringLiteral("logHeader"));
    auto* row = new QHBoxLayout(_header);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(10);
    row->addWidget(_chevron);
    row->addWidget(
        new TextLabel(QStringLiteral("Инженерный лог"), 15, QFont::Bold, OrvaTheme::text(), _header), 1);
    body()->setSpacing(8);  // only between the header and an open box
    body()->addWidget(_header);
    body()->addWidget(_box);
    _box->hide();
    chainTabs({_header, _box});
    _catchUp.setSingleShot(true);
    connect(&_catchUp, &QTimer::timeout, this, &EngineeringLog::showNow);
    connect(_header, &QAbstractButton::clicked, this, [this] { setExpanded(!_expanded); });
}

void EngineeringLog::setExpanded(bool expanded) {
    _expanded = expanded;
    _chevron->set(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                  OrvaTheme::muted());
    _box->setVisible(expanded);
    // Opening shows the whole log at once; a closed view takes nothing in.
    if (expanded)
        showNow();
    else
        _catchUp.stop();
}

void EngineeringLog::refresh() {
    if (!_expanded || _catchUp.isActive()) return;
    const qint64 since = _sinceShown.isValid() ? _sinceShown.elapsed() : catchUpMs;
    if (since >= catchUpMs)
        showNow();
    else
        _catchUp.start(static_cast<int>(catchUpMs - since));
}

void EngineeringLog::showNow() {
    _catchUp.stop();
    _sinceShown.start();
    // More than one slice behind: the rest follows in the next turns.
    if (!_box->catchUp(_controller.log())) _catchUp.start(0);
}

}  // namespace orva
