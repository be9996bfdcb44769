// The practice tools of the player panel inside the real window, under a display: how they
// look in the panel's 607 x 85 px, the shortcuts that reach them from anywhere in the window,
// real clicks and keys on them, and what a screen reader finds. Sound goes to a fake output.
#include "activewindow.h"
#include "amrfixtures.h"
#include "app/waghf0.h"
#include "audio/pcmstream.h"
#include "core/datapath.h"
#include "fakeaudiooutput.h"
#include "phrases/phrasepractice.h"
#include "player/mediaplayerpanel.h"
#include "player/seekslider.h"
#include "screenshots.h"
#include "testservices.h"
#include "ui/tabstrip.h"
#include "whenopen.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace AmrFormat;
using State = PlaybackEngine::State;

// Tests the practice controls from the outside: it clicks, types and opens menus in a shown Waghf0
// window, then reads the result back from the panel's playback engine, the widgets and the
// accessibility tree. The lesson file is written once into the data folder of the shared services.
// The window and its panel are rebuilt around each test and data row, so the expected numbers
// count from the player's starting values. Most tests first click the lesson button Option94,
// because loops, positions and status texts need a loaded lesson. Where sound has to move on, the
// test pulls milliseconds from the fake output instead of waiting in real time.
class TestPracticeTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void toolsFitThePanel();
    void shortcutsFromAnywhereInTheWindow_data();
    void shortcutsFromAnywhereInTheWindow();
    void everyActionHasItsOwnShortcut();
    void controlsDriveThePlayer();
    void loopFromTheSeekBar();
    void statusShowsTheLearnersTurn();
    void turnWithoutAPauseTakesOne();
    void accessibilityTreeNamesEveryControl();

private:
    QRadioButton *button(const char *name) const;
    template <class T> T *control(const char *objectName) const;
    QVariant observe(const QString &what) const;

    // Declared before the window, so it is destroyed after it: the window is built on these
    // services.
    TestServices m_services;
    std::unique_ptr<Waghf0> m_window;
    // Borrowed from the window's object tree, so it is valid only between init() and cleanup().
    MediaPlayerPanel *m_panel = nullptr;
    QString m_lessonPath;
};

void TestPracticeTools::initTestCase()
{
    // 1500 frames of 20 ms make 30 s, long enough for the jumps, the loop marks up to 12 s and the
    // pull of one whole play in the tests below.
    m_lessonPath = dataPath(m_services.dataFolder(), QStringLiteral("\\TARIKH-GHERAAT.amr"));
    QVERIFY(AmrFixtures::writeFile(m_lessonPath,
                                   AmrFixtures::encode(Band::Narrow, 7, false, 1500))); // 30 s
}

void TestPracticeTools::init()
{
    m_window = std::make_unique<Waghf0>(m_services.services);
    // The window must be active, not just visible: Qt gives keyboard focus and window shortcuts to
    // the active window only.
    QVERIFY(showActive(*m_window));
    m_panel = m_window->findChild<MediaPlayerPanel *>(QStringLiteral("WindowsMediaPlayer1"));
    QVERIFY(m_panel);
}

void TestPracticeTools::cleanup()
{
    // Destroying the window deletes the panel with it, so the borrowed pointer is cleared as well.
    m_window.reset();
    m_panel = nullptr;
}

// Searches the whole window, since the lesson buttons are not looked for in the panel; null if
// there is no radio button of that name.
QRadioButton *TestPracticeTools::button(const char *name) const
{
    return m_window->findChild<QRadioButton *>(QLatin1String(name));
}

// Searches below the panel only. Both the type and the object name must match, otherwise the
// result is null, which is why callers verify it before use.
template <class T> T *TestPracticeTools::control(const char *objectName) const
{
    return m_panel->findChild<T *>(QLatin1String(objectName));
}

