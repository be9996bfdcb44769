#include "player/mediaplayerpanel.h"

#include "audio/defaultaudiooutput.h"
#include "audio/playbackfailuretext.h"
#include "core/practicestore.h"
#include "player/clocktext.h"
#include "player/lessonmemory.h"
#include "player/playerdisplay.h"
#include "player/playererrordialog.h"
#include "player/practicebar.h"
#include "player/takebar.h"
#include "player/transportbar.h"
#include "player/transporticons.h"

#include <QAction>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMetaProperty>
#include <QTimer>

static constexpr qint64 seekStepMs = 5000;
static constexpr int volumeStep = 5;

MediaPlayerPanel::MediaPlayerPanel(QWidget *parent)
    : QWidget(parent), m_makeOutput(&DefaultAudioOutput::make),
      m_engine([this] { return m_makeOutput(); }), m_actions(this, actionTable())
{
    // The player's own defaults; the form stores the lesson settings again.
    m_engine.setPlayCount(1);
    m_engine.setVolume(50);
    const QMetaObject &unused = UnusedPlayerSettings::staticMetaObject;
    for (int i = unused.propertyOffset(); i < unused.propertyCount(); ++i)
        setProperty(unused.property(i).name(), unused.property(i).readOnGadget(&m_unused));
    setFocusPolicy(Qt::StrongFocus);
    // A Persian player: the transport mirrors, except the clock and the sliders (see there).
    setLayoutDirection(Qt::RightToLeft);
    setAccessibleName(QStringLiteral("پخش‌کننده درس"));
    m_actions[PlayerAction::Stop]->setIcon(transportIcon(TransportIcon::Stop));
    m_display = new PlayerDisplay(m_engine, this);
    m_transport = new TransportBar(m_actions, m_engine, this);
    m_practice = new PracticeBar(m_actions, m_engine, this);
    m_takes = new TakeBar(m_engine, m_practice);
    m_takes->setOutputFactory([this] { return m_makeOutput(); });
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

    m_ticker = new QTimer(this);
    m_ticker->setInterval(200);
    connect(m_ticker, &QTimer::timeout, this, &MediaPlayerPanel::showTime);
    connect(&m_engine, &PlaybackEngine::stateChanged, this, [this](PlaybackEngine::State state) {
        if (state == PlaybackEngine::State::Playing)
            m_ticker->start();
        else
            m_ticker->stop();
        showState();
        showLoop();
    });
    connect(&m_engine, &PlaybackEngine::sourceChanged, this, [this] {
        m_display->setFailure({});
        m_loopMarks.clear();
        showState();
        showLoop();
    });
    connect(&m_engine, &PlaybackEngine::volumeChanged, this, &MediaPlayerPanel::showState);
    connect(&m_engine, &PlaybackEngine::mutedChanged, this, &MediaPlayerPanel::showState);
    connect(&m_engine, &PlaybackEngine::practiceChanged, this, [this] {
        m_practice->showPractice();
        showLoop();
    });
    connect(&m_engine, &PlaybackEngine::failed, this, &MediaPlayerPanel::showFailure);
    connect(m_transport, &TransportBar::loopStartChosen, this, &MediaPlayerPanel::markLoopStart);
    connect(m_transport, &TransportBar::loopEndChosen, this, &MediaPlayerPanel::markLoopEnd);
    showState();
    showLoop();
    showPractice();
}

MediaPlayerPanel::~MediaPlayerPanel() = default;

