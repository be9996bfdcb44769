#include "amrfixtures.h"
#include "compare/voicecomparison.h"
#include "speechfixtures.h"

#include <QTemporaryDir>
#include <QTest>
#include <cmath>

// The take against the teacher, with truth made here from real speech: a demo lesson as the
// program makes it (8 kHz) and a recording of a person (16 kHz).
class TestVoiceComparison : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void takes_data();
    void takes();
    void notMatching_data();
    void notMatching();
    void anotherVoice_data();
    void anotherVoice();
    void cancelled();
    void tooLong();
    void loadsFiles_data();
    void loadsFiles();
    void loadsMissingFile();

private:
    Voice teacher(const QString &source);

    QTemporaryDir m_dir;
    Voice m_lesson;
    Voice m_otherLesson;
    Voice m_person;
};

// The threshold's room on either side: a take a little unlike these must still fall right.
static constexpr double margin = 0.05;

// Steady tones of `like`'s length (hertz and amplitude each), changing pitch by a fifth every
// `noteMs` if that is not 0: a hum, or a tune without a voice.
static Voice tones(const Voice &like, std::initializer_list<std::pair<double, double>> partials,
                   int noteMs)
{
    Voice v;
    v.rate = like.rate;
    v.samples.resize(like.samples.size());
    for (size_t i = 0; i < v.samples.size(); ++i) {
        const double t = double(i) / v.rate;
        const int note = noteMs > 0 ? int(t * 1000 / noteMs) % 4 : 0;
        const double step = std::pow(1.5, note % 2) * (note >= 2 ? 0.75 : 1.0);
        double x = 0;
        for (const auto &[hz, amplitude] : partials)
            x += amplitude * std::sin(2 * M_PI * hz * step * t);
        v.samples[i] = qint16(qBound(-32767.0, x * 32767, 32767.0));
    }
    return v;
}

void TestVoiceComparison::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    m_lesson = SpeechFixtures::lesson(m_dir.path(),
                                      QStringLiteral("قوائد قرائت قرآن، تفخيم وترقيق"), error);
    QVERIFY2(!m_lesson.samples.empty(), qPrintable(error));
    m_otherLesson =
        SpeechFixtures::lesson(m_dir.path(), QStringLiteral("همزه وصل، نون ساکن"), error);
    QVERIFY2(!m_otherLesson.samples.empty(), qPrintable(error));
    m_person =
        Voice::load(AmrFixtures::sharedSamplesDir() + QLatin1String("/sample_wb.amr"), error);
    QVERIFY2(!m_person.samples.empty(), qPrintable(error));
    QCOMPARE(m_person.rate, 16000);
}

Voice TestVoiceComparison::teacher(const QString &source)
{
    return source == QLatin1String("lesson") ? m_lesson : m_person;
}

void TestVoiceComparison::takes_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("change");
    for (const char *source : {"lesson", "person"})
        for (const char *change :
             {"same", "stretched", "shifted", "delayed", "other rate", "noisy"})
            QTest::addRow("%s %s", source, change) << source << change;
}

