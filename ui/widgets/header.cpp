/*
 * Builds the home frame's header row: a fixed-size painted mark on the left, then the program name
 * above a muted subtitle, in a column that takes the rest of the width.
 */
#include "ui/widgets/header.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/theme.h"
#include "ui/widgets/text_label.h"

namespace orva {

namespace {

// The 38 by 38 mark: a rounded accent square with a heavy "O".
class Mark : public QWidget {
public:
    explicit Mark(QWidget* parent) : QWidget(parent) { setFixedSize(38, 38); }

protected:
    // Painted by hand: an antialiased rounded square in the accent colour, with the letter centred
    // over it in the colour meant for text on the accent.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(OrvaTheme::accent());
        painter.drawRoundedRect(rect(), 11, 11);
        painter.setPen(OrvaTheme::onAccent());
        painter.setFont(OrvaTheme::font(21, QFont::Black));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("O"));
    }
};

}  // namespace

Header::Header(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("header"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new Mark(this));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    lines->addWidget(
        new TextLabel(QStringLiteral("ORVA Installer"), 17, QFont::ExtraBold, OrvaTheme::text(), this));
    lines->addWidget(new TextLabel(QStringLiteral("Подключение Wiren Board"), 12.5, QFont::Normal,
                                   OrvaTheme::muted(), this));
    // Stretch 1 gives the text column the extra width, so the mark stays fixed at the left.
    row->addLayout(lines, 1);
}

}  // namespace orva
