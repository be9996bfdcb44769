/*
 * Loads the teacher's and the user's recordings, has them compared by m_task, and shows the result
 * as a line of text, a table and two lanes. The constructor starts the comparison, and
 * showComparison fills the window when it ends; until then m_compared keeps clicks on the lanes
 * silent and saving is disabled. To play, it joins the teacher's part, a gap and the take's part
 * into one buffer and gives that to a newly made output; stopSound takes both down again. The
 * lanes hold the addresses of the voices and the comparison, not copies.
 */
#include "comparewindow.h"

#include "audio/defaultaudiooutput.h"
#include "audio/nosound.h"

#include "comparisoncsv.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

static QString number(double value, int decimals)
{
    return QLocale(QLocale::Persian, QLocale::Iran).toString(value, 'f', decimals);
}

// Higher with a plus, lower with a minus, and no sign on what rounds to nothing.
static QString signedNumber(double value, int decimals)
{
    // One unit of the last digit shown. With one decimal, anything under 0.05 counts as zero, so
    // -0.04 is not shown as a signed nothing.
    const double step = std::pow(10.0, -decimals);
    if (std::abs(value) < step / 2)
        return number(0, decimals);
    // The locale writes the minus itself; only the plus has to be added.
    return (value > 0 ? QStringLiteral("+") : QString()) + number(value, decimals);
}

QString CompareWindow::tooShortText()
{
    return QStringLiteral("کوتاه‌تر از استاد");
}

QString CompareWindow::tooLongText()
{
    return QStringLiteral("بلندتر از استاد");
}

QString CompareWindow::notMeasuredText()
{
    return QStringLiteral("سنجیده نشد");
}

QString CompareWindow::nothingHeardText()
{
    return QStringLiteral("در این برداشت صدایی شنیده نشد.");
}

QString CompareWindow::octaveNoteText(int octaves)
{
    // One octave is written as a word, more as digits. The sign is dropped here, as the sentence
    // itself says higher or lower.
    const QString count =
        octaves == 1 || octaves == -1 ? QStringLiteral("یک") : number(std::abs(octaves), 0);
    return (octaves > 0
                ? QStringLiteral("صدای شما %1 اکتاو زیرتر از صدای استاد است")
                : QStringLiteral(
                      "صدای شما %1 اکتاو بم‌تر از صدای استاد است"))
               .arg(count) +
           QStringLiteral("؛ این همان آهنگ است. زیر و بمی در جدول درون همان اکتاو نشان داده "
                          "می‌شود.");
}

QString CompareWindow::notMatchingText()
{
    return QStringLiteral("این صدا با درس استاد جور نیست: شاید درس دیگری است، یا فقط سکوت یا "
                          "صدای زمینه.");
}

CompareWindow *CompareWindow::open(const QString &teacherPath, const QString &takePath,
                                   qint64 fromMs, qint64 toMs, OutputFactory makeOutput)
{
    QString teacherError, takeError;
    Voice teacher = Voice::load(teacherPath, teacherError);
    // Cut only when a range was asked for; a negative toMs stands for the recording's end.
    if (teacherError.isEmpty() && (fromMs > 0 || toMs >= 0))
        teacher = teacher.slice(fromMs, toMs >= 0 ? toMs : qint64(teacher.seconds() * 1000));
    Voice take = Voice::load(takePath, takeError);
    // One failed file empties both voices, so the constructor finds nothing to compare and does
    // not start the task.
    auto *window = new CompareWindow(
        teacherError.isEmpty() && takeError.isEmpty() ? std::move(teacher) : Voice(),
        teacherError.isEmpty() && takeError.isEmpty() ? std::move(take) : Voice(),
        std::move(makeOutput));
    // Replaces the line the constructor wrote for empty voices. When both files failed, the
    // teacher's error is the one shown.
    if (!teacherError.isEmpty() || !takeError.isEmpty())
        window->showFailure(teacherError.isEmpty() ? takeError : teacherError);
    window->show();
    return window;
}

