#include "ui/keyswindow.h"

#include "ui/actionregistry.h"

#include <QAction>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

// A key reads left to right in the right-to-left window, or "Ctrl+." shows as ".+Ctrl"; set apart
// from its neighbours, so that the keys of one action follow each other from the right.
static QString keyText(const QKeySequence &key)
{
    return QChar(0x2066) + key.toString(QKeySequence::NativeText) + QChar(0x2069);
}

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
    refresh();
    // Wide enough for the longest line, as far as the screen allows; each holds its whole text in
    // its tooltip too.
    const QFontMetrics metrics(m_table->font());
    int action = 0, keys = 0;
    for (QTreeWidgetItemIterator it(m_table); *it; ++it) {
        action = qMax(action, metrics.horizontalAdvance((*it)->text(0)));
        keys = qMax(keys, metrics.horizontalAdvance((*it)->text(1)));
    }
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().width() * 9 / 10 : 1000;
    // The indent, the margins of the items, the window's and the scroll bar's.
    resize(qBound(520, action + keys + m_table->indentation() + 100, room), 600);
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
            keys << keyText(k);
        const QString what = a->statusTip().isEmpty() ? a->text() : a->statusTip();
        auto *item = new QTreeWidgetItem(group, {what, keys.join(QStringLiteral("، "))});
        item->setToolTip(0, what);
        item->setData(0, Qt::UserRole, a->objectName());
        // Keys are read left to right, whatever the window's direction.
        item->setTextAlignment(1, Qt::AlignLeft | Qt::AlignVCenter);
        if (!row.panelKeys.isEmpty()) {
            QStringList panel;
            for (const Qt::Key k : row.panelKeys)
                panel << keyText(QKeySequence(k));
            auto *sub = new QTreeWidgetItem(
                group,
                {QStringLiteral("%1 (وقتي پخش‌کننده فعال است)").arg(what),
                 panel.join(QStringLiteral("، "))});
            sub->setData(0, Qt::UserRole, a->objectName());
            sub->setToolTip(0, sub->text(0));
            sub->setTextAlignment(1, Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
}
