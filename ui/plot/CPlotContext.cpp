#include "ui/plot/CPlotContext.h"

#include <algorithm>
#include <cmath>

CPlotContext::CPlotContext(int identifier, PlotRangeInt bins, double binWidth, uint32_t colour)
    : m_nId(identifier), m_colour(colour), m_bins(bins), m_nCount(bins.high - bins.low + 1),
      m_binWidth(binWidth), m_staged(m_nCount, 0.0), m_drawn(m_nCount, 0.0), m_divisors(m_nCount, 0.0)
{
}

double CPlotContext::PlotValue(int i) const
{
    if (!IsSignal())
        return m_drawn[i];
    const double b = static_cast<double>(m_bins.low) + i;
    return m_drawn[i] / m_divisors[i] * b * b;
}

namespace {
// max(0, values[i] for i < n), n = floor(count x normalization / 100 + 0.5).
double LeadingMaximum(const double* values, int count, int normalization)
{
    int n = static_cast<int>(std::floor(count * static_cast<double>(normalization) / 100.0 + 0.5));
    n = std::clamp(n, 0, count);
    double m = 0.0;
    for (int i = 0; i < n; ++i)
        if (values[i] > m) // NaN never counts
            m = values[i];
    return m;
}
} // namespace

double CPlotContext::SignalScale(int normalization, double yDataHigh) const
{
    std::vector<double> v(m_nCount);
    for (int i = 0; i < m_nCount; ++i)
        v[i] = PlotValue(i);
    return LeadingMaximum(v.data(), m_nCount, normalization) / (yDataHigh * 0.9);
}

void CPlotContext::BuildPath(const CPlotMapping& map, const PlotSeriesFrame& frame, double& scale,
                             PlotPath& path) const
{
    path.Clear();
    path.values.resize(m_nCount);
    double* values = path.values.data();
    for (int i = 0; i < m_nCount; ++i)
        values[i] = PlotValue(i);
    if (IsSignal())
        scale = LeadingMaximum(values, m_nCount, frame.normalization) / (frame.yData.high * 0.9);

    long long first = std::max(frame.xData.low, m_bins.low);
    long long last = std::min(frame.xData.high, m_bins.high);
    // Only the bins next to the view can draw into the plot rectangle: x is
    // monotonic in the bin, so a segment between two points on the same side
    // outside the view stays outside. One more bin on each side keeps the
    // segments that cross the edges.
    const double xs = map.XScale();
    if (std::isfinite(xs) && xs > 0) {
        const double lo = std::floor(map.XView().low - 0.5 * xs) - 1;
        const double hi = std::ceil(map.XView().high + 0.5 * xs) + 1;
        if (lo > first)
            first = static_cast<long long>(lo);
        if (hi < last)
            last = static_cast<long long>(hi);
    }
    if (first > last)
        return;

    const double yLow = frame.yData.low, yHigh = frame.yData.high;
    bool inRun = false;
    path.points.reserve(static_cast<size_t>(last - first + 1));
    for (long long b = first; b <= last; ++b) {
        double y = values[b - m_bins.low] / scale;
        if (y > yHigh)
            y = yHigh;
        else if (y < yLow)
            y = yLow;
        const long long c = b - frame.columnsFirstBin;
        const int px = frame.columns && c >= 0 && c < frame.columnsCount ? frame.columns[c]
                                                                          : map.PixelX(static_cast<double>(b));
        const int py = std::isnan(y) ? CPlotMapping::kNoPixel : map.PixelY(y);
        if (px == CPlotMapping::kNoPixel || py == CPlotMapping::kNoPixel) {
            inRun = false;
            continue;
        }
        if (!inRun) {
            path.runs.push_back(static_cast<int>(path.points.size()));
            inRun = true;
        }
        path.points.push_back({px, py});
    }
}

bool PlotColumnSpans(const PlotPoint* points, int count, std::vector<PlotSpan>& out)
{
    out.clear();
    if (count <= 0)
        return true;
    for (int i = 1; i < count; ++i) {
        const int dx = points[i].x - points[i - 1].x;
        if (dx < 0 || dx > 1)
            return false;
    }
    out.reserve(static_cast<size_t>(points[count - 1].x - points[0].x + 1));
    // A join from row a (column x) to row b (column x + 1) is split at its
    // middle: column x keeps the rows from a up to the middle, column x + 1
    // the rest down to b. Rows are at most 2^22 apart: the sums cannot
    // overflow. floor(s / 2) is s >> 1 and ceil(s / 2) is (s + 1) >> 1
    // (the shift of a negative int rounds down).
    int i = 0;
    while (i < count) {
        const int x = points[i].x;
        int j = i;
        int lo = points[i].y, hi = points[i].y;
        while (j + 1 < count && points[j + 1].x == x) {
            ++j;
            lo = std::min(lo, points[j].y);
            hi = std::max(hi, points[j].y);
        }
        if (i > 0) { // the join from the previous column's last point
            const int a = points[i - 1].y, b = points[i].y;
            if (b > a)
                lo = std::min(lo, ((a + b) >> 1) + 1);
            else if (b < a)
                hi = std::max(hi, ((a + b + 1) >> 1) - 1);
        }
        if (j + 1 < count) { // the join to the next column's first point
            const int a = points[j].y, b = points[j + 1].y;
            if (b > a)
                hi = std::max(hi, (a + b) >> 1);
            else if (b < a)
                lo = std::min(lo, (a + b + 1) >> 1);
        }
        out.push_back({x, lo, hi});
        i = j + 1;
    }
    return true;
}
