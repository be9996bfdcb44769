/*
 * Shows the lesson player and turns its buttons, sliders, menus and keys into calls on one
 * PlaybackEngine. Control runs in a circle: an input changes the engine, the engine's signals come
 * back, and updateDisplay and updatePractice copy its state into the widgets, blocking signals
 * where a copy would return as a command. The panel itself keeps the text of the last failure and
 * the loop mark A, which may be set before there is a loop. The engine counts milliseconds and the
 * seek slider tenths of a second, so times are converted wherever the two meet.
 */
#include "lessons/mediaplayerpanel.h"

#include "audio/pcmstream.h"
#include "audio/defaultaudiooutput.h"
#include "lessons/transporticons.h"
#include "lessons/seekslider.h"
#include "player/takebar.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

// Holds the one factory shared by the panels. It is returned by reference so that setOutputFactory
// can replace it in place.
static PlaybackEngine::OutputFactory &outputFactory()
{
    static PlaybackEngine::OutputFactory factory = &DefaultAudioOutput::make;
    return factory;
}

// The engine and the take bar hold lambdas that look the factory up when they are called, so a
// replacement also reaches panels that already exist, for the outputs they make from then on.
void MediaPlayerPanel::setOutputFactory(PlaybackEngine::OutputFactory factory)
{
    outputFactory() = std::move(factory);
}

// The slider's accessible description and the labels of the back and forward actions say five
// seconds in words, so they have to change with this.
static constexpr qint64 seekStepMs = 5000;
static constexpr int volumeStep = 5;

