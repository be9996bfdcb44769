#pragma once

#include "takes/takestore.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

// The takes of the lesson on screen: date and length of each, newest first; play one, compare
// one with the teacher, delete one (asked once), or show their folder in the file manager.
class TakeListDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TakeListDialog(QWidget *parent = nullptr);

    // `title`: the lesson as the window names it; none: its file's name.
    void setLesson(const TakeStore &store, const QString &lessonPath, const QString &title = {});
    // Read again from the folder.
    void refresh();
    // The path of each row, top to bottom.
    QStringList paths() const;
    void selectTake(const QString &path);

signals:
    void playRequested(const QString &path);
    void compareRequested(const QString &path);
    void showFolderRequested(const QString &folder);

private:
    void removeSelected();
    QString selected() const;
    void enableButtons();

    TakeStore m_store;
    QString m_lesson;
    QLabel *m_title = nullptr;
    QString m_lessonTitle;
    QTreeWidget *m_list = nullptr;
    QPushButton *m_play = nullptr;
    QPushButton *m_compare = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_folder = nullptr;
};
