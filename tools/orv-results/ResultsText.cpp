/*
 * Turns saved profiles into text: an aligned table, JSON objects, a commented CSV for one profile
 * and a long CSV holding many. The functions keep no shared state and write no files; they return
 * a string or append to the caller's. Small formatters at the top fix how numbers, CSV cells and
 * single-line texts look, and the public functions build on them. Table rows come from ListHeader
 * and ListCells and are then aligned together by FormatTable, while LongCsvHeader has to go out
 * once before the rows of AppendLongCsv.
 */
#include "tools/orv-results/ResultsText.h"

#include "base/DateValue.h"
#include "base/StrFormat.h"
#include "retrieval/CResultsReader.h"
#include "tools/orv-mdb/CJson.h"

#include <algorithm>
#include <cmath>

namespace {

// A float32 with the digits that give it back exactly.
std::string F(float v)
{
    // Spelled out here because printf's text for NaN and infinity differs between platforms and
    // may carry a sign.
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    // Nine significant digits identify every finite float32, so 0.1f becomes 0.100000001 and reads
    // back as the same value.
    return StrFormat("%.9g", double(v));
}

// A metre value of the heights: millimetres are plenty.
std::string M(double v)
{
    return StrFormat("%.3f", v);
}

std::string CsvCell(const std::string& t)
{
    // Text without a comma, quote or line break passes unchanged, including empty text.
    if (t.find_first_of(",\"\n\r") == std::string::npos)
        return t;
    std::string q = "\"";
    for (char c : t) {
        // A quote inside a quoted cell is doubled: a"b becomes "a""b".
        if (c == '"')
            q += '"';
        q += c;
    }
    return q + "\"";
}

// A comment line's text: no line break may end the comment early.
std::string OneLine(const std::string& t)
{
    std::string s = t;
    // One character replaces one character, so the length stays the same; FormatTable relies on
    // this because it measures cells before the breaks are replaced.
    std::replace(s.begin(), s.end(), '\n', ' ');
    std::replace(s.begin(), s.end(), '\r', ' ');
    return s;
}

std::string JsonNumber(double v)
{
    // JSON has no NaN or infinity, so these become null.
    return std::isfinite(v) ? StrFormat("%.9g", v) : "null";
}

} // namespace

std::string ProfileDate(const RESULTS_PROFILE& p)
{
    const DateParts d = DateToParts(p.StartDateTime());
    return StrFormat("%04d-%02d-%02d", d.year, d.month, d.day);
}

std::string ProfileTime(const RESULTS_PROFILE& p)
{
    const DateParts d = DateToParts(p.StartDateTime());
    return StrFormat("%02d:%02d:%02d", d.hour, d.minute, d.second);
}

std::string FlagsText(const RESULTS_PROFILE& p)
{
    // A dash keeps "no flags stored" apart from flags that are all zero.
    if (!p.hasFlags)
        return "-";
    return StrFormat("BadParameters=%d RetrievalFault=%d Calibrated=%d ColourFlag1=%d ColourFlag2=%d", p.badParameters,
                     p.retrievalFault, p.calibrated, p.colourFlag1, p.colourFlag2);
}

std::vector<std::string> ListHeader()
{
    return {"file", "row", "Local", "Source", "date", "time", "lambda(nm)", "pol", "mode", "evaluation",
            "LR(sr)", "ref.bin", "bins", "flags"};
}

std::vector<std::string> ListCells(const std::string& file, const RESULTS_PROFILE& p)
{
    // The order must match ListHeader cell for cell, since FormatTable pairs them by position
    // only. Empty mode and evaluation become a dash so that the column does not look skipped.
    return {file,
            std::to_string(p.nRow),
            p.local,
            p.source,
            ProfileDate(p),
            ProfileTime(p),
            StrFormat("%g", double(p.lambda)),
            std::to_string(p.polarization),
            p.mode.empty() ? "-" : p.mode,
            p.evaluation.empty() ? "-" : p.evaluation,
            StrFormat("%g", double(p.lr)),
            std::to_string(p.refferer),
            StrFormat("%d-%d", p.left, p.right),
            FlagsText(p)};
}

