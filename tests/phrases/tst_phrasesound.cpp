// Phrase by phrase heard on the sound server: the player panel in a real window, phrase practice
// turned on with a real click, the null sink of scripts/with-test-env recorded with parec, and
// each phrase found in the recording sample for sample, with the pauses between.
#include "amrfixtures.h"
#include "audio/amrfile.h"
#include "audio/defaultaudiooutput.h"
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

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using Samples = std::vector<qint16>;
using State = PlaybackEngine::State;

namespace
{
constexpr int rate = 8000;
constexpr int frameSamples = 160;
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
    void nextPreviousAndAgainWhilePlaying();
    void restartContinuesFromThePhraseReached();
    void damagedLessonGetsThePlayersOwnMessage();
    void silentLessonIsOnePhrase();

private:
    QToolButton *button(const QString &name) const;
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
    QToolButton *phrases = button(QStringLiteral("جمله به جمله"));
    QToolButton *rising = button(QStringLiteral("افزايشي"));
    QVERIFY(phrases && rising);
    QTest::mouseClick(phrases, Qt::LeftButton);
    QVERIFY(m_panel->phrasePractice().isOn());
    QVERIFY(phrases->isChecked());
    QTRY_COMPARE(m_panel->phrasePractice().phrases().size(), 3);
    if (ascending)
        QTest::mouseClick(rising, Qt::LeftButton);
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

    // The next start: the lesson again, phrase by phrase, and "continue" offers the third.
    init();
    PracticeStore store(folder);
    m_panel->setPracticeStore(&store);
    m_panel->setAutoStart(false);
    m_panel->chooseLesson(QStringLiteral("Option94"), QString());
    m_panel->setURL(m_path);
    QTest::keySequence(m_panel.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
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
