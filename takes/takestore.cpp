/*
 * Names, finds and lists recorded WAV takes on disk. A lesson path becomes a folder under the
 * root, and a start time with phrase numbers becomes a file name, which phrasesOf() and takes()
 * later read back. Listing parses each header, lets coverAll() extend it to the bytes present,
 * reads it again and only then works out the length. No list of takes is held between calls, so
 * the folder itself is the record.
 */
#include "takes/takestore.h"

#include "takes/takewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>
#include <algorithm>
#include <tuple>

// The formatted date is as long as this pattern, 19 characters, and phrasesOf() and takes() cut
// names at that length. A field of varying width, such as a month's name, would break both.
static const QString dateFormat = QStringLiteral("yyyy-MM-dd_HH-mm-ss");

TakeStore::TakeStore(const QString &root, const QString &lessonsFolder)
    : m_root(root.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                  QStringLiteral("/takes")
                            : root),
      m_lessons(lessonsFolder)
{
}

QString TakeStore::folderFor(const QString &lessonPath) const
{
    const QFileInfo lesson(lessonPath);
    // Only the last suffix goes: "unit.1.mp3" gives "unit.1". An empty lesson path has no base
    // name and ends up in "free".
    const QString name = lesson.completeBaseName();
    if (name.isEmpty())
        return m_root + QStringLiteral("/free");
    if (!m_lessons.isEmpty()) {
        const QString relative = QDir(m_lessons).relativeFilePath(lesson.absolutePath());
        if (relative == QStringLiteral("."))
            return m_root + u'/' + name;
        // With "a/b.mp3" inside the lessons folder this gives "a/b" under the root. A path that
        // climbs out with ".." or stays absolute, as from another Windows drive, must not be
        // joined to the root, so such a lesson goes by its name alone.
        if (!relative.startsWith(QStringLiteral("..")) && QDir::isRelativePath(relative))
            return m_root + u'/' + relative + u'/' + name;
    }
    return m_root + u'/' + name;
}

// "-p3" after the date for a take of the third phrase, "-p1-3" for the block of the first three.
static QString phraseMark(int first, int last)
{
    if (first < 0)
        return QString();
    if (last <= first)
        return QStringLiteral("-p%1").arg(first + 1);
    return QStringLiteral("-p%1-%2").arg(first + 1).arg(last + 1);
}

QString TakeStore::fileNameFor(const QDateTime &when, int first, int last)
{
    return when.toString(dateFormat) + phraseMark(first, last) + QStringLiteral(".wav");
}

std::pair<int, int> TakeStore::phrasesOf(const QString &takePath)
{
    const QString rest = QFileInfo(takePath).completeBaseName().mid(dateFormat.size());
    if (!rest.startsWith(QLatin1String("-p")))
        return {-1, -1};
    // After the date, "-p1-3_2" loses the "_2" that newTakePath() adds to a name already taken,
    // which leaves 1 and 3 and returns {0, 2}. With a single number front and back are the same
    // element, so "-p3" returns {2, 2}.
    const QStringList numbers = rest.mid(2).section(u'_', 0, 0).split(u'-');
    bool firstOk = false, lastOk = false;
    const int first = numbers.front().toInt(&firstOk) - 1;
    const int last = numbers.back().toInt(&lastOk) - 1;
    if (numbers.size() > 2 || !firstOk || !lastOk || first < 0 || last < first)
        return {-1, -1};
    return {first, last};
}

