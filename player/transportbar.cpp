#include "player/transportbar.h"

#include "audio/playbackengine.h"
#include "player/clocktext.h"
#include "player/playeractions.h"
#include "player/seekslider.h"
#include "player/transporticons.h"

#include <QAction>
#include <QBoxLayout>
#include <QMenu>
#include <QToolButton>

TransportBar::TransportBar(const PlayerActions &actions, PlaybackEngine &engine, QWidget *parent)
    : QWidget(parent), m_actions(actions), m_engine(engine)
{
    setObjectName(QStringLiteral("transportBar"));
    // As high as its controls: the panel's spare height goes to the rows above and below.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Made in the order they stand, which screen readers follow.
    QToolButton *play = actions.makeButton(PlayerAction::Play, this);
    QToolButton *stop = actions.makeButton(PlayerAction::Stop, this);
    m_seek = new SeekSlider(this);
    m_seek->setObjectName(QStringLiteral("seekSlider"));
    m_seek->setAccessibleName(QStringLiteral("موقعيت"));
    m_seek->setAccessibleDescription(QStringLiteral(
        "جاي پخش در درس. Ctrl+چپ و Ctrl+راست پنج ثانيه جابه‌جا "
        "مي‌کند. "
        "با "
        "کليک "
        "راست، آغاز و پايان حلقه را همين‌جا بگذاريد."));
    m_seek->setFocusPolicy(Qt::NoFocus);
    m_seek->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_seek, &QWidget::customContextMenuRequested, this, &TransportBar::showSeekMenu);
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

    QToolButton *mute = actions.makeButton(PlayerAction::Mute, this);
    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setRange(0, 100);
    m_volume->setFocusPolicy(Qt::NoFocus);
    // Louder to the right, like the seek slider beside it.
    m_volume->setLayoutDirection(Qt::LeftToRight);
    m_volume->setFixedWidth(80);
    m_volume->setObjectName(QStringLiteral("volumeSlider"));
    m_volume->setAccessibleName(QStringLiteral("صدا"));
    m_volume->setAccessibleDescription(
        QStringLiteral("بلندي صدا از ۰ تا ۱۰۰. Ctrl+بالا بلندتر، Ctrl+پايين "
                       "آهسته‌تر."));
    connect(m_volume, &QSlider::valueChanged, this, [this](int v) { m_engine.setVolume(v); });

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    row->addWidget(play);
    row->addWidget(stop);
    row->addWidget(m_seek, 1);
    row->addWidget(mute);
    row->addWidget(m_volume);

    connect(&engine, &PlaybackEngine::stateChanged, this, &TransportBar::showState);
    connect(&engine, &PlaybackEngine::sourceChanged, this, &TransportBar::showState);
    connect(&engine, &PlaybackEngine::volumeChanged, this, &TransportBar::showState);
    connect(&engine, &PlaybackEngine::mutedChanged, this, &TransportBar::showState);
    connect(&engine, &PlaybackEngine::failed, this, &TransportBar::showState);
    showState();
}

void TransportBar::showState()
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
    {
        const QSignalBlocker block(m_volume);
        m_volume->setValue(m_engine.volume());
    }
    m_volume->setToolTip(QStringLiteral("صدا: %1").arg(m_engine.volume()));
    showTime();
}

void TransportBar::showTime()
{
    m_seek->setEnabled(m_engine.isLoaded());
    if (m_seek->isSliderDown())
        return;
    const qint64 duration = m_engine.duration();
    const QSignalBlocker block(m_seek);
    // Tenths of a second: fine enough for a slider, and an int holds days of them.
    m_seek->setRange(0, int(duration / 100));
    m_seek->setValue(int(qMin(m_engine.position(), duration) / 100));
}

void TransportBar::showLoop(qint64 from, qint64 to)
{
    m_seek->setLoopMarks(from >= 0 ? int(from / 100) : -1, to >= 0 ? int(to / 100) : -1);
}

void TransportBar::showPhrases(const QList<qint64> &starts)
{
    QList<int> tenths;
    for (qint64 ms : starts)
        tenths.append(int(ms / 100));
    m_seek->setPhraseMarks(tenths);
}

void TransportBar::showSeekMenu(const QPoint &pos)
{
    if (!m_engine.isLoaded())
        return;
    const qint64 ms = qint64(m_seek->valueAt(pos)) * 100;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("loopMenu"));
    menu.addAction(QStringLiteral("آغاز حلقه از اينجا (%1)").arg(persianClockText(ms)), this,
                   [this, ms] { emit loopStartChosen(ms); })
        ->setObjectName(QStringLiteral("loopStartHereAction"));
    menu.addAction(QStringLiteral("پايان حلقه تا اينجا (%1)").arg(persianClockText(ms)), this,
                   [this, ms] { emit loopEndChosen(ms); })
        ->setObjectName(QStringLiteral("loopEndHereAction"));
    menu.addAction(m_actions[PlayerAction::ClearLoop]);
    menu.exec(m_seek->mapToGlobal(pos));
}
