// Phrase by phrase heard on the sound server: the player panel in a real window, phrase practice
// turned on with a real click, the null sink of scripts/with-test-env recorded with parec, and
// each phrase found in the recording sample for sample, with the pauses between.
#include "amrfixtures.h"
#include "audio/amrfile.h"
#include "audio/defaultaudiooutput.h"
#include "audio/defaultaudiosource.h"
#include "audio/pcmstream.h"
#include "phraselessons.h"
#include "phrases/phrasefinder.h"
#include "phrases/phrasepractice.h"
#include "player/mediaplayerpanel.h"
#include "player/playererrordialog.h"
#include "practice/lessonmemory.h"
#include "practice/practicestore.h"
#include "screenshots.h"
#include "sinkrecorder.h"
#include "soundmatch.h"
#include "speechfixtures.h"
#include "takes/takebar.h"
#include "takes/takelistdialog.h"
#include "takes/takestore.h"
#include "whenopen.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using Samples = std::vector<qint16>;
using State = PlaybackEngine::State;

namespace
{
constexpr int rate = 8000;
constexpr int frameSamples = 160;

// The samples of a take as kept on disk.
Samples takeSamples(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? SoundMatch::fromBytes(f.readAll().mid(44)) : Samples();
}
} // namespace

class TestPhraseSound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void phrasesHeardInTurn_data();
    void phrasesHeardInTurn();
    void turnAfterEachPhrase_data();
    void turnAfterEachPhrase();
    void nextPreviousAndAgainWhilePlaying();
    void restartContinuesFromThePhraseReached();
    void eachLessonKeepsItsPhraseSettings();
    void damagedLessonGetsThePlayersOwnMessage();
    void silentLessonIsOnePhrase();

private:
    QToolButton *button(const QString &name) const;
    // An entry of the phrase button's menu, by real clicks: its arrow, then the entry.
    void chooseFromPhraseMenu(const char *actionName);
    QString status() const;
    Samples render(qint64 fromFrame, qint64 toFrame) const;

    QTemporaryDir m_dir;
    SinkRecorder m_recorder;
    std::unique_ptr<MediaPlayerPanel> m_panel;
    QString m_path;
    QByteArray m_bytes;
    QList<Phrase> m_phrases;
};

void TestPhraseSound::initTestCase()
{
    const bool ready = qEnvironmentVariableIsSet("NEMLOR_TEST_SINK") &&
                       !QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty();
    if (!ready) {
        if (qgetenv("CI") == "true")
            QFAIL("no test sound server: run inside scripts/with-test-env");
        QSKIP("needs scripts/with-test-env (a PulseAudio null sink)");
    }
    QCOMPARE(qEnvironmentVariableIntValue("NEMLOR_TEST_SINK_RATE"), rate);
    QVERIFY(m_dir.isValid());
    // Three short phrases, 600 ms apart.
    const QStringList texts = PhraseLessons::texts();
    const auto lesson = PhraseLessons::make(m_dir.path(), QStringLiteral("three.amr"),
                                            {texts[4], texts[1], texts[0]}, {600, 600});
    m_path = lesson.path;
    m_bytes = AmrFixtures::readFile(m_path);
    QString error;
    m_phrases = PhraseFinder::findInFile(m_path, error);
    QCOMPARE(m_phrases.size(), 3);
}

void TestPhraseSound::init()
{
    m_panel = std::make_unique<MediaPlayerPanel>();
    m_panel->setOutputFactory(&DefaultAudioOutput::make); // the real sound, heard on the sink
    m_panel->setVolume(100);                              // the samples as decoded
    m_panel->resize(640, 90);
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    m_panel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_panel.get()));
}

void TestPhraseSound::cleanup()
{
    m_panel.reset();
    m_recorder.kill();
}

QToolButton *TestPhraseSound::button(const QString &name) const
{
    for (auto *b : m_panel->findChildren<QToolButton *>())
        if (b->accessibleName() == name && b->isVisible())
            return b;
    return nullptr;
}

