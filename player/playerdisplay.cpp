/*
 * Turns the engine's state, the lesson's remembered practice and a few texts set from outside into
 * one row of labels. Signals for a new source, a failure or a state change lead to showSource(),
 * which sets the title and then runs showPractice() and showTime(); these can also be called
 * alone. The setters in the header only store their value, so a show call must follow before it
 * appears. A failure is kept as text and outranks every other status until the source changes.
 */
#include "player/playerdisplay.h"

#include "audio/playbackengine.h"
#include "audio/playbackfailuretext.h"
#include "player/clocktext.h"
#include "player/noticeline.h"
#include "practice/lessonmemory.h"
#include "practice/practicestore.h"

#include <QAction>
#include <QBoxLayout>
#include <QCalendar>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>

PlayerDisplay::PlayerDisplay(const PlaybackEngine &engine, QWidget *parent)
    : QWidget(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("playerDisplay"));
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    // File names are mostly Latin; they still start at the panel's right edge.
    m_title->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    m_title->setObjectName(QStringLiteral("titleLine"));
    m_title->setAccessibleName(QStringLiteral("درس"));
    m_title->setAccessibleDescription(QStringLiteral("نام فايل درسي که بار شده است"));
    // The learner's turn says more than a state: cut with "…" when it must be, open on a click.
    m_status = new NoticeLine(this);
    // Without this the label's minimum would be the width of its whole text, and the row could
    // never squeeze it enough to need the cut.
    m_status->setMinimumWidth(1);
    m_status->setObjectName(QStringLiteral("statusLine"));
    m_status->setAccessibleName(QStringLiteral("وضعيت"));
    m_status->setAccessibleDescription(QStringLiteral("پخش، مکث، توقف يا خطا"));
    m_time = new QLabel(this);
    m_time->setTextFormat(Qt::PlainText);
    // Clock digits read left to right in Persian too.
    m_time->setLayoutDirection(Qt::LeftToRight);
    m_time->setObjectName(QStringLiteral("timeLine"));
    m_time->setAccessibleName(QStringLiteral("زمان"));
    m_time->setAccessibleDescription(QStringLiteral("جاي کنوني پخش و طول درس"));

    m_ownMark = new QLabel(QStringLiteral("تنظيم ويژه"), this);
    m_ownMark->setObjectName(QStringLiteral("ownSettingsMark"));
    m_ownMark->setForegroundRole(QPalette::PlaceholderText);
    m_ownMark->setAccessibleName(QStringLiteral("تنظيم ويژه اين درس"));
    m_ownMark->hide();
    m_notice = new NoticeLine(this);
    m_notice->setObjectName(QStringLiteral("storeNotice"));
    m_notice->setForegroundRole(QPalette::PlaceholderText);
    m_notice->setMinimumWidth(1);
    // Ignored keeps the length of the notice out of the layout's reckoning, so a long one cannot
    // widen the panel; it gets its room from the stretch factors, 2 against the title's 1.
    m_notice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_notice->hide();

    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(10);
    m_row->addWidget(m_title, 1);
    m_row->addWidget(m_notice, 2);
    m_row->addWidget(m_ownMark);
    m_row->addWidget(m_status);
    m_row->addSpacing(12);
    m_row->addWidget(m_time);

    // The player's words for the last failure, until a new lesson is loaded.
    connect(&engine, &PlaybackEngine::sourceChanged, this, [this] {
        m_failure.clear();
        showSource();
    });
    // The text has to be stored first, since showSource() reads it for both the status and its
    // tooltip.
    connect(&engine, &PlaybackEngine::failed, this, [this](const PlaybackFailure &failure) {
        m_failure = playbackFailureText(failure);
        showSource();
    });
    connect(&engine, &PlaybackEngine::stateChanged, this, &PlayerDisplay::showSource);
    showSource();
}

// The button must already have its default action, which is read at once. Buttons added later
// stand after earlier ones.
void PlayerDisplay::addActionButton(QToolButton *button)
{
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // After the title, before the mark of the lesson's own settings.
    m_row->insertWidget(m_row->indexOf(m_ownMark), button);
    QAction *action = button->defaultAction();
    const auto follow = [button, action] {
        // Its text changes with the place; the button's size would stay that of the first.
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(action->text()) + 12);
        button->setVisible(action->isEnabled());
    };
    // With the button as context object the connection ends when it is deleted, so `follow` never
    // runs on a dead button.
    connect(action, &QAction::changed, button, follow);
    follow();
}

void PlayerDisplay::showSource()
{
    const QString source = m_engine.source();
    m_title->setText(source.isEmpty() ? QStringLiteral("درسي انتخاب نشده")
                                      : QFileInfo(source).completeBaseName());
    // Set before showPractice(), which replaces it with a longer tip when a lesson is remembered;
    // otherwise this one stands.
    m_title->setToolTip(sourceTip());
    m_status->setToolTip(m_failure);
    showPractice();
    showTime();
}

