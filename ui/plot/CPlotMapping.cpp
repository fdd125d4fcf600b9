#include "ui/plot/CPlotMapping.h"

#include <cmath>

int CPlotMapping::RoundSaturated(double q)
{
    if (std::isnan(q))
        return kNoPixel;
    const double r = std::floor(q + 0.5);
    if (r > kPixelLimit)
        return kPixelLimit;
    if (r < -kPixelLimit)
        return -kPixelLimit;
    return static_cast<int>(r);
}

namespace {
// a + b where b may be a saturated or missing pixel offset.
int Offset(int base, int delta, int sign)
{
    if (delta == CPlotMapping::kNoPixel)
        return CPlotMapping::kNoPixel;
    return base + sign * delta;
}
} // namespace

int CPlotMapping::PixelX(double bin) const
{
    return Offset(m_plot.left, RoundSaturated((bin - m_xView.low) / m_xScale), +1);
}

int CPlotMapping::PixelY(double value) const
{
    return Offset(m_plot.bottom, RoundSaturated((value - m_yView.low) / m_yScale), -1);
}

int CPlotMapping::BinAt(int px) const
{
    const int d = RoundSaturated((px - m_plot.left) * m_xScale);
    if (d == kNoPixel)
        return m_xView.low;
    const long long bin = static_cast<long long>(m_xView.low) + d;
    if (bin > INT_MAX)
        return INT_MAX;
    if (bin < INT_MIN + 1)
        return INT_MIN + 1;
    return static_cast<int>(bin);
}

double CPlotMapping::ValueAt(int py) const
{
    return (m_plot.bottom - py) * m_yScale + m_yView.low;
}

int CPlotMapping::ZeroLineY() const
{
    return Offset(m_plot.top, RoundSaturated(m_yView.high / m_yScale), +1);
}
