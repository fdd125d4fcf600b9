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

// The height grid of the picture.
struct HEIGHT_GRID {
    int rows = 0;
    double heightStep = 0; // m between rows
    double gridBin = 0;    // m per bin of the grid's own record
    int thin = 1;          // its bins per row
};

// One record of the chosen channel as read: its stored values at the bins
// the grid's rows show (raw, in a batch's buffer), waiting for their
// conversion. Only these are kept, not the whole stored record.
struct PENDING_COLUMN {
    double step = 0, perBin = 0, bg = 0;
    long first = 0, last = -1; // rows with a stored bin (none when last < first)
};

// The stored bin a grid row j of a record shows: the grid's own bins (the
// usual case) every thin-th bin, else the nearest bin of the record.
struct BIN_OF_ROW {
    bool own;
    int thin;
    double ratio;
    long operator()(long j) const { return own ? j * thin : long(double(j) * ratio + 0.5); }
};

BIN_OF_ROW BinOfRow(double perBin, const HEIGHT_GRID& g)
{
    return {perBin == g.gridBin, g.thin, g.heightStep / perBin};
}

// The grid rows of a record with bins n1 ... n2 stored and count values at
// hand, and its raw values at those rows copied to raw (rows floats).
PENDING_COLUMN GatherColumn(double step, double perBin, int n1, int n2, const uint8_t* counts, long stored,
                            const HEIGHT_GRID& g, float* raw)
{
    PENDING_COLUMN p;
    p.step = step;
    p.perBin = perBin;
    if (!(perBin > 0) || n2 < n1)
        return p;
    const long last = std::min<long>(n2, long(n1) + stored - 1);
    if (last < n1)
        return p;
    const BIN_OF_ROW binOf = BinOfRow(perBin, g);
    if (binOf.own) {
        if (last < 0)
            return p; // no stored bin at or above the station
        // Every thin-th stored bin from the first row at or above n1: a
        // plain strided copy.
        const long first = n1 <= 0 ? 0 : (n1 + g.thin - 1) / g.thin;
        const long end = std::min<long>(g.rows, last / g.thin + 1);
        const uint8_t* from = counts + 4 * size_t(first * g.thin - n1);
        const size_t stride = 4 * size_t(g.thin);
        for (long j = first; j < end; ++j, from += stride)
            std::memcpy(raw + j, from, 4);
        p.first = first;
        p.last = end - 1;
        return p;
    }
    long j = 0;
    while (j < g.rows && binOf(j) < n1)
        ++j;
    p.first = j;
    for (; j < g.rows; ++j) {
        const long b = binOf(j);
        if (b > last)
            break;
        std::memcpy(raw + j, counts + 4 * size_t(b - n1), 4);
    }
    p.last = j - 1;
    return p;
}

