/*
 * Builds one row of the backup chooser from a backup entry and keeps only its name, which
 * ConfirmDialog::select compares to decide which row is marked; setChosen swaps the radio mark's
 * icon and colour, and nothing else changes after construction.
 */
#include "ui/widgets/backup_row.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/theme.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/icon_view.h"
#include "ui/widgets/text_label.h"

namespace orva {

BackupRow::BackupRow(const BackupEntry& entry, QWidget* parent)
    : Tappable(10, parent),
      _name(entry.name()),
      _mark(new IconView(QStringLiteral("radio_button_unchecked"), 22, OrvaTheme::muted(), this)) {
    setObjectName(QStringLiteral("backup:") + entry.name());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(12);
    row->addWidget(_mark, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* when = new TextLabel(fmtDate(entry.modified()) + QStringLiteral(" · ") + entry.reason(), 14,
                               QFont::DemiBold, OrvaTheme::text(), this);
    when->setObjectName(QStringLiteral("backupWhen"));
    QString fileLine = entry.name() + QStringLiteral(" · ") + entry.sizeLabel();
    // A damaged or empty archive gets a note on its file line, and that line turns amber instead
    // of grey.
    if (entry.damagedOrEmpty()) fileLine += QStringLiteral(" · повреждена или пуста");
    auto* file = new TextLabel(fileLine, 12, QFont::Normal,
                               entry.damagedOrEmpty() ? OrvaTheme::attention() : OrvaTheme::muted(), this);
    file->setObjectName(QStringLiteral("backupFile"));
    lines->addWidget(when);
    lines->addWidget(file);
    row->addLayout(lines, 1);
}

// Stores the state and redraws the mark: checked in accent when chosen, unchecked in muted grey
// otherwise.
void BackupRow::setChosen(bool chosen) {
    _chosen = chosen;
    _mark->set(chosen ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"),
               chosen ? OrvaTheme::accent() : OrvaTheme::muted());
}

}  // namespace orva
