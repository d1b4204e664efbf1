/*
 * Builds a message box whose border, tint and icon all follow one tone. The icon sits beside a
 * column that holds the text and is open to more widgets. setTone changes the icon and the tone
 * together and repaints the frame.
 */
#include "ui/widgets/notice_box.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/theme.h"
#include "ui/widgets/icon_view.h"
#include "ui/widgets/text_label.h"

namespace orva {

NoticeBox::NoticeBox(const QString& icon, const QColor& tone, const QString& text, QWidget* parent)
    : QWidget(parent),
      _tone(tone),
      _icon(new IconView(icon, 20, tone, this)),
      _text(new TextLabel(text, 13.5, QFont::Normal, OrvaTheme::text(), this)),
      _body(new QVBoxLayout) {
    _text->setObjectName(QStringLiteral("noticeBoxText"));
    _text->setLineHeight(1.5);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    _icon->setObjectName(QStringLiteral("noticeBoxIcon"));
    // AlignTop keeps the icon level with the first line when the text wraps onto several lines.
    row->addWidget(_icon, 0, Qt::AlignTop);
    _body->setContentsMargins(0, 0, 0, 0);
    _body->setSpacing(10);
    _body->addWidget(_text);
    // Stretch 1 gives the text column all the width the icon leaves.
    row->addLayout(_body, 1);
}

void NoticeBox::setText(const QString& text) {
    _text->setTextIfChanged(text);
}

void NoticeBox::setTone(const QString& icon, const QColor& tone) {
    // When both the tone and the icon are unchanged there is nothing to do, which also skips a
    // repaint.
    if (tone == _tone && icon == _icon->iconName()) return;
    _tone = tone;
    _icon->set(icon, tone);
    update();
}

QString NoticeBox::text() const {
    return _text->text();
}

void NoticeBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(OrvaTheme::withAlpha(_tone, 0.45), 1));
    painter.setBrush(OrvaTheme::withAlpha(_tone, 0.12));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

}  // namespace orva
