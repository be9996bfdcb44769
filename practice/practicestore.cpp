/*
 * Keeps practice records by lesson key in memory and mirrors them to one JSON file that other
 * running copies may also write. setLesson() and addWholePlay() change the hash at once, mark the
 * key dirty and start a timer; when it fires, startWrite() sets the changes apart and a thread
 * runs writeChanges(), which rereads the file under a lock, merges and replaces it. takeOutcome()
 * then adopts the merged lessons or puts the changes back among the dirty ones. save() takes the
 * same path without a thread, after finishing a write in progress. Play counts travel as
 * increments, not totals, so that several copies' counts add up.
 */
#include "practice/practicestore.h"

#include "core/logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <cmath>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{
const QString fileName = QStringLiteral("practice.json");
const QString formatName = QStringLiteral("nemlor-practice");

// A lock held by a program that is gone is taken over at once (QLockFile asks whether its
// process still runs); one that is alive but stuck, after this long.
constexpr int staleLockMs = 10000;
constexpr int lockWaitMs = 2000;

// JSON does not separate whole numbers from fractions: 3 and 3.0 pass, 3.5 and the string "3" do
// not. No range is checked, so callers bound the value before casting it to an integer type.
bool isWhole(const QJsonValue &v)
{
    return v.isDouble() && std::isfinite(v.toDouble()) && v.toDouble() == std::floor(v.toDouble());
}

// A place or a loop in milliseconds: beyond any recording (and beyond what qint64 holds) is not
// one this program wrote.
bool isTime(const QJsonValue &v)
{
    return isWhole(v) && v.toDouble() >= 0 && v.toDouble() <= 1e12;
}

// One lesson's object; false when a field is there with the wrong type.
bool parseLesson(const QJsonObject &o, LessonPractice &p)
{
    // A field missing from the object leaves p as it came, so p must be a fresh record. On false
    // it may be half filled; parse() then drops everything it has read.
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString &name = it.key();
        const QJsonValue v = it.value();
        if (name == u"repeats") {
            if (!isWhole(v))
                return false;
            // Out of range is pulled in, not refused: 0 becomes 1 and 500 becomes 99. The bound is
            // applied to the double, because casting one that int cannot hold is undefined.
            p.playCount = int(qBound(1.0, v.toDouble(), 99.0));
        } else if (name == u"pauseMs") {
            if (!isWhole(v))
                return false;
            p.pauseMs = int(qBound(-1.0, v.toDouble(), 600000.0));
        } else if (name == u"speed") {
            if (!v.isDouble() || !std::isfinite(v.toDouble()))
                return false;
            p.rate = qBound(0.5, v.toDouble(), 1.5);
        } else if (name == u"loopMs") {
            // toArray() gives an empty array for another type, so the elements are looked at only
            // once there are known to be two. [1000, 2500] is a loop of 1.5 seconds; [1000, 1000]
            // is empty and refused.
            const QJsonArray a = v.toArray();
            if (!v.isArray() || a.size() != 2 || !isTime(a[0]) || !isTime(a[1]) ||
                a[1].toDouble() <= a[0].toDouble())
                return false;
            p.loopStartMs = qint64(a[0].toDouble());
            p.loopEndMs = qint64(a[1].toDouble());
        } else if (name == u"phrases" || name == u"ascending") {
            if (!v.isBool())
                return false;
            (name == u"phrases" ? p.phrases : p.ascending) = v.toBool();
        } else if (name == u"resumeMs") {
            if (!isTime(v))
                return false;
            p.resumeMs = qint64(v.toDouble());
        } else if (name == u"phrase") {
            if (!isWhole(v) || v.toDouble() < 1)
                return false;
            // The file counts phrases from 1 and memory from 0: a 3 here becomes 2, and
            // lessonObject() adds the 1 back.
            p.phraseReached = int(qMin(v.toDouble(), 1e6)) - 1;
        } else if (name == u"wholePlays") {
            if (!isWhole(v) || v.toDouble() < 0)
                return false;
            p.wholePlays = int(qMin(v.toDouble(), 1e9));
        } else if (name == u"lastWholePlay") {
            // A value that is not a string reads as an empty one and gives no valid date, so it is
            // refused below like a malformed date.
            p.lastWholePlay = QDate::fromString(v.toString(), Qt::ISODate);
            if (!v.isString() || !p.lastWholePlay.isValid())
                return false;
        }
        // Unknown fields are left for whoever wrote them; they are not kept.
    }
    return true;
}