void TestPracticeTools::toolsFitThePanel()
{
    // Run once for the idle panel and once for the fullest state. A failed check inside leaves the
    // lambda, not the test method, so the steps after the call still run.
    auto check = [this](const char *picture) {
        QCOMPARE(m_panel->geometry(), QRect(0, 400, 607, 85));
        QCoreApplication::sendPostedEvents(); // laid out again for the texts of the new state
        // The controls themselves, not their inner parts or the row that holds them.
        QList<QWidget *> shown;
        auto *tools = m_panel->findChild<QWidget *>(QStringLiteral("practiceTools"));
        auto *transport = m_panel->findChild<QWidget *>(QStringLiteral("transportBar"));
        QVERIFY(tools && transport);
        QCOMPARE(tools->layoutDirection(), Qt::RightToLeft);
        // The two rows are searched but left out of the list: they enclose their own children and
        // would fail the overlap check below.
        for (QWidget *parent : {static_cast<QWidget *>(m_panel), transport, tools})
            for (QWidget *w : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (w->isVisible() && w != tools && w != transport)
                    shown << w;
        // Without a lower bound, the loops below would pass on an empty or nearly empty list.
        QVERIFY(shown.size() >= 15);
        // The controls have three different parents, so their own geometry cannot be compared;
        // mapping to the panel puts them all in one coordinate system.
        auto inPanel = [this](QWidget *w) {
            return QRect(w->mapTo(m_panel, QPoint(0, 0)), w->size());
        };
        // Width must reach the full minimum hint, but height is asked for only up to 20 px: a
        // control whose hint is 26 px high passes at 20, one whose hint is 16 needs 16.
        for (QWidget *w : shown) {
            const QString name = w->accessibleName().isEmpty()
                                     ? w->objectName() + ":" + w->metaObject()->className()
                                     : w->accessibleName();
            QVERIFY2(m_panel->rect().contains(inPanel(w)), qPrintable(name + " leaves the panel"));
            // Nothing squeezed below what it needs to show itself whole.
            QVERIFY2(w->width() >= w->minimumSizeHint().width() &&
                         w->height() >= qMin(w->minimumSizeHint().height(), 20),
                     qPrintable(name + " is squeezed"));
            // A text label needs its whole preferred width, or the end of the text is cut off.
            // Empty labels have nothing to clip.
            if (auto *label = qobject_cast<QLabel *>(w); label && !label->text().isEmpty())
                QVERIFY2(label->width() >= label->sizeHint().width(),
                         qPrintable(label->text() + " is clipped"));
            // Controls that merely touch pass: a rectangle covering x 0 to 99 does not intersect
            // one that starts at 100.
            for (QWidget *other : shown)
                QVERIFY2(other == w || !inPanel(other).intersects(inPanel(w)),
                         qPrintable(name + " overlaps " + other->accessibleName()));
        }
        // To look at: the panel alone and in its window.
        const QString name = QLatin1String(picture);
        keepScreenshot(m_panel->grab().toImage(), name);
        // One name serves both pictures: "panel-idle.png" gives "window-idle.png" for the whole
        // window.
        keepScreenshot(m_window->grab().toImage(), QString(name).replace("panel-", "window-"));
    };
    check("panel-idle.png");
    QTest::mouseClick(button("Option94"), Qt::LeftButton);
    // Positions are set in seconds here, while the engine reports loop marks in milliseconds. The
    // two marks at 6 s and 12 s give the panel a passage to show.
    m_panel->setCurrentPosition(6);
    QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    m_panel->setCurrentPosition(12);
    QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    m_panel->setProperty("rate", 0.75);
    m_panel->engine().setPauseMs(PcmStream::pauseAsPlay);
    // Makes sure the second picture and layout check really cover a panel with a loop set.
    QVERIFY(m_panel->engine().hasLoop());
    // Phrase by phrase on, from its button on the practice row.
    auto *phrases = control<QToolButton>("phrasePracticeButton");
    QVERIFY(phrases && phrases->parentWidget()->objectName() == QLatin1String("practiceTools"));
    QTest::mouseClick(phrases, Qt::LeftButton, {},
                      QPoint(phrases->width() - 10, phrases->height() / 2));
    QVERIFY(phrases->isChecked());
    QVERIFY(m_panel->phrasePractice().isOn());
    check("panel-practising.png");
}

// What a shortcut changed, by name.
QVariant TestPracticeTools::observe(const QString &what) const
{
    // Mostly reads the engine and not the controls, so a row passes only if the key reached the
    // player itself.
    PlaybackEngine &e = m_panel->engine();
    if (what == "playCount")
        return e.playCount();
    if (what == "pauseMs")
        return e.pauseMs();
    if (what == "rate")
        return e.rate();
    if (what == "state")
        return QVariant::fromValue(e.state());
    if (what == "position")
        return e.position();
    if (what == "volume")
        return e.volume();
    if (what == "mute")
        return e.isMuted();
    // Both ends in milliseconds joined by a dash. With no marks both are -1, which reads "-1--1"
    // in the table.
    if (what == "loop")
        return QStringLiteral("%1-%2").arg(e.loopStart()).arg(e.loopEnd());
    if (what == "page")
        return m_window->tabStrip()->currentPage();
    if (what == "panelFocus")
        return m_panel->hasFocus();
    // An unknown name gives an invalid QVariant, which equals none of the expected values, so a
    // misspelt row fails.
    return {};
}

void TestPracticeTools::shortcutsFromAnywhereInTheWindow_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("what");
    // A QVariant column lets one table hold numbers, flags, strings and the engine's state.
    QTest::addColumn<QVariant>("expected");
    // The values follow from a fresh window: three plays, no pause, rate 1.0, page 0, position 0.
    // Five presses of Ctrl+- at 0.05 give 0.75. Three of Ctrl+Shift+R go 3, 2, 1 and stay at 1.
    // The fifth Ctrl+G comes round to no pause. An end mark without a start mark loops from 0.
    // Pages count from 0, so Ctrl+2 gives 1, and Ctrl+PgUp on the first page wraps to 3.
    const struct {
        const char *keys, *what;
        QVariant expected;
    } rows[] = {
        {"Ctrl+P", "state", QVariant::fromValue(State::Paused)},
        {"Ctrl+P, Ctrl+P", "state", QVariant::fromValue(State::Playing)},
        {"Ctrl+.", "state", QVariant::fromValue(State::Stopped)},
        {"Ctrl+Right", "position", 5000},
        {"Ctrl+Right, Ctrl+Right, Ctrl+Left", "position", 5000},
        {"Ctrl+Up", "volume", 93},
        {"Ctrl+Down, Ctrl+Down", "volume", 78},
        {"Ctrl+M", "mute", true},
        {"Ctrl+R", "playCount", 4},
        {"Ctrl+Shift+R, Ctrl+Shift+R, Ctrl+Shift+R", "playCount", 1},
        {"Ctrl+G", "pauseMs", 1000},
        {"Ctrl+G, Ctrl+G, Ctrl+G, Ctrl+G", "pauseMs", PcmStream::pauseAsPlay},
        {"Ctrl+G, Ctrl+G, Ctrl+G, Ctrl+G, Ctrl+G", "pauseMs", 0},
        {"Ctrl+=", "rate", 1.05},
        {"Ctrl+-, Ctrl+-, Ctrl+-, Ctrl+-, Ctrl+-", "rate", 0.75},
        {"Ctrl+-, Ctrl+0", "rate", 1.0},
        {"Ctrl+Right, Ctrl+[, Ctrl+Right, Ctrl+]", "loop", "5000-10000"},
        {"Ctrl+Right, Ctrl+]", "loop", "0-5000"},
        {"Ctrl+Right, Ctrl+], Ctrl+\\", "loop", "-1--1"},
        {"Ctrl+2", "page", 1},
        {"Alt+4", "page", 3},
        {"Ctrl+PgDown", "page", 1},
        {"Ctrl+PgUp", "page", 3},
        {"F6", "panelFocus", true},
    };
    // The key text doubles as the row's name, so a failure shows which strokes caused it.
    for (const auto &row : rows)
        QTest::newRow(row.keys) << QString::fromLatin1(row.keys) << QString::fromLatin1(row.what)
                                << row.expected;
}

