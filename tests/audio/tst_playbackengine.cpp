// The engine driven as the panel drives it, heard through a fake output that pulls only when
// told to: what comes out, byte for byte, and what the engine reports.
#include "amrfixtures.h"
#include "audio/amrfile.h"
#include "audio/pcmstream.h"
#include "audio/playbackengine.h"
#include "fakeaudiooutput.h"
#include "soundmatch.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace AmrFormat;
using State = PlaybackEngine::State;
using Kind = PlaybackFailure::Kind;

// Lets QVariant carry a Kind, which the error table needs for its Kind column and QFETCH needs to
// read it back.
Q_DECLARE_METATYPE(Kind)

class TestPlaybackEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs initTestCase once, but init and cleanup around every test function and every
    // row of a data table, so no row inherits an engine from the one before.
    void init();
    void cleanup();

    void threePlaysBackToBack();
    void drainSilenceAfterTheLastPlay();
    void clickSequenceStartsOnce();
    void stopMidPlay();
    void sourceReplacedWhilePlaying();
    void sameLessonAgainRestarts();
    void pauseAndResumeLoseNothing();
    void seekIsExactToOneFrame();
    void volumeScales_data();
    void volumeScales();
    void muteSilencesAndComesBack();
    void fileErrorsReportOnceThenNextPlays_data();
    void fileErrorsReportOnceThenNextPlays();
    void deviceErrorsReportOnceThenPlayWorks();

private:
    QString write(const QString &name, const QByteArray &bytes);
    QByteArray pullToEnd();
    void clickLesson(const QString &path);

    // Shared by all tests and deleted with the object. Names must not clash: absent.amr in
    // particular must stay unwritten, since the missing-file row relies on it.
    QTemporaryDir m_dir;
    QByteArray m_a, m_b;
    QString m_pathA, m_pathB;
    std::unique_ptr<PlaybackEngine> m_engine;
    // Borrowed from the engine, which owns the output. Null until the engine first asks for one,
    // so a test that sets a flag on it must click a lesson first.
    FakeAudioOutput *m_out = nullptr;
};

QString TestPlaybackEngine::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    AmrFixtures::writeFile(path, bytes); // a failure shows as the player's own error
    return path;
}

void TestPlaybackEngine::initTestCase()
{
    m_a = AmrFixtures::encode(Band::Narrow, 7, true, 50); // 1 s
    m_b = AmrFixtures::encode(Band::Narrow, 0, false, 40);
    m_pathA = write(QStringLiteral("a.amr"), m_a);
    m_pathB = write(QStringLiteral("b.amr"), m_b);
}

void TestPlaybackEngine::init()
{
    // The engine calls this factory when it first needs an output. The raw pointer is noted before
    // ownership moves to the engine, which is the tests' only way to reach the fake.
    m_engine = std::make_unique<PlaybackEngine>([this] {
        auto out = std::make_unique<FakeAudioOutput>();
        m_out = out.get();
        return out;
    });
    // As the form stores them, but at full volume so that the sound compares exactly.
    m_engine->setPlayCount(3);
    // With this on, setSource starts the play by itself, and the play() that ends a click finds
    // the engine already playing.
    m_engine->setAutoStart(true);
    m_engine->setVolume(100);
}

void TestPlaybackEngine::cleanup()
{
    // Destroying the engine destroys its output too, so the pointer is cleared after it. The test
    // that expects no output before the first play relies on that null.
    m_engine.reset();
    m_out = nullptr;
}

// The three calls a click on a lesson makes, in the panel's order. The stop matters for a lesson
// already playing: the click then begins all its plays afresh.
void TestPlaybackEngine::clickLesson(const QString &path)
{
    m_engine->stop();
    m_engine->setSource(path);
    m_engine->play();
}

// Pulls 100 ms at a time until the engine stops the output, running the event loop between pulls
// so that queued work is delivered. The cap of 1000 pulls, 100 s of sound, turns an engine that
// never ends into a failed comparison instead of a hang.
QByteArray TestPlaybackEngine::pullToEnd()
{
    QByteArray all;
    for (int i = 0; i < 1000 && m_out->isRunning(); ++i) {
        all += m_out->pull(100);
        QCoreApplication::processEvents();
    }
    return all;
}

