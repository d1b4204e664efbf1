/*
 * Builds the window's notice strip, hidden at first: showText puts a text in it and shows it, and
 * a single-shot timer hides it again after shownMs.
 */
#include "ui/widgets/notice.h"

#include <QHBoxLayout>
#include <QPainter>

#include "ui/theme.h"
#include "ui/widgets/text_label.h"

namespace orva {

Notice::Notice(QWidget* parent)
    : QWidget(parent), _text(new TextLabel({}, 14, QFont::Normal, OrvaTheme::text(), this)) {
    // Notice::of finds the strip by this object name among the window's children, so the name must
    // stay "notice".
    setObjectName(QStringLiteral("notice"));
    _text->setObjectName(QStringLiteral("noticeText"));
    _text->setTextInteractionFlags(Qt::NoTextInteraction);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 14, 24, 14);
    row->addWidget(_text);
    _timer.setSingleShot(true);
    _timer.setInterval(shownMs);
    connect(&_timer, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

void Notice::showText(const QString& text) {
    _text->setText(text);
    QWidget::show();
    // start() on a running timer restarts it, so a second text shown within shownMs still gets its
    // full time on screen.
    _timer.start();
}

QString Notice::text() const {
    return _text->text();
}

Notice* Notice::of(QWidget* widget) {
    // A null widget gives a null notice.
    QWidget* window = widget ? widget->window() : nullptr;
    return window ? window->findChild<Notice*>(QStringLiteral("notice")) : nullptr;
}

void Notice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), OrvaTheme::surface());
    painter.fillRect(QRect(0, 0, width(), 1), OrvaTheme::outline());
}

}  // namespace orva
