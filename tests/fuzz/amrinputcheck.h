#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// Runs one input through the AMR reader and the decoders the way playback does, and checks what
// must hold for any input. Returns what went wrong, or an empty text. Shared by the fuzz target
// and the test that replays its corpus and every crash it found.
QString checkAmrInput(const uint8_t *data, size_t size);
