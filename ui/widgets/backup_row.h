#pragma once

#include "core/model/models.h"
#include "ui/widgets/tappable.h"

namespace orva {

class IconView;

// One backup in the restore dialog's chooser: a radio mark (green ring with a dot when chosen, an
// empty grey ring otherwise), the date and the reason over the file name and size; an archive too
// small to hold a gateway says so there, in amber.
class BackupRow : public Tappable {
    Q_OBJECT
public:
    explicit BackupRow(const BackupEntry& entry, QWidget* parent = nullptr);
    const QString& name() const { return _name; }
    void setChosen(bool chosen);
    bool chosen() const { return _chosen; }
    IconView* mark() const { return _mark; }

private:
    QString _name;
    bool _chosen = false;
    IconView* _mark;
};

}  // namespace orva
