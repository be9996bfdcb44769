#include "player/playeractions.h"

#include <QAction>
#include <QToolButton>
#include <QWidget>

PlayerActions::PlayerActions(QWidget *owner, const QList<PlayerActionEntry> &table) : m_table(table)
{
    for (const PlayerActionEntry &entry : table) {
        auto *action = new QAction(entry.text, owner);
        action->setObjectName(QLatin1String(entry.objectName));
        action->setShortcuts(entry.shortcuts);
        action->setCheckable(entry.checkable);
        if (!entry.description.isEmpty()) {
            action->setStatusTip(entry.description);
            action->setToolTip(QStringLiteral("%1 (%2)").arg(
                entry.description, entry.shortcuts.first().toString(QKeySequence::NativeText)));
        }
        QObject::connect(action, &QAction::triggered, owner, entry.handler);
        // Anywhere in the window, whatever has the focus.
        owner->addAction(action);
        m_actions[size_t(entry.id)] = action;
    }
}

QToolButton *PlayerActions::makeButton(PlayerAction id, QWidget *parent) const
{
    QAction *action = (*this)[id];
    auto *button = new QToolButton(parent);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    // Keys go to the panel, which owns them all.
    button->setFocusPolicy(Qt::NoFocus);
    for (const PlayerActionEntry &entry : m_table) {
        if (entry.id != id)
            continue;
        button->setAccessibleDescription(
            entry.buttonDescription.isEmpty()
                ? action->toolTip()
                : QString(entry.buttonDescription)
                      .replace(QStringLiteral("%1"), action->toolTip()));
        if (!entry.buttonName.isEmpty()) {
            button->setAccessibleName(entry.buttonName);
        } else {
            button->setAccessibleName(action->text());
            QObject::connect(action, &QAction::changed, button,
                             [button, action] { button->setAccessibleName(action->text()); });
        }
    }
    return button;
}

bool PlayerActions::triggerPanelKey(int key) const
{
    for (const PlayerActionEntry &entry : m_table)
        if (entry.panelKeys.contains(Qt::Key(key))) {
            (*this)[entry.id]->trigger();
            return true;
        }
    return false;
}
