#include "player/playerdisplay.h"

#include "audio/playbackengine.h"
#include "player/clocktext.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>

PlayerDisplay::PlayerDisplay(const PlaybackEngine &engine, QWidget *parent)
    : QWidget(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("playerDisplay"));
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    // File names are mostly Latin; they still start at the panel's right edge.
    m_title->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    m_title->setAccessibleName(QStringLiteral("درس"));
    m_title->setAccessibleDescription(QStringLiteral("نام فايل درسي که بار شده است"));
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setAccessibleName(QStringLiteral("وضعيت"));
    m_status->setAccessibleDescription(QStringLiteral("پخش، مکث، توقف يا خطا"));
    m_time = new QLabel(this);
    m_time->setTextFormat(Qt::PlainText);
    // Clock digits read left to right in Persian too.
    m_time->setLayoutDirection(Qt::LeftToRight);
    m_time->setAccessibleName(QStringLiteral("زمان"));
    m_time->setAccessibleDescription(QStringLiteral("جاي کنوني پخش و طول درس"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(m_title, 1);
    row->addWidget(m_status);
    row->addSpacing(12);
    row->addWidget(m_time);
}

void PlayerDisplay::showSource()
{
    const QString source = m_engine.source();
    m_title->setText(source.isEmpty() ? QStringLiteral("درسي انتخاب نشده")
                                      : QFileInfo(source).completeBaseName());
    m_title->setToolTip(source);
    m_status->setToolTip(m_failure);
    showTime();
}

void PlayerDisplay::showTime()
{
    using State = PlaybackEngine::State;
    const State state = m_engine.state();
    QString status;
    if (!m_failure.isEmpty())
        status = QStringLiteral("خطا");
    else if (!m_turn.isEmpty())
        status = m_turn;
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
    const qint64 duration = m_engine.duration();
    const qint64 position = qMin(m_engine.position(), duration);
    // The mark keeps "elapsed / total" in that order inside the right-to-left panel.
    m_time->setText(QStringLiteral("\u200e%1 / %2").arg(clockText(position), clockText(duration)));
}