// Minutes are not split into hours and part seconds are dropped: 3725900 ms gives 3725 s and reads
// 62:05.
static QString clock(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

MediaPlayerPanel::MediaPlayerPanel(QWidget *parent)
    : QWidget(parent), m_engine([] { return outputFactory()(); })
{
    // The player's own defaults; the form stores the lesson settings again.
    m_engine.setPlayCount(1);
    m_engine.setVolume(50);
    // The tool buttons and sliders refuse the focus, so the panel has to take it for keyPressEvent
    // to get the plain keys.
    setFocusPolicy(Qt::StrongFocus);
    // A Persian player: the transport mirrors, except the clock and the sliders (see there).
    setLayoutDirection(Qt::RightToLeft);
    setAccessibleName(QStringLiteral("پخش‌کننده درس"));
    // The widgets and the ticker have to exist before the connections below, whose handlers use
    // them without checking for null.
    buildControls();

    // The position needs polling while the lesson plays; in the other states the timer rests, and
    // the redraw here shows where playback came to a halt.
    connect(&m_engine, &PlaybackEngine::stateChanged, this, [this](PlaybackEngine::State state) {
        if (state == PlaybackEngine::State::Playing)
            m_ticker->start();
        else
            m_ticker->stop();
        updateDisplay();
        updatePractice();
    });
    // The failure text and mark A belong to the recording that was loaded before: A is a time in
    // that recording and would mean nothing in the next one.
    connect(&m_engine, &PlaybackEngine::sourceChanged, this, [this] {
        m_lastFailure.clear();
        m_markA = -1;
        updateDisplay();
        updatePractice();
    });
    // Buttons, shortcuts and outside callers just tell the engine; the slider and the mute icon
    // follow from these two signals, whoever made the change.
    connect(&m_engine, &PlaybackEngine::volumeChanged, this, [this] { updateDisplay(); });
    connect(&m_engine, &PlaybackEngine::mutedChanged, this, [this] { updateDisplay(); });
    connect(&m_engine, &PlaybackEngine::failed, this, &MediaPlayerPanel::showFailure);
    updateDisplay();
}

MediaPlayerPanel::~MediaPlayerPanel() = default;

// The order matters: makeButton needs its action, the loop buttons need buildPracticeActions to
// have run, and the closing updatePractice touches the seek slider and the whole practice row.
void MediaPlayerPanel::buildControls()
{
    // Gets neither icon nor text here, since both depend on the state and are set by
    // updateDisplay.
    m_playAction = new QAction(this);
    m_stopAction =
        new QAction(transportIcon(TransportIcon::Stop), QStringLiteral("توقف"), this);
    m_muteAction = new QAction(QStringLiteral("بي‌صدا"), this);
    m_muteAction->setCheckable(true);
    m_louderAction = new QAction(QStringLiteral("افزايش صدا"), this);
    m_quieterAction = new QAction(QStringLiteral("کاهش صدا"), this);
    connect(m_playAction, &QAction::triggered, this, &MediaPlayerPanel::togglePlay);
    connect(m_stopAction, &QAction::triggered, this, [this] { m_engine.stop(); });
    // For a checkable action triggered carries the new checked state. It comes from the user's
    // choice or trigger(), not from setChecked, so updateDisplay can set the check without calling
    // the engine again.
    connect(m_muteAction, &QAction::triggered, this, [this](bool on) { m_engine.setMuted(on); });
    connect(m_louderAction, &QAction::triggered, this,
            [this] { m_engine.setVolume(m_engine.volume() + volumeStep); });
    connect(m_quieterAction, &QAction::triggered, this,
            [this] { m_engine.setVolume(m_engine.volume() - volumeStep); });

    auto makeButton = [this](QAction *action) {
        auto *button = new QToolButton(this);
        // The button takes its icon, text, tool tip and enabled state from the action, so the
        // update methods change the action and the button follows.
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAutoRaise(true);
        // Keys go to the panel, which owns them all.
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    m_playButton = makeButton(m_playAction);
    m_stopButton = makeButton(m_stopAction);
    m_muteButton = makeButton(m_muteAction);
    buildPracticeActions();

    m_title = new QLabel(this);
    // A label guesses at rich text by default; a file name that looks like markup has to be shown
    // as it is written.
    m_title->setTextFormat(Qt::PlainText);
    // File names are mostly Latin; they still start at the panel's right edge.
    m_title->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_time = new QLabel(this);
    m_time->setTextFormat(Qt::PlainText);
    // Clock digits read left to right in Persian too.
    m_time->setLayoutDirection(Qt::LeftToRight);
    m_time->setAccessibleName(QStringLiteral("زمان"));
    m_time->setAccessibleDescription(QStringLiteral("جاي کنوني پخش و طول درس"));
    m_title->setAccessibleName(QStringLiteral("درس"));
    m_title->setAccessibleDescription(QStringLiteral("نام فايل درسي که بار شده است"));
    m_status->setAccessibleName(QStringLiteral("وضعيت"));
    m_status->setAccessibleDescription(QStringLiteral("پخش، مکث، توقف يا خطا"));

    m_seek = new SeekSlider(this);
    m_seek->setAccessibleName(QStringLiteral("موقعيت"));
    m_seek->setAccessibleDescription(QStringLiteral(
        "جاي پخش در درس. Ctrl+چپ و Ctrl+راست پنج ثانيه جابه‌جا مي‌کند. با "
        "کليک "
        "راست، آغاز و پايان حلقه را همين‌جا بگذاريد."));
    m_seek->setFocusPolicy(Qt::NoFocus);
    // Makes a right click here emit the signal for the loop menu rather than travel up to the
    // panel's contextMenuEvent, which would open the player menu.
    m_seek->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_seek, &QWidget::customContextMenuRequested, this, &MediaPlayerPanel::showSeekMenu);
    // Time runs left to right here although the window is right to left: the clock beside it
    // reads left to right, and so do the players learners know from their phones and from
    // Windows in Persian. A slider mirrored under a left-to-right clock would put the start
    // of the lesson at the clock's end.
    m_seek->setLayoutDirection(Qt::LeftToRight);
    m_seek->setInvertedAppearance(false);
    // A drag seeks once, when the handle is let go. The value is in tenths of a second, so 123
    // becomes 12300 ms.
    connect(m_seek, &QSlider::sliderReleased, this,
            [this] { m_engine.setPosition(qint64(m_seek->value()) * 1000 / 10); });
    // Steps and page jumps seek at once, while a drag arrives as SliderMove and is left to
    // sliderReleased. When this signal comes the slider's position has moved but its value has
    // not, hence sliderPosition().
    connect(m_seek, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove)
            m_engine.setPosition(qint64(m_seek->sliderPosition()) * 100);
    });

    m_volumeSlider = new QSlider(Qt::Horizontal, this);
    m_volumeSlider->setRange(0, 100);
    m_volumeSlider->setFocusPolicy(Qt::NoFocus);
    // Louder to the right, like the seek slider beside it.
    m_volumeSlider->setLayoutDirection(Qt::LeftToRight);
    m_volumeSlider->setFixedWidth(80);
    m_volumeSlider->setAccessibleName(QStringLiteral("صدا"));
    m_volumeSlider->setAccessibleDescription(
        QStringLiteral("بلندي صدا از ۰ تا ۱۰۰. Ctrl+بالا بلندتر، Ctrl+پايين "
                       "آهسته‌تر."));
    // The engine's volumeChanged leads back to updateDisplay, which sets this slider with its
    // signals blocked, so the circle ends there.
    connect(m_volumeSlider, &QSlider::valueChanged, this,
            [this](int v) { m_engine.setVolume(v); });

    m_ticker = new QTimer(this);
    // The clock shows whole seconds, so at five looks a second a new one appears soon after it is
    // reached. The timer is started by the state handler in the constructor, not here.
    m_ticker->setInterval(200);
    connect(m_ticker, &QTimer::timeout, this, &MediaPlayerPanel::updateDisplay);

    // The panel is right to left, so what is added first stands rightmost: the title, then the
    // status, with the clock at the left end.
    auto *display = new QHBoxLayout;
    display->setSpacing(10);
    display->addWidget(m_title, 1);
    display->addWidget(m_status);
    display->addSpacing(12);
    display->addWidget(m_time);
    auto *transport = new QHBoxLayout;
    transport->addWidget(m_playButton);
    transport->addWidget(m_stopButton);
    transport->addWidget(m_seek, 1);
    transport->addWidget(m_muteButton);
    transport->addWidget(m_volumeSlider);

    // The practice row reads right to left, as Persian does: each label stands right of its
    // field. The transport above keeps the left-to-right time line of the seek bar.
    auto *tools = new QWidget(this);
    tools->setObjectName(QStringLiteral("practiceTools"));
    tools->setLayoutDirection(Qt::RightToLeft);
    auto label = [tools](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, tools);
        l->setBuddy(buddy);
        return l;
    };
    m_repeats = new QSpinBox(tools);
    // The range is set before valueChanged is connected: it lifts the box from its initial 0 to 1,
    // and that change must not reach the engine as a choice.
    m_repeats->setRange(1, PlaybackEngine::maxPlayCount);
    m_repeats->setAccessibleName(QStringLiteral("تعداد تکرار"));
    // The range and the keys are written out in this text, so it has to change together with
    // maxPlayCount and the shortcuts in buildPracticeActions.
    m_repeats->setAccessibleDescription(QStringLiteral(
        "چند بار درس پشت سر هم پخش شود، از ۱ تا ۹۹. Ctrl+R يکي بيشتر، Ctrl+Shift+R يکي کمتر."));
    connect(m_repeats, &QSpinBox::valueChanged, this, [this](int n) { m_engine.setPlayCount(n); });

    m_pause = new QComboBox(tools);
    // pauseAsPlay is a marker and not a length, so it is tested before the division. The others
    // must be whole seconds to be named rightly: 2000 reads as 2 seconds, while 1500 would read as
    // 1.
    for (const int ms : pauseChoices()) {
        QString text;
        if (ms == 0)
            text = QStringLiteral("ندارد");
        else if (ms == PcmStream::pauseAsPlay)
            text = QStringLiteral("هم‌اندازه درس");
        else
            text = QStringLiteral("%1 ثانيه").arg(QLocale(QLocale::Persian).toString(ms / 1000));
        // The item carries its milliseconds for the handler below, but updatePractice picks items
        // by their index in pauseChoices(), so the items must keep that order.
        m_pause->addItem(text, ms);
    }
    m_pause->setAccessibleName(QStringLiteral("مکث ميان تکرارها"));
    m_pause->setAccessibleDescription(QStringLiteral(
        "سکوتي پس از هر بار پخش، براي تکرار کردن درس: بدون مکث، ۱، ۲ يا ۳ ثانيه، يا به اندازه "
        "خود درس. Ctrl+G گزينه بعدي."));
    // activated comes from the user's choice alone, so setting the index from code does not send a
    // pause to the engine.
    connect(m_pause, &QComboBox::activated, this,
            [this](int i) { m_engine.setPauseMs(m_pause->itemData(i).toInt()); });

    m_speed = new QDoubleSpinBox(tools);
    // Keeps Latin digits and a decimal point whatever the system's locale.
    m_speed->setLocale(QLocale::c());
    // Digits and the times sign read left to right, as the clock does.
    m_speed->setLayoutDirection(Qt::LeftToRight);
    m_speed->setRange(PlaybackEngine::minRate, PlaybackEngine::maxRate);
    m_speed->setSingleStep(PlaybackEngine::rateStep);
    m_speed->setDecimals(2);
    m_speed->setSuffix(QStringLiteral("×"));
    m_speed->setAccessibleName(QStringLiteral("سرعت پخش"));
    m_speed->setAccessibleDescription(QStringLiteral("از ۰٫۵ تا ۱٫۵ برابر با گام ۰٫۰۵، بي‌آنکه "
                                                     "زير و بمي صدا عوض شود. Ctrl+= تندتر، Ctrl+- "
                                                     "کندتر، Ctrl+0 سرعت عادي."));
    // Connected after the range is set, since that moves the box from its initial 0 up to minRate,
    // which would otherwise be sent to the engine as a chosen speed.
    connect(m_speed, &QDoubleSpinBox::valueChanged, this,
            [this](double r) { m_engine.setRate(r); });

    m_loopStartButton = makeButton(m_loopStartAction);
    m_loopEndButton = makeButton(m_loopEndAction);
    m_clearLoopButton = makeButton(m_clearLoopAction);
    // makeButton gave these the panel as parent; they belong in the practice row, and show text
    // because their actions have no icon.
    for (QToolButton *b : {m_loopStartButton, m_loopEndButton, m_clearLoopButton}) {
        b->setParent(tools);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }

    auto *practice = new QHBoxLayout(tools);
    practice->setContentsMargins(0, 0, 0, 0);
    practice->addWidget(label(QStringLiteral("تکرار"), m_repeats));
    practice->addWidget(m_repeats);
    practice->addSpacing(6);
    // Screen readers on Linux name a list by its label and read its choice as the value.
    practice->addWidget(label(QStringLiteral("مکث ميان تکرارها"), m_pause));
    practice->addWidget(m_pause);
    practice->addSpacing(6);
    practice->addWidget(label(QStringLiteral("سرعت"), m_speed));
    practice->addWidget(m_speed);
    practice->addSpacing(6);
    practice->addWidget(label(QStringLiteral("حلقه"), m_loopStartButton));
    practice->addWidget(m_loopStartButton);
    practice->addWidget(m_loopEndButton);
    practice->addWidget(m_clearLoopButton);
    // The take bar works on the same engine as the panel. It has to be made before the first
    // updateDisplay, which reads its statusText().
    m_takes = new TakeBar(m_engine, tools);
    m_takes->setOutputFactory([] { return outputFactory()(); });
    connect(m_takes, &TakeBar::statusChanged, this, &MediaPlayerPanel::updateDisplay);
    practice->addWidget(m_takes);
    practice->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(1);
    layout->addLayout(display);
    layout->addLayout(transport);
    layout->addWidget(tools);
    // Connected once the practice fields exist; the direct call after it fills them with the
    // engine's present values, for which no signal will come.
    connect(&m_engine, &PlaybackEngine::practiceChanged, this, &MediaPlayerPanel::updatePractice);
    updatePractice();
}

