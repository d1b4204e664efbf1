/*
 * Builds a heading from a title label above an explanation label, and set replaces both texts
 * later.
 */
#include "ui/widgets/section_title.h"

#include <QVBoxLayout>

#include "ui/theme.h"
#include "ui/widgets/text_label.h"

namespace orva {

SectionTitle::SectionTitle(const QString& title, const QString& explanation, QWidget* parent)
    : QWidget(parent),
      _title(new TextLabel(title, 20, QFont::ExtraBold, OrvaTheme::text(), this)),
      _explanation(new TextLabel(explanation, 13.5, QFont::Normal, OrvaTheme::muted(), this)) {
    _title->setObjectName(QStringLiteral("sectionTitle"));
    _explanation->setObjectName(QStringLiteral("sectionExplanation"));
    _explanation->setLineHeight(1.5);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(_title);
    column->addWidget(_explanation);
    // An empty explanation is hidden here and in set. A hidden widget takes no room in the column,
    // and its 6-pixel spacing goes with it.
    _explanation->setVisible(!explanation.isEmpty());
}

void SectionTitle::set(const QString& title, const QString& explanation) {
    _title->setTextIfChanged(title);
    _explanation->setTextIfChanged(explanation);
    _explanation->setVisible(!explanation.isEmpty());
}

}  // namespace orva
