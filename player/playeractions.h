#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <array>
#include <functional>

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
    const char *objectName;
    QString text;
    // The status tip, and with the first shortcut the tool tip; none: the tool tip is the text.
    QString description;
    QList<QKeySequence> shortcuts; // anywhere in the window
    QList<Qt::Key> panelKeys;      // while the player has the focus
    std::function<void()> handler;
    bool checkable = false;
    // Of the action's button. An empty name follows the action's text.
    QString buttonName = {};
    QString buttonDescription = {}; // empty: the tool tip; "%1" in it stands for the tool tip
};

// The player's actions, made from its table: every shortcut, key and button of the player comes
// from here.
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
    std::array<QAction *, playerActionCount> m_actions{};
    QList<PlayerActionEntry> m_table;
};
