// The take list of a lesson, as the learner sees and uses it: newest first with date and length
// (a take a killed program left counted whole), play, delete asked once, show the folder.
#include "amrfixtures.h"
#include "app/waghf0.h"
#include "compare/voice.h"
#include "core/datapath.h"
#include "fakeaudiooutput.h"
#include "fakeaudiosource.h"
#include "player/mediaplayerpanel.h"
#include "practice/practicestore.h"
#include "takes/takebar.h"
#include "takes/takelistdialog.h"
#include "takes/takeplayer.h"
#include "takes/takestore.h"
#include "takes/takewriter.h"
#include "testservices.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <vector>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

class TestTakeList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void newestFirstWithTheirLengths();
    void deleteIsAskedOnce_data();
    void deleteIsAskedOnce();
    void playCompareAndShowFolder();
    void takeKeysAreTheirOwnInTheWindow();
    void sameNamesInTwoFoldersKeepTheirOwnTakes();
    void headingIsTheLessonsTitle();
    void aTakeGoneIsToldInTheWindowsWords();
    void freeTakeTellsItsTimeAndItsEnd();
    void hostileFilesInTheTakeFolder();

private:
    QString writeTake(const QDateTime &when, int ms, int rate = 8000);
    QTreeWidget *list() { return m_dialog->findChild<QTreeWidget *>(QStringLiteral("takes")); }
    QPushButton *button(const char *name)
    {
        return m_dialog->findChild<QPushButton *>(QLatin1String(name));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TakeListDialog> m_dialog;
    TakeStore m_store;
    QString m_lesson;
    QStringList m_paths; // oldest first
};

QString TestTakeList::writeTake(const QDateTime &when, int ms, int rate)
{
    QString error;
    const QString folder = m_store.folderFor(m_lesson);
    QDir().mkpath(folder);
    const QString path = folder + u'/' + TakeStore::fileNameFor(when);
    TakeWriter writer;
    if (!writer.open(path, rate))
        return QString();
    const std::vector<qint16> sound(size_t(qint64(ms) * rate / 1000), 100);
    writer.write(sound.data(), qsizetype(sound.size()));
    writer.close();
    return path;
}

void TestTakeList::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_store = TakeStore(m_dir->filePath(QStringLiteral("takes")));
    m_lesson = m_dir->filePath(QStringLiteral("NEMLOR/SEFAT/lesson.amr"));
    const QDateTime day(QDate(2026, 12, 18), QTime(9, 30, 0));
    m_paths = {writeTake(day, 1000), writeTake(day.addSecs(60), 2500, 16000),
               writeTake(day.addSecs(3600), 500)};
    for (const QString &p : m_paths)
        QVERIFY(!p.isEmpty());
    m_dialog = std::make_unique<TakeListDialog>();
    m_dialog->setLesson(m_store, m_lesson);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

void TestTakeList::newestFirstWithTheirLengths()
{
    QCOMPARE(m_dialog->paths(), QStringList({m_paths[2], m_paths[1], m_paths[0]}));
    QCOMPARE(list()->topLevelItem(0)->text(1), QStringLiteral("\u200e۰:۰۰٫۵"));
    QCOMPARE(list()->topLevelItem(1)->text(1), QStringLiteral("\u200e۰:۰۲٫۵"));
    QCOMPARE(list()->topLevelItem(2)->text(1), QStringLiteral("\u200e۰:۰۱٫۰"));
    // Persian digits throughout, and the solar calendar, for the date and time it began.
    QCOMPARE(list()->topLevelItem(0)->text(0), QStringLiteral("۱۴۰۵/۰۹/۲۷ ۱۰:۳۰:۰۰"));
    // A take whose header stopped a second short (the program was killed): counted whole.
    const QString killed = writeTake(QDateTime(QDate(2026, 12, 18), QTime(11, 0, 0)), 3000);
    QFile f(killed);
    QVERIFY(f.open(QIODevice::ReadWrite));
    f.seek(40);
    const quint32 behind = 2 * 8000 * 2; // two seconds of three
    f.write(reinterpret_cast<const char *>(&behind), 4);
    f.close();
    m_dialog->refresh();
    QCOMPARE(m_dialog->paths().first(), killed);
    QCOMPARE(list()->topLevelItem(0)->text(1), QStringLiteral("\u200e۰:۰۳٫۰"));
}