QString TakeStore::newTakePath(const QString &lessonPath, QString &error, int first, int last) const
{
    const QString folder = folderFor(lessonPath);
    // The root too, so that nothing below it is open to others.
    const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    if (!QDir().mkpath(folder) || !QFile::setPermissions(m_root, owner) ||
        !QFile::setPermissions(folder, owner)) {
        error = QStringLiteral("cannot make %1").arg(folder);
        return QString();
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QString name = folder + u'/' + now.toString(dateFormat) + phraseMark(first, last);
    // Only a name is chosen here; the file comes into being when a writer opens it.
    QString path = name + QStringLiteral(".wav");
    // Two takes in one second: the second gets a number.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = name + QStringLiteral("_%1.wav").arg(n);
    return path;
}

bool TakeStore::readHeader(const QString &path, qint64 &samples, int &rate)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // A file shorter than the header yields fewer bytes, which parseHeader() refuses.
    return parseHeader(f.read(TakeWriter::headerBytes), samples, rate);
}

bool TakeStore::parseHeader(QByteArrayView h, qint64 &samples, int &rate)
{
    // The length is tested first because the reads below go up to byte 43 without checking again.
    if (h.size() < TakeWriter::headerBytes || !h.startsWith("RIFF") ||
        h.sliced(8, 8) != "WAVEfmt " || h.sliced(36, 4) != "data" ||
        qFromLittleEndian<quint16>(h.constData() + 22) != 1 ||
        qFromLittleEndian<quint16>(h.constData() + 34) != 16)
        return false;
    rate = int(qFromLittleEndian<quint32>(h.constData() + 24));
    samples = qFromLittleEndian<quint32>(h.constData() + 40) / 2;
    // A rate too large for int turns negative in the cast and is refused here as well, so takes()
    // can divide by the rate.
    return rate > 0;
}

// The sound a killed writer wrote after its last header: made part of the take.
static void coverAll(const QString &path, qint64 samples)
{
    // Counts whole samples, so an odd last byte is left out. If the header says 8000 samples and
    // 32001 bytes follow it, this gives 16000, and the sizes written are 32036 at byte 4 and 32000
    // at byte 40.
    const qint64 inFile = (QFileInfo(path).size() - TakeWriter::headerBytes) / 2;
    if (inFile <= samples || inFile * 2 > 0xffffffffLL - 36)
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return;
    uchar size[4];
    qToLittleEndian(quint32(36 + inFile * 2), size);
    f.seek(4);
    f.write(reinterpret_cast<const char *>(size), 4);
    qToLittleEndian(quint32(inFile * 2), size);
    f.seek(40);
    f.write(reinterpret_cast<const char *>(size), 4);
}

QList<TakeStore::Take> TakeStore::takes(const QString &lessonPath) const
{
    QList<Take> list;
    const QDir folder(folderFor(lessonPath));
    for (const QFileInfo &info : folder.entryInfoList({QStringLiteral("*.wav")}, QDir::Files)) {
        qint64 samples = 0;
        int rate = 0;
        if (!readHeader(info.filePath(), samples, rate))
            continue;
        coverAll(info.filePath(), samples);
        // Read again, since coverAll() may have raised the count in the file but not in this
        // variable.
        readHeader(info.filePath(), samples, rate);
        Take take;
        take.path = info.filePath();
        take.when =
            QDateTime::fromString(info.completeBaseName().left(dateFormat.size()), dateFormat);
        // A file whose name does not begin with a date is still listed, by its modification time.
        if (!take.when.isValid())
            take.when = info.lastModified();
        std::tie(take.phrase, take.lastPhrase) = phrasesOf(info.filePath());
        // A header may claim more than the file holds (4 GiB, say): the take is what is there.
        const qint64 there = qMax<qint64>(0, (info.size() - TakeWriter::headerBytes) / 2);
        // 24000 samples at 16000 Hz make 1500 ms.
        take.ms = qMin(samples, there) * 1000 / rate;
        list << take;
    }
    std::sort(list.begin(), list.end(), [](const Take &a, const Take &b) {
        // Within one second the path decides: "_" sorts after ".", so the take numbered "_2" comes
        // before the one without a number.
        return a.when != b.when ? a.when > b.when : a.path > b.path;
    });
    return list;
}

bool TakeStore::remove(const QString &takePath) const
{
    return QFile::remove(takePath);
}