void TestPracticeTools::shortcutsFromAnywhereInTheWindow()
{
    QFETCH(QString, keys);
    QFETCH(QString, what);
    QFETCH(QVariant, expected);
    QTest::mouseClick(button("Option94"), Qt::LeftButton);
    // The focus stays on the lesson button, as after a click: the keys must not need the panel.
    QTRY_VERIFY(button("Option94")->hasFocus());
    // The page rows are relative to this: next gives 1 and previous wraps to 3 only from page 0.
    QCOMPARE(m_window->tabStrip()->currentPage(), 0);
    // The strokes are sent one by one. Parsed as a whole they would be a single multi-key
    // shortcut, and a QKeySequence holds at most four keys, too few for the rows with five.
    for (const QString &k : keys.split(QStringLiteral(", ")))
        QTest::keySequence(m_window.get(), QKeySequence(k));
    // QVariant compares numbers by value, so an int in the table matches an engine value of
    // another integer type.
    QCOMPARE(observe(what), expected);
}

void TestPracticeTools::everyActionHasItsOwnShortcut()
{
    // Two actions on one key make Qt run neither; every action of the window is counted.
    QList<QAction *> all = m_window->actions();
    // findChildren() leaves out the window itself, so its own actions are taken first. An action
    // added to several widgets appears here more than once.
    for (QWidget *w : m_window->findChildren<QWidget *>())
        all += w->actions();
    QMap<QKeySequence, QAction *> owner;
    QSet<QString> names;
    for (QAction *a : m_panel->playerActions()) {
        QVERIFY2(!a->objectName().isEmpty(), qPrintable(a->text() + " has no object name"));
        names << a->objectName();
        QVERIFY2(!a->shortcuts().isEmpty(), qPrintable(a->text() + " has no shortcut"));
        QVERIFY(!a->toolTip().isEmpty());
    }
    // The first action seen with a key owns it. Meeting the same action again is allowed; a
    // different action on that key fails with both texts.
    for (QAction *a : std::as_const(all))
        for (const QKeySequence &k : a->shortcuts())
            if (owner.contains(k) && owner.value(k) != a)
                QFAIL(qPrintable(k.toString() + " is both " + owner.value(k)->text() + " and " +
                                 a->text()));
            else
                owner.insert(k, a);
    // At least 27 different key sequences must have been gathered, so a search that finds too few
    // actions cannot pass for lack of clashes.
    QVERIFY(owner.size() >= 16 + 4 + 4 + 3);
    for (QAction *a : m_window->actions()) {
        QVERIFY2(!a->objectName().isEmpty(), qPrintable(a->text() + " has no object name"));
        names << a->objectName();
    }
    // The set drops duplicates, so the sizes agree only if no name is shared, within either list
    // or between the two.
    QCOMPARE(names.size(), m_panel->playerActions().size() + m_window->actions().size());
}