// The counterpart of parseLesson(): names, units and the phrase offset must stay the same in both.
// A field left out relies on a fresh LessonPractice already holding its unset value.
QJsonObject lessonObject(const LessonPractice &p)
{
    QJsonObject o;
    if (p.hasOwnSettings()) {
        o.insert(u"repeats", p.playCount);
        o.insert(u"pauseMs", p.pauseMs);
        o.insert(u"speed", p.rate);
        if (p.hasLoop())
            o.insert(u"loopMs", QJsonArray{double(p.loopStartMs), double(p.loopEndMs)});
        if (p.phrases)
            o.insert(u"phrases", true);
        if (p.ascending)
            o.insert(u"ascending", true);
    }
    if (p.resumeMs >= 0)
        o.insert(u"resumeMs", double(p.resumeMs));
    if (p.phraseReached >= 0)
        o.insert(u"phrase", p.phraseReached + 1);
    if (p.wholePlays > 0)
        o.insert(u"wholePlays", p.wholePlays);
    if (p.lastWholePlay.isValid())
        o.insert(u"lastWholePlay", p.lastWholePlay.toString(Qt::ISODate));
    return o;
}

#ifdef Q_OS_UNIX
// The rename itself reaches the disk only with its folder.
void syncFolder(const QString &folder)
{
    // A folder that cannot be opened is passed over: the file has been renamed by then, and
    // write() still reports success.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#endif
} // namespace

PracticeStore::PracticeStore(const QString &folder, QObject *parent)
    : QObject(parent), m_folder(folder)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &PracticeStore::startWrite);

    QString why;
    // Missing leaves the hash empty and raises no notice: it is the normal state before the first
    // write.
    const Read result = read(m_lessons, why);
    // Any notice is raised before anyone can have connected to noticeChanged, so the owner has to
    // ask notice() after construction.
    if (result == Read::Bad || result == Read::Newer) {
        m_lessons.clear();
        keepAside(result, why);
    }
}

PracticeStore::~PracticeStore()
{
    // This is also true while the writing thread runs. save() waits for that thread, which uses
    // this object, before the members are destroyed.
    if (hasPendingChanges())
        save();
}

QString PracticeStore::userFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString PracticeStore::filePath() const
{
    return QDir(m_folder).filePath(fileName);
}

PracticeStore::Read PracticeStore::read(QHash<QString, LessonPractice> &lessons, QString &why) const
{
    lessons.clear();
    if (m_folder.isEmpty())
        return Read::Missing; // no data folder: a file name alone would be the working folder's
    const QFileInfo info(filePath());
    // exists() follows links, so a link to nowhere looks absent. The second test sends it on to
    // fail at open() and count as Bad, instead of passing for a first start.
    if (!info.exists() && !info.isSymLink())
        return Read::Missing;
    if (info.isDir()) {
        why = QStringLiteral("a folder in the file's place");
        return Read::Bad;
    }
    if (info.size() > maxFileSize) {
        why = QStringLiteral("%1 bytes").arg(info.size());
        return Read::Bad;
    }
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return Read::Bad;
    }
    // One byte more than the limit is asked for, so that a file which grew after the size check
    // shows itself; reading just the limit would cut it silently.
    const QByteArray bytes = file.read(maxFileSize + 1);
    if (bytes.size() > maxFileSize) {
        why = QStringLiteral("grew past the limit while read");
        return Read::Bad;
    }
    return parse(bytes, lessons, why);
}

