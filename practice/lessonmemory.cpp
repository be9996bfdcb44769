#include "practice/lessonmemory.h"

#include "audio/playbackengine.h"
#include "phrases/phrasepractice.h"
#include "practice/practicestore.h"

#include <QScopedValueRollback>

LessonMemory::LessonMemory(PlaybackEngine &engine, PracticeStore &store)
    : m_engine(engine), m_store(store)
{
    connect(&m_engine, &PlaybackEngine::practiceChanged, this, &LessonMemory::learnerChanged);
    connect(&m_engine, &PlaybackEngine::sourceChanged, this, [this] {
        if (!std::exchange(m_awaitingSource, false))
            m_key.clear(); // a recording given without a lesson
        m_loadedKey = m_key;
        m_fromMidway = false;
        emit changed();
    });
    connect(&m_engine, &PlaybackEngine::stateChanged, this, [this](PlaybackEngine::State state) {
        // Loaded and not started yet: the moment for the lesson's own loop, so that the first play
        // already keeps to it.
        if (state == PlaybackEngine::State::Stopped && m_engine.isLoaded())
            applyPendingLoop();
        emit changed(); // whether there is a place to go on from depends on what is loaded
    });
    connect(&m_engine, &PlaybackEngine::playedToEnd, this, [this] {
        if (m_loadedKey.isEmpty())
            return;
        LessonPractice p = m_store.lesson(m_loadedKey);
        if (p.resumeMs >= 0 || p.phraseReached >= 0) {
            p.resumeMs = -1;
            p.phraseReached = -1;
            m_store.setLesson(m_loadedKey, p);
        }
        if (!std::exchange(m_fromMidway, false))
            m_store.addWholePlay(m_loadedKey, QDate::currentDate());
        emit changed();
    });
    connect(&m_store, &PracticeStore::lessonsChanged, this, &LessonMemory::changed);
}

LessonMemory::~LessonMemory()
{
    keepPlace();
}

void LessonMemory::followPhrases(PhrasePractice &phrases)
{
    m_phrases = &phrases;
    // Only a toggle is the learner's change; new phrases are not.
    connect(&phrases, &PhrasePractice::choiceChanged, this, &LessonMemory::learnerChanged);
}

void LessonMemory::chooseLesson(const QString &key)
{
    keepPlace();
    m_key = key;
    m_awaitingSource = true;
    LessonPractice p = m_store.lesson(key);
    if (std::exchange(m_carry, false)) {
        p.playCount = m_engine.playCount();
        p.pauseMs = m_engine.pauseMs();
        p.rate = m_engine.rate();
        p.loopStartMs = p.loopEndMs = -1;
        if (m_phrases) {
            p.phrases = m_phrases->isOn();
            p.ascending = m_phrases->isAscending();
        }
        m_store.setLesson(key, p);
    } else {
        const QScopedValueRollback<bool> applying(m_applying, true);
        m_engine.setPlayCount(p.playCount);
        m_engine.setPauseMs(p.pauseMs);
        m_engine.setRate(p.rate);
        if (m_phrases)
            m_phrases->choose(p.phrases, p.ascending);
    }
    m_pendingLoopStart = p.hasLoop() ? p.loopStartMs : -1;
    m_pendingLoopEnd = p.hasLoop() ? p.loopEndMs : -1;
    emit changed();
}

void LessonMemory::applyPendingLoop()
{
    if (m_pendingLoopStart < 0 || m_loadedKey != m_key)
        return;
    const QScopedValueRollback<bool> applying(m_applying, true);
    m_engine.setLoop(m_pendingLoopStart, m_pendingLoopEnd);
    m_pendingLoopStart = m_pendingLoopEnd = -1;
}

// A setting the learner changed: the lesson on screen keeps it, or, before any lesson, the next.
void LessonMemory::learnerChanged()
{
    // Loading a recording clears the loop of the one before: that is no change of the learner's.
    if (m_applying || m_awaitingSource)
        return;
    if (m_key.isEmpty())
        m_carry = true;
    else
        storeSettings();
}

