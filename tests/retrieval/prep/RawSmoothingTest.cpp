// The running mean of the raw signal with its piecewise-linear half-width.
#include "retrieval/RawSmoothing.h"

#include <gtest/gtest.h>
#include <cmath>
#include <numeric>
#include <vector>

namespace {
RAW_SMOOTHING Window(int n1, int n2, int rd1, int rd2, int rg1, int rg2, int rg3)
{
    RAW_SMOOTHING w;
    w.N1 = n1; w.N2 = n2; w.RD1 = rd1; w.RD2 = rd2; w.RG1 = rg1; w.RG2 = rg2; w.RG3 = rg3;
    return w;
}
std::vector<float> Ramp(size_t n)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = float((i * 7919) % 13) + 0.25f * float(i);
    return v;
}
} // namespace

TEST(RawSmoothing, HalfWidthRampsOverTheFirstSegment)
{
    // RG1 = 4 reached at RD1 - N1 = 8.
    const RAW_SMOOTHING w = Window(100, 140, 108, 130, 4, 4, 4);
    const int expected[] = {0, 0, 1, 1, 2, 2, 3, 3, 4};
    for (int i = 0; i <= 8; ++i)
        EXPECT_EQ(RawSmoothingHalfWidth(w, i), expected[i]) << "bin index " << i;
}

TEST(RawSmoothing, ThirdSegmentIsMeasuredFromTheFirstBreak)
{
    // k = 10, m = 20, last = 40: the third segment runs from k = 10 to 40,
    // starting at RG2 = 6 and rising by RG3 - RG2 = 3.
    const RAW_SMOOTHING w = Window(0, 40, 10, 20, 2, 6, 9);
    EXPECT_EQ(RawSmoothingHalfWidth(w, 10), 2);
    EXPECT_EQ(RawSmoothingHalfWidth(w, 15), 2 + 5 * 4 / 10);
    EXPECT_EQ(RawSmoothingHalfWidth(w, 20), 6 + 10 * 3 / 30);
    EXPECT_EQ(RawSmoothingHalfWidth(w, 40), 9);
}

TEST(RawSmoothing, StartingValuesLeaveTheSignalUnchanged)
{
    std::vector<float> d = Ramp(50);
    const std::vector<float> before = d;
    SmoothRawData(d, Window(10, 59, 10, 59, 0, 0, 0));
    EXPECT_EQ(d, before);
}

TEST(RawSmoothing, RunningMeanUsesSmoothedValuesBelowAndKeepsTheEnds)
{
    // Constant half-width 1 everywhere after the first break at bin 0.
    std::vector<float> d = {3, 6, 9, 3, 0, 12};
    SmoothRawData(d, Window(0, 5, 0, 5, 1, 1, 1));
    EXPECT_FLOAT_EQ(d[0], 3);                         // window would leave the bins
    EXPECT_FLOAT_EQ(d[1], (3 + 6 + 9) / 3.0f);        // 6
    EXPECT_FLOAT_EQ(d[2], (6 + 9 + 3) / 3.0f);        // uses the new d[1]
    EXPECT_FLOAT_EQ(d[3], (d[2] + 3 + 0) / 3.0f);
    EXPECT_FLOAT_EQ(d[4], (d[3] + 0 + 12) / 3.0f);
    EXPECT_FLOAT_EQ(d[5], 12);                        // last bin keeps its value
}

TEST(RawSmoothing, GuardsAgainstDegenerateWindows)
{
    struct Case { const char* name; RAW_SMOOTHING w; } cases[] = {
        {"RD1 = RD2 = N2 (zero-length last segment)", Window(0, 30, 30, 30, 3, 3, 3)},
        {"RD1 below N1", Window(10, 40, 0, 30, 3, 3, 3)},
        {"RD1 above N2", Window(10, 40, 90, 95, 3, 3, 3)},
        {"RD2 below RD1", Window(10, 40, 30, 15, 3, 5, 3)},
        {"negative half-widths", Window(0, 30, 10, 20, -4, -8, -2)},
        {"huge half-widths", Window(0, 30, 10, 20, 2000000000, 2000000000, 2000000000)},
        {"N2 < N1", Window(40, 10, 40, 10, 3, 3, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> d = Ramp(31);
        const float sum = std::accumulate(d.begin(), d.end(), 0.0f);
        SmoothRawData(d, c.w);
        for (float v : d) {
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, sum);
        }
    }
    // Zero-length last segment: the last bin keeps the base half-width, and
    // the bins before it are smoothed with RG1 = 3 reached at bin 30.
    const RAW_SMOOTHING w = Window(0, 30, 30, 30, 3, 3, 3);
    EXPECT_EQ(RawSmoothingHalfWidth(w, 30), 3);
    EXPECT_EQ(RawSmoothingHalfWidth(w, 20), 2);
}

TEST(RawSmoothing, ShortDataIsSmoothedOnlyAsFarAsItGoes)
{
    std::vector<float> d(5, 2.0f);
    d[2] = 8.0f;
    SmoothRawData(std::span<float>(d.data(), 3), Window(0, 99, 0, 99, 1, 1, 1));
    EXPECT_FLOAT_EQ(d[1], 4.0f); // (2 + 2 + 8) / 3
    EXPECT_FLOAT_EQ(d[2], 8.0f); // last element of the span keeps its value
    EXPECT_FLOAT_EQ(d[3], 2.0f); // outside the span: untouched
}
