#include "retrieval/Quicklook.h"

#include "base/StrFormat.h"
#include "database/CDaoFile.h"
#include "database/CRFieldCatalog.h"
#include "database/CVariant.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <numbers>

std::string QuicklookChannelText(const QUICKLOOK_CHANNEL& c)
{
    return StrFormat("%g nm, polar %d, %s", double(c.lambda), c.polar, c.board.empty() ? "-" : c.board.c_str());
}

namespace {

constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// The index of a column, -1 when the table has none of that name.
int OptionalField(CDaoFile& raw, const std::string& column)
{
    try {
        return raw.GetFieldIndex(column);
    } catch (const CDaoException&) {
        return -1;
    }
}

double Number(CDaoFile& raw, int index, CVariant& v)
{
    if (index < 0)
        return 0;
    raw.GetVariantAt(index, v);
    switch (v.Type()) {
    case VT_I2: return v.ShortVal();
    case VT_I4: return v.LongVal();
    case VT_R4: return v.FloatVal();
    case VT_R8:
    case VT_DATE: return v.DoubleVal();
    case VT_UI1: return v.ByteVal();
    case VT_BOOL: return v.BoolVal();
    default: return 0;
    }
}

// Metres above the station per bin of a record.
double HeightPerBin(double step, double zenithDeg)
{
    return step * std::cos(zenithDeg * std::numbers::pi / 180.0);
}

// One record of the chosen channel as read, waiting for its conversion.
struct PENDING_COLUMN {
    double step = 0, perBin = 0, bg = 0;
    int n1 = 0, n2 = -1;
    std::vector<uint8_t> counts; // the stored "Data"
};

// The height grid of the picture.
struct HEIGHT_GRID {
    int rows = 0;
    double heightStep = 0; // m between rows
    double gridBin = 0;    // m per bin of the grid's own record
    int thin = 1;          // its bins per row
};

// A record's range-corrected values on the grid: (Data - BckGr) x (b Step)^2
// of the nearest bin b of each row, NaN where it stores none.
std::vector<float> ConvertColumn(const PENDING_COLUMN& p, const HEIGHT_GRID& g)
{
    std::vector<float> column(size_t(g.rows), kNone);
    if (!(p.perBin > 0) || p.n2 < p.n1)
        return column;
    const long stored = long(p.counts.size() / 4);
    const long last = std::min<long>(p.n2, long(p.n1) + stored - 1);
    const uint8_t* counts = p.counts.data();
    auto value = [&](long b) {
        float d;
        std::memcpy(&d, counts + 4 * size_t(b - p.n1), 4);
        const double range = double(b) * p.step;
        return static_cast<float>((double(d) - p.bg) * range * range);
    };
    if (p.perBin == g.gridBin) {
        // The grid's own bins (the usual case): every thin-th bin.
        const int first = p.n1 <= 0 ? 0 : (p.n1 + g.thin - 1) / g.thin;
        for (long j = first, b = first * long(g.thin); j < g.rows && b <= last; ++j, b += g.thin)
            column[size_t(j)] = value(b);
        return column;
    }
    const double ratio = g.heightStep / p.perBin;
    for (int j = 0; j < g.rows; ++j) {
        const long b = long(j * ratio + 0.5); // nearest bin (j * ratio >= 0)
        if (b < p.n1)
            continue;
        if (b > last)
            break;
        column[size_t(j)] = value(b);
    }
    return column;
}

} // namespace

