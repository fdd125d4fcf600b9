/*
 * Turns pixels back into bins and values, and finds the row of the value 0.
 */
#include "ui/plot/CPlotMapping.h"

#include <cmath>

int CPlotMapping::BinAt(int px) const
{
    const int d = RoundSaturated((px - m_plot.left) * m_xScale);
    if (d == kNoPixel)
        return m_xView.low;
    // Added in 64 bits, because the view's low bin plus d may not fit an int.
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