// An empty factory is replaced by one that makes the soundless output, so play() can call
// m_makeOutput without testing it.
CompareWindow::CompareWindow(Voice teacher, Voice take, OutputFactory makeOutput, QWidget *parent)
    : QWidget(parent, Qt::Window), m_teacher(std::move(teacher)), m_take(std::move(take)),
      m_makeOutput(makeOutput ? std::move(makeOutput)
                              : OutputFactory([] { return NoSound::output(); }))
{
    setObjectName(QStringLiteral("CompareWindow"));
    setWindowTitle(QStringLiteral("صدای من کنار صدای استاد"));
    setLayoutDirection(Qt::RightToLeft);
    resize(1000, 440);

    m_line = new QLabel(
        QStringLiteral("صدای شما با صدای استاد سنجیده می‌شود…"),
        this);
    m_line->setObjectName(QStringLiteral("compareLine"));
    m_line->setWordWrap(true);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("compareProgress"));
    m_progress->setRange(0, 100);
    m_progress->hide();
    m_lanes = new CompareLanes(this);
    m_lanes->setObjectName(QStringLiteral("compareLanes"));
    // The lanes keep these two addresses; replacing or moving the members' samples later means the
    // lanes need a repaint.
    m_lanes->setVoices(&m_teacher, &m_take);
    m_lanes->setAccessibleName(QStringLiteral("صدای استاد و صدای شما"));
    m_lanes->setToolTip(QStringLiteral("بالا: استاد. پایین: شما. برای شنیدن هر دو از همان جا "
                                       "کلیک کنید."));
    m_table = new QTableWidget(0, 6, this);
    m_table->setObjectName(QStringLiteral("stretchTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("صدای کشیده"), QStringLiteral("استاد"),
                                        QStringLiteral("شما"), QStringLiteral("نسبت"),
                                        QStringLiteral("زیر و بمی"), QString()});
    m_table->setAccessibleName(QStringLiteral(
        "صداهای کشیدهٔ استاد و اندازهٔ آن‌ها در صدای شما"));
    m_table->setToolTip(QStringLiteral("برای شنیدن هر صدای کشیده، روی آن دوبار کلیک کنید."));
    m_table->horizontalHeaderItem(3)->setToolTip(QStringLiteral(
        "زمان شما تقسیم بر زمان استاد: بیشتر از ۱ یعنی کشیده‌تر از استاد."));
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->hide();

    m_octaveNote = new QLabel(this);
    m_octaveNote->setObjectName(QStringLiteral("octaveNote"));
    m_octaveNote->setWordWrap(true);
    m_octaveNote->hide();
    m_oneScale = new QCheckBox(QStringLiteral("هر دو با یک مقیاس زمانی"), this);
    m_oneScale->setObjectName(QStringLiteral("oneTimeScale"));
    m_oneScale->setToolTip(QStringLiteral("با این گزینه، برداشتی که کندتر خوانده شده بلندتر "
                                          "دیده می‌شود."));
    connect(m_oneScale, &QCheckBox::toggled, m_lanes, &CompareLanes::setOneTimeScale);
    // A button lays its text out left to right whatever the window's direction: embedded right
    // to left, it reads "ذخیره به شکل" first and ends with "CSV…", the ellipsis at the far left.
    m_saveCsv = new QPushButton(QStringLiteral("\u202Bذخیره به شکل CSV…\u202C"), this);
    m_saveCsv->setObjectName(QStringLiteral("saveCsv"));
    // There is nothing to write until showComparison has a result.
    m_saveCsv->setEnabled(false);
    connect(m_saveCsv, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("ذخیرهٔ جدول"),
                                                          QStringLiteral("مقایسه.csv"),
                                                          QStringLiteral("CSV (*.csv)"));
        if (!path.isEmpty())
            saveCsv(path);
    });
    auto *tools = new QHBoxLayout;
    tools->addWidget(m_oneScale);
    tools->addStretch(1);
    tools->addWidget(m_saveCsv);

    auto *lanesColumn = new QVBoxLayout;
    auto *teacherLabel = new QLabel(QStringLiteral("استاد"), this);
    auto *takeLabel = new QLabel(QStringLiteral("شما"), this);
    lanesColumn->addWidget(teacherLabel);
    lanesColumn->addWidget(m_lanes, 1);
    lanesColumn->addWidget(takeLabel);
    auto *row = new QHBoxLayout;
    row->addWidget(m_table);
    row->addLayout(lanesColumn, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_line);
    layout->addWidget(m_progress);
    layout->addWidget(m_octaveNote);
    layout->addLayout(row, 1);
    layout->addLayout(tools);

    // The progress bar waits for this timer, so a quick comparison ends without the bar flashing
    // up.
    m_progressDelay = new QTimer(this);
    m_progressDelay->setSingleShot(true);
    m_progressDelay->setInterval(progressDelayMs);
    connect(m_progressDelay, &QTimer::timeout, this, [this] {
        // The task may have ended by the time the timeout is handled.
        if (m_task.isRunning())
            m_progress->show();
    });
    // Queued, so the bar changes from the window's event loop and not inside the task's own emit.
    connect(
        &m_task, &ComparisonTask::progressed, m_progress,
        [this](double p) {
            m_progress->setValue(int(p * 100));
            m_progress->setFormat(number(int(p * 100), 0) + QStringLiteral("٪"));
        },
        Qt::QueuedConnection);
    connect(&m_task, &ComparisonTask::finished, this, &CompareWindow::showComparison);
    connect(m_lanes, &CompareLanes::clicked, this, [this](CompareLanes::Lane lane, double ms) {
        // Before a result there is no comparison to ask, and voices that do not match have no
        // moments to pair.
        if (!m_compared || !comparison().matches())
            return;
        // playFrom counts in the teacher's time, so a click on the take is first mapped to the
        // matching teacher moment.
        playFrom(lane == CompareLanes::Lane::Teacher ? ms : comparison().teacherMsAt(ms));
    });

    connect(m_table, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { playHeldSound(row); });

    // With either voice empty the task is not started, and the table and the save button stay as
    // they are, hidden and disabled.
    if (m_teacher.samples.empty() || m_take.samples.empty()) {
        m_line->setText(QStringLiteral("در این صدا چیزی برای سنجیدن نیست."));
    } else {
        m_progressDelay->start();
        m_task.start(m_teacher, m_take);
    }
}

