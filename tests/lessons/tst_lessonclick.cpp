// Lesson clicks through the real window, on a player that records what is asked of it.
#include "app/fontsetup.h"
#include "app/waghf0.h"
#include "core/runtimeerror.h"
#include "lessons/catalogue.h"
#include "player/mediaplayer.h"
#include "testservices.h"
#include "ui/autosizelabel.h"
#include "ui/tabstrip.h"
#include "whenopen.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QMessageBox>
#include <QRadioButton>
#include <QXmlStreamReader>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace
{

// Records every call, with what the now-playing label showed at that moment, and fails on the
// call it is told to fail on (1 stop, 2 URL, 3 play).
class RecordingPlayer : public MediaPlayer, public PlayerControls
{
public:
    explicit RecordingPlayer(const QLabel *label) : m_label(label) {}

    PlayerControls &controls() override { return *this; }
    void stop() override { record(u"stop"_s); }
    void play() override { record(u"play"_s); }
    void pause() override { record(u"pause"_s); }
    // The call is recorded before the path is stored, so when it is the one told to fail, URL()
    // still gives the previous path.
    void setURL(const QString &path) override
    {
        record(u"URL"_s);
        m_url = path;
    }
    QString URL() const override { return m_url; }
    // Left out of the record, because the tests compare calls with exactly stop, URL, play.
    void chooseLesson(const QString &, const QString &) override {}

    // Grows in step with labelAtCall: the same index in both belongs to one call.
    QStringList calls;
    QStringList labelAtCall;
    // 0 never matches, since a call is added to the list before its size is compared.
    int failAt = 0;

private:
    // The call is listed before the throw, so a failing one counts too: with failAt 2 the list
    // ends as stop, URL.
    void record(const QString &call)
    {
        calls << call;
        labelAtCall << m_label->text();
        if (calls.size() == failAt)
            throw RuntimeError(-2147467259, u"خطاي نامشخص در %1"_s.arg(call));
    }
    const QLabel *m_label;
    QString m_url;
};

} // namespace

// One window and one player serve all the tests, so the checked button and the current page carry
// over from row to row. init() resets only the player's record, its failure step and the end
// status.
class TestLessonClick : public QObject
{
    Q_OBJECT

private slots:
    // The order matters: the player watches the window's label, so the window is built first.
    // setPlayer gets a bare pointer; m_player keeps the ownership.
    void initTestCase()
    {
        setupFontSubstitutions();
        m_window = std::make_unique<Waghf0>(m_services.services);
        m_player = std::make_unique<RecordingPlayer>(m_window->nowPlaying());
        m_window->setPlayer(m_player.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Qt Test runs this before each test function and each data row. An endStatus of -1 stands for
    // a program not told to end.
    void init()
    {
        m_player->calls.clear();
        m_player->labelAtCall.clear();
        m_player->failAt = 0;
        m_services.endStatus = -1;
    }

    // The form and the catalogue name the same 68 buttons, each with its own file.
    void catalogueMatchesForm()
    {
        // Sets swallow duplicates, so a size of 68 below proves the names distinct. File names are
        // lowered first, so two that differ only in case would count as one and fail.
        QSet<QString> fromCatalogue, files;
        for (const Lesson &l : catalogue()) {
            fromCatalogue << QString::fromLatin1(l.control);
            files << QString::fromUtf8(l.audioFile).toLower();
            QVERIFY(QByteArray(l.audioFile).startsWith('\\'));
        }
        QSet<QString> inForm;
        for (QRadioButton *b : m_window->findChildren<QRadioButton *>())
            inForm << b->objectName();
        QCOMPARE(fromCatalogue.size(), 68);
        QCOMPARE(files.size(), 68);
        QCOMPARE(inForm, fromCatalogue);
    }

    void clickSequence_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("file");
        QTest::newRow("beside the program")
            << u"Option94"_s << -1 << u" تاريخ قرائت قرآن"_s << u"/TARIKH-GHERAAT.amr"_s;
        QTest::newRow("same title, first")
            << u"Option62"_s << 0 << u"حرف حاء"_s << u"/NEMLOR/MAKHAREJ/MAKHRAJE HARFE HAE.amr"_s;
        QTest::newRow("same title, second")
            << u"Option140"_s << 0 << u"حرف حاء"_s << u"/NEMLOR/MAKHAREJ/5-harfe-haa.amr"_s;
        QTest::newRow("two blanks in the file")
            << u"Option52"_s << 2 << u"همزه وصل"_s << u"/NEMLOR/AHKAM/ANVAE  HAMZEH VASL.amr"_s;
        QTest::newRow("every blank of the title")
            << u"Option29"_s << 3 << u"علائم سجاوندي در وقف  :  مــ  لا  ط  ج   ز   قلي "_s
            << u"/NEMLOR/AHKAM/ALAEM SAJAVANDI.amr"_s;
        // Relies on the row before it: Option29 is already checked here, and the click must still
        // run the whole routine.
        QTest::newRow("the same lesson again")
            << u"Option29"_s << 3 << u"علائم سجاوندي در وقف  :  مــ  لا  ط  ج   ز   قلي "_s
            << u"/NEMLOR/AHKAM/ALAEM SAJAVANDI.amr"_s;
    }

    void clickSequence()
    {
        QFETCH(QString, button);
        QFETCH(int, page);
        QFETCH(QString, title);
        QFETCH(QString, file);
        clickLesson(button, page);
        QCOMPARE(m_player->calls, QStringList({u"stop"_s, u"URL"_s, u"play"_s}));
        // The label is written before the player is touched.
        for (const QString &seen : std::as_const(m_player->labelAtCall))
            QCOMPARE(seen, title);
        QCOMPARE(m_window->nowPlaying()->text(), title);
        QCOMPARE(m_player->URL(), QDir::toNativeSeparators(m_services.dataFolder() + file));
        QCOMPARE(m_services.endStatus, -1);
    }

    // Every way of choosing a lesson runs the routine once: the mouse, the keyboard, and the
    // accessibility action of a screen reader, which checks the button without a click.
    void chosenEachWay_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("mouse") << u"mouse"_s;
        QTest::newRow("space key") << u"space"_s;
        QTest::newRow("accessibility action") << u"toggle"_s;
    }

