#pragma once

#include "audio/amrformat.h"

#include <QByteArray>
#include <QString>
#include <vector>

// Recordings made in the test, so that each case shows exactly what it is about.
namespace AmrFixtures
{

// A voice-like test signal: tones in bursts with quiet gaps, `frames` × 20 ms long.
std::vector<qint16> testSignal(AmrFormat::Band band, int frames);
// The signal encoded at one rate (NB modes 0-7, WB modes 0-8), with or without DTX.
QByteArray encode(AmrFormat::Band band, int mode, bool dtx, int frames);
// A steady sine of `hz`, `frames` x 20 ms, at 12.2 kbit/s without DTX: a pitch to measure.
QByteArray encodeTone(double hz, int frames);
QByteArray frameTypes(const QByteArray &amr, AmrFormat::Band band); // one byte each
QString sharedSamplesDir();
QByteArray readFile(const QString &path);
// Writes `bytes` to `path`, making its folders; false if any of it could not be written.
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace AmrFixtures
