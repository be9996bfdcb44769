/*
 * Plays a comparison through the real audio output and checks the recorded samples against the two
 * voices. The take is the lesson itself put off by a known delay, so the matching moment can be
 * worked out in samples. Recording starts before the click and stops only after playback ends; the
 * place where the teacher's part is found in it then anchors the checks of the gap and the take.
 */
#include "audio/defaultaudiooutput.h"
#include "compare/comparewindow.h"
#include "sinkrecorder.h"
#include "soundmatch.h"
#include "speechfixtures.h"

#include <QTemporaryDir>
#include <QTest>

// A click in the compare window, heard through the test's sound server: the teacher from the
// clicked moment, a short gap, then the take from the matching moment.
class TestCompareSound : public QObject
{
    Q_OBJECT

private slots:
    void clickHeard();
};

void TestCompareSound::clickHeard()
{
    if (!SinkRecorder::available())
        QSKIP("no test sound server");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString error;
    const Voice lesson =
        SpeechFixtures::lesson(dir.path(), QStringLiteral("قوائد قرائت قرآن، تفخيم وترقيق"), error);
    QVERIFY2(!lesson.samples.empty(), qPrintable(error));
    const int delayMs = 700;
    const Voice take = SpeechFixtures::delayed(lesson, delayMs);

    CompareWindow window(lesson, take, &DefaultAudioOutput::make); // heard on the sink
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.isComparedOnScreen());
    SinkRecorder recorder;
    QVERIFY(recorder.start(dir.filePath(QStringLiteral("monitor.raw"))));
    // The offsets below are counted at the lesson's rate and used as indexes into the recording,
    // so the two rates must be equal.
    QCOMPARE(recorder.rate(), lesson.rate);

    using Lane = CompareLanes::Lane;
    const QRectF r = window.lanes()->laneRect(Lane::Teacher);
    const QPoint at(int(window.lanes()->xAt(Lane::Teacher, 500)), int(r.center().y()));
    QTest::mouseClick(window.lanes(), Qt::LeftButton, {}, at);
    QVERIFY(window.isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isPlaying(), 15000);
    QTest::qWait(300); // a wait about time: parec's own latency
    const SoundMatch::Samples heard = recorder.stop();

    const int rate = lesson.rate;
    // Read back from the pixel, since cutting the position to a whole pixel can move the click off
    // 500 ms.
    const double clickedMs = window.lanes()->msAt(Lane::Teacher, at.x());
    const qint64 teacherFrom = qint64(clickedMs) * rate / 1000;
    // Ends 10 ms before the full play time (80 samples at 8000 Hz); the silence check at the end
    // adds them back.
    const qint64 length = qint64(CompareWindow::playMs) * rate / 1000 - rate / 100;
    const SoundMatch::Samples teacherPart(lesson.samples.begin() + teacherFrom,
                                          lesson.samples.begin() + teacherFrom + length);
    const qint64 first = SoundMatch::locate(heard, teacherPart, 0, qint64(heard.size()));
    NEMLOR_VERIFY_FOUND(first, heard, teacherPart, 0, qint64(heard.size()));
    NEMLOR_VERIFY_HEARD(heard, first, teacherPart);

    // The take from 700 ms further on in its own time, within 20 ms.
    const qint64 gapEnd =
        first + qint64(CompareWindow::playMs + CompareWindow::gapMs) * rate / 1000;
    qint64 found = -1;
    // Only the start within the take varies, sample by sample (160 either way at 8000 Hz); its
    // place in the recording stays fixed at gapEnd, so a gap of another length fails.
    for (qint64 d = -rate / 50; d <= rate / 50 && found < 0; ++d) {
        const qint64 from = teacherFrom + qint64(delayMs) * rate / 1000 + d;
        const SoundMatch::Samples takePart(take.samples.begin() + from,
                                           take.samples.begin() + from + rate / 2);
        if (SoundMatch::firstMismatch(heard, gapEnd, takePart) < 0)
            found = from;
    }
    QVERIFY2(found >= 0, "the take was heard after the gap, from the matching moment");
    QVERIFY(SoundMatch::silent(heard, first + length + rate / 100, gapEnd - 1));
}

QTEST_MAIN(TestCompareSound)
#include "tst_comparesound.moc"
