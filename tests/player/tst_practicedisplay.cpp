// What the window shows of each lesson's remembered practice: the mark of settings of its own,
// "back to normal", "continue from m:ss", the heard count, the store's notice and the progress
// window. The real window, its keys and clicks; the sound goes to a fake output that pulls when
// the test says, and the store lives in a temporary folder.
#include "activewindow.h"
#include "amrfixtures.h"
#include "app/waghf0.h"
#include "core/datapath.h"
#include "fakeaudiooutput.h"
#include "player/mediaplayerpanel.h"
#include "player/noticeline.h"
#include "practice/lessonmemory.h"
#include "practice/practicestore.h"
#include "screenshots.h"
#include "testmain.h"
#include "testservices.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace AmrFormat;

class TestPracticeDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void markFollowsTheLessonOnScreen();
    void continueFromWhereItWasStopped();
    void placeOutlivesAShortListenAfterARestart_data();
    void placeOutlivesAShortListenAfterARestart();
    void heardCountsInTheProgressWindow();
    void titleTipNamesTheLesson();
    void badStoreToldInTheDisplay();
    void longestLinesAreReadInFull_data();
    void longestLinesAreReadInFull();

private:
    void makeWindow();
    void click(const char *name) { m_window->findChild<QRadioButton *>(name)->click(); }
    QAction *action(const char *name) const
    {
        return m_panel->findChild<QAction *>(QLatin1String(name));
    }
    QLabel *label(const char *name) const { return m_panel->findChild<QLabel *>(name); }
    void key(int key, Qt::KeyboardModifiers mods = Qt::ControlModifier)
    {
        QTest::keySequence(m_window.get(), QKeySequence(QKeyCombination(mods, Qt::Key(key))));
    }
    void shoot(QWidget *w, const QString &name) const;

    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<PracticeStore> m_store;
    std::unique_ptr<Waghf0> m_window;
    MediaPlayerPanel *m_panel = nullptr;
    TestServices m_services;
};

void TestPracticeDisplay::initTestCase()
{
    // Option94 a long recording, Option136 a short one, in the window's data folder.
    const std::pair<const char *, int> files[] = {{"\\TARIKH-GHERAAT.amr", 65 * 50},
                                                  {"\\NEMLOR\\01-ghavaed.amr", 50}};
    for (const auto &[file, frames] : files)
        QVERIFY(AmrFixtures::writeFile(dataPath(m_services.dataFolder(), QLatin1String(file)),
                                       AmrFixtures::encode(Band::Narrow, 7, false, frames)));
}

void TestPracticeDisplay::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    QVERIFY(m_data->isValid());
}

void TestPracticeDisplay::makeWindow()
{
    m_store = std::make_unique<PracticeStore>(m_data->path());
    m_services.services.practiceStore = m_store.get();
    m_window = std::make_unique<Waghf0>(m_services.services);
    QVERIFY(showActive(*m_window));
    m_panel = m_window->findChild<MediaPlayerPanel *>(QStringLiteral("WindowsMediaPlayer1"));
    QVERIFY(m_panel);
}

void TestPracticeDisplay::cleanup()
{
    m_window.reset();
    m_store.reset();
    m_panel = nullptr;
}

void TestPracticeDisplay::shoot(QWidget *w, const QString &name) const
{
    keepScreenshot(w->grab().toImage(), name + QStringLiteral(".png"));
}

