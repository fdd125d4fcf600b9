// The import corrections one by one, on hand-computed cases: dead time,
// dark current, bin shift, averaging and gluing.
#include "database/licel/LicelAveraging.h"
#include "database/licel/LicelBinShift.h"
#include "database/licel/LicelDarkCurrent.h"
#include "database/licel/LicelDeadTime.h"
#include "database/licel/LicelGluing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

TEST(LicelDeadTimeTest, NonParalysableCorrectionByHand)
{
    // 7.5 m bins last 2 x 7.5 / c = 50.03 ns.
    const double dt = BinTimeSeconds(7.5);
    EXPECT_NEAR(dt, 50.0346e-9, 1e-13);
    const double tau = 5e-9;
    // M tau / dt: 0 (no counts), 0.1 (a 10 % loss: N = M / 0.9), just
    // below the limit, just past it, far beyond it but finite, and past 1.
    struct Case {
        double m;         // counts per shot
        double expected;  // N
        bool beyond;
    };
    const double k = tau / dt;
    const Case cases[] = {
        {0.0, 0.0, false},
        {0.1 / k, (0.1 / k) / 0.9, false},
        {0.49 / k, (0.49 / k) / 0.51, false},
        {0.51 / k, (0.51 / k) / 0.49, true},
        {0.8 / k, (0.8 / k) / 0.2, true},
        {1.2 / k, 1.2 / k, true},   // no finite answer: kept as measured
    };
    std::vector<float> m;
    for (const Case& c : cases)
        m.push_back(float(c.m));
    const DEAD_TIME_REPORT r = CorrectDeadTime(m, tau, dt);
    for (size_t i = 0; i < m.size(); ++i)
        EXPECT_NEAR(m[i], cases[i].expected, 1e-5 * std::max(1.0, cases[i].expected)) << "case " << i;
    EXPECT_EQ(r.beyond, 3);
    EXPECT_EQ(r.firstBeyond, 3);
    EXPECT_EQ(r.lastBeyond, 5);

    // No dead time: nothing changes, nothing is reported.
    std::vector<float> same = {1.0f, 5.0f};
    const DEAD_TIME_REPORT none = CorrectDeadTime(same, 0.0, dt);
    EXPECT_EQ(same, (std::vector<float>{1.0f, 5.0f}));
    EXPECT_EQ(none.firstBeyond, -1);
}

TEST(LicelDeadTimeTest, DurationsWithTheirUnits)
{
    struct Case {
        const char* text;
        bool ok;
        double seconds;
    };
    const Case cases[] = {
        {"3.7ns", true, 3.7e-9},   {"3.7 ns", true, 3.7e-9}, {"0.0037us", true, 3.7e-9},
        {"3700ps", true, 3.7e-9},  {"3.7e-9s", true, 3.7e-9}, {"0.0037\xC2\xB5s", true, 3.7e-9},
        {"3.7", false, 0},         {"ns", false, 0},          {"-1ns", false, 0},
        {"0ns", false, 0},         {"2ms", false, 0},         {"3.7 furlongs", false, 0},
    };
    for (const Case& c : cases) {
        double s = 0;
        std::string error;
        EXPECT_EQ(ParseDuration(c.text, s, error), c.ok) << c.text;
        if (c.ok)
            EXPECT_NEAR(s, c.seconds, 1e-15) << c.text;
        else
            EXPECT_FALSE(error.empty()) << c.text;
    }
}

TEST(LicelDarkCurrentTest, ShotWeightedDarkProfileIsSubtracted)
{
    LICEL_DATASET d;
    d.descriptor = "BT0";
    d.bins = 3;
    d.binWidth = 7.5;
    d.wavelength = 532;
    d.polarisation = 'p';
    d.adcBits = 12;
    d.inputRange = 0.5;
    LICEL_DARK_SET set;
    std::string error;
    // 100 shots of (1, 2, 3) and 300 of (5, 6, 7): D = (4, 5, 6).
    d.shots = 100;
    ASSERT_TRUE(AddDarkDataset(set, d, std::vector<float>{1, 2, 3}, error));
    d.shots = 300;
    ASSERT_TRUE(AddDarkDataset(set, d, std::vector<float>{5, 6, 7}, error));
    // Another bin count for the same channel is refused and not used.
    LICEL_DATASET other = d;
    other.bins = 4;
    EXPECT_FALSE(AddDarkDataset(set, other, std::vector<float>{100, 100, 100, 100}, error));
    EXPECT_NE(error.find("BT0"), std::string::npos);
    FinishDarkSet(set);
    const auto& c = set.byDescriptor.at("BT0");
    EXPECT_EQ(c.sum.shots, 400);
    EXPECT_EQ(c.sum.datasets, 2);
    ASSERT_EQ(c.mean.size(), 3u);
    std::vector<float> s = {10, 10, 5};
    SubtractDark(s, c.mean);
    EXPECT_FLOAT_EQ(s[0], 6);
    EXPECT_FLOAT_EQ(s[1], 5);
    EXPECT_FLOAT_EQ(s[2], -1); // kept negative: noise around zero stays unbiased
}