QUICKLOOK_DATA ReadQuicklook(CDaoFile& raw, const CRFieldCatalog& fields, const QUICKLOOK_OPTIONS& o)
{
    QUICKLOOK_DATA out;
    raw.OpenTable("Specific");
    if (!raw.MoveFirstIfAny())
        return out;
    auto field = [&](const char* key) { return raw.GetFieldIndex(fields.GetSpecificColumn(key)); };
    const int fLambda = field("Lambda"), fPolar = field("Polar"), fStep = field("Step"), fBg = field("BckGr");
    const int fN1 = field("N1"), fN2 = field("N2"), fZenith = field("Zenith"), fData = field("Data");
    const int fDate = field("Date"), fTime = field("Time");
    const int fBoard = OptionalField(raw, fields.GetSpecificColumn("Board"));
    const int fStart = OptionalField(raw, fields.GetSpecificColumn("StartDateTime"));
    const int fStop = OptionalField(raw, fields.GetSpecificColumn("StopDateTime"));

    std::optional<QUICKLOOK_CHANNEL> chosen = o.channel;
    HEIGHT_GRID grid;
    std::vector<std::pair<QUICKLOOK_COLUMN, size_t>> order; // column, index of its values
    // The engine reads the rows on this thread while batches of records are
    // converted on others, at most a few batches at a time, kept in order.
    constexpr size_t kBatch = 256, kInFlight = 3;
    std::vector<PENDING_COLUMN> batch;
    std::deque<std::future<std::vector<std::vector<float>>>> converting;
    auto collect = [&] {
        for (std::vector<float>& c : converting.front().get())
            out.values.push_back(std::move(c));
        converting.pop_front();
    };
    auto dispatch = [&] {
        if (batch.empty())
            return;
        converting.push_back(std::async(std::launch::async, [b = std::move(batch), grid] {
            std::vector<std::vector<float>> columns;
            columns.reserve(b.size());
            for (const PENDING_COLUMN& p : b)
                columns.push_back(ConvertColumn(p, grid));
            return columns;
        }));
        batch.clear();
        while (converting.size() > kInFlight)
            collect();
    };
    CVariant v, data;
    for (long record = 0; !raw.IsEOF(); raw.MoveNext(), ++record) {
        if (o.cancel && o.cancel->load(std::memory_order_relaxed)) {
            out.cancelled = true;
            break;
        }
        QUICKLOOK_CHANNEL ch;
        ch.lambda = static_cast<float>(Number(raw, fLambda, v));
        ch.polar = static_cast<int>(Number(raw, fPolar, v));
        if (fBoard >= 0) {
            raw.GetVariantAt(fBoard, v);
            ch.board = v.Type() == VT_BSTR ? v.TextVal() : std::string();
        }
        if (std::find(out.channels.begin(), out.channels.end(), ch) == out.channels.end())
            out.channels.push_back(ch);
        if (!chosen)
            chosen = ch;
        if (!(ch == *chosen))
            continue;

        PENDING_COLUMN p;
        p.step = Number(raw, fStep, v);
        const double zenith = Number(raw, fZenith, v);
        p.n1 = static_cast<int>(Number(raw, fN1, v));
        p.n2 = static_cast<int>(Number(raw, fN2, v));
        p.perBin = HeightPerBin(p.step, zenith);
        if (grid.rows == 0) {
            // The height grid: the bins of the channel's first record that
            // holds any, thinned to at most maxRows rows.
            if (!(p.perBin > 0) || p.n2 < 0)
                continue;
            grid.gridBin = p.perBin;
            const int bins = p.n2 + 1;
            grid.thin = std::max(1, (bins + std::max(1, o.maxRows) - 1) / std::max(1, o.maxRows));
            grid.rows = (bins + grid.thin - 1) / grid.thin;
            grid.heightStep = grid.gridBin * grid.thin;
        }
        QUICKLOOK_COLUMN c;
        c.record = record;
        if (fStart >= 0 && Number(raw, fStart, v) != 0) {
            c.start = Number(raw, fStart, v);
            c.stop = fStop >= 0 ? Number(raw, fStop, v) : c.start;
        } else {
            c.start = std::floor(Number(raw, fDate, v)) + std::fmod(std::fabs(Number(raw, fTime, v)), 1.0);
            c.stop = c.start;
        }
        if (!(c.stop >= c.start))
            c.stop = c.start;
        order.emplace_back(c, order.size());
        if (p.perBin > 0 && p.n2 >= p.n1) {
            p.bg = Number(raw, fBg, v);
            raw.GetVariantAt(fData, data);
            if (data.Type() == (VT_ARRAY | VT_UI1))
                p.counts = std::move(data.BytesVal());
        }
        batch.push_back(std::move(p));
        if (batch.size() == kBatch)
            dispatch();
    }
    dispatch();
    while (!converting.empty())
        collect();
    out.rows = grid.rows;
    out.heightStep = grid.heightStep;
    if (chosen) {
        auto it = std::find(out.channels.begin(), out.channels.end(), *chosen);
        out.channel = it == out.channels.end() ? -1 : int(it - out.channels.begin());
    }
    // Time order (stable: records of the same start keep the file's order);
    // the values move only when the file was not in time order.
    auto earlier = [](const auto& a, const auto& b) { return a.first.start < b.first.start; };
    out.columns.reserve(order.size());
    if (std::is_sorted(order.begin(), order.end(), earlier)) {
        for (const auto& o : order)
            out.columns.push_back(o.first);
        return out;
    }
    std::stable_sort(order.begin(), order.end(), earlier);
    std::vector<std::vector<float>> sorted(out.values.size());
    for (size_t i = 0; i < order.size(); ++i) {
        out.columns.push_back(order[i].first);
        sorted[i].swap(out.values[order[i].second]);
    }
    out.values.swap(sorted);
    return out;
}

