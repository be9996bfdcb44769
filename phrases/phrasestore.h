#pragma once

#include "phrases/phrasefinder.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// The phrases of each recording, found once and kept in "phrases.json" beside the practice
// store. They are keyed by the recording's content, not its name: a file replaced under the
// same name is found again, and a copy under another name is known at once.
class PhraseStore
{
public:
    // An empty folder keeps them for this run only.
    explicit PhraseStore(const QString &folder);

    // Phrases kept by another way of finding them are found again.
    static constexpr int finderVersion = 1;
    QString filePath() const;
    void setFolder(const QString &folder) { m_folder = folder; }

    // The phrases of the recording at `path`: those kept for its content, or found now and
    // kept. None when it cannot be read as a recording; the reason (for the log) in `error`.
    QList<Phrase> phrases(const QString &path, QString &error);
    // The same in two steps, so that the finding can run on another thread: those kept for the
    // content `key`, none when they are not known yet; and phrases found for it, kept.
    QList<Phrase> kept(const QByteArray &key);
    void keep(const QByteArray &key, const QList<Phrase> &phrases);
    // keep() in its two halves: for this run, and in the file at `filePath`, which a busy disk
    // can hold for a second; that half runs on the finding's thread, one finding at a time.
    void remember(const QByteArray &key, const QList<Phrase> &phrases);
    static void keepInFile(const QString &filePath, const QByteArray &key,
                           const QList<Phrase> &phrases);
    // A digest of the file's bytes; empty when it cannot be read.
    static QByteArray contentKey(const QString &path);

private:
    static QHash<QByteArray, QList<Phrase>> read(const QString &filePath);
    static void write(const QString &filePath, const QHash<QByteArray, QList<Phrase>> &all);

    QString m_folder;
    QHash<QByteArray, QList<Phrase>> m_known;
};
