// The data-to-pixel mapping and the pixels of one series, without a window.
#include "ui/plot/CPlotContext.h"
#include "ui/plot/CPlotMapping.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A plot rectangle 100 x 90 pixels showing bins 0..10 and values -1..9:
// 10 pixels per bin, 10 pixels per value unit.
CPlotMapping TenByTen()
{
    PlotRect r{20, 20, 120, 110};
    return CPlotMapping(r, PlotRangeInt(0, 10), PlotRangeReal(-1.0, 9.0), 10.0 / 100, 10.0 / 90);
}

PlotSeriesFrame Frame(int normalization = 100)
{
    PlotSeriesFrame f;
    f.xData = PlotRangeInt(0, 10);
    f.yData = PlotRangeReal(-1.0, 9.0);
    f.normalization = normalization;
    return f;
}
} // namespace

TEST(PlotRange, OrdersItsBoundsAndComparesBoth)
{
    EXPECT_EQ(PlotRangeInt(7, 3), PlotRangeInt(3, 7));
    EXPECT_EQ(PlotRangeInt(7, 3).low, 3);
    EXPECT_NE(PlotRangeReal(1.0, 2.0), PlotRangeReal(1.0, 2.5));
    EXPECT_EQ(PlotRangeReal(2.0, -1.0).low, -1.0);
}

TEST(PlotMapping, MapsViewCornersToPlotCornersAndBack)
{
    const CPlotMapping m = TenByTen();
    EXPECT_EQ(m.PixelX(0), 20);
    EXPECT_EQ(m.PixelX(10), 120);
    EXPECT_EQ(m.PixelX(5), 70);
    EXPECT_EQ(m.PixelY(-1.0), 110);
    EXPECT_EQ(m.PixelY(9.0), 20);
    EXPECT_EQ(m.PixelY(0.0), 101); // 110 - floor(9 + 0.5)
    EXPECT_EQ(m.ZeroLineY(), 101); // the zero line lies where value 0 is drawn
    // Inverse: columns round to the nearest bin.
    EXPECT_EQ(m.BinAt(20), 0);
    EXPECT_EQ(m.BinAt(24), 0);
    EXPECT_EQ(m.BinAt(25), 1);
    EXPECT_EQ(m.BinAt(120), 10);
    EXPECT_NEAR(m.ValueAt(110), -1.0, 1e-12);
    EXPECT_NEAR(m.ValueAt(20), 9.0, 1e-12);
}

TEST(PlotMapping, ZeroOrUndefinedScalesSaturateInsteadOfOverflowing)
{
    PlotRect r{20, 20, 120, 110};
    // A zero-width view gives a zero x scale: every other bin is infinitely far.
    const CPlotMapping m(r, PlotRangeInt(5, 5), PlotRangeReal(0.0, 0.0), 0.0, 0.0);
    EXPECT_EQ(m.PixelX(6), 20 + CPlotMapping::kPixelLimit);
    EXPECT_EQ(m.PixelX(4), 20 - CPlotMapping::kPixelLimit);
    EXPECT_EQ(m.PixelX(5), CPlotMapping::kNoPixel); // 0 / 0
    EXPECT_EQ(m.PixelY(1.0), 110 - CPlotMapping::kPixelLimit);
    EXPECT_EQ(m.ZeroLineY(), CPlotMapping::kNoPixel);
    EXPECT_EQ(m.BinAt(70), 5);
    EXPECT_EQ(CPlotMapping::RoundSaturated(kInf), CPlotMapping::kPixelLimit);
    EXPECT_EQ(CPlotMapping::RoundSaturated(-1e300), -CPlotMapping::kPixelLimit);
    EXPECT_EQ(CPlotMapping::RoundSaturated(kNaN), CPlotMapping::kNoPixel);
    EXPECT_EQ(CPlotMapping::RoundSaturated(-0.5), 0);
    EXPECT_EQ(CPlotMapping::RoundSaturated(-0.51), -1);
}

