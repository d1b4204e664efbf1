/*
 * Builds the controller screen's card for one operation: the helpers pick its icon and colour, the
 * constructor sets the box by the highlight flag and lays the icon beside the caption over the
 * subtitle.
 */
#include "ui/widgets/action_card.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/installer/report.h"
#include "ui/theme.h"
#include "ui/widgets/icon_view.h"
#include "ui/widgets/text_label.h"

namespace orva {

namespace {

// A value outside the listed cases falls through to an empty icon name.
QString iconFor(InstallerOperation operation) {
    switch (operation) {
        case InstallerOperation::install:
            return QStringLiteral("download");
        case InstallerOperation::update:
            return QStringLiteral("update");
        case InstallerOperation::restore:
            return QStringLiteral("history");
        case InstallerOperation::backup:
            return QStringLiteral("archive_outlined");
        case InstallerOperation::remove:
            return QStringLiteral("delete_outline");
    }
    return {};
}

// The operation's colour wins over the highlight: a highlighted remove card is still red, so only
// install, update and backup switch between accent and teal.
QColor iconColor(InstallerOperation operation, bool highlighted) {
    if (operation == InstallerOperation::remove) return OrvaTheme::error();
    if (operation == InstallerOperation::restore) return OrvaTheme::attention();
    return highlighted ? OrvaTheme::accent() : OrvaTheme::ordinaryAction();
}

}  // namespace

QString ActionCard::caption(InstallerOperation operation) {
    return operationName(operation);
}

ActionCard::ActionCard(InstallerOperation operation, const QString& subtitle, bool highlighted,
                       QWidget* parent)
    : Tappable(14, parent),
      _operation(operation),
      _highlighted(highlighted),
      _icon(new IconView(iconFor(operation), 22, iconColor(operation, highlighted), this)) {
    // The name carries the operation's key, so each card can be found by name.
    setObjectName(QStringLiteral("action:") + operationKey(operation));
    // When highlighted, the fill is the accent at 8 % opacity and the border is the full accent;
    // otherwise there is no fill and the border is the faint outline.
    if (highlighted)
        setBox(OrvaTheme::withAlpha(OrvaTheme::accent(), 0.08), OrvaTheme::accent());
    else
        setBox(Qt::transparent, OrvaTheme::outline());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    // Top alignment keeps the icon level with the caption when the text column is taller than the
    // icon.
    row->addWidget(_icon, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    auto* title = new TextLabel(caption(operation), 15, QFont::Bold, OrvaTheme::text(), this);
    title->setObjectName(QStringLiteral("actionCaption"));
    auto* second = new TextLabel(subtitle, 13, QFont::Normal, OrvaTheme::muted(), this);
    second->setObjectName(QStringLiteral("actionSubtitle"));
    lines->addWidget(title);
    lines->addWidget(second);
    row->addLayout(lines, 1);
}

}  // namespace orva
