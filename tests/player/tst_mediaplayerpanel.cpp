// The player panel inside the real window, under a display, with real clicks on the lessons;
// its sound goes to a fake output so that what it plays can be compared exactly.
#include "amrfixtures.h"
#include "app/waghf0.h"
#include "audio/amrfile.h"
#include "audio/pcmstream.h"
#include "core/datapath.h"
#include "fakeaudiooutput.h"
#include "player/mediaplayerpanel.h"
#include "practice/lessonpractice.h"
#include "soundmatch.h"
#include "testservices.h"
#include "ui/autosizelabel.h"
#include "whenopen.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <cmath>

using namespace AmrFormat;
using State = PlaybackEngine::State;

// Drives the real window by its lesson buttons, keys and menu, and checks the panel inside it by
// state, by property and by the exact bytes it hands to the output. One encoded lesson is written
// for the whole run; init() then builds a new window for each test or data row, and cleanup()
// takes it down with its dialogs. The fake output takes sound when a test calls pull(), so
// positions and samples don't depend on the clock. The last test makes a panel of its own, outside
// the window.
class TestMediaPlayerPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void idleAtStartWithTheStoredSettings_data();
    void idleAtStartWithTheStoredSettings();
    void lessonClickPlaysAtVolume88Once();
    void missingLessonGivesOneDialogThenNextPlays();
    void keysWhenFocused();
    void userVolumeCarriesOverToTheNextLesson();
    void contextMenuObeysItsSetting();
    void barePanelReachesNoSoundServer();

private:
    QRadioButton *button(const char *name) const;
    QList<QMessageBox *> playerDialogs() const;

    // Declared before m_window and so destroyed after it: the window is built from these services.
    TestServices m_services;
    std::unique_ptr<Waghf0> m_window;
    // Belongs to the window; init() finds it anew and cleanup() clears it.
    MediaPlayerPanel *m_panel = nullptr;
    // The encoded file as written to disk, decoded again wherever a test needs the expected sound.
    QByteArray m_lesson;
    QString m_lessonPath;
};

// Runs once, before the first init(). The 12 s leave room for keysWhenFocused(), whose two steps
// of 5 s reach 10 s without meeting the end.
void TestMediaPlayerPanel::initTestCase()
{
    // Option94 plays \TARIKH-GHERAAT.amr from the data folder; Option136's file is absent.
    m_lesson = AmrFixtures::encode(Band::Narrow, 7, false, 600); // 12 s
    // Kept as dataPath() forms it, because the panel's URL() is later compared with this very
    // string.
    m_lessonPath = dataPath(m_services.dataFolder(), QStringLiteral("\\TARIKH-GHERAAT.amr"));
    QVERIFY(AmrFixtures::writeFile(m_lessonPath, m_lesson));
}

void TestMediaPlayerPanel::init()
{
    // m_services outlives each window: without the reset, the expected counts of 0 and 1 outputs
    // would depend on which tests ran before.
    m_services.outputsMade = 0;
    m_services.lastOutput = nullptr;
    m_window = std::make_unique<Waghf0>(m_services.services);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_panel = m_window->findChild<MediaPlayerPanel *>(QStringLiteral("WindowsMediaPlayer1"));
    QVERIFY(m_panel);
}

void TestMediaPlayerPanel::cleanup()
{
    // A box left open would be counted by the next test, since playerDialogs() looks through the
    // whole application.
    for (QMessageBox *box : playerDialogs())
        delete box;
    m_window.reset();
    m_panel = nullptr;
}

QRadioButton *TestMediaPlayerPanel::button(const char *name) const
{
    // Null when no radio button has that name, and the callers use the result unchecked, so the
    // name must be one the window has.
    return m_window->findChild<QRadioButton *>(QLatin1String(name));
}

QList<QMessageBox *> TestMediaPlayerPanel::playerDialogs() const
{
    // Top-level widgets are searched rather than the window's children, so the dialog of a panel
    // outside the window is found too. A box that is closed but not yet deleted doesn't count.
    QList<QMessageBox *> boxes;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w);
            box && box->objectName() == QLatin1String("playerErrorDialog") && box->isVisible())
            boxes.append(box);
    return boxes;
}

