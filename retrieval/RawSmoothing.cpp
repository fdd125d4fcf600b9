#include "retrieval/RawSmoothing.h"

#include <algorithm>

namespace {

struct Segment {
    int64_t start, end, base, rise;
};

// The clamped break positions k, m and the last bin index.
void Breaks(const RAW_SMOOTHING& w, int64_t& k, int64_t& m, int64_t& last)
{
    last = std::max<int64_t>(int64_t(w.N2) - w.N1, 0);
    k = std::clamp<int64_t>(int64_t(w.RD1) - w.N1, 0, last);
    m = std::clamp<int64_t>(int64_t(w.RD2) - w.N1, k, last);
}

// The segment in force at bin i: the last of the three rules that matched at
// or before i (checked in order, a later match overriding an earlier one).
Segment SegmentAt(const RAW_SMOOTHING& w, int64_t i, int64_t k, int64_t m, int64_t last)
{
    Segment s{0, k, 0, w.RG1};
    if (i >= k)
        s = {k, m, w.RG1, int64_t(w.RG2) - w.RG1};
    if (i >= m)
        s = {k, last, w.RG2, int64_t(w.RG3) - w.RG2};
    return s;
}

int64_t HalfWidth(const Segment& s, int64_t i)
{
    const int64_t len = s.end - s.start;
    if (len == 0)
        return s.base; // only reached at the segment's own start bin
    return s.base + (i - s.start) * s.rise / len; // C++ division truncates toward zero
}

} // namespace

int32_t RawSmoothingHalfWidth(const RAW_SMOOTHING& w, int32_t i)
{
    int64_t k, m, last;
    Breaks(w, k, m, last);
    return static_cast<int32_t>(std::clamp<int64_t>(HalfWidth(SegmentAt(w, i, k, m, last), i), INT32_MIN, INT32_MAX));
}

void SmoothRawData(std::span<float> data, const RAW_SMOOTHING& w)
{
    if (w.N2 < w.N1 || data.empty())
        return;
    int64_t k, m, last;
    Breaks(w, k, m, last);
    const int64_t n = std::min<int64_t>(last, int64_t(data.size()) - 1);
    for (int64_t i = 0; i <= n; ++i) {
        const int64_t hw = HalfWidth(SegmentAt(w, i, k, m, last), i);
        if (hw <= 0 || i - hw < 0 || i + hw > n)
            continue; // no window, or one that would leave the stored bins
        float sum = 0.0f;
        for (int64_t j = i - hw; j <= i + hw; ++j)
            sum += data[static_cast<size_t>(j)];
        data[static_cast<size_t>(i)] = sum / static_cast<float>(2 * hw + 1);
    }
}
