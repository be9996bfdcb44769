#include "amrfixtures.h"
#include "compare/voicecomparison.h"
#include "speechfixtures.h"

#include <QTemporaryDir>
#include <QTest>
#include <numeric>

// Held sounds measured against truth made here: a take that differs from the teacher in the
// voice, the pitch, the room or the band, but not in length, must come out at 1.00 with no mark;
// one held sound said 1.3x or 0.75x as long must come out so.
class TestHeldSounds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void conditions_data();
    void conditions();
    void otherVoices_data();
    void otherVoices();
    void edits_data();
    void edits();
    void echoes_data();
    void echoes();
    void wholeSet();

private:
    Voice teacher(const QString &name) const { return m_teachers.value(name); }
    // Checks `take` against `t` where every true ratio is 1.00 but, when `edited` >= 0, that of
    // held sound `edited`, which is `editedRatio`. `pitch` is the true shift, NAN if unknown.
    void check(const Voice &t, const Voice &take, int edited, double editedRatio, double pitch);

    QTemporaryDir m_dir;
    QHash<QString, Voice> m_teachers;
    int m_measured = 0;
    int m_within = 0;
    int m_notMeasured = 0;
    int m_pitched = 0;
    int m_pitchWithin = 0;
    double m_highestCost = 0;
    QString m_highestCostTake;
    QStringList m_outside;
};

static const QString passage = QStringLiteral("قوائد قرائت قرآن، تفخيم وترقيق");

void TestHeldSounds::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    m_teachers[QStringLiteral("lesson")] = SpeechFixtures::lesson(m_dir.path(), passage, error);
    QVERIFY2(!m_teachers[QStringLiteral("lesson")].samples.empty(), qPrintable(error));
    for (const char *name : {"sample_nb", "sample_wb"}) {
        const Voice v = Voice::load(AmrFixtures::sharedSamplesDir() + QLatin1Char('/') + name +
                                        QLatin1String(".amr"),
                                    error);
        QVERIFY2(!v.samples.empty(), qPrintable(error));
        m_teachers[QLatin1String(name)] = v;
    }
}

void TestHeldSounds::check(const Voice &t, const Voice &take, int edited, double editedRatio,
                           double pitch)
{
    const VoiceComparison self = VoiceComparison::compare(t, t);
    QVERIFY(self.matches());
    const VoiceComparison c = VoiceComparison::compare(t, take);
    QVERIFY2(c.matches(), qPrintable(QStringLiteral("cost %1").arg(c.cost())));
    if (c.cost() > m_highestCost) {
        m_highestCost = c.cost();
        m_highestCostTake = QString::fromLatin1(QTest::currentDataTag());
    }
    // The noisier voice's floor bounds both: the teacher's list may lose a faint held sound.
    QVERIFY2(c.stretches().size() <= self.stretches().size() &&
                 3 * c.stretches().size() >= 2 * self.stretches().size(),
             qPrintable(QStringLiteral("%1 held sounds of %2")
                            .arg(c.stretches().size())
                            .arg(self.stretches().size())));
    const HeldStretch *target = edited >= 0 ? &self.stretches()[size_t(edited)] : nullptr;
    // Every held sound counted for the whole set before this take's faults are reported.
    QStringList faults;
    bool editedListed = target == nullptr;
    for (size_t i = 0; i < c.stretches().size(); ++i) {
        const HeldStretch &s = c.stretches()[i];
        const bool isEdited = target && s.teacherFromMs < target->teacherToMs &&
                              s.teacherToMs > target->teacherFromMs;
        editedListed |= isEdited;
        const double want = isEdited ? editedRatio : 1.0;
        const QString where = QStringLiteral("held sound %1 (%2-%3 ms, %4 ms): ratio %5 ± %6 ms, "
                                             "want %7")
                                  .arg(i + 1)
                                  .arg(s.teacherFromMs)
                                  .arg(s.teacherToMs)
                                  .arg(s.teacherMs())
                                  .arg(s.ratio(), 0, 'f', 3)
                                  .arg(s.uncertaintyMs)
                                  .arg(want, 0, 'f', 3);
        qDebug().noquote() << where << "verdict" << int(s.verdict);
        const double bound = qMax(0.05, 20.0 / s.teacherMs());
        if (isEdited && (!s.isMeasured() || qAbs(s.ratio() - want) > bound))
            faults << QStringLiteral("the edited ") + where;
        // The worst a learner can be told: a mark where the length was right.
        if (want == 1.0 && s.verdict != HeldStretch::Verdict::Fine &&
            s.verdict != HeldStretch::Verdict::NotMeasured)
            faults << QStringLiteral("a false mark on ") + where;
        if (!s.isMeasured()) {
            ++m_notMeasured;
            continue;
        }
        ++m_measured;
        if (qAbs(s.ratio() - want) <= bound)
            ++m_within;
        else
            m_outside << QString::fromLatin1(QTest::currentDataTag()) + QLatin1String(": ") + where;
        if (!std::isnan(pitch) && !std::isnan(s.pitchDifference)) {
            ++m_pitched;
            if (qAbs(s.pitchDifference - pitch) <= 0.3)
                ++m_pitchWithin;
            else
                m_outside << QString::fromLatin1(QTest::currentDataTag()) + QLatin1String(": ") +
                                 where +
                                 QStringLiteral(": pitch %1, want %2")
                                     .arg(s.pitchDifference, 0, 'f', 2)
                                     .arg(pitch);
            // An octave slip is never a learner's tune.
            if (qAbs(s.pitchDifference - pitch) > 1)
                faults
                    << where +
                           QStringLiteral(": pitch %1, want %2").arg(s.pitchDifference).arg(pitch);
        }
    }
    QVERIFY2(editedListed, "the edited held sound is listed");
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1String("; "))));
}