void TestPlaybackEngine::threePlaysBackToBack()
{
    // The spy is made before the click so that no state change is missed; the last one recorded
    // has to be Stopped.
    QSignalSpy states(m_engine.get(), &PlaybackEngine::stateChanged);
    clickLesson(m_pathA);
    QCOMPARE(m_engine->state(), State::Playing);
    // The decoder's own sound: the output converts it if its device wants another.
    QCOMPARE(m_out->format(), PcmFormat::mono(8000));
    const QByteArray once = SoundMatch::decoded(m_a);
    QCOMPARE(pullToEnd(), once + once + once);
    QCOMPARE(m_engine->state(), State::Stopped);
    QVERIFY(m_engine->isLoaded());
    QCOMPARE(m_engine->source(), m_pathA);
    QCOMPARE(m_engine->position(), 0);
    QVERIFY(!m_out->isRunning());
    // All three plays went through one start of the output: a restart between them could leave a
    // gap.
    QCOMPARE(m_out->starts(), 1);
    QCOMPARE(states.last().first().value<State>(), State::Stopped);
}

void TestPlaybackEngine::drainSilenceAfterTheLastPlay()
{
    // The output asks for the silence that carries the last sample through its buffers.
    m_engine->setPlayCount(1);
    clickLesson(m_pathA); // makes the output
    m_engine->stop();
    // Set on the output left from the first click, which the engine uses again for the next play.
    m_out->held = 120; // and half as much again
    m_engine->play();
    const QByteArray all = pullToEnd();
    const QByteArray once = SoundMatch::decoded(m_a);
    // 120 ms held and half as much again is 180 ms. At 8000 samples a second of 2 bytes each, a
    // millisecond is 16 bytes, so 2880 zero bytes follow the sound.
    QCOMPARE(all.size(), once.size() + 180 * 16);
    QVERIFY(all.startsWith(once));
    QCOMPARE(all.mid(once.size()), QByteArray(180 * 16, 0));
    QCOMPARE(m_engine->state(), State::Stopped);
}

void TestPlaybackEngine::clickSequenceStartsOnce()
{
    QVERIFY(!m_out); // nothing made before the first play: start-up stays silent and fast
    clickLesson(m_pathA);
    QCOMPARE(m_out->starts(), 1);
    m_engine->play(); // play while playing changes nothing
    QCOMPARE(m_out->starts(), 1);
    QCOMPARE(m_out->pull(100), SoundMatch::decoded(m_a).left(1600));
}

void TestPlaybackEngine::stopMidPlay()
{
    clickLesson(m_pathA);
    m_out->pull(300);
    m_engine->stop();
    QCOMPARE(m_engine->state(), State::Stopped);
    QVERIFY(!m_out->isRunning());
    QVERIFY(m_out->pull(100).isEmpty());
    m_engine->play();
    // After a stop the play begins at the start, not at the 300 ms already reached: 200 ms is 3200
    // bytes.
    QCOMPARE(m_out->pull(200), SoundMatch::decoded(m_a).left(3200));
}

void TestPlaybackEngine::sourceReplacedWhilePlaying()
{
    clickLesson(m_pathA);
    m_out->pull(200);
    QSignalSpy sources(m_engine.get(), &PlaybackEngine::sourceChanged);
    m_engine->setSource(m_pathB);
    QCOMPARE(sources.count(), 1);
    QCOMPARE(m_engine->state(), State::Playing);
    const QByteArray b = SoundMatch::decoded(m_b);
    // Nothing of the first file is left over, and the new one gets all three plays although the
    // old one was cut off in its first.
    QCOMPARE(pullToEnd(), b + b + b);
}

void TestPlaybackEngine::sameLessonAgainRestarts()
{
    clickLesson(m_pathA);
    // At 1 s a play, this is 500 ms into the second. Three whole plays must still follow the
    // click, so the count starts again too.
    m_out->pull(1500); // into the second play
    clickLesson(m_pathA);
    const QByteArray once = SoundMatch::decoded(m_a);
    QCOMPARE(pullToEnd(), once + once + once);
}

void TestPlaybackEngine::pauseAndResumeLoseNothing()
{
    clickLesson(m_pathA);
    QByteArray heard = m_out->pull(300);
    m_engine->pause();
    QCOMPARE(m_engine->state(), State::Paused);
    QVERIFY(m_out->isSuspended());
    QVERIFY(m_out->pull(200).isEmpty());
    // The position follows what was pulled, so the empty pull during the pause does not move it.
    QCOMPARE(m_engine->position(), 300);
    // A second pause is not a toggle: it leaves the engine paused.
    m_engine->pause();
    QCOMPARE(m_engine->state(), State::Paused);
    m_engine->play();
    QCOMPARE(m_engine->state(), State::Playing);
    // Resuming continues the suspended output and does not start it again, so no sound in its
    // buffers is lost or repeated.
    QCOMPARE(m_out->starts(), 1);
    heard += pullToEnd();
    const QByteArray once = SoundMatch::decoded(m_a);
    QCOMPARE(heard, once + once + once);
}

