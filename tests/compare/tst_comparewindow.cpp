#include "compare/comparewindow.h"
#include "compare/comparisoncsv.h"
#include "fakeaudiooutput.h"
#include "speechfixtures.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

// The compare window as a learner sees it, under the headless display.
class TestCompareWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stretchMarkedWhereMade();
    void notMatching();
    void clickPlaysBoth_data();
    void clickPlaysBoth();
    void closingCancels();
    void passage();
    void emptyTake();
    void badFile();
    void zoomed();
    void oneTimeScale();
    void doubleClickPlaysHeldSound();
    void silentTake();
    void octaveApart();
    void persianProgressAndTooltip();
    void savesCsv();

private:
    QTemporaryDir m_dir;
    Voice m_lesson;
};

void TestCompareWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    m_lesson = SpeechFixtures::lesson(m_dir.path(),
                                      QStringLiteral("قوائد قرائت قرآن، تفخيم وترقيق"), error);
    QVERIFY2(!m_lesson.samples.empty(), qPrintable(error));
}

// Columns of `image` along row `y` whose colour is `colour`: [first, last], or {-1, -1}.
static std::pair<int, int> columnsOf(const QImage &image, int y, const QColor &colour)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y).rgb() == colour.rgb()) {
            if (first < 0)
                first = x;
            last = x;
        }
    return {first, last};
}

void TestCompareWindow::stretchMarkedWhereMade()
{
    // The longest held sound of the lesson, said half as long again.
    const VoiceComparison self = VoiceComparison::compare(m_lesson, m_lesson);
    QVERIFY(self.matches() && !self.stretches().empty());
    const HeldStretch target = *std::max_element(
        self.stretches().begin(), self.stretches().end(),
        [](const HeldStretch &a, const HeldStretch &b) { return a.teacherMs() < b.teacherMs(); });
    double madeMs = 0;
    const Voice take =
        SpeechFixtures::stretched(m_lesson, target.teacherFromMs, target.teacherToMs, 1.5, madeMs);

    CompareWindow window(m_lesson, take);
    window.resize(1100, 460);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.isComparedOnScreen());
    const QImage shot = window.grab().toImage();
    // NEMLOR_SCREENSHOTS=DIR keeps the picture (the README's comes from here).
    const QString keep = qEnvironmentVariable("NEMLOR_SCREENSHOTS");
    if (!keep.isEmpty())
        shot.save(QDir(keep).filePath(QStringLiteral("compare-window.png")));

    // The grab is in device pixels; the lanes' places are in the window's.
    const CompareLanes *lanes = window.lanes();
    const QPoint origin = lanes->mapTo(&window, QPoint(0, 0));
    const qreal scale = shot.devicePixelRatio();
    using Lane = CompareLanes::Lane;
    const struct {
        Lane lane;
        double fromMs, toMs;
    } places[] = {{Lane::Teacher, target.teacherFromMs, target.teacherToMs},
                  {Lane::Take, target.teacherFromMs, target.teacherFromMs + madeMs}};
    for (const auto &place : places) {
        const int y = int((origin.y() + lanes->laneRect(place.lane).top() + 2) * scale);
        const auto [first, last] = columnsOf(shot, y, CompareLanes::flaggedColour);
        QVERIFY2(first >= 0, "a held sound is marked too long");
        // Two pixels, or 20 ms, whichever is more.
        const double msPerPixel = lanes->msAt(place.lane, 1) - lanes->msAt(place.lane, 0);
        const double slack = qMax(2.0, 20 / qMax(1e-9, msPerPixel)) * scale;
        const double wantFirst = (origin.x() + lanes->xAt(place.lane, place.fromMs)) * scale;
        const double wantLast = (origin.x() + lanes->xAt(place.lane, place.toMs)) * scale;
        QVERIFY2(qAbs(first - wantFirst) <= slack && qAbs(last - wantLast) <= slack,
                 qPrintable(QStringLiteral("marked %1-%2 px, made at %3-%4 px")
                                .arg(first)
                                .arg(last)
                                .arg(wantFirst)
                                .arg(wantLast)));
    }
    // The list says so, and only of that one.
    const auto *table = window.findChild<QTableWidget *>(QStringLiteral("stretchTable"));
    QVERIFY(table && table->isVisible());
    QCOMPARE(table->rowCount(), int(self.stretches().size()));
    int flagged = 0;
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 5)->text() == CompareWindow::tooLongText())
            ++flagged;
    QCOMPARE(flagged, 1);
}