// The order here is both that of the items in the pause box and that in which Ctrl+G steps through
// them.
QList<int> MediaPlayerPanel::pauseChoices()
{
    return {0, 1000, 2000, 3000, PcmStream::pauseAsPlay};
}

// Runs before the seek slider and the practice fields are made, so it may create actions but not
// touch those widgets; the slots run later, when the user acts.
void MediaPlayerPanel::buildPracticeActions()
{
    auto make = [this](const QString &text, const QString &description,
                       const QList<QKeySequence> &keys, auto slot) {
        auto *a = new QAction(text, this);
        // The first key is the one shown in the tool tip, the rest are alternatives: faster shows
        // Ctrl+= and also answers to Ctrl++.
        a->setShortcuts(keys);
        a->setStatusTip(description);
        // updatePractice reads this text again as the accessible description of the loop buttons,
        // so a screen reader hears the key as well.
        a->setToolTip(QStringLiteral("%1 (%2)").arg(
            description, keys.first().toString(QKeySequence::NativeText)));
        connect(a, &QAction::triggered, this, slot);
        // Anywhere in the window, whatever has the focus.
        addAction(a);
        return a;
    };
    m_backAction = make(QStringLiteral("پنج ثانيه به عقب"), QStringLiteral("پنج ثانيه به عقب"),
                        {QKeySequence(Qt::CTRL | Qt::Key_Left)}, [this] { seekBy(-seekStepMs); });
    m_forwardAction =
        make(QStringLiteral("پنج ثانيه به جلو"), QStringLiteral("پنج ثانيه به جلو"),
             {QKeySequence(Qt::CTRL | Qt::Key_Right)}, [this] { seekBy(seekStepMs); });
    m_moreRepeatsAction = make(QStringLiteral("يک تکرار بيشتر"), QStringLiteral("يک تکرار بيشتر"),
                               {QKeySequence(Qt::CTRL | Qt::Key_R)},
                               [this] { m_engine.setPlayCount(m_engine.playCount() + 1); });
    m_fewerRepeatsAction = make(QStringLiteral("يک تکرار کمتر"), QStringLiteral("يک تکرار کمتر"),
                                {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
                                [this] { m_engine.setPlayCount(m_engine.playCount() - 1); });
    m_nextPauseAction =
        make(QStringLiteral("مکث بعدي"), QStringLiteral("گزينه بعدي مکث ميان تکرارها"),
             {QKeySequence(Qt::CTRL | Qt::Key_G)}, [this] {
                 const QList<int> choices = pauseChoices();
                 // A pause that is not among the choices gives -1, and (-1 + 1) % 5 starts at the
                 // first. From the last, index 4, 5 % 5 also comes round to the first, no pause.
                 const qsizetype i = choices.indexOf(m_engine.pauseMs());
                 m_engine.setPauseMs(choices.at((i + 1) % choices.size()));
             });
    // A local, so the lambdas capture it by value: they run long after this method has returned.
    const double step = PlaybackEngine::rateStep;
    m_fasterAction =
        make(QStringLiteral("تندتر"), QStringLiteral("پخش تندتر"),
             {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)},
             [this, step] { m_engine.setRate(m_engine.rate() + step); });
    m_slowerAction = make(QStringLiteral("کندتر"), QStringLiteral("پخش کندتر"),
                          {QKeySequence(Qt::CTRL | Qt::Key_Minus)},
                          [this, step] { m_engine.setRate(m_engine.rate() - step); });
    m_normalSpeedAction =
        make(QStringLiteral("سرعت عادي"), QStringLiteral("بازگشت به سرعت عادي"),
             {QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { m_engine.setRate(1.0); });
    m_loopStartAction = make(QStringLiteral("A"), QStringLiteral("آغاز حلقه در جاي کنوني پخش"),
                             {QKeySequence(Qt::CTRL | Qt::Key_BracketLeft)},
                             [this] { markLoopStart(m_engine.position()); });
    m_loopEndAction = make(QStringLiteral("B"), QStringLiteral("پايان حلقه در جاي کنوني پخش"),
                           {QKeySequence(Qt::CTRL | Qt::Key_BracketRight)},
                           [this] { markLoopEnd(m_engine.position()); });
    m_clearLoopAction =
        make(QStringLiteral("✕"), QStringLiteral("پاک کردن حلقه و بازگشت به پخش عادي"),
             {QKeySequence(Qt::CTRL | Qt::Key_Backslash)}, [this] { clearLoop(); });

    m_playAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    m_stopAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period));
    m_muteAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    m_louderAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    m_quieterAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    // A shortcut works once its action belongs to a widget. Louder and quieter have no button in
    // the panel, so this is what gives them one.
    addActions({m_playAction, m_stopAction, m_muteAction, m_louderAction, m_quieterAction});
}

