/*
 * Feeds one second of synthetic sound to PitchTracker and checks what it reports for each frame.
 * The tests take the frame count from MfccAnalyzer and hand it to the tracker, and tones() also
 * checks that as many pitches come back. A value above zero counts as voiced. Both tests run from
 * tables of rows, so a new rate or pitch needs only a new row.
 */
#include "audio/analysis/mfccanalyzer.h"
#include "audio/analysis/pitchtracker.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <cmath>

// The pitch of voice-like tones is found where it is, at both rates; noise and silence are
// unvoiced.
class TestPitchTracker : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each _data slot first, then the slot of the same name once per row.
    void tones_data();
    void tones();
    void unvoiced_data();
    void unvoiced();
};

// A glottal-like tone: ten harmonics falling off, as a held vowel has.
static std::vector<short> tone(double hz, int rate, double seconds)
{
    std::vector<short> s(size_t(rate * seconds));
    for (size_t i = 0; i < s.size(); ++i) {
        double v = 0;
        // Harmonics from half the rate up would fold back as false tones, so they are left out.
        // The weights 1/h add up to less than 3, so 6000 times the sum stays below 18000 and fits
        // a short.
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
    // With 98 frames, 92 are looked at and 87 must be voiced.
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
    // The fixed seed gives the same noise on every run.
    QRandomGenerator random(3);
    if (noise)
        for (short &v : s)
            v = short(random.bounded(-8000, 8000));
    const int frames = MfccAnalyzer::frameCount(int(s.size()), rate);
    const auto pitch = PitchTracker::track(s.data(), int(s.size()), rate, frames);
    const auto voiced = std::count_if(pitch.begin(), pitch.end(), [](float p) { return p > 0; });
    // One frame in twenty may be wrongly voiced, rounded down: 4 of 98.
    QVERIFY2(voiced <= frames / 20,
             qPrintable(QStringLiteral("%1 of %2 voiced").arg(voiced).arg(frames)));
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestPitchTracker)
#include "tst_pitchtracker.moc"
