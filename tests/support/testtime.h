#pragma once

#include <QtGlobal>

#include <algorithm>

// How many times slower than real use this build runs on purpose: the sanitizers make the
// program several times slower (NEMLOR_TEST_TIME_SCALE, set for their build; 1 when unset).
// Bounds of time, and spans that another program must start within, are stretched by it.
inline int testTimeScale()
{
    return std::max(1, qEnvironmentVariableIntValue("NEMLOR_TEST_TIME_SCALE"));
}
