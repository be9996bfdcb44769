/*
 * Builds a window's actions from table rows and keeps a record of each, from which buttons, lists
 * and panel key handling are served. add() makes the action, binds its handler and shortcuts to
 * the owner, and appends a row; makeButton() and triggerPanelKey() later work from those rows. The
 * owner owns its actions, so a row can outlive its action: the guarded pointer then turns null and
 * lookups pass over it.
 */
#include "ui/actionregistry.h"

#include <QAction>
#include <QToolButton>
#include <QWidget>

ActionRegistry &ActionRegistry::of(QWidget *widget)
{
    QWidget *window = widget->window();
    // Direct children only: a dialog parented to this window may hold a registry of its own, which
    // must not be taken for this one.
    auto *registry = window->findChild<ActionRegistry *>(QString(), Qt::FindDirectChildrenOnly);
    if (!registry)
        registry = new ActionRegistry(window);
    return *registry;
}

QAction *ActionRegistry::add(QWidget *owner, const QString &group, const ActionEntry &entry)
{
    const QString name = QLatin1String(entry.objectName);
    // makeButton() cuts this ending off to name the button, so a name without it would lose other
    // letters.
    Q_ASSERT_X(name.endsWith(QLatin1String("Action")) && name.at(0).isLower(), "ActionRegistry",
               entry.objectName);
    Q_ASSERT_X(!action(name), "ActionRegistry", entry.objectName);
    auto *action = new QAction(entry.text, owner);
    action->setObjectName(name);
    action->setShortcuts(entry.shortcuts);
    action->setCheckable(entry.checkable);
    // A glyph on its button (A, ✕, ◉); in a menu, which has the room, its name.
    if (!entry.buttonName.isEmpty()) {
        // A tool button shows the icon text and a menu the text: with text "✕" and button name
        // "Close", the button shows ✕ and the menu Close.
        action->setIconText(entry.text);
        action->setText(entry.buttonName);
    }
    if (!entry.icon.isNull())
        action->setIcon(entry.icon);
    if (!entry.description.isEmpty()) {
        action->setStatusTip(entry.description);
        action->setToolTip(entry.shortcuts.isEmpty()
                               ? entry.description
                               : QStringLiteral("%1 (%2)").arg(
                                     entry.description,
                                     entry.shortcuts.first().toString(QKeySequence::NativeText)));
    }
    if (entry.handler)
        QObject::connect(action, &QAction::triggered, owner, entry.handler);
    // Anywhere in the window, whatever has the focus.
    owner->addAction(action);
    // The row goes in before changed() is emitted, so that listeners already find the new action.
    m_rows.append({group, action, entry.panelKeys, entry.buttonName, entry.buttonDescription});
    connect(action, &QAction::changed, this, &ActionRegistry::changed);
    emit changed();
    return action;
}

QAction *ActionRegistry::action(const QString &objectName) const
{
    for (const Row &row : m_rows)
        if (row.action && row.action->objectName() == objectName)
            return row.action;
    return nullptr;
}

QList<ActionRegistry::Row> ActionRegistry::rows() const
{
    QList<Row> live;
    for (const Row &row : m_rows)
        if (row.action)
            live.append(row);
    return live;
}

const ActionRegistry::Row *ActionRegistry::rowOf(const QAction *action) const
{
    // The result points into m_rows: use it at once, since a later add() may move the rows.
    for (const Row &row : m_rows)
        if (row.action == action)
            return &row;
    return nullptr;
}

QToolButton *ActionRegistry::makeButton(QAction *action, QWidget *parent) const
{
    const Row *row = rowOf(action);
    Q_ASSERT(row);
    auto *button = new QToolButton(parent);
    QString name = action->objectName();
    // "closeAction" loses six letters and becomes "closeButton".
    name.chop(int(qstrlen("Action")));
    button->setObjectName(name + QLatin1String("Button"));
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    // Keys go to the panel, which owns them all.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleDescription(
        row->buttonDescription.isEmpty()
            ? action->toolTip()
            : QString(row->buttonDescription).replace(QStringLiteral("%1"), action->toolTip()));
    if (!row->buttonName.isEmpty()) {
        button->setAccessibleName(row->buttonName);
    } else {
        button->setAccessibleName(action->text());
        QObject::connect(action, &QAction::changed, button,
                         [button, action] { button->setAccessibleName(action->text()); });
    }
    return button;
}

bool ActionRegistry::triggerPanelKey(const QWidget *owner, int key) const
{
    for (const Row &row : m_rows)
        if (row.action && row.action->parent() == owner && row.panelKeys.contains(Qt::Key(key))) {
            // Returns straight after the trigger, as a handler that adds actions would change
            // m_rows under the loop.
            row.action->trigger();
            return true;
        }
    return false;
}