void TestPhraseSound::chooseFromPhraseMenu(const char *actionName)
{
    QToolButton *phrases = button(QStringLiteral("جمله به جمله"));
    QVERIFY(phrases && phrases->menu());
    bool chosen = false;
    const WhenOpen choose([&](QWidget *opened) {
        auto *menu = qobject_cast<QMenu *>(opened);
        QVERIFY(menu);
        for (QAction *a : menu->actions())
            if (a->objectName() == QLatin1String(actionName)) {
                keepScreenshot(menu->grab().toImage(), QStringLiteral("phrases-menu.png"));
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                chosen = true;
            }
        menu->close();
    });
    // The arrow stands at the button's end: the left, right to left.
    const int x = phrases->isRightToLeft() ? 5 : phrases->width() - 5;
    QTest::mouseClick(phrases, Qt::LeftButton, {}, QPoint(x, phrases->height() / 2));
    QVERIFY(chosen);
}

QString TestPhraseSound::status() const
{
    for (auto *l : m_panel->findChildren<QLabel *>())
        if (l->accessibleName() == QStringLiteral("وضعيت"))
            return l->text();
    return QString();
}

// Frames [fromFrame, toFrame) as a play of them sounds: a fresh decoder at the start.
Samples TestPhraseSound::render(qint64 fromFrame, qint64 toFrame) const
{
    PlaybackFailure failure;
    auto file = AmrFile::fromBytes(m_bytes, failure);
    PcmStream stream(*file);
    stream.seekToFrame(fromFrame);
    return SoundMatch::fromBytes(stream.read((toFrame - fromFrame) * frameSamples * 2));
}

void TestPhraseSound::phrasesHeardInTurn_data()
{
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<int>("plays");
    // Which phrases each play holds, from the first to the last.
    QTest::addColumn<QList<QPair<int, int>>>("heard");
    using P = QPair<int, int>;
    QTest::newRow("3 phrases x 2 plays")
        << false << 2 << QList<P>{{0, 0}, {0, 0}, {1, 1}, {1, 1}, {2, 2}, {2, 2}};
    QTest::newRow("ascending, once") << true << 1 << QList<P>{{0, 0}, {0, 1}, {0, 2}};
    QTest::newRow("ascending, twice")
        << true << 2 << QList<P>{{0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 2}, {0, 2}};
}

void TestPhraseSound::phrasesHeardInTurn()
{
    QFETCH(bool, ascending);
    QFETCH(int, plays);
    using P = QPair<int, int>;
    QFETCH(QList<P>, heard);
    m_panel->setAutoStart(false);
    m_panel->setPlayCount(plays);
    m_panel->engine().setPauseMs(1000);
    m_panel->setURL(m_path);
    // Both on the practice row: the button, and ascending in its menu.
    QToolButton *phrases = button(QStringLiteral("جمله به جمله"));
    QVERIFY(phrases);
    QCOMPARE(phrases->parentWidget()->objectName(), QStringLiteral("practiceTools"));
    QTest::mouseClick(phrases, Qt::LeftButton);
    QVERIFY(m_panel->phrasePractice().isOn());
    QVERIFY(phrases->isChecked());
    QTRY_COMPARE(m_panel->phrasePractice().phrases().size(), 3);
    if (ascending)
        chooseFromPhraseMenu("ascendingPhrasesAction");
    QCOMPARE(m_panel->phrasePractice().isAscending(), ascending);
    QVERIFY(m_recorder.start(m_dir.filePath("monitor.raw")));
    m_panel->engine().play();
    QTRY_VERIFY(status().startsWith(QStringLiteral("جمله ۱ از ۳")));
    // For the README: the player leading through the phrases, the ticks on the seek bar.
    QTRY_VERIFY(m_panel->engine().position() > 500);
    keepScreenshot(m_panel->grab().toImage(),
                   QStringLiteral("phrases-%1.png").arg(QTest::currentDataTag()).replace(' ', '-'));
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->engine().state(), State::Stopped, 60000);
    QTest::qWait(500); // a wait about time: the last sound through the server, in real time
    const Samples rec = m_recorder.stop();

    // Each play exactly where it is due, a second of silence after the one before. A sink that
    // runs dry in a pause adds silence there: up to 40 ms more is let through.
    constexpr qint64 slack = rate * 40 / 1000;
    qint64 at = -1;
    for (int k = 0; k < heard.size(); ++k) {
        const Samples want =
            render(m_phrases[heard[k].first].startFrame, m_phrases[heard[k].second].endFrame);
        if (k == 0) {
            QString why;
            at = SoundMatch::atFirstSound(rec, want, &why);
            QVERIFY2(at >= 0, qPrintable(why));
        } else {
            const qint64 due = at + rate;
            const qint64 found = SoundMatch::locate(rec, want, due, due + slack + 1);
            QVERIFY2(found >= 0,
                     qPrintable(QStringLiteral("play %1: %2")
                                    .arg(k + 1)
                                    .arg(SoundMatch::notFound(rec, want, due, due + slack + 1))));
            QVERIFY2(SoundMatch::silent(rec, at, found),
                     qPrintable(QStringLiteral("sound in the pause before play %1").arg(k + 1)));
            at = found;
        }
        NEMLOR_VERIFY_HEARD_EXACTLY(rec, at, want);
        at += qint64(want.size());
    }
    QVERIFY2(SoundMatch::silent(rec, at, qint64(rec.size())), "sound after the last play");
}

