#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class PracticeStore;
class QTreeWidget;

// A window of its own, in Persian, right to left: each page's lessons with how often each was
// heard to its end, when last, and whether it has settings of its own.
class ProgressWindow : public QWidget
{
    Q_OBJECT

public:
    struct Entry {
        QString key; // the lesson's name in the store
        QString caption;
    };
    struct Section {
        QString title;
        QList<Entry> lessons;
    };

    ProgressWindow(PracticeStore &store, const QList<Section> &sections, QWidget *parent = nullptr);

    QTreeWidget *table() const { return m_table; }

private:
    void refresh();

    PracticeStore &m_store;
    QList<Section> m_sections;
    QTreeWidget *m_table = nullptr;
};
