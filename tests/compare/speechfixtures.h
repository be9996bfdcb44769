#pragma once

#include "compare/voice.h"

#include <QString>

// Real speech made in the test, and takes made from it with a known change.
namespace SpeechFixtures
{

// `text` spoken by espeak-ng in Persian and encoded as AMR-NB 12.2 kbit/s by sox, the way the
// demo lessons are made, then decoded as the player decodes it. Files go under `dir`.
// `voice` and `wordsPerMinute` are espeak-ng's: another voice stands for the learner. Its
// variants are read without their stress lengths, so that a variant keeps the phone lengths.
Voice lesson(const QString &dir, const QString &text, QString &error,
             const QString &voice = QStringLiteral("fa"), int wordsPerMinute = 150);
// The same speech as a learner's take would be recorded: WAV at `rate`, never coded.
// `pitch` is espeak-ng's (0-99, 50 its voice's own).
Voice spoken(const QString &dir, const QString &text, QString &error,
             const QString &voice = QStringLiteral("fa"), int wordsPerMinute = 150, int rate = 8000,
             int pitch = 50);
// `voice` encoded as the lessons are (AMR-NB 12.2 kbit/s by sox), as `name` under `dir`; its
// path, or empty with the reason in `error`.
QString encodeLesson(const QString &dir, const QString &name, const Voice &voice, QString &error);
// A take written as WAV (16-bit mono) under `dir`; its path.
QString writeWav(const QString &dir, const QString &name, const Voice &voice);

// Milliseconds [fromMs, toMs) played `factor` times as long, pitch kept (SoundTouch); the rest
// untouched. `madeMs` gets the stretched part's true length.
Voice stretched(const Voice &voice, double fromMs, double toMs, double factor, double &madeMs);
// The held sound [fromMs, toMs) said `factor` times as long by repeating or dropping whole
// periods (`periodMs`) at its middle, as a voice holds a vowel longer; its start and end are not
// touched. `madeMs` gets its true new length.
Voice heldFor(const Voice &voice, double fromMs, double toMs, double factor, double periodMs,
              double &madeMs);
// The whole voice `semitones` higher, its length kept.
Voice shifted(const Voice &voice, double semitones);
Voice delayed(const Voice &voice, int silenceMs);
// The same sound at another rate (sox), as a take recorded in the other band would be.
Voice resampled(const QString &dir, const Voice &voice, int rate, QString &error);
// White noise as loud as the voice, as long as it.
Voice noise(const Voice &like);
Voice silence(const Voice &like);
// The voice with white noise `snrDb` below it, as a microphone in a room adds.
Voice withNoise(const Voice &voice, double snrDb);

// Noise of a room: white, pink (-3 dB an octave) or brown (-6 dB an octave), from a fixed seed.
enum class Colour { White, Pink, Brown };
// `snrDb` below the voice's sound (its loudest tenth of a second's level, less 6 dB).
Voice withRoom(const Voice &voice, Colour colour, double snrDb, quint32 seed = 7);
// Starting `lateMs` late, the room's noise before it and throughout.
Voice lateInRoom(const Voice &voice, int lateMs, Colour colour, double snrDb);
Voice louder(const Voice &voice, double db);
// Through one of sox's effects (e.g. {"reverb", "50"}, or a telephone's band), at the same rate.
Voice throughSox(const QString &dir, const Voice &voice, const QStringList &effect, QString &error);

} // namespace SpeechFixtures