CompareWindow::~CompareWindow()
{
    // The output reads from m_sound, so it is stopped before the members and child objects go.
    stopSound();
}

void CompareWindow::showFailure(const QString &text)
{
    // Cancelled first, and the timer stopped, so that neither brings the progress bar back over
    // the failure text.
    m_task.cancel();
    m_progressDelay->stop();
    m_progress->hide();
    m_line->setText(text);
}

void CompareWindow::showComparison()
{
    m_progressDelay->stop();
    m_progress->hide();
    const VoiceComparison &c = comparison();
    // From here on, clicks on the lanes may use the comparison.
    m_compared = true;
    switch (c.outcome()) {
    case VoiceComparison::Outcome::Matching: {
        // A woman imitating a man sings the same tune an octave up: the middle of the
        // differences says how many octaves apart the voices are.
        std::vector<double> differences;
        // Stretches without a measured pitch carry NaN, which cannot be ordered and would upset
        // nth_element.
        for (const auto &s : c.stretches())
            if (!std::isnan(s.pitchDifference))
                differences.push_back(s.pitchDifference);
        m_octaves = 0;
        if (!differences.empty()) {
            // The median, which a few stray stretches hardly move; with an even count it is the
            // upper of the two middle values, index 2 of 4.
            auto mid = differences.begin() + qint64(differences.size() / 2);
            std::nth_element(differences.begin(), mid, differences.end());
            // Rounding alone would call 6 semitones an octave; the limit of 9 asks for more. A
            // median of 11.4 gives 1, -12.5 gives -1, and 7 leaves 0.
            if (std::abs(*mid) >= 9)
                m_octaves = int(std::lround(*mid / 12));
        }
        m_octaveNote->setText(m_octaves != 0 ? octaveNoteText(m_octaves) : QString());
        m_octaveNote->setVisible(m_octaves != 0);
        // Counts the too short and too long ones only; those not measured are left out.
        int flagged = 0;
        for (const auto &s : c.stretches())
            flagged += s.verdict == HeldStretch::Verdict::TooShort ||
                       s.verdict == HeldStretch::Verdict::TooLong;
        m_line->setText(
            c.stretches().empty()
                ? QStringLiteral(
                      "صدای کشیده‌ای بلندتر از ۱۲۰ هزارم ثانیه "
                      "در "
                      "درس استاد نیست.")
            : flagged == 0 ? QStringLiteral("همهٔ صداهای کشیده به اندازهٔ استاد است.")
                           : QStringLiteral("%1 صدای کشیده از %2 با استاد فرق دارد.")
                                 .arg(number(flagged, 0), number(double(c.stretches().size()), 0)));
        // Comes after m_octaves is set, since the pitch column subtracts it.
        fillTable();
        m_table->show();
        break;
    }
    case VoiceComparison::Outcome::NothingHeard:
        m_line->setText(nothingHeardText());
        m_table->hide();
        break;
    case VoiceComparison::Outcome::NotMatching:
        m_line->setText(notMatchingText());
        m_table->hide();
        break;
    case VoiceComparison::Outcome::TooLong:
        m_line->setText(QStringLiteral("این صداها برای سنجیدن زیادی بلند است؛ بخشی از درس را "
                                       "با حلقهٔ A B برگزینید."));
        break;
    case VoiceComparison::Outcome::Cancelled:
        break;
    }
    // Handed over for every outcome; the lanes decide by it what to draw.
    m_lanes->setComparison(&c);
    m_saveCsv->setEnabled(c.outcome() != VoiceComparison::Outcome::Cancelled);
    emit compared();
}

