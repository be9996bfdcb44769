#pragma once

#include "practice/lessonpractice.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <memory>

class QThread;

// The learner's practice for each lesson, kept in one JSON file in the user's data folder (the
// README gives its format). Every write is atomic (a temporary file, fsync, rename), under a lock
// file, after reading the file again: a second copy of the program running at the same time
// keeps its lessons and this one adds its own, and heard counts add up. A file that cannot be
// used is moved aside under a dated name, never overwritten, and the defaults are used; a folder
// that cannot be written leaves the settings working until the program ends. Either way the
// learner is told once, through notice(). The write after a change (the lock, the disk's sync)
// runs on a thread of its own: a busy disk can hold a sync for seconds, and the window must not
// wait. save() writes on the caller's thread, which asked to wait.
class PracticeStore : public QObject
{
    Q_OBJECT

public:
    // `folder` holds the file; it is made when first written.
    explicit PracticeStore(const QString &folder, QObject *parent = nullptr);
    // Writes what is still pending.
    ~PracticeStore() override;

    // The user's own: QStandardPaths::AppDataLocation.
    static QString userFolder();
    static constexpr int formatVersion = 1;
    static constexpr qint64 maxFileSize = 1024 * 1024;
    // Changes are written together this long after the first of them.
    static constexpr int saveDelayMs = 300;

    QString filePath() const;
    QString folder() const { return m_folder; }

    LessonPractice lesson(const QString &key) const { return m_lessons.value(key); }
    QStringList lessonKeys() const { return m_lessons.keys(); }
    // Takes the settings and the place; the heard count only grows through addWholePlay().
    void setLesson(const QString &key, const LessonPractice &practice);
    void addWholePlay(const QString &key, const QDate &day);

    // Writes now what has changed and waits for it; false when nothing could be written.
    bool save();
    // Changes not yet on disk, the ones being written included.
    bool hasPendingChanges() const { return !m_dirty.isEmpty() || m_writer; }

    // The one line the learner was told, empty when all is well.
    QString notice() const { return m_notice; }

    enum class Read { Missing, Good, Bad, Newer };
    // The file's bytes as lessons; `why` says what made them Bad or Newer. Missing is not returned.
    static Read parse(const QByteArray &bytes, QHash<QString, LessonPractice> &lessons,
                      QString &why);
    // What is written: parse() reads it back as the same lessons, less the empty ones.
    static QByteArray serialize(const QHash<QString, LessonPractice> &lessons);

signals:
    void noticeChanged(const QString &text);
    // A lesson's record changed, here or, seen at a write, in another copy of the program.
    void lessonsChanged();

private:
    // What a write did, as the writing thread hands it back.
    struct Outcome {
        enum Status { Written, Locked, Failed } status = Failed;
        QHash<QString, LessonPractice> merged; // what the file now holds, when Written
        QString why;                           // when Failed
        QString notice;                        // a file moved aside, or left in place
        bool badFileInPlace = false;
    };

    Read read(QHash<QString, LessonPractice> &lessons, QString &why) const;
    // Moves the unusable file aside; false when it could not be moved. `notice` tells the learner.
    bool moveAside(Read result, const QString &why, QString &notice) const;
    bool keepAside(Read result, const QString &why);
    bool write(const QHash<QString, LessonPractice> &lessons, QString &why) const;
    // Under the lock: the file read again, these changes merged in, written. Touches no member
    // but the folder, so that it runs on the writing thread.
    Outcome writeChanges(const QHash<QString, LessonPractice> &changes,
                         const QHash<QString, int> &playsAdded) const;
    void tell(const QString &text);
    void removeLeftovers() const;
    void scheduleSave();
    // What has changed, set apart as the changes being written; false when nothing is to be.
    bool takeChanges();
    // Hands what has changed to the writing thread.
    void startWrite();
    // Waits for the writing thread and takes in its outcome; true when it wrote.
    bool finishWrite();
    // The write's outcome taken in: what it wrote, or its changes handed back; true when written.
    bool takeOutcome();

    QString m_folder;
    QHash<QString, LessonPractice> m_lessons;
    QSet<QString> m_dirty;
    QHash<QString, int> m_playsAdded; // since the last write
    QString m_notice;
    bool m_toldUnwritable = false;
    // A bad file that could not be moved aside stays as it is: nothing is written over it.
    bool m_badFileInPlace = false;
    QTimer m_saveTimer;
    std::unique_ptr<QThread> m_writer;
    QHash<QString, LessonPractice> m_writing; // the changes being written
    QHash<QString, int> m_writingPlays;
    Outcome m_outcome;    // set by the writing thread before it ends
    quint64 m_writes = 0; // writes started
};