// The actions stay children of the panel: a caller may put them in a menu but must not delete
// them, nor use them after the panel is gone.
QList<QAction *> MediaPlayerPanel::playerActions() const
{
    return {m_playAction,         m_stopAction,      m_backAction,    m_forwardAction,
            m_muteAction,         m_louderAction,    m_quieterAction, m_moreRepeatsAction,
            m_fewerRepeatsAction, m_nextPauseAction, m_fasterAction,  m_slowerAction,
            m_normalSpeedAction,  m_loopStartAction, m_loopEndAction, m_clearLoopAction};
}

// With a loop from 10 s to 20 s, A at 15 s makes it 15 to 20 s, while A at 25 s clears the loop
// and leaves 25 s waiting for a new B.
void MediaPlayerPanel::markLoopStart(qint64 ms)
{
    if (!m_engine.isLoaded())
        return;
    m_markA = ms;
    // A new A before the old B keeps the loop; at or after it, B waits to be set again.
    if (m_engine.hasLoop() && m_engine.loopEnd() > ms)
        m_engine.setLoop(ms, m_engine.loopEnd());
    else
        m_engine.clearLoop();
    // A mark without a loop is known to the panel alone, so it redraws itself instead of waiting
    // for the engine's practiceChanged.
    updatePractice();
}

