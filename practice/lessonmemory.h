#pragma once

#include "practice/lessonpractice.h"

#include <QObject>
#include <QString>

class PhrasePractice;
class PlaybackEngine;
class PracticeStore;

// Each lesson's own practice, kept in the store: its settings are put back on the engine when
// the lesson is chosen (phrase by phrase too), a change to them is stored for it, its place in a
// long recording is kept when it is stopped or left, and its plays to the end are counted. Volume
// and mute stay the player's own. Settings changed before any lesson was chosen go to the lesson
// chosen next.
class LessonMemory : public QObject
{
    Q_OBJECT

public:
    LessonMemory(PlaybackEngine &engine, PracticeStore &store);
    // Keeps the place of what is playing.
    ~LessonMemory() override;

    // Only a recording longer than this has a place to continue from, and only past this: a place
    // within the first minute is the beginning, as a lesson click costs the learner less.
    static constexpr qint64 resumeAfterMs = 60000;

    // Phrase by phrase, and ascending, as each lesson's settings.
    void followPhrases(PhrasePractice &phrases);

    // Before the lesson click loads the lesson's recording.
    void chooseLesson(const QString &key);
    // Before a stop: where a long recording was left.
    void keepPlace();

    QString lessonKey() const { return m_key; }
    // The record of the lesson on screen; the defaults when none is.
    LessonPractice current() const;
    bool canContinue() const;
    // Phrase by phrase: the phrase past the first that "continue" goes on from; -1 when none.
    int continuePhrase() const;
    // From the kept place of the lesson on screen.
    void continuePlaying();
    // The lesson on screen back to three plays at normal speed with no pause and no loop.
    void backToNormal();

    PracticeStore &store() const { return m_store; }

signals:
    // Something the player shows of the lesson's record changed.
    void changed();

private:
    void learnerChanged();
    void storeSettings();
    void applyPendingLoop();

    PlaybackEngine &m_engine;
    PracticeStore &m_store;
    PhrasePractice *m_phrases = nullptr;
    QString m_key;       // the lesson chosen last
    QString m_loadedKey; // the lesson whose recording the engine holds
    bool m_awaitingSource = false;
    bool m_applying = false;
    bool m_carry = false; // settings changed before any lesson was chosen
    bool m_fromMidway = false;
    qint64 m_pendingLoopStart = -1;
    qint64 m_pendingLoopEnd = -1;
};