void TestPracticeDisplay::markFollowsTheLessonOnScreen()
{
    makeWindow();
    QLabel *mark = label("ownSettingsMark");
    QVERIFY(mark);
    PlaybackEngine &engine = m_panel->engine();

    click("Option94");
    QVERIFY(!mark->isVisible());
    key(Qt::Key_Minus);
    key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(engine.rate(), 0.95);
    QVERIFY(mark->isVisible());
    QVERIFY2(mark->toolTip().contains(QStringLiteral("۲ بار")), qPrintable(mark->toolTip()));
    shoot(m_window.get(), QStringLiteral("practice-own-settings"));

    // Another lesson plays as a click always did; volume and mute are the player's.
    key(Qt::Key_Down); // quieter
    const int volume = engine.volume();
    click("Option136");
    QVERIFY(!mark->isVisible());
    QCOMPARE(engine.rate(), 1.0);
    QCOMPARE(engine.playCount(), 3);
    QCOMPARE(engine.volume(), volume);

    click("Option94");
    QCOMPARE(engine.rate(), 0.95);
    QCOMPARE(engine.playCount(), 2);
    QVERIFY(mark->isVisible());

    key(Qt::Key_N);
    QVERIFY(!mark->isVisible());
    QCOMPARE(engine.rate(), 1.0);
    QCOMPARE(engine.playCount(), 3);
    QVERIFY(!m_store->lesson(QStringLiteral("Option94")).hasOwnSettings());
    QCOMPARE(engine.volume(), volume);
}

void TestPracticeDisplay::continueFromWhereItWasStopped()
{
    makeWindow();
    QAction *cont = action("continueFromPlaceAction");
    QVERIFY(cont);
    auto *offer = m_panel->findChild<QToolButton *>(QStringLiteral("continueFromPlaceButton"));
    QVERIFY(offer);
    click("Option94");
    QVERIFY(!cont->isEnabled());
    QVERIFY(m_services.lastOutput);
    // A first listen within the first minute, stopped or left, leaves no place: "ادامه از 0:01"
    // was offered.
    m_services.lastOutput->pull(1000);
    key(Qt::Key_Period); // stop
    QCOMPARE(m_store->lesson(QStringLiteral("Option94")).resumeMs, -1);
    QVERIFY(!cont->isEnabled());
    QVERIFY(!offer->isVisible());
    click("Option94");
    m_services.lastOutput->pull(59000);
    click("Option136"); // left for another lesson
    QCOMPARE(m_store->lesson(QStringLiteral("Option94")).resumeMs, -1);

    click("Option94");
    m_services.lastOutput->pull(61000);
    key(Qt::Key_Period);
    QCOMPARE(m_store->lesson(QStringLiteral("Option94")).resumeMs, 61000);
    QVERIFY(cont->isEnabled());
    QVERIFY(offer->isVisible());
    // In Persian digits, as every line the window did not have before.
    QCOMPARE(cont->text(), QStringLiteral("ادامه از ۱:۰۱"));

    // A click still starts at the beginning; the key goes on from the place.
    click("Option94");
    QCOMPARE(m_panel->engine().position(), 0);
    key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_panel->engine().state(), PlaybackEngine::State::Playing);
    QCOMPARE(m_panel->engine().position(), 61000);

    // A short recording has no place to go on from.
    click("Option136");
    m_services.lastOutput->pull(500);
    key(Qt::Key_Period);
    QVERIFY(!cont->isEnabled());
    QCOMPARE(m_store->lesson(QStringLiteral("Option136")).resumeMs, -1);
}

void TestPracticeDisplay::placeOutlivesAShortListenAfterARestart_data()
{
    QTest::addColumn<int>("listenMs");
    QTest::addColumn<int>("placeAfter");
    // The place is 1:02 of a 65 s lesson; each listen starts with the lesson's click.
    QTest::newRow("half a second") << 500 << 62000;
    QTest::newRow("within a minute") << 30000 << 62000;
    QTest::newRow("over a minute, short of the place") << 61000 << 62000;
    QTest::newRow("past it") << 63000 << 63000;
}