void TestVoiceComparison::takes()
{
    QFETCH(QString, source);
    QFETCH(QString, change);
    const Voice t = teacher(source);
    const VoiceComparison self = VoiceComparison::compare(t, t);
    QVERIFY(self.matches());
    QVERIFY2(self.stretches().size() >= 2, "the passage holds at least two held sounds");
    for (const auto &s : self.stretches())
        QVERIFY(s.teacherMs() >= VoiceComparison::minStretchMs);

    // The longest held sound is the one stretched.
    size_t longest = 0;
    for (size_t i = 0; i < self.stretches().size(); ++i)
        if (self.stretches()[i].teacherMs() > self.stretches()[longest].teacherMs())
            longest = i;
    const HeldStretch &target = self.stretches()[longest];

    Voice take = t;
    double wantRatio = 1.0;
    double wantPitch = 0.0;
    // SoundTouch's shift smears the onsets by some tens of milliseconds: lengths are not its
    // truth.
    bool lengthsKnown = true;
    if (change == QLatin1String("stretched")) {
        double madeMs = 0;
        take = SpeechFixtures::stretched(t, target.teacherFromMs, target.teacherToMs, 1.25, madeMs);
        wantRatio = madeMs / target.teacherMs();
        QVERIFY(qAbs(wantRatio - 1.25) < 0.01);
    } else if (change == QLatin1String("shifted")) {
        take = SpeechFixtures::shifted(t, 2.0);
        wantPitch = 2.0;
        lengthsKnown = false;
    } else if (change == QLatin1String("delayed")) {
        take = SpeechFixtures::delayed(t, 700);
    } else if (change == QLatin1String("noisy")) {
        // A room's hiss 20 dB below the voice: held to the same bound as the clean takes.
        take = SpeechFixtures::withNoise(t, 20);
    } else if (change == QLatin1String("other rate")) {
        QString error;
        take = SpeechFixtures::resampled(m_dir.path(), t, t.rate == 8000 ? 16000 : 8000, error);
        QVERIFY2(!take.samples.empty(), qPrintable(error));
        QCOMPARE_NE(take.rate, t.rate);
    }

    const VoiceComparison c = VoiceComparison::compare(t, take);
    qDebug() << source << change << "cost" << c.cost();
    QVERIFY(c.matches());
    QVERIFY2(c.cost() <= VoiceComparison::mismatchCost - margin,
             qPrintable(QString::number(c.cost())));
    QCOMPARE(c.stretches().size(), self.stretches().size());
    int measured = 0;
    for (size_t i = 0; i < c.stretches().size(); ++i) {
        const HeldStretch &s = c.stretches()[i];
        const double want = i == longest ? wantRatio : 1.0;
        // Uncertain boundaries are said so, never shown wrong; the stretched one is measured.
        QVERIFY(s.isMeasured() || i != longest);
        if (!s.isMeasured())
            continue;
        ++measured;
        // Boundaries fall on 10 ms frames in either voice: two of them, at worst, on the
        // shortest held sounds.
        QVERIFY2(!lengthsKnown || qAbs(s.ratio() - want) <= qMax(0.05, 20 / s.teacherMs()),
                 qPrintable(QStringLiteral("stretch %1 at %2 ms: ratio %3, want %4")
                                .arg(i)
                                .arg(s.teacherFromMs)
                                .arg(s.ratio())
                                .arg(want)));
        // Held sounds under 150 ms: their pitch is held to the whole truth set's share in
        // tst_heldsounds, a tenth of a second of it being onset and end.
        if (s.teacherMs() <= 150)
            continue;
        QVERIFY2(qAbs(s.pitchDifference - wantPitch) <= 0.3,
                 qPrintable(QStringLiteral("stretch %1 at %2 ms: pitch %3, want %4")
                                .arg(i)
                                .arg(s.teacherFromMs)
                                .arg(s.pitchDifference)
                                .arg(wantPitch)));
    }
    QVERIFY(4 * measured >= 3 * int(c.stretches().size()));
    if (change == QLatin1String("delayed"))
        QVERIFY(qAbs(c.stretches()[0].takeFromMs - c.stretches()[0].teacherFromMs - 700) <= 20);
}

void TestVoiceComparison::notMatching_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("take");
    for (const char *source : {"lesson", "person"})
        for (const char *take : {"other", "noise", "hum", "music", "silence"})
            QTest::addRow("%s against %s", source, take) << source << take;
}

void TestVoiceComparison::notMatching()
{
    QFETCH(QString, source);
    QFETCH(QString, take);
    const Voice t = teacher(source);
    Voice other;
    if (take == QLatin1String("other"))
        other = source == QLatin1String("lesson") ? m_otherLesson : m_lesson;
    else if (take == QLatin1String("noise"))
        other = SpeechFixtures::noise(t);
    else if (take == QLatin1String("hum"))
        other = tones(t, {{100, 0.2}, {200, 0.1}, {300, 0.05}}, 0);
    else if (take == QLatin1String("music"))
        other = tones(t, {{262, 0.1}, {330, 0.08}, {392, 0.08}}, 400);
    else
        other = SpeechFixtures::silence(t);
    const VoiceComparison c = VoiceComparison::compare(t, other);
    qDebug() << source << take << "cost" << c.cost();
    // Silence is not another passage: the learner is told that nothing was heard.
    QCOMPARE(c.outcome(), take == QLatin1String("silence") ? VoiceComparison::Outcome::NothingHeard
                                                           : VoiceComparison::Outcome::NotMatching);
    QVERIFY(c.stretches().empty());
    QVERIFY2(take == QLatin1String("silence") || c.cost() >= VoiceComparison::mismatchCost + margin,
             qPrintable(QString::number(c.cost())));
}

// A learner's voice is not the teacher's: espeak-ng's other voices, slower and faster, match
// when they say the passage and do not when they say another lesson.
void TestVoiceComparison::anotherVoice_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<int>("wordsPerMinute");
    for (const char *voice : {"fa+m7", "fa+f4", "fa+klatt", "fa+whisper"})
        for (int wpm : {110, 190})
            QTest::addRow("%s, %d words a minute", voice, wpm) << voice << wpm;
}