// The loop starts at mark A if there is one, else at the start of a loop the engine already has,
// else at 0.
void MediaPlayerPanel::markLoopEnd(qint64 ms)
{
    if (!m_engine.isLoaded())
        return;
    // B alone loops from the beginning.
    const qint64 from = m_markA >= 0 ? m_markA : m_engine.hasLoop() ? m_engine.loopStart() : 0;
    // Compares whole frames, so that a loop holds at least one. With AMR's 20 ms frames, A at 1000
    // ms is in frame 50: B at 1019 ms is in the same frame and is ignored, B at 1020 ms is in
    // frame 51 and is taken.
    if (ms / AmrFormat::frameMs <= from / AmrFormat::frameMs)
        return;
    // Keeps the start that was used, even the default 0, so that setting B again moves the end and
    // leaves the start where it was.
    m_markA = from;
    m_engine.setLoop(from, ms);
    updatePractice();
}

// Drops a waiting A as well as the loop; with A left behind, the next B would start from it.
void MediaPlayerPanel::clearLoop()
{
    m_markA = -1;
    m_engine.clearLoop();
    updatePractice();
}

void MediaPlayerPanel::showSeekMenu(const QPoint &pos)
{
    if (!m_engine.isLoaded())
        return;
    // The time is fixed at the click and copied into both entries, so playback running on under
    // the open menu does not move it. It is exact to a tenth of a second.
    const qint64 ms = qint64(m_seek->valueAt(pos)) * 100;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("loopMenu"));
    menu.addAction(QStringLiteral("آغاز حلقه از اينجا (%1)").arg(clock(ms)), this,
                   [this, ms] { markLoopStart(ms); });
    menu.addAction(QStringLiteral("پايان حلقه تا اينجا (%1)").arg(clock(ms)), this,
                   [this, ms] { markLoopEnd(ms); });
    // This action belongs to the panel and outlives the menu, which is a local and goes when exec
    // returns; the two entries above go with it.
    menu.addAction(m_clearLoopAction);
    menu.exec(m_seek->mapToGlobal(pos));
}

