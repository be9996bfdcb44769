// The practice store through its own code: in this process, and in child processes (storechild)
// that are killed while they write, run two at once, or run as a user without rights to the
// folder.
#include "practice/practicestore.h"
#include "testmain.h"
#include "testtime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace
{
enum class Setup { None, Bytes, Folder, Unreadable, ReadOnlyFolder };

struct ChildResult {
    bool ok = false;
    QStringList lines;
    int notices = -1;
    QString notice;
};

QByteArray goodFile(int repeats)
{
    return QStringLiteral(R"({"format": "nemlor-practice", "version": 1,
        "lessons": {"Option94": {"repeats": %1, "pauseMs": 0, "speed": 1.0}}})")
        .arg(repeats)
        .toUtf8();
}

QStringList keptAside(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("practice.json.bad-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System);
}
} // namespace

class TestPracticeStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keepsWhatItWasGiven();
    void storeContents_data();
    void storeContents();
    void eachBadFileKeptUnderItsOwnName();
    void noDataFolderAtAll();
    void killedWhileWriting();
    void twoCopiesKeepEachOthersLessons();
    void aHeldLockDoesNotHoldTheCaller();

private:
    // Runs the store in a child process; `asOther` as a user without rights of its own here.
    ChildResult runChild(const QString &folder, const QStringList &commands, bool asOther = false);

    QTemporaryDir m_tools;
    QString m_child;
    QStringList m_asOther; // what runs a command as an unprivileged user; empty: ourselves
    // The user and group ids as POSIX has them; none elsewhere.
    quint32 m_otherUid = 0;
    quint32 m_otherGid = 0;
};

void TestPracticeStore::initTestCase()
{
    QVERIFY(m_tools.isValid());
    // A copy that another user can run: the build folder may be closed to it.
    m_child = m_tools.filePath(QStringLiteral("storechild"));
    QVERIFY(QFile::copy(QStringLiteral(STORECHILD), m_child));
    QVERIFY(QFile::setPermissions(m_tools.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther));
#ifdef Q_OS_UNIX
    if (::geteuid() == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (nobody && !setpriv.isEmpty()) {
            m_otherUid = nobody->pw_uid;
            m_otherGid = nobody->pw_gid;
            m_asOther = {setpriv, QStringLiteral("--reuid=%1").arg(m_otherUid),
                         QStringLiteral("--regid=%1").arg(m_otherGid),
                         QStringLiteral("--clear-groups")};
        }
    } else {
        m_otherUid = ::geteuid();
        m_otherGid = ::getegid();
    }
#endif
}

ChildResult TestPracticeStore::runChild(const QString &folder, const QStringList &commands,
                                        bool asOther)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList args = QStringList{folder} + commands;
    if (asOther && !m_asOther.isEmpty())
        p.start(m_asOther.first(), m_asOther.mid(1) + QStringList{m_child} + args);
    else
        p.start(m_child, args);
    ChildResult r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput())
                                   .remove(u'\r')
                                   .split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u"notices "))
            r.notices = line.mid(8).toInt();
        else if (line.startsWith(u"notice "))
            r.notice = line.mid(7);
        else
            r.lines << line;
    }
    return r;
}

