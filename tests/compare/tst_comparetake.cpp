// A take compared with the teacher from the real window: a lesson chosen, a free take recorded
// from the test microphone (the test sound server's "mic" sink, into which the test plays what
// the learner says), and the compare window, from the program's own module, opened from the take
// list and by its key. Runs inside scripts/with-test-env.
#include "app/waghf0.h"
#include "audio/defaultaudiosource.h"
#include "audio/playbackengine.h"
#include "core/datapath.h"
#include "phrases/phrasepractice.h"
#include "phrases/phrasestore.h"
#include "player/mediaplayerpanel.h"
#include "practice/practicestore.h"
#include "soundmatch.h"
#include "speechfixtures.h"
#include "takes/takebar.h"
#include "takes/takelistdialog.h"
#include "takes/takestore.h"
#include "takes/takewriter.h"
#include "testservices.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TestCompareTake : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fromTheTakeList_data();
    void fromTheTakeList();
    void newestTakeByKey();

private:
    // A free take of the learner saying `voice` into the test microphone; its path.
    QString record(const Voice &voice);
    void press(Qt::Key key, Qt::KeyboardModifiers more = {})
    {
        QTest::keyClick(m_window.get(), key, Qt::ControlModifier | more);
    }
    TakeBar *takeBar() { return m_window->findChild<TakeBar *>(); }
    PlaybackEngine &engine() { return m_window->findChild<MediaPlayerPanel *>()->engine(); }
    // The compare window, once it shows the comparison.
    QWidget *compared();

    QTemporaryDir m_dir;
    std::unique_ptr<PracticeStore> m_practice;
    Voice m_lesson;
    QByteArray m_amr;
    std::unique_ptr<TestServices> m_services;
    std::unique_ptr<Waghf0> m_window;
    QProcess m_feeder;
};

void TestCompareTake::initTestCase()
{
    if (!qEnvironmentVariableIsSet("NEMLOR_TEST_MIC")) {
        if (qgetenv("CI") == "true")
            QFAIL("no test microphone: run inside scripts/with-test-env");
        QSKIP("needs the test microphone of scripts/with-test-env");
    }
    QCOMPARE(qEnvironmentVariableIntValue("NEMLOR_TEST_SINK_RATE"), 8000);
    QVERIFY(m_dir.isValid());
    QString error;
    m_lesson = SpeechFixtures::lesson(m_dir.path(),
                                      QStringLiteral("قوائد قرائت قرآن، تفخيم وترقيق"), error);
    QVERIFY2(!m_lesson.samples.empty(), qPrintable(error));
    QDirIterator amr(m_dir.path(), {QStringLiteral("*.amr")}, QDir::Files);
    QVERIFY(amr.hasNext());
    QFile file(amr.next());
    QVERIFY(file.open(QIODevice::ReadOnly));
    m_amr = file.readAll();
}

void TestCompareTake::init()
{
    m_services = std::make_unique<TestServices>();
    m_services->services.makeSource = &DefaultAudioSource::make;
    // Its own practice, and phrases kept beside it.
    static int run = 0;
    m_practice =
        std::make_unique<PracticeStore>(m_dir.filePath(QStringLiteral("practice%1").arg(++run)));
    m_services->services.practiceStore = m_practice.get();
    const QString lesson =
        dataPath(m_services->dataFolder(), QStringLiteral("\\TARIKH-GHERAAT.amr"));
    QFile file(lesson);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(m_amr) == m_amr.size());
    file.close();
    m_window = std::make_unique<Waghf0>(m_services->services);
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::mouseClick(m_window->findChild<QRadioButton *>(QStringLiteral("Option94")),
                      Qt::LeftButton);
    QTRY_VERIFY(engine().isLoaded());
    QCOMPARE(QFileInfo(engine().source()), QFileInfo(lesson));
}