void TestMediaPlayerPanel::idleAtStartWithTheStoredSettings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    const std::pair<const char *, QVariant> stored[] = {
        {"URL", QString()},
        {"rate", 1.0},
        {"balance", 0},
        {"currentPosition", 0.0},
        {"defaultFrame", QString()},
        {"playCount", LessonPractice::defaultPlayCount}, // the form's plays are a lesson's default
        {"autoStart", true},
        {"currentMarker", 0},
        {"invokeURLs", true},
        {"baseURL", QString()},
        {"volume", 88},
        {"mute", false},
        {"uiMode", QStringLiteral("full")},
        {"stretchToFit", false},
        {"windowlessVideo", true},
        {"enabled", true},
        {"enableContextMenu", true},
        {"fullScreen", false},
        {"SAMIStyle", QString()},
        {"SAMILang", QString()},
        {"SAMIFilename", QString()},
        {"captioningID", QString()},
        {"enableErrorDialogs", true},
    };
    // The row's name is also the property's name, so a failure names the property that differs.
    for (const auto &[name, value] : stored)
        QTest::newRow(name) << QString::fromLatin1(name) << value;
}

void TestMediaPlayerPanel::idleAtStartWithTheStoredSettings()
{
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    // A property the panel lacks reads as an invalid QVariant, which doesn't equal even the empty
    // strings in the table.
    QCOMPARE(m_panel->property(name.toLatin1()), value);
    QCOMPARE(m_panel->geometry(), QRect(0, 400, 607, 85));
    QVERIFY(m_panel->isVisible());
    QCOMPARE(m_panel->engine().state(), State::Empty);
    QCOMPARE(m_services.outputsMade, 0); // no sound output before the first lesson
}

void TestMediaPlayerPanel::lessonClickPlaysAtVolume88Once()
{
    QTest::mouseClick(button("Option94"), Qt::LeftButton);
    QCOMPARE(m_panel->URL(), m_lessonPath);
    QCOMPARE(m_panel->engine().state(), State::Playing);
    QCOMPARE(m_services.outputsMade, 1);
    QCOMPARE(m_services.lastOutput->starts(),
             1); // autoStart began it; the click's play() did not again
    // One second of narrowband sound is 8000 samples of 2 bytes, hence the 16000 bytes. The match
    // begins at the first sample, so a skipped or repeated start would fail.
    QCOMPARE(
        m_services.lastOutput->pull(1000),
        SoundMatch::toBytes(SoundMatch::atVolume88(SoundMatch::decoded(m_lesson))).left(16000));
}

void TestMediaPlayerPanel::missingLessonGivesOneDialogThenNextPlays()
{
    QTest::mouseClick(button("Option136"), Qt::LeftButton);
    // The lesson's title is shown although its file can't be played.
    QCOMPARE(m_window->nowPlaying()->text(), button("Option136")->text());
    QTRY_COMPARE(playerDialogs().size(), 1);
    // Failures are reported from the event loop: all of them are in once it has run.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(playerDialogs().size(), 1);
    QMessageBox *box = playerDialogs().first();
    QVERIFY(box->text().contains(QStringLiteral("01-ghavaed.amr")));
    QVERIFY(box->text().contains(QStringLiteral("پيدا نشد")));
    box->button(QMessageBox::Ok)->click();
    QTRY_COMPARE(playerDialogs().size(), 0);

    QTest::mouseClick(button("Option94"), Qt::LeftButton);
    QCOMPARE(m_panel->engine().state(), State::Playing);
    // 200 ms are 1600 samples, or 3200 bytes: the failed lesson leaves nothing in front of the
    // next one's sound.
    QCOMPARE(m_services.lastOutput->pull(200),
             SoundMatch::toBytes(SoundMatch::atVolume88(SoundMatch::decoded(m_lesson))).left(3200));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(playerDialogs().size(), 0);
}