TEST(PlotContext, SeriesOverBinsFiveToSevenGivesExactlyThreePoints)
{
    CPlotContext s(10001, PlotRangeInt(5, 7), 7.5, 0);
    s.m_drawn = {1.0, 2.0, 3.0};
    double scale = 1.0;
    PlotPath path;
    s.BuildPath(TenByTen(), Frame(), scale, path);
    const CPlotMapping m = TenByTen();
    ASSERT_EQ(path.points.size(), 3u);
    ASSERT_EQ(path.runs.size(), 1u);
    EXPECT_EQ(path.points[0], (PlotPoint{m.PixelX(5), m.PixelY(1.0)}));
    EXPECT_EQ(path.points[1], (PlotPoint{m.PixelX(6), m.PixelY(2.0)}));
    EXPECT_EQ(path.points[2], (PlotPoint{m.PixelX(7), m.PixelY(3.0)}));
    EXPECT_EQ(scale, 1.0); // results keep the stored scale
}

TEST(PlotContext, SignalPeakOfTwoTimesTenToTheFourLandsAtEightPointOne)
{
    // Range correction: drawn / divisor x bin^2. Bins 1..4, the largest
    // corrected value 2e4 at bin 4 (1250 / 1 x 16).
    CPlotContext s(0, PlotRangeInt(1, 4), 0.0075, 0);
    s.m_drawn = {100.0, 500.0, 2000.0, 1250.0};
    s.m_divisors = {1.0, 1.0, 2.0, 1.0};
    EXPECT_DOUBLE_EQ(s.PlotValue(3), 2e4);
    EXPECT_DOUBLE_EQ(s.PlotValue(2), 9000.0); // 2000 / 2 x 3^2
    double scale = 0.0;
    PlotPath path;
    s.BuildPath(TenByTen(), Frame(100), scale, path);
    EXPECT_DOUBLE_EQ(scale, 2e4 / 8.1);
    ASSERT_EQ(path.points.size(), 4u);
    EXPECT_EQ(path.points[3].y, TenByTen().PixelY(8.1));
    // Normalization 50 searches only bins 1 and 2: max 2000 (500 x 4).
    s.BuildPath(TenByTen(), Frame(50), scale, path);
    EXPECT_DOUBLE_EQ(scale, 2000.0 / 8.1);
}

TEST(PlotContext, ValuesBeyondTheYDataRangeAreClampedToItsEnds)
{
    CPlotContext s(10001, PlotRangeInt(0, 3), 1.0, 0);
    s.m_drawn = {1e9, -1e9, kInf, -kInf};
    double scale = 1.0;
    PlotPath path;
    s.BuildPath(TenByTen(), Frame(), scale, path);
    const CPlotMapping m = TenByTen();
    ASSERT_EQ(path.points.size(), 4u);
    EXPECT_EQ(path.points[0].y, m.PixelY(9.0));
    EXPECT_EQ(path.points[1].y, m.PixelY(-1.0));
    EXPECT_EQ(path.points[2].y, m.PixelY(9.0));
    EXPECT_EQ(path.points[3].y, m.PixelY(-1.0));
}

TEST(PlotContext, UndefinedValuesAreLeftOutAndBreakTheLine)
{
    // Normalization 0: no leading points, the maximum stays 0, the scale is
    // 0. Positive values become +inf (clamped to the top), zeros 0/0 (left out).
    CPlotContext s(3, PlotRangeInt(0, 4), 1.0, 0);
    s.m_drawn = {1.0, 0.0, 1.0, 1.0, 0.0};
    s.m_divisors = {1.0, 1.0, 1.0, 0.0, 1.0}; // bin 3: 1/0 x 9 = inf
    double scale = 7.0;
    PlotPath path;
    s.BuildPath(TenByTen(), Frame(0), scale, path);
    EXPECT_EQ(scale, 0.0);
    // Bin 0: 0 x 0^2 / 0 = NaN (bin 0 makes even a positive value 0 after correction).
    ASSERT_EQ(path.points.size(), 2u);
    ASSERT_EQ(path.runs.size(), 1u);
    EXPECT_EQ(path.points[0], (PlotPoint{TenByTen().PixelX(2), TenByTen().PixelY(9.0)}));
    EXPECT_EQ(path.points[1], (PlotPoint{TenByTen().PixelX(3), TenByTen().PixelY(9.0)}));
}