// Copies the engine's practice settings into the fields, never the other way, so it can be called
// after any change.
void MediaPlayerPanel::updatePractice()
{
    {
        // Without these, setting a field would send its value back to the engine, and the speed
        // would go back rounded to the box's two decimals.
        const QSignalBlocker b1(m_repeats), b2(m_pause), b3(m_speed);
        m_repeats->setValue(m_engine.playCount());
        // A pause that is not among the choices gives -1, which leaves the box with nothing
        // chosen.
        m_pause->setCurrentIndex(int(pauseChoices().indexOf(m_engine.pauseMs())));
        m_speed->setValue(m_engine.rate());
    }
    const bool loaded = m_engine.isLoaded();
    m_loopStartAction->setEnabled(loaded);
    m_loopEndAction->setEnabled(loaded);
    // An A that still waits for its B can be cleared too, though there is no loop yet.
    m_clearLoopAction->setEnabled(m_engine.hasLoop() || m_markA >= 0);
    m_loopStartButton->setAccessibleName(QStringLiteral("آغاز حلقه"));
    m_loopEndButton->setAccessibleName(QStringLiteral("پايان حلقه"));
    m_clearLoopButton->setAccessibleName(QStringLiteral("پاک کردن حلقه"));
    m_loopStartButton->setAccessibleDescription(m_loopStartAction->toolTip());
    m_loopEndButton->setAccessibleDescription(m_loopEndAction->toolTip() +
                                              QStringLiteral("؛ بخش ميان آغاز و پايان تا پاک شدن "
                                                             "حلقه تکرار مي‌شود"));
    m_clearLoopButton->setAccessibleDescription(m_clearLoopAction->toolTip());
    // The marks are in the slider's tenths: a loop from 12340 to 15000 ms is marked at 123 and
    // 150. Without a loop, a waiting A is shown alone, with -1 for the missing end.
    if (m_engine.hasLoop())
        m_seek->setLoopMarks(int(m_engine.loopStart() / 100), int(m_engine.loopEnd() / 100));
    else
        m_seek->setLoopMarks(m_markA >= 0 ? int(m_markA / 100) : -1, -1);
}

