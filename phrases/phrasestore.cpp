/*
 * Looks phrases up by a digest of the recording, first in memory (m_known), then in a JSON file,
 * and last by running the finder. The static functions work only on their arguments, so a worker
 * thread can write the file while m_known stays with the object's own thread. Empty lists are
 * neither remembered nor written, so an empty answer means "not known". Content that read() cannot
 * accept counts as absent, and its phrases are found again.
 */
#include "phrases/phrasestore.h"

#include "core/logging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace
{
// A file above this size is not parsed but taken as holding no phrases.
constexpr qint64 maxFileSize = 8 * 1024 * 1024;
}

PhraseStore::PhraseStore(const QString &folder) : m_folder(folder) {}

QString PhraseStore::filePath() const
{
    // The empty path passes through to read() and keepInFile(), which both take it as "no file".
    return m_folder.isEmpty() ? QString() : QDir(m_folder).filePath(QStringLiteral("phrases.json"));
}

QByteArray PhraseStore::contentKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashes from the open device, without loading the whole recording into memory; false means
    // that the reading failed.
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

QList<Phrase> PhraseStore::phrases(const QString &path, QString &error)
{
    error.clear();
    const QByteArray key = contentKey(path);
    if (key.isEmpty()) {
        error = QStringLiteral("cannot read ") + path;
        return {};
    }
    if (const QList<Phrase> known = kept(key); !known.isEmpty())
        return known;
    const QList<Phrase> found = PhraseFinder::findInFile(path, error);
    // After a failure `found` is empty and keep() does nothing, so the next call tries the file
    // again.
    keep(key, found);
    return found;
}

QList<Phrase> PhraseStore::kept(const QByteArray &key)
{
    if (const auto known = m_known.constFind(key); known != m_known.cend())
        return *known;
    const QHash<QByteArray, QList<Phrase>> all = read(filePath());
    const QList<Phrase> phrases = all.value(key);
    // A miss is not recorded, so phrases written to the file later are still seen by the next
    // call.
    if (!phrases.isEmpty())
        m_known.insert(key, phrases);
    return phrases;
}

void PhraseStore::keep(const QByteArray &key, const QList<Phrase> &phrases)
{
    remember(key, phrases);
    keepInFile(filePath(), key, phrases);
}

void PhraseStore::remember(const QByteArray &key, const QList<Phrase> &phrases)
{
    if (!key.isEmpty() && !phrases.isEmpty())
        m_known.insert(key, phrases);
}

void PhraseStore::keepInFile(const QString &filePath, const QByteArray &key,
                             const QList<Phrase> &phrases)
{
    if (filePath.isEmpty() || key.isEmpty() || phrases.isEmpty())
        return;
    // Read again: another copy of the program may have kept others meanwhile.
    QHash<QByteArray, QList<Phrase>> all = read(filePath);
    // Replaces the entry for this key and carries the other recordings over, since write() puts
    // out the whole file.
    all.insert(key, phrases);
    write(filePath, all);
}

// {"version": 1, "finder": 1, "recordings": {"<sha-256>": [[startFrame, endFrame], ...]}}
QHash<QByteArray, QList<Phrase>> PhraseStore::read(const QString &filePath)
{
    QHash<QByteArray, QList<Phrase>> all;
    QFile file(filePath);
    if (filePath.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > maxFileSize)
        return all;
    // Broken JSON gives an empty object, whose "finder" reads as 0, so it leaves by the same
    // return as phrases from another finder.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    if (root.value(QLatin1String("finder")).toInt() != finderVersion)
        return all;
    const QJsonObject recordings = root.value(QLatin1String("recordings")).toObject();
    for (auto it = recordings.begin(); it != recordings.end(); ++it) {
        QList<Phrase> phrases;
        for (const QJsonValue &v : it.value().toArray()) {
            const QJsonArray pair = v.toArray();
            // A missing or non-numeric element becomes -1, which the check below refuses.
            const Phrase p{qint64(pair.at(0).toDouble(-1)), qint64(pair.at(1).toDouble(-1))};
            if (pair.size() != 2 || p.startFrame < 0 || p.endFrame <= p.startFrame ||
                (!phrases.isEmpty() && p.startFrame < phrases.back().endFrame)) {
                // One bad pair drops the whole recording, as half a list would pass for all its
                // phrases. [[0,50],[50,90]] is accepted, since phrases may touch; [[0,50],[40,90]]
                // is not, since they overlap.
                phrases.clear();
                break;
            }
            phrases.append(p);
        }
        if (!phrases.isEmpty())
            all.insert(it.key().toLatin1(), phrases);
    }
    return all;
}

void PhraseStore::write(const QString &filePath, const QHash<QByteArray, QList<Phrase>> &all)
{
    QJsonObject recordings;
    for (auto it = all.begin(); it != all.end(); ++it) {
        QJsonArray phrases;
        // JSON numbers are doubles, which hold whole frame numbers exactly up to 2^53.
        for (const Phrase &p : it.value())
            phrases.append(QJsonArray{double(p.startFrame), double(p.endFrame)});
        recordings.insert(QString::fromLatin1(it.key()), phrases);
    }
    const QJsonObject root{{QLatin1String("version"), 1},
                           {QLatin1String("finder"), finderVersion},
                           {QLatin1String("recordings"), recordings}};
    // QSaveFile does not create missing folders.
    QDir().mkpath(QFileInfo(filePath).path());
    // Written to a temporary file that commit() renames into place, so a failed write leaves the
    // earlier phrases as they were.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) < 0 || !file.commit())
        qCInfo(lcStore) << "cannot keep the phrases in" << filePath << file.errorString();
}