void TestCompareWindow::notMatching()
{
    CompareWindow window(m_lesson, SpeechFixtures::noise(m_lesson));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.isComparedOnScreen());
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("compareLine"))->text(),
             CompareWindow::notMatchingText());
    QVERIFY(!window.findChild<QTableWidget *>(QStringLiteral("stretchTable"))->isVisible());
    // No held sound is marked.
    const QImage shot = window.lanes()->grab().toImage();
    for (int y = 0; y < shot.height(); ++y)
        for (const QColor &c : {CompareLanes::fineColour, CompareLanes::flaggedColour})
            QCOMPARE(columnsOf(shot, y, c).first, -1);
}

void TestCompareWindow::clickPlaysBoth_data()
{
    QTest::addColumn<bool>("onTake");
    QTest::newRow("teacher's lane") << false;
    QTest::newRow("take's lane") << true;
}

// Against a take that starts 700 ms late, a click plays the teacher from the moment clicked
// and then the take from 700 ms further on.
void TestCompareWindow::clickPlaysBoth()
{
    QFETCH(bool, onTake);
    const int delayMs = 700;
    const Voice take = SpeechFixtures::delayed(m_lesson, delayMs);
    FakeAudioOutput *fake = nullptr;
    CompareWindow window(m_lesson, take, [&fake] {
        auto output = std::make_unique<FakeAudioOutput>();
        fake = output.get();
        return output;
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.isComparedOnScreen());

    using Lane = CompareLanes::Lane;
    const Lane lane = onTake ? Lane::Take : Lane::Teacher;
    const double clickedMs = onTake ? 1000 + delayMs : 1000;
    const QRectF r = window.lanes()->laneRect(lane);
    const QPoint at(int(window.lanes()->xAt(lane, clickedMs)), int(r.center().y()));
    QTest::mouseClick(window.lanes(), Qt::LeftButton, {}, at);
    QVERIFY(fake && fake->isRunning());
    const QByteArray bytes = fake->pull(20000);
    const auto *s = reinterpret_cast<const qint16 *>(bytes.constData());
    const qint64 count = bytes.size() / 2;
    const int rate = m_lesson.rate;

    // Where a run of `length` samples of `voice` from `from` lies in what was played.
    const auto find = [&](const Voice &voice, qint64 from, qint64 length, qint64 start) {
        for (qint64 o = start; o + length <= count; ++o)
            if (std::equal(s + o, s + o + length, voice.samples.begin() + from))
                return o;
        return qint64(-1);
    };
    const qint64 teacherFrom =
        qint64(window.lanes()->msAt(lane, at.x()) - (onTake ? delayMs : 0)) * rate / 1000;
    // The teacher first, from within a frame of where the click was.
    qint64 teacherAt = -1;
    for (qint64 d = -rate / 50; d <= rate / 50 && teacherAt < 0; ++d)
        if (find(m_lesson, teacherFrom + d, rate / 20, 0) == 0)
            teacherAt = teacherFrom + d;
    QVERIFY2(teacherAt >= 0, "the teacher plays first, from the clicked moment");
    // As much as is left of the teacher's passage, up to playMs (to within a millisecond).
    const qint64 teacherLength = qMin(qint64(CompareWindow::playMs) * rate / 1000,
                                      qint64(m_lesson.samples.size()) - teacherAt) -
                                 rate / 1000;
    QVERIFY(find(m_lesson, teacherAt, teacherLength, 0) == 0);
    // Then a gap, then the take from the matching moment: 700 ms later in its own time.
    const qint64 takeAt = teacherAt + delayMs * rate / 1000;
    qint64 found = -1, foundAt = -1;
    for (qint64 d = -rate / 50; d <= rate / 50 && found < 0; ++d) {
        foundAt = find(take, takeAt + d, rate / 20, teacherLength);
        if (foundAt >= 0)
            found = takeAt + d;
    }
    QVERIFY2(found >= 0, "the take follows, from the matching moment (within 20 ms)");
    const qint64 gap = CompareWindow::gapMs * rate / 1000;
    QVERIFY(qAbs(foundAt - teacherLength - gap) <= 2 * rate / 1000);
    QVERIFY(
        std::all_of(s + foundAt - gap + rate / 1000, s + foundAt, [](qint16 v) { return v == 0; }));
}

void TestCompareWindow::closingCancels()
{
    // Long enough that the comparison is still running when the window closes.
    Voice teacher;
    teacher.rate = m_lesson.rate;
    while (teacher.seconds() < 60)
        teacher.samples.insert(teacher.samples.end(), m_lesson.samples.begin(),
                               m_lesson.samples.end());
    auto *window = new CompareWindow(teacher, teacher);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *progress = window->findChild<QProgressBar *>(QStringLiteral("compareProgress"));
    QVERIFY(!progress->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible() || window->isCompared(), 10000);
    if (window->isCompared())
        QSKIP("the comparison ended before the window could be closed");
    QVERIFY(window->isComparing());
    window->close();
    QVERIFY(!window->isComparing());
    QVERIFY(!window->isCompared());
    delete window; // waits for nothing: the thread has stopped
}

// The teacher's lane holds the A-B passage only.
void TestCompareWindow::passage()
{
    const QString lesson = m_dir.filePath(QStringLiteral("lesson.wav"));
    QVERIFY(
        !SpeechFixtures::writeWav(m_dir.path(), QStringLiteral("lesson.wav"), m_lesson).isEmpty());
    const QString take = SpeechFixtures::writeWav(m_dir.path(), QStringLiteral("passage.wav"),
                                                  m_lesson.slice(1000, 2500));
    std::unique_ptr<CompareWindow> window(CompareWindow::open(lesson, take, 1000, 2500));
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_VERIFY(window->isComparedOnScreen());
    QVERIFY(window->comparison().matches());
    const CompareLanes *lanes = window->lanes();
    const QRectF r = lanes->laneRect(CompareLanes::Lane::Teacher);
    QCOMPARE(qRound(lanes->msAt(CompareLanes::Lane::Teacher, r.right())), 1500);
    QCOMPARE(window->comparison().cost(), 0.0);
}

void TestCompareWindow::emptyTake()
{
    CompareWindow window(m_lesson, Voice());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!window.isComparing());
    QVERIFY(!window.findChild<QLabel *>(QStringLiteral("compareLine"))->text().isEmpty());
    // Nothing to click on either.
    QTest::mouseClick(window.lanes(), Qt::LeftButton, {}, window.lanes()->rect().center());
    QVERIFY(!window.isPlaying());
}

