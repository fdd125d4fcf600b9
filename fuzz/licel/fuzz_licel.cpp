// libFuzzer target of the Licel reader: any input must either read or be
// refused with a message; crashes, hangs, reads past the input and huge
// allocations are bugs. What reads is converted as the importer converts it.
#include "database/licel/LicelFile.h"
#include "database/licel/LicelSignal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LICEL_LIMITS limits;
    limits.maxBins = 1 << 16;
    LICEL_FILE f;
    std::string error;
    if (!ParseLicelFile(std::span<const uint8_t>(data, size), "fuzz.licel", f, error, limits)) {
        if (error.empty())
            std::abort(); // a refusal always says why
        return 0;
    }
    double sum = 0;
    for (const LICEL_DATASET& d : f.datasets) {
        if (!d.active || d.raw.empty())
            continue;
        if (d.raw.size() != size_t(d.bins))
            std::abort();
        const std::vector<float> s = DatasetSignal(d);
        sum += WindowMean(s, BackgroundWindow(d.bins, 0));
        (void)d.Label();
    }
    (void)sum;
    return 0;
}