PracticeStore::Read PracticeStore::parse(const QByteArray &bytes,
                                         QHash<QString, LessonPractice> &lessons, QString &why)
{
    lessons.clear();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        why = QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset);
        return Read::Bad;
    }
    // An array or an empty document gives an empty object here, and a missing field an undefined
    // value. Both fail the tests below, so no field needs a check of its own for being there.
    const QJsonObject root = doc.object();
    const QJsonValue version = root.value(u"version");
    if (!doc.isObject() || root.value(u"format").toString() != formatName || !isWhole(version) ||
        version.toDouble() < 1 || !root.value(u"lessons").isObject()) {
        why = QStringLiteral("not a practice file of this program");
        return Read::Bad;
    }
    // Decided before any lesson is read, since a later layout may not pass parseLesson(). With
    // formatVersion 1, a version of 2 is Newer, while 0 or 1.5 was already Bad.
    if (version.toDouble() > formatVersion) {
        why = QStringLiteral("version %1").arg(version.toDouble());
        return Read::Newer;
    }
    const QJsonObject all = root.value(u"lessons").toObject();
    for (auto it = all.begin(); it != all.end(); ++it) {
        LessonPractice p;
        // One wrong lesson refuses the whole file. A partial result would pass for the full
        // content and be written back without the lesson that failed; as Bad, the file is kept
        // aside whole.
        if (!it.value().isObject() || !parseLesson(it.value().toObject(), p)) {
            why = QStringLiteral("lesson %1 is not as written by this program").arg(it.key());
            lessons.clear();
            return Read::Bad;
        }
        lessons.insert(it.key(), p);
    }
    return Read::Good;
}

// Runs on the writing thread too, through writeChanges(). It therefore changes no member and hands
// the notice back instead of calling tell(), which emits a signal.
bool PracticeStore::moveAside(Read result, const QString &why, QString &notice) const
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = filePath() + QStringLiteral(".bad-") + stamp;
    // Never over another kept file, whatever its date says.
    QString aside = base;
    // The stamp is only as fine as a second, so a second file set aside within it gets -2 and a
    // third -3. exists() is false for a link to nowhere, hence the second test.
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = base + QStringLiteral("-%1").arg(n);
    const bool moved = QDir().rename(filePath(), aside);
    qCInfo(lcStore) << "unusable practice file:" << why << (moved ? "kept as" : "left in place")
                    << (moved ? aside : filePath());
    if (!moved) {
        notice = QStringLiteral("فايل تمرين خوانده نشد؛ "
                                "اين بار چيزي ذخيره نمي‌شود.");
        return false;
    }
    const QString name = QFileInfo(aside).fileName();
    if (result == Read::Newer)
        notice = QStringLiteral(
                     "فايل تمرين از نسخه تازه‌تري از برنامه است "
                     "و با نام %1 کنار گذاشته شد.")
                     .arg(name);
    else
        notice = QStringLiteral("فايل تمرين خوانده نشد و با نام %1 کنار گذاشته شد.").arg(name);
    return true;
}

// For the constructor, on the store's own thread. When the move fails, m_badFileInPlace makes
// takeChanges() refuse from then on, and nothing resets it; the notice has already said that
// nothing will be saved.
bool PracticeStore::keepAside(Read result, const QString &why)
{
    QString notice;
    const bool moved = moveAside(result, why, notice);
    if (!moved) {
        m_badFileInPlace = true;
        m_toldUnwritable = true;
    }
    tell(notice);
    return moved;
}

void PracticeStore::tell(const QString &text)
{
    // One line, once: what came first stays on screen.
    if (!m_notice.isEmpty())
        return;
    // Stored before the signal, so that a slot which calls notice() gets the new text.
    m_notice = text;
    emit noticeChanged(text);
}

