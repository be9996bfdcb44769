// The real program under a headless display, set up from the keyboard as a learner would
// (xdotool keys to the focused window), then a real click on a lesson, and what the sound server
// played, recorded from its null sink's monitor. Runs inside scripts/with-test-env.
#include "amrfixtures.h"
#include "audio/amrfile.h"
#include "audio/pcmstream.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

using namespace AmrFormat;
using Samples = std::vector<qint16>;

namespace
{
constexpr int rate = 8000;
constexpr int loud = 64;
} // namespace

class TestPracticeKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void keysSetRepeatsAndPauseBeforeALesson();

private:
    bool xdotool(const QStringList &args, QByteArray *out = nullptr);

    QTemporaryDir m_dir;
    QByteArray m_lesson;
    QProcess m_program;
    QProcess m_parec;
};

bool TestPracticeKeys::xdotool(const QStringList &args, QByteArray *out)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void TestPracticeKeys::initTestCase()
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
    QCOMPARE(qEnvironmentVariableIntValue("NEMLOR_TEST_SINK_RATE"), rate);
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::copy(QStringLiteral(NEMLOR_BINARY_DIR "/nemlor"), m_dir.filePath("nemlor")));
    QFile::setPermissions(m_dir.filePath("nemlor"), QFile::ReadOwner | QFile::ExeOwner);
    m_lesson = AmrFixtures::encode(Band::Narrow, 7, true, 50); // 1 s
    QFile f(m_dir.filePath("TARIKH-GHERAAT.amr"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(m_lesson);
}

void TestPracticeKeys::cleanup()
{
    for (QProcess *p : {&m_parec, &m_program})
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished();
        }
}

void TestPracticeKeys::keysSetRepeatsAndPauseBeforeALesson()
{
    m_parec.setStandardOutputFile(m_dir.filePath("monitor.raw"));
    m_parec.start(QStringLiteral("parec"),
                  {"-d", qEnvironmentVariable("NEMLOR_TEST_SINK") + ".monitor", "--raw",
                   "--format=s16le", "--rate=8000", "--channels=1", "--latency-msec=10"});
    QVERIFY(m_parec.waitForStarted());

    m_program.setProgram(m_dir.filePath("nemlor"));
    m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_program.start();
    QVERIFY(m_program.waitForStarted());
    QByteArray out;
    QVERIFY2(xdotool({"search", "--sync", "--onlyvisible", "--pid",
                      QString::number(m_program.processId())},
                     &out),
             "the window did not appear");
    const QString window = QString::fromLatin1(out).split(u'\n', Qt::SkipEmptyParts).value(0);
    QTest::qWait(500);
    // Two plays (one fewer than three) and a pause of two seconds (the second choice after
    // none), from the keyboard, before any lesson: they carry over to the lesson clicked next.
    QVERIFY(xdotool({"windowfocus", "--sync", window}));
    QTest::qWait(200);
    QVERIFY(xdotool({"key", "--delay", "100", "ctrl+shift+r", "ctrl+g", "ctrl+g"}));
    QTest::qWait(300);
    // Option94, at its stored place: the mark is at the right end.
    QVERIFY(xdotool({"mousemove", "--window", window, "533", "42", "click", "1"}));
    QTest::qWait(1000 + 2000 + 1000 + 1500);
    QCOMPARE(m_program.state(), QProcess::Running);
    m_parec.terminate();
    m_parec.waitForFinished();

    const QByteArray raw = AmrFixtures::readFile(m_dir.filePath("monitor.raw"));
    Samples rec(size_t(raw.size() / 2));
    memcpy(rec.data(), raw.constData(), rec.size() * 2);
    PlaybackFailure failure;
    auto file = AmrFile::fromBytes(m_lesson, failure);
    PcmStream stream(*file);
    const QByteArray pcm = stream.readAll();
    Samples once(size_t(pcm.size() / 2));
    const auto *p = reinterpret_cast<const qint16 *>(pcm.constData());
    for (size_t i = 0; i < once.size(); ++i)
        once[i] = qint16(std::lrint(p[i] * 0.88)); // the stored volume
    Samples want = once;
    want.insert(want.end(), size_t(2 * rate), 0);
    want.insert(want.end(), once.begin(), once.end());

    auto firstLoud = [](const Samples &s) {
        qint64 i = 0;
        while (i < qint64(s.size()) && qAbs(s[size_t(i)]) < loud)
            ++i;
        return i;
    };
    const qint64 at = firstLoud(rec) - firstLoud(once);
    QVERIFY2(at > 0 && firstLoud(rec) < qint64(rec.size()), "nothing was heard");
    for (qint64 i = 0; i < qint64(want.size()); ++i)
        QVERIFY2(
            at + i < qint64(rec.size()) && qAbs(rec[size_t(at + i)] - want[size_t(i)]) <= 1,
            qPrintable(QStringLiteral("what was heard differs at %1 s").arg(i / double(rate))));
    for (qint64 i = at + qint64(want.size()); i < qint64(rec.size()); ++i)
        QVERIFY2(rec[size_t(i)] == 0, "sound after the second play");
}

QTEST_GUILESS_MAIN(TestPracticeKeys)
#include "tst_practicekeys.moc"
