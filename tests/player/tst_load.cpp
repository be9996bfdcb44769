// The real program under load and alongside itself: a thousand lesson clicks at 50 a second over
// every page, two copies playing at once, and closing the window in the middle of a lesson.
// Under the sanitizer build LeakSanitizer checks the program at its end. Memory and timing
// figures go to the log; the bounds here only catch what is far off. Runs inside
// scripts/with-test-env.
#include "amrfixtures.h"
#include "guipinger.h"
#include "lessonprogram.h"
#include "sinkrecorder.h"
#include "soundmatch.h"
#include "testtime.h"
#include "windowplaces.h"

#include <QSignalSpy>
#include <QTest>

using namespace AmrFormat;
using Samples = SoundMatch::Samples;

namespace
{
const QString playerDialog = QStringLiteral("خطاي پخش");
const QString runtimeErrorBox = QStringLiteral("nemlor");

QString relativePath(const QString &audioFile)
{
    return audioFile.mid(1).replace(u'\\', u'/');
}
} // namespace

class TestLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void thousandClicksAcrossThePages();
    void twoCopiesPlayTogether();
    void closingMidLessonEndsProcessAndSound();

private:
    void closeAndExpectCleanEnd(LessonProgram &program);

    std::unique_ptr<WindowPlaces> m_places;
};

void TestLoad::initTestCase()
{
    NEMLOR_REQUIRE_PROGRAM_ENVIRONMENT();
    QCOMPARE(SinkRecorder().rate(), 8000);
    m_places = std::make_unique<WindowPlaces>();
    QCOMPARE(m_places->lessons().size(), 68);
}

void TestLoad::closeAndExpectCleanEnd(LessonProgram &program)
{
    GuiPinger wm(program.window().toUInt());
    wm.requestClose();
    QVERIFY(program.process().waitForFinished(30000));
    const QByteArray errors = program.process().readAllStandardError();
    QVERIFY2(!errors.contains("Sanitizer"), errors.constData());
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
}

void TestLoad::thousandClicksAcrossThePages()
{
    LessonProgram program;
    QVERIFY(program.isValid());
    int mode = 0;
    for (const WindowPlaces::LessonPlace &lesson : m_places->lessons()) {
        QVERIFY(program.writeFile(relativePath(lesson.audioFile),
                                  AmrFixtures::encode(Band::Narrow, mode % 8, mode % 2, 15)));
        ++mode;
    }
    program.process().setProcessChannelMode(QProcess::ForwardedOutputChannel);
    // AddressSanitizer holds up to 256 MB of freed memory back to catch late uses; a small hold
    // lets the memory figure mean what it says.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + ":quarantine_size_mb=4");
    program.setEnvironment(env);
    QVERIFY(program.start());
    // Waits about time: the memory a second after the start, when the sound module is loaded,
    // and with the first lesson well under way.
    QTest::qWait(1000);
    const qint64 atStart = program.residentKb();
    QVERIFY(program.click(m_places->lessons().first().click));
    QTest::qWait(1500);
    const qint64 afterFirst = program.residentKb();

    // The clicks go out in runs of a hundred, from one xdotool each, 20 ms apart (xdotool's
    // own pause after a click is 100 ms).
    GuiPinger pinger(program.window().toUInt());
    pinger.start(20);
    QList<QList<const WindowPlaces::LessonPlace *>> byPage(m_places->pageCount());
    QList<const WindowPlaces::LessonPlace *> windowRow;
    for (const WindowPlaces::LessonPlace &lesson : m_places->lessons())
        (lesson.page < 0 ? windowRow : byPage[lesson.page]).append(&lesson);
    auto addClick = [&](QStringList &args, const QPoint &p) {
        args << "mousemove"
             << "--window" << program.window() << QString::number(p.x()) << QString::number(p.y())
             << "click"
             << "--delay"
             << "1"
             << "1"
             << "sleep"
             << "0.019";
    };
    int lessonClicks = 0, tabClicks = 0;
    QElapsedTimer clock;
    clock.start();
    while (lessonClicks < 1000) {
        QStringList args;
        for (int n = 0; n < 100 && lessonClicks < 1000; ++n) {
            const int page = lessonClicks / 10 % m_places->pageCount();
            if (lessonClicks % 10 == 0) {
                addClick(args, m_places->tab(page));
                ++tabClicks;
            }
            const auto &row = lessonClicks % 5 == 4 ? windowRow : byPage[page];
            addClick(args, row[lessonClicks / 3 % row.size()]->click);
            ++lessonClicks;
        }
        QVERIFY(LessonProgram::run(QStringLiteral("xdotool"), args, nullptr, 60000));
        QVERIFY(program.isRunning());
    }
    const qint64 clickMs = clock.elapsed();
    QTest::qWait(2500); // a wait about time: the last lesson's three plays, in real time
    const GuiPinger::Stats ping = pinger.stop();
    const qint64 atEnd = program.residentKb();
    qInfo("%d lesson clicks and %d tab clicks in %lld ms (%.1f a second)", lessonClicks, tabClicks,
          clickMs, (lessonClicks + tabClicks) * 1000.0 / clickMs);
    qInfo("resident memory: %lld KiB after start, %lld KiB after the first lesson, %lld KiB after "
          "all clicks",
          atStart, afterFirst, atEnd);
    qInfo("GUI thread answered %d pings, slowest %.1f ms, median %.1f ms, %d lost", ping.count,
          ping.maxMs, ping.medianMs, ping.lost);
    QVERIFY(program.isRunning());
    QVERIFY(program.windowsTitled(playerDialog).isEmpty());
    QVERIFY(program.windowsTitled(runtimeErrorBox).isEmpty());
    QCOMPARE(ping.lost, 0);
    // Far off only: caches and the allocator's own keeping move it a little.
    QVERIFY2(atEnd - afterFirst < 32 * 1024, "memory grew with the clicks");
    closeAndExpectCleanEnd(program);
}