void TestTakeList::deleteIsAskedOnce_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("kept") << false;
    QTest::newRow("deleted") << true;
}

void TestTakeList::deleteIsAskedOnce()
{
    QFETCH(bool, yes);
    list()->setCurrentItem(list()->topLevelItem(1));
    int asked = 0;
    // The question is modal: answered from the event loop it runs.
    QTimer::singleShot(0, this, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w);
                box && box->objectName() == QStringLiteral("removeTakeQuestion") &&
                box->isVisible()) {
                ++asked;
                box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            }
    });
    QTest::mouseClick(button("removeTake"), Qt::LeftButton);
    QCOMPARE(asked, 1);
    QCOMPARE(QFileInfo::exists(m_paths[1]), !yes);
    QCOMPARE(m_dialog->paths().contains(m_paths[1]), !yes);
    QCOMPARE(m_dialog->paths().size(), yes ? 2 : 3);
    QVERIFY(QFileInfo::exists(m_paths[0]) && QFileInfo::exists(m_paths[2]));
}

void TestTakeList::playCompareAndShowFolder()
{
    QSignalSpy play(m_dialog.get(), &TakeListDialog::playRequested);
    QSignalSpy compare(m_dialog.get(), &TakeListDialog::compareRequested);
    QSignalSpy folder(m_dialog.get(), &TakeListDialog::showFolderRequested);
    list()->setCurrentItem(list()->topLevelItem(2));
    QTest::mouseClick(button("playTake"), Qt::LeftButton);
    QCOMPARE(play.count(), 1);
    QCOMPARE(play.at(0).at(0).toString(), m_paths[0]);
    list()->setCurrentItem(list()->topLevelItem(1));
    QTest::mouseClick(button("compareTake"), Qt::LeftButton);
    QCOMPARE(compare.count(), 1);
    QCOMPARE(compare.at(0).at(0).toString(), m_paths[1]);
    QCOMPARE(play.count(), 1);
    QTest::mouseClick(button("showTakeFolder"), Qt::LeftButton);
    QCOMPARE(folder.count(), 1);
    QCOMPARE(folder.at(0).at(0).toString(), m_store.folderFor(m_lesson));
    QVERIFY(folder.at(0).at(0).toString().endsWith(QStringLiteral("/takes/lesson")));

    // Free takes, with no lesson: nothing to compare them with.
    const QString free = m_store.folderFor(QString());
    QVERIFY(QDir().mkpath(free));
    TakeWriter writer;
    QVERIFY(writer.open(free + u'/' + TakeStore::fileNameFor(QDateTime::currentDateTime()), 16000));
    QVERIFY(writer.close());
    m_dialog->setLesson(m_store, QString());
    QCOMPARE(m_dialog->paths().size(), 1);
    QVERIFY(button("playTake")->isEnabled());
    QVERIFY(!button("compareTake")->isEnabled());
}

// Every shortcut of the window, the take bar's among them, does one thing only.
void TestTakeList::takeKeysAreTheirOwnInTheWindow()
{
    TestServices services;
    // With the practice store, as the program has it: it brings a shortcut of its own.
    PracticeStore store(m_dir->filePath(QStringLiteral("store")));
    services.services.practiceStore = &store;
    Waghf0 window(services.services);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QMap<QKeySequence, QString> seen;
    for (QAction *a : window.findChildren<QAction *>())
        for (const QKeySequence &key : a->shortcuts()) {
            const QString name = a->objectName().isEmpty() ? a->text() : a->objectName();
            QVERIFY2(!seen.contains(key),
                     qPrintable(key.toString() + ": " + seen.value(key) + " and " + name));
            seen.insert(key, name);
        }
    auto *bar = window.findChild<TakeBar *>();
    QVERIFY(bar);
    for (QAction *a : bar->takeActions()) {
        QVERIFY(!a->shortcut().isEmpty());
        QVERIFY(seen.contains(a->shortcut()));
    }
    // Hearing back is on from the start; recording turns is not.
    QVERIFY(window.findChild<QAction *>(QStringLiteral("hearMeAfterAction"))->isChecked());
    QVERIFY(!window.findChild<QAction *>(QStringLiteral("recordMyTurnAction"))->isChecked());
}

