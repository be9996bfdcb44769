#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <utility>

// The learner's takes, kept on this machine only: under the user's data folder, one folder per
// lesson named after its recording (readable by the user alone), one WAV file per take named by
// the date and time it began.
class TakeStore
{
public:
    struct Take {
        QString path;
        QDateTime when;
        qint64 ms = 0;
        int phrase = -1;     // the phrase it follows, 0 for the first; -1: the whole lesson
        int lastPhrase = -1; // ascending, the block's last phrase; else the phrase itself
    };

    // `root` for tests; by default "takes" in QStandardPaths::AppDataLocation. Lessons inside
    // `lessonsFolder` are named by their path there (two lessons share a file name in different
    // folders), others by their file name.
    explicit TakeStore(const QString &root = QString(), const QString &lessonsFolder = QString());

    QString root() const { return m_root; }
    QString folderFor(const QString &lessonPath) const;
    // A new file name in the lesson's folder, which is made (0700) if need be; empty with
    // `error` when it cannot be.
    // A take of phrases `first` to `last` (0 for the first; -1 for `last`: `first` alone) says so
    // in its name.
    QString newTakePath(const QString &lessonPath, QString &error, int first = -1,
                        int last = -1) const;
    // Newest first. A take whose header lags behind its sound (the program was killed while it
    // recorded) has its header made to cover all of it.
    QList<Take> takes(const QString &lessonPath) const;
    bool remove(const QString &takePath) const;

    // Length by the header, and the rate; false if this is not one of our takes.
    static bool readHeader(const QString &path, qint64 &samples, int &rate);
    // The same, of a header's bytes.
    static bool parseHeader(QByteArrayView header, qint64 &samples, int &rate);
    static QString fileNameFor(const QDateTime &when, int first = -1, int last = -1);
    // The phrases a take's name says it follows, first and last, 0 for the first; -1 and -1 for
    // the whole lesson.
    static std::pair<int, int> phrasesOf(const QString &takePath);

private:
    QString m_root;
    QString m_lessons;
};