void TestMediaPlayerPanel::keysWhenFocused()
{
    QTest::mouseClick(button("Option94"), Qt::LeftButton);
    m_window->activateWindow();
    // Qt gives keyboard focus only in the active window, so hasFocus() would stay false without
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Focus as a user gives it: a click on the panel's display.
    QTest::mouseClick(m_panel, Qt::LeftButton, {}, QPoint(300, 15));
    QTRY_VERIFY(m_panel->hasFocus());
    QTest::keyClick(m_panel, Qt::Key_Space);
    QCOMPARE(m_panel->engine().state(), State::Paused);
    QTest::keyClick(m_panel, Qt::Key_Space);
    QCOMPARE(m_panel->engine().state(), State::Playing);
    // Nothing is pulled here, so only the keys move the position: 0 to 5, on to 10, then back to
    // 5.
    QTest::keyClick(m_panel, Qt::Key_Right);
    QCOMPARE(m_panel->currentPosition(), 5.0);
    QTest::keyClick(m_panel, Qt::Key_Right);
    QTest::keyClick(m_panel, Qt::Key_Left);
    QCOMPARE(m_panel->currentPosition(), 5.0);
    // The first step reaches 0 and the second must stay there, not go below.
    QTest::keyClick(m_panel, Qt::Key_Left);
    QTest::keyClick(m_panel, Qt::Key_Left);
    QCOMPARE(m_panel->currentPosition(), 0.0);
    QTest::keyClick(m_panel, Qt::Key_Up);
    QCOMPARE(m_panel->volume(), 93);
    // The media key and the arrow take the same step: 93 to 88, then to 83.
    QTest::keyClick(m_panel, Qt::Key_VolumeDown);
    QTest::keyClick(m_panel, Qt::Key_Down);
    QCOMPARE(m_panel->volume(), 83);
    QTest::keyClick(m_panel, Qt::Key_VolumeMute);
    QVERIFY(m_panel->mute());
    // Mute still delivers sound data, as zeros: 100 ms are 800 samples, or 1600 bytes.
    QCOMPARE(m_services.lastOutput->pull(100), QByteArray(1600, 0));
}

void TestMediaPlayerPanel::userVolumeCarriesOverToTheNextLesson()
{
    QTest::mouseClick(button("Option94"), Qt::LeftButton);
    auto *slider = m_panel->findChild<QSlider *>(QStringLiteral("volumeSlider"));
    QVERIFY(slider);
    // A real click on the slider's groove near its left end: volume down to the low end.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(2, slider->height() / 2));
    // Where the click lands depends on the slider's style, so the test asks only for less than 88
    // and remembers the value it got.
    QTRY_VERIFY(m_panel->volume() < 88);
    const int chosen = m_panel->volume();
    QTest::mouseClick(button("Option94"), Qt::LeftButton); // the same lesson again, restarted
    // Had the click brought back the stored 88, this would differ, as the chosen volume is below
    // it.
    QCOMPARE(m_panel->volume(), chosen);
    QCOMPARE(m_panel->currentPosition(), 0.0);
}

void TestMediaPlayerPanel::contextMenuObeysItsSetting()
{
    QTest::mouseClick(button("Option94"), Qt::LeftButton);
    for (const bool enabled : {true, false}) {
        m_panel->setProperty("enableContextMenu", enabled);
        QStringList seen;
        // Must exist before the event is sent: the list is compared right after sendEvent(), so
        // the menu has to be read and closed by then.
        const WhenOpen read([&](QWidget *opened) {
            if (auto *menu = qobject_cast<QMenu *>(opened)) {
                for (QAction *a : menu->actions())
                    if (!a->isSeparator())
                        seen << a->objectName();
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(300, 40),
                                m_panel->mapToGlobal(QPoint(300, 40)));
        QApplication::sendEvent(m_panel, &event);
        // The names are compared in menu order, so moving an action fails as surely as losing one.
        if (enabled)
            QCOMPARE(seen,
                     QStringList({"playAction", "stopAction", "muteAction", "louderAction",
                                  "quieterAction", "phrasePracticeAction", "ascendingPhrasesAction",
                                  "nextPhraseAction", "previousPhraseAction", "phraseAgainAction",
                                  "recordMyTurnAction", "hearMeAfterAction", "freeTakeAction",
                                  "takeListAction", "compareLatestTakeAction", "keysAction"}));
        else
            QVERIFY(seen.isEmpty());
    }
}

// A panel that was handed no output plays nothing: the server is never reached, and the
// learner is told in the player's own dialog.
void TestMediaPlayerPanel::barePanelReachesNoSoundServer()
{
    // Lists the sound server's playing streams. Where pactl can't run, both readings are "failed"
    // and equal, and the test rests on the dialog and the state.
    auto streams = [] {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {"list", "short", "sink-inputs"});
        return pactl.waitForFinished(10000) ? pactl.readAllStandardOutput().trimmed() : "failed";
    };
    // Read before the panel exists, so that a stream opened even by its construction would show.
    const QByteArray before = streams();
    MediaPlayerPanel bare;
    bare.show();
    bare.setURL(m_lessonPath);
    bare.controls().play();
    QTRY_COMPARE(playerDialogs().size(), 1);
    // Any state but Playing will do here.
    QCOMPARE(bare.engine().state() == State::Playing, false);
    QCOMPARE(streams(), before);
}

QTEST_MAIN(TestMediaPlayerPanel)
#include "tst_mediaplayerpanel.moc"