TEST(PlotContext, OnlyBinsNearTheViewAreVisitedAndTheEdgesAreKept)
{
    // 4000 bins, view 100..110 over 100 pixels: the bins just outside the
    // view are kept so that the segments into the rectangle are drawn.
    CPlotContext s(10001, PlotRangeInt(0, 3999), 1.0, 0);
    for (int i = 0; i < 4000; ++i)
        s.m_drawn[i] = i % 2;
    PlotRect r{0, 0, 100, 100};
    const CPlotMapping m(r, PlotRangeInt(100, 110), PlotRangeReal(0.0, 1.0), 0.1, 0.01);
    PlotSeriesFrame f;
    f.xData = PlotRangeInt(0, 3999);
    f.yData = PlotRangeReal(0.0, 1.0);
    double scale = 1.0;
    PlotPath path;
    s.BuildPath(m, f, scale, path);
    ASSERT_FALSE(path.points.empty());
    EXPECT_LT(path.points.front().x, 0);
    EXPECT_GT(path.points.back().x, 100);
    EXPECT_LT(path.points.size(), 20u);
}

TEST(PlotColumnSpans, ColumnsTakeTheirPointsAndHalfOfEachJoin)
{
    // Column 10 holds rows 50 and 40, column 11 row 60, column 12 rows 61 and 61:
    // the join 40 -> 60 is split at 50 (rows 40..50 stay in column 10,
    // 51..60 go to column 11); 60 -> 61 adds no row to either.
    const PlotPoint pts[] = {{10, 50}, {10, 40}, {11, 60}, {12, 61}, {12, 61}};
    std::vector<PlotSpan> spans;
    ASSERT_TRUE(PlotColumnSpans(pts, 5, spans));
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].x, 10);
    EXPECT_EQ(spans[0].top, 40);
    EXPECT_EQ(spans[0].bottom, 50);
    EXPECT_EQ(spans[1].x, 11);
    EXPECT_EQ(spans[1].top, 51);
    EXPECT_EQ(spans[1].bottom, 60);
    EXPECT_EQ(spans[2].top, 61);
    EXPECT_EQ(spans[2].bottom, 61);

    // Upwards: 60 (column 0) -> 20 (column 1) splits at 40.
    const PlotPoint up[] = {{0, 60}, {1, 20}};
    ASSERT_TRUE(PlotColumnSpans(up, 2, spans));
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].top, 40);
    EXPECT_EQ(spans[0].bottom, 60);
    EXPECT_EQ(spans[1].top, 20);
    EXPECT_EQ(spans[1].bottom, 39);

    // Odd sums and rows above the frame (negative) round the middle the
    // same way: down for a join downwards, up for one upwards.
    struct Join {
        int a, b;
        PlotSpan first, second;
    } joins[] = {
        {-3, 4, {0, -3, 0}, {1, 1, 4}},
        {5, -8, {0, -1, 5}, {1, -8, -2}},
        {-7, -2, {0, -7, -5}, {1, -4, -2}},
        {-2, -7, {0, -4, -2}, {1, -7, -5}},
        {-4194304, 4194304, {0, -4194304, 0}, {1, 1, 4194304}},
        {4194304, -4194303, {0, 1, 4194304}, {1, -4194303, 0}},
    };
    for (const Join& j : joins) {
        SCOPED_TRACE(::testing::Message() << j.a << " -> " << j.b);
        const PlotPoint two[] = {{0, j.a}, {1, j.b}};
        ASSERT_TRUE(PlotColumnSpans(two, 2, spans));
        ASSERT_EQ(spans.size(), 2u);
        EXPECT_EQ(std::vector<int>({spans[0].top, spans[0].bottom, spans[1].top, spans[1].bottom}),
                  std::vector<int>({j.first.top, j.first.bottom, j.second.top, j.second.bottom}));
    }
}

TEST(PlotColumnSpans, StepsOfMoreThanOneColumnOrBackwardsAreRefused)
{
    std::vector<PlotSpan> spans{{1, 2, 3}};
    const PlotPoint sparse[] = {{0, 5}, {2, 5}};
    EXPECT_FALSE(PlotColumnSpans(sparse, 2, spans));
    EXPECT_TRUE(spans.empty());
    const PlotPoint back[] = {{3, 5}, {2, 5}};
    EXPECT_FALSE(PlotColumnSpans(back, 2, spans));
    const PlotPoint one[] = {{7, 9}};
    ASSERT_TRUE(PlotColumnSpans(one, 1, spans));
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].top, 9);
    EXPECT_EQ(spans[0].bottom, 9);
}
