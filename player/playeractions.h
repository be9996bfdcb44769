#pragma once

#include "ui/actionregistry.h"

#include <QList>
#include <array>

class QAction;
class QToolButton;
class QWidget;

// Every action of the player.
enum class PlayerAction {
    Play,
    Stop,
    Back,
    Forward,
    Mute,
    Louder,
    Quieter,
    MoreRepeats,
    FewerRepeats,
    NextPause,
    Faster,
    Slower,
    NormalSpeed,
    LoopStart,
    LoopEnd,
    ClearLoop,
    BackToNormal,
    ContinueFromPlace,
    CompareLatestTake,
    PhrasePractice,
    AscendingPhrases,
    NextPhrase,
    PreviousPhrase,
    PhraseAgain,
};
inline constexpr int playerActionCount = int(PlayerAction::PhraseAgain) + 1;

// One row of the player's action table.
struct PlayerActionEntry {
    PlayerAction id;
    ActionEntry action;
};

// The player's actions, made from its table in the window's registry: every shortcut, key and
// button of the player comes from there.
class PlayerActions
{
public:
    // The actions belong to `owner`, whose window their shortcuts then work in.
    PlayerActions(QWidget *owner, const QList<PlayerActionEntry> &table);

    QAction *operator[](PlayerAction id) const { return m_actions[size_t(id)]; }
    QList<QAction *> all() const { return {m_actions.begin(), m_actions.end()}; }
    // A flat button for the action, named for screen readers as its table row says.
    QToolButton *makeButton(PlayerAction id, QWidget *parent) const;
    // Triggers the action that `key` belongs to while the player has the focus.
    bool triggerPanelKey(int key) const;

private:
    QWidget *m_owner;
    ActionRegistry &m_registry;
    std::array<QAction *, playerActionCount> m_actions{};
};