void TestPracticeDisplay::placeOutlivesAShortListenAfterARestart()
{
    QFETCH(int, listenMs);
    QFETCH(int, placeAfter);
    const QString lesson = QStringLiteral("Option94");
    makeWindow();
    click("Option94");
    QVERIFY(m_services.lastOutput);
    m_services.lastOutput->pull(62000);
    key(Qt::Key_Period);
    QCOMPARE(m_store->lesson(lesson).resumeMs, 62000);
    cleanup();

    // The program again, on the same store.
    makeWindow();
    auto *offer = m_panel->findChild<QToolButton *>(QStringLiteral("continueFromPlaceButton"));
    QVERIFY(offer);
    QVERIFY(!offer->isVisible());
    click("Option94");
    QVERIFY(offer->isVisible());
    QCOMPARE(offer->text(), QStringLiteral("ادامه از ۱:۰۲"));
    QCOMPARE(m_panel->engine().position(), 0);
    m_services.lastOutput->pull(listenMs);
    key(Qt::Key_Period);
    QCOMPARE(m_store->lesson(lesson).resumeMs, placeAfter);
    QVERIFY(offer->isVisible());
    QCOMPARE(offer->text(),
             QStringLiteral("ادامه از %1").arg(placeAfter == 62000 ? u"۱:۰۲" : u"۱:۰۳"));
    // Drawn whole.
    QVERIFY2(offer->width() >= offer->fontMetrics().horizontalAdvance(offer->text()),
             qPrintable(QStringLiteral("%1 < %2")
                            .arg(offer->width())
                            .arg(offer->fontMetrics().horizontalAdvance(offer->text()))));
    shoot(m_window.get(), QStringLiteral("practice-continue-offer"));

    // A real click on the offer goes on from the place.
    QTest::mouseClick(offer, Qt::LeftButton);
    QCOMPARE(m_panel->engine().state(), PlaybackEngine::State::Playing);
    QCOMPARE(m_panel->engine().position(), placeAfter);
}

void TestPracticeDisplay::heardCountsInTheProgressWindow()
{
    makeWindow();
    click("Option136");
    QVERIFY(m_services.lastOutput);
    // Three plays of 1 s, and the end.
    QTRY_COMPARE_WITH_TIMEOUT((m_services.lastOutput->pull(500), m_panel->engine().state()),
                              PlaybackEngine::State::Stopped, 10000);
    QCOMPARE(m_store->lesson(QStringLiteral("Option136")).wholePlays, 1);
    QVERIFY(m_panel->findChild<QLabel *>()); // the title carries the count in its tip
    bool told = false;
    for (QLabel *l : m_panel->findChildren<QLabel *>())
        told = told || l->toolTip().contains(QStringLiteral("۱ بار تا پايان شنيده شده"));
    QVERIFY(told);

    key(Qt::Key_H);
    QWidget *progress = nullptr;
    QTRY_VERIFY((progress = m_window->findChild<QWidget *>(QStringLiteral("progressWindow"))) &&
                progress->isVisible());
    QVERIFY(progress->isWindow());
    QCOMPARE(progress->layoutDirection(), Qt::RightToLeft);
    auto *table = progress->findChild<QTreeWidget *>();
    QVERIFY(table);
    // The top row and the four pages; every lesson once.
    QCOMPARE(table->topLevelItemCount(), 5);
    int lessons = 0;
    QTreeWidgetItem *played = nullptr;
    for (int i = 0; i < table->topLevelItemCount(); ++i)
        for (int k = 0; k < table->topLevelItem(i)->childCount(); ++k, ++lessons)
            if (table->topLevelItem(i)->child(k)->data(0, Qt::UserRole).toString() == u"Option136")
                played = table->topLevelItem(i)->child(k);
    QCOMPARE(lessons, 68);
    QVERIFY(played);
    QCOMPARE(played->parent(), table->topLevelItem(0));
    QCOMPARE(played->text(1), QStringLiteral("۱"));
    QVERIFY(!played->text(2).isEmpty());
    shoot(progress, QStringLiteral("practice-progress"));

    // It follows the store while open.
    click("Option136");
    QTRY_COMPARE_WITH_TIMEOUT((m_services.lastOutput->pull(500), m_panel->engine().state()),
                              PlaybackEngine::State::Stopped, 10000);
    QCOMPARE(played->text(1), QStringLiteral("۲"));
}

