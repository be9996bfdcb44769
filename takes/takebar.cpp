/*
 * Puts the learner's recording controls in one row and joins them to the sound side. The toggles
 * and the free take button call into m_turn, which records through m_recorder; the signals m_turn
 * sends back set the check marks, refresh the take list and go out as statusChanged, after which
 * statusText() gives the words to show. Kept takes are heard through m_player, or beside the
 * lesson in a compare window, both with outputs from m_makeOutput. The engine's signals keep the
 * list's lesson and the take playback in step with the lesson.
 */
#include "takes/takebar.h"

#include "audio/nosound.h"
#include "audio/playbackengine.h"
#include "compare/compareopener.h"
#include "phrases/phrasepractice.h"
#include "player/clocktext.h"
#include "takes/takelistdialog.h"
#include "ui/actionregistry.h"
#include "ui/persianmessage.h"

#include <QAction>
#include <QBoxLayout>
#include <QDir>
#include <QMessageBox>
#include <QToolButton>
#include <stdexcept>

// The recorder and the player get wrappers that call m_makeSource and m_makeOutput only when a
// device is needed, so a factory set after construction still counts. The folder opener throws
// until one is set, and takeList() turns that into a message. m_turn holds a reference to
// m_recorder, so the recorder must stay declared before it in the class.
TakeBar::TakeBar(PlaybackEngine &engine, QWidget *parent)
    : QWidget(parent), m_engine(engine), m_makeSource([] { return NoSound::source(); }),
      m_makeOutput([] { return NoSound::output(); }),
      m_openFolder([](const QString &) { throw std::runtime_error("no folder opener"); }),
      m_recorder([this] { return m_makeSource(); }), m_turn(engine, m_recorder, TakeStore()),
      m_player([this] { return m_makeOutput(); })
{
    setObjectName(QStringLiteral("takeBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    using K = QKeySequence;
    // A table, laid out by hand: one entry an action, its glyph its text.
    // clang-format off
    const QList<ActionEntry> table = {
        {"recordMyTurnAction", QStringLiteral("◉"),
         QStringLiteral("ضبط نوبت من: هر مکث ميان تکرارها ضبط مي‌شود"),
         {K(Qt::CTRL | Qt::Key_T)}, {},
         [this] { m_turn.setRecordsTurns(m_recordTurnAction->isChecked()); }, true},
        {"hearMeAfterAction", QStringLiteral("↺"),
         QStringLiteral("شنيدن خودم: هر برداشت پس از ضبط پخش مي‌شود"),
         {K(Qt::CTRL | Qt::Key_E)}, {},
         [this] { m_turn.setHearsBack(m_hearBackAction->isChecked()); }, true},
        {"freeTakeAction", QStringLiteral("●"),
         QStringLiteral("ضبط آزاد: آغاز و پايان (تا ده دقيقه)"),
         {K(Qt::CTRL | Qt::Key_K)}, {}, [this] { m_turn.toggleFreeTake(); }, true},
        {"takeListAction", QStringLiteral("☰"), QStringLiteral("برداشت‌هاي اين درس"),
         {K(Qt::CTRL | Qt::Key_L)}, {}, [this] {
             takeList()->show();
             takeList()->raise();
             takeList()->activateWindow();
         }},
    };
    // clang-format on
    ActionRegistry &registry = ActionRegistry::of(this);
    QList<QAction *> made;
    for (const ActionEntry &entry : table) {
        // A copy, as the table is const. The long description becomes the button's name, since its
        // text is a bare glyph.
        ActionEntry e = entry;
        e.buttonName = entry.description;
        QAction *a = registry.add(this, QStringLiteral("برداشت‌ها"), e);
        made.append(a);
        QToolButton *b = registry.makeButton(a, this);
        // Text only, so that the width can be measured from the glyph: an advance of 14 gives 22
        // pixels, while one of 8 would give 16 and is raised to 18.
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // The practice row has little room left: one glyph each.
        b->setFixedWidth(qMax(18, b->fontMetrics().horizontalAdvance(entry.text) + 8));
        row->addWidget(b);
    }
    // Taken by position: a new entry or another order in the table must be matched here. update()
    // uses these pointers, so they are set before it can run.
    m_recordTurnAction = made[0];
    m_hearBackAction = made[1];
    m_freeTakeAction = made[2];
    m_listAction = made[3];
    connect(&m_turn, &PracticeTurn::settingsChanged, this, [this] {
        update();
        emit statusChanged();
    });
    // Whether a turn has a pause to be recorded in.
    connect(&m_engine, &PlaybackEngine::practiceChanged, this, &TakeBar::statusChanged);
    connect(&m_turn, &PracticeTurn::statusChanged, this, [this] {
        update();
        emit statusChanged();
    });
    connect(&m_turn, &PracticeTurn::failed, this, &TakeBar::showFailure);
    connect(&m_turn, &PracticeTurn::takeKept, this, [this] {
        if (m_list)
            m_list->refresh();
    });
    // A title from chooseLesson() counts for one load only. The exchange clears the mark, so a
    // source that comes next without a chosen title gets an empty one, and the list falls back to
    // the file's name.
    connect(&m_engine, &PlaybackEngine::sourceChanged, this, [this](const QString &path) {
        m_title = std::exchange(m_titlePending, false) ? m_nextTitle : QString();
        if (m_list)
            m_list->setLesson(m_turn.store(), path, m_title);
    });
    // A take played from the list stops the lesson; the lesson's play stops the take.
    connect(&m_engine, &PlaybackEngine::stateChanged, this, [this](PlaybackEngine::State state) {
        if (state == PlaybackEngine::State::Playing)
            m_player.stop();
    });
    // Shows the turn's settings from the start, before its first signal.
    update();
}

TakeBar::~TakeBar()
{
    // It plays through this bar's outputs.
    delete m_compare;
}

// The recorder makes its source at the first need and then keeps it, so a factory has to be set
// before the first take or prepare().
void TakeBar::setSourceFactory(TakeRecorder::SourceFactory factory)
{
    if (factory)
        m_makeSource = std::move(factory);
}

void TakeBar::setOutputFactory(TakePlayer::OutputFactory factory)
{
    m_makeOutput = std::move(factory);
}

// The turn and the list each hold their own copy of the store, so both are given the new one.
// Source and title go along because setLesson() replaces all three.
void TakeBar::setStore(const TakeStore &store)
{
    m_turn.setStore(store);
    if (m_list)
        m_list->setLesson(store, m_engine.source(), m_title);
}

void TakeBar::setFolderOpener(std::function<void(const QString &)> open)
{
    if (open)
        m_openFolder = std::move(open);
}

// Made at the first request, with the window the bar then sits in as parent, and kept afterwards:
// closing only hides it. Until then m_list is null, which is why the other methods test it.
TakeListDialog *TakeBar::takeList()
{
    if (!m_list) {
        m_list = new TakeListDialog(window());
        m_list->setLesson(m_turn.store(), m_engine.source(), m_title);
        connect(m_list, &TakeListDialog::playRequested, this, &TakeBar::playTake);
        connect(m_list, &TakeListDialog::compareRequested, this, &TakeBar::compareTake);
        connect(m_list, &TakeListDialog::showFolderRequested, this, [this](const QString &f) {
            // A lesson without takes may have no folder yet. mkpath makes it with its parents and
            // leaves an existing one alone.
            QDir().mkpath(f);
            try {
                m_openFolder(f);
            } catch (const std::exception &e) {
                qCInfo(lcTakes) << "cannot show" << f << e.what();
                showPersianMessage(m_list, QMessageBox::Warning, QStringLiteral("نمايش در پوشه"),
                                   QStringLiteral("پوشه برداشت‌ها باز نشد."));
            }
        });
    }
    return m_list;
}

QList<QAction *> TakeBar::takeActions() const
{
    return {m_recordTurnAction, m_hearBackAction, m_freeTakeAction, m_listAction};
}

// The engine is paused first so that lesson and take are not heard together. The gain is worked
// into the samples when the take starts, so muting or a new volume is heard only from the next
// play.
void TakeBar::playTake(const QString &path)
{
    m_engine.pause();
    PlaybackFailure failure;
    if (!m_player.play(path, m_engine.isMuted() ? 0 : m_engine.volume(), failure))
        showPersianMessage(takeList(), QMessageBox::Warning, QStringLiteral("پخش برداشت"),
                           QStringLiteral("اين برداشت پخش نشد."));
}

// The pointer is borrowed, here and inside the function handed to the turn: the phrase practice
// must outlive its use or be taken back with null, which clears both.
void TakeBar::setPhrases(const PhrasePractice *phrases)
{
    m_phrases = phrases;
    if (phrases)
        m_turn.setPhrasesOf([phrases](int passage) { return phrases->phrasesOf(passage); });
    else
        m_turn.setPhrasesOf({});
}

void TakeBar::compareTake(const QString &takePath)
{
    const QString lesson = m_engine.source();
    if (lesson.isEmpty())
        return;
    // The teacher beside the take is heard in the window; the lesson and the take wait.
    m_engine.pause();
    m_player.stop();
    delete m_compare;
    // The passage the take is of: the A-B loop, the phrase it follows, or the whole lesson.
    qint64 fromMs = m_engine.hasLoop() ? m_engine.loopStart() : 0;
    // With neither a loop nor a matching phrase, 0 and -1 go to the opener and stand for the whole
    // lesson.
    qint64 toMs = m_engine.hasLoop() ? m_engine.loopEnd() : -1;
    const auto [first, last] = TakeStore::phrasesOf(takePath);
    const QList<Phrase> phrases = m_phrases ? m_phrases->phrases() : QList<Phrase>();
    // A loop wins over the phrases in the take's name. Those count from 0: a take of 1 to 3 in a
    // lesson of five phrases runs from the start of phrases[1] to the end of phrases[3]. If the
    // lesson now has only three, 3 < 3 fails and the whole lesson is used instead of reading past
    // the list.
    if (!m_engine.hasLoop() && first >= 0 && last < phrases.size()) {
        fromMs = phrases[first].startMs();
        toMs = phrases[last].endMs();
    }
    QString error;
    m_compare = CompareOpener::open(
        lesson, takePath, fromMs, toMs, [this] { return m_makeOutput(); }, error);
    if (!m_compare) {
        qCInfo(lcTakes) << "no compare window:" << error;
        showPersianMessage(window(), QMessageBox::Warning, QStringLiteral("مقايسه با استاد"),
                           QStringLiteral("پنجره مقايسه باز نشد."));
    }
}

// Without a lesson the store is not asked. The two empty cases get different advice: choose a
// lesson first, or record a turn first.
void TakeBar::compareLatest()
{
    const QString lesson = m_engine.source();
    const QList<TakeStore::Take> takes =
        lesson.isEmpty() ? QList<TakeStore::Take>() : m_turn.store().takes(lesson);
    if (takes.isEmpty()) {
        auto *box = new QMessageBox(
            QMessageBox::Information, QStringLiteral("مقايسه با استاد"),
            lesson.isEmpty()
                ? QStringLiteral("نخست درسي را برگزينيد و برداشتي از آن ضبط کنيد.")
                : QStringLiteral("هنوز برداشتي از اين درس نيست: نخست نوبت خود را ضبط کنيد."),
            QMessageBox::Ok, window());
        box->setObjectName(QStringLiteral("noTakeToCompare"));
        box->setLayoutDirection(Qt::RightToLeft);
        // show() returns at once, so the box lives on the heap and deletes itself when closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->button(QMessageBox::Ok)->setText(QStringLiteral("باشه"));
        box->setWindowModality(Qt::NonModal);
        box->show();
        return;
    }
    // Rests on the store listing the newest take first.
    compareTake(takes.first().path);
}

// Hides QWidget::update(), so calling it sets the check marks and asks for no repaint of the bar.
// The marks follow the turn, not the click: a free take that could not begin leaves its button
// unchecked.
void TakeBar::update()
{
    m_recordTurnAction->setChecked(m_turn.recordsTurns());
    m_hearBackAction->setChecked(m_turn.hearsBack());
    m_freeTakeAction->setChecked(m_turn.freeTakeRunning());
}

// The order of the tests is the order of importance: the limit notice, then the hints about the
// pause, then the plain status. A running free take skips the pause hints, as it needs no pause.
QString TakeBar::statusText() const
{
    using Status = PracticeTurn::Status;
    const Status status = m_turn.status();
    // Asked before the status, because the take has already ended by now and the status alone
    // would not tell why.
    if (m_turn.freeTakeReachedLimit())
        return QStringLiteral("ضبط آزاد در %1 ايستاد و نگه داشته شد")
            .arg(persianClockText(TakeRecorder::maxFreeTakeMs));
    if (status != Status::FreeTake && m_turn.recordsTurns()) {
        // Turns are on, but without a pause there is nothing to record in, so this replaces even
        // the teacher's label.
        if (m_engine.pauseMs() == 0)
            return QStringLiteral("ضبط نوبت به مکث ميان تکرارها نياز دارد");
        if (m_turn.tookPause())
            return QStringLiteral(
                "مکث «هم‌اندازه درس» گذاشته شد تا نوبت شما ضبط شود");
    }
    switch (status) {
    case Status::Idle:
        break;
    case Status::Teacher:
        return QStringLiteral("استاد");
    case Status::YourTurn:
        return QStringLiteral("نوبت شما: ضبط");
    case Status::YourTake:
        return QStringLiteral("صداي شما");
    case Status::FreeTake: {
        // With the limit at ten minutes, the text names the coming end from 9:30 on; at 9:29 only
        // the time is shown.
        const qint64 ms = m_turn.freeTakeMs();
        // Half a minute before its end, so that the learner can finish the verse.
        if (ms >= TakeRecorder::maxFreeTakeMs - 30000)
            return QStringLiteral("ضبط آزاد %1؛ در %2 مي‌ايستد")
                .arg(persianClockText(ms), persianClockText(TakeRecorder::maxFreeTakeMs));
        return QStringLiteral("ضبط آزاد %1").arg(persianClockText(ms));
    }
    }
    // Idle ends here: an empty text means there is nothing to say about recording.
    return QString();
}

QString TakeBar::failureText(TakeRecorder::Failure failure)
{
    using Failure = TakeRecorder::Failure;
    // No default case, so that a compiler can point out a Failure added later without its text.
    switch (failure) {
    case Failure::NoSource:
        return QStringLiteral("ميکروفوني پيدا نشد. تمرين بدون ضبط ادامه دارد؛ ميکروفون را وصل "
                              "کنيد و دوباره ضبط را روشن کنيد.");
    case Failure::SourceLost:
        return QStringLiteral("ميکروفون در ميان ضبط قطع شد. آنچه تا آن دم ضبط شده بود نگه داشته "
                              "شد و تمرين بدون ضبط ادامه دارد.");
    case Failure::NotWritten:
        return QStringLiteral("برداشت نوشته نشد: ديسک پر است يا در پوشه "
                              "برداشت‌ها "
                              "نمي‌توان "
                              "نوشت. برداشت‌هاي پيشين دست‌نخورده "
                              "مانده‌اند.");
    }
    return QString();
}

void TakeBar::showFailure(TakeRecorder::Failure failure, const QString &detail)
{
    // The recorder is no longer recording when a failure is reported, so the free take button is
    // released before the message appears.
    update();
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("خطاي ضبط"),
                                failureText(failure), QMessageBox::Ok, window());
    box->setObjectName(QStringLiteral("takeErrorDialog"));
    box->setLayoutDirection(Qt::RightToLeft);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The learner gets the player's own words; what the system said goes to the log.
    qCInfo(lcTakes) << "take failed:" << detail;
    box->button(QMessageBox::Ok)->setText(QStringLiteral("باشه"));
    // Not modal: the lesson, and practice without recording, go on meanwhile.
    box->setWindowModality(Qt::NonModal);
    box->show();
}