void TestLoad::twoCopiesPlayTogether()
{
    // 2 s (three plays: 6 s) for the second copy to start and be clicked in; longer where the
    // build runs slower, as its start then takes seconds.
    const QByteArray longLesson =
        AmrFixtures::encode(Band::Narrow, 7, false, 100 * testTimeScale());
    const QByteArray shortLesson = AmrFixtures::encode(Band::Narrow, 4, false, 25);
    LessonProgram first, second;
    QVERIFY(first.writeFile(QStringLiteral("TARIKH-GHERAAT.amr"), longLesson));
    QVERIFY(second.writeFile(QStringLiteral("NEMLOR/01-ghavaed.amr"), shortLesson));
    SinkRecorder recorder;
    QVERIFY(recorder.start(first.filePath(QStringLiteral("monitor.raw"))));
    // With no window manager the window mapped last is on top and takes the clicks: the second
    // copy starts while the first plays.
    QVERIFY(first.start());
    QVERIFY(first.click(m_places->lesson(QStringLiteral("Option94")).click));
    QVERIFY(second.start());
    QVERIFY(second.click(m_places->lesson(QStringLiteral("Option136")).click));
    const Samples a = SoundMatch::expected(longLesson, 3);
    const Samples b = SoundMatch::expected(shortLesson, 3);
    QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound() >= qint64(a.size()) / 8 + 200, 60000);
    const Samples rec = recorder.stop();
    QVERIFY(first.isRunning());
    QVERIFY(second.isRunning());
    QVERIFY(first.windowsTitled(playerDialog).isEmpty());
    QVERIFY(second.windowsTitled(playerDialog).isEmpty());

    // The sink adds the two: the first alone until the second begins, then their sum.
    QVERIFY(a.size() > b.size() * 2);
    const qint64 atA = SoundMatch::locate(rec, a, SoundMatch::firstSound(rec) - 800,
                                          SoundMatch::firstSound(rec) + 800);
    NEMLOR_VERIFY_FOUND(atA, rec, a, SoundMatch::firstSound(rec) - 800,
                        SoundMatch::firstSound(rec) + 800);
    const qint64 cut = SoundMatch::firstMismatch(rec, atA, a);
    QVERIFY2(cut > 0, "the second copy was not heard");
    Samples rest(rec.begin() + atA, rec.begin() + qMin<qint64>(rec.size(), atA + qint64(a.size())));
    for (size_t i = 0; i < rest.size(); ++i)
        rest[i] = qint16(rest[i] - a[i]);
    // Two roundings now: one step each.
    qint64 atB = -1;
    for (qint64 o = qMax<qint64>(0, cut - 800); o < cut + 800 && atB < 0; ++o) {
        bool same = o + qint64(b.size()) <= qint64(rest.size());
        for (qint64 i = 0; same && i < qint64(b.size()); ++i)
            same = qAbs(rest[size_t(o + i)] - b[size_t(i)]) <= 2;
        if (same)
            atB = o;
    }
    QVERIFY2(atB >= 0, "the second copy's three plays are not in the mix");
    qInfo("the second copy began %.0f ms into the first", atB / 8.0);
}

void TestLoad::closingMidLessonEndsProcessAndSound()
{
    LessonProgram program;
    QVERIFY(program.writeFile(QStringLiteral("TARIKH-GHERAAT.amr"),
                              AmrFixtures::encode(Band::Narrow, 7, false, 250))); // 5 s
    SinkRecorder recorder;
    QVERIFY(recorder.start(program.filePath(QStringLiteral("monitor.raw"))));
    QVERIFY(program.start());
    QVERIFY(program.click(m_places->lesson(QStringLiteral("Option94")).click));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.msSinceSound() >= 1000, 30000); // mid-lesson

    GuiPinger wm(program.window().toUInt());
    QSignalSpy finished(&program.process(), &QProcess::finished);
    const qint64 closedAt = recorder.elapsedMs();
    wm.requestClose();
    QVERIFY(finished.wait(30000));
    const qint64 endedAt = recorder.elapsedMs();
    QTest::qWait(500); // a wait about time: half a second more of the sink, silent or not
    const Samples rec = recorder.stop();
    QVERIFY(!program.isRunning());
    QCOMPARE(program.process().exitCode(), 0);

    // Its quiet gaps are not quite silent: the last sample that is not zero is the lesson's.
    qint64 last = qint64(rec.size()) - 1;
    while (last >= 0 && rec[size_t(last)] == 0)
        --last;
    QVERIFY2(last >= 0, "the lesson was not heard");
    // The first piece that shows the silence after it.
    const qint64 soundEndedAt = recorder.arrivalMs(last + 1);
    // The sound's end is seen late by the capture's own latency: an upper bound.
    qInfo("after the close: the process ended in %lld ms, the sound within %lld ms",
          endedAt - closedAt, soundEndedAt - closedAt);
    QVERIFY2(endedAt - closedAt < 2000, "the process outlived its window");
    QVERIFY2(soundEndedAt - closedAt < 2000, "the sound outlived the window");
}

QTEST_MAIN(TestLoad)
#include "tst_load.moc"
