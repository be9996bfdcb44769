/*
 * Fills one slot per enum value with the action the window's registry makes from its table row.
 */
#include "player/playeractions.h"

#include <QAction>
#include <QToolButton>
#include <QWidget>

PlayerActions::PlayerActions(QWidget *owner, const QList<PlayerActionEntry> &table)
    : m_owner(owner), m_registry(ActionRegistry::of(owner))
{
    // Rows may come in any order; an id without one keeps a null pointer.
    for (const PlayerActionEntry &entry : table)
        m_actions[size_t(entry.id)] =
            m_registry.add(owner, QStringLiteral("پخش‌کننده"), entry.action);
}

QToolButton *PlayerActions::makeButton(PlayerAction id, QWidget *parent) const
{
    return m_registry.makeButton((*this)[id], parent);
}

bool PlayerActions::triggerPanelKey(int key) const
{
    return m_registry.triggerPanelKey(m_owner, key);
}
