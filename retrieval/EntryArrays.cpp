/*
 * Sizes an entry's per-bin arrays from its N1 to N2 range and fills them from packed raw values.
 * AllocateEntryArrays has to run first, because the fill writes only to elements that already
 * exist and never grows an array.
 */
#include "retrieval/EntryArrays.h"

#include "database/RawArrays.h"

#include <algorithm>

size_t BinCount(const _PARAM& p)
{
    // The subtraction is done in 64 bits so that extreme bounds cannot overflow; N1 = 5 and N2 = 9
    // give 5.
    return p.N2 < p.N1 ? 0 : static_cast<size_t>(int64_t(p.N2) - p.N1 + 1);
}

void AllocateEntryArrays(_PARAM_ENTRY& e)
{
    const size_t n = BinCount(e.param);
    // Swapping with a new vector also replaces the old storage, unlike assign.
    for (auto* v : {&e.zenith, &e.signal, &e.background, &e.backscatter, &e.error, &e.lidarRatio})
        std::vector<double>(n, 0.0).swap(*v);
    std::vector<int32_t>(n, 0).swap(e.accumulation);
}

void FillJoinedEntryArrays(_PARAM_ENTRY& e, const std::vector<uint8_t>& background,
                           const std::vector<uint8_t>& original, const std::vector<uint8_t>& zenith,
                           const std::vector<uint8_t>& accumulation)
{
    const size_t n = BinCount(e.param);
    const std::vector<float> B = UnpackFloats(background, n);
    const std::vector<float> O = UnpackFloats(original, n);
    const std::vector<float> Z = UnpackFloats(zenith, n);
    const std::vector<int32_t> A = UnpackInt32s(accumulation, n);
    const size_t m = std::min({n, e.background.size(), e.signal.size(), e.zenith.size(), e.accumulation.size()});
    for (size_t i = 0; i < m; ++i) {
        e.background[i] = B[i];
        e.signal[i] = static_cast<double>(O[i]) - e.background[i];
        e.zenith[i] = Z[i];
        e.accumulation[i] = A[i];
    }
}
