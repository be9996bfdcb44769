// libFuzzer entry: one reader's check over arbitrary bytes, the check named at build time.
#include "inputchecks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString problem = NEMLOR_FUZZ_CHECK(data, size);
    if (!problem.isEmpty()) {
        fprintf(stderr, "input check: %s\n", qPrintable(problem));
        abort();
    }
    return 0;
}
