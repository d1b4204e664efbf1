#pragma once

#include <QList>
#include <QTimer>
#include <optional>

#include "core/model/models.h"
#include "ui/pages/screen.h"

class QVBoxLayout;

namespace orva {

class ActionCard;
class Button;
class NoticeBox;
class Panel;
class SectionTitle;
class TextLabel;

// What the probe found on the chosen controller: the facts, the gateway's state compared with the
// cloud's version, the operations that fit, and the way back to the list. Every operation is
// confirmed in a dialog first. A host that is no Wiren Board is offered no operation: a notice says
// why in the place of the actions. An operation's run found on the controller is told above the actions
// with a button that follows it; while it goes on, no operation is offered.
class ControllerPage : public Screen {
    Q_OBJECT
public:
    explicit ControllerPage(InstallerController& controller, QWidget* parent = nullptr);
    void refresh() override;
    QWidget* openingFocus() const override;

    // Asks for the operation's confirmation; "Продолжить" starts it.
    void confirm(InstallerOperation operation);

signals:
    // A confirmed operation, just before it is started with these arguments.
    void confirmed(InstallerOperation operation, const std::optional<QString>& backupName);

private:
    struct Card {
        InstallerOperation operation;
        QString subtitle;
        bool highlighted;
        bool operator==(const Card&) const = default;
    };
    static QList<Card> cardsFor(const ControllerInfo& info, CloudRelease release);
    void refreshCards(const QList<Card>& cards);
    void refreshRun();

    SectionTitle* _title;
    QList<TextLabel*> _factLabels;
    QList<TextLabel*> _factValues;
    TextLabel* _status;
    TextLabel* _version;
    TextLabel* _cloud;
    Panel* _actions;
    NoticeBox* _notWb;
    NoticeBox* _runNotice;
    Button* _attachButton;
    QVBoxLayout* _cardList;
    QList<Card> _shownCards;
    QList<ActionCard*> _cards;
    Button* _toListButton;
    QTimer _runTick;
    QTimer _runLook;
};

}  // namespace orva