void TestCompareWindow::badFile()
{
    const QString junk = m_dir.filePath(QStringLiteral("junk.wav"));
    QFile file(junk);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a recording");
    file.close();
    std::unique_ptr<CompareWindow> window(CompareWindow::open(junk, junk));
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QString line = window->findChild<QLabel *>(QStringLiteral("compareLine"))->text();
    QVERIFY2(line.contains(QStringLiteral("پرونده")), qPrintable(line));
    QVERIFY(!window->isCompared());
}

// Digits a Persian reader does not read: any of 0-9.
static bool hasLatinDigits(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar ch) { return ch >= QLatin1Char('0') && ch <= QLatin1Char('9'); });
}

// Zoomed in with the keys, the lanes show a quarter of each voice, with seconds under them, and
// the held sound made too long is still marked where it was made.
void TestCompareWindow::zoomed()
{
    const VoiceComparison self = VoiceComparison::compare(m_lesson, m_lesson);
    const HeldStretch target = *std::max_element(
        self.stretches().begin(), self.stretches().end(),
        [](const HeldStretch &a, const HeldStretch &b) { return a.teacherMs() < b.teacherMs(); });
    double madeMs = 0;
    const Voice take = SpeechFixtures::heldFor(m_lesson, target.teacherFromMs, target.teacherToMs,
                                               1.5, 1000.0 / 120, madeMs);
    CompareWindow window(m_lesson, take);
    window.resize(1100, 460);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.isComparedOnScreen());
    CompareLanes *lanes = window.lanes();
    using Lane = CompareLanes::Lane;
    const double wholeTick = lanes->tickMs(Lane::Teacher);
    // Twice zoomed in.
    const QRectF r = lanes->laneRect(Lane::Teacher);
    lanes->setFocus();
    QTest::keyClick(lanes, Qt::Key_Plus);
    QTest::keyClick(lanes, Qt::Key_Plus);
    QCOMPARE(lanes->zoom(), 4.0);
    QCOMPARE(lanes->viewSpanMs(Lane::Teacher), m_lesson.seconds() * 1000 / 4);
    QVERIFY(lanes->tickMs(Lane::Teacher) < wholeTick);
    // Scrolled with the arrow until the held sound is in view.
    while (lanes->viewFromMs(Lane::Teacher) + lanes->viewSpanMs(Lane::Teacher) <
               target.teacherToMs + 50 &&
           lanes->scroll() < 1)
        QTest::keyClick(lanes, Qt::Key_Right);
    QVERIFY(lanes->viewFromMs(Lane::Teacher) <= target.teacherFromMs);
    QTRY_VERIFY(lanes->hasPaintedComparison());
    const QImage shot = window.grab().toImage();
    const QString keep = qEnvironmentVariable("NEMLOR_SCREENSHOTS");
    if (!keep.isEmpty())
        shot.save(QDir(keep).filePath(QStringLiteral("compare-zoomed.png")));
    const QPoint origin = lanes->mapTo(&window, QPoint(0, 0));
    const qreal scale = shot.devicePixelRatio();
    const int y = int((origin.y() + r.top() + 2) * scale);
    const auto [first, last] = columnsOf(shot, y, CompareLanes::flaggedColour);
    QVERIFY2(first >= 0, "the held sound is marked in the zoomed lane");
    const double wantFirst = (origin.x() + lanes->xAt(Lane::Teacher, target.teacherFromMs)) * scale;
    const double wantLast = (origin.x() + lanes->xAt(Lane::Teacher, target.teacherToMs)) * scale;
    QVERIFY2(qAbs(first - wantFirst) <= 2 * scale && qAbs(last - wantLast) <= 2 * scale,
             qPrintable(QStringLiteral("marked %1-%2 px, at %3-%4 px")
                            .arg(first)
                            .arg(last)
                            .arg(wantFirst)
                            .arg(wantLast)));
    // Four times as wide as unzoomed: the held sound spans a quarter of the lane's milliseconds.
    QVERIFY(qAbs((last - first) / scale -
                 r.width() * target.teacherMs() / lanes->viewSpanMs(Lane::Teacher)) <= 3);
    // Home shows both whole again.
    QTest::keyClick(lanes, Qt::Key_Home);
    QCOMPARE(lanes->zoom(), 1.0);
    QCOMPARE(lanes->viewFromMs(Lane::Teacher), 0.0);
}

