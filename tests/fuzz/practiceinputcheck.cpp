/*
 * Holds the practice store's parser and serializer to their promises on arbitrary bytes. A result
 * other than Good must come with no lessons and with a reason, and each lesson parsed must pass
 * the range checks. The lessons then make a round trip: serialize, parse, compare, serialize
 * again. The first broken rule is returned as text.
 */
#include "inputchecks.h"

#include "practice/practicestore.h"

#include <cmath>

namespace
{
QString checkLesson(const QString &key, const LessonPractice &p)
{
    const auto bad = [&](const char *what) {
        return QStringLiteral("lesson %1: %2").arg(key, QLatin1String(what));
    };
    if (p.playCount < 1 || p.playCount > 99)
        return bad("plays out of range");
    if (p.pauseMs < -1 || p.pauseMs > 600000)
        return bad("pause out of range");
    // NaN compares false with both bounds, so only isfinite turns it away.
    if (!std::isfinite(p.rate) || p.rate < 0.5 || p.rate > 1.5)
        return bad("speed out of range");
    // Both ends are negative, or both are set with the end after the start: -1 and -1 pass, 0 and
    // 500 pass, 500 and 500 fail.
    if ((p.loopStartMs < 0) != (p.loopEndMs < 0) ||
        (p.loopStartMs >= 0 && p.loopEndMs <= p.loopStartMs))
        return bad("a loop that is not one");
    if (p.resumeMs < -1 || p.wholePlays < 0)
        return bad("negative place or count");
    return QString();
}
} // namespace

QString checkPracticeInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QHash<QString, LessonPractice> lessons;
    QString why;
    const PracticeStore::Read read = PracticeStore::parse(bytes, lessons, why);
    if (read == PracticeStore::Read::Missing)
        return QStringLiteral("bytes read as no file");
    if (read != PracticeStore::Read::Good)
        return lessons.isEmpty() && !why.isEmpty()
                   ? QString()
                   : QStringLiteral("a file not used, with lessons or without a reason");
    for (auto it = lessons.begin(); it != lessons.end(); ++it)
        if (const QString e = checkLesson(it.key(), it.value()); !e.isEmpty())
            return e;
    // What is written of it reads back as the same, and writes as the same bytes again.
    QHash<QString, LessonPractice> kept;
    // Empty entries are expected to be dropped by serialize, so they stay out of the comparison.
    for (auto it = lessons.begin(); it != lessons.end(); ++it)
        if (!it.value().isEmpty())
            kept.insert(it.key(), it.value());
    const QByteArray written = PracticeStore::serialize(lessons);
    QHash<QString, LessonPractice> again;
    if (PracticeStore::parse(written, again, why) != PracticeStore::Read::Good)
        return QStringLiteral("what was written does not read back: ") + why;
    if (again != kept)
        return QStringLiteral("lessons changed on the way through the file");
    // Equal hashes may iterate in different orders; the bytes must not depend on that.
    if (PracticeStore::serialize(again) != written)
        return QStringLiteral("writing twice gives other bytes");
    return QString();
}
