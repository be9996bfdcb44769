// The real program under a headless display, real clicks on lessons, and what the sound server
// really played, recorded from its null sink's monitor. Runs inside scripts/with-test-env.
#include "amrfixtures.h"
#include "audio/amrfile.h"
#include "audio/pcmstream.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <vector>

using namespace AmrFormat;
using Samples = std::vector<qint16>;

namespace
{
// Two lessons that stay visible on every page, with their places in the form.
struct Button {
    const char *name;
    int x, y, w, h;
};
const Button option94{"Option94", 448, 32, 105, 20};   // \TARIKH-GHERAAT.amr
const Button option136{"Option136", 312, 32, 105, 20}; // \NEMLOR\01-ghavaed.amr

constexpr int tolerance = 1; // rounding of the volume scaling
constexpr int loud = 64;
} // namespace

class TestLessonSound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void lessonPlaysThreeTimesAtVolume88();
    void secondLessonCutsTheFirst();

private:
    bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr);
    void startProgram();
    void startRecording();
    Samples stopRecording();
    void click(const Button &b);
    static Samples scaled(const QByteArray &amr, int plays);
    static qint64 locate(const Samples &rec, const Samples &want, qint64 from, qint64 to);
    static qint64 firstMismatch(const Samples &rec, qint64 at, const Samples &want);
    static bool silent(const Samples &rec, qint64 from, qint64 to);

    QTemporaryDir m_dir;
    QByteArray m_lessonA, m_lessonB;
    QProcess m_program;
    QProcess m_parec;
    QString m_window;
    int m_rate = 8000;
};

bool TestLessonSound::run(const QString &program, const QStringList &args, QByteArray *out)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void TestLessonSound::initTestCase()
{
    const bool ready = qEnvironmentVariableIsSet("NEMLOR_TEST_SINK") &&
                       qEnvironmentVariableIsSet("DISPLAY") &&
                       !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty() &&
                       !QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty();
    if (!ready) {
        if (qgetenv("CI") == "true")
            QFAIL("no test sound server or display: run inside scripts/with-test-env");
        QSKIP("needs scripts/with-test-env (a display, xdotool and a PulseAudio null sink)");
    }
    m_rate = qEnvironmentVariableIntValue("NEMLOR_TEST_SINK_RATE");
    QCOMPARE(m_rate, 8000); // the lessons' own rate: then the capture is exact
    QCOMPARE(qEnvironmentVariableIntValue("NEMLOR_TEST_SINK_CHANNELS"), 1);

    // The program folder is the executable's: the binary with its data beside it.
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::copy(QStringLiteral(NEMLOR_BINARY_DIR "/nemlor"), m_dir.filePath("nemlor")));
    QFile::setPermissions(m_dir.filePath("nemlor"), QFile::ReadOwner | QFile::ExeOwner);
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("NEMLOR")));
    // A 2 s recording made with silence compression, and 4.36 s of someone else's.
    m_lessonA = AmrFixtures::encode(Band::Narrow, 7, true, 100);
    m_lessonB = AmrFixtures::readFile(AmrFixtures::sharedSamplesDir() + "/sample_nb.amr");
    QVERIFY(!m_lessonB.isEmpty());
    for (const auto &[name, bytes] : {std::pair{"TARIKH-GHERAAT.amr", m_lessonA},
                                      std::pair{"NEMLOR/01-ghavaed.amr", m_lessonB}}) {
        QFile f(m_dir.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
}

void TestLessonSound::cleanup()
{
    if (m_parec.state() != QProcess::NotRunning) {
        m_parec.kill();
        m_parec.waitForFinished();
    }
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished();
    }
}

void TestLessonSound::startProgram()
{
    m_program.setProgram(m_dir.filePath("nemlor"));
    m_program.setWorkingDirectory(QDir::tempPath()); // not the program folder: it must not matter
    m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_program.start();
    QVERIFY(m_program.waitForStarted());
    QByteArray out;
    QVERIFY2(
        run(QStringLiteral("xdotool"),
            {"search", "--sync", "--onlyvisible", "--pid", QString::number(m_program.processId())},
            &out),
        "the window did not appear");
    m_window = QString::fromLatin1(out).split(u'\n', Qt::SkipEmptyParts).value(0);
    QVERIFY(!m_window.isEmpty());
    QTest::qWait(500); // mapped and painted
}

void TestLessonSound::startRecording()
{
    m_parec.setStandardOutputFile(m_dir.filePath("monitor.raw"));
    m_parec.start(QStringLiteral("parec"),
                  {"-d", qEnvironmentVariable("NEMLOR_TEST_SINK") + ".monitor", "--raw",
                   "--format=s16le", "--rate=" + QString::number(m_rate), "--channels=1",
                   "--latency-msec=10"});
    QVERIFY(m_parec.waitForStarted());
    QTest::qWait(300);
}

Samples TestLessonSound::stopRecording()
{
    m_parec.terminate();
    m_parec.waitForFinished();
    // For a look at a failure: NEMLOR_KEEP_RECORDING=/tmp/x keeps /tmp/x and the lesson beside it.
    if (const QString keep = qEnvironmentVariable("NEMLOR_KEEP_RECORDING"); !keep.isEmpty()) {
        QFile::remove(keep);
        QFile::copy(m_dir.filePath("monitor.raw"), keep);
        QFile::remove(keep + ".amr");
        QFile::copy(m_dir.filePath("TARIKH-GHERAAT.amr"), keep + ".amr");
    }
    const QByteArray raw = AmrFixtures::readFile(m_dir.filePath("monitor.raw"));
    Samples s(size_t(raw.size() / 2));
    memcpy(s.data(), raw.constData(), s.size() * 2);
    return s;
}