// HOROOF.amr and SAKEN.amr are each the name of two lessons, in different folders.
void TestTakeList::sameNamesInTwoFoldersKeepTheirOwnTakes()
{
    const QString lessons = m_dir->filePath(QStringLiteral("program"));
    const TakeStore store(m_dir->filePath(QStringLiteral("mine")), lessons);
    const QString sefat = lessons + QStringLiteral("/NEMLOR/SEFAT/HOROOF.amr");
    const QString ahkam = lessons + QStringLiteral("/NEMLOR/AHKAM/HOROOF.amr");
    QVERIFY(store.folderFor(sefat) != store.folderFor(ahkam));
    QCOMPARE(store.folderFor(sefat), store.root() + QStringLiteral("/NEMLOR/SEFAT/HOROOF"));
    QCOMPARE(store.folderFor(lessons + QStringLiteral("/TARIKH-GHERAAT.amr")),
             store.root() + QStringLiteral("/TARIKH-GHERAAT"));
    QCOMPARE(store.folderFor(QString()), store.root() + QStringLiteral("/free"));
    QString error;
    const QString take = store.newTakePath(sefat, error);
    QVERIFY2(!take.isEmpty(), qPrintable(error));
    TakeWriter writer;
    QVERIFY(writer.open(take, 8000));
    QVERIFY(writer.close());
    QCOMPARE(store.takes(sefat).size(), 1);
    QVERIFY(store.takes(ahkam).isEmpty());
#ifdef Q_OS_UNIX
    // Nothing under the root is open to others (Windows keeps that in the folders' ACLs).
    for (const QString &folder : {store.root(), store.folderFor(sefat)})
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());
#endif
}

// The lesson as the window names it, not its file; a recording given without a click, its file.
void TestTakeList::headingIsTheLessonsTitle()
{
    TestServices services;
    QVERIFY(AmrFixtures::writeFile(
        dataPath(services.dataFolder(), QStringLiteral("\\TARIKH-GHERAAT.amr")),
        AmrFixtures::encode(AmrFormat::Band::Narrow, 7, false, 50)));
    Waghf0 window(services.services);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *lesson = window.findChild<QRadioButton *>(QStringLiteral("Option94"));
    QTest::mouseClick(lesson, Qt::LeftButton);
    QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_L));
    auto *dialog = window.findChild<TakeListDialog *>();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto *heading = dialog->findChild<QLabel *>(QStringLiteral("takeListHeading"));
    QVERIFY(heading);
    QCOMPARE(heading->text(), QStringLiteral("درس ") + lesson->text().simplified());
    QVERIFY(!heading->text().contains(QStringLiteral("TARIKH")));

    // A recording given to the player with no lesson's click: no title of the last lesson's.
    const QString mine = m_dir->filePath(QStringLiteral("mine.amr"));
    QVERIFY(
        QFile::copy(dataPath(services.dataFolder(), QStringLiteral("\\TARIKH-GHERAAT.amr")), mine));
    window.findChild<MediaPlayerPanel *>()->setURL(mine);
    QCOMPARE(heading->text(), QStringLiteral("درس mine"));
}