void PracticeStore::setLesson(const QString &key, const LessonPractice &practice)
{
    // Asked before operator[] below creates the entry, to tell a new key from one whose record
    // merely equals the defaults.
    const bool known = m_lessons.contains(key);
    LessonPractice &p = m_lessons[key];
    LessonPractice next = practice;
    // The caller's count and date are dropped: its copy may be older than the last addWholePlay()
    // and would set the count back.
    next.wholePlays = p.wholePlays;
    next.lastWholePlay = p.lastWholePlay;
    // Equal settings cause no write and no signal. A new key goes on even with default values;
    // serialize() leaves it out if it is empty.
    if (known && next == p)
        return;
    p = next;
    m_dirty.insert(key);
    scheduleSave();
    emit lessonsChanged();
}

void PracticeStore::addWholePlay(const QString &key, const QDate &day)
{
    LessonPractice &p = m_lessons[key];
    ++p.wholePlays;
    // An invalid date sorts before every valid one, so the first play sets the date, and an
    // earlier or invalid day leaves it alone.
    p.lastWholePlay = qMax(p.lastWholePlay, day);
    // Kept apart from the total because the file's total may have grown in another copy;
    // writeChanges() adds only this number to it.
    ++m_playsAdded[key];
    m_dirty.insert(key);
    scheduleSave();
    emit lessonsChanged();
}

void PracticeStore::scheduleSave()
{
    // A running timer is not restarted. Restarting would let a steady stream of changes, such as a
    // dragged slider, put the write off for as long as it lasts.
    if (!m_saveTimer.isActive())
        m_saveTimer.start();
}

bool PracticeStore::save()
{
    m_saveTimer.stop();
    finishWrite(); // what is being written first: its outcome may hand changes back
    // Empty means that nothing had changed or that the thread's write took it all. If that write
    // failed, its changes are dirty again and are tried once more below.
    if (m_dirty.isEmpty())
        return true;
    // The caller waits for it: written here and now, on its own thread.
    if (!takeChanges())
        return false;
    m_outcome = writeChanges(m_writing, m_writingPlays);
    return takeOutcome();
}

// No write may be in progress when this is called: m_writing is cleared, and it holds the only
// list of what to hand back if that write fails. With a bad file in place the changes stay dirty,
// so save() returns false.
bool PracticeStore::takeChanges()
{
    if (m_dirty.isEmpty() || m_badFileInPlace)
        return false;
    m_writing.clear();
    // Whole records are copied, so a setLesson() during the write changes m_lessons and marks the
    // key dirty again without touching what is being written.
    for (const QString &key : std::as_const(m_dirty))
        m_writing.insert(key, m_lessons.value(key));
    m_writingPlays = m_playsAdded;
    m_dirty.clear();
    m_playsAdded.clear();
    return true;
}

void PracticeStore::startWrite()
{
    if (m_writer) {
        scheduleSave(); // one write at a time: these changes go with the next
        return;
    }
    if (!takeChanges())
        return;
    const quint64 write = ++m_writes;
    // The thread works on its own copies of the changes, while the members stay behind for
    // takeOutcome(). It sets m_outcome without a mutex, which holds only because the store reads
    // it after waiting for the thread to end.
    m_writer.reset(QThread::create([this, write, changes = m_writing, plays = m_writingPlays] {
        m_outcome = writeChanges(changes, plays);
        // Taken in by then if save() waited for it, and not to wait for a later one.
        QMetaObject::invokeMethod(
            this,
            [this, write] {
                // Say save() waited for write 1 and write 2 has started since: the call queued by
                // write 1 finds m_writes at 2 and does nothing, where finishWrite() would block
                // the window until write 2 ended.
                if (write == m_writes)
                    finishWrite();
            },
            Qt::QueuedConnection);
    }));
    m_writer->start();
}

