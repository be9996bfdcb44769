#include "ui/keyswindow.h"

#include "ui/actionregistry.h"

#include <QAction>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

KeysWindow::KeysWindow(const ActionRegistry &registry, QWidget *parent)
    : QWidget(parent, Qt::Window), m_registry(registry)
{
    setObjectName(QStringLiteral("keysWindow"));
    setWindowTitle(QStringLiteral("کليدها"));
    setLayoutDirection(Qt::RightToLeft);
    m_table = new QTreeWidget(this);
    m_table->setObjectName(QStringLiteral("keysTable"));
    m_table->setColumnCount(2);
    m_table->setHeaderLabels({QStringLiteral("کار"), QStringLiteral("کليد")});
    m_table->setAccessibleName(QStringLiteral("کليدهاي برنامه"));
    m_table->setUniformRowHeights(true);
    m_table->header()->setStretchLastSection(false);
    m_table->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    resize(520, 600);
    refresh();
    connect(&registry, &ActionRegistry::changed, this, &KeysWindow::refresh);
}

void KeysWindow::refresh()
{
    m_table->clear();
    QTreeWidgetItem *group = nullptr;
    for (const ActionRegistry::Row &row : m_registry.rows()) {
        if (!group || group->text(0) != row.group) {
            group = new QTreeWidgetItem(m_table, {row.group});
            group->setFirstColumnSpanned(true);
            group->setExpanded(true);
        }
        QAction *a = row.action;
        QStringList keys;
        for (const QKeySequence &k : a->shortcuts())
            keys << k.toString(QKeySequence::NativeText);
        const QString what = a->statusTip().isEmpty() ? a->text() : a->statusTip();
        auto *item = new QTreeWidgetItem(group, {what, keys.join(QStringLiteral("، "))});
        item->setData(0, Qt::UserRole, a->objectName());
        // Keys are read left to right, whatever the window's direction.
        item->setTextAlignment(1, Qt::AlignLeft | Qt::AlignVCenter);
        if (!row.panelKeys.isEmpty()) {
            QStringList panel;
            for (const Qt::Key k : row.panelKeys)
                panel << QKeySequence(k).toString(QKeySequence::NativeText);
            auto *sub = new QTreeWidgetItem(
                group,
                {QStringLiteral("%1 (وقتي پخش‌کننده فعال است)").arg(what),
                 panel.join(QStringLiteral("، "))});
            sub->setData(0, Qt::UserRole, a->objectName());
            sub->setTextAlignment(1, Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
}