// A take deleted behind the list's back: one message, right to left, its button Persian (it
// was Qt's "OK" in a left-to-right box).
void TestTakeList::aTakeGoneIsToldInTheWindowsWords()
{
    TestServices services;
    const QString lessonFile =
        dataPath(services.dataFolder(), QStringLiteral("\\TARIKH-GHERAAT.amr"));
    QVERIFY(AmrFixtures::writeFile(lessonFile,
                                   AmrFixtures::encode(AmrFormat::Band::Narrow, 7, false, 50)));
    QString error;
    const QString take = TakeStore(services.services.takesFolder, services.dataFolder())
                             .newTakePath(lessonFile, error);
    QVERIFY2(!take.isEmpty(), qPrintable(error));
    TakeWriter writer;
    QVERIFY(writer.open(take, 8000));
    const std::vector<qint16> second(8000, 300);
    QVERIFY(writer.write(second.data(), qsizetype(second.size())));
    QVERIFY(writer.close());

    Waghf0 window(services.services);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(window.findChild<QRadioButton *>(QStringLiteral("Option94")), Qt::LeftButton);
    QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_L));
    auto *dialog = window.findChild<TakeListDialog *>();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto *list = dialog->findChild<QTreeWidget *>();
    QCOMPARE(list->topLevelItemCount(), 1);
    list->setCurrentItem(list->topLevelItem(0));
    QVERIFY(QFile::remove(take));

    QString text;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        text = box->text();
        direction = box->layoutDirection();
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        box->accept();
    });
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("playTake")), Qt::LeftButton);
    QCOMPARE(text, QStringLiteral("اين برداشت پخش نشد."));
    QCOMPARE(direction, Qt::RightToLeft);
    QCOMPARE(buttons, QStringList{QStringLiteral("باشه")});
}

// The free take's time in the status line as it records, a warning half a minute before its
// limit, and one line when the limit ends it, with the whole ten minutes kept.
void TestTakeList::freeTakeTellsItsTimeAndItsEnd()
{
    TestServices services;
    FakeAudioSource *mic = nullptr;
    services.services.makeSource = [&mic] {
        auto source = std::make_unique<FakeAudioSource>();
        mic = source.get();
        return source;
    };
    Waghf0 window(services.services);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *status = window.findChild<QLabel *>(QStringLiteral("statusLine"));
    QVERIFY(status);
    QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_K));
    QVERIFY(mic && mic->isRunning());
    const int rate = mic->rate();
    const std::vector<qint16> second(size_t(rate), 300);
    QSignalSpy kept(&window.findChild<TakeBar *>()->turn(), &PracticeTurn::takeKept);

    const struct {
        int seconds; // recorded by then
        QString line;
    } steps[] = {
        {1, QStringLiteral("ضبط آزاد ۰:۰۱")},
        {62, QStringLiteral("ضبط آزاد ۱:۰۲")},
        {569, QStringLiteral("ضبط آزاد ۹:۲۹")},
        {570, QStringLiteral("ضبط آزاد ۹:۳۰؛ در ۱۰:۰۰ مي‌ايستد")},
        {599, QStringLiteral("ضبط آزاد ۹:۵۹؛ در ۱۰:۰۰ مي‌ايستد")},
        {601, QStringLiteral("ضبط آزاد در ۱۰:۰۰ ايستاد و نگه داشته شد")},
    };
    int pushed = 0;
    for (const auto &step : steps) {
        for (; pushed < step.seconds; ++pushed)
            mic->push(second);
        QCOMPARE(status->text(), step.line);
    }
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().at(1).toLongLong(), 600000);
    QVERIFY(!mic->isRunning());
}