// The teacher's own speech through a room, a band or a pitch shift: every ratio is 1.00.
void TestHeldSounds::conditions_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("amount");
    using Row = std::tuple<const char *, const char *, double>;
    const Row rows[] = {
        {"same", "same", 0},
        {"+1 semitone", "pitch", 1},
        {"+3 semitones", "pitch", 3},
        {"-2 semitones", "pitch", -2},
        {"-4 semitones", "pitch", -4},
        {"white 15 dB", "white", 15},
        {"white 25 dB", "white", 25},
        {"pink 15 dB", "pink", 15},
        {"pink 20 dB", "pink", 20},
        {"brown 15 dB", "brown", 15},
        {"brown 25 dB", "brown", 25},
        {"reverb", "reverb", 40},
        {"telephone", "telephone", 0},
        {"-12 dB", "gain", -12},
        {"other rate", "rate", 0},
        {"0.5 s late in a room", "late", 500},
        {"1.2 s late in a room", "late", 1200},
        {"1.5 s late in a room", "late", 1500},
    };
    for (const char *source : {"lesson", "sample_nb", "sample_wb"})
        for (const auto &[name, kind, amount] : rows)
            QTest::addRow("%s, %s", source, name) << source << kind << amount;
}

void TestHeldSounds::conditions()
{
    QFETCH(QString, source);
    QFETCH(QString, kind);
    QFETCH(double, amount);
    using SpeechFixtures::Colour;
    const Voice t = teacher(source);
    Voice take = t;
    double pitch = 0;
    QString error;
    if (kind == QLatin1String("pitch")) {
        take = SpeechFixtures::shifted(t, amount);
        pitch = amount;
    } else if (kind == QLatin1String("white")) {
        take = SpeechFixtures::withRoom(t, Colour::White, amount);
    } else if (kind == QLatin1String("pink")) {
        take = SpeechFixtures::withRoom(t, Colour::Pink, amount);
    } else if (kind == QLatin1String("brown")) {
        take = SpeechFixtures::withRoom(t, Colour::Brown, amount);
    } else if (kind == QLatin1String("reverb")) {
        take = SpeechFixtures::throughSox(m_dir.path(), t,
                                          {"reverb", QString::number(amount), "50", "60"}, error);
    } else if (kind == QLatin1String("telephone")) {
        take = SpeechFixtures::throughSox(m_dir.path(), t, {"sinc", "300-3400"}, error);
    } else if (kind == QLatin1String("gain")) {
        take = SpeechFixtures::louder(t, amount);
    } else if (kind == QLatin1String("rate")) {
        take = SpeechFixtures::resampled(m_dir.path(), t, t.rate == 8000 ? 16000 : 8000, error);
    } else if (kind == QLatin1String("late")) {
        take = SpeechFixtures::lateInRoom(t, int(amount), Colour::Pink, 20);
    }
    QVERIFY2(!take.samples.empty(), qPrintable(error));
    // A shift smears the pitch of a voice's first and last periods: the median holds.
    check(t, take, -1, 1.0, pitch);
}

