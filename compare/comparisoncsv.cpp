/*
 * Turns a comparison into CSV text, either as a string or, for a command-line run, loaded from two
 * recordings and printed. The outcome decides first: a matching take gets the column names and a
 * row per held stretch, any other a single sentence. Names and cells are written in separate
 * places and must keep the same order.
 */
#include "comparisoncsv.h"

#include <QStringList>
#include <QTextStream>
#include <cstdio>

namespace ComparisonCsv
{

QString header()
{
    return QStringLiteral("sound,teacher_start_ms,teacher_end_ms,take_start_ms,take_end_ms,"
                          "teacher_ms,take_ms,ratio,semitones,mark,confidence");
}

QString mark(const HeldStretch &s)
{
    switch (s.verdict) {
    case HeldStretch::Verdict::Fine:
        return QStringLiteral("fine");
    case HeldStretch::Verdict::TooShort:
        return QStringLiteral("too short");
    case HeldStretch::Verdict::TooLong:
        return QStringLiteral("too long");
    // Leaves the switch for the shared return, which also catches a value outside the enum.
    case HeldStretch::Verdict::NotMeasured:
        break;
    }
    return QStringLiteral("not measured");
}

QString text(const VoiceComparison &c)
{
    switch (c.outcome()) {
    case VoiceComparison::Outcome::Matching:
        break;
    case VoiceComparison::Outcome::NothingHeard:
        return QStringLiteral("nothing heard\n");
    case VoiceComparison::Outcome::TooLong:
        return QStringLiteral("too long to compare\n");
    case VoiceComparison::Outcome::NotMatching:
    case VoiceComparison::Outcome::Cancelled:
        return QStringLiteral("does not match\n");
    }
    QString out = header() + QLatin1Char('\n');
    // Each value is rounded by itself, so a length can differ from end minus start: 100.4 to 200.6
    // gives 100, 201 and a length of 100.
    const auto ms = [](double v) { return QString::number(qRound64(v)); };
    int n = 0;
    for (const HeldStretch &s : c.stretches()) {
        // An unmeasured stretch keeps its row, with the take's times, length and ratio left empty;
        // the semitones cell depends on NAN alone.
        const bool measured = s.isMeasured();
        QStringList cells;
        cells << QString::number(++n) << ms(s.teacherFromMs) << ms(s.teacherToMs)
              << (measured ? ms(s.takeFromMs) : QString())
              << (measured ? ms(s.takeToMs) : QString()) << ms(s.teacherMs())
              << (measured ? ms(s.takeMs()) : QString())
              << (measured ? QString::number(s.ratio(), 'f', 3) : QString())
              << (std::isnan(s.pitchDifference) ? QString()
                                                : QString::number(s.pitchDifference, 'f', 1))
              << mark(s) << QString::number(s.confidence, 'f', 2);
        out += cells.join(QLatin1Char(','));
        out += QLatin1Char('\n');
    }
    return out;
}

int print(const QString &lessonPath, const QString &takePath)
{
    QString error;
    const Voice lesson = Voice::load(lessonPath, error);
    if (!error.isEmpty()) {
        QTextStream(stderr) << lessonPath << ": " << error << '\n';
        return 1;
    }
    const Voice take = Voice::load(takePath, error);
    if (!error.isEmpty()) {
        QTextStream(stderr) << takePath << ": " << error << '\n';
        return 1;
    }
    // Returning 0 means that both voices loaded, even when the text says the take does not match.
    QTextStream(stdout) << text(VoiceComparison::compare(lesson, take));
    return 0;
}

} // namespace ComparisonCsv
