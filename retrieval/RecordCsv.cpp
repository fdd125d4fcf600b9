/*
 * Builds the text in two passes over the columns. The first writes the header cells and finds the
 * lowest and highest bin that a column covers; the second writes one row per bin in that range and
 * looks up each column's value by its offset from firstBin.
 */
#include "retrieval/RecordCsv.h"

#include "base/StrFormat.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

std::string Number(double v)
{
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    return StrFormat("%.17g", v);
}

// A header cell: "name (unit)", quoted when it holds a comma or a quote.
std::string HeaderCell(const RECORD_CSV_COLUMN& c)
{
    std::string t = c.unit.empty() ? c.name : c.name + " (" + c.unit + ")";
    if (t.find_first_of(",\"\n") == std::string::npos)
        return t;
    std::string q = "\"";
    for (char ch : t) {
        if (ch == '"')
            q += '"';
        q += ch;
    }
    return q + "\"";
}

} // namespace

std::string FormatRecordCsv(const std::vector<RECORD_CSV_COLUMN>& columns, double step)
{
    std::string out = "bin,distance (m)";
    // If no column has values, the range stays inverted, the row loop does not run and the text is
    // the header line alone.
    long long first = LLONG_MAX, last = LLONG_MIN;
    for (const RECORD_CSV_COLUMN& c : columns) {
        out += ',';
        out += HeaderCell(c);
        if (c.values.empty())
            continue;
        first = std::min<long long>(first, c.firstBin);
        last = std::max<long long>(last, c.firstBin + static_cast<long long>(c.values.size()) - 1);
    }
    out += '\n';
    for (long long b = first; b <= last; ++b) {
        out += StrFormat("%lld,", b);
        out += Number(static_cast<double>(b) * step);
        for (const RECORD_CSV_COLUMN& c : columns) {
            out += ',';
            // A column with firstBin 10 and three values covers bins 10 to 12: bin 9 gives i = -1
            // and bin 13 gives i = 3, and both leave the cell empty.
            const long long i = b - c.firstBin;
            if (i >= 0 && i < static_cast<long long>(c.values.size()))
                out += Number(c.values[static_cast<size_t>(i)]);
        }
        out += '\n';
    }
    return out;
}