std::string FormatTable(const std::vector<std::vector<std::string>>& rows)
{
    // First pass: the widest cell of each column, in bytes. Rows may differ in length; a longer
    // one adds columns.
    std::vector<size_t> width;
    for (const auto& r : rows)
        for (size_t i = 0; i < r.size(); ++i) {
            if (width.size() <= i)
                width.push_back(0);
            width[i] = std::max(width[i], r[i].size());
        }
    std::string out;
    for (const auto& r : rows) {
        std::string line;
        for (size_t i = 0; i < r.size(); ++i) {
            line += r[i];
            // Pads to the column width plus two blanks: in a column of width 5, "ab" gets 5
            // blanks. The width is at least the cell's size, so the unsigned subtraction cannot
            // wrap. The last cell of a row gets no trailing blanks.
            if (i + 1 < r.size())
                line += std::string(width[i] - r[i].size() + 2, ' ');
        }
        out += OneLine(line) + "\n";
    }
    return out;
}

std::string ListJson(const std::string& file, const RESULTS_PROFILE& p)
{
    // Stays null without stored flags, so a reader can tell that from zeros.
    std::string flags = "null";
    if (p.hasFlags)
        flags = StrFormat("{\"BadParameters\":%d,\"RetrievalFault\":%d,\"Calibrated\":%d,\"ColourFlag1\":%d,\"ColourFlag2\":%d}",
                          p.badParameters, p.retrievalFault, p.calibrated, p.colourFlag1, p.colourFlag2);
    // The level count comes from storedLevels and no array is read here. The "problem" key appears
    // only when there is one.
    return "{\"file\":" + CJson::Quote(file) + ",\"row\":" + std::to_string(p.nRow) +
           ",\"local\":" + CJson::Quote(p.local) + ",\"source\":" + CJson::Quote(p.source) +
           ",\"date\":\"" + ProfileDate(p) + "\",\"time\":\"" + ProfileTime(p) +
           "\",\"wavelength_nm\":" + JsonNumber(p.lambda) + ",\"polarization\":" + std::to_string(p.polarization) +
           ",\"mode\":" + CJson::Quote(p.mode) + ",\"evaluation\":" + CJson::Quote(p.evaluation) +
           ",\"lidar_ratio_sr\":" + JsonNumber(p.lr) + ",\"reference_bin\":" + std::to_string(p.refferer) +
           ",\"left\":" + std::to_string(p.left) + ",\"right\":" + std::to_string(p.right) +
           ",\"levels\":" + std::to_string(p.storedLevels) + ",\"flags\":" + flags +
           (p.problem.empty() ? std::string() : ",\"problem\":" + CJson::Quote(p.problem)) + "}";
}