void TestPhraseSound::turnAfterEachPhrase_data()
{
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<int>("plays");
    // Which phrases each play holds, first and last, and the take's phrases in the list.
    QTest::addColumn<QList<QPair<int, int>>>("heard");
    QTest::addColumn<QStringList>("listed");
    using P = QPair<int, int>;
    QTest::newRow("3 phrases x 1 play")
        << false << 1 << QList<P>{{0, 0}, {1, 1}, {2, 2}} << QStringList{"۱", "۲"};
    QTest::newRow("ascending, twice")
        << true << 2 << QList<P>{{0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 2}, {0, 2}}
        << QStringList{"۱", "۱", "۱ تا ۲", "۱ تا ۲", "۱ تا ۳"};
}

// Hear it, recite it, hear yourself, phrase by phrase: each pause after a play is the learner's
// turn, recorded from the test microphone of the sound server and heard back at once; each take
// is kept as a take of the phrases just heard, holding what the microphone was fed.
void TestPhraseSound::turnAfterEachPhrase()
{
    QFETCH(bool, ascending);
    QFETCH(int, plays);
    using P = QPair<int, int>;
    QFETCH(QList<P>, heard);
    QFETCH(QStringList, listed);
    if (!qEnvironmentVariableIsSet("NEMLOR_TEST_MIC"))
        QSKIP("needs the test microphone of scripts/with-test-env");
    const QString root = m_dir.filePath(QStringLiteral("takes-%1").arg(QTest::currentDataTag()));
    TakeBar &takes = m_panel->takeBar();
    takes.setSourceFactory(&DefaultAudioSource::make);
    takes.setStore(TakeStore(root));
    m_panel->setAutoStart(false);
    m_panel->setPlayCount(plays);
    m_panel->engine().setPauseMs(1000);
    m_panel->setURL(m_path);
    QTest::mouseClick(button(QStringLiteral("جمله به جمله")), Qt::LeftButton);
    if (ascending)
        chooseFromPhraseMenu("ascendingPhrasesAction");
    QTRY_COMPARE(m_panel->phrasePractice().phrases().size(), 3);
    QTest::keySequence(m_panel.get(), QKeySequence(Qt::CTRL | Qt::Key_T)); // record my turn
    QVERIFY(takes.turn().recordsTurns());
    QVERIFY(takes.turn().hearsBack());

    // The voice, fed into the microphone for the whole practice: noise that never repeats, so
    // that each take is found at one place only, and a loss or a shift shows.
    Samples voice(size_t(rate * 60));
    QRandomGenerator noise(24);
    for (qint16 &v : voice)
        v = qint16(noise.bounded(-20000, 20001));
    const QString fed = m_dir.filePath(QStringLiteral("fed.raw"));
    {
        QFile f(fed);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(SoundMatch::toBytes(voice));
    }
    QProcess feeder;
    feeder.start(QStringLiteral("pacat"),
                 {"-p", "--raw", "--format=s16le", "--rate=8000", "--channels=1",
                  "--latency-msec=200", "--device=" + qEnvironmentVariable("NEMLOR_TEST_MIC"),
                  fed});
    QVERIFY(feeder.waitForStarted());
    const auto stopFeeding = qScopeGuard([&feeder] {
        feeder.kill();
        feeder.waitForFinished();
    });
    QVERIFY(m_recorder.start(m_dir.filePath("monitor.raw")));
    m_panel->engine().play();
    QTRY_COMPARE(m_panel->engine().state(), State::Playing);
    // For the README: the learner's turn after a phrase (or the first block).
    if (QTest::qWaitFor([&] { return takes.turn().status() == PracticeTurn::Status::YourTurn; },
                        10000)) {
        QCoreApplication::sendPostedEvents(); // laid out for the turn's longer status
        keepScreenshot(
            m_panel->grab().toImage(),
            QStringLiteral("phrases-turn-%1.png").arg(QTest::currentDataTag()).replace(' ', '-'));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->engine().state(), State::Stopped, 90000);
    QTest::qWait(500); // a wait about time: the last sound through the server, in real time
    const Samples rec = m_recorder.stop();

    // The takes, oldest first, each of the phrases of the play before it.
    QList<TakeStore::Take> kept = TakeStore(root).takes(m_path);
    std::reverse(kept.begin(), kept.end());
    QCOMPARE(kept.size(), heard.size() - 1);
    qint64 lastAt = -1; // where in the voice the take before began
    for (int k = 0; k < kept.size(); ++k) {
        QCOMPARE((P{kept[k].phrase, kept[k].lastPhrase}), heard[k]);
        const Samples take = takeSamples(kept[k].path);
        // The whole pause.
        QVERIFY2(qAbs(qint64(take.size()) - rate) <= rate / 50,
                 qPrintable(QStringLiteral("take %1: %2 samples").arg(k + 1).arg(take.size())));
        // Its middle is what the microphone was fed, later than the take before. (Not all of
        // it: on a loaded machine the feeder may stall for a moment, and the microphone then
        // hears silence, which is no fault of the take.)
        const Samples middle(take.begin() + rate * 3 / 8, take.begin() + rate * 5 / 8);
        const qint64 at = SoundMatch::locate(voice, middle, lastAt + 1, qint64(voice.size()));
        QVERIFY2(at > lastAt,
                 qPrintable(QStringLiteral("take %1 is not what was fed, in turn").arg(k + 1)));
        lastAt = at;
    }
    // Heard: each play, its turn's silence, the take, and the next play.
    constexpr qint64 slack = rate * 40 / 1000;
    qint64 at = -1;
    for (int k = 0; k < heard.size(); ++k) {
        const Samples want =
            render(m_phrases[heard[k].first].startFrame, m_phrases[heard[k].second].endFrame);
        const qint64 due = at;
        if (k == 0) {
            QString why;
            at = SoundMatch::atFirstSound(rec, want, &why);
            QVERIFY2(at >= 0, qPrintable(why));
        } else {
            at = SoundMatch::locate(rec, want, due, due + slack + 1);
            QVERIFY2(at >= 0,
                     qPrintable(QStringLiteral("play %1: %2")
                                    .arg(k + 1)
                                    .arg(SoundMatch::notFound(rec, want, due, due + slack + 1))));
        }
        NEMLOR_VERIFY_HEARD_EXACTLY(rec, at, want);
        at += qint64(want.size());
        if (k + 1 == heard.size())
            break;
        const Samples take = takeSamples(kept[k].path);
        const qint64 turnEnd = at + rate;
        const qint64 back = SoundMatch::locate(rec, take, turnEnd, turnEnd + slack + 1);
        QVERIFY2(back >= 0, qPrintable(QStringLiteral("take %1 heard back: %2")
                                           .arg(k + 1)
                                           .arg(SoundMatch::notFound(rec, take, turnEnd,
                                                                     turnEnd + slack + 1))));
        QVERIFY2(SoundMatch::silent(rec, at, back),
                 qPrintable(QStringLiteral("sound in turn %1").arg(k + 1)));
        NEMLOR_VERIFY_HEARD_EXACTLY(rec, back, take);
        at = back + qint64(take.size());
    }
    QVERIFY2(SoundMatch::silent(rec, at, qint64(rec.size())), "sound after the last play");

    // The take list names each take's phrases, newest first.
    TakeListDialog *list = takes.takeList();
    QVERIFY(list);
    list->show();
    auto *tree = list->findChild<QTreeWidget *>();
    QVERIFY(tree);
    QStringList shown;
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i)
        shown << tree->topLevelItem(i)->text(2);
    QCOMPARE(shown, listed);
    keepScreenshot(
        list->grab().toImage(),
        QStringLiteral("phrases-takes-%1.png").arg(QTest::currentDataTag()).replace(' ', '-'));
    list->close();
}