TEST(LicelBinShiftTest, WholeFractionalAndNegativeShifts)
{
    const std::vector<float> p = {10, 20, 30, 40, 50};
    struct Case {
        double shift;
        bool fraction;
        bool ok;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {0, false, true, {10, 20, 30, 40, 50}},
        {2, false, true, {30, 40, 50}},
        {2.25, false, true, {30, 40, 50}},          // the fraction is not applied by default
        {2.25, true, true, {32.5, 42.5}},           // 0.75 x s_{i+2} + 0.25 x s_{i+3}
        {0.5, true, true, {15, 25, 35, 45}},
        {-1, false, false, {10, 20, 30, 40, 50}},   // refused, unchanged
        {4, false, false, {10, 20, 30, 40, 50}},    // one bin would be left
    };
    for (const Case& c : cases) {
        std::vector<float> s = p;
        std::string note, error;
        EXPECT_EQ(ApplyBinShift(s, c.shift, c.fraction, note, error), c.ok) << c.shift;
        EXPECT_EQ(s, c.expected) << c.shift << (c.fraction ? " with fraction" : "");
        EXPECT_EQ(c.ok ? note.empty() : error.empty(), false) << c.shift;
    }
}

TEST(LicelAveragingTest, ShotWeightedMeanOfThreeDatasets)
{
    // 10 shots of (1, 4), 30 of (2, 8), 60 of (4, 0):
    //   (10 + 60 + 240) / 100 = 3.1,  (40 + 240 + 0) / 100 = 2.8
    SHOT_WEIGHTED_SUM acc;
    EXPECT_TRUE(AddProfile(acc, std::vector<float>{1, 4}, 10));
    EXPECT_TRUE(AddProfile(acc, std::vector<float>{2, 8}, 30));
    EXPECT_TRUE(AddProfile(acc, std::vector<float>{4, 0}, 60));
    EXPECT_FALSE(AddProfile(acc, std::vector<float>{1, 2, 3}, 5)); // another length
    EXPECT_EQ(acc.shots, 100);
    EXPECT_EQ(acc.datasets, 3);
    const std::vector<float> m = MeanPerShot(acc);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_FLOAT_EQ(m[0], 3.1f);
    EXPECT_FLOAT_EQ(m[1], 2.8f);
}

TEST(LicelAveragingTest, SpecsWindowsAndSpacing)
{
    struct Case {
        const char* text;
        bool ok;
        AVERAGE_RULE::Kind kind;
        int value;
    };
    const Case cases[] = {
        {"10", true, AVERAGE_RULE::Count, 10},     {"1", true, AVERAGE_RULE::Count, 1},
        {"10min", true, AVERAGE_RULE::Window, 10}, {"30min", true, AVERAGE_RULE::Window, 30},
        {"1h", true, AVERAGE_RULE::Window, 60},    {"3h", true, AVERAGE_RULE::Window, 180},
        {"24h", true, AVERAGE_RULE::Window, 1440}, {"7min", false, AVERAGE_RULE::None, 0},
        {"5h", false, AVERAGE_RULE::None, 0},      {"0", false, AVERAGE_RULE::None, 0},
        {"-3", false, AVERAGE_RULE::None, 0},      {"10s", false, AVERAGE_RULE::None, 0},
        {"", false, AVERAGE_RULE::None, 0},        {"90min", false, AVERAGE_RULE::None, 0},
    };
    for (const Case& c : cases) {
        AVERAGE_RULE s;
        std::string error;
        EXPECT_EQ(ParseAverageRule(c.text, s, error), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(s.kind, c.kind) << c.text;
        EXPECT_EQ(c.kind == AVERAGE_RULE::Count ? s.count : s.minutes, c.value) << c.text;
    }
    // Windows aligned to the hour: 16:00:00 and 16:29:59 share one, 16:30:00 starts the next.
    const double day = 45565.0; // any whole day
    auto at = [&](int h, int m, int s) { return day + (h * 3600 + m * 60 + s) / 86400.0; };
    EXPECT_EQ(AverageWindowIndex(at(16, 0, 0), 30), AverageWindowIndex(at(16, 29, 59), 30));
    EXPECT_EQ(AverageWindowIndex(at(16, 30, 0), 30), AverageWindowIndex(at(16, 0, 0), 30) + 1);
    EXPECT_EQ(AverageWindowIndex(at(23, 59, 59), 60) + 1, AverageWindowIndex(at(0, 0, 0) + 1, 60));
    EXPECT_EQ(AverageWindowIndex(at(2, 59, 0), 180), AverageWindowIndex(at(0, 0, 1), 180));
    // The median spacing ignores one long pause.
    EXPECT_DOUBLE_EQ(MedianSpacing({0, 5, 10, 15, 700, 705}), 5.0);
    EXPECT_DOUBLE_EQ(MedianSpacing({3, 1, 2}), 1.0);
    EXPECT_DOUBLE_EQ(MedianSpacing({1}), 0.0);
}

// A photon-counting profile saturated by the dead-time model and an
// analog one that is a x signal + b plus noise, both from one profile.
struct GluePair {
    std::vector<float> analog, counts;
    double dt = BinTimeSeconds(7.5), tau = 4e-9;
};

GluePair MakePair(double a, double b, double noise, unsigned seed)
{
    GluePair g;
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, noise);
    for (int i = 0; i < 4000; ++i) {
        // True counts per shot: 5 at 0 m falling to 1e-3 at 30 km.
        const double z = 7.5 * i;
        const double N = 5.0 * std::exp(-z / 1500.0) + 1e-3;
        const double measured = N / (1.0 + N * g.tau / g.dt); // non-paralysable counter
        g.counts.push_back(float(measured));
        g.analog.push_back(float(a * N + b + n(rng)));
    }
    return g;
}

