#pragma once

#include <QWidget>

class LessonMemory;
class NoticeLine;
class PlaybackEngine;
class QBoxLayout;
class QLabel;
class QToolButton;

// The player's top row: the lesson loaded, the state, and the time as "elapsed / total". It
// follows the engine's source, state and failures itself; the time it shows when told.
class PlayerDisplay : public QWidget
{
    Q_OBJECT

public:
    explicit PlayerDisplay(const PlaybackEngine &engine, QWidget *parent = nullptr);

    // What the learner's turn says (the teacher, your turn, your take); empty when none runs.
    void setTurn(const QString &text) { m_turn = text; }
    // Which phrase plays ("جمله ۳ از ۱۲"); empty outside phrase practice.
    void setPhrase(const QString &text) { m_phrase = text; }
    // The lesson as the window names it, and the folder its recordings are in: the title's tip
    // names the lesson by them, never by the path of the program's folder.
    void setLessonTitle(const QString &title) { m_lessonTitle = title; }
    void setLessonsFolder(const QString &folder) { m_lessonsFolder = folder; }
    // What changes with the source or a failure.
    void showSource();
    // What changes while playing: the time, and the learner's turn in a pause.
    void showTime();
    // The lesson's remembered practice, quietly: a mark for settings of its own, the heard count
    // in the title's tip, and the store's one notice. None: nothing is remembered.
    void setLessonMemory(const LessonMemory *memory) { m_memory = memory; }
    void showPractice();
    // A button that stands in the row beside the lesson's title, shown while its action is enabled.
    void addActionButton(QToolButton *button);

private:
    // The title's tip before the heard count: the lesson, and its file in the lessons folder.
    QString sourceTip() const;

    const PlaybackEngine &m_engine;
    QLabel *m_title = nullptr;
    NoticeLine *m_status = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_ownMark = nullptr;
    NoticeLine *m_notice = nullptr;
    QBoxLayout *m_row = nullptr;
    QString m_failure;
    const LessonMemory *m_memory = nullptr;
    QString m_turn;
    QString m_phrase;
    QString m_lessonTitle;
    QString m_lessonsFolder;
};