void TestPhraseSound::nextPreviousAndAgainWhilePlaying()
{
    m_panel->setPlayCount(3);
    m_panel->engine().setPauseMs(1000);
    m_panel->setAutoStart(false);
    m_panel->setURL(m_path);
    QTest::mouseClick(button(QStringLiteral("جمله به جمله")), Qt::LeftButton);
    QTRY_COMPARE(m_panel->phrasePractice().phrases().size(), 3);
    QVERIFY(m_recorder.start(m_dir.filePath("monitor.raw")));
    m_panel->engine().play();
    PhrasePractice &practice = m_panel->phrasePractice();
    const auto keys = [this](Qt::Key key) {
        QTest::keySequence(m_panel.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | key));
    };
    QTRY_VERIFY(m_recorder.msSinceSound() > 300);
    QCOMPARE(practice.current(), 0);
    // The keys, anywhere in the window.
    const qint64 before = m_recorder.size();
    keys(Qt::Key_Right);
    QCOMPARE(practice.current(), 1);
    QTRY_VERIFY(status().startsWith(QStringLiteral("جمله ۲ از ۳")));
    // What plays next is the second phrase from its start.
    const Samples second = render(m_phrases[1].startFrame, m_phrases[1].endFrame);
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder.msSinceSound(before) > 1500, 10000);
    {
        const Samples rec = m_recorder.samples();
        QVERIFY2(SoundMatch::locate(rec, Samples(second.begin(), second.begin() + rate), before,
                                    qint64(rec.size())) >= 0,
                 "the second phrase was not heard after next");
    }
    keys(Qt::Key_Right);
    keys(Qt::Key_Right);
    QCOMPARE(practice.current(), 2); // the last stays the last
    keys(Qt::Key_Left);
    QCOMPARE(practice.current(), 1);
    const qint64 again = m_recorder.size();
    keys(Qt::Key_Up);
    QCOMPARE(practice.current(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder.msSinceSound(again) > 1500, 10000);
    const Samples rec = m_recorder.samples();
    QVERIFY2(SoundMatch::locate(rec, Samples(second.begin(), second.begin() + rate), again,
                                qint64(rec.size())) >= 0,
             "the second phrase was not heard again from its start");
    // Off: the lesson as a whole again, without the marks.
    keys(Qt::Key_F);
    QVERIFY(!practice.isOn());
    QCOMPARE(practice.current(), -1);
    QVERIFY(!status().contains(QStringLiteral("جمله")));
}