// A take said 1.3 times as slowly: on one time scale it is drawn 1.3 times as long.
void TestCompareWindow::oneTimeScale()
{
    double madeMs = 0;
    const Voice slow =
        SpeechFixtures::stretched(m_lesson, 0, m_lesson.seconds() * 1000, 1.3, madeMs);
    CompareWindow window(m_lesson, slow);
    window.resize(1100, 460);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.isComparedOnScreen());
    using Lane = CompareLanes::Lane;
    CompareLanes *lanes = window.lanes();
    const QRectF r = lanes->laneRect(Lane::Teacher);
    // Each to its own length at first: both end at the lane's right edge.
    QCOMPARE(lanes->xAt(Lane::Teacher, m_lesson.seconds() * 1000), r.right());
    QCOMPARE(lanes->xAt(Lane::Take, slow.seconds() * 1000), r.right());
    auto *box = window.findChild<QCheckBox *>(QStringLiteral("oneTimeScale"));
    QVERIFY(box && box->isVisible());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
    QVERIFY(lanes->isOneTimeScale());
    QCOMPARE(lanes->xAt(Lane::Take, slow.seconds() * 1000), r.right());
    const double teacherWidth = lanes->xAt(Lane::Teacher, m_lesson.seconds() * 1000) - r.left();
    QVERIFY(qAbs(r.width() / teacherWidth - 1.3) < 0.02);
    // And the lane shows it: past the teacher's end, the lane is blank.
    QTRY_VERIFY(lanes->hasPaintedComparison());
    const QImage shot = lanes->grab().toImage();
    const int y = int(r.center().y() * shot.devicePixelRatio());
    const int x = int((r.left() + teacherWidth + (r.right() - r.left() - teacherWidth) / 2) *
                      shot.devicePixelRatio());
    QCOMPARE(shot.pixelColor(x, y).rgb(), lanes->palette().window().color().rgb());
}

