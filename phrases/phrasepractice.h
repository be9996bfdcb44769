#pragma once

#include "phrases/phrasefinder.h"

#include <QObject>
#include <memory>
#include <utility>

class QThread;

class PlaybackEngine;
class PhraseStore;

// Phrase by phrase: while on, the loaded recording plays as its phrases, each as many times as
// the plays say with the pause after each play, then the next, to the end; or ascending: phrase
// 1, then 1-2, then 1-3, each block as the plays say. Speed, volume and the A-B loop stay the
// engine's; a loop overrides the phrases while it is set.
class PhrasePractice : public QObject
{
    Q_OBJECT

public:
    PhrasePractice(PlaybackEngine &engine, PhraseStore &store, QObject *parent = nullptr);
    // Waits for a finding still running.
    ~PhrasePractice() override;

    bool isOn() const { return m_on; }
    void setOn(bool on);
    bool isAscending() const { return m_ascending; }
    void setAscending(bool on);
    // Both, for the recording about to be loaded: they take effect with it, and the one loaded
    // now is not looked at.
    void choose(bool on, bool ascending);
    // The phrases passage `passage` plays, first and last, 0 for the first: the phrase itself,
    // or ascending, the block from the first phrase.
    std::pair<int, int> phrasesOf(int passage) const
    {
        return {m_ascending ? 0 : passage, passage};
    }

    // The phrases of the loaded recording, while on; none until they are found, at the first
    // use of a recording, on a thread of their own (a 10-minute lesson takes about a second to
    // decode).
    const QList<Phrase> &phrases() const { return m_phrases; }
    // The phrase playing (or to play first), 0 for the first; -1 while off. Ascending: the last
    // phrase of the block.
    int current() const;
    // "جمله ۳ از ۱۲" while on, empty otherwise.
    QString displayText() const;

    void next() { startAt(current() + 1); }
    void previous() { startAt(current() - 1); }
    void again() { startAt(current()); }
    // Phrase `index` from its first play: at once while playing, at the next play otherwise.
    void startAt(int index);

signals:
    // On or off, ascending or not, or other phrases.
    void changed();
    // On or off, ascending or not: the learner's choice, which each lesson keeps.
    void choiceChanged();

private:
    void follow();
    void apply();
    void found(const QString &path, const QByteArray &key, const QList<Phrase> &phrases,
               const QString &error);

    PlaybackEngine &m_engine;
    PhraseStore &m_store;
    bool m_on = false;
    bool m_ascending = false;
    QString m_source; // the recording m_phrases belong to
    QList<Phrase> m_phrases;
    std::unique_ptr<QThread> m_finding; // the last finding, kept until the next
    bool m_findingRuns = false;
};