void LessonMemory::storeSettings()
{
    LessonPractice p = m_store.lesson(m_key);
    p.playCount = m_engine.playCount();
    p.pauseMs = m_engine.pauseMs();
    p.rate = m_engine.rate();
    if (m_phrases) {
        p.phrases = m_phrases->isOn();
        p.ascending = m_phrases->isAscending();
    }
    // The loop belongs to the recording loaded; a lesson whose file failed keeps its own.
    if (m_loadedKey == m_key && m_engine.isLoaded()) {
        p.loopStartMs = m_engine.loopStart();
        p.loopEndMs = m_engine.loopEnd();
    }
    m_store.setLesson(m_key, p);
}

void LessonMemory::keepPlace()
{
    using State = PlaybackEngine::State;
    if (m_loadedKey.isEmpty() || !m_engine.isLoaded() ||
        (m_engine.state() != State::Playing && m_engine.state() != State::Paused))
        return;
    // Phrase by phrase, the phrase reached, whatever the length.
    if (m_engine.passage() >= 0) {
        LessonPractice p = m_store.lesson(m_loadedKey);
        p.phraseReached = m_engine.passage();
        m_store.setLesson(m_loadedKey, p);
        emit changed();
        return;
    }
    const qint64 duration = m_engine.duration();
    if (duration <= resumeAfterMs)
        return;
    const qint64 at = m_engine.heardPosition();
    LessonPractice p = m_store.lesson(m_loadedKey);
    // A lesson click starts at the beginning: a listen that stops within the first minute leaves
    // no place (the first one too), and one that stops short of the kept place must not lose it.
    if (at < resumeAfterMs || (p.resumeMs > 0 && at <= p.resumeMs))
        return;
    p.resumeMs = at < duration ? at : -1;
    m_store.setLesson(m_loadedKey, p);
    emit changed();
}

LessonPractice LessonMemory::current() const
{
    return m_key.isEmpty() ? LessonPractice() : m_store.lesson(m_key);
}

int LessonMemory::continuePhrase() const
{
    const LessonPractice p = current();
    const bool loaded = !m_key.isEmpty() && m_loadedKey == m_key && m_engine.isLoaded();
    return loaded && p.phraseReached > 0 && p.phraseReached < int(m_engine.passages().size())
               ? p.phraseReached
               : -1;
}

bool LessonMemory::canContinue() const
{
    const LessonPractice p = current();
    return continuePhrase() > 0 ||
           (!m_key.isEmpty() && m_loadedKey == m_key && m_engine.isLoaded() &&
            m_engine.duration() > resumeAfterMs && p.resumeMs >= resumeAfterMs &&
            p.resumeMs < m_engine.duration());
}

void LessonMemory::continuePlaying()
{
    if (!canContinue())
        return;
    if (const int phrase = continuePhrase(); phrase > 0) {
        m_fromMidway = true;
        m_engine.startPassage(phrase);
        m_engine.play();
        return;
    }
    const qint64 at = current().resumeMs;
    m_fromMidway = true;
    m_engine.setPosition(at);
    m_engine.play();
}

void LessonMemory::backToNormal()
{
    {
        const QScopedValueRollback<bool> applying(m_applying, true);
        m_engine.setPlayCount(LessonPractice::defaultPlayCount);
        m_engine.setPauseMs(LessonPractice::defaultPauseMs);
        m_engine.setRate(LessonPractice::defaultRate);
        m_engine.clearLoop();
        if (m_phrases) {
            m_phrases->setOn(false);
            m_phrases->setAscending(false);
        }
    }
    m_carry = false;
    m_pendingLoopStart = m_pendingLoopEnd = -1;
    if (!m_key.isEmpty()) {
        LessonPractice p = m_store.lesson(m_key);
        p.resetSettings();
        m_store.setLesson(m_key, p);
    }
    emit changed();
}
