#include "lessons/mediaplayerpanel.h"

#include "audio/qtaudiooutput.h"

#include <QAction>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

static PlaybackEngine::OutputFactory &outputFactory()
{
    static PlaybackEngine::OutputFactory factory = [] { return std::make_unique<QtAudioOutput>(); };
    return factory;
}

void MediaPlayerPanel::setOutputFactory(PlaybackEngine::OutputFactory factory)
{
    outputFactory() = std::move(factory);
}

static constexpr qint64 seekStepMs = 5000;
static constexpr int volumeStep = 5;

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
    setFocusPolicy(Qt::StrongFocus);
    // A Persian player: the transport mirrors, except the clock and the sliders (see there).
    setLayoutDirection(Qt::RightToLeft);
    setAccessibleName(QStringLiteral("پخش‌کننده درس"));
    buildControls();

    connect(&m_engine, &PlaybackEngine::stateChanged, this, [this](PlaybackEngine::State state) {
        if (state == PlaybackEngine::State::Playing)
            m_ticker->start();
        else
            m_ticker->stop();
        updateDisplay();
    });
    connect(&m_engine, &PlaybackEngine::sourceChanged, this, [this] {
        m_lastFailure.clear();
        updateDisplay();
    });
    connect(&m_engine, &PlaybackEngine::volumeChanged, this, [this] { updateDisplay(); });
    connect(&m_engine, &PlaybackEngine::mutedChanged, this, [this] { updateDisplay(); });
    connect(&m_engine, &PlaybackEngine::failed, this, &MediaPlayerPanel::showFailure);
    updateDisplay();
}

MediaPlayerPanel::~MediaPlayerPanel() = default;

