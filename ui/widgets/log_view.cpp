#include "log_view.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "icon_view.h"
#include "tappable.h"
#include "text_label.h"
#include "theme.h"

namespace orva {

namespace {
constexpr int maxBoxHeight = 240;
constexpr int padding = 10;
constexpr qsizetype probe = 256;  // characters compared at the start and the end of what is shown
}  // namespace

LogBox::LogBox(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("logBox"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setFont(OrvaTheme::logFont());
    setPlaceholderText(QStringLiteral("Пока пусто."));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: rgba(0, 0, 0, 89); border: none; border-radius: 12px;"
                                 " color: #EAFFF4; selection-background-color: rgba(85, 217, 139, 102); }"));
    setViewportMargins(padding, padding, padding, padding);
    verticalScrollBar()->setStyleSheet(OrvaTheme::scrollBarStyle());
    QPalette palette = this->palette();
    palette.setColor(QPalette::PlaceholderText, OrvaTheme::muted());
    setPalette(palette);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fitHeight();
}

bool LogBox::atEnd() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void LogBox::display(const QString& log) {
    if (log.size() == _shown && continuesShown(log)) return;
    const bool follow = atEnd();
    if (log.size() > _shown && continuesShown(log))
        appendPart(QStringView(log).mid(_shown));
    else
        setWhole(log);
    remember(log);
    fitHeight();
    if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

bool LogBox::continuesShown(const QString& log) const {
    if (log.size() < _shown) return false;
    const QStringView view(log);
    return view.left(_head.size()) == _head && view.mid(_shown - _tail.size(), _tail.size()) == _tail;
}

void LogBox::setWhole(const QString& log) {
    _endsWithCarriageReturn = false;
    clear();
    appendPart(log);
}

void LogBox::appendPart(QStringView part) {
    // A line ends at a line feed, a carriage return with a line feed, or a lone carriage return; the
    // pair may be split between two chunks.
    if (_endsWithCarriageReturn && part.startsWith(QLatin1Char('\n'))) part = part.mid(1);
    if (part.isEmpty()) return;
    _endsWithCarriageReturn = part.endsWith(QLatin1Char('\r'));
    QString text = part.toString();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
}

void LogBox::remember(const QString& log) {
    _shown = log.size();
    _head = log.left(probe);
    _tail = log.right(std::min(probe, _shown));
}

void LogBox::fitHeight() {
    // The box grows with its lines up to its limit, then scrolls. Counting wrapped lines walks every
    // block, so it is done only while the text is short enough for the count to matter.
    const int lineSpacing = fontMetrics().lineSpacing();
    // The view wants a little room beyond its last line before it stops scrolling.
    const int frame =
        2 * (padding + frameWidth() + static_cast<int>(std::ceil(document()->documentMargin()))) + lineSpacing / 2;
    const int blocks = document()->blockCount();
    const int lines = blocks * lineSpacing + frame >= maxBoxHeight ? blocks : document()->lineCount();
    setFixedHeight(std::min(maxBoxHeight, std::max(1, lines) * lineSpacing + frame));
}

void LogBox::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    // Opening shows the last lines, once the layout has given the box its size.
    QMetaObject::invokeMethod(
        this, [this] { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }, Qt::QueuedConnection);
}

QSize LogBox::sizeHint() const { return {200, height()}; }

QSize LogBox::minimumSizeHint() const { return {60, height()}; }

EngineeringLog::EngineeringLog(QWidget* parent)
    : Panel(14, parent),
      _header(new Tappable(12, this)),
      _chevron(new IconView(QStringLiteral("expand_more"), 22, OrvaTheme::muted(), _header)),
      _box(new LogBox(this)) {
    setObjectName(QStringLiteral("engineeringLog"));
    _header->setObjectName(QStringLiteral("logHeader"));
    auto* row = new QHBoxLayout(_header);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(10);
    row->addWidget(_chevron);
    row->addWidget(new TextLabel(QStringLiteral("Инженерный лог"), 15, QFont::Bold, OrvaTheme::text(), _header), 1);
    body()->addWidget(_header);
    body()->addSpacing(8);
    body()->addWidget(_box);
    _box->hide();
    connect(_header, &QAbstractButton::clicked, this, [this] {
        setExpanded(!_expanded);
        emit toggled();
    });
}

void EngineeringLog::setExpanded(bool expanded) {
    _expanded = expanded;
    _chevron->set(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), OrvaTheme::muted());
    _box->setVisible(expanded);
}

void EngineeringLog::refresh(const QString& log) {
    // A collapsed view holds nothing; opening it shows the whole log, from its end.
    if (_expanded) _box->display(log);
}

}  // namespace orva