void TestPracticeStore::keepsWhatItWasGiven()
{
    QTemporaryDir dir;
    LessonPractice p;
    p.playCount = 2;
    p.pauseMs = -1;
    p.rate = 0.75;
    p.loopStartMs = 1020;
    p.loopEndMs = 3040;
    p.resumeMs = 40020;
    p.phraseReached = 4;
    p.phrases = true;
    p.ascending = true;
    {
        PracticeStore store(dir.filePath(QStringLiteral("data/nemlor")));
        QCOMPARE(store.lesson(QStringLiteral("Option94")), LessonPractice());
        store.setLesson(QStringLiteral("Option94"), p);
        store.addWholePlay(QStringLiteral("Option94"), QDate(2026, 12, 17));
        store.addWholePlay(QStringLiteral("Option94"), QDate(2026, 12, 18));
        QSignalSpy written(&store, &PracticeStore::lessonsChanged);
        // Written on its own shortly after, without a save() from the caller.
        QTRY_VERIFY(!store.hasPendingChanges());
        QCOMPARE(store.notice(), QString());
    }
    PracticeStore again(dir.filePath(QStringLiteral("data/nemlor")));
    p.wholePlays = 2;
    p.lastWholePlay = QDate(2026, 12, 18);
    QCOMPARE(again.lesson(QStringLiteral("Option94")), p);
    QCOMPARE(again.notice(), QString());
    QVERIFY(keptAside(again.folder()).isEmpty());

    // The documented shape.
    QFile file(again.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    file.close(); // Windows replaces no file that is open
    QCOMPARE(root.value(u"format").toString(), QStringLiteral("nemlor-practice"));
    QCOMPARE(root.value(u"version").toInt(), 1);
    const QJsonObject lesson = root.value(u"lessons").toObject().value(u"Option94").toObject();
    QCOMPARE(lesson.value(u"repeats").toInt(), 2);
    QCOMPARE(lesson.value(u"speed").toDouble(), 0.75);
    QCOMPARE(lesson.value(u"resumeMs").toInt(), 40020);
    QCOMPARE(lesson.value(u"phrase").toInt(), 5); // counted from 1, as shown
    QCOMPARE(lesson.value(u"phrases"), QJsonValue(true));
    QCOMPARE(lesson.value(u"ascending"), QJsonValue(true));
    QCOMPARE(lesson.value(u"lastWholePlay").toString(), QStringLiteral("2026-12-18"));

    // Back to normal keeps what was heard; a lesson with nothing left is no longer written.
    LessonPractice normal = again.lesson(QStringLiteral("Option94"));
    normal.resetSettings();
    normal.resumeMs = -1;
    normal.phraseReached = -1;
    QVERIFY(!normal.hasOwnSettings());
    again.setLesson(QStringLiteral("Option94"), normal);
    QVERIFY(again.save());
    QCOMPARE(PracticeStore(again.folder()).lesson(QStringLiteral("Option94")).wholePlays, 2);
}

void TestPracticeStore::storeContents_data()
{
    QTest::addColumn<int>("setup");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("repeatsFound"); // as read at the start
    QTest::addColumn<bool>("bad");         // told once, and kept aside
    QTest::addColumn<bool>("writable");

    const QByteArray good = goodFile(2);
    QByteArray garbage(4096, '\0');
    QRandomGenerator gen(17);
    for (char &c : garbage)
        c = char(gen.bounded(256));
    QByteArray huge = QByteArray(R"({"format": "nemlor-practice", "version": 1, "lessons": {},)"
                                 R"( "padding": ")") +
                      QByteArray(10 * 1024 * 1024, 'x') + QByteArray("\"}");

    const int none = int(Setup::None), bytes = int(Setup::Bytes);
    QTest::newRow("missing") << none << QByteArray() << 3 << false << true;
    QTest::newRow("good") << bytes << good << 2 << false << true;
    QTest::newRow("empty") << bytes << QByteArray() << 3 << true << true;
    QTest::newRow("truncated") << bytes << good.left(good.size() / 2) << 3 << true << true;
    QTest::newRow("garbage bytes") << bytes << garbage << 3 << true << true;
    QTest::newRow("JSON of the wrong shape")
        << bytes << QByteArray("[1, 2, 3]") << 3 << true << true;
    QTest::newRow("lessons of the wrong shape")
        << bytes << QByteArray(R"({"format": "nemlor-practice", "version": 1, "lessons": [2]})")
        << 3 << true << true;
    QTest::newRow("wrong types")
        << bytes
        << QByteArray(
               R"({"format": "nemlor-practice", "version": 1,)"
               R"( "lessons": {"Option95": {"repeats": 2}, "Option94": {"repeats": "two"}}})")
        << 3 << true << true;
    QTest::newRow("phrase 0 (they count from 1)")
        << bytes
        << QByteArray(R"({"format": "nemlor-practice", "version": 1,)"
                      R"( "lessons": {"Option95": {"repeats": 2}, "Option94": {"phrase": 0}}})")
        << 3 << true << true;
    QTest::newRow("phrase by phrase as a number")
        << bytes
        << QByteArray(R"({"format": "nemlor-practice", "version": 1,)"
                      R"( "lessons": {"Option95": {"repeats": 2}, "Option94": {"phrases": 1}}})")
        << 3 << true << true;
    QTest::newRow("10 MiB") << bytes << huge << 3 << true << true;
    QTest::newRow("future version")
        << bytes << QByteArray(goodFile(2)).replace("\"version\": 1", "\"version\": 2") << 3 << true
        << true;
    QTest::newRow("a folder in its place")
        << int(Setup::Folder) << QByteArray() << 3 << true << true;
    QTest::newRow("unreadable") << int(Setup::Unreadable) << good << 3 << true << true;
    QTest::newRow("no write permission")
        << int(Setup::ReadOnlyFolder) << QByteArray() << 3 << true << false;
    QTest::newRow("no write permission, a good file there")
        << int(Setup::ReadOnlyFolder) << good << 2 << true << false;
}

void TestPracticeStore::storeContents()
{
    QFETCH(int, setup);
    QFETCH(QByteArray, bytes);
    QFETCH(int, repeatsFound);
    QFETCH(bool, bad);
    QFETCH(bool, writable);

    const bool needsOther = setup == int(Setup::Unreadable) || setup == int(Setup::ReadOnlyFolder);
    if (needsOther && m_otherUid == 0)
        QSKIP("running as root with no setpriv or no user nobody: rights cannot be withheld");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("nemlor"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("practice.json"));
    if (setup == int(Setup::Folder)) {
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    } else if (setup != int(Setup::None) &&
               !(setup == int(Setup::ReadOnlyFolder) && bytes.isEmpty())) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
#ifdef Q_OS_UNIX
    if (needsOther) {
        // The other user reaches the folder; it may write in it only where the row says so.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther));
        if (setup == int(Setup::Unreadable)) {
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), m_otherUid, m_otherGid), 0);
            // The file is someone else's and closed to the other user.
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
            if (::geteuid() != 0)
                QVERIFY(QFile::setPermissions(path, {}));
        } else {
            // Root writes anywhere, but the other user it runs as does not.
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner |
                                                      QFile::ReadUser | QFile::ExeUser |
                                                      QFile::ReadOther | QFile::ExeOther));
            if (QFileInfo::exists(path))
                QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ReadOther));
        }
    }
