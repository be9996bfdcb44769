#pragma once

#include "audio/audiooutput.h"
#include "compare/comparisontask.h"
#include "compare/voice.h"
#include "comparelanes.h"

#include <QWidget>
#include <functional>
#include <memory>

class QBuffer;
class QCheckBox;
class QLabel;
class QPushButton;
class QProgressBar;
class QTableWidget;
class QTimer;

// The learner's take beside the teacher's passage, in a window of its own: both voices
// aligned, the held sounds measured and listed, and a click on either voice plays both from
// that moment, the teacher first. Closing the window stops the comparison and the sound.
class CompareWindow : public QWidget
{
    Q_OBJECT
    // For whoever holds the window as a QWidget, through the module the program loads it from.
    Q_PROPERTY(bool comparedOnScreen READ isComparedOnScreen)
    Q_PROPERTY(bool matching READ isMatching)
    Q_PROPERTY(double teacherSeconds READ teacherSeconds)

public:
    using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;
    // From the clicked moment on, this much of the teacher is played, then as much of the take
    // as matches it.
    static constexpr double playMs = 3000;
    static constexpr double gapMs = 400;
    // The progress bar shows only for a comparison that takes longer than this.
    static constexpr int progressDelayMs = 300;

    // The teacher's recording [fromMs, toMs) (the whole of it when toMs < 0) against the take.
    // Shown at once; the caller owns the window.
    static CompareWindow *open(const QString &teacherPath, const QString &takePath,
                               qint64 fromMs = 0, qint64 toMs = -1, OutputFactory makeOutput = {});

    CompareWindow(Voice teacher, Voice take, OutputFactory makeOutput = {},
                  QWidget *parent = nullptr);
    ~CompareWindow() override;

    CompareLanes *lanes() const { return m_lanes; }
    bool isCompared() const { return m_compared; }
    bool isComparing() const { return m_task.isRunning(); }
    // Compared, and drawn so on screen.
    bool isComparedOnScreen() const { return m_compared && m_lanes->hasPaintedComparison(); }
    bool isMatching() const { return m_compared && comparison().matches(); }
    // The teacher's passage.
    double teacherSeconds() const { return m_teacher.seconds(); }
    const VoiceComparison &comparison() const { return m_task.result(); }
    // Plays the teacher from `teacherMs`, then the take from the matching moment.
    void playFrom(double teacherMs);
    // Plays held sound `index` alone: the teacher's, then the take's.
    void playHeldSound(int index);
    // The table as CSV (compare/comparisoncsv), as "ذخیره به شکل CSV" saves it; false, with
    // the reason on the window's line, when it cannot be written.
    bool saveCsv(const QString &path);
    // About an octave apart: the semitone figures are shown within the octave, and a note says
    // so. Whole octaves, the take above the teacher; 0 when not.
    int octavesApart() const { return m_octaves; }
    // Until the last of it, and the silence that lets it be heard, has gone to the output.
    bool isPlaying() const;

    static QString tooShortText();
    static QString tooLongText();
    static QString notMatchingText();
    static QString octaveNoteText(int octaves);
    static QString notMeasuredText();
    static QString nothingHeardText();

signals:
    void compared();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showFailure(const QString &text);
    void showComparison();
    void fillTable();
    void stopSound();
    void play(double teacherFromMs, double teacherToMs, double takeFromMs, double takeToMs);

    Voice m_teacher;
    Voice m_take;
    OutputFactory m_makeOutput;
    ComparisonTask m_task;
    bool m_compared = false;
    CompareLanes *m_lanes = nullptr;
    QLabel *m_line = nullptr;
    QProgressBar *m_progress = nullptr;
    QTimer *m_progressDelay = nullptr;
    QTableWidget *m_table = nullptr;
    QLabel *m_octaveNote = nullptr;
    QCheckBox *m_oneScale = nullptr;
    QPushButton *m_saveCsv = nullptr;
    int m_octaves = 0;
    std::unique_ptr<AudioOutput> m_output;
    QBuffer *m_sound = nullptr;
};
