#include "amrfixtures.h"
#include "compare/mfccanalyzer.h"
#include "compare/pitchtracker.h"
#include "compare/voice.h"
#include "speechfixtures.h"

#include <QTemporaryDir>
#include <aubio/aubio.h>

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <cmath>

// The pitch of voice-like tones is found where it is, at both rates; noise and silence are
// unvoiced; on real speech our YIN says what aubio's says.
class TestPitchTracker : public QObject
{
    Q_OBJECT

private slots:
    void tones_data();
    void tones();
    void unvoiced_data();
    void unvoiced();
    void likeAubio_data();
    void likeAubio();
};

// A glottal-like tone: ten harmonics falling off, as a held vowel has.
static std::vector<short> tone(double hz, int rate, double seconds)
{
    std::vector<short> s(size_t(rate * seconds));
    for (size_t i = 0; i < s.size(); ++i) {
        double v = 0;
        for (int h = 1; h <= 10 && h * hz < rate / 2; ++h)
            v += std::sin(2 * M_PI * hz * h * double(i) / rate) / h;
        s[i] = short(v * 6000);
    }
    return s;
}

void TestPitchTracker::tones_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<int>("rate");
    for (int rate : {8000, 16000})
        for (double hz : {85.0, 130.0, 210.0, 320.0})
            QTest::addRow("%g Hz at %d", hz, rate) << hz << rate;
}

void TestPitchTracker::tones()
{
    QFETCH(double, hz);
    QFETCH(int, rate);
    const auto s = tone(hz, rate, 1.0);
    const int frames = MfccAnalyzer::frameCount(int(s.size()), rate);
    const auto pitch = PitchTracker::track(s.data(), int(s.size()), rate, frames);
    QCOMPARE(int(pitch.size()), frames);
    // The last frames look past the end of the tone.
    std::vector<float> voiced;
    for (int f = 0; f < frames - 6; ++f)
        if (pitch[size_t(f)] > 0)
            voiced.push_back(pitch[size_t(f)]);
    QVERIFY2(voiced.size() >= size_t(frames - 6) * 95 / 100,
             qPrintable(QStringLiteral("%1 of %2 voiced").arg(voiced.size()).arg(frames)));
    for (float v : voiced)
        QVERIFY2(qAbs(12 * std::log2(v / hz)) < 0.1, qPrintable(QString::number(v)));
}

void TestPitchTracker::unvoiced_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("noise");
    for (int rate : {8000, 16000}) {
        QTest::addRow("noise at %d", rate) << rate << true;
        QTest::addRow("silence at %d", rate) << rate << false;
    }
}

void TestPitchTracker::unvoiced()
{
    QFETCH(int, rate);
    QFETCH(bool, noise);
    std::vector<short> s(size_t(rate), 0);
    QRandomGenerator random(3);
    if (noise)
        for (short &v : s)
            v = short(random.bounded(-8000, 8000));
    const int frames = MfccAnalyzer::frameCount(int(s.size()), rate);
    const auto pitch = PitchTracker::track(s.data(), int(s.size()), rate, frames);
    const auto voiced = std::count_if(pitch.begin(), pitch.end(), [](float p) { return p > 0; });
    QVERIFY2(voiced <= frames / 20,
             qPrintable(QStringLiteral("%1 of %2 voiced").arg(voiced).arg(frames)));
}

void TestPitchTracker::likeAubio_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("demo lesson, 8 kHz") << QStringLiteral("lesson");
    QTest::newRow("a person, 8 kHz") << QStringLiteral("sample_nb.amr");
    QTest::newRow("a person, 16 kHz") << QStringLiteral("sample_wb.amr");
}

void TestPitchTracker::likeAubio()
{
    QFETCH(QString, source);
    QTemporaryDir dir;
    QString error;
    const Voice voice =
        source == QLatin1String("lesson")
            ? SpeechFixtures::lesson(dir.path(), QStringLiteral("قوائد قرائت قرآن، تفخيم وترقيق"),
                                     error)
            : Voice::load(AmrFixtures::sharedSamplesDir() + QLatin1Char('/') + source, error);
    QVERIFY2(!voice.samples.empty(), qPrintable(error));
    const int rate = voice.rate;
    const int count = int(voice.samples.size());
    const int frames = MfccAnalyzer::frameCount(count, rate);
    const auto ours = PitchTracker::track(voice.samples.data(), count, rate, frames);

    // aubio's YIN over the same windows: its call k looks at the `buffer` samples that end at
    // (k + 1) * hop of what it was given, so it is given the voice from `skip` on.
    const int hop = rate * MfccAnalyzer::hopMs / 1000;
    const int window = rate * MfccAnalyzer::windowMs / 1000;
    const int buffer = rate / 1000 * PitchTracker::bufferMs;
    const int skip = buffer / 2 + window / 2 - hop;
    aubio_pitch_t *yin = new_aubio_pitch("yinfast", uint_t(buffer), uint_t(hop), uint_t(rate));
    aubio_pitch_set_unit(yin, "Hz");
    aubio_pitch_set_tolerance(yin, PitchTracker::threshold);
    aubio_pitch_set_silence(yin, PitchTracker::silenceDb);
    fvec_t *in = new_fvec(uint_t(hop));
    fvec_t *out = new_fvec(1);
    int both = 0, close = 0, compared = 0, agree = 0;
    for (int k = 0; k < frames; ++k) {
        for (int i = 0; i < hop; ++i) {
            const int at = skip + k * hop + i;
            in->data[i] = at < count ? voice.samples[size_t(at)] / 32768.0f : 0.0f;
        }
        aubio_pitch_do(yin, in, out);
        const float hz = out->data[0];
        const bool aubioVoiced = hz >= PitchTracker::minHz && hz <= PitchTracker::maxHz &&
                                 aubio_pitch_get_confidence(yin) >= PitchTracker::minConfidence;
        // The first windows reach before the start, where aubio has nothing yet.
        if (k * hop + window / 2 < buffer / 2 || k >= frames - buffer / hop)
            continue;
        ++compared;
        const bool ourVoiced = ours[size_t(k)] > 0;
        agree += aubioVoiced == ourVoiced;
        if (aubioVoiced && ourVoiced) {
            ++both;
            close += qAbs(12 * std::log2(ours[size_t(k)] / hz)) < 0.1;
        }
    }
    del_fvec(in);
    del_fvec(out);
    del_aubio_pitch(yin);
    qInfo("%d frames: voicing agrees on %d; voiced in both %d, the same pitch on %d", compared,
          agree, both, close);
    QVERIFY(both >= compared / 5);
    // aubio hears silence by the newest 10 ms of its window, we by the middle 10 ms: they part
    // at the edges of sounds.
    QVERIFY(agree >= compared * 92 / 100);
    QVERIFY(close >= both * 98 / 100);
}

QTEST_GUILESS_MAIN(TestPitchTracker)
#include "tst_pitchtracker.moc"