void TestCompareTake::cleanup()
{
    if (m_feeder.state() != QProcess::NotRunning) {
        m_feeder.kill();
        m_feeder.waitForFinished();
    }
    m_window.reset();
    m_services.reset();
    m_practice.reset();
}

QString TestCompareTake::record(const Voice &voice)
{
    const QString fed = m_dir.filePath(QStringLiteral("fed.raw"));
    QFile f(fed);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(reinterpret_cast<const char *>(voice.samples.data()),
            qsizetype(voice.samples.size() * 2));
    f.close();
    const TakeStore store(m_services->services.takesFolder, m_services->dataFolder());
    const qsizetype before = store.takes(engine().source()).size();
    press(Qt::Key_K);
    if (!takeBar()->turn().freeTakeRunning())
        return QString();
    m_feeder.start(QStringLiteral("pacat"),
                   {"-p", "--raw", "--format=s16le", "--rate=8000", "--channels=1",
                    "--latency-msec=50", "--device=" + qEnvironmentVariable("NEMLOR_TEST_MIC"),
                    fed});
    if (!m_feeder.waitForStarted() || !m_feeder.waitForFinished(30000))
        return QString();
    // The last of it through the server: the take holds the end of what was fed.
    const std::vector<qint16> tail(
        voice.samples.end() - std::min<size_t>(voice.samples.size(), 800), voice.samples.end());
    auto recorded = [this] {
        std::vector<qint16> all(size_t(takeBar()->recorder().sampleRate()) * 60);
        bool recording = false;
        all.resize(size_t(
            takeBar()->recorder().copySamples(0, all.data(), qsizetype(all.size()), recording)));
        return all;
    };
    const bool heard = QTest::qWaitFor(
        [&] {
            const std::vector<qint16> got = recorded();
            return SoundMatch::locate(got, tail, 0, qint64(got.size())) >= 0;
        },
        5000);
    if (!heard)
        return QString();
    press(Qt::Key_K);
    const QList<TakeStore::Take> takes = store.takes(engine().source());
    return takes.size() == before + 1 ? takes.first().path : QString();
}

QWidget *TestCompareTake::compared()
{
    QWidget *window = takeBar()->compareWindow();
    if (!window)
        return nullptr;
    if (!QTest::qWaitFor([window] { return window->property("comparedOnScreen").toBool(); }, 20000))
        return nullptr;
    return window;
}

void TestCompareTake::fromTheTakeList_data()
{
    QTest::addColumn<qint64>("loopFromMs");
    QTest::addColumn<qint64>("loopToMs");
    // Phrase by phrase: the take's phrases, first and last (-1: none), the passage theirs. The
    // lesson's phrases are 0-0.6 s, 0.6-2 s and 2 s to its end.
    QTest::addColumn<int>("firstPhrase");
    QTest::addColumn<int>("lastPhrase");
    QTest::newRow("the whole lesson") << qint64(0) << qint64(-1) << -1 << -1;
    QTest::newRow("its A-B loop") << qint64(600) << qint64(2000) << -1 << -1;
    QTest::newRow("a phrase") << qint64(600) << qint64(2000) << 1 << 1;
    QTest::newRow("an ascending block") << qint64(0) << qint64(2000) << 0 << 1;
}