bool PracticeStore::finishWrite()
{
    if (!m_writer)
        return false;
    // Comes before takeOutcome(): until the thread has ended it may still be setting m_outcome.
    m_writer->wait();
    m_writer.reset();
    return takeOutcome();
}

bool PracticeStore::takeOutcome()
{
    // Leaves a fresh Outcome, whose status is Failed, so one result cannot be taken in twice as
    // Written.
    const Outcome outcome = std::exchange(m_outcome, Outcome());
    if (outcome.badFileInPlace) {
        m_badFileInPlace = true;
        m_toldUnwritable = true;
    }
    if (!outcome.notice.isEmpty())
        tell(outcome.notice);

    if (outcome.status == Outcome::Written) {
        // What changed while it was written stays, over what the file now holds.
        QHash<QString, LessonPractice> lessons = outcome.merged;
        for (const QString &key : std::as_const(m_dirty)) {
            LessonPractice mine = m_lessons.value(key);
            const LessonPractice written = outcome.merged.value(key);
            // The written total already holds the plays that were sent, so only those heard since
            // are added: 12 in the file and 1 during the write make 13.
            mine.wholePlays = written.wholePlays + m_playsAdded.value(key);
            mine.lastWholePlay = qMax(written.lastWholePlay, mine.lastWholePlay);
            lessons.insert(key, mine);
        }
        m_writing.clear();
        m_writingPlays.clear();
        if (lessons != m_lessons) {
            m_lessons = lessons;
            emit lessonsChanged();
        }
        return true;
    }

    // Not written: the changes wait for the next write, with any made since.
    for (auto it = m_writing.cbegin(); it != m_writing.cend(); ++it)
        m_dirty.insert(it.key());
    // Added, not assigned, since plays heard during the write may stand under the same key: 2
    // handed back onto 1 new make 3.
    for (auto it = m_writingPlays.cbegin(); it != m_writingPlays.cend(); ++it)
        m_playsAdded[it.key()] += it.value();
    m_writing.clear();
    m_writingPlays.clear();
    // A held lock is expected to pass, so the timer tries again without a notice. After Failed no
    // timer is started: the changes wait for the next change or save().
    if (outcome.status == Outcome::Locked) {
        scheduleSave();
        return false;
    }
    qCInfo(lcStore) << "practice file not written in" << m_folder << outcome.why;
    if (!m_toldUnwritable) {
        m_toldUnwritable = true;
        // The folder itself is in the log: the learner knows it as the program's own.
        tell(QStringLiteral("تنظيم‌هاي تمرين ذخيره نمي‌شود؛ "
                            "تا بستن برنامه به کار مي‌روند."));
    }
    return false;
}