// Redraws everything from the engine's present state, whatever called it. The ticker calls it five
// times a second while playing, so it has to stay cheap and must not command the engine.
void MediaPlayerPanel::updateDisplay()
{
    using State = PlaybackEngine::State;
    const State state = m_engine.state();
    const bool loaded = m_engine.isLoaded();
    const bool playing = state == State::Playing;

    m_playAction->setIcon(transportIcon(playing ? TransportIcon::Pause : TransportIcon::Play));
    m_playAction->setText(playing ? QStringLiteral("مکث") : QStringLiteral("پخش"));
    // A source that is named but not loaded still leaves play enabled, so the user can ask for it
    // again.
    m_playAction->setEnabled(loaded || !m_engine.source().isEmpty());
    m_stopAction->setEnabled(state == State::Playing || state == State::Paused);
    m_playButton->setAccessibleName(m_playAction->text());
    m_playButton->setAccessibleDescription(QStringLiteral("پخش يا مکث درس (Ctrl+P، يا فاصله وقتي "
                                                          "پخش‌کننده فعال است)"));
    m_stopButton->setAccessibleName(m_stopAction->text());
    m_stopButton->setAccessibleDescription(QStringLiteral("توقف و بازگشت به آغاز درس (Ctrl+.)"));

    const bool muted = m_engine.isMuted();
    m_muteAction->setChecked(muted);
    m_muteAction->setIcon(transportIcon(muted ? TransportIcon::Muted : TransportIcon::Volume));
    m_muteButton->setAccessibleName(m_muteAction->text());
    m_muteButton->setAccessibleDescription(QStringLiteral("قطع و وصل صدا (Ctrl+M)"));
    {
        // Otherwise the slider's valueChanged would hand the volume straight back to the engine.
        const QSignalBlocker block(m_volumeSlider);
        m_volumeSlider->setValue(m_engine.volume());
    }
    m_volumeSlider->setToolTip(QStringLiteral("صدا: %1").arg(m_engine.volume()));

    const QString source = m_engine.source();
    // Just the last extension is dropped, so a file called a.b.amr is titled a.b; the tool tip
    // keeps the whole path.
    m_title->setText(source.isEmpty() ? QStringLiteral("درسي انتخاب نشده")
                                      : QFileInfo(source).completeBaseName());
    m_title->setToolTip(source);
    QString status;
    // The first that applies wins. A failure hides the rest, and the silent gap is asked about
    // before the state, so that the learner is told it is their turn and not that the lesson is
    // playing.
    if (!m_lastFailure.isEmpty())
        status = QStringLiteral("خطا");
    else if (!m_takes->statusText().isEmpty())
        status = m_takes->statusText();
    else if (m_engine.inPause())
        status = QStringLiteral("نوبت تکرار شما");
    else if (state == State::Playing)
        status = QStringLiteral("در حال پخش");
    else if (state == State::Paused)
        status = QStringLiteral("مکث");
    else if (state == State::Stopped)
        status = QStringLiteral("متوقف");
    else
        status = QStringLiteral("آماده");
    m_status->setText(status);
    m_status->setToolTip(m_lastFailure);

    const qint64 duration = m_engine.duration();
    // Keeps the clock from showing more time elapsed than the lesson has.
    const qint64 position = qMin(m_engine.position(), duration);
    // The mark keeps "elapsed / total" in that order inside the right-to-left panel.
    m_time->setText(QStringLiteral("\u200e%1 / %2").arg(clock(position), clock(duration)));
    m_seek->setEnabled(loaded);
    // While the user holds the handle, a tick of the timer must not pull it back to the playing
    // position.
    if (!m_seek->isSliderDown()) {
        const QSignalBlocker block(m_seek);
        // Tenths of a second: fine enough for a slider, and an int holds days of them.
        m_seek->setRange(0, int(duration / 100));
        // Set after the range, or a position beyond the previous lesson's length would be cut down
        // to it.
        m_seek->setValue(int(position / 100));
    }
}

// Just names the recording; the title, the status and the loop mark are brought up to date by
// sourceChanged, and play() is a separate call.
void MediaPlayerPanel::setURL(const QString &path)
{
    m_engine.setSource(path);
}

// Takes seconds where the engine takes milliseconds: 2.5 becomes 2500. The redraw is needed
// because no tick comes while the player is paused or stopped.
void MediaPlayerPanel::setCurrentPosition(double seconds)
{
    m_engine.setPosition(qint64(seconds * 1000));
    updateDisplay();
}

void MediaPlayerPanel::stop()
{
    m_engine.stop();
}

void MediaPlayerPanel::play()
{
    m_engine.play();
}

void MediaPlayerPanel::pause()
{
    m_engine.pause();
}

// Every state but Playing leads to play(), so the same key starts a stopped lesson and carries on
// a paused one.
void MediaPlayerPanel::togglePlay()
{
    if (m_engine.state() == PlaybackEngine::State::Playing)
        m_engine.pause();
    else
        m_engine.play();
}

// Held at the beginning: five seconds back from 3000 ms would be -2000 and becomes 0.
void MediaPlayerPanel::seekBy(qint64 ms)
{
    m_engine.setPosition(qMax<qint64>(0, m_engine.position() + ms));
    updateDisplay();
}

