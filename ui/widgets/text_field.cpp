#include "ui/widgets/text_field.h"

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/theme.h"
#include "ui/widgets/text_label.h"

namespace orva {

namespace {
constexpr int boxHeight = 56;
constexpr int inset = 14;
// QLineEdit keeps this much room between its edge and its text; the edit stands that much further
// out, so its text starts where the label does.
constexpr int editTextMargin = 2;
constexpr double radius = 11;
}  // namespace

// The rounded box with the label; the line edit lies in it, transparent, under the floated label.
class TextField::Box : public QWidget {
public:
    explicit Box(TextField* field) : QWidget(field), _field(field) {
        setFixedHeight(boxHeight);
        setCursor(Qt::IBeamCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(_field->focusMarked() ? OrvaTheme::accent() : OrvaTheme::outline(), 1));
        painter.setBrush(OrvaTheme::fieldFill());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

        painter.setPen(OrvaTheme::muted());
        if (_field->labelFloats()) {
            painter.setFont(OrvaTheme::font(12));
            painter.drawText(QRect(inset, 7, width() - 2 * inset, 18), Qt::AlignLeft | Qt::AlignVCenter,
                             _field->_label);
        } else {
            painter.setFont(OrvaTheme::font(16));
            painter.drawText(QRect(inset, 0, width() - 2 * inset, height()), Qt::AlignLeft | Qt::AlignVCenter,
                             _field->_label);
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        _field->_edit->setFocus(Qt::MouseFocusReason);
        event->accept();
    }

private:
    TextField* _field;
};

TextField::TextField(const QString& label, const QString& hint, bool hidden, QWidget* parent)
    : QWidget(parent),
      _box(new Box(this)),
      _edit(new QLineEdit(_box)),
      _note(new TextLabel({}, 12, QFont::Normal, OrvaTheme::muted(), this)),
      _label(label),
      _hint(hint) {
    _edit->setFrame(false);
    _edit->setFont(OrvaTheme::font(16));
    // The password character of the look is "•", whatever the platform style would pick.
    _edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0;"
                       " color: #EAFFF4; selection-background-color: rgba(85, 217, 139, 102);"
                       " lineedit-password-character: 8226; }"));
    if (hidden) _edit->setEchoMode(QLineEdit::Password);
    _edit->installEventFilter(this);
    auto* inner = new QVBoxLayout(_box);
    inner->setContentsMargins(inset - editTextMargin, 25, inset - editTextMargin, 7);
    inner->addWidget(_edit);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(_box);
    column->addWidget(_note);
    _note->setContentsMargins(inset, 0, inset, 0);
    _note->hide();
    // The field is one stop: it hands the focus to its line edit, and Tab order set on the field
    // moves the line edit with it.
    setFocusProxy(_edit);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // The line edit is what takes the keys; it is found by the field's name.
    connect(this, &QObject::objectNameChanged, _edit,
            [this](const QString& name) { _edit->setObjectName(name + QStringLiteral("Edit")); });
    connect(_edit, &QLineEdit::textEdited, this, &TextField::edited);
    connect(_edit, &QLineEdit::returnPressed, this, &TextField::submitted);
    connect(_edit, &QLineEdit::textChanged, _box, qOverload<>(&QWidget::update));
}

QString TextField::text() const {
    return _edit->text();
}

void TextField::refill(const QString& text, bool caretToEnd) {
    if (_edit->text() != text) _edit->setText(text);
    if (caretToEnd) _edit->setCursorPosition(static_cast<int>(text.size()));
}

void TextField::setNote(const QString& note) {
    _note->setTextIfChanged(note);
    _note->setVisible(!note.isEmpty());
}

bool TextField::focusMarked() const {
    return _edit->hasFocus();
}

bool TextField::labelFloats() const {
    return _edit->hasFocus() || !_edit->text().isEmpty();
}

bool TextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The hint stands in the place of the text only while the label has floated away from it.
        _edit->setPlaceholderText(event->type() == QEvent::FocusIn ? _hint : QString());
        _box->update();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace orva