// The tip held the recording's full path, the program's own folder in it: it names the lesson
// as the window does, and its file as the page's folder button shows it.
void TestPracticeDisplay::titleTipNamesTheLesson()
{
    makeWindow();
    click("Option136");
    const QString tip = label("titleLine")->toolTip();
    const QStringList lines = tip.split(u'\n');
    QVERIFY2(lines.size() == 3, qPrintable(tip));
    QCOMPARE(lines[0], m_window->findChild<QRadioButton *>("Option136")->text().simplified());
    QCOMPARE(lines[1], QStringLiteral("فايل: NEMLOR/01-ghavaed.amr"));
    QCOMPARE(lines[2], QStringLiteral("هنوز تا پايان شنيده نشده"));
    QVERIFY(!tip.contains(QDir(m_services.dataFolder()).absolutePath()));

    // A recording given alone, from elsewhere: its file's name, no lesson's title.
    const QString elsewhere = m_data->filePath(QStringLiteral("other.amr"));
    QVERIFY(AmrFixtures::writeFile(elsewhere, AmrFixtures::encode(Band::Narrow, 7, false, 50)));
    m_panel->setURL(elsewhere);
    QCOMPARE(label("titleLine")->toolTip(), QStringLiteral("فايل: other.amr"));
}

void TestPracticeDisplay::badStoreToldInTheDisplay()
{
    QFile bad(QDir(m_data->path()).filePath(QStringLiteral("practice.json")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("{\"format\": \"nemlor-practice\", \"version\": 1, \"lessons\": {\"Op");
    bad.close();
    makeWindow();
    QLabel *notice = label("storeNotice");
    QVERIFY(notice);
    QVERIFY(notice->isVisible());
    QVERIFY(notice->text().contains(QStringLiteral("practice.json.bad-")));
    QCOMPARE(notice->text(), m_store->notice());
    shoot(m_window.get(), QStringLiteral("practice-notice"));
    // The defaults, and the store works on.
    click("Option94");
    QCOMPARE(m_panel->engine().playCount(), 3);
    key(Qt::Key_Minus);
    QVERIFY(m_store->save());
    QCOMPARE(PracticeStore(m_data->path()).lesson(QStringLiteral("Option94")).rate, 0.95);
}

void TestPracticeDisplay::longestLinesAreReadInFull_data()
{
    QTest::addColumn<QString>("line");
    // The store's longest notice, and the longest thing the status line says.
    QTest::newRow("practice file of a newer program") << "storeNotice";
    QTest::newRow("a pause taken for the turn") << "statusLine";
}

void TestPracticeDisplay::longestLinesAreReadInFull()
{
    QFETCH(QString, line);
    QFile newer(QDir(m_data->path()).filePath(QStringLiteral("practice.json")));
    QVERIFY(newer.open(QIODevice::WriteOnly));
    newer.write(R"({"format": "nemlor-practice", "version": 9, "lessons": {}})");
    newer.close();
    makeWindow();
    click("Option94");
    if (line == QLatin1String("statusLine"))
        QTest::mouseClick(m_panel->findChild<QToolButton *>(QStringLiteral("recordMyTurnButton")),
                          Qt::LeftButton);
    auto *shown = m_panel->findChild<NoticeLine *>(line);
    QVERIFY(shown);
    QVERIFY(shown->isVisible());
    const QString full = shown->text();
    QVERIFY(full.size() > 40);
    shoot(m_window.get(), QStringLiteral("practice-longest-") + line);
    // Drawn whole, or cut where it says so.
    const QString drawn = shown->shownText();
    QVERIFY2(drawn == full || drawn.endsWith(QChar(0x2026)), qPrintable(drawn));
    // Nothing else in the row is cut for it.
    for (const char *other : {"timeLine", "titleLine"})
        if (auto *w = m_panel->findChild<QLabel *>(QLatin1String(other)); w && w != shown)
            QVERIFY2(w->width() >= qMin(w->sizeHint().width(), 60), other);
    auto *time = label("timeLine");
    QVERIFY(time->width() >= time->sizeHint().width());

    // A real click opens it in full.
    QTest::mouseClick(shown, Qt::LeftButton);
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = qobject_cast<QMessageBox *>([] {
                     for (QWidget *w : QApplication::topLevelWidgets())
                         if (w->objectName() == QLatin1String("noticeInFull") && w->isVisible())
                             return w;
                     return static_cast<QWidget *>(nullptr);
                 }())) != nullptr);
    QCOMPARE(box->text(), full);
    box->close();
}

NEMLOR_TEST_MAIN_WITH(QApplication, TestPracticeDisplay)
#include "tst_practicedisplay.moc"
