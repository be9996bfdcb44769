// libFuzzer entry: the AMR reader and both decoders over arbitrary bytes.
#include "amrinputcheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString problem = checkAmrInput(data, size);
    if (!problem.isEmpty()) {
        fprintf(stderr, "amr input check: %s\n", qPrintable(problem));
        abort();
    }
    return 0;
}