QUICKLOOK_DATA ReadQuicklookFile(const std::string& path, const QUICKLOOK_OPTIONS& options)
{
    CDaoFile raw;
    if (!raw.OpenUnlockedReadOnly(path))
        throw CDaoException("'" + path + "': cannot be read");
    const CRFieldCatalog fields;
    return ReadQuicklook(raw, fields, options);
}

QUICKLOOK_RASTER RasterQuicklook(const QUICKLOOK_DATA& d, int width, int height)
{
    QUICKLOOK_RASTER r;
    r.width = std::max(1, width);
    r.height = std::max(1, height);
    r.values.assign(size_t(r.width) * size_t(r.height), kNone);
    r.columnAt.assign(size_t(r.width), -1);
    r.top = d.rows > 0 ? d.rows * d.heightStep : 1.0;
    if (d.columns.empty() || d.rows <= 0)
        return r;

    // A record without a stop time lasts as long as the typical record
    // that has one, else until the next start (the last as its forerunner).
    std::vector<double> lengths;
    for (const QUICKLOOK_COLUMN& c : d.columns)
        if (c.stop > c.start)
            lengths.push_back(c.stop - c.start);
    double typical = 0;
    if (!lengths.empty()) {
        std::nth_element(lengths.begin(), lengths.begin() + std::ptrdiff_t(lengths.size() / 2), lengths.end());
        typical = lengths[lengths.size() / 2];
    }
    const size_t n = d.columns.size();
    std::vector<double> stop(n);
    for (size_t i = 0; i < n; ++i) {
        const QUICKLOOK_COLUMN& c = d.columns[i];
        if (c.stop > c.start)
            stop[i] = c.stop;
        else if (typical > 0)
            stop[i] = c.start + typical;
        else if (i + 1 < n && d.columns[i + 1].start > c.start)
            stop[i] = d.columns[i + 1].start;
        else
            stop[i] = c.start + (i > 0 ? c.start - d.columns[i - 1].start : 1.0 / 1440.0);
    }
    r.t0 = d.columns.front().start;
    r.t1 = *std::max_element(stop.begin(), stop.end());
    if (!(r.t1 > r.t0))
        r.t1 = r.t0 + 1.0 / 1440.0;
    const double perPixel = (r.t1 - r.t0) / r.width;

    // Height row of each pixel row (row 0 at the top).
    std::vector<int> rowOf(size_t(r.height));
    for (int y = 0; y < r.height; ++y) {
        const double h = (r.height - y - 0.5) * r.top / r.height;
        rowOf[size_t(y)] = std::clamp(int(std::lround(h / d.heightStep)), 0, d.rows - 1);
    }
    // Each pixel column shows the last record (in time order) that covers it.
    for (size_t i = 0; i < n; ++i) {
        int x0 = int(std::floor((d.columns[i].start - r.t0) / perPixel));
        int x1 = int(std::ceil((stop[i] - r.t0) / perPixel));
        x0 = std::clamp(x0, 0, r.width - 1);
        x1 = std::clamp(std::max(x1, x0 + 1), 1, r.width);
        for (int x = x0; x < x1; ++x)
            r.columnAt[size_t(x)] = int(i);
    }
    for (int y = 0; y < r.height; ++y) {
        float* line = r.values.data() + size_t(y) * size_t(r.width);
        const int row = rowOf[size_t(y)];
        for (int x = 0; x < r.width; ++x) {
            const int c = r.columnAt[size_t(x)];
            if (c >= 0)
                line[x] = d.At(size_t(c), row);
        }
    }
    return r;
}

QUICKLOOK_LIMITS QuicklookDefaultLimits(const QUICKLOOK_DATA& d)
{
    // Every k-th positive value is enough for the percentiles.
    std::vector<float> positive;
    const size_t total = d.values.size() * size_t(std::max(0, d.rows));
    const size_t k = std::max<size_t>(1, total / 200000);
    for (size_t i = 0; i < total; i += k) {
        const float v = d.values[i / size_t(d.rows)][i % size_t(d.rows)];
        if (v > 0)
            positive.push_back(v);
    }
    QUICKLOOK_LIMITS l;
    if (positive.empty())
        return l;
    auto at = [&](double q) {
        const size_t i = std::min(positive.size() - 1, size_t(q * double(positive.size() - 1)));
        std::nth_element(positive.begin(), positive.begin() + std::ptrdiff_t(i), positive.end());
        return double(positive[i]);
    };
    l.low = at(0.02);
    l.high = at(0.995);
    if (!(l.high > l.low))
        l.high = l.low * 10;
    return l;
}