#endif

    const ChildResult r = runChild(
        folder,
        {"get", "Option94", "set", "Option94", "5", "get", "Option94", "set", "Option95", "6"},
        needsOther);
#ifdef Q_OS_UNIX
    // Ours again, whatever the child could not do.
    if (needsOther && ::geteuid() != 0)
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif
    QVERIFY2(r.ok, "the store's process did not end normally");
    QCOMPARE(r.lines.value(0), QStringLiteral("Option94 %1 0").arg(repeatsFound));
    // The settings work for this run in every case.
    QCOMPARE(r.lines.value(1), QStringLiteral("Option94 5 0"));
    QCOMPARE(r.notices, bad ? 1 : 0);
    if (bad)
        QVERIFY(!r.notice.isEmpty());

    const QStringList aside = keptAside(folder);
    const bool badFile = bad && setup != int(Setup::ReadOnlyFolder);
    QCOMPARE(aside.size(), badFile ? 1 : 0);
    if (badFile) {
        const QString kept = QDir(folder).filePath(aside.first());
        QVERIFY2(r.notice.contains(aside.first()), qPrintable(r.notice));
        if (setup == int(Setup::Folder)) {
            QVERIFY(QFileInfo::exists(kept + QStringLiteral("/inside")));
        } else {
            QFile::setPermissions(kept, QFile::ReadOwner | QFile::WriteOwner);
            QFile f(kept);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(f.readAll() == bytes, "the bad file was not kept as it was");
        }
    }

    if (writable) {
        // What the child wrote is a good file.
        PracticeStore after(folder);
        QCOMPARE(after.notice(), QString());
        QCOMPARE(after.lesson(QStringLiteral("Option94")).playCount, 5);
        QCOMPARE(after.lesson(QStringLiteral("Option95")).playCount, 6);
    } else {
        // Nothing was written over what was there.
        QFile f(path);
        if (bytes.isEmpty()) {
            QVERIFY(!f.exists());
        } else {
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), bytes);
        }
    }
}