QString PlayerDisplay::sourceTip() const
{
    const QString source = m_engine.source();
    if (source.isEmpty())
        return QString();
    // As the page's folder button shows it: "NEMLOR/SEFAT/HOROOF.amr" (two lessons share that
    // file name); a file from elsewhere by its name alone.
    QString file = QFileInfo(source).fileName();
    if (!m_lessonsFolder.isEmpty()) {
        // For a lessons folder /a, the source /a/b/c.amr gives "b/c.amr", which is shown. /x/c.amr
        // gives "../x/c.amr" and falls back to "c.amr", as does a path that stays absolute because
        // it is on another Windows drive.
        const QString relative = QDir(m_lessonsFolder).relativeFilePath(source);
        if (!relative.startsWith(QStringLiteral("..")) && QDir::isRelativePath(relative))
            file = relative;
    }
    const QString fileLine = QStringLiteral("فايل: %1").arg(file);
    return m_lessonTitle.isEmpty() ? fileLine : m_lessonTitle + u'\n' + fileLine;
}

void PlayerDisplay::showPractice()
{
    // Without a memory, `p` is a default record; without a lesson key, its values are not shown.
    // In both cases the mark stays hidden and the heard count is left out.
    const bool onScreen = m_memory && !m_memory->lessonKey().isEmpty();
    const LessonPractice p = m_memory ? m_memory->current() : LessonPractice();
    const bool own = onScreen && p.hasOwnSettings();
    m_ownMark->setVisible(own);
    const QLocale persian(QLocale::Persian);
    if (own) {
        QStringList what;
        // The repeat count is named whatever it is, the rest only where it departs from normal: 5
        // repeats at rate 0.8 with no pause or loop give "5 times, speed 0.80" in Persian digits.
        what << QStringLiteral("%1 بار").arg(persian.toString(p.playCount));
        if (p.rate != 1.0)
            what << QStringLiteral("سرعت %1").arg(persian.toString(p.rate, 'f', 2));
        if (p.pauseMs != 0)
            what << QStringLiteral("با مکث");
        if (p.hasLoop())
            what << QStringLiteral("حلقه %1 تا %2")
                        .arg(persianClockText(p.loopStartMs), persianClockText(p.loopEndMs));
        if (p.phrases)
            what << (p.ascending ? QStringLiteral("جمله به جمله، افزايشي")
                                 : QStringLiteral("جمله به جمله"));
        else if (p.ascending)
            what << QStringLiteral("افزايشي");
        m_ownMark->setToolTip(QStringLiteral("اين درس تنظيم خودش را دارد: %1. Ctrl+N حالت عادي.")
                                  .arg(what.join(QStringLiteral("، "))));
        m_ownMark->setAccessibleDescription(m_ownMark->toolTip());
    }
    // The tip is built anew from sourceTip(), so repeated calls replace the heard line instead of
    // adding another.
    if (onScreen) {
        const QString heard =
            p.wholePlays == 0
                ? QStringLiteral("هنوز تا پايان شنيده نشده")
                : QStringLiteral("%1 بار تا پايان شنيده شده؛ آخرين بار %2")
                      .arg(persian.toString(p.wholePlays),
                           persian.toString(p.lastWholePlay, QStringLiteral("yyyy/MM/dd"),
                                            QCalendar(QCalendar::System::Jalali)));
        m_title->setToolTip(sourceTip() + u'\n' + heard);
    }
    // The notice belongs to the store and not to a lesson, so it is shown even while no lesson is
    // chosen.
    const QString notice = m_memory ? m_memory->store().notice() : QString();
    m_notice->setVisible(!notice.isEmpty());
    m_notice->setText(notice);
    m_notice->setToolTip(notice);
    // Before the first lesson the notice has the row to itself.
    m_title->setVisible(notice.isEmpty() || !m_engine.source().isEmpty());
}

void PlayerDisplay::showTime()
{
    using State = PlaybackEngine::State;
    const State state = m_engine.state();
    // The first match wins: failure, the learner's turn, the pause between repeats, then the
    // engine's state. The pause must be asked about before the state, or a state of Playing would
    // hide it.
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
    // Gives "phrase 3 of 12 · playing", say; a failure stands alone.
    if (!m_phrase.isEmpty() && m_failure.isEmpty())
        status = m_phrase + QStringLiteral(" · ") + status;
    m_status->setText(status);
    const qint64 duration = m_engine.duration();
    // Elapsed time never passes the total: 61000 ms in a lesson of 60000 ms is shown as 60000.
    const qint64 position = qMin(m_engine.position(), duration);
    // The mark keeps "elapsed / total" in that order inside the right-to-left panel.
    m_time->setText(QStringLiteral("\u200e%1 / %2").arg(clockText(position), clockText(duration)));
}