TEST(LicelGluingTest, SyntheticPairRecoversSlopeAndOffset)
{
    const double a = 12.5, b = 0.8, noise = 0.002; // mV per count, mV offset, mV noise
    GluePair g = MakePair(a, b, noise, 7);
    CorrectDeadTime(g.counts, g.tau, g.dt);
    const GLUE_OPTIONS o;
    const GLUE_FIT fit = FitGlue(g.analog, g.counts, g.dt, o);
    ASSERT_TRUE(fit.ok) << fit.why;
    EXPECT_GE(fit.bins, 50);
    EXPECT_GT(fit.slopeError, 0);
    EXPECT_GT(fit.offsetError, 0);
    EXPECT_NEAR(fit.slope, a, 3 * fit.slopeError);
    EXPECT_NEAR(fit.offset, b, 3 * fit.offsetError);
    EXPECT_GT(fit.correlation, 0.999);
    // The fitted bins are those between the two rates.
    for (int i : {fit.firstBin, fit.lastBin}) {
        const double rate = g.counts[size_t(i)] / g.dt;
        EXPECT_GT(rate, o.minRate);
        EXPECT_LT(rate, o.maxRate);
    }
    const std::vector<float> glued = GlueProfiles(g.analog, g.counts, g.dt, fit, o);
    ASSERT_EQ(glued.size(), g.counts.size());
    int analogBins = 0;
    for (size_t i = 0; i < glued.size(); ++i) {
        const double N = 5.0 * std::exp(-7.5 * double(i) / 1500.0) + 1e-3;
        if (g.counts[i] / g.dt >= o.maxRate) {
            ++analogBins;
            EXPECT_NEAR(glued[i], N, 0.002 * N + 5 * noise / a) << i; // the scaled analog part
        } else
            EXPECT_EQ(glued[i], g.counts[i]) << i;                   // photon counting as corrected
    }
    EXPECT_GT(analogBins, 100);
}

TEST(LicelGluingTest, FitsThatAreRefused)
{
    const GLUE_OPTIONS o;
    // Too few bins between the rates: a profile that never falls below 10 MHz.
    std::vector<float> hot(500, 2.0f), an(500, 3.0f);
    GLUE_FIT fit = FitGlue(an, hot, BinTimeSeconds(7.5), o);
    EXPECT_FALSE(fit.ok);
    EXPECT_EQ(fit.bins, 0);
    EXPECT_NE(fit.why.find("bins"), std::string::npos);
    // Pure noise in the analog: the correlation is far below 0.95.
    GluePair g = MakePair(12.5, 0.8, 0.0, 3);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    for (float& v : g.analog)
        v = float(u(rng));
    fit = FitGlue(g.analog, g.counts, g.dt, o);
    EXPECT_FALSE(fit.ok);
    EXPECT_GE(fit.bins, 50);
    EXPECT_LT(fit.correlation, 0.95);
}

} // namespace