void TestPlaybackEngine::seekIsExactToOneFrame()
{
    clickLesson(m_pathA);
    m_out->pull(100);
    // Positions round down to a 20 ms frame: 610 / 20 is 30 and a half, so play goes on from frame
    // 30, at 600 ms. The 100 ms pulled next bring it to 700.
    m_engine->setPosition(610); // within frame 30
    QCOMPARE(m_engine->position(), 600);
    QCOMPARE(m_out->pull(100), SoundMatch::decoded(m_a, 30).left(1600));
    QCOMPARE(m_engine->position(), 700);

    // Stopped: the next play starts there.
    m_engine->stop();
    m_engine->setPosition(200);
    QCOMPARE(m_engine->position(), 200);
    m_engine->play();
    QCOMPARE(m_out->pull(100), SoundMatch::decoded(m_a, 10).left(1600));

    // Past the end: the play ends and the next one begins.
    m_engine->setPosition(999999);
    const QByteArray rest = pullToEnd();
    const QByteArray once = SoundMatch::decoded(m_a);
    // The seek uses up the first of the three plays without a sound from it, which leaves exactly
    // two.
    QCOMPARE(rest, once + once);
}

void TestPlaybackEngine::volumeScales_data()
{
    QTest::addColumn<int>("volume");
    for (int v : {0, 1, 50, 88, 99})
        QTest::addRow("%d", v) << v;
}

void TestPlaybackEngine::volumeScales()
{
    QFETCH(int, volume);
    m_engine->setVolume(volume);
    m_engine->setPlayCount(1);
    clickLesson(m_pathA);
    const QByteArray heard = pullToEnd();
    const QByteArray full = SoundMatch::decoded(m_a);
    QCOMPARE(heard.size(), full.size());
    const auto *h = reinterpret_cast<const qint16 *>(heard.constData());
    const auto *f = reinterpret_cast<const qint16 *>(full.constData());
    int loud = 0;
    for (qsizetype i = 0; i < full.size() / 2; ++i) {
        // The scaled sample is rounded to the nearest, not cut off. With the default rounding mode
        // a half goes to the even side: 1001 at volume 50 is 500.5 and becomes 500, while 1003 is
        // 501.5 and becomes 502.
        QCOMPARE(h[i], qint16(std::lrint(f[i] * volume / 100.0)));
        loud = qMax(loud, qAbs(int(f[i])));
    }
    // Guards the test itself: a nearly silent recording would match at any volume.
    QVERIFY(loud > 1000);
}

void TestPlaybackEngine::muteSilencesAndComesBack()
{
    clickLesson(m_pathA);
    const QByteArray once = SoundMatch::decoded(m_a);
    QCOMPARE(m_out->pull(200), once.left(3200));
    m_engine->setMuted(true);
    QCOMPARE(m_out->pull(200), QByteArray(3200, 0));
    QCOMPARE(m_engine->volume(), 100);
    m_engine->setMuted(false);
    // The play runs on under the mute. 200 ms heard and 200 ms muted make 400 ms, so the sound
    // returns at byte 6400, not where it was silenced.
    QCOMPARE(m_out->pull(200), once.mid(6400, 3200));
}

void TestPlaybackEngine::fileErrorsReportOnceThenNextPlays_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<qint64>("byte");
    // An empty name leaves the path at a file that is never written. A byte of -1 means that the
    // failure points at no place in the file.
    QTest::newRow("missing") << QString() << QByteArray() << Kind::NotFound << -1ll;
    QTest::newRow("folder") << QStringLiteral("folder.amr") << QByteArray() << Kind::NotReadable
                            << -1ll;
    QTest::newRow("empty") << QStringLiteral("empty.amr") << QByteArray() << Kind::Empty << -1ll;
    // The header is 6 bytes long, so the damage is reported at byte 6, where the first frame
    // should begin.
    QTest::newRow("header only") << QStringLiteral("header.amr") << QByteArray(narrowMagic)
                                 << Kind::Damaged << 6ll;
    // The length is given because the bytes contain zeros, at the first of which a plain string
    // would end.
    QTest::newRow("other format") << QStringLiteral("wave.amr")
                                  << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) << Kind::NotAmr
                                  << -1ll;
    QTest::newRow("multichannel") << QStringLiteral("mc.amr")
                                  << QByteArray(narrowMultiMagic) + QByteArray(40, 0)
                                  << Kind::Multichannel << -1ll;
}

