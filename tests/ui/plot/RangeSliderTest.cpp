// The two-thumb range slider: limits, selected range, dragging in the
// horizontal and the vertical inverted layout, and its release.
#include "PlotTestSupport.h"

#include "ui/kit/CRangeSlider.h"

#include <gtest/gtest.h>

namespace {
std::pair<double, double> Range(const CRangeSlider& s)
{
    double a, b;
    s.GetRange(a, b);
    return {a, b};
}
} // namespace

TEST(RangeSlider, RangeIsOrderedAndClampedIntoTheLimits)
{
    CRangeSlider s;
    s.SetMinMax(10, 0); // given the wrong way round
    double lo, hi;
    s.GetMinMax(lo, hi);
    EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(0.0, 10.0));
    s.SetRange(8, 2);
    EXPECT_EQ(Range(s), std::make_pair(2.0, 8.0));
    s.SetRange(-5, 50);
    EXPECT_EQ(Range(s), std::make_pair(0.0, 10.0));
    s.SetMinMax(3, 6); // narrower limits pull the range in
    EXPECT_EQ(Range(s), std::make_pair(3.0, 6.0));
    s.SetRange(std::nan(""), 4);
    EXPECT_EQ(Range(s), std::make_pair(3.0, 6.0));
}

TEST(RangeSlider, CreatePlacesItWithItsIdAndVisibility)
{
    QWidget parent;
    CRangeSlider s;
    ASSERT_TRUE(s.Create(CRangeSlider::WS_CHILD_STYLE | CRangeSlider::WS_VISIBLE_STYLE | 1, QRect(5, 6, 200, 20),
                         &parent, 10002));
    EXPECT_EQ(s.parentWidget(), &parent);
    EXPECT_EQ(s.geometry(), QRect(5, 6, 200, 20));
    EXPECT_EQ(s.property("ctrlId").toInt(), 10002);
    EXPECT_FALSE(s.isHidden());
    CRangeSlider hidden;
    hidden.Create(CRangeSlider::WS_CHILD_STYLE, QRect(0, 0, 10, 10), &parent, 7);
    EXPECT_TRUE(hidden.isHidden());
}

TEST(RangeSlider, DraggingAThumbMovesOnlyItsEndAndReleaseIsReported)
{
    QWidget parent;
    CRangeSlider s;
    s.Create(CRangeSlider::WS_CHILD_STYLE | CRangeSlider::WS_VISIBLE_STYLE, QRect(0, 0, 216, 20), &parent, 1);
    s.SetMinMax(0, 200); // track of 200 pixels: one unit per pixel
    s.SetRange(50, 150);
    int released = 0;
    QObject::connect(&s, &CRangeSlider::Released, [&] { ++released; });
    // The low thumb lies just before its value: pixels 50..57.
    Press(&s, QPoint(54, 10));
    MoveHeld(&s, QPoint(84, 10));
    EXPECT_EQ(Range(s), std::make_pair(80.0, 150.0));
    Release(&s, QPoint(84, 10));
    EXPECT_EQ(released, 1);
    // The band between the thumbs moves both, stopped by the limits.
    Press(&s, QPoint(120, 10));
    MoveHeld(&s, QPoint(500, 10));
    EXPECT_EQ(Range(s), std::make_pair(130.0, 200.0));
    Release(&s, QPoint(500, 10));
    EXPECT_EQ(released, 2);
    // The high thumb cannot pass the low one.
    Press(&s, QPoint(212, 10));
    MoveHeld(&s, QPoint(0, 10));
    EXPECT_EQ(Range(s), std::make_pair(130.0, 130.0));
    Release(&s, QPoint(0, 10));
}

TEST(RangeSlider, VerticalInvertedSliderHasItsMaximumAtTheTop)
{
    QWidget parent;
    CRangeSlider s;
    s.Create(CRangeSlider::WS_CHILD_STYLE | CRangeSlider::WS_VISIBLE_STYLE, QRect(0, 0, 20, 116), &parent, 1);
    s.SetVerticalMode(true);
    s.SetInvertedMode(true);
    s.SetMinMax(-1, 9); // 100 pixels for 10 units
    s.SetRange(-1, 9);
    // The thumb of the maximum is at the top (pixels 0..7): drag it down 20.
    Press(&s, QPoint(10, 4));
    MoveHeld(&s, QPoint(10, 24));
    const auto r = Range(s);
    EXPECT_DOUBLE_EQ(r.first, -1.0);
    EXPECT_DOUBLE_EQ(r.second, 7.0);
    Release(&s, QPoint(10, 24));
}