void TestPhraseSound::restartContinuesFromThePhraseReached()
{
    const QString folder = m_dir.filePath(QStringLiteral("practice"));
    const auto continueAction = [this] {
        for (QAction *a : m_panel->playerActions())
            if (a->objectName() == QLatin1String("continueFromPlaceAction"))
                return a;
        return static_cast<QAction *>(nullptr);
    };
    {
        PracticeStore store(folder);
        m_panel->setPracticeStore(&store);
        m_panel->setPlayCount(2);
        m_panel->chooseLesson(QStringLiteral("Option94"), QString());
        m_panel->setURL(m_path);
        QTest::keySequence(m_panel.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
        QVERIFY(m_panel->phrasePractice().isOn());
        QTRY_COMPARE(m_panel->phrasePractice().phrases().size(), 3);
        QTRY_COMPARE(m_panel->engine().state(), State::Playing);
        QTest::keySequence(m_panel.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right));
        QTest::keySequence(m_panel.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right));
        QCOMPARE(m_panel->phrasePractice().current(), 2);
        // Stopped there, and the program ends.
        QTest::keySequence(m_panel.get(), QKeySequence(Qt::CTRL | Qt::Key_Period));
        QCOMPARE(m_panel->engine().state(), State::Stopped);
        QCOMPARE(store.lesson(QStringLiteral("Option94")).phraseReached, 2);
        m_panel.reset();
    }
    QFile json(QDir(folder).filePath(QStringLiteral("practice.json")));
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject lesson = QJsonDocument::fromJson(json.readAll())
                                   .object()[QLatin1String("lessons")]
                                   .toObject()[QLatin1String("Option94")]
                                   .toObject();
    QCOMPARE(lesson[QLatin1String("phrase")].toInt(), 3);
    QCOMPARE(lesson[QLatin1String("phrases")].toBool(), true); // the lesson's own setting

    // The next start: the lesson is phrase by phrase again by itself, and "continue" offers
    // the third at once.
    init();
    PracticeStore store(folder);
    m_panel->setPracticeStore(&store);
    m_panel->setAutoStart(false);
    QVERIFY(!m_panel->phrasePractice().isOn());
    m_panel->chooseLesson(QStringLiteral("Option94"), QString());
    m_panel->setURL(m_path);
    QVERIFY(m_panel->phrasePractice().isOn());
    QVERIFY(button(QStringLiteral("جمله به جمله"))->isChecked());
    // Kept from the first run: known at once.
    QCOMPARE(m_panel->phrasePractice().phrases().size(), 3);
    QAction *cont = continueAction();
    QVERIFY(cont);
    QVERIFY(cont->isEnabled());
    QCOMPARE(cont->text(), QStringLiteral("ادامه از جمله ۳"));
    QVERIFY(m_recorder.start(m_dir.filePath("monitor.raw")));
    QTest::keySequence(m_panel.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    QCOMPARE(m_panel->phrasePractice().current(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->engine().state(), State::Stopped, 20000);
    QTest::qWait(500); // a wait about time: the last sound through the server, in real time
    const Samples rec = m_recorder.stop();
    // The third phrase twice, and nothing before it.
    const Samples third = render(m_phrases[2].startFrame, m_phrases[2].endFrame);
    QString why;
    const qint64 at = SoundMatch::atFirstSound(rec, third, &why);
    QVERIFY2(at >= 0, qPrintable(why));
    QVERIFY(SoundMatch::locate(rec, third, at + qint64(third.size()), qint64(rec.size())) > at);
    // Heard to its end: nothing is left to continue from.
    QVERIFY(!cont->isEnabled());
}

// Phrase by phrase and ascending are a lesson's own, as its plays are: put back when it is
// chosen, gone with "back to normal"; set before any lesson, they go to the one chosen next.
void TestPhraseSound::eachLessonKeepsItsPhraseSettings()
{
    PracticeStore store(m_dir.filePath(QStringLiteral("memory")));
    m_panel->setPracticeStore(&store);
    m_panel->setAutoStart(false);
    PhrasePractice &practice = m_panel->phrasePractice();
    QToolButton *phrases = button(QStringLiteral("جمله به جمله"));
    QVERIFY(phrases);
    const QString a = QStringLiteral("Option94"), b = QStringLiteral("Option95");
    const auto choose = [this](const QString &key) {
        m_panel->chooseLesson(key, QString());
        m_panel->setURL(m_path);
    };
    // Set before any lesson: the first chosen takes it.
    QTest::mouseClick(phrases, Qt::LeftButton);
    choose(a);
    QVERIFY(practice.isOn());
    QCOMPARE(store.lesson(a).phrases, true);
    chooseFromPhraseMenu("ascendingPhrasesAction");
    QCOMPARE(store.lesson(a).ascending, true);
    QTRY_COMPARE(practice.phrases().size(), 3);

    choose(b);
    QVERIFY(!practice.isOn());
    QVERIFY(!practice.isAscending());
    QVERIFY(!phrases->isChecked());
    QCOMPARE(practice.current(), -1);
    QCOMPARE(store.lesson(b), LessonPractice());

    choose(a);
    QVERIFY(practice.isOn());
    QVERIFY(practice.isAscending());
    QVERIFY(phrases->isChecked());
    QCOMPARE(practice.phrases().size(), 3); // kept: at once
    QCOMPARE(practice.current(), 0);
    QVERIFY(store.lesson(a).hasOwnSettings());

    QTest::keySequence(m_panel.get(), QKeySequence(Qt::CTRL | Qt::Key_N));
    QVERIFY(!practice.isOn());
    QVERIFY(!practice.isAscending());
    QVERIFY(!store.lesson(a).phrases);
    QVERIFY(!store.lesson(a).ascending);
    QVERIFY(!store.lesson(a).hasOwnSettings());
    m_panel->setPracticeStore(nullptr);
}

void TestPhraseSound::damagedLessonGetsThePlayersOwnMessage()
{
    const QString damaged = m_dir.filePath(QStringLiteral("damaged.amr"));
    QVERIFY(AmrFixtures::writeFile(damaged, QByteArray("#!AMR\n") + QByteArray(400, '\xff')));
    QTest::keySequence(m_panel.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    QVERIFY(m_panel->phrasePractice().isOn());
    const QWidgetList before = QApplication::topLevelWidgets();
    m_panel->setURL(damaged);
    // The player's dialog, and nothing else: no phrases, no other window.
    QTRY_VERIFY(m_panel->findChild<PlayerErrorDialog *>());
    QCOMPARE(m_panel->findChildren<PlayerErrorDialog *>().size(), 1);
    // A second report would be queued behind the first, already delivered.
    QCoreApplication::processEvents();
    int others = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && !before.contains(w) && !qobject_cast<PlayerErrorDialog *>(w))
            ++others;
    QCOMPARE(others, 0);
    QCOMPARE(m_panel->findChildren<PlayerErrorDialog *>().size(), 1);
    QVERIFY(m_panel->phrasePractice().phrases().isEmpty());
    QCOMPARE(m_panel->phrasePractice().current(), -1);
    // The next good lesson is phrase by phrase again.
    m_panel->findChild<PlayerErrorDialog *>()->close();
    m_panel->setAutoStart(false);
    m_panel->setURL(m_path);
    QTRY_COMPARE(m_panel->phrasePractice().phrases().size(), 3);
    QCOMPARE(m_panel->phrasePractice().current(), 0);
}

void TestPhraseSound::silentLessonIsOnePhrase()
{
    // Two seconds of digital silence, as a lesson: one phrase, played as often as asked.
    Voice quiet;
    quiet.samples.assign(2 * rate, 0);
    QString error;
    const QString path = SpeechFixtures::encodeLesson(m_dir.path(), "quiet.amr", quiet, error);
    QVERIFY2(!path.isEmpty(), qPrintable(error));
    m_panel->setPlayCount(2);
    m_panel->setAutoStart(false);
    m_panel->setURL(path);
    QTest::keySequence(m_panel.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    QTRY_COMPARE(m_panel->phrasePractice().phrases().size(), 1);
    QCOMPARE(m_panel->phrasePractice().phrases().front(), (Phrase{0, 100}));
    m_panel->engine().play();
    QTRY_VERIFY(status().startsWith(QStringLiteral("جمله ۱ از ۱")));
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->engine().state(), State::Stopped, 15000);
}

QTEST_MAIN(TestPhraseSound)
#include "tst_phrasesound.moc"