void TestVoiceComparison::anotherVoice()
{
    QFETCH(QString, voice);
    QFETCH(int, wordsPerMinute);
    QString error;
    const Voice same =
        SpeechFixtures::lesson(m_dir.path(), QStringLiteral("قوائد قرائت قرآن، تفخيم وترقيق"),
                               error, voice, wordsPerMinute);
    QVERIFY2(!same.samples.empty(), qPrintable(error));
    const Voice other = SpeechFixtures::lesson(m_dir.path(), QStringLiteral("همزه وصل، نون ساکن"),
                                               error, voice, wordsPerMinute);
    QVERIFY2(!other.samples.empty(), qPrintable(error));
    const VoiceComparison c = VoiceComparison::compare(m_lesson, same);
    const VoiceComparison o = VoiceComparison::compare(m_lesson, other);
    qDebug() << voice << wordsPerMinute << "cost" << c.cost() << "other lesson" << o.cost();
    QVERIFY(c.matches());
    QVERIFY(!c.stretches().empty());
    QCOMPARE(o.outcome(), VoiceComparison::Outcome::NotMatching);
    QVERIFY2(c.cost() <= VoiceComparison::mismatchCost - margin,
             qPrintable(QString::number(c.cost())));
    QVERIFY2(o.cost() >= VoiceComparison::mismatchCost + margin,
             qPrintable(QString::number(o.cost())));
}

// Two whole lessons of many minutes would take too long: said so at once, before any analysis.
void TestVoiceComparison::tooLong()
{
    Voice lesson;
    lesson.samples.assign(size_t(8000 * 60 * 8), 1000);
    const VoiceComparison c = VoiceComparison::compare(lesson, lesson);
    QCOMPARE(c.outcome(), VoiceComparison::Outcome::TooLong);
    QCOMPARE(c.teacher().frames, 0);
}

void TestVoiceComparison::cancelled()
{
    std::atomic_bool cancel{true};
    const VoiceComparison c = VoiceComparison::compare(m_lesson, m_lesson, &cancel);
    QCOMPARE(c.outcome(), VoiceComparison::Outcome::Cancelled);
}

// A take as WAV, a lesson as AMR; anything else is refused with a reason, never a crash.
void TestVoiceComparison::loadsFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("samples"); // -1: refused

    const auto wav = [](int rate, int channels, int bits, int count, int claimed) {
        QByteArray b("RIFF\0\0\0\0WAVEfmt ", 16);
        const auto put32 = [&](quint32 v) { b.append(reinterpret_cast<const char *>(&v), 4); };
        const auto put16 = [&](quint16 v) { b.append(reinterpret_cast<const char *>(&v), 2); };
        put32(16);
        put16(1);
        put16(quint16(channels));
        put32(quint32(rate));
        put32(quint32(rate * channels * bits / 8));
        put16(quint16(channels * bits / 8));
        put16(quint16(bits));
        b.append("data");
        put32(quint32(claimed * 2));
        b.append(QByteArray(count * 2, '\x01'));
        return b;
    };
    QTest::newRow("wav 16 kHz") << wav(16000, 1, 16, 1600, 1600) << 16000 << 1600;
    QTest::newRow("wav 8 kHz") << wav(8000, 1, 16, 800, 800) << 8000 << 800;
    QTest::newRow("wav cut short") << wav(16000, 1, 16, 1000, 1600) << 16000 << 1000;
    QTest::newRow("wav stereo") << wav(16000, 2, 16, 1600, 1600) << 0 << -1;
    QTest::newRow("wav 44.1 kHz") << wav(44100, 1, 16, 1600, 1600) << 0 << -1;
    QTest::newRow("wav 8 bit") << wav(8000, 1, 8, 1600, 1600) << 0 << -1;
    QTest::newRow("riff, no format")
        << QByteArray("RIFF\0\0\0\0WAVEdata\4\0\0\0abcd", 24) << 0 << -1;
    QTest::newRow("not sound") << QByteArray("just some text") << 0 << -1;
    QTest::newRow("empty") << QByteArray() << 0 << -1;
    QTest::newRow("amr") << AmrFixtures::readFile(AmrFixtures::sharedSamplesDir() +
                                                  QLatin1String("/sample_nb.amr"))
                         << 8000 << 218 * 160;
}

void TestVoiceComparison::loadsFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, rate);
    QFETCH(int, samples);
    const QString path = m_dir.filePath(QStringLiteral("file"));
    QVERIFY(AmrFixtures::writeFile(path, bytes));
    QString error;
    const Voice v = Voice::load(path, error);
    if (samples < 0) {
        QVERIFY(v.samples.empty());
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(v.rate, rate);
    QCOMPARE(int(v.samples.size()), samples);
}

void TestVoiceComparison::loadsMissingFile()
{
    QString error;
    const Voice v = Voice::load(m_dir.filePath(QStringLiteral("none.wav")), error);
    QVERIFY(v.samples.empty());
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestVoiceComparison)
#include "tst_voicecomparison.moc"