// The take of the passage on screen, chosen in the list, beside that passage: aligned, its held
// sounds listed.
void TestCompareTake::fromTheTakeList()
{
    QFETCH(qint64, loopFromMs);
    QFETCH(qint64, loopToMs);
    QFETCH(int, firstPhrase);
    QFETCH(int, lastPhrase);
    auto *panel = m_window->findChild<MediaPlayerPanel *>();
    if (firstPhrase >= 0) {
        // The phrases as if found before, then phrase by phrase on.
        PhraseStore(m_practice->folder())
            .keep(PhraseStore::contentKey(engine().source()),
                  {{0, 30}, {30, 100}, {100, qint64(m_lesson.seconds() * 50)}});
        press(Qt::Key_F, Qt::ShiftModifier);
        QTRY_COMPARE(panel->phrasePractice().phrases().size(), 3);
    } else if (loopToMs >= 0) {
        engine().setLoop(loopFromMs, loopToMs);
    }
    const Voice said =
        loopToMs >= 0 ? m_lesson.slice(loopFromMs, loopToMs) : m_lesson; // the learner's take
    QString take = record(said);
    QVERIFY(!take.isEmpty());
    if (firstPhrase >= 0) {
        // Named as a turn after those phrases names it.
        const QString named = QFileInfo(take).dir().filePath(
            TakeStore::fileNameFor(QFileInfo(take).lastModified(), firstPhrase, lastPhrase));
        QVERIFY(QFile::rename(take, named));
        take = named;
    }
    // An older take, of a noisy room and no voice, below it in the list.
    TakeWriter older;
    const QString olderPath = QFileInfo(take).dir().filePath(
        TakeStore::fileNameFor(QDateTime::currentDateTime().addDays(-1)));
    const Voice noise = SpeechFixtures::noise(said);
    QVERIFY(older.open(olderPath, 8000));
    older.write(noise.samples.data(), qsizetype(noise.samples.size()));
    QVERIFY(older.close());

    press(Qt::Key_L);
    TakeListDialog *list = takeBar()->takeList();
    QTRY_VERIFY(list->isVisible());
    QCOMPARE(list->paths(), QStringList({take, olderPath}));
    list->selectTake(take);
    auto *compare = list->findChild<QPushButton *>(QStringLiteral("compareTake"));
    QVERIFY(compare && compare->isEnabled());
    QTest::mouseClick(compare, Qt::LeftButton);
    QWidget *window = compared();
    QVERIFY2(window, "the compare window did not show a comparison");
    QVERIFY(window->isVisible());
    QVERIFY2(window->property("matching").toBool(),
             qPrintable(window->findChild<QLabel *>(QStringLiteral("compareLine"))->text()));
    const double passageMs =
        loopToMs >= 0 ? double(loopToMs - loopFromMs) : m_lesson.seconds() * 1000;
    QCOMPARE(qRound(window->property("teacherSeconds").toDouble() * 1000), qRound(passageMs));
    auto *table = window->findChild<QTableWidget *>(QStringLiteral("stretchTable"));
    QVERIFY(table && table->isVisible() && table->rowCount() > 0);

    // Another take replaces the window: one at a time.
    QPointer<QWidget> first = window;
    list->selectTake(olderPath);
    QTest::mouseClick(compare, Qt::LeftButton);
    QTRY_VERIFY(first.isNull());
    window = compared();
    QVERIFY(window);
    QVERIFY(!window->property("matching").toBool());
    QVERIFY(!window->findChild<QTableWidget *>(QStringLiteral("stretchTable"))->isVisible());
    // Closed, it is gone.
    QPointer<QWidget> second = window;
    window->close();
    QTRY_VERIFY(second.isNull());
}

// The key compares the newest take of the lesson on screen; with none yet, it says so.
void TestCompareTake::newestTakeByKey()
{
    auto boxes = [] {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += w->objectName() == QStringLiteral("noTakeToCompare") && w->isVisible();
        return n;
    };
    press(Qt::Key_J);
    QTRY_COMPARE(boxes(), 1);
    QVERIFY(!takeBar()->compareWindow());

    const QString take = record(m_lesson);
    QVERIFY(!take.isEmpty());
    press(Qt::Key_J);
    QWidget *window = compared();
    QVERIFY2(window, "the compare window did not show a comparison");
    QVERIFY(window->property("matching").toBool());
    QCOMPARE(qRound(window->property("teacherSeconds").toDouble() * 1000),
             qRound(m_lesson.seconds() * 1000));
    QCOMPARE(boxes(), 1);
}

QTEST_MAIN(TestCompareTake)
#include "tst_comparetake.moc"