void CompareWindow::fillTable()
{
    const auto &stretches = comparison().stretches();
    // Row i holds stretch i, which playHeldSound relies on when a row is double-clicked.
    m_table->setRowCount(int(stretches.size()));
    const auto seconds = [](double ms) { return number(ms / 1000, 2) + QStringLiteral(" ث"); };
    for (int i = 0; i < int(stretches.size()); ++i) {
        const HeldStretch &s = stretches[size_t(i)];
        const QString verdict = s.verdict == HeldStretch::Verdict::TooShort  ? tooShortText()
                                : s.verdict == HeldStretch::Verdict::TooLong ? tooLongText()
                                : s.isMeasured()                             ? QString()
                                                                             : notMeasuredText();
        // The whole octaves told in the note are taken off: a difference of 12.6 with one octave
        // is shown as +0.6. NaN becomes a dash.
        const QString pitch = std::isnan(s.pitchDifference)
                                  ? QStringLiteral("–")
                                  : signedNumber(s.pitchDifference - 12.0 * m_octaves, 1) +
                                        QStringLiteral(" نیم‌پرده");
        const QString unknown = QStringLiteral("–");
        // A stretch that was not measured still gets its row with the teacher's length, but dashes
        // for the take's length and the ratio.
        const QStringList cells{number(i + 1, 0),
                                seconds(s.teacherMs()),
                                s.isMeasured() ? seconds(s.takeMs()) : unknown,
                                s.isMeasured() ? number(s.ratio(), 2) : unknown,
                                pitch,
                                verdict};
        for (int col = 0; col < cells.size(); ++col) {
            auto *item = new QTableWidgetItem(cells[col]);
            if (s.verdict == HeldStretch::Verdict::TooShort ||
                s.verdict == HeldStretch::Verdict::TooLong) {
                item->setBackground(CompareLanes::flaggedColour.lighter(170));
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            // The table takes ownership of the item and deletes the one it replaces.
            m_table->setItem(i, col, item);
        }
    }
    // Wide enough for every column, so that the list needs no scrolling sideways.
    m_table->resizeColumnsToContents();
    // Both frame edges, the vertical scroll bar whether shown or not, and then each column.
    int width = 2 * m_table->frameWidth() + m_table->verticalScrollBar()->sizeHint().width();
    for (int col = 0; col < m_table->columnCount(); ++col)
        width += m_table->horizontalHeader()->sectionSize(col);
    m_table->setMinimumWidth(width);
}

void CompareWindow::playFrom(double teacherMs)
{
    const VoiceComparison &c = comparison();
    // Near the end of the passage the part is shorter than playMs.
    const double teacherTo = qMin(teacherMs + playMs, m_teacher.seconds() * 1000);
    // Start and end are mapped to the take separately, so a slower take plays for longer than the
    // teacher's part.
    play(teacherMs, teacherTo, c.takeMsAt(teacherMs), c.takeMsAt(teacherTo));
}

void CompareWindow::playHeldSound(int index)
{
    const VoiceComparison &c = comparison();
    // Also turns away the row of a comparison that does not match.
    if (!c.matches() || index < 0 || index >= int(c.stretches().size()))
        return;
    const HeldStretch &s = c.stretches()[size_t(index)];
    play(s.teacherFromMs, s.teacherToMs, s.takeFromMs, s.takeToMs);
}

bool CompareWindow::saveCsv(const QString &path)
{
    QFile file(path);
    // write() may only fill a buffer, so flush() is checked too; a full disk can show up there
    // first.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(ComparisonCsv::text(comparison()).toUtf8()) < 0 || !file.flush()) {
        m_line->setText(QStringLiteral("جدول ذخیره نشد: پروندهٔ «%1» نوشته نشد.").arg(path));
        return false;
    }
    return true;
}