// A record's range-corrected values on the grid: (Data - BckGr) x (b Step)^2
// of the bin b each row shows, NaN where it stores none.
std::vector<float> ConvertColumn(const PENDING_COLUMN& p, const float* raw, const HEIGHT_GRID& g)
{
    std::vector<float> column(size_t(g.rows), kNone);
    if (p.last < p.first)
        return column;
    const BIN_OF_ROW binOf = BinOfRow(p.perBin, g);
    for (long j = p.first; j <= p.last; ++j) {
        const double range = double(binOf(j)) * p.step;
        column[size_t(j)] = static_cast<float>((double(raw[j]) - p.bg) * range * range);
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
    // The engine reads the rows on this thread and copies the values the
    // grid shows into a batch's buffer; batches are converted on other
    // threads, at most a few at a time, kept in order. The buffers are used
    // again once their batch is converted.
    constexpr size_t kBatch = 256, kInFlight = 3;
    struct BATCH {
        std::vector<PENDING_COLUMN> columns;
        std::vector<float> raw; // kBatch x grid.rows
    };
    struct CONVERTED {
        std::vector<std::vector<float>> columns;
        BATCH batch;
    };
    BATCH batch;
    std::vector<BATCH> spare;
    std::deque<std::future<CONVERTED>> converting;
    auto collect = [&] {
        CONVERTED c = converting.front().get();
        converting.pop_front();
        for (std::vector<float>& column : c.columns)
            out.values.push_back(std::move(column));
        c.batch.columns.clear();
        spare.push_back(std::move(c.batch));
    };
    auto dispatch = [&] {
        if (batch.columns.empty())
            return;
        converting.push_back(std::async(std::launch::async, [b = std::move(batch), grid]() mutable {
            CONVERTED c;
            c.columns.reserve(b.columns.size());
            for (size_t i = 0; i < b.columns.size(); ++i)
                c.columns.push_back(ConvertColumn(b.columns[i], b.raw.data() + i * size_t(grid.rows), grid));
            c.batch = std::move(b);
            return c;
        }));
        batch = BATCH{};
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

        const double step = Number(raw, fStep, v);
        const double zenith = Number(raw, fZenith, v);
        const int n1 = static_cast<int>(Number(raw, fN1, v));
        const int n2 = static_cast<int>(Number(raw, fN2, v));
        const double perBin = HeightPerBin(step, zenith);
        if (grid.rows == 0) {
            // The height grid: the bins of the channel's first record that
            // holds any, thinned to at most maxRows rows.
            if (!(perBin > 0) || n2 < 0)
                continue;
            grid.gridBin = perBin;
            const int bins = n2 + 1;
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
        if (batch.raw.empty()) {
            if (!spare.empty()) {
                batch = std::move(spare.back());
                spare.pop_back();
            } else {
                batch.raw.resize(kBatch * size_t(grid.rows));
            }
            batch.columns.reserve(kBatch);
        }
        float* rawAt = batch.raw.data() + batch.columns.size() * size_t(grid.rows);
        PENDING_COLUMN p;
        if (perBin > 0 && n2 >= n1) {
            raw.GetVariantAt(fData, data);
            const bool bytes = data.Type() == (VT_ARRAY | VT_UI1);
            const std::vector<uint8_t>& counts = data.BytesVal();
            p = GatherColumn(step, perBin, n1, n2, counts.data(), bytes ? long(counts.size() / 4) : 0, grid, rawAt);
            p.bg = Number(raw, fBg, v);
        }
        batch.columns.push_back(p);
        if (batch.columns.size() == kBatch)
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
    // Strips of pixel rows are filled on a few threads at once.
    auto strip = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* line = r.values.data() + size_t(y) * size_t(r.width);
            const int row = rowOf[size_t(y)];
            for (int x = 0; x < r.width; ++x) {
                const int c = r.columnAt[size_t(x)];
                if (c >= 0)
                    line[x] = d.At(size_t(c), row);
            }
        }
    };
    constexpr int kStrips = 4;
    const int per = (r.height + kStrips - 1) / kStrips;
    std::vector<std::future<void>> others;
    for (int from = per; from < r.height; from += per)
        others.push_back(std::async(std::launch::async, strip, from, std::min(r.height, from + per)));
    strip(0, std::min(r.height, per));
    for (auto& o : others)
        o.get();
    return r;
}

QUICKLOOK_LIMITS QuicklookDefaultLimits(const QUICKLOOK_DATA& d)
{
    // Every k-th positive value (counted over the columns one after the
    // other) is enough for the percentiles. The samples lie far apart in
    // memory, so a few threads collect them, each a run of columns.
    const size_t rows = size_t(std::max(0, d.rows));
    const size_t total = d.values.size() * rows;
    const size_t k = std::max<size_t>(1, total / 200000);
    auto sample = [&](size_t from, size_t to) {
        std::vector<float> positive;
        positive.reserve((to - from) / k + 1);
        size_t column = from / rows, row = from % rows;
        for (size_t i = from; i < to; i += k) {
            const float v = d.values[column][row];
            if (v > 0)
                positive.push_back(v);
            row += k;
            column += row / rows;
            row %= rows;
        }
        return positive;
    };
    std::vector<float> positive;
    if (total > 0) {
        constexpr size_t kParts = 4;
        const size_t part = (total / k / kParts + 1) * k; // a multiple of k
        std::vector<std::future<std::vector<float>>> parts;
        for (size_t from = part; from < total; from += part)
            parts.push_back(std::async(std::launch::async, sample, from, std::min(total, from + part)));
        positive = sample(0, std::min(total, part));
        for (auto& f : parts) {
            const std::vector<float> more = f.get();
            positive.insert(positive.end(), more.begin(), more.end());
        }
    }
    QUICKLOOK_LIMITS l;
    if (positive.empty())
        return l;
    // The high percentile lies above the low one: after the first
    // selection it is found among the values behind it.
    const size_t iLow = std::min(positive.size() - 1, size_t(0.02 * double(positive.size() - 1)));
    const size_t iHigh = std::min(positive.size() - 1, size_t(0.995 * double(positive.size() - 1)));
    std::nth_element(positive.begin(), positive.begin() + std::ptrdiff_t(iLow), positive.end());
    l.low = double(positive[iLow]);
    if (iHigh > iLow)
        std::nth_element(positive.begin() + std::ptrdiff_t(iLow) + 1, positive.begin() + std::ptrdiff_t(iHigh),
                         positive.end());
    l.high = double(positive[iHigh]);
    if (!(l.high > l.low))
        l.high = l.low * 10;
    return l;
}
