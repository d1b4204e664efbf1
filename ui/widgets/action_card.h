#pragma once

#include "core/model/models.h"
#include "ui/widgets/tappable.h"

namespace orva {

class IconView;

// One operation offered on the controller screen: its icon and caption over the subtitle. The icon
// is red for remove, amber for restore, else green when highlighted (the recommended action, also
// drawn with a green border and tint) and teal when not.
class ActionCard : public Tappable {
    Q_OBJECT
public:
    ActionCard(InstallerOperation operation, const QString& subtitle, bool highlighted,
               QWidget* parent = nullptr);

    InstallerOperation operation() const { return _operation; }
    bool highlighted() const { return _highlighted; }
    IconView* icon() const { return _icon; }

    static QString caption(InstallerOperation operation);

private:
    InstallerOperation _operation;
    bool _highlighted;
    IconView* _icon;
};

}  // namespace orva
