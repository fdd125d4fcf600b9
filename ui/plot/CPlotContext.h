#pragma once
// One series of a plot: its identifier, pen colour, visibility, bin range and
// three per-bin buffers (staged values, drawn values, divisors). Value i of
// each buffer belongs to bin (first bin + i). Owned by its plot.
#include "ui/plot/CPlotMapping.h"
#include "ui/plot/PlotRange.h"

#include <cstdint>
#include <vector>

// Identifiers from this one up are result curves, drawn as stored and
// divided by the plot's common scale; identifiers below it are signals,
// range-corrected and normalised each on its own.
constexpr int kFirstResultSeriesId = 10000;
// A processed record of grid row g has its backscatter curve at
// g + kFirstResultSeriesId and its error curve at g + kErrorSeriesOffset.
constexpr int kErrorSeriesOffset = 20000;

struct PlotPoint {
    int x = 0, y = 0;
    bool operator==(const PlotPoint& o) const { return x == o.x && y == o.y; }
};

// The pixels of one series: polylines that run from points[runs[k]] up to
// (not including) points[runs[k+1]] (or the end).
struct PlotPath {
    std::vector<PlotPoint> points;
    std::vector<int> runs;
    std::vector<double> values; // scratch: the plotted values of the series
    void Clear()
    {
        points.clear();
        runs.clear();
    }
};

// What DrawSeries needs of the plot besides the mapping.
struct PlotSeriesFrame {
    PlotRangeInt xData{0, 0};
    PlotRangeReal yData{0.0, 0.0};
    int normalization = 50;
    // Optional: the pixel column of every bin from columnsFirstBin on
    // (columns[b - columnsFirstBin] == mapping.PixelX(b)), shared by all
    // series of one paint.
    const int* columns = nullptr;
    int columnsFirstBin = 0;
    int columnsCount = 0;
};

// One pixel column of a series drawn as a vertical span: rows top..bottom
// (top <= bottom), both included.
struct PlotSpan {
    int x = 0, top = 0, bottom = 0;
};

// The pixels of a 1-pixel polyline whose x steps by 0 or 1 from point to
// point, as one vertical span per column: the rows of every point in the
// column, and the half of each join to the neighbouring columns that a
// line-drawing routine puts into this column (the other half goes to the
// neighbour). This is min/max decimation without the loss: drawing the
// spans gives the polyline's pixels to within one row at every column.
// Returns false (and leaves out empty) when some step is larger than one
// column or goes backwards: then the polyline has to be drawn as it is.
bool PlotColumnSpans(const PlotPoint* points, int count, std::vector<PlotSpan>& out);

class CPlotContext {
public:
    // A series of bins [bins.low, bins.high]; all buffers zeroed, shown.
    CPlotContext(int identifier, PlotRangeInt bins, double binWidth, uint32_t colour);

    int m_nId;
    uint32_t m_colour; // Windows colour value (red in the low byte)
    bool m_bHidden = false;
    PlotRangeInt m_bins;
    int m_nCount;
    double m_binWidth;
    std::vector<double> m_staged;
    std::vector<double> m_drawn;
    std::vector<double> m_divisors;

    bool IsSignal() const { return m_nId < kFirstResultSeriesId; }
    // The value drawn for point i: a signal's drawn value / divisor x bin^2,
    // a result's drawn value as it is.
    double PlotValue(int i) const;
    // The scale that brings the largest of a signal's leading points to
    // 90 % of the y data range: max(0, v(i) for i < n) / (y data high x 0.9),
    // n = floor(count x normalization / 100 + 0.5).
    double SignalScale(int normalization, double yDataHigh) const;

    // Builds the pixels of the series. For a signal, `scale` is first replaced
    // by SignalScale (the plot keeps it, as the plot's scale). Every bin of
    // the x data range that lies in the series gives the point
    // (bin, clamp(v / scale, y data range)). Infinite quotients are clamped
    // like any other value; undefined ones (0/0, inf/inf) are left out and
    // break the line. Bins whose segments cannot reach the plot rectangle are
    // skipped, which leaves the drawn pixels unchanged.
    void BuildPath(const CPlotMapping& map, const PlotSeriesFrame& frame, double& scale,
                   PlotPath& path) const;
};