// A double click on a row plays that held sound alone: the teacher's, a gap, then the take's.
void TestCompareWindow::doubleClickPlaysHeldSound()
{
    const int delayMs = 500;
    const Voice take = SpeechFixtures::delayed(m_lesson, delayMs);
    FakeAudioOutput *fake = nullptr;
    CompareWindow window(m_lesson, take, [&fake] {
        auto output = std::make_unique<FakeAudioOutput>();
        fake = output.get();
        return output;
    });
    window.resize(1100, 460);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.isComparedOnScreen());
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("stretchTable"));
    const int row = table->rowCount() / 2;
    const HeldStretch s = window.comparison().stretches()[size_t(row)];
    QVERIFY(s.isMeasured());
    const QRect cell = table->visualItemRect(table->item(row, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(fake && fake->isRunning());
    const int rate = m_lesson.rate;
    const qint64 teacherLength =
        qint64(s.teacherToMs) * rate / 1000 - qint64(s.teacherFromMs) * rate / 1000;
    const qint64 takeLength = qint64(s.takeToMs) * rate / 1000 - qint64(s.takeFromMs) * rate / 1000;
    const qint64 gap = qint64(CompareWindow::gapMs) * rate / 1000;
    const QByteArray bytes =
        fake->pull(int((teacherLength + gap + takeLength) * 1000 / rate) + 2000);
    const auto *played = reinterpret_cast<const qint16 *>(bytes.constData());
    QVERIFY(bytes.size() / 2 >= teacherLength + gap + takeLength);
    // Exactly the teacher's held sound, then silence, then exactly the take's.
    QVERIFY(std::equal(played, played + teacherLength,
                       m_lesson.samples.begin() + qint64(s.teacherFromMs) * rate / 1000));
    QVERIFY(std::all_of(played + teacherLength, played + teacherLength + gap,
                        [](qint16 v) { return v == 0; }));
    QVERIFY(std::equal(played + teacherLength + gap, played + teacherLength + gap + takeLength,
                       take.samples.begin() + qint64(s.takeFromMs) * rate / 1000));
    // The take's held sound is the teacher's, 500 ms on.
    QVERIFY(qAbs(s.takeFromMs - s.teacherFromMs - delayMs) <= 10);
    // Nothing after but the silence the output drains on.
    const qint64 rest = bytes.size() / 2 - teacherLength - gap - takeLength;
    QVERIFY(std::all_of(played + teacherLength + gap + takeLength,
                        played + teacherLength + gap + takeLength + rest,
                        [](qint16 v) { return v == 0; }));
}

void TestCompareWindow::silentTake()
{
    CompareWindow window(m_lesson, SpeechFixtures::silence(m_lesson));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.isComparedOnScreen());
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("compareLine"))->text(),
             CompareWindow::nothingHeardText());
    QVERIFY(CompareWindow::nothingHeardText() != CompareWindow::notMatchingText());
    QVERIFY(!window.findChild<QTableWidget *>(QStringLiteral("stretchTable"))->isVisible());
}

// A woman's voice an octave above the teacher's (espeak-ng's fa+f4, raised): the same tune. The
// list shows the difference within the octave, and a note says so.
void TestCompareWindow::octaveApart()
{
    QString error;
    const Voice up =
        SpeechFixtures::spoken(m_dir.path(), QStringLiteral("قوائد قرائت قرآن، تفخيم وترقيق"),
                               error, QStringLiteral("fa+f4"), 150, 8000, 60);
    QVERIFY2(!up.samples.empty(), qPrintable(error));
    CompareWindow window(m_lesson, up);
    window.resize(1100, 460);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.isComparedOnScreen());
    QVERIFY(window.isMatching());
    QCOMPARE(window.octavesApart(), 1);
    auto *note = window.findChild<QLabel *>(QStringLiteral("octaveNote"));
    QVERIFY(note && note->isVisible());
    QCOMPARE(note->text(), CompareWindow::octaveNoteText(1));
    QVERIFY(note->text().contains(QStringLiteral("اکتاو")));
    const auto *table = window.findChild<QTableWidget *>(QStringLiteral("stretchTable"));
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString pitch = table->item(row, 4)->text();
        if (pitch == QStringLiteral("–"))
            continue;
        QVERIFY2(!hasLatinDigits(pitch), qPrintable(pitch));
        // Read back as a Persian reader reads it: Persian digits, the Persian decimal sign.
        QString latin;
        const QString figure = QString(pitch).remove(QStringLiteral(" نیم‌پرده"));
        for (QChar ch : figure)
            if (ch.unicode() >= 0x06F0 && ch.unicode() <= 0x06F9)
                latin += QChar(u'0' + (ch.unicode() - 0x06F0));
            else if (ch == QChar(0x066B))
                latin += QLatin1Char('.');
            else if (ch == QChar(0x2212) || ch == QLatin1Char('-'))
                latin += QLatin1Char('-');
        bool ok = false;
        const double semitones = latin.toDouble(&ok);
        QVERIFY2(ok && qAbs(semitones) <= 1.5, qPrintable(pitch));
    }
    const QString keep = qEnvironmentVariable("NEMLOR_SCREENSHOTS");
    if (!keep.isEmpty())
        window.grab().toImage().save(QDir(keep).filePath(QStringLiteral("compare-octave.png")));
}