void TestPlaybackEngine::fileErrorsReportOnceThenNextPlays()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(Kind, kind);
    QFETCH(qint64, byte);
    QString path = m_dir.filePath(QStringLiteral("absent.amr"));
    // A folder with a lesson's name exists but cannot be read as a file.
    if (kind == Kind::NotReadable) {
        path = m_dir.filePath(name);
        QDir().mkpath(path);
    } else if (!name.isEmpty()) {
        path = write(name, bytes);
    }

    QSignalSpy failures(m_engine.get(), &PlaybackEngine::failed);
    clickLesson(path);
    QCOMPARE(failures.count(), 0); // reported after the click, not inside it
    QTRY_COMPARE(failures.count(), 1);
    QCoreApplication::sendPostedEvents(); // a second report would be queued by now
    QCOMPARE(failures.count(), 1);
    const auto failure = failures.first().first().value<PlaybackFailure>();
    QCOMPARE(failure.kind, kind);
    QCOMPARE(failure.path, path);
    QCOMPARE(failure.byteOffset, byte);
    // A file that fails leaves nothing loaded, yet the source still names it.
    QCOMPARE(m_engine->state(), State::Empty);
    QCOMPARE(m_engine->source(), path);

    clickLesson(m_pathA);
    QCOMPARE(m_engine->state(), State::Playing);
    QCOMPARE(m_out->pull(100), SoundMatch::decoded(m_a).left(1600));
    QCoreApplication::sendPostedEvents(); // a report would be queued by now
    QCOMPARE(failures.count(), 1);
}

void TestPlaybackEngine::deviceErrorsReportOnceThenPlayWorks()
{
    QSignalSpy failures(m_engine.get(), &PlaybackEngine::failed);
    const auto lastKind = [&] { return failures.last().first().value<PlaybackFailure>().kind; };

    // First play makes the output; make it without a device.
    m_engine->setAutoStart(false);
    // This click must succeed: it exists to have the output made, so that the flags below have
    // something to be set on.
    clickLesson(m_pathA);
    QTRY_COMPARE(failures.count(), 0);
    m_engine->stop();
    m_out->noDevice = true;
    m_out->spinsEventLoop = true;
    m_engine->setAutoStart(true);
    clickLesson(m_pathB); // autoStart and play meet the same failure: one report
    QTRY_COMPARE(failures.count(), 1);
    QCoreApplication::sendPostedEvents(); // a second report would be queued by now
    QCOMPARE(failures.count(), 1);
    QCOMPARE(lastKind(), Kind::NoDevice);
    QCOMPARE(failures.last().first().value<PlaybackFailure>().path, m_pathB);
    // Unlike a bad file, a failed device leaves the lesson loaded, so play alone is enough once
    // the device is back.
    QCOMPARE(m_engine->state(), State::Stopped);
    QVERIFY(m_engine->isLoaded());

    // The device is back.
    m_out->noDevice = false;
    m_engine->play();
    QCOMPARE(m_engine->state(), State::Playing);
    QCOMPARE(m_out->pull(100), SoundMatch::decoded(m_b).left(1600));

    // The server goes away while playing.
    m_out->lose();
    QTRY_COMPARE(failures.count(), 2);
    QCOMPARE(lastKind(), Kind::DeviceLost);
    QCOMPARE(m_engine->state(), State::Stopped);

    m_out->refuseStart = true;
    m_engine->play();
    QTRY_COMPARE(failures.count(), 3);
    QCOMPARE(lastKind(), Kind::DeviceFailed);
    QCOMPARE(m_engine->state(), State::Stopped);

    m_out->refuseStart = false;
    clickLesson(m_pathA);
    QCOMPARE(m_out->pull(100), SoundMatch::decoded(m_a).left(1600));
    QCoreApplication::sendPostedEvents(); // a report would be queued by now
    QCOMPARE(failures.count(), 3);
}

// Gives the tests an event loop, which the queued reports and QTRY_COMPARE need, without needing a
// display.
QTEST_GUILESS_MAIN(TestPlaybackEngine)
#include "tst_playbackengine.moc"