void TestLessonSound::click(const Button &b)
{
    // Right to left: the mark is at the right end, the caption just left of it.
    QVERIFY(run(QStringLiteral("xdotool"),
                {"mousemove", "--window", m_window, QString::number(b.x + b.w - 20),
                 QString::number(b.y + b.h / 2), "click", "1"}));
}

Samples TestLessonSound::scaled(const QByteArray &amr, int plays)
{
    PlaybackFailure failure;
    auto file = AmrFile::fromBytes(amr, failure);
    PcmStream stream(*file);
    const QByteArray pcm = stream.readAll();
    const auto *p = reinterpret_cast<const qint16 *>(pcm.constData());
    Samples once(size_t(pcm.size() / 2));
    for (size_t i = 0; i < once.size(); ++i)
        once[i] = qint16(std::lrint(p[i] * 0.88));
    Samples all;
    for (int k = 0; k < plays; ++k)
        all.insert(all.end(), once.begin(), once.end());
    return all;
}

qint64 TestLessonSound::firstMismatch(const Samples &rec, qint64 at, const Samples &want)
{
    for (qint64 i = 0; i < qint64(want.size()); ++i)
        if (at + i >= qint64(rec.size()) || qAbs(rec[size_t(at + i)] - want[size_t(i)]) > tolerance)
            return i;
    return -1;
}

// Where `want` begins in the recording, searching offsets in [from, to).
qint64 TestLessonSound::locate(const Samples &rec, const Samples &want, qint64 from, qint64 to)
{
    const Samples head(want.begin(), want.begin() + qMin<qsizetype>(want.size(), 1600));
    for (qint64 o = qMax<qint64>(0, from); o < qMin<qint64>(to, rec.size()); ++o)
        if (qAbs(rec[size_t(o)] - head[0]) <= tolerance && firstMismatch(rec, o, head) < 0)
            return o;
    return -1;
}

bool TestLessonSound::silent(const Samples &rec, qint64 from, qint64 to)
{
    for (qint64 i = qMax<qint64>(0, from); i < qMin<qint64>(to, rec.size()); ++i)
        if (rec[size_t(i)] != 0)
            return false;
    return true;
}

void TestLessonSound::lessonPlaysThreeTimesAtVolume88()
{
    startRecording();
    startProgram();
    QTest::qWait(500);
    click(option94);
    const Samples want = scaled(m_lessonA, 3);
    QTest::qWait(int(want.size() * 1000 / m_rate) + 2000);
    QCOMPARE(m_program.state(), QProcess::Running);
    const Samples rec = stopRecording();

    // Nothing before the click: the player is idle at start.
    qint64 first = 0;
    while (first < qint64(rec.size()) && qAbs(rec[size_t(first)]) < loud)
        ++first;
    QVERIFY2(first < qint64(rec.size()), "nothing was heard");
    const qint64 at = locate(rec, want, first - 800, first + 800);
    QVERIFY2(at >= 0, "what was heard does not begin like the lesson at volume 88");
    QVERIFY(silent(rec, 0, at - 1));
    const qint64 miss = firstMismatch(rec, at, want);
    QVERIFY2(miss < 0, qPrintable(QStringLiteral("the three plays differ from the decoded lesson "
                                                 "at %1 s of %2 s")
                                      .arg(miss / double(m_rate))
                                      .arg(want.size() / double(m_rate))));
    // Then silence, for the rest of the recording (at least a second).
    const qint64 end = at + qint64(want.size());
    QVERIFY(qint64(rec.size()) - end > m_rate);
    QVERIFY2(silent(rec, end, rec.size()), "sound after the third play");
}

void TestLessonSound::secondLessonCutsTheFirst()
{
    startRecording();
    startProgram();
    click(option94);
    QTest::qWait(1000);
    click(option136);
    const Samples wantB = scaled(m_lessonB, 3);
    QTest::qWait(int(wantB.size() * 1000 / m_rate) + 2000);
    QCOMPARE(m_program.state(), QProcess::Running);
    const Samples rec = stopRecording();

    const Samples wantA = scaled(m_lessonA, 3);
    qint64 first = 0;
    while (first < qint64(rec.size()) && qAbs(rec[size_t(first)]) < loud)
        ++first;
    const qint64 atA = locate(rec, wantA, first - 800, first + 800);
    QVERIFY2(atA >= 0, "the first lesson was not heard");
    const qint64 cut = firstMismatch(rec, atA, wantA);
    QVERIFY(cut > 0);
    // The first lesson played until the second click, about a second in.
    QVERIFY2(cut > m_rate * 3 / 10 && cut < m_rate * 15 / 10,
             qPrintable(QStringLiteral("the first lesson played %1 s").arg(cut / double(m_rate))));
    const qint64 atB = locate(rec, wantB, atA + cut - 1, atA + cut + m_rate / 2);
    QVERIFY2(atB >= 0, "the second lesson did not start from its beginning");
    // Nothing of the first after the cut: silence until the second begins, soon.
    QVERIFY(silent(rec, atA + cut, atB));
    qDebug("gap between the lessons: %.1f ms", (atB - atA - cut) * 1000.0 / m_rate);
    QVERIFY(atB - atA - cut < m_rate / 10);
    QCOMPARE(firstMismatch(rec, atB, wantB), -1);
    const qint64 end = atB + qint64(wantB.size());
    QVERIFY(qint64(rec.size()) - end > m_rate);
    QVERIFY2(silent(rec, end, rec.size()), "sound after the third play");
}

QTEST_GUILESS_MAIN(TestLessonSound)
#include "tst_lessonsound.moc"
