#pragma once
// The mapping between data (bin, value) and pixels of a plot rectangle, and
// back. A plain value: no window and no Qt, so it is tested on its own.
//
// The plot rectangle keeps Windows-style edges: width = right - left and
// height = bottom - top; the right and bottom edges themselves belong to the
// drawing area (the view's high bin lands on `right`, its low value on
// `bottom`).
//
// Every conversion to a pixel saturates: an infinite or huge quotient (a
// zero scale, a zero-width view) gives a coordinate far outside the
// rectangle but still a sane int, and an undefined one (NaN) is reported as
// kNoPixel so callers can leave the point out.
#include "ui/plot/PlotRange.h"

#include <climits>
#include <cmath>

struct PlotRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // Inside, the right and bottom edges included.
    bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

class CPlotMapping {
public:
    // Pixel coordinates are kept within +-kPixelLimit.
    static constexpr int kPixelLimit = 1 << 22;
    static constexpr int kNoPixel = INT_MIN;

    CPlotMapping() = default;
    CPlotMapping(const PlotRect& plot, PlotRangeInt xView, PlotRangeReal yView, double xScale,
                 double yScale)
        : m_plot(plot), m_xView(xView), m_yView(yView), m_xScale(xScale), m_yScale(yScale)
    {
    }

    // Units per pixel of a view spread over a length in pixels; the caller
    // keeps its old scale when the length is 0.
    static double Scale(double low, double high, int length) { return (high - low) / length; }
    // floor(q + 0.5) as a saturated int; kNoPixel when q is NaN.
    static int RoundSaturated(double q)
    {
        if (std::isnan(q))
            return kNoPixel;
        const double r = q + 0.5;
        if (r >= kPixelLimit)
            return kPixelLimit;
        if (r <= -kPixelLimit)
            return -kPixelLimit;
        // floor(r) without a library call: truncate, then step down for
        // negative non-integers. Exact within the pixel limits.
        const int i = static_cast<int>(r);
        return r < i ? i - 1 : i;
    }

    // px = left + floor((b - x view low) / x scale + 0.5)
    int PixelX(double bin) const { return Offset(m_plot.left, RoundSaturated((bin - m_xView.low) / m_xScale), +1); }
    // py = bottom - floor((y - y view low) / y scale + 0.5)
    int PixelY(double value) const
    {
        return Offset(m_plot.bottom, RoundSaturated((value - m_yView.low) / m_yScale), -1);
    }
    // The bin under a pixel column: x view low + floor((px - left) * x scale + 0.5).
    int BinAt(int px) const;
    // The value under a pixel row: (bottom - py) * y scale + y view low.
    double ValueAt(int py) const;
    // Row of the value 0: floor(y view high / y scale + 0.5) + top.
    int ZeroLineY() const;

    const PlotRect& Plot() const { return m_plot; }
    double XScale() const { return m_xScale; }
    double YScale() const { return m_yScale; }
    PlotRangeInt XView() const { return m_xView; }
    PlotRangeReal YView() const { return m_yView; }

private:
    // base + sign x delta, where delta may be a missing pixel.
    static int Offset(int base, int delta, int sign) { return delta == kNoPixel ? kNoPixel : base + sign * delta; }

    PlotRect m_plot;
    PlotRangeInt m_xView{0, 0};
    PlotRangeReal m_yView{0.0, 0.0};
    double m_xScale = 1.0;
    double m_yScale = 1.0;
};