std::string ProfileCsv(const std::string& file, const RESULTS_GENERAL& g, const RESULTS_PROFILE& p)
{
    std::string out;
    // Appends at once, so the order of the calls below is the order of the lines. Values pass
    // through OneLine because a line break would put the rest outside the "#" comment.
    auto meta = [&](const std::string& key, const std::string& value) { out += "# " + key + ": " + OneLine(value) + "\n"; };
    meta("file", file);
    meta("results name", g.fileName);
    meta("location", g.location);
    meta("manager", g.manager);
    meta("row", std::to_string(p.nRow));
    meta("Local", p.local);
    meta("Source", p.source);
    meta("start", ProfileDate(p) + " " + ProfileTime(p) + " (station clock)");
    // The day comes from stopDate and the time of day from the fraction of stopTime: 45000.9 and
    // 2.25 give 45000.25. Adding the values whole would shift the day.
    const DateParts stop = DateToParts(std::trunc(p.stopDate) + (p.stopTime - std::floor(p.stopTime)));
    meta("stop", StrFormat("%04d-%02d-%02d %02d:%02d:%02d (station clock)", stop.year, stop.month, stop.day, stop.hour,
                           stop.minute, stop.second));
    meta("wavelength (nm)", F(p.lambda));
    meta("polarization", std::to_string(p.polarization));
    meta("mode", p.mode);
    meta("Step (m)", F(p.step));
    meta("Zenith (degrees)", F(p.zenith));
    meta("Azimuth (degrees)", F(p.azimuth));
    meta("Altitude (m)", F(p.altitude));
    meta("Latitude (degrees)", F(p.latitude));
    meta("Longitude (degrees)", F(p.longitude));
    meta("Flashes", std::to_string(p.flashes));
    meta("Left, Right (bins)", std::to_string(p.left) + ", " + std::to_string(p.right));
    meta("reference bin", std::to_string(p.refferer));
    meta("LR (sr)", F(p.lr));
    meta("LRE (sr)", F(p.lre));
    meta("RB", F(p.rb));
    meta("RMS RB", F(p.rmsRb));
    meta("RMS Mol", F(p.rmsMol));
    // An absent value is written as a dash; dereferencing the empty optional would be undefined.
    meta("Optim", p.optim ? F(*p.optim) : std::string("-"));
    meta("Integral", F(p.integral));
    meta("RD1, RD2", std::to_string(p.rd1) + ", " + std::to_string(p.rd2));
    meta("RG1, RG2, RG3", std::to_string(p.rg1) + ", " + std::to_string(p.rg2) + ", " + std::to_string(p.rg3));
    meta("Delim, Gate", std::to_string(p.delim) + ", " + std::to_string(p.gate));
    meta("evaluation", p.evaluation);
    meta("library version", std::to_string(p.versionDll));
    meta("flags", FlagsText(p));
    meta("atmosphere model", p.molTable);
    meta("station", p.original + " " + p.place);
    meta("system", p.system);
    if (!p.joined.empty())
        meta("joined", p.joined);
    if (!p.notes.empty())
        meta("notes", p.notes);
    if (!p.problem.empty())
        meta("problem", p.problem);
    out += "bin,range (m),height above station (m),height above sea level (m),backscatter (m-1 sr-1),"
           "backscatter error (m-1 sr-1),lidar ratio (sr)\n";
    // The three arrays must hold at least Levels() values. Bins count on from left: with left 100,
    // j = 5 is bin 105. No levels leaves just the header row.
    for (size_t j = 0; j < p.Levels(); ++j) {
        out += std::to_string(long(p.left) + long(j)) + "," + M(p.Range(j)) + "," + M(p.Height(j)) + "," +
               M(p.HeightAsl(j)) + "," + F(p.backscatter[j]) + "," + F(p.error[j]) + "," + F(p.lidarRatio[j]) + "\n";
    }
    return out;
}

std::string LongCsvHeader()
{
    // The names must keep the order in which AppendLongCsv writes its values.
    return "file,row,Local,Source,date,time,wavelength (nm),polarization,mode,evaluation,bin,range (m),"
           "height above station (m),height above sea level (m),backscatter (m-1 sr-1),backscatter error (m-1 sr-1),"
           "lidar ratio (sr)\n";
}

void AppendLongCsv(const std::string& file, const RESULTS_PROFILE& p, std::string& out)
{
    // The cells shared by all rows of the profile are built once, ending in a comma so that the
    // level's values can follow directly. Free text goes through CsvCell, as a comma in it would
    // shift the columns.
    const std::string head = CsvCell(file) + "," + std::to_string(p.nRow) + "," + CsvCell(p.local) + "," +
                             CsvCell(p.source) + "," + ProfileDate(p) + "," + ProfileTime(p) + "," + F(p.lambda) + "," +
                             std::to_string(p.polarization) + "," + CsvCell(p.mode) + "," + CsvCell(p.evaluation) + ",";
    // Appends to what out already holds; a profile without levels adds nothing.
    for (size_t j = 0; j < p.Levels(); ++j) {
        out += head;
        out += std::to_string(long(p.left) + long(j)) + "," + M(p.Range(j)) + "," + M(p.Height(j)) + "," +
               M(p.HeightAsl(j)) + "," + F(p.backscatter[j]) + "," + F(p.error[j]) + "," + F(p.lidarRatio[j]) + "\n";
    }
}

std::string SafeFileName(const std::string& text)
{
    std::string s;
    // The unsigned type matters, as std::isalnum is undefined for negative values. The 0x80 limit
    // keeps out letters a locale might add, so each byte of a UTF-8 letter becomes its own
    // underscore. Different texts can give the same name: "a/b" and "a:b" both become "a_b".
    for (unsigned char c : text)
        s += (std::isalnum(c) && c < 0x80) || c == '.' || c == '-' || c == '_' || c == '$' ? char(c) : '_';
    // The prefix prevents empty names, directory references, hidden files and names that read as
    // command options: "../x" is first ".._x", then "profile_.._x".
    if (s.empty() || s == "." || s == ".." || s[0] == '.' || s[0] == '-')
        s = "profile_" + s;
    return s;
}
