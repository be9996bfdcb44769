#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QAction;
class QToolButton;
class QWidget;

// One row of an action table: everything the window knows of one action.
struct ActionEntry {
    // "<what>Action": the one style of every action's object name; its button is "<what>Button".
    const char *objectName;
    QString text;
    // The status tip, and with the first shortcut the tool tip; none: the tool tip is the text.
    QString description;
    QList<QKeySequence> shortcuts; // anywhere in the window
    QList<Qt::Key> panelKeys;      // while the action's owner has the focus
    std::function<void()> handler;
    bool checkable = false;
    // Of the action's button. An empty name follows the action's text; with a name, the text is
    // the button's glyph and the name is the action's text in menus.
    QString buttonName = {};
    QString buttonDescription = {}; // empty: the tool tip; "%1" in it stands for the tool tip
    QIcon icon = {};
};

// The one registry of a window's actions. Every action is made here from its table row, so that
// the buttons, the menus and the keys window all show what is bound.
class ActionRegistry : public QObject
{
    Q_OBJECT

public:
    // The registry of `widget`'s window, made on first use.
    static ActionRegistry &of(QWidget *widget);

    // The action of `entry`, owned by `owner`, listed under `group` in the keys window.
    QAction *add(QWidget *owner, const QString &group, const ActionEntry &entry);
    QAction *action(const QString &objectName) const;

    struct Row {
        QString group;
        QPointer<QAction> action;
        QList<Qt::Key> panelKeys;
        QString buttonName;
        QString buttonDescription;
    };
    // In the order they were added; actions gone with their owner are left out.
    QList<Row> rows() const;

    // A flat button for `action`, named for screen readers as its row says.
    QToolButton *makeButton(QAction *action, QWidget *parent) const;
    // Triggers the action of `owner` that `key` belongs to while `owner` has the focus.
    bool triggerPanelKey(const QWidget *owner, int key) const;

signals:
    void changed();

private:
    explicit ActionRegistry(QObject *parent) : QObject(parent) {}
    const Row *rowOf(const QAction *action) const;

    QList<Row> m_rows;
};
