/*
 * Builds the player widget around one playback engine and joins its parts: the display, transport
 * and practice bars, takes, loop, phrases and lesson memory. Actions call the functions made in
 * steps(), which change the engine or a helper; signals then come back to showTime(),
 * showPractice() and showPhrases(), which redraw from the current state. A lesson is opened by
 * chooseLesson() and then setURL(). The lesson memory exists only while a practice store is set,
 * so its uses check for null.
 */
#include "player/mediaplayerpanel.h"

#include "audio/nosound.h"
#include "audio/playbackfailuretext.h"
#include "phrases/phrasepractice.h"
#include "phrases/phrasestore.h"
#include "player/clocktext.h"
#include "player/loopcontrol.h"
#include "player/playeractiontable.h"
#include "player/playerdisplay.h"
#include "player/playererrordialog.h"
#include "player/practicebar.h"
#include "player/transportbar.h"
#include "practice/lessonmemory.h"
#include "practice/practicestore.h"
#include "takes/takebar.h"

#include <QAction>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <utility>

// The engine is given a function that calls m_makeOutput, not a copy of it, so a factory set later
// serves the outputs made from then on. The phrase store starts with no folder and keeps phrases
// in memory until setPracticeStore() names one.
MediaPlayerPanel::MediaPlayerPanel(QWidget *parent)
    : QWidget(parent), m_makeOutput([] { return NoSound::output(); }),
      m_engine([this] { return m_makeOutput(); }),
      m_actions(this, playerActionTable(m_engine, steps())),
      m_phraseStore(std::make_unique<PhraseStore>(QString()))
{
    // The player's own defaults; the form stores the lesson settings again.
    m_engine.setPlayCount(1);
    m_engine.setVolume(50);
    m_unused.publishOn(this);
    setFocusPolicy(Qt::StrongFocus);
    // A Persian player: the transport mirrors, except the clock and the sliders (see there).
    setLayoutDirection(Qt::RightToLeft);
    setAccessibleName(QStringLiteral("پخش‌کننده درس"));
    m_display = new PlayerDisplay(m_engine, this);
    m_display->addActionButton(m_actions.makeButton(PlayerAction::ContinueFromPlace, m_display));
    m_transport = new TransportBar(m_actions, m_engine, this);
    m_practice = new PracticeBar(m_actions, m_engine, this);
    m_loop = new LoopControl(m_engine, m_actions, *m_transport, this);
    // Made before the take bar, which is handed this object below.
    m_phrases = new PhrasePractice(m_engine, *m_phraseStore, this);
    connect(m_phrases, &PhrasePractice::changed, this, [this] {
        showPhrases();
        showPractice(); // the phrase to continue from
    });
    m_takes = new TakeBar(m_engine, m_practice);
    // Asks for the output at the time of use, as the engine does, so takes and lessons share
    // whichever factory is set.
    m_takes->setOutputFactory([this] { return m_makeOutput(); });
    m_takes->setPhrases(m_phrases);
    m_practice->addTool(m_takes);
    connect(m_takes, &TakeBar::statusChanged, this, [this] {
        m_display->setTurn(m_takes->statusText());
        showTime();
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(1);
    layout->addWidget(m_display);
    layout->addWidget(m_transport);
    layout->addWidget(m_practice);

    // The time moves only while playing.
    m_ticker = new QTimer(this);
    // Five updates a second, enough for a clock that shows whole seconds.
    m_ticker->setInterval(200);
    connect(m_ticker, &QTimer::timeout, this, &MediaPlayerPanel::showTime);
    connect(&m_engine, &PlaybackEngine::stateChanged, this, [this](PlaybackEngine::State state) {
        if (state == PlaybackEngine::State::Playing)
            m_ticker->start();
        else
            m_ticker->stop();
    });
    connect(&m_engine, &PlaybackEngine::practiceChanged, m_practice, &PracticeBar::showPractice);
    connect(&m_engine, &PlaybackEngine::failed, this, &MediaPlayerPanel::showFailure);
    // No signal has come yet, so the first state of the actions and labels is set by hand.
    showPractice();
    showPhrases();
}

MediaPlayerPanel::~MediaPlayerPanel() = default;

PlayerSteps MediaPlayerPanel::steps()
{
    // These functions are made during construction, before m_loop, m_takes and m_phrases exist.
    // That works because they capture only `this` and reach the members when an action runs;
    // nothing here may use them at once.
    return {
        .stop = [this] { stop(); },
        .seekBy =
            [this](qint64 ms) {
                // Stepping back 5000 ms from 3000 goes to 0, not to a negative place. The ticker
                // rests while nothing plays, so the time is shown by hand.
                m_engine.setPosition(qMax<qint64>(0, m_engine.position() + ms));
                showTime();
            },
        .loopStartHere = [this] { m_loop->markStart(m_engine.position()); },
        .loopEndHere = [this] { m_loop->markEnd(m_engine.position()); },
        .clearLoop = [this] { m_loop->clear(); },
        .backToNormal =
            [this] {
                if (m_memory)
                    m_memory->backToNormal();
                // Outside the check, so the loop is cleared even where there is no lesson memory.
                m_loop->clear();
            },
        .continueFromPlace =
            [this] {
                if (m_memory)
                    m_memory->continuePlaying();
            },
        .compareLatestTake = [this] { m_takes->compareLatest(); },
        .togglePhrases = [this] { m_phrases->setOn(!m_phrases->isOn()); },
        .toggleAscending = [this] { m_phrases->setAscending(!m_phrases->isAscending()); },
        .nextPhrase = [this] { m_phrases->next(); },
        .previousPhrase = [this] { m_phrases->previous(); },
        .phraseAgain = [this] { m_phrases->again(); },
    };
}

void MediaPlayerPanel::setOutputFactory(PlaybackEngine::OutputFactory factory)
{
    // An empty factory brings back the silent output, so m_makeOutput can be called at any time.
    m_makeOutput = factory ? std::move(factory) : [] { return NoSound::output(); };
}

// What changes while playing.
void MediaPlayerPanel::showTime()
{
    // The text is empty while there are no phrases to play, which takes the phrase off the
    // display.
    m_display->setPhrase(m_phrases ? m_phrases->displayText() : QString());
    m_display->showTime();
    m_transport->showTime();
}

void MediaPlayerPanel::setCurrentPosition(double seconds)
{
    // Seconds become whole milliseconds, the rest cut off: 12.3456 gives 12345.
    m_engine.setPosition(qint64(seconds * 1000));
    showTime();
}

bool MediaPlayerPanel::event(QEvent *event)
{
    // The form's values of the unused settings are kept in their struct.
    if (event->type() == QEvent::DynamicPropertyChange)
        m_unused.take(this, static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName());
    // The base class gets the event in either case, as taking the property value does not use it
    // up.
    return QWidget::event(event);
}

void MediaPlayerPanel::keyPressEvent(QKeyEvent *event)
{
    if (m_actions.triggerPanelKey(event->key()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void MediaPlayerPanel::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_enableContextMenu) {
        // An ignored event passes to the parent widget, which may show a menu of its own.
        event->ignore();
        return;
    }
    // The menu lives only for this call, as exec() returns when it closes. addActions() does not
    // take ownership, so the shared actions outlive it.
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("playerMenu"));
    menu.addActions({m_actions[PlayerAction::Play], m_actions[PlayerAction::Stop]});
    menu.addSeparator();
    menu.addActions({m_actions[PlayerAction::Mute], m_actions[PlayerAction::Louder],
                     m_actions[PlayerAction::Quieter]});
    menu.addSeparator();
    menu.addActions({m_actions[PlayerAction::PhrasePractice],
                     m_actions[PlayerAction::AscendingPhrases], m_actions[PlayerAction::NextPhrase],
                     m_actions[PlayerAction::PreviousPhrase],
                     m_actions[PlayerAction::PhraseAgain]});
    // Both actions work through the lesson memory and would do nothing without it.
    if (m_memory) {
        menu.addSeparator();
        menu.addActions(
            {m_actions[PlayerAction::ContinueFromPlace], m_actions[PlayerAction::BackToNormal]});
    }
    menu.addSeparator();
    menu.addActions(m_takes->takeActions());
    menu.addAction(m_actions[PlayerAction::CompareLatestTake]);
    if (!m_menuExtras.isEmpty()) {
        menu.addSeparator();
        menu.addActions(m_menuExtras);
    }
    menu.exec(event->globalPos());
}

// The display shows the failure itself; the dialog is the panel's.
void MediaPlayerPanel::showFailure(const PlaybackFailure &failure)
{
    // open() returns at once, so the engine's signal is not held up until the learner closes the
    // dialog.
    if (m_enableErrorDialogs)
        (new PlayerErrorDialog(failure, playbackFailureText(failure), this))->open();
}

void MediaPlayerPanel::stop()
{
    // The place is kept first, while the engine is still at it.
    if (m_memory)
        m_memory->keepPlace();
    m_engine.stop();
}

void MediaPlayerPanel::setPracticeStore(PracticeStore *store)
{
    // The phrases are kept beside the practice.
    m_phraseStore->setFolder(store ? store->folder() : QString());
    // Deletes the memory of the former store, and its signal connections go with it. The display
    // must then be given the new pointer, null included, so that it does not hold the deleted one.
    m_memory.reset(store ? new LessonMemory(m_engine, *store) : nullptr);
    m_display->setLessonMemory(m_memory.get());
    if (m_memory) {
        // A new memory knows nothing of the phrase practice, which outlives it, so the two are
        // joined again for each store.
        m_memory->followPhrases(*m_phrases);
        connect(m_memory.get(), &LessonMemory::changed, this, &MediaPlayerPanel::showPractice);
        connect(store, &PracticeStore::noticeChanged, this, &MediaPlayerPanel::showPractice);
    }
    // Needed with a null store too: the actions for continuing and for going back to normal must
    // then be disabled.
    showPractice();
}

// Takes the title left by chooseLesson() and empties it, so it serves one source only: a second
// setURL() without a new choice shows no title. The title is in place before the engine begins to
// signal the new source.
void MediaPlayerPanel::setURL(const QString &path)
{
    // The lesson chosen just before names it; a recording given alone has no title.
    m_display->setLessonTitle(std::exchange(m_chosenTitle, QString()));
    m_engine.setSource(path);
}

void MediaPlayerPanel::setLessonsFolder(const QString &folder)
{
    m_display->setLessonsFolder(folder);
}

// Must come before setURL(), which uses up the title kept here. The takes and the lesson memory
// learn of the lesson at once, ahead of its recording.
void MediaPlayerPanel::chooseLesson(const QString &key, const QString &title)
{
    m_chosenTitle = title;
    m_takes->chooseLesson(title);
    if (m_memory)
        m_memory->chooseLesson(key);
}

// What the lesson on screen has of its own: the mark and counts, and the place to go on from.
void MediaPlayerPanel::showPractice()
{
    m_display->showPractice();
    QAction *normal = m_actions[PlayerAction::BackToNormal];
    QAction *cont = m_actions[PlayerAction::ContinueFromPlace];
    normal->setEnabled(m_memory != nullptr);
    // True only when there is a memory, which is why the last branch of the text below may use
    // m_memory unchecked.
    const bool canContinue = m_memory && m_memory->canContinue();
    cont->setEnabled(canContinue);
    const int phrase = m_memory ? m_memory->continuePhrase() : -1;
    // Phrases count from 0, so phrase 3 is shown as ۴. For the first phrase, or -1 for none, the
    // text gives the time instead: a resumeMs of 725000 reads ۱۲:۰۵.
    cont->setText(
        !canContinue ? QStringLiteral("ادامه")
        : phrase > 0
            ? QStringLiteral("ادامه از جمله %1").arg(QLocale(QLocale::Persian).toString(phrase + 1))
            : QStringLiteral("ادامه از %1").arg(persianClockText(m_memory->current().resumeMs)));
}

// Phrase by phrase: the check marks, the moves between phrases, the marks on the seek bar.
void MediaPlayerPanel::showPhrases()
{
    const bool on = m_phrases->isOn();
    m_actions[PlayerAction::PhrasePractice]->setChecked(on);
    m_actions[PlayerAction::AscendingPhrases]->setChecked(m_phrases->isAscending());
    // -1 also while the phrases are still being found, so the moves stay disabled until there is
    // something to move between, though the practice is already checked.
    const bool moves = m_phrases->current() >= 0;
    for (PlayerAction id :
         {PlayerAction::NextPhrase, PlayerAction::PreviousPhrase, PlayerAction::PhraseAgain})
        m_actions[id]->setEnabled(moves);
    // Left empty while the practice is off, which takes the marks off the seek bar. A phrase
    // starting at frame 150 is marked at 3000 ms.
    QList<qint64> starts;
    if (on)
        for (const Phrase &p : m_phrases->phrases())
            starts.append(p.startMs());
    m_transport->showPhrases(starts);
    // The phrase text is set there, and the ticker may be at rest when the phrases change.
    showTime();
}
