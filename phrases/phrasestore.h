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
    // A digest of the file's bytes; empty when it cannot be read.
    static QByteArray contentKey(const QString &path);

private:
    QHash<QByteArray, QList<Phrase>> read() const;
    void write(const QHash<QByteArray, QList<Phrase>> &all) const;

    QString m_folder;
    QHash<QByteArray, QList<Phrase>> m_known;
};
