/*
 * Makes test speech by running espeak-ng and sox as child processes, and derives changed takes
 * from it in memory. Fixtures that need a tool write a WAV under the caller's folder, run the
 * program on it and load the result as a Voice; the others work on the samples directly and return
 * a new Voice, leaving their input as it was. Failures of the tools come back as text in `error`.
 * Noise comes from generators with given seeds, so a test sees the same noise on every run. Mixed
 * results are clamped to the 16-bit range, because a plain conversion would not limit a loud
 * sample.
 */
#include "speechfixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <SoundTouch.h>
#include <cmath>

namespace SpeechFixtures
{

// espeak-ng's data with its voice variants' stress lengths left out (`stressAdd`): a variant
// then changes the voice, not the length of its stressed vowels, so that the same text at the
// same pace gives the same phone lengths in every voice. Empty where it cannot be made.
static QString evenStressData()
{
    // Made once per process, on first use, and shared by all later calls; a failure is kept as
    // well, as an empty string. The temporary folder is static too, so the data outlives this
    // function and is removed when the process ends.
    static const QString made = [] {
        static QTemporaryDir root;
        QProcess version;
        version.start(QStringLiteral("espeak-ng"), {QStringLiteral("--version")});
        if (!root.isValid() || !version.waitForFinished(10000))
            return QString();
        const auto found = QRegularExpression(QStringLiteral("Data at: (\\S+)"))
                               .match(QString::fromLocal8Bit(version.readAllStandardOutput()));
        const QDir system(found.captured(1));
        if (!found.hasMatch() || !system.exists(QStringLiteral("voices/!v")))
            return QString();
        const QDir data(root.filePath(QStringLiteral("espeak-ng-data")));
        // Links each entry of `from` into `to` except the one named, whose place is left free for
        // a real folder that can be filled differently.
        const auto linkAll = [](const QDir &from, const QDir &to, const QString &except) {
            to.mkpath(QStringLiteral("."));
            for (const QFileInfo &entry :
                 from.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
                if (entry.fileName() != except)
                    QFile::link(entry.absoluteFilePath(), to.filePath(entry.fileName()));
        };
        // Only the folders on the way to the variants are real: the data folder, then voices, then
        // !v. Everything beside them is a link, so just the variant files are rewritten and the
        // system's own data is not touched.
        linkAll(system, data, QStringLiteral("voices"));
        linkAll(QDir(system.filePath(QStringLiteral("voices"))),
                QDir(data.filePath(QStringLiteral("voices"))), QStringLiteral("!v"));
        const QDir variants(system.filePath(QStringLiteral("voices/!v")));
        const QDir even(data.filePath(QStringLiteral("voices/!v")));
        even.mkpath(QStringLiteral("."));
        for (const QFileInfo &entry : variants.entryInfoList(QDir::Files)) {
            QFile in(entry.absoluteFilePath()), out(even.filePath(entry.fileName()));
            if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
                return QString();
            for (const QByteArray &line : in.readAll().split('\n'))
                if (!line.trimmed().startsWith("stressAdd"))
                    out.write(line + '\n');
        }
        // The parent of espeak-ng-data, not that folder itself, is what espeak-ng's --path option
        // expects.
        return root.path();
    }();
    return made;
}

// Runs a program to its end, for at most a minute, and counts a failed start, a timeout, a crash
// and a non-zero exit code all as failure. espeak-ng gets the adjusted data path in front of its
// arguments; other programs run as given.
static bool run(const QString &program, const QStringList &givenArguments, QString &error)
{
    QStringList arguments = givenArguments;
    if (program == QLatin1String("espeak-ng")) {
        const QString data = evenStressData();
        if (data.isEmpty()) {
            error = QStringLiteral("espeak-ng: its data could not be copied");
            return false;
        }
        arguments.prepend(QStringLiteral("--path=") + data);
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error =
            program + QLatin1String(": ") + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}

// The file name is a hash of text, voice and pace, so different speech can share one folder. sox
// runs with -D, which turns dithering off and so adds no random noise, and converts to 8000 Hz
// mono, the form AMR-NB takes.
Voice lesson(const QString &dir, const QString &text, QString &error, const QString &voice,
             int wordsPerMinute)
{
    const QString name = QString::number(qHash(text + voice + QString::number(wordsPerMinute)), 16);
    const QString wav = QDir(dir).filePath(name + QLatin1String(".wav"));
    const QString amr = QDir(dir).filePath(name + QLatin1String(".amr"));
    if (!run(QStringLiteral("espeak-ng"),
             {"-v", voice, "-s", QString::number(wordsPerMinute), "-w", wav, text}, error) ||
        !run(QStringLiteral("sox"),
             {"-D", "-q", wav, "-r", "8000", "-c", "1", "-t", "amr-nb", "-C", "7", amr}, error))
        return Voice();
    return Voice::load(amr, error);
}

// The pitch is part of the hashed name but the rate is not: the same speech at a second rate
// reuses the file names, while a Voice already returned keeps the samples it loaded.
Voice spoken(const QString &dir, const QString &text, QString &error, const QString &voice,
             int wordsPerMinute, int rate, int pitch)
{
    const QString name = QString::number(
        qHash(text + voice + QString::number(wordsPerMinute) + QString::number(pitch)), 16);
    const QString wav = QDir(dir).filePath(name + QLatin1String(".wav"));
    const QString take = QDir(dir).filePath(name + QLatin1String("-take.wav"));
    if (!run(QStringLiteral("espeak-ng"),
             {"-v", voice, "-s", QString::number(wordsPerMinute), "-p", QString::number(pitch),
              "-w", wav, text},
             error) ||
        !run(QStringLiteral("sox"),
             {"-D", "-q", wav, "-r", QString::number(rate), "-c", "1", "-b", "16", take}, error))
        return Voice();
    return Voice::load(take, error);
}

// The name is used as given, so "a.amr" leaves "a.amr.wav" beside it. The type is passed to sox
// explicitly and does not depend on the name's ending.
QString encodeLesson(const QString &dir, const QString &name, const Voice &voice, QString &error)
{
    const QString wav = writeWav(dir, name + QLatin1String(".wav"), voice);
    const QString amr = QDir(dir).filePath(name);
    if (wav.isEmpty()) {
        error = QStringLiteral("cannot write ") + name;
        return QString();
    }
    if (!run(QStringLiteral("sox"), {"-D", "-q", wav, "-t", "amr-nb", "-C", "7", amr}, error))
        return QString();
    return amr;
}

QString writeWav(const QString &dir, const QString &name, const Voice &voice)
{
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // Two bytes a sample. One second at 8000 Hz gives 16000 data bytes, a RIFF size of 16036 (the
    // 44-byte header less its first 8 bytes, plus the data) and a byte rate of 16000.
    const quint32 data = quint32(voice.samples.size() * 2);
    QByteArray head(44, 0);
    char *h = head.data();
    memcpy(h, "RIFF", 4);
    qToLittleEndian<quint32>(36 + data, h + 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);
    qToLittleEndian<quint16>(1, h + 22);
    qToLittleEndian<quint32>(quint32(voice.rate), h + 24);
    qToLittleEndian<quint32>(quint32(voice.rate * 2), h + 28);
    qToLittleEndian<quint16>(2, h + 32);
    qToLittleEndian<quint16>(16, h + 34);
    memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(data, h + 40);
    file.write(head);
    QByteArray body(data, 0);
    for (size_t i = 0; i < voice.samples.size(); ++i)
        qToLittleEndian<qint16>(voice.samples[i], body.data() + 2 * i);
    file.write(body);
    return path;
}

// Runs `samples` through SoundTouch set up as the player sets it up for speech.
static std::vector<qint16> touch(const qint16 *samples, size_t count, int rate, double tempo,
                                 double semitones)
{
    soundtouch::SoundTouch st;
    st.setSampleRate(uint(rate));
    st.setChannels(1);
    st.setTempo(tempo);
    st.setPitchSemiTones(semitones);
    st.setSetting(SETTING_SEQUENCE_MS, 40);
    st.setSetting(SETTING_SEEKWINDOW_MS, 15);
    st.setSetting(SETTING_OVERLAP_MS, 8);
    std::vector<float> in(count);
    for (size_t i = 0; i < count; ++i)
        in[i] = samples[i] / 32768.0f;
    st.putSamples(in.data(), uint(count));
    // SoundTouch works in overlapping sequences and holds back the last samples until flushed;
    // without this the end of the sound would be missing.
    st.flush();
    std::vector<qint16> out;
    float buffer[4096];
    // Output comes in blocks of up to 4096 samples until none are left. The pitch change can push
    // a peak past full scale, hence the clamp: 1.0 would become 32768, one more than a qint16
    // holds.
    while (uint got = st.receiveSamples(buffer, 4096))
        for (uint i = 0; i < got; ++i)
            out.push_back(qint16(qBound(-32768L, std::lrint(buffer[i] * 32768.0f), 32767L)));
    // SoundTouch's flush pads: keep the length the tempo asks for.
    out.resize(size_t(std::lround(count / tempo)), 0);
    return out;
}

Voice stretched(const Voice &voice, double fromMs, double toMs, double factor, double &madeMs)
{
    const size_t from = size_t(fromMs * voice.rate / 1000);
    const size_t to = qMin(voice.samples.size(), size_t(toMs * voice.rate / 1000));
    Voice out;
    out.rate = voice.rate;
    out.samples.assign(voice.samples.begin(), voice.samples.begin() + qint64(from));
    const auto middle = touch(voice.samples.data() + from, to - from, voice.rate, 1.0 / factor, 0);
    out.samples.insert(out.samples.end(), middle.begin(), middle.end());
    out.samples.insert(out.samples.end(), voice.samples.begin() + qint64(to), voice.samples.end());
    madeMs = middle.size() * 1000.0 / voice.rate;
    return out;
}

// Only whole periods are added or dropped, so the length reached can differ from the one asked
// for. With 200 ms, a factor of 1.5 and a period of 8 ms, 12.5 periods round to 13, which adds 104
// ms and sets `madeMs` to 304. At least one period must lie before the place of the change.
Voice heldFor(const Voice &voice, double fromMs, double toMs, double factor, double periodMs,
              double &madeMs)
{
    const double period = periodMs * voice.rate / 1000;
    const int periods = int(std::lround(std::abs(factor - 1) * (toMs - fromMs) / periodMs));
    // The product is rounded, not the single period, so that no error adds up: at 8000 Hz a period
    // of 8.33 ms is 66.67 samples, and three of them make 200 samples, where three rounded ones
    // would make 201.
    const size_t span = size_t(std::lround(periods * period));
    const size_t p = size_t(std::lround(period));
    const size_t middle = size_t((fromMs + toMs) / 2 * voice.rate / 1000);
    Voice out;
    out.rate = voice.rate;
    if (factor > 1) {
        // The period before the middle, again and again: a voice holding its vowel.
        out.samples.assign(voice.samples.begin(), voice.samples.begin() + qint64(middle));
        // The remainder is taken by the unrounded period for the same reason: repeats stay in step
        // with the real pitch even when a period is not a whole number of samples.
        for (size_t i = 0; i < span; ++i)
            out.samples.push_back(voice.samples[middle - p + size_t(std::fmod(double(i), period))]);
        out.samples.insert(out.samples.end(), voice.samples.begin() + qint64(middle),
                           voice.samples.end());
    } else {
        // Whole periods about the middle left out, the join faded over the period before it.
        const size_t cutFrom = middle - span / 2;
        out.samples.assign(voice.samples.begin(), voice.samples.begin() + qint64(cutFrom));
        // The weight moves from the sound before the cut to the sound one span later. By the last
        // step it is almost wholly the sample just before the place where the rest is appended, so
        // the join makes no click.
        for (size_t i = 0; i < p; ++i) {
            const double w = double(i) / double(p);
            const size_t at = cutFrom - p + i;
            out.samples[at] = qint16((1 - w) * voice.samples[at] + w * voice.samples[at + span]);
        }
        out.samples.insert(out.samples.end(), voice.samples.begin() + qint64(cutFrom + span),
                           voice.samples.end());
    }
    madeMs = (toMs - fromMs) +
             (double(out.samples.size()) - double(voice.samples.size())) * 1000.0 / voice.rate;
    return out;
}

Voice shifted(const Voice &voice, double semitones)
{
    // SoundTouch's first sequence comes out rough: give it silence to start on, then drop that.
    const Voice padded = delayed(voice, 200);
    // At 8000 Hz the 200 ms are 1600 samples. Tempo 1.0 keeps the padded length, so dropping as
    // many from the front leaves the voice's own length and timing.
    const size_t pad = padded.samples.size() - voice.samples.size();
    const auto all =
        touch(padded.samples.data(), padded.samples.size(), voice.rate, 1.0, semitones);
    Voice out;
    out.rate = voice.rate;
    out.samples.assign(all.begin() + qint64(pad), all.end());
    return out;
}

Voice delayed(const Voice &voice, int silenceMs)
{
    Voice out;
    out.rate = voice.rate;
    out.samples.assign(size_t(silenceMs * voice.rate / 1000), 0);
    out.samples.insert(out.samples.end(), voice.samples.begin(), voice.samples.end());
    return out;
}

// The file names are fixed, so a second call in the same folder overwrites the first one's files;
// the result has been loaded by then.
Voice resampled(const QString &dir, const Voice &voice, int rate, QString &error)
{
    const QString from = writeWav(dir, QStringLiteral("before-resampling.wav"), voice);
    const QString to = QDir(dir).filePath(QStringLiteral("resampled.wav"));
    if (!run(QStringLiteral("sox"), {"-D", "-q", from, "-r", QString::number(rate), to}, error))
        return Voice();
    return Voice::load(to, error);
}

Voice noise(const Voice &like)
{
    double power = 0;
    for (qint16 s : like.samples)
        power += double(s) * s;
    // The divisor is at least 1, so an empty voice gives a level of 0 and not a division by zero.
    // Even noise between -1 and 1 has an rms of 1/√3, which the factor √3 below makes up for: for
    // an rms of 1000 the samples spread to about ±1732.
    const double rms = std::sqrt(power / qMax<size_t>(1, like.samples.size()));
    QRandomGenerator random(16);
    Voice out;
    out.rate = like.rate;
    for (size_t i = 0; i < like.samples.size(); ++i)
        out.samples.push_back(qint16(
            qBound(-32768.0, (random.generateDouble() * 2 - 1) * rms * std::sqrt(3.0), 32767.0)));
    return out;
}

Voice withNoise(const Voice &voice, double snrDb)
{
    const Voice hiss = noise(voice);
    // Decibels of amplitude: 20 dB below gives a gain of 0.1. The noise is measured against the
    // whole voice, silence included, unlike in withRoom.
    const double gain = std::pow(10.0, -snrDb / 20);
    Voice out = voice;
    for (size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = qint16(qBound(-32768.0, out.samples[i] + gain * hiss.samples[i], 32767.0));
    return out;
}

static double soundRms(const Voice &voice)
{
    // The loudest 100 ms, less 6 dB: the level of the voice's sound, whatever the silence
    // around it.
    const size_t block = size_t(qMax(1, voice.rate / 10));
    double loudest = 0;
    // Blocks overlap by half, so a loud moment on the border of one lies inside the next: at 8000
    // Hz, 800 samples in steps of 400. A voice shorter than one block gives 0, and then no room
    // noise is added. Halving the amplitude is the 6 dB.
    for (size_t at = 0; at + block <= voice.samples.size(); at += block / 2) {
        double power = 0;
        for (size_t i = at; i < at + block; ++i)
            power += double(voice.samples[i]) * voice.samples[i];
        loudest = qMax(loudest, power / double(block));
    }
    return std::sqrt(loudest) / 2;
}

// Scales the noise to an rms of 1 whatever its colour, so that the caller's gain alone sets how
// loud it is.
static std::vector<double> roomNoise(size_t count, Colour colour, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<double> out(count);
    double b0 = 0, b1 = 0, b2 = 0, brown = 0;
    for (size_t i = 0; i < count; ++i) {
        const double white = random.generateDouble() * 2 - 1;
        if (colour == Colour::White) {
            out[i] = white;
        } else if (colour == Colour::Pink) {
            // Paul Kellet's economy filter.
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            out[i] = b0 + b1 + b2 + white * 0.1848;
        } else {
            // A running sum of white noise that loses a little at each step; without the 0.995 it
            // could wander ever further from zero.
            brown = 0.995 * brown + white * 0.1;
            out[i] = brown;
        }
    }
    double power = 0;
    for (double v : out)
        power += v * v;
    const double rms = std::sqrt(power / double(qMax<size_t>(1, count)));
    for (double &v : out)
        v /= rms > 0 ? rms : 1;
    return out;
}

Voice withRoom(const Voice &voice, Colour colour, double snrDb, quint32 seed)
{
    const std::vector<double> room = roomNoise(voice.samples.size(), colour, seed);
    // A sound level of 2000 at 20 dB gives noise with an rms of 200.
    const double gain = soundRms(voice) * std::pow(10.0, -snrDb / 20);
    Voice out = voice;
    for (size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = qint16(qBound(-32768.0, out.samples[i] + gain * room[i], 32767.0));
    return out;
}

Voice lateInRoom(const Voice &voice, int lateMs, Colour colour, double snrDb)
{
    Voice late = delayed(voice, lateMs);
    const std::vector<double> room = roomNoise(late.samples.size(), colour, 11);
    // The level comes from the voice before the delay, while the noise is made for the delayed
    // length, so the silence in front is filled as well.
    const double gain = soundRms(voice) * std::pow(10.0, -snrDb / 20);
    for (size_t i = 0; i < late.samples.size(); ++i)
        late.samples[i] = qint16(qBound(-32768.0, late.samples[i] + gain * room[i], 32767.0));
    return late;
}

// A gain of 20 dB is ten times the amplitude: 1000 becomes 10000, while 5000 is cut off at 32767,
// as an overdriven recording would be.
Voice louder(const Voice &voice, double db)
{
    const double gain = std::pow(10.0, db / 20);
    Voice out = voice;
    for (qint16 &s : out.samples)
        s = qint16(qBound(-32768.0, std::round(s * gain), 32767.0));
    return out;
}

Voice throughSox(const QString &dir, const Voice &voice, const QStringList &effect, QString &error)
{
    const QString from = writeWav(dir, QStringLiteral("before-effect.wav"), voice);
    const QString to = QDir(dir).filePath(QStringLiteral("after-effect.wav"));
    // -R makes sox use the same random numbers on every run, so an effect that needs some gives
    // the same take each time.
    if (!run(QStringLiteral("sox"), QStringList{"-D", "-q", "-R", from, to} + effect, error))
        return Voice();
    Voice out = Voice::load(to, error);
    // An effect's tail (reverb's) is the room's, not the take's: keep the take's length.
    out.samples.resize(voice.samples.size(), 0);
    return out;
}

Voice silence(const Voice &like)
{
    Voice out;
    out.rate = like.rate;
    out.samples.assign(like.samples.size(), 0);
    return out;
}

} // namespace SpeechFixtures
