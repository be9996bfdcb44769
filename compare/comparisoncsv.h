#pragma once

#include "voicecomparison.h"

#include <QString>

// The comparison's table as CSV, for a teacher who reads many takes at once: one line of column
// names, then one line per held sound; a take that is not the passage, or holds no voice, gets
// one line saying so instead.
namespace ComparisonCsv
{
QString header();
// The mark column: "fine", "too short", "too long", "not measured".
QString mark(const HeldStretch &s);
QString text(const VoiceComparison &c);
// `nemlor --compare LESSON TAKE`: the CSV on stdout and 0, or one line on stderr and 1.
int print(const QString &lessonPath, const QString &takePath);
} // namespace ComparisonCsv
