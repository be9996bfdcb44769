#pragma once

#include "audio/audiooutput.h"

#include <QString>
#include <functional>
#include <memory>

class QWidget;

// Opens the compare window (compare/comparewindow) from the program. The window and the analysis
// behind it, with FFTW, are the module nemlor-compare, found as the sound module is and loaded at
// the first opening: loading FFTW at exec would slow every start for a window seldom opened.
namespace CompareOpener
{
using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

// The take beside the teacher's recording [fromMs, toMs) (all of it when toMs < 0), shown at
// once and deleted when closed. Null, with the reason in `error`, when the module cannot be
// loaded.
QWidget *open(const QString &teacherPath, const QString &takePath, qint64 fromMs, qint64 toMs,
              OutputFactory makeOutput, QString &error);
// `nemlor --compare LESSON TAKE`: the comparison's table as CSV on stdout; the exit status.
int printCsv(const QString &lessonPath, const QString &takePath);
} // namespace CompareOpener