    void chosenEachWay()
    {
        QFETCH(QString, way);
        m_window->tabStrip()->setCurrentPage(1);
        auto *b = m_window->findChild<QRadioButton *>(u"Option3"_s);
        QVERIFY(b && b->isVisible());
        // Not checked before, so that the action has something to do: a lesson of its group is.
        QRadioButton *other = nullptr;
        // Radio buttons with the same parent exclude each other by default in Qt, so clicking a
        // visible sibling unchecks b. The loop keeps the last one it finds.
        for (QRadioButton *r :
             b->parentWidget()->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly))
            if (r != b && r->isVisible())
                other = r;
        QVERIFY(other);
        other->click();
        // Whatever the click on the other lesson queued is delivered before its calls are cleared,
        // or it could show up among those of b.
        QCoreApplication::sendPostedEvents();
        QVERIFY(!b->isChecked());
        m_player->calls.clear();
        if (way == u"mouse"_s) {
            QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() - 6, b->height() / 2));
        } else if (way == u"space"_s) {
            b->setFocus();
            QTest::keyClick(b, Qt::Key_Space);
        } else {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(b);
            QVERIFY(a && a->actionInterface());
            QVERIFY(a->actionInterface()->actionNames().contains(
                QAccessibleActionInterface::toggleAction()));
            a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        }
        // A second run already queued is delivered before the comparison: the list would then hold
        // six calls and not match.
        QCoreApplication::sendPostedEvents();
        QTRY_COMPARE(m_player->calls, QStringList({u"stop"_s, u"URL"_s, u"play"_s}));
        QVERIFY(b->isChecked());
        QCOMPARE(m_window->nowPlaying()->text(), u"جهر و همس"_s);
        QCOMPARE(m_services.endStatus, -1);
    }

    // A failing call ends the routine there: the box names the error, the program ends.
    void failureAtEachStep_data()
    {
        QTest::addColumn<int>("step");
        const char *names[] = {"stop", "URL", "play"};
        for (int i = 1; i <= 3; ++i)
            QTest::newRow(names[i - 1]) << i;
    }

    void failureAtEachStep()
    {
        QFETCH(int, step);
        m_player->failAt = step;
        QString boxText;
        int boxes = 0;
        // Set up before the click, because the box opens and must be answered while clickLesson
        // runs: boxes is compared right after it, without waiting.
        const WhenOpen answer([&](QWidget *opened) {
            if (auto *box = qobject_cast<QMessageBox *>(opened)) {
                ++boxes;
                boxText = box->text();
                box->accept();
            }
        });
        clickLesson(u"Option3"_s, 1);
        // No call follows the failing one: step 2 leaves stop and URL, and last() is then the URL
        // call that the box must mention.
        QCOMPARE(m_player->calls.size(), step);
        QCOMPARE(boxes, 1);
        QVERIFY2(boxText.contains(u"-2147467259"_s), qPrintable(boxText));
        QVERIFY2(boxText.contains(m_player->calls.last()), qPrintable(boxText));
        QCOMPARE(m_window->nowPlaying()->text(), u"جهر و همس"_s);
        QVERIFY(m_services.endStatus > 0);
    }

private:
    // A failed QVERIFY in this helper returns only from the helper; the calling test runs on to
    // its own comparisons.
    void clickLesson(const QString &name, int page)
    {
        if (page >= 0)
            m_window->tabStrip()->setCurrentPage(page);
        auto *b = m_window->findChild<QRadioButton *>(name);
        QVERIFY(b && b->isVisible());
        // Aims 6 pixels in from the right edge at half height, which is (99, 10) on a button of
        // 105 x 20.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() - 6, b->height() / 2));
    }

    // Declared first so that it is destroyed last: the window is built on its services.
    TestServices m_services;
    std::unique_ptr<Waghf0> m_window;
    std::unique_ptr<RecordingPlayer> m_player;
};

QTEST_MAIN(TestLessonClick)
#include "tst_lessonclick.moc"