void TestCompareWindow::persianProgressAndTooltip()
{
    // Long enough that the progress bar shows.
    Voice teacher;
    teacher.rate = m_lesson.rate;
    while (teacher.seconds() < 40)
        teacher.samples.insert(teacher.samples.end(), m_lesson.samples.begin(),
                               m_lesson.samples.end());
    CompareWindow window(teacher, teacher);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *progress = window.findChild<QProgressBar *>(QStringLiteral("compareProgress"));
    QTRY_VERIFY_WITH_TIMEOUT(
        (progress->isVisible() && progress->value() > 0) || window.isCompared(), 20000);
    if (!window.isCompared()) {
        QVERIFY2(!hasLatinDigits(progress->text()), qPrintable(progress->text()));
        QVERIFY(progress->text().endsWith(QStringLiteral("٪")));
    }
    QTRY_VERIFY_WITH_TIMEOUT(window.isCompared(), 60000);
    const auto *table = window.findChild<QTableWidget *>(QStringLiteral("stretchTable"));
    const QString tip = table->horizontalHeaderItem(3)->toolTip();
    QVERIFY(tip.contains(QStringLiteral("تقسیم بر")));
    // Persian letters in the new strings: no Arabic yeh or kaf.
    for (const QString &text :
         {tip, CompareWindow::nothingHeardText(), CompareWindow::notMeasuredText(),
          CompareWindow::octaveNoteText(1), CompareWindow::octaveNoteText(-2),
          window.findChild<QCheckBox *>(QStringLiteral("oneTimeScale"))->text(),
          window.findChild<QPushButton *>(QStringLiteral("saveCsv"))->text()}) {
        QVERIFY2(!text.contains(QChar(0x064A)) && !text.contains(QChar(0x0643)), qPrintable(text));
        QVERIFY2(!hasLatinDigits(text), qPrintable(text));
    }
}

void TestCompareWindow::savesCsv()
{
    CompareWindow window(m_lesson, m_lesson);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *button = window.findChild<QPushButton *>(QStringLiteral("saveCsv"));
    QTRY_VERIFY(window.isComparedOnScreen());
    QVERIFY(button->isEnabled());
    // Read right to left: the Persian words first, at the right, and "CSV…" after them, its
    // ellipsis the leftmost ink, no taller than a dot (a button lays its text out left to
    // right, which would put the Persian at the left and the ellipsis at the right).
    const QImage face = button->grab().toImage();
    const qreal dpr = face.devicePixelRatio();
    const QRect inside(QPoint(int(4 * dpr), int(4 * dpr)),
                       QPoint(face.width() - int(5 * dpr), face.height() - int(5 * dpr)));
    const auto ink = [&](int x, int y) { return qGray(face.pixel(x, y)) < 100; };
    int left = -1;
    for (int x = inside.left(); x <= inside.right() && left < 0; ++x)
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            if (ink(x, y)) {
                left = x;
                break;
            }
    QVERIFY(left >= 0);
    const int dots = int(button->fontMetrics().horizontalAdvance(QChar(0x2026)) * dpr);
    int top = face.height(), bottom = -1;
    for (int x = left; x < left + dots; ++x)
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            if (ink(x, y)) {
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
    QVERIFY2(bottom - top + 1 <= button->fontMetrics().height() * dpr / 4,
             qPrintable(QStringLiteral("the leftmost ink is %1 px high").arg(bottom - top + 1)));
    const QString path = m_dir.filePath(QStringLiteral("table.csv"));
    QVERIFY(window.saveCsv(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), ComparisonCsv::text(window.comparison()));
    // A folder that is not there: said on the window's line, not a crash.
    QVERIFY(!window.saveCsv(m_dir.filePath(QStringLiteral("none/table.csv"))));
    QVERIFY(window.findChild<QLabel *>(QStringLiteral("compareLine"))
                ->text()
                .contains(QStringLiteral("ذخیره نشد")));
}

QTEST_MAIN(TestCompareWindow)
#include "tst_comparewindow.moc"