// The same text at the same pace in other voices of espeak-ng, of both sexes and several
// languages, gives the same phone lengths (their variants' stress lengths left out, see
// SpeechFixtures): every ratio is 1.00.
void TestHeldSounds::otherVoices_data()
{
    QTest::addColumn<QString>("teacherVoice");
    QTest::addColumn<QString>("takeVoice");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("wordsPerMinute");
    QTest::addColumn<int>("takeRate"); // 0: an AMR lesson like the teacher's
    const QString english = QStringLiteral("She sells sea shells by the sea shore, all day long.");
    const QString german = QStringLiteral("Wir wollen heute Abend lange miteinander reden.");
    using Row = std::tuple<const char *, const char *, QString>;
    const Row rows[] = {
        {"fa", "fa+f4", passage}, {"fa", "fa+f2", passage}, {"fa+m3", "fa+f4", passage},
        {"en", "en+f3", english}, {"de", "de+f2", german},
    };
    for (const auto &[from, to, text] : rows)
        for (int wpm : {130, 170})
            for (int rate : {0, 8000, 16000})
                QTest::addRow("%s to %s, %d words a minute, %s", from, to, wpm,
                              rate == 0      ? "AMR"
                              : rate == 8000 ? "8 kHz WAV"
                                             : "16 kHz WAV")
                    << from << to << text << wpm << rate;
}

void TestHeldSounds::otherVoices()
{
    QFETCH(QString, teacherVoice);
    QFETCH(QString, takeVoice);
    QFETCH(QString, text);
    QFETCH(int, wordsPerMinute);
    QFETCH(int, takeRate);
    QString error;
    const Voice t = SpeechFixtures::lesson(m_dir.path(), text, error, teacherVoice, wordsPerMinute);
    QVERIFY2(!t.samples.empty(), qPrintable(error));
    // A learner's take is recorded, not coded.
    const Voice take =
        takeRate == 0 ? SpeechFixtures::lesson(m_dir.path(), text, error, takeVoice, wordsPerMinute)
                      : SpeechFixtures::spoken(m_dir.path(), text, error, takeVoice, wordsPerMinute,
                                               takeRate);
    QVERIFY2(!take.samples.empty(), qPrintable(error));
    check(t, take, -1, 1.0, NAN);
}

// One held sound at a time said 1.3x or 0.75x as long: the shortest (from 120 ms), one in the
// middle and the longest, in the lesson and in both recordings.
void TestHeldSounds::edits_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("which"); // 0 shortest, 1 middle, 2 longest
    QTest::addColumn<double>("factor");
    for (const char *source : {"lesson", "sample_nb", "sample_wb"})
        for (int which : {0, 1, 2})
            for (double factor : {1.3, 0.75})
                QTest::addRow("%s, %s held sound x%.2f", source,
                              which == 0   ? "shortest"
                              : which == 1 ? "middle"
                                           : "longest",
                              factor)
                    << source << which << factor;
}

