#pragma once

#include "practice/lessonpractice.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

// The learner's practice for each lesson, kept in one JSON file in the user's data folder (the
// README gives its format). Every write is atomic (a temporary file, fsync, rename), under a lock
// file, after reading the file again: a second copy of the program running at the same time
// keeps its lessons and this one adds its own, and heard counts add up. A file that cannot be
// used is moved aside under a dated name, never overwritten, and the defaults are used; a folder
// that cannot be written leaves the settings working until the program ends. Either way the
// learner is told once, through notice().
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

    // Writes now what has changed; false when nothing could be written.
    bool save();
    bool hasPendingChanges() const { return !m_dirty.isEmpty(); }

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
    Read read(QHash<QString, LessonPractice> &lessons, QString &why) const;
    // Moves the unusable file aside; false when it could not be moved.
    bool keepAside(Read result, const QString &why);
    bool write(const QHash<QString, LessonPractice> &lessons, QString &why);
    void tell(const QString &text);
    void removeLeftovers();
    void scheduleSave();

    QString m_folder;
    QHash<QString, LessonPractice> m_lessons;
    QSet<QString> m_dirty;
    QHash<QString, int> m_playsAdded; // since the last write
    QString m_notice;
    bool m_toldUnwritable = false;
    // A bad file that could not be moved aside stays as it is: nothing is written over it.
    bool m_badFileInPlace = false;
    QTimer m_saveTimer;
};