void TestPracticeTools::controlsDriveThePlayer()
{
    QTest::mouseClick(button("Option94"), Qt::LeftButton);
    PlaybackEngine &e = m_panel->engine();

    auto *repeats = control<QSpinBox>("repeatsBox");
    QVERIFY(repeats);
    QCOMPARE(repeats->value(), 3);
    repeats->setFocus();
    // Selects the old value so that the typed digits replace it instead of being added to it.
    QTest::keyClick(repeats, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(repeats, QStringLiteral("120"));
    QTest::keyClick(repeats, Qt::Key_Enter);
    QCOMPARE(e.playCount(), 12); // the third digit does not fit 1 to 99
    QTest::keyClick(repeats, Qt::Key_Up);
    QCOMPARE(e.playCount(), 13);

    auto *pause = control<QComboBox>("pauseBox");
    QVERIFY(pause);
    QCOMPARE(pause->currentIndex(), 0);
    QCOMPARE(pause->currentText(), QStringLiteral("ندارد"));
    QCOMPARE(pause->count(), 5);
    pause->setFocus();
    // The list runs from no pause to as long as the lesson: one step down from none is 1 s, and
    // End picks the last choice.
    QTest::keyClick(pause, Qt::Key_Down);
    QCOMPARE(e.pauseMs(), 1000);
    QTest::keyClick(pause, Qt::Key_End);
    QCOMPARE(e.pauseMs(), PcmStream::pauseAsPlay);

    auto *speed = control<QDoubleSpinBox>("speedBox");
    QVERIFY(speed);
    QCOMPARE(speed->text(), QStringLiteral("1.00×"));
    speed->setFocus();
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(speed, Qt::Key_Down);
    // Four steps of 0.05 down from 1.00. QCOMPARE compares doubles with a small tolerance, so
    // rounding in the steps does no harm.
    QCOMPARE(e.rate(), 0.8);
    QCOMPARE(speed->text(), QStringLiteral("0.80×"));
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(speed, Qt::Key_Down);
    // Thirty more steps would go far below zero; the box stops at its lower limit after six of
    // them.
    QCOMPARE(e.rate(), 0.5);

    // The loop buttons mark where playback is.
    auto *a = control<QToolButton>("loopStartButton");
    auto *b = control<QToolButton>("loopEndButton");
    auto *clear = control<QToolButton>("clearLoopButton");
    QVERIFY(a && b && clear);
    QVERIFY(!clear->isEnabled());
    m_panel->setCurrentPosition(2.5);
    QTest::mouseClick(a, Qt::LeftButton);
    QVERIFY(!e.hasLoop());
    // One mark alone is not yet a loop, but it can already be cleared.
    QVERIFY(clear->isEnabled());
    m_panel->setCurrentPosition(1);
    QTest::mouseClick(b, Qt::LeftButton); // before A: no passage
    QVERIFY(!e.hasLoop());
    m_panel->setCurrentPosition(4.25);
    QTest::mouseClick(b, Qt::LeftButton);
    // The refused end mark at 1 s has left the start at 2.5 s in place, so this second try
    // completes the passage.
    QCOMPARE(e.loopStart(), 2500);
    // 4250 ms is 212.5 frames of 20 ms; cut to 212 frames it is 4240. The start, 2500 ms, is
    // exactly 125 frames and stays as it was.
    QCOMPARE(e.loopEnd(), 4240); // whole frames
    QTest::mouseClick(clear, Qt::LeftButton);
    QVERIFY(!e.hasLoop());
    QVERIFY(!clear->isEnabled());

    // Changes live in the player: the next lesson keeps them, but not the old loop.
    QTest::mouseClick(a, Qt::LeftButton);
    // The start mark was just set where playback still stood, at about 4.25 s, so an end at 8 s
    // makes a valid passage.
    m_panel->setCurrentPosition(8);
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(e.hasLoop());
    // Clicking the same lesson again counts as a new lesson for the loop, even though the file is
    // the same.
    QTest::mouseClick(button("Option94"), Qt::LeftButton);
    QVERIFY(!e.hasLoop());
    QCOMPARE(e.playCount(), 13);
    QCOMPARE(e.pauseMs(), PcmStream::pauseAsPlay);
    QCOMPARE(e.rate(), 0.5);
}

void TestPracticeTools::loopFromTheSeekBar()
{
    QTest::mouseClick(button("Option94"), Qt::LeftButton);
    auto *seek = m_panel->findChild<SeekSlider *>();
    QVERIFY(seek);
    // Opens the seek bar's menu at x, triggers the item with that object name and returns its
    // text. A missing item gives an empty string, which fails the callers' text checks.
    auto choose = [&](int x, const char *item) {
        const QPoint at(x, seek->height() / 2);
        QString chosen;
        // Set up before the event is sent, because the menu opens while the event is being
        // handled.
        const WhenOpen pick([&](QWidget *opened) {
            if (auto *menu = qobject_cast<QMenu *>(opened)) {
                QAction *action = nullptr;
                for (QAction *a : menu->actions())
                    if (a->objectName() == QLatin1String(item))
                        action = a;
                chosen = action ? action->text() : QString();
                menu->close();
                if (action)
                    action->trigger();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, seek->mapToGlobal(at));
        QApplication::sendEvent(seek, &event);
        return chosen;
    };
    const int from = seek->valueAt(QPoint(seek->width() / 4, 0));
    const int to = seek->valueAt(QPoint(seek->width() / 2, 0));
    // Guards the test's own numbers: a start of 0 would prove little about the clicked place, and
    // an end not after the start would make no loop.
    QVERIFY(from > 0 && to > from);
    QVERIFY(choose(seek->width() / 4, "loopStartHereAction")
                .startsWith(QStringLiteral("آغاز حلقه از اينجا")));
    QVERIFY(choose(seek->width() / 2, "loopEndHereAction")
                .startsWith(QStringLiteral("پايان حلقه تا اينجا")));
    PlaybackEngine &e = m_panel->engine();
    // The slider counts in tenths of a second, so value 75 is 7500 ms. 100 ms is five whole
    // frames, so rounding to frames changes nothing here.
    QCOMPARE(e.loopStart(), from * 100);
    QCOMPARE(e.loopEnd(), to * 100);
    QCOMPARE(seek->loopFrom(), from);
    QCOMPARE(seek->loopTo(), to);
    // The returned text is not needed: if the item were missing, the loop would still be there and
    // the next check would fail.
    choose(seek->width() / 2, "clearLoopAction");
    QVERIFY(!e.hasLoop());
    QCOMPARE(seek->loopFrom(), -1);
}

void TestPracticeTools::statusShowsTheLearnersTurn()
{
    // Set before the lesson starts, so that the first play is already followed by a pause.
    m_panel->engine().setPauseMs(2000);
    QTest::mouseClick(button("Option94"), Qt::LeftButton);
    auto *status = control<QLabel>("statusLine");
    QVERIFY(status);
    QCOMPARE(status->text(), QStringLiteral("در حال پخش"));
    auto *out = qobject_cast<FakeAudioOutput *>(m_panel->engine().output());
    QVERIFY(out);
    // 31000 ms ends 1 s into the 2 s pause, well away from both edges.
    out->pull(30000 + 1000); // the first play and half the pause
    // Retried rather than compared at once, since the label may change only when the event loop
    // runs.
    QTRY_COMPARE(status->text(), QStringLiteral("نوبت تکرار شما"));
    // The pause ends at 32000 ms and this pull reaches 32100, 100 ms into the second of the three
    // plays.
    out->pull(1100); // the rest of the pause and the start of the second play
    QTRY_COMPARE(status->text(), QStringLiteral("در حال پخش"));
}

void TestPracticeTools::turnWithoutAPauseTakesOne()
{
    QTest::mouseClick(button("Option94"), Qt::LeftButton);
    PlaybackEngine &e = m_panel->engine();
    // The starting point of the test: only with no pause set does turning on the learner's turn
    // have to choose one.
    QCOMPARE(e.pauseMs(), 0);
    auto *status = control<QLabel>("statusLine");
    auto *pause = control<QComboBox>("pauseBox");
    auto *turn = control<QToolButton>("recordMyTurnButton");
    QVERIFY(status && pause && turn);
    const QString taken = QStringLiteral(
        "مکث «هم‌اندازه درس» گذاشته شد تا نوبت شما ضبط شود");

    QTest::mouseClick(turn, Qt::LeftButton);
    QVERIFY(turn->isChecked());
    QCOMPARE(e.pauseMs(), PcmStream::pauseAsPlay);
    // The pause box must follow a pause that was set by another control, not only its own keys.
    QCOMPARE(pause->currentText(), QStringLiteral("هم‌اندازه درس"));
    QCOMPARE(status->text(), taken);
    keepScreenshot(m_window->grab().toImage(), QStringLiteral("turn-pause-taken.png"));

    // Said once: the teacher's next play replaces it.
    auto *out = qobject_cast<FakeAudioOutput *>(m_panel->engine().output());
    QVERIFY(out);
    out->pull(500);
    // With turns on, the status names the teacher during a play, instead of the plain playing text
    // that the test above expects.
    QTRY_COMPARE(status->text(), QStringLiteral("استاد"));

    // No pause chosen again while turns are on: the line says one is needed.
    pause->setFocus();
    pause->setCurrentIndex(-1);
    QTest::keyClick(pause, Qt::Key_Home);
    // A pause taken by the button is not forced on the learner: choosing none is obeyed, and only
    // the status line objects.
    QCOMPARE(e.pauseMs(), 0);
    QCOMPARE(status->text(), QStringLiteral("ضبط نوبت به مکث ميان تکرارها نياز دارد"));

    // Off and on again with a pause set: nothing more is said, and the pause is the learner's.
    QTest::mouseClick(turn, Qt::LeftButton);
    QTest::keyClick(pause, Qt::Key_End);
    QVERIFY(e.pauseMs() != 0);
    // End selects the same as-long-as-the-lesson pause that the button would take, so comparing
    // the value alone cannot tell the two apart; the status text checked last does.
    const int chosen = e.pauseMs();
    QTest::mouseClick(turn, Qt::LeftButton);
    QVERIFY(turn->isChecked());
    QCOMPARE(e.pauseMs(), chosen);
    QVERIFY(status->text() != taken);
}

void TestPracticeTools::accessibilityTreeNamesEveryControl()
{
    QTest::mouseClick(button("Option94"), Qt::LeftButton);
    // Every control of the panel, found as a screen reader finds it: from the window down.
    QMap<QString, QString> found; // name -> description
    // A std::function, because the lambda has to call itself through a name it captures by
    // reference.
    std::function<void(QAccessibleInterface *, bool)> walk = [&](QAccessibleInterface *node,
                                                                 bool inPanel) {
        if (!node)
            return;
        // Passed by value, so the flag holds for the panel and everything below it, while its
        // siblings in the window stay outside.
        inPanel = inPanel || node->object() == m_panel;
        if (inPanel) {
            // Named in itself, or by the label that the reader announces with it.
            QStringList names{node->text(QAccessible::Name)};
            for (const auto &[label, relation] : node->relations(QAccessible::Label))
                names << label->text(QAccessible::Name);
            // A name found first without a description can be filled in later, so a bare label
            // with the same text does not hide the description of its control. A description once
            // stored is kept.
            for (const QString &name : std::as_const(names))
                if (!name.isEmpty() && !found.value(name).size())
                    found.insert(name, node->text(QAccessible::Description));
        }
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), inPanel);
    };
    // Starting at the window also proves that the panel can be reached from there; a panel cut off
    // from the tree would leave the map empty.
    walk(QAccessible::queryAccessibleInterface(m_window.get()), false);
    const char *names[] = {"پخش‌کننده درس",
                           "مکث",
                           "توقف",
                           "موقعيت",
                           "بي‌صدا",
                           "صدا",
                           "زمان",
                           "درس",
                           "وضعيت",
                           "تعداد تکرار",
                           "مکث ميان تکرارها",
                           "سرعت پخش",
                           "آغاز حلقه",
                           "پايان حلقه",
                           "پاک کردن حلقه"};
    for (const char *name : names) {
        const QString n = QString::fromUtf8(name);
        QVERIFY2(found.contains(n), qPrintable(n + " is not in the accessibility tree"));
        // The panel itself needs only a name; the controls in it must also say what they do.
        if (n != QStringLiteral("پخش‌کننده درس"))
            QVERIFY2(!found.value(n).isEmpty(), qPrintable(n + " has no description"));
    }
}

// These tests use widgets, so they need the QApplication that QTEST_MAIN creates. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPracticeTools)
#include "tst_practicetools.moc"