void MediaPlayerPanel::buildControls()
{
    m_playAction = new QAction(this);
    m_stopAction =
        new QAction(style()->standardIcon(QStyle::SP_MediaStop), QStringLiteral("توقف"), this);
    m_muteAction = new QAction(QStringLiteral("بي‌صدا"), this);
    m_muteAction->setCheckable(true);
    m_louderAction = new QAction(QStringLiteral("افزايش صدا"), this);
    m_quieterAction = new QAction(QStringLiteral("کاهش صدا"), this);
    connect(m_playAction, &QAction::triggered, this, &MediaPlayerPanel::togglePlay);
    connect(m_stopAction, &QAction::triggered, this, [this] { m_engine.stop(); });
    connect(m_muteAction, &QAction::triggered, this, [this](bool on) { m_engine.setMuted(on); });
    connect(m_louderAction, &QAction::triggered, this,
            [this] { m_engine.setVolume(m_engine.volume() + volumeStep); });
    connect(m_quieterAction, &QAction::triggered, this,
            [this] { m_engine.setVolume(m_engine.volume() - volumeStep); });

    auto makeButton = [this](QAction *action) {
        auto *button = new QToolButton(this);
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

    m_title = new QLabel(this);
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

    m_seek = new QSlider(Qt::Horizontal, this);
    m_seek->setAccessibleName(QStringLiteral("موقعيت"));
    m_seek->setFocusPolicy(Qt::NoFocus);
    // Time runs left to right here although the window is right to left: the clock beside it
    // reads left to right, and so do the players learners know from their phones and from
    // Windows in Persian. A slider mirrored under a left-to-right clock would put the start
    // of the lesson at the clock's end.
    m_seek->setLayoutDirection(Qt::LeftToRight);
    m_seek->setInvertedAppearance(false);
    connect(m_seek, &QSlider::sliderReleased, this,
            [this] { m_engine.setPosition(qint64(m_seek->value()) * 1000 / 10); });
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
    connect(m_volumeSlider, &QSlider::valueChanged, this, [this](int v) { m_engine.setVolume(v); });

    m_ticker = new QTimer(this);
    m_ticker->setInterval(200);
    connect(m_ticker, &QTimer::timeout, this, &MediaPlayerPanel::updateDisplay);

    auto *screen = new QFrame(this);
    screen->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    screen->setBackgroundRole(QPalette::Base);
    screen->setAutoFillBackground(true);
    for (QLabel *label : {m_title, m_status, m_time})
        label->setParent(screen);
    auto *display = new QHBoxLayout(screen);
    display->setContentsMargins(6, 2, 6, 2);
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
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    layout->addWidget(screen);
    layout->addLayout(transport);
}

void MediaPlayerPanel::updateDisplay()
{
    using State = PlaybackEngine::State;
    const State state = m_engine.state();
    const bool loaded = m_engine.isLoaded();
    const bool playing = state == State::Playing;

    m_playAction->setIcon(
        style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    m_playAction->setText(playing ? QStringLiteral("مکث") : QStringLiteral("پخش"));
    m_playAction->setEnabled(loaded || !m_engine.source().isEmpty());
    m_stopAction->setEnabled(state == State::Playing || state == State::Paused);
    m_playButton->setAccessibleName(m_playAction->text());
    m_stopButton->setAccessibleName(m_stopAction->text());

    const bool muted = m_engine.isMuted();
    m_muteAction->setChecked(muted);
    m_muteAction->setIcon(
        style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
    m_muteButton->setAccessibleName(m_muteAction->text());
    {
        const QSignalBlocker block(m_volumeSlider);
        m_volumeSlider->setValue(m_engine.volume());
    }
    m_volumeSlider->setToolTip(QStringLiteral("صدا: %1").arg(m_engine.volume()));

    const QString source = m_engine.source();
    m_title->setText(source.isEmpty() ? QStringLiteral("درسي انتخاب نشده")
                                      : QFileInfo(source).completeBaseName());
    m_title->setToolTip(source);
    QString status;
    if (!m_lastFailure.isEmpty())
        status = QStringLiteral("خطا");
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
    const qint64 position = qMin(m_engine.position(), duration);
    // The mark keeps "elapsed / total" in that order inside the right-to-left panel.
    m_time->setText(QStringLiteral("\u200e%1 / %2").arg(clock(position), clock(duration)));
    m_seek->setEnabled(loaded);
    if (!m_seek->isSliderDown()) {
        const QSignalBlocker block(m_seek);
        // Tenths of a second: fine enough for a slider, and an int holds days of them.
        m_seek->setRange(0, int(duration / 100));
        m_seek->setValue(int(position / 100));
    }
}

void MediaPlayerPanel::setURL(const QString &path)
{
    m_engine.setSource(path);
}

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

void MediaPlayerPanel::togglePlay()
{
    if (m_engine.state() == PlaybackEngine::State::Playing)
        m_engine.pause();
    else
        m_engine.play();
}

void MediaPlayerPanel::seekBy(qint64 ms)
{
    m_engine.setPosition(qMax<qint64>(0, m_engine.position() + ms));
    updateDisplay();
}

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
        m_muteAction->trigger();
        break;
    case Qt::Key_MediaStop:
        m_stopAction->trigger();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void MediaPlayerPanel::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_enableContextMenu) {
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

QString MediaPlayerPanel::failureText(const PlaybackFailure &failure)
{
    using Kind = PlaybackFailure::Kind;
    switch (failure.kind) {
    case Kind::None:
        break;
    case Kind::NotFound:
        return QStringLiteral("اين فايل پيدا نشد.");
    case Kind::NotReadable:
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
    }
    return QString();
}

void MediaPlayerPanel::showFailure(const PlaybackFailure &failure)
{
    m_lastFailure = failureText(failure);
    updateDisplay();
    if (!m_enableErrorDialogs)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("خطاي پخش"),
                                QStringLiteral("فايل «%1» پخش نشد.\n\n%2")
                                    .arg(QFileInfo(failure.path).fileName(), m_lastFailure),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("playerErrorDialog"));
    box->setLayoutDirection(Qt::RightToLeft);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(failure.detail.isEmpty() ? failure.path
                                                     : failure.path + u'\n' + failure.detail);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("باشه"));
    box->open();
}
