#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// Each runs one input through a reader the way the program does, and checks what must hold for
// any input. Returns what went wrong, or an empty text. Shared by the fuzz targets and the test
// that replays their corpora and every crash they found.

// The practice store's reader: practice.json as it may be found.
QString checkPracticeInput(const uint8_t *data, size_t size);
// The WAV take readers: the take list's header, and the compare window's whole file.
QString checkWavInput(const uint8_t *data, size_t size);
// The analysis over two voices made from the input: any rate and length, silence, clipping.
QString checkAnalysisInput(const uint8_t *data, size_t size);