void CompareWindow::play(double teacherFromMs, double teacherToMs, double takeFromMs,
                         double takeToMs)
{
    // The earlier output must let go of its buffer before m_output and m_sound are replaced.
    stopSound();
    // The cast drops fractions of a millisecond, for both parts alike.
    const Voice teacherPart = m_teacher.slice(qint64(teacherFromMs), qint64(teacherToMs));
    const Voice takePart = m_take.slice(qint64(takeFromMs), qint64(takeToMs));

    m_output = m_makeOutput();
    // Both at the teacher's rate: a take made at another is converted.
    const PcmFormat format = PcmFormat::mono(m_teacher.rate);
    QByteArray bytes;
    const auto add = [&](const Voice &v) {
        const std::vector<qint16> samples =
            v.rate == format.sampleRate
                ? v.samples
                : DefaultAudioOutput::resampled(v.samples, v.rate, format.sampleRate);
        bytes.append(reinterpret_cast<const char *>(samples.data()),
                     qsizetype(samples.size() * sizeof(qint16)));
    };
    const auto silence = [&](double ms) {
        // bytesForDuration is given microseconds, hence the 1000. Zero bytes are silence in signed
        // 16-bit samples.
        bytes.append(QByteArray(format.bytesForDuration(qint64(ms * 1000)), 0));
    };
    add(teacherPart);
    silence(gapMs);
    add(takePart);
    // Asked of the output just made, as the length is its own. The sound then ends in silence and
    // not in the take's last samples.
    silence(m_output->drainMs());
    m_sound = new QBuffer(this);
    // The buffer keeps its own hold on the data, so the local array may go out of scope while the
    // sound plays.
    m_sound->setData(bytes);
    m_sound->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Set before start(), so that a break soon after starting is reported too.
    m_output->setFailureHandler([this](const PlaybackFailure &) {
        m_line->setText(QStringLiteral("پخش صدا قطع شد: دستگاه صدا در دسترس نیست."));
    });
    PlaybackFailure failure;
    // On success the output goes on reading from m_sound after this method returns, which is why
    // both are members.
    if (m_output->start(m_sound, format, failure))
        return;
    m_line->setText(failure.kind == PlaybackFailure::Kind::NoDevice ||
                            failure.kind == PlaybackFailure::Kind::NoOutputs
                        ? QStringLiteral("صدا پخش نشد: دستگاه صدا پیدا نشد.")
                        : QStringLiteral("صدا پخش نشد: دستگاه صدا آن را نپذیرفت."));
}

bool CompareWindow::isPlaying() const
{
    // Goes by what the output has read from the buffer: false once the last byte is taken.
    return m_output && m_sound && !m_sound->atEnd();
}

void CompareWindow::stopSound()
{
    // The order matters: the output is stopped and destroyed before the buffer it reads from is
    // deleted. With nothing playing all steps do nothing, so play(), closeEvent() and the
    // destructor can call this at any time.
    if (m_output)
        m_output->stop();
    m_output.reset();
    delete m_sound;
    m_sound = nullptr;
}

void CompareWindow::closeEvent(QCloseEvent *event)
{
    // A closed window has no use for the result, so the comparison is given up along with the
    // sound.
    m_task.cancel();
    stopSound();
    event->accept();
}