QList<PlayerActionEntry> MediaPlayerPanel::actionTable()
{
    using A = PlayerAction;
    using K = QKeySequence;
    const double step = PlaybackEngine::rateStep;
    // A table, laid out by hand: one entry an action.
    // clang-format off
    return {
        {A::Play, "playAction", QStringLiteral("پخش"), {}, {K(Qt::CTRL | Qt::Key_P)},
         {Qt::Key_Space, Qt::Key_MediaTogglePlayPause}, [this] { togglePlay(); }, false, {},
         QStringLiteral("پخش يا مکث درس (Ctrl+P، يا فاصله وقتي پخش‌کننده فعال است)")},
        {A::Stop, "stopAction", QStringLiteral("توقف"), {}, {K(Qt::CTRL | Qt::Key_Period)},
         {Qt::Key_MediaStop}, [this] { stop(); }, false, {},
         QStringLiteral("توقف و بازگشت به آغاز درس (Ctrl+.)")},
        // The slider runs left to right, so the arrows follow it rather than the window.
        {A::Back, "backAction", QStringLiteral("پنج ثانيه به عقب"),
         QStringLiteral("پنج ثانيه به عقب"), {K(Qt::CTRL | Qt::Key_Left)}, {Qt::Key_Left},
         [this] { seekBy(-seekStepMs); }},
        {A::Forward, "forwardAction", QStringLiteral("پنج ثانيه به جلو"),
         QStringLiteral("پنج ثانيه به جلو"), {K(Qt::CTRL | Qt::Key_Right)}, {Qt::Key_Right},
         [this] { seekBy(seekStepMs); }},
        {A::Mute, "muteAction", QStringLiteral("بي‌صدا"), {}, {K(Qt::CTRL | Qt::Key_M)},
         {Qt::Key_VolumeMute}, [this] { m_engine.setMuted(m_actions[A::Mute]->isChecked()); },
         true, {}, QStringLiteral("قطع و وصل صدا (Ctrl+M)")},
        {A::Louder, "louderAction", QStringLiteral("افزايش صدا"), {}, {K(Qt::CTRL | Qt::Key_Up)},
         {Qt::Key_Up, Qt::Key_VolumeUp}, [this] { m_engine.setVolume(volume() + volumeStep); }},
        {A::Quieter, "quieterAction", QStringLiteral("کاهش صدا"), {}, {K(Qt::CTRL | Qt::Key_Down)},
         {Qt::Key_Down, Qt::Key_VolumeDown}, [this] { m_engine.setVolume(volume() - volumeStep); }},
        {A::MoreRepeats, "moreRepeatsAction", QStringLiteral("يک تکرار بيشتر"),
         QStringLiteral("يک تکرار بيشتر"), {K(Qt::CTRL | Qt::Key_R)}, {},
         [this] { m_engine.setPlayCount(playCount() + 1); }},
        {A::FewerRepeats, "fewerRepeatsAction", QStringLiteral("يک تکرار کمتر"),
         QStringLiteral("يک تکرار کمتر"), {K(Qt::CTRL | Qt::SHIFT | Qt::Key_R)}, {},
         [this] { m_engine.setPlayCount(playCount() - 1); }},
        {A::NextPause, "nextPauseAction", QStringLiteral("مکث بعدي"),
         QStringLiteral("گزينه بعدي مکث ميان تکرارها"), {K(Qt::CTRL | Qt::Key_G)}, {},
         [this] { nextPause(); }},
        {A::Faster, "fasterAction", QStringLiteral("تندتر"), QStringLiteral("پخش تندتر"),
         {K(Qt::CTRL | Qt::Key_Equal), K(Qt::CTRL | Qt::Key_Plus)}, {},
         [this, step] { m_engine.setRate(rate() + step); }},
        {A::Slower, "slowerAction", QStringLiteral("کندتر"), QStringLiteral("پخش کندتر"),
         {K(Qt::CTRL | Qt::Key_Minus)}, {}, [this, step] { m_engine.setRate(rate() - step); }},
        {A::NormalSpeed, "normalSpeedAction", QStringLiteral("سرعت عادي"),
         QStringLiteral("بازگشت به سرعت عادي"), {K(Qt::CTRL | Qt::Key_0)}, {},
         [this] { m_engine.setRate(1.0); }},
        {A::LoopStart, "loopStartAction", QStringLiteral("A"),
         QStringLiteral("آغاز حلقه در جاي کنوني پخش"), {K(Qt::CTRL | Qt::Key_BracketLeft)}, {},
         [this] { markLoopStart(m_engine.position()); }, false, QStringLiteral("آغاز حلقه")},
        {A::LoopEnd, "loopEndAction", QStringLiteral("B"),
         QStringLiteral("پايان حلقه در جاي کنوني پخش"), {K(Qt::CTRL | Qt::Key_BracketRight)}, {},
         [this] { markLoopEnd(m_engine.position()); }, false, QStringLiteral("پايان حلقه"),
         QStringLiteral("%1؛ بخش ميان آغاز و پايان تا پاک شدن حلقه تکرار مي‌شود")},
        {A::ClearLoop, "clearLoopAction", QStringLiteral("✕"),
         QStringLiteral("پاک کردن حلقه و بازگشت به پخش عادي"), {K(Qt::CTRL | Qt::Key_Backslash)},
         {}, [this] { clearLoop(); }, false, QStringLiteral("پاک کردن حلقه")},
        {A::BackToNormal, "backToNormal", QStringLiteral("حالت عادي"),
         QStringLiteral("بازگشت اين درس به حالت عادي: سه بار، با سرعت عادي و بي‌مکث"),
         {K(Qt::CTRL | Qt::Key_N)}, {}, [this] {
             if (m_memory)
                 m_memory->backToNormal();
             clearLoop();
         }},
        {A::ContinueFromPlace, "continueFromPlace", QStringLiteral("ادامه"),
         QStringLiteral("ادامه پخش از جايي که درس رها شد"), {K(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
         {}, [this] {
             if (m_memory)
                 m_memory->continuePlaying();
         }},
        {A::CompareLatestTake, "compareLatestTake", QStringLiteral("مقايسه با استاد"),
         QStringLiteral("آخرين برداشت اين درس کنار صداي استاد"), {K(Qt::CTRL | Qt::Key_J)}, {},
         [this] { m_takes->compareLatest(); }},
    };
    // clang-format on
}

void MediaPlayerPanel::setOutputFactory(PlaybackEngine::OutputFactory factory)
{
    m_makeOutput = factory ? std::move(factory) : &DefaultAudioOutput::make;
}

// What changes with the state, the source, the volume or a failure.
void MediaPlayerPanel::showState()
{
    using State = PlaybackEngine::State;
    const State state = m_engine.state();
    const bool playing = state == State::Playing;
    QAction *play = m_actions[PlayerAction::Play];
    play->setIcon(transportIcon(playing ? TransportIcon::Pause : TransportIcon::Play));
    play->setText(playing ? QStringLiteral("مکث") : QStringLiteral("پخش"));
    play->setEnabled(m_engine.isLoaded() || !m_engine.source().isEmpty());
    m_actions[PlayerAction::Stop]->setEnabled(playing || state == State::Paused);
    QAction *mute = m_actions[PlayerAction::Mute];
    mute->setChecked(m_engine.isMuted());
    mute->setIcon(transportIcon(m_engine.isMuted() ? TransportIcon::Muted : TransportIcon::Volume));
    m_transport->showVolume();
    m_display->showSource();
    m_transport->showTime();
}

// What changes while playing.
void MediaPlayerPanel::showTime()
{
    m_display->showTime();
    m_transport->showTime();
}

void MediaPlayerPanel::showLoop()
{
    const bool loaded = m_engine.isLoaded();
    m_actions[PlayerAction::LoopStart]->setEnabled(loaded);
    m_actions[PlayerAction::LoopEnd]->setEnabled(loaded);
    m_actions[PlayerAction::ClearLoop]->setEnabled(m_engine.hasLoop() || m_loopMarks.start() >= 0);
    if (m_engine.hasLoop())
        m_transport->showLoop(m_engine.loopStart(), m_engine.loopEnd());
    else
        m_transport->showLoop(m_loopMarks.start(), -1);
}

void MediaPlayerPanel::markLoopStart(qint64 ms)
{
    if (m_engine.isLoaded())
        playLoop(m_loopMarks.markStart(ms, {m_engine.loopStart(), m_engine.loopEnd()}));
}

void MediaPlayerPanel::markLoopEnd(qint64 ms)
{
    if (!m_engine.isLoaded())
        return;
    if (const auto passage = m_loopMarks.markEnd(ms, {m_engine.loopStart(), m_engine.loopEnd()}))
        playLoop(*passage);
}

void MediaPlayerPanel::clearLoop()
{
    m_loopMarks.clear();
    playLoop({});
}

void MediaPlayerPanel::playLoop(const LoopMarks::Passage &passage)
{
    if (passage.isSet())
        m_engine.setLoop(passage.start, passage.end);
    else
        m_engine.clearLoop();
    showLoop(); // the A mark shows even where the engine's loop did not change
}

void MediaPlayerPanel::setCurrentPosition(double seconds)
{
    m_engine.setPosition(qint64(seconds * 1000));
    showTime();
}

void MediaPlayerPanel::togglePlay()
{
    if (m_engine.state() == PlaybackEngine::State::Playing)
        m_engine.pause();
    else
        m_engine.play();
}

void MediaPlayerPanel::nextPause()
{
    const QList<int> choices = PracticeBar::pauseChoices();
    const qsizetype i = choices.indexOf(m_engine.pauseMs());
    m_engine.setPauseMs(choices.at((i + 1) % choices.size()));
}

void MediaPlayerPanel::seekBy(qint64 ms)
{
    m_engine.setPosition(qMax<qint64>(0, m_engine.position() + ms));
    showTime();
}

bool MediaPlayerPanel::event(QEvent *event)
{
    // The form's values of the unused settings are kept in their struct.
    if (event->type() == QEvent::DynamicPropertyChange) {
        const QByteArray name = static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName();
        const QMetaObject &unused = UnusedPlayerSettings::staticMetaObject;
        if (const int i = unused.indexOfProperty(name); i >= 0)
            unused.property(i).writeOnGadget(&m_unused, property(name));
    }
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
        event->ignore();
        return;
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("playerMenu"));
    menu.addActions({m_actions[PlayerAction::Play], m_actions[PlayerAction::Stop]});
    menu.addSeparator();
    menu.addActions({m_actions[PlayerAction::Mute], m_actions[PlayerAction::Louder],
                     m_actions[PlayerAction::Quieter]});
    if (m_memory) {
        menu.addSeparator();
        menu.addActions(
            {m_actions[PlayerAction::ContinueFromPlace], m_actions[PlayerAction::BackToNormal]});
    }
    if (!m_menuExtras.isEmpty()) {
        menu.addSeparator();
        menu.addActions(m_menuExtras);
    }
    menu.exec(event->globalPos());
}

void MediaPlayerPanel::showFailure(const PlaybackFailure &failure)
{
    const QString text = playbackFailureText(failure);
    m_display->setFailure(text);
    showState();
    if (!m_enableErrorDialogs)
        return;
    (new PlayerErrorDialog(failure, text, this))->open();
}

void MediaPlayerPanel::stop()
{
    if (m_memory)
        m_memory->keepPlace();
    m_engine.stop();
}

void MediaPlayerPanel::setPracticeStore(PracticeStore *store)
{
    m_memory.reset(store ? new LessonMemory(m_engine, *store) : nullptr);
    m_display->setLessonMemory(m_memory.get());
    if (m_memory) {
        connect(m_memory.get(), &LessonMemory::changed, this, &MediaPlayerPanel::showPractice);
        connect(store, &PracticeStore::noticeChanged, this, &MediaPlayerPanel::showPractice);
    }
    showPractice();
}

void MediaPlayerPanel::chooseLesson(const QString &key)
{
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
    const bool canContinue = m_memory && m_memory->canContinue();
    cont->setEnabled(canContinue);
    cont->setText(canContinue
                      ? QStringLiteral("ادامه از %1").arg(clockText(m_memory->current().resumeMs))
                      : QStringLiteral("ادامه"));
}
