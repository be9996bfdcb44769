/*
 * Shows the lessons of each section in a tree with figures from the store, and follows its
 * changes. The first refresh() creates the rows; later ones, run by lessonsChanged, only rewrite
 * their texts, so that folding, selection and scrolling stay as they were. Rows are found again by
 * position, which relies on m_sections being a copy that stays unchanged after construction.
 */
#include "practice/progresswindow.h"

#include "practice/practicestore.h"

#include <QCalendar>
#include <QHeaderView>
#include <QLocale>
#include <QTreeWidget>
#include <QVBoxLayout>

ProgressWindow::ProgressWindow(PracticeStore &store, const QList<Section> &sections,
                               QWidget *parent)
    : QWidget(parent, Qt::Window), m_store(store), m_sections(sections)
{
    setObjectName(QStringLiteral("progressWindow"));
    setWindowTitle(QStringLiteral("پيشرفت تمرين"));
    setLayoutDirection(Qt::RightToLeft);
    m_table = new QTreeWidget(this);
    m_table->setColumnCount(4);
    m_table->setHeaderLabels({QStringLiteral("درس"), QStringLiteral("شنيده تا پايان"),
                              QStringLiteral("آخرين بار"), QStringLiteral("تنظيم ويژه")});
    m_table->setAccessibleName(QStringLiteral("پيشرفت درس‌ها"));
    m_table->setRootIsDecorated(true);
    m_table->setUniformRowHeights(true);
    m_table->header()->setStretchLastSection(false);
    m_table->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    resize(560, 480);
    refresh();
    // Needs the rows made by refresh(). Done once, so that a later update does not unfold a
    // section the learner has closed.
    for (int i = 0; i < m_table->topLevelItemCount(); ++i)
        m_table->topLevelItem(i)->setExpanded(true);
    for (int c = 1; c < 4; ++c)
        m_table->resizeColumnToContents(c);
    connect(&m_store, &PracticeStore::lessonsChanged, this, &ProgressWindow::refresh);
}

void ProgressWindow::refresh()
{
    const QLocale persian(QLocale::Persian);
    const QCalendar solar(QCalendar::System::Jalali);
    // An empty table marks the first call. Without sections this stays true, but the loop then has
    // nothing to create.
    const bool first = m_table->topLevelItemCount() == 0;
    for (int s = 0; s < m_sections.size(); ++s) {
        const Section &section = m_sections.at(s);
        QTreeWidgetItem *top =
            first ? new QTreeWidgetItem(m_table, {section.title}) : m_table->topLevelItem(s);
        int heard = 0;
        for (int i = 0; i < section.lessons.size(); ++i) {
            const Entry &e = section.lessons.at(i);
            QTreeWidgetItem *row = first ? new QTreeWidgetItem(top, {e.caption}) : top->child(i);
            const LessonPractice p = m_store.lesson(e.key);
            row->setText(1, persian.toString(p.wholePlays));
            row->setText(
                2, p.lastWholePlay.isValid()
                       ? persian.toString(p.lastWholePlay, QStringLiteral("yyyy/MM/dd"), solar)
                       : QString());
            row->setText(3, p.hasOwnSettings() ? QStringLiteral("دارد") : QString());
            row->setData(0, Qt::UserRole, e.key);
            // Adds 0 or 1, so it counts lessons heard, not plays: counts of 5, 0 and 2 give 2 of
            // 3.
            heard += p.wholePlays > 0;
        }
        top->setText(1,
                     QStringLiteral("%1 از %2 درس")
                         .arg(persian.toString(heard), persian.toString(section.lessons.size())));
    }
}