PracticeStore::Outcome PracticeStore::writeChanges(const QHash<QString, LessonPractice> &changes,
                                                   const QHash<QString, int> &playsAdded) const
{
    // The status starts as Failed, so an early return only has to give its reason.
    Outcome outcome;
    if (m_folder.isEmpty()) {
        outcome.why = QStringLiteral("no data folder");
        return outcome;
    }
    if (!QDir().mkpath(m_folder)) {
        outcome.why = QStringLiteral("the folder could not be made");
        return outcome;
    }
    QLockFile lock(QDir(m_folder).filePath(fileName + QStringLiteral(".lock")));
    lock.setStaleLockTime(staleLockMs);
#ifdef Q_OS_WIN
    // Windows keeps a lock file open while it is held, and an open one cannot be removed: one
    // that can be is no live copy's. Left by a copy killed before it wrote its name in it,
    // QLockFile would wait out its age.
    lock.removeStaleLockFile();
#endif
    // This can block for two seconds, on the caller's thread when save() is used. Once held, the
    // lock is released by its destructor at whichever return follows, so reading, merging and
    // writing all happen under it.
    if (!lock.tryLock(lockWaitMs)) {
        if (lock.error() == QLockFile::LockFailedError) {
            // Another copy is writing and did not finish: try again soon.
            qCInfo(lcStore) << "practice file still locked; trying again";
            outcome.status = Outcome::Locked;
        } else {
            outcome.why = QStringLiteral("no lock file (%1)").arg(int(lock.error()));
        }
        return outcome;
    }
    removeLeftovers();
    // What other copies wrote since: theirs stays, ours goes over it lesson by lesson.
    QHash<QString, LessonPractice> onDisk;
    QString readWhy;
    const Read result = read(onDisk, readWhy);
    if (result == Read::Bad || result == Read::Newer) {
        if (!moveAside(result, readWhy, outcome.notice)) {
            outcome.badFileInPlace = true;
            outcome.why = readWhy;
            return outcome;
        }
        onDisk.clear();
    }
    QHash<QString, LessonPractice> merged = onDisk;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        const LessonPractice theirs = onDisk.value(it.key());
        LessonPractice mine = it.value();
        // The total in memory is ignored. If the file held 7 when this copy read it, 2 plays were
        // added here and another copy has raised it to 10, the result is 10 + 2 = 12. The settings
        // of a changed lesson come whole from this copy.
        mine.wholePlays = theirs.wholePlays + playsAdded.value(it.key());
        mine.lastWholePlay = qMax(theirs.lastWholePlay, mine.lastWholePlay);
        merged.insert(it.key(), mine);
    }
    if (write(merged, outcome.why)) {
        outcome.status = Outcome::Written;
        outcome.merged = std::move(merged);
    }
    return outcome;
}

void PracticeStore::removeLeftovers() const
{
    // A writer killed before its rename leaves its temporary file (where the system has no
    // unnamed ones); with the lock held, no other writer has one open.
    QDir dir(m_folder);
    // Matches practice.json.aB3xY9, but not practice.json.lock, which has four letters, nor a
    // .bad- file, which has hyphens. The wildcard below lists those too, so this pattern alone
    // keeps the held lock and the files set aside from being deleted.
    const QRegularExpression temporary(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(fileName) + QStringLiteral("\\.[A-Za-z0-9]{6}")));
    for (const QString &name : dir.entryList({fileName + QStringLiteral(".*")}, QDir::Files))
        if (temporary.match(name).hasMatch() && dir.remove(name))
            qCDebug(lcStore) << "removed" << name << "left by a writer that did not finish";
}

QByteArray PracticeStore::serialize(const QHash<QString, LessonPractice> &lessons)
{
    QJsonObject all;
    // An empty record is left out and reads back as absent, for which lesson() returns a default
    // one.
    for (auto it = lessons.begin(); it != lessons.end(); ++it)
        if (!it.value().isEmpty())
            all.insert(it.key(), lessonObject(it.value()));
    QJsonObject root;
    root.insert(u"format", formatName);
    root.insert(u"version", formatVersion);
    root.insert(u"lessons", all);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool PracticeStore::write(const QHash<QString, LessonPractice> &lessons, QString &why) const
{
    // Until commit() the data goes to a temporary file, so any return before it leaves the old
    // file as it was. The lock must be held, or another copy's write between the read and this one
    // would be lost.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        why = file.errorString();
        return false;
    }
    const QByteArray bytes = serialize(lessons);
    // A short write counts as a failure. The flush moves Qt's buffer to the system; without it the
    // fsync below could miss the end of the file.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        why = file.errorString();
        file.cancelWriting();
        return false;
    }
#ifdef Q_OS_UNIX
    // The content has to be on the disk before the rename, or a power cut could leave the file's
    // name on incomplete data.
    if (::fsync(file.handle()) != 0) {
        why = QStringLiteral("fsync failed");
        file.cancelWriting();
        return false;
    }
#endif
    if (!file.commit()) {
        why = file.errorString();
        return false;
    }
#ifdef Q_OS_UNIX
    syncFolder(m_folder);
#endif
    return true;
}
