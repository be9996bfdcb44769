/*
 * Plays the engine's recording as passages cut from its phrases. The engine's state and source
 * signals lead to follow(), which takes known phrases from the store or starts a worker thread to
 * find them; found() brings the result back to this object's thread, and apply() turns the phrases
 * into engine passages. m_source and m_phrases change together and are cleared to make follow()
 * look afresh. Which phrase is playing is not stored here but asked of the engine.
 */
#include "phrases/phrasepractice.h"

#include "audio/playbackengine.h"
#include "core/logging.h"
#include "phrases/phrasestore.h"

#include <QLocale>
#include <QThread>

PhrasePractice::PhrasePractice(PlaybackEngine &engine, PhraseStore &store, QObject *parent)
    : QObject(parent), m_engine(engine), m_store(store)
{
    // Stopped comes at the load, before the automatic start plays: the phrases are in place
    // for the first play.
    connect(&m_engine, &PlaybackEngine::stateChanged, this, &PhrasePractice::follow);
    connect(&m_engine, &PlaybackEngine::sourceChanged, this, &PhrasePractice::follow);
}

PhrasePractice::~PhrasePractice()
{
    // The worker captures `this`, and a QThread must not be destroyed while it runs.
    if (m_finding)
        m_finding->wait();
}

void PhrasePractice::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    // With no source remembered, follow() cannot take the recording for one already dealt with.
    m_source.clear();
    m_phrases.clear();
    if (m_on)
        follow();
    else
        m_engine.setPassages({});
    emit changed();
    emit choiceChanged();
}

void PhrasePractice::setAscending(bool on)
{
    if (on == m_ascending)
        return;
    // Read before apply() replaces the passages. Passage i ends with phrase i in both modes, so
    // the same index keeps the learner's place.
    const int at = current();
    m_ascending = on;
    if (m_on && !m_phrases.isEmpty()) {
        apply();
        if (at > 0 && m_engine.state() != PlaybackEngine::State::Playing)
            m_engine.startPassage(at);
    }
    emit changed();
    emit choiceChanged();
}

void PhrasePractice::choose(bool on, bool ascending)
{
    if (on == m_on && ascending == m_ascending)
        return;
    m_on = on;
    m_ascending = ascending;
    // follow() is not called here: the next signal from the engine does that, and the empty source
    // makes it look the phrases up.
    m_source.clear();
    m_phrases.clear();
    emit changed();
    emit choiceChanged();
}

void PhrasePractice::follow()
{
    if (!m_on)
        return;
    if (!m_engine.isLoaded()) {
        if (!m_phrases.isEmpty()) {
            m_phrases.clear();
            m_source.clear();
            emit changed();
        }
        return;
    }
    // The engine signals each change of state, and going on from here reads the whole file for its
    // digest, so a recording already split is left alone.
    if (m_engine.source() == m_source && !m_engine.passages().empty())
        return;
    m_source = m_engine.source();
    m_phrases.clear();
    const QByteArray key = PhraseStore::contentKey(m_source);
    m_phrases = m_store.kept(key);
    // For an unreadable recording the list is empty, and apply() then gives the engine no
    // passages.
    if (!m_phrases.isEmpty() || key.isEmpty()) {
        if (key.isEmpty())
            qCInfo(lcStore) << "no phrases for" << m_source << ": it cannot be read";
        apply();
        emit changed();
        return;
    }
    // Found once, away from the window: the lesson plays whole meanwhile. One finding at a time;
    // the recording loaded when it ends is looked at then.
    if (m_findingRuns)
        return;
    if (m_finding)
        m_finding->wait(); // it has told its result, and is at its very end
    // The thread gets copies of the path, key and store file name, so it does not touch the
    // members, which may change while it works.
    const QString path = m_source;
    m_finding.reset(QThread::create([this, path, key, file = m_store.filePath()] {
        QString error;
        const QList<Phrase> phrases = PhraseFinder::findInFile(path, error);
        PhraseStore::keepInFile(file, key, phrases);
        // Queued, so that found() runs on the thread of this object and needs no lock.
        QMetaObject::invokeMethod(
            this, [=, this] { found(path, key, phrases, error); }, Qt::QueuedConnection);
    }));
    m_findingRuns = true;
    m_finding->start(QThread::LowPriority);
    emit changed();
}

void PhrasePractice::found(const QString &path, const QByteArray &key, const QList<Phrase> &phrases,
                           const QString &error)
{
    m_findingRuns = false;
    if (!error.isEmpty())
        qCInfo(lcStore) << "no phrases for" << path << ":" << error;
    // Remembered even if practice has been turned off or another recording loaded: the finding is
    // done, and the next use needs no other.
    m_store.remember(key, phrases);
    if (!m_on)
        return;
    // The learner moved to another recording during the finding. follow() returned early for that
    // one, so it is looked at now.
    if (path != m_source || m_engine.source() != path || !m_engine.isLoaded()) {
        m_source.clear();
        follow();
        return;
    }
    m_phrases = phrases;
    apply();
    emit changed();
}

void PhrasePractice::apply()
{
    std::vector<PlaybackEngine::Passage> passages;
    // Phrases [0,50), [60,120) and [130,200) give just these passages, or ascending [0,50),
    // [0,120) and [0,200).
    for (const Phrase &p : m_phrases)
        passages.push_back({m_ascending ? m_phrases.front().startFrame : p.startFrame, p.endFrame});
    m_engine.setPassages(passages);
}

int PhrasePractice::current() const
{
    // A negative passage from the engine counts as the first phrase, so -1 is left to mean that
    // there are no phrases to play.
    return m_on && !m_phrases.isEmpty() ? qMax(0, m_engine.passage()) : -1;
}

QString PhrasePractice::displayText() const
{
    if (current() < 0)
        return QString();
    const QLocale persian(QLocale::Persian);
    return QStringLiteral("جمله %1 از %2")
        .arg(persian.toString(current() + 1), persian.toString(int(m_phrases.size())));
}

void PhrasePractice::startAt(int index)
{
    if (current() < 0)
        return;
    // next() and previous() rely on this bound: of 12 phrases, index 12 becomes 11 and -1 becomes
    // 0, so both ends start their own phrase again.
    m_engine.startPassage(qBound(0, index, int(m_phrases.size()) - 1));
    emit changed();
}