// What any program or a broken disk may leave where the takes are: the list shows the takes it
// can read, playing and comparing each of them returns, and none of these files is changed.
void TestTakeList::hostileFilesInTheTakeFolder()
{
    const QString folder = m_store.folderFor(m_lesson);
    const auto at = [&](const char *name) { return folder + u'/' + QLatin1String(name); };
    // Claims 4 GiB of sound and holds one second.
    const QString claims = writeTake(QDateTime(QDate(2026, 12, 18), QTime(8, 0, 0)), 1000);
    QFile f(claims);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const quint32 huge = 0xfffffff0;
    f.seek(4);
    f.write(reinterpret_cast<const char *>(&huge), 4);
    f.seek(40);
    f.write(reinterpret_cast<const char *>(&huge), 4);
    f.close();
    QVERIFY(QDir().mkpath(at("x.wav")));
#ifdef Q_OS_UNIX
    // An endless device and a pipe that never answers: POSIX's own files.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), at("2026-12-18_08-01-00.wav")));
    QCOMPARE(mkfifo(QFile::encodeName(at("2026-12-18_08-02-00.wav")).constData(), 0600), 0);
#endif
    QFile sparse(at("2026-12-18_08-03-00.wav"));
    QVERIFY(sparse.open(QIODevice::WriteOnly));
    QVERIFY(sparse.resize(qint64(2) << 30));
    sparse.close();
    const QString locked = writeTake(QDateTime(QDate(2026, 12, 18), QTime(8, 4, 0)), 500);
#ifdef Q_OS_UNIX
    QVERIFY(QFile::setPermissions(locked, {}));
#endif

    struct Seen {
        qint64 size;
        QDateTime modified;
        QByteArray head;
    };
    const auto look = [&] {
        QMap<QString, Seen> seen;
        for (const QFileInfo &i : QDir(folder).entryInfoList(QDir::AllEntries | QDir::System |
                                                             QDir::Hidden | QDir::NoDotAndDotDot)) {
            QByteArray head;
            if (i.isFile() && !i.isSymLink() && i.size() < 1 << 20) {
                QFile::setPermissions(i.filePath(), QFile::ReadOwner | QFile::WriteOwner);
                QFile r(i.filePath());
                if (r.open(QIODevice::ReadOnly))
                    head = r.readAll();
                if (i.filePath() == locked)
                    QFile::setPermissions(locked, {});
            }
            seen.insert(i.fileName(), {i.isSymLink() ? -1 : i.size(), i.lastModified(), head});
        }
        return seen;
    };
    const QMap<QString, Seen> before = look();

    m_dialog->refresh();
    const QStringList shown = m_dialog->paths();
    QVERIFY(shown.contains(claims));
    for (const QString &p : m_paths)
        QVERIFY(shown.contains(p));
    for (const char *name :
         {"x.wav", "2026-12-18_08-01-00.wav", "2026-12-18_08-02-00.wav", "2026-12-18_08-03-00.wav"})
        QVERIFY2(!shown.contains(at(name)), name);
    // Root reads it all the same: the case counts in the run as nobody (tst_takelist_nobody).
    const bool lockedReads = QFile(locked).open(QIODevice::ReadOnly);
#ifdef Q_OS_UNIX
    QVERIFY2(geteuid() == 0 || !lockedReads, "a file with no read permission was read");
#endif // Windows has no modes to lock a file from its owner
    if (!lockedReads)
        QVERIFY(!shown.contains(locked));
    // Its length is what it holds.
    for (int i = 0; i < list()->topLevelItemCount(); ++i)
        if (list()->topLevelItem(i)->data(0, Qt::UserRole).toString() == claims)
            QCOMPARE(list()->topLevelItem(i)->text(1), QStringLiteral("\u200e۰:۰۱٫۰"));

    // Each listed take plays and compares as far as it can, and returns.
    TakePlayer player([] { return std::make_unique<FakeAudioOutput>(); });
    for (const QString &p : shown) {
        PlaybackFailure failure;
        player.play(p, 100, failure);
        player.stop();
        QString error;
        const Voice voice = Voice::load(p, error);
        QVERIFY(qint64(voice.samples.size()) * 2 <= QFileInfo(p).size());
    }
    const QMap<QString, Seen> after = look();
    QCOMPARE(after.keys(), before.keys());
    for (auto it = before.begin(); it != before.end(); ++it) {
        QCOMPARE(after[it.key()].size, it->size);
        QCOMPARE(after[it.key()].modified, it->modified);
        QCOMPARE(after[it.key()].head, it->head);
    }
}

QTEST_MAIN(TestTakeList)
#include "tst_takelist.moc"