void TestHeldSounds::edits()
{
    QFETCH(QString, source);
    QFETCH(int, which);
    QFETCH(double, factor);
    const Voice t = teacher(source);
    const VoiceComparison self = VoiceComparison::compare(t, t);
    QVERIFY(self.matches() && !self.stretches().empty());
    std::vector<int> order(self.stretches().size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return self.stretches()[size_t(a)].teacherMs() < self.stretches()[size_t(b)].teacherMs();
    });
    const int target = which == 0   ? order.front()
                       : which == 1 ? order[order.size() / 2]
                                    : order.back();
    const HeldStretch &s = self.stretches()[size_t(target)];
    // The period at the held sound's middle, from the teacher's own pitch.
    const VoiceFeatures features = VoiceFeatures::analyse(t);
    std::vector<float> hz;
    for (int f = int(s.teacherFromMs / 10); f < int(s.teacherToMs / 10); ++f)
        if (features.pitchHz[size_t(f)] > 0)
            hz.push_back(features.pitchHz[size_t(f)]);
    QVERIFY(!hz.empty());
    std::nth_element(hz.begin(), hz.begin() + qint64(hz.size() / 2), hz.end());
    double madeMs = 0;
    const Voice take = SpeechFixtures::heldFor(t, s.teacherFromMs, s.teacherToMs, factor,
                                               1000.0 / hz[hz.size() / 2], madeMs);
    const double truth = madeMs / s.teacherMs();
    QVERIFY(qAbs(truth - factor) < 0.05);
    check(t, take, target, truth, 0);
}

// One wall far off: the voice again, a fixed time later and fainter. Its echo must not be taken
// for the held sound going on: no mark at all. Kept out of the whole set's figures, where not
// measured is often the honest answer.
void TestHeldSounds::echoes_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<double>("decay");
    for (const char *source : {"lesson", "sample_nb", "sample_wb"})
        for (const auto &[delay, decay] : {std::pair{80, 0.3}, {130, 0.1}, {130, 0.25}, {200, 0.2}})
            QTest::addRow("%s, %d ms, %.2f", source, delay, decay) << source << delay << decay;
}

void TestHeldSounds::echoes()
{
    QFETCH(QString, source);
    QFETCH(int, delayMs);
    QFETCH(double, decay);
    const Voice t = teacher(source);
    QString error;
    const Voice take = SpeechFixtures::throughSox(
        m_dir.path(), t, {"echo", "0.8", "0.9", QString::number(delayMs), QString::number(decay)},
        error);
    QVERIFY2(!take.samples.empty(), qPrintable(error));
    const VoiceComparison c = VoiceComparison::compare(t, take);
    QVERIFY2(c.matches(), qPrintable(QStringLiteral("cost %1").arg(c.cost())));
    QStringList marks;
    for (const HeldStretch &s : c.stretches())
        if (s.verdict == HeldStretch::Verdict::TooShort ||
            s.verdict == HeldStretch::Verdict::TooLong)
            marks << QStringLiteral("%1-%2 ms: %3")
                         .arg(s.teacherFromMs)
                         .arg(s.teacherToMs)
                         .arg(s.ratio(), 0, 'f', 3);
    QVERIFY2(marks.isEmpty(), qPrintable(marks.join(QLatin1String("; "))));
}

// Over the whole set: 95 % of the measured held sounds within ±0.05 or ±20 ms of the truth.
void TestHeldSounds::wholeSet()
{
    if (m_measured + m_notMeasured < 100)
        QSKIP("the whole set was not run");
    qInfo().noquote() << m_measured << "measured," << m_within << "within the bound,"
                      << m_notMeasured << "not measured;" << m_pitchWithin << "of" << m_pitched
                      << "semitone figures within 0.3";
    qInfo().noquote() << "highest cost" << m_highestCost << m_highestCostTake;
    for (const QString &line : m_outside)
        qInfo().noquote() << line;
    QVERIFY(m_pitchWithin >= 0.95 * m_pitched);
    // Every take here is the passage: the threshold keeps its room above the costliest.
    QVERIFY(m_highestCost <= VoiceComparison::mismatchCost - 0.05);
    // Not measured is honest, but a window full of it tells the learner nothing.
    QVERIFY(m_notMeasured <= 0.14 * (m_measured + m_notMeasured));
    QVERIFY(m_within >= 0.95 * m_measured);
}

QTEST_GUILESS_MAIN(TestHeldSounds)
#include "tst_heldsounds.moc"
