/*
 * Builds the CSV text of a record's profiles in memory and returns it as one string; nothing here
 * touches a file. Both public functions end in the same row builder, which first finds the bin
 * range the columns cover together and then writes one line per bin. The export puts '#' lines in
 * front and hands its parameter block on, and that pointer is what switches the height column on.
 */
#include "retrieval/RecordCsv.h"

#include "base/StrFormat.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// NaN and infinity are spelled out here because printf's own text for them differs between C
// libraries, for example "-nan" for a NaN with its sign bit set.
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
    // A line break also forces quoting, since a bare one would split the header row. Inner quotes
    // are doubled: a"b becomes "a""b".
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

namespace {

// The table: bin, distance and, when param is given, the height of each bin.
std::string FormatRows(const std::vector<RECORD_CSV_COLUMN>& columns, double step, const _PARAM* param)
{
    std::string out = param ? "bin,distance (m),height (km)" : "bin,distance (m)";
    // These start values leave first above last when no column holds a value, so the row loop does
    // not run and only the header row is returned.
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
    const double elevation = param ? std::sin((90.0 - param->Zenith) * M_PI / 180.0) : 0.0;
    for (long long b = first; b <= last; ++b) {
        out += StrFormat("%lld,", b);
        const double d = static_cast<double>(b) * step;
        out += Number(d);
        if (param) {
            out += ',';
            // With Zenith 60, Altitude 100 and step 7.5, bin 200 lies at 1500 m, giving (0.5 x
            // 1500 + 100) / 1000 = 0.85 km.
            out += Number((elevation * d + param->Altitude) / 1000.0);
        }
        for (const RECORD_CSV_COLUMN& c : columns) {
            out += ',';
            const long long i = b - c.firstBin;
            // The comma is already written, so a bin outside the column leaves an empty cell and
            // later columns stay aligned.
            if (i >= 0 && i < static_cast<long long>(c.values.size()))
                out += Number(c.values[static_cast<size_t>(i)]);
        }
        out += '\n';
    }
    return out;
}

// A comment line: "# key: value", with line breaks in the value made spaces.
std::string Comment(const std::string& key, const std::string& value)
{
    // A line break left in the value would end the '#' line and turn its remainder into a table
    // row.
    std::string v = value;
    for (char& c : v)
        if (c == '\n' || c == '\r')
            c = ' ';
    return "# " + key + ": " + v + "\n";
}

} // namespace

std::string FormatRecordCsv(const std::vector<RECORD_CSV_COLUMN>& columns, double step)
{
    return FormatRows(columns, step, nullptr);
}

std::string FormatRecordExport(const std::vector<RECORD_CSV_COLUMN>& columns, const RECORD_CSV_INFO& info)
{
    const _PARAM& p = *info.param;
    std::string out;
    out += Comment("Local ID", info.localId);
    out += Comment("date and time", info.date + " " + info.time);
    out += Comment("wavelength (nm)", StrFormat("%g", p.Lambda));
    // %g keeps six significant digits, whereas the table's distances use the unrounded Step.
    out += Comment("Step (m)", StrFormat("%g", p.Step));
    out += Comment("Zenith (degrees)", StrFormat("%g", p.Zenith));
    out += Comment("Altitude (m)", StrFormat("%g", p.Altitude));
    out += Comment("Left, Right (bins)", StrFormat("%d, %d", p.Left, p.Right));
    out += Comment("parameters", StrFormat("nr=%d p=%g teta=%g br=%g dbr=%g fi=%g g=%g Background=%g RD1=%d RD2=%d "
                                           "RG1=%d RG2=%d RG3=%d PD=%d PG=%d CTau=%g CLR=%g",
                                           p.nr, p.p, p.teta, p.br, p.dbr, p.fi, p.g, p.Background, p.RD1, p.RD2,
                                           p.RG1, p.RG2, p.RG3, p.PD, p.PG, p.CTau, p.CLR));
    if (info.processed) {
        out += Comment("library", (info.library.empty() ? std::string("(unknown)") : info.library) +
                                      StrFormat(", version %d", info.libraryVersion));
        out += Comment("flags", StrFormat("BadParameters=%d RetrievalFault=%d Calibrated=%d ColourFlag1=%d ColourFlag2=%d",
                                          p.BadParameters, p.RetrievalFault, p.Calibrated, p.ColourFlag1, p.ColourFlag2));
        out += Comment("results", StrFormat("Integral=%g CalTau=%g CalBackscatter=%g CalLidarRatio=%g", p.Integral,
                                            p.CalTau, p.CalBackscatter, p.CalLidarRatio));
    } else {
        out += Comment("library", "not processed");
    }
    out += Comment("height (km)", "above sea level: (sin(90 - Zenith) x distance + Altitude) / 1000");
    return out + FormatRows(columns, p.Step, &p);
}