void TestPracticeStore::eachBadFileKeptUnderItsOwnName()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QString path = QDir(folder).filePath(QStringLiteral("practice.json"));
    QStringList kept;
    for (const QByteArray &bytes :
         {QByteArray("first {"), QByteArray("second ["), QByteArray("3")}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        PracticeStore store(folder);
        QVERIFY(!store.notice().isEmpty());
        kept = keptAside(folder);
        QVERIFY(!QFileInfo::exists(path));
    }
    // Made within the same second: three names, three contents.
    QCOMPARE(kept.size(), 3);
    QSet<QByteArray> contents;
    for (const QString &name : std::as_const(kept)) {
        QFile f(QDir(folder).filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        contents.insert(f.readAll());
    }
    QCOMPARE(contents, (QSet<QByteArray>{"first {", "second [", "3"}));
}

void TestPracticeStore::noDataFolderAtAll()
{
    // As where the system names no data folder: nothing lands in the working folder.
    QTemporaryDir dir;
    const QString here = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    {
        PracticeStore store{QString()};
        LessonPractice p;
        p.playCount = 4;
        store.setLesson(QStringLiteral("Option94"), p);
        QVERIFY(!store.save());
        QVERIFY(!store.notice().isEmpty());
        QCOMPARE(store.lesson(QStringLiteral("Option94")).playCount, 4);
    }
    QDir::setCurrent(here);
    QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void TestPracticeStore::killedWhileWriting()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator gen(seed);
    int old = LessonPractice::defaultPlayCount;
    int changed = 0;
    for (int round = 0; round < 200; ++round) {
        QProcess child;
        child.start(m_child, {folder, QStringLiteral("spin")});
        QVERIFY(child.waitForReadyRead(10000));
        QVERIFY(child.readLine().startsWith("ready"));
        // Somewhere in its writes, which follow each other without a pause. With fsync one
        // takes some 30 ms here, several times that on a slow or busy machine: the time of the
        // first sets the range.
        QElapsedTimer write;
        write.start();
        while (!child.canReadLine())
            QVERIFY(child.waitForReadyRead(10000));
        QVERIFY(child.readLine().startsWith("saved"));
        QThread::usleep(gen.bounded(quint32(write.nsecsElapsed() / 1000 * 3 + 1)));
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        PracticeStore store(folder);
        QVERIFY2(store.notice().isEmpty(),
                 qPrintable(QStringLiteral("round %1: %2").arg(round).arg(store.notice())));
        const int now = store.lesson(QStringLiteral("L0")).playCount;
        for (int k = 1; k < 68; ++k)
            QVERIFY2(store.lesson(QStringLiteral("L%1").arg(k)).playCount == now,
                     qPrintable(QStringLiteral("round %1: a mixed file").arg(round)));
        changed += now != old;
        old = now;
    }
    // Nor more than one half-written temporary file left behind, from the last kill: the next
    // write clears those away (a lock may be left too, from a kill that held it).
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    files.removeAll(QStringLiteral("practice.json.lock"));
    files.removeAll(QStringLiteral("practice.json"));
    QVERIFY2(files.size() <= 1, qPrintable(files.join(u' ')));
    qInfo("%d of 200 kills found a new file, the others the old one", changed);
    // Kills that never landed after a write would prove nothing.
    QVERIFY(changed > 20);
}