// Plain keys work while the panel has the focus, unlike the Ctrl shortcuts, which hold in the
// whole window. Volume, mute and stop go through their actions, so a disabled stop action ignores
// its key.
void MediaPlayerPanel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_MediaTogglePlayPause:
        togglePlay();
        break;
    // The slider runs left to right, so the arrows follow it rather than the window.
    case Qt::Key_Left:
        seekBy(-seekStepMs);
        break;
    case Qt::Key_Right:
        seekBy(seekStepMs);
        break;
    case Qt::Key_Up:
    case Qt::Key_VolumeUp:
        m_louderAction->trigger();
        break;
    case Qt::Key_Down:
    case Qt::Key_VolumeDown:
        m_quieterAction->trigger();
        break;
    case Qt::Key_VolumeMute:
        // trigger() flips the check first, and triggered then takes the new state to setMuted.
        m_muteAction->trigger();
        break;
    case Qt::Key_MediaStop:
        m_stopAction->trigger();
        break;
    default:
        // The base class leaves the key to the parent widget, and the return keeps it from being
        // accepted below.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void MediaPlayerPanel::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_enableContextMenu) {
        // Lets the event go on to the parent, which may have a menu of its own.
        event->ignore();
        return;
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("playerMenu"));
    menu.addAction(m_playAction);
    menu.addAction(m_stopAction);
    menu.addSeparator();
    menu.addAction(m_muteAction);
    menu.addAction(m_louderAction);
    menu.addAction(m_quieterAction);
    menu.exec(event->globalPos());
}

// Gives an empty text for None, which updateDisplay takes as no failure. The switch has no
// default, so that a compiler can warn when a new kind has no text.
QString MediaPlayerPanel::failureText(const PlaybackFailure &failure)
{
    using Kind = PlaybackFailure::Kind;
    switch (failure.kind) {
    case Kind::None:
        break;
    case Kind::NotFound:
        return QStringLiteral("اين فايل پيدا نشد.");
    case Kind::NotReadable:
        // Looks at the disk again to tell a folder of that name from a file that may not be read.
        return QFileInfo(failure.path).isDir()
                   ? QStringLiteral(
                         "به جاي فايل، پوشه‌اي با اين نام هست.")
                   : QStringLiteral("اين فايل خوانده نشد. شايد اجازه خواندن آن را نداريد.");
    case Kind::Empty:
        return QStringLiteral("اين فايل خالي است.");
    case Kind::NotAmr:
        return QStringLiteral("اين فايل ضبط صوتي AMR نيست.");
    case Kind::Multichannel:
        return QStringLiteral("ضبط AMR چندکاناله پخش نمي‌شود.");
    case Kind::Damaged:
        return QStringLiteral("اين فايل از بايت %1 خراب است و صدايي پيش از آن ندارد.")
            .arg(failure.byteOffset);
    case Kind::NoDevice:
        return QStringLiteral("هيچ دستگاه پخش صدا پيدا نشد. بلندگو يا سرور صدا را بررسي کنيد.");
    case Kind::DeviceFailed:
        return QStringLiteral("دستگاه پخش صدا باز نشد.");
    case Kind::DeviceLost:
        return QStringLiteral("ارتباط با دستگاه پخش صدا قطع شد. درس را دوباره انتخاب کنيد.");
    case Kind::NoOutputs:
        return QStringLiteral("بخش پخش صداي برنامه بار نشد. برنامه را دوباره نصب کنيد.");
    }
    return QString();
}

// The text is stored before the redraw, which reads it for the status and its tool tip. With the
// dialogs turned off, that is where the failure shows.
void MediaPlayerPanel::showFailure(const PlaybackFailure &failure)
{
    m_lastFailure = failureText(failure);
    updateDisplay();
    if (!m_enableErrorDialogs)
        return;
    // Made on the heap because open() returns at once and the box outlives this call; it deletes
    // itself when closed. The two-argument arg() fills both places in one pass, so a %2 in a file
    // name stays as it is.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("خطاي پخش"),
                                QStringLiteral("فايل «%1» پخش نشد.\n\n%2")
                                    .arg(QFileInfo(failure.path).fileName(), m_lastFailure),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("playerErrorDialog"));
    box->setLayoutDirection(Qt::RightToLeft);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The full path goes here, as the main text names just the file; any technical detail follows
    // on its own line.
    box->setInformativeText(failure.detail.isEmpty() ? failure.path
                                                     : failure.path + u'\n' + failure.detail);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("باشه"));
    box->open();
}
