#pragma once

#include <QtGlobal>

// Measurements on heard sound, for the speed and pitch checks.
namespace SoundMeasure
{

// The strongest frequency between `fromHz` and `toHz`, to a quarter of a hertz.
double dominantHz(const qint16 *samples, qsizetype count, int rate, double fromHz = 60,
                  double toHz = 2000);

} // namespace SoundMeasure