void TestPracticeStore::twoCopiesKeepEachOthersLessons()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    // Both read the file before either writes, then both write many times over each other.
    QProcess a, b;
    a.start(m_child, {folder, "wait", "sets", "Option94", "40", "plays", "Option1", "25"});
    b.start(m_child, {folder, "wait", "sets", "Option95", "30", "plays", "Option1", "25"});
    QVERIFY(a.waitForReadyRead(10000) && b.waitForReadyRead(10000));
    // Windows' line ends from a child's text output.
    QCOMPARE(a.readAll().replace('\r', ""), QByteArray("ready\n"));
    QCOMPARE(b.readAll().replace('\r', ""), QByteArray("ready\n"));
    a.write("\n");
    b.write("\n");
    QVERIFY(a.waitForFinished(60000) && b.waitForFinished(60000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);

    PracticeStore store(folder);
    QCOMPARE(store.notice(), QString());
    QCOMPARE(store.lesson(QStringLiteral("Option94")).playCount, 40);
    QCOMPARE(store.lesson(QStringLiteral("Option95")).playCount, 30);
    // Heard counts add up, whichever wrote last.
    QCOMPARE(store.lesson(QStringLiteral("Option1")).wholePlays, 50);
    QCOMPARE(store.lesson(QStringLiteral("Option1")).lastWholePlay, QDate::currentDate());
}

void TestPracticeStore::aHeldLockDoesNotHoldTheCaller()
{
    // Another copy holds the lock, as a disk busy with a sync would hold the write: the store
    // waits for it on its own thread. What changes meanwhile is written too, and heard counts
    // add up.
    QTemporaryDir dir;
    QLockFile other(QDir(dir.path()).filePath(QStringLiteral("practice.json.lock")));
    QVERIFY(other.lock());

    static QAtomicInt lockedTries;
    lockedTries = 0;
    QLoggingCategory::setFilterRules(QStringLiteral("nemlor.store.info=true"));
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (text.contains(QLatin1String("still locked")))
                ++lockedTries;
            previous(type, context, text);
        });
    const auto restore = qScopeGuard([] {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    });

    // The caller's beat: its slowest gap is the longest it was kept waiting.
    QElapsedTimer beat;
    qint64 slowest = 0;
    QTimer ticker;
    ticker.setInterval(10);
    connect(&ticker, &QTimer::timeout, [&] { slowest = std::max(slowest, beat.restart()); });
    beat.start();
    ticker.start();

    const QString key = QStringLiteral("Option3");
    const QDate day(2026, 12, 19);
    PracticeStore store(dir.path());
    LessonPractice p;
    p.playCount = 2;
    store.setLesson(key, p);
    store.addWholePlay(key, day);
    QTRY_VERIFY_WITH_TIMEOUT(lockedTries >= 1, 20000);
    p.playCount = 5;
    store.setLesson(key, p);
    store.addWholePlay(key, day);
    store.addWholePlay(key, day);
    const int seen = lockedTries;
    QTRY_VERIFY_WITH_TIMEOUT(lockedTries > seen, 20000); // tried again, the new changes in hand
    QVERIFY(store.hasPendingChanges());
    other.unlock();
    QTRY_VERIFY_WITH_TIMEOUT(!store.hasPendingChanges(), 20000);
    ticker.stop();

    QCOMPARE(store.notice(), QString());
    QCOMPARE(store.lesson(key).wholePlays, 3);
    const LessonPractice written = PracticeStore(dir.path()).lesson(key);
    QCOMPARE(written.playCount, 5);
    QCOMPARE(written.wholePlays, 3);
    // Each try waits two seconds for the lock; the caller never waits that long.
    QVERIFY2(slowest < 1000 * testTimeScale(),
             qPrintable(QStringLiteral("the caller waited %1 ms").arg(slowest)));
}

NEMLOR_TEST_MAIN_WITH(QCoreApplication, TestPracticeStore)
#include "tst_practicestore.moc"
