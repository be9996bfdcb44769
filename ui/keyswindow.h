#pragma once

#include <QWidget>

class ActionRegistry;
class QTreeWidget;

// Every key of the window with what it does, read from the registry that binds them: a key added,
// changed or taken away shows here at once.
class KeysWindow : public QWidget
{
    Q_OBJECT

public:
    KeysWindow(const ActionRegistry &registry, QWidget *parent = nullptr);

    void refresh();

private:
    const ActionRegistry &m_registry;
    QTreeWidget *m_table = nullptr;
};
