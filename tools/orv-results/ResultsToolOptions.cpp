/*
 * Turns the command line into a RESULTS_OPTIONS and decides which saved profiles the filters let
 * through. ParseResultsOptions walks the arguments once, hands each filter's text to the
 * CResultsSelection in the options, and then checks that the combination suits the command. The
 * selection keeps the filters as row ranges, day numbers and wavelengths, which Accepts later
 * compares with one profile at a time. When one of its parsers returns false, why is set and the
 * selection may be half filled, so it must not be used for filtering.
 */
#include "tools/orv-results/ResultsToolOptions.h"

#include "base/DateValue.h"
#include "retrieval/CResultsReader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Takes plain digits only: signs, spaces and the empty string are refused. Nine digits at most
// keep the value within a 32-bit long, so strtol cannot overflow. v is left alone on failure.
bool ParseLong(const std::string& s, long& v)
{
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 9)
        return false;
    v = std::strtol(s.c_str(), nullptr, 10);
    return true;
}

// A calendar date with an optional time; hasTime tells whether one was given.
bool ParseDateTime(const std::string& s, double& value, bool& hasTime)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    char sep = 0;
    int used = 0;
    hasTime = false;
    // %n stores how many characters were read and is not counted in the result, hence 3. For
    // "2024-05-01T12:30" used is 10, and the rest, "T12:30", is parsed as the time.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3)
        return false;
    if (size_t(used) != s.size()) {
        int used2 = 0;
        const std::string rest = s.substr(size_t(used));
        // Seconds are optional, so used2 is stored after the minutes and again after the seconds.
        // "T12:30" gives n = 3 and used2 = 6, the whole rest; "T12:30:" also stops at 6 but is 7
        // long, so it is refused.
        const int n = std::sscanf(rest.c_str(), "%c%2d:%2d%n:%2d%n", &sep, &h, &mi, &used2, &sec, &used2);
        if (n < 3 || (sep != 'T' && sep != ' ') || size_t(used2) != rest.size())
            return false;
        hasTime = true;
    }
    if (y < 1900 || y > 9999 || mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || sec > 59)
        return false;
    // February has 29 here so that the table serves every year; the test below takes the 29th away
    // outside leap years. 2000 is a leap year, 1900 is not.
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap))
        return false;
    DateParts p;
    p.year = y;
    p.month = mo;
    p.day = d;
    p.hour = h;
    p.minute = mi;
    p.second = sec;
    value = DateFromParts(p);
    return true;
}

// "+HH:MM", "-HH", "0": minutes east of UTC.
bool ParseOffset(const std::string& s, int& minutes)
{
    int h = 0, m = 0, used = 0;
    char sign = '+';
    std::string t = s;
    // The sign is taken off first because it applies to hours and minutes together: "-03:30"
    // becomes -(3 * 60 + 30) = -210. It also survives zero hours, so "-00:30" gives -30.
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        sign = t[0];
        t = t.substr(1);
    }
    if (std::sscanf(t.c_str(), "%2d%n", &h, &used) != 1)
        return false;
    if (size_t(used) < t.size()) {
        int used2 = 0;
        // Minutes must follow a colon and end the text: "01:00" has used = 2 and used2 = 2, and 2
        // + 1 + 2 is its length. "0130" fails at the colon.
        if (t[size_t(used)] != ':' || std::sscanf(t.c_str() + used + 1, "%2d%n", &m, &used2) != 1 ||
            size_t(used + 1 + used2) != t.size())
            return false;
    }
    if (h > 14 || m > 59 || (h == 14 && m > 0))
        return false;
    minutes = (sign == '-' ? -1 : 1) * (h * 60 + m);
    return true;
}

} // namespace

bool CResultsSelection::ParseRecords(const std::string& text, std::string& why)
{
    // A repeated --records replaces the earlier list instead of adding to it.
    m_records.clear();
    m_allRecords = text == "all";
    if (m_allRecords)
        return true;
    size_t start = 0;
    // start may equal the text's size: after a trailing comma, or for an empty text, one empty
    // item is still examined and refused by ParseLong.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t dash = item.find('-');
        long a = 0, b = 0;
        // A single number becomes a range of one, so "0,4,9-20" is stored as (0,0), (4,4), (9,20).
        // Both ends are inclusive; a reversed range such as "20-9" is refused below.
        const bool ok = dash == std::string::npos ? (ParseLong(item, a) && (b = a, true))
                                                  : ParseLong(item.substr(0, dash), a) && ParseLong(item.substr(dash + 1), b);
        if (!ok || b < a) {
            why = "--records: '" + item + "' is not a row number or a range such as 9-20";
            return false;
        }
        m_records.emplace_back(a, b);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

bool CResultsSelection::ParseFrom(const std::string& text, std::string& why)
{
    bool hasTime = false;
    if (!ParseDateTime(text, m_from, hasTime)) {
        why = "--from: '" + text + "' is not a date (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS)";
        return false;
    }
    m_hasFrom = true;
    return true;
}

bool CResultsSelection::ParseTo(const std::string& text, std::string& why)
{
    bool hasTime = false;
    if (!ParseDateTime(text, m_to, hasTime)) {
        why = "--to: '" + text + "' is not a date (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS)";
        return false;
    }
    // A bare date parses as midnight, which would cut off the day itself, so the bound moves on to
    // 23:59:59.5. A bound given with a time stays as written.
    if (!hasTime)
        m_to += 86399.5 / 86400.0;   // through the day's last second
    m_hasTo = true;
    return true;
}

bool CResultsSelection::ParseWavelengths(const std::string& text, std::string& why)
{
    m_wavelengths.clear();
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        // strtod sets errno on a range error but does not clear it, so a value left by an earlier
        // call would refuse a good number.
        errno = 0;
        const double w = std::strtod(item.c_str(), &end);
        // Checking *end refuses trailing text such as "532nm"; isfinite refuses "inf" and "nan",
        // which strtod reads as numbers.
        if (item.empty() || *end != '\0' || errno != 0 || !std::isfinite(w) || w <= 0) {
            why = "--wavelength: '" + item + "' is not a wavelength in nm";
            return false;
        }
        m_wavelengths.push_back(w);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

// The filters are joined by "and", the entries within one list by "or". A filter that was not
// given lets every profile pass.
bool CResultsSelection::Accepts(const RESULTS_PROFILE& p) const
{
    if (!m_allRecords) {
        bool in = false;
        for (const auto& [a, b] : m_records)
            in = in || (p.nRow >= a && p.nRow <= b);
        if (!in)
            return false;
    }
    // Compared to the second: a stored time of day carries float noise.
    const double start = p.StartDateTime();
    // Half a second of slack on both bounds: with --from 12:00:00, a start stored as 11:59:59.8 is
    // still taken.
    if (m_hasFrom && start < m_from - 0.5 / 86400.0)
        return false;
    if (m_hasTo && start > m_to + 0.5 / 86400.0)
        return false;
    if (!m_wavelengths.empty()) {
        bool in = false;
        // 532 takes wavelengths from 531.5 to 532.5, both included.
        for (double w : m_wavelengths)
            in = in || std::fabs(double(p.lambda) - w) <= 0.5;
        if (!in)
            return false;
    }
    return true;
}

// The command must be the first argument, since the option tests below depend on it: --json after
// export is reported as unknown.
bool ParseResultsOptions(int argc, char** argv, RESULTS_OPTIONS& o, std::string& why)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        why = "no command given (list, export or merge)";
        return false;
    }
    size_t i = 0;
    if (args[0] == "--help" || args[0] == "-h") {
        o.help = true;
        return true;
    }
    if (args[0] == "list")
        o.command = ResultsCommand::List;
    else if (args[0] == "export")
        o.command = ResultsCommand::Export;
    else if (args[0] == "merge")
        o.command = ResultsCommand::Merge;
    else {
        why = "unknown command '" + args[0] + "' (list, export or merge)";
        return false;
    }
    ++i;
    bool filtered = false;
    // Takes the next argument whatever it looks like, even one starting with '-', and moves i onto
    // it so that the loop does not read it again.
    auto value = [&](const std::string& name, std::string& out) {
        if (i + 1 >= args.size()) {
            why = name + " needs a value";
            return false;
        }
        out = args[++i];
        return true;
    };
    bool onlyFiles = false;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string v;
        // After "--" even names starting with '-' are files. Before it, a lone "-" is treated as
        // an option and refused.
        if (onlyFiles || a.empty() || a[0] != '-') {
            o.inputs.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyFiles = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--records") {
            if (!value(a, v) || !o.selection.ParseRecords(v, why))
                return false;
            filtered = true;
        } else if (a == "--from") {
            if (!value(a, v) || !o.selection.ParseFrom(v, why))
                return false;
            filtered = true;
        } else if (a == "--to") {
            if (!value(a, v) || !o.selection.ParseTo(v, why))
                return false;
            filtered = true;
        } else if (a == "--wavelength") {
            if (!value(a, v) || !o.selection.ParseWavelengths(v, why))
                return false;
            filtered = true;
        } else if (a == "--json" && o.command == ResultsCommand::List) {
            o.json = true;
        } else if (a == "--csv" && o.command == ResultsCommand::Export) {
            if (!value(a, o.csvFolder))
                return false;
        } else if (a == "--long" && o.command == ResultsCommand::Export) {
            o.csvLong = true;
        } else if (a == "--netcdf" && o.command == ResultsCommand::Export) {
            if (!value(a, o.netcdfPath))
                return false;
        } else if (a == "--utc-offset" && o.command == ResultsCommand::Export) {
            if (!value(a, v))
                return false;
            if (!ParseOffset(v, o.utcOffsetMinutes)) {
                why = "--utc-offset: '" + v + "' is not an offset such as +01:00, -03 or 0";
                return false;
            }
            o.hasUtcOffset = true;
        } else if (a == "--allow-duplicates" && o.command == ResultsCommand::Merge) {
            o.allowDuplicates = true;
        } else {
            why = "unknown option '" + a + "' for " + args[0];
            return false;
        }
    }
    // Help skips the checks below, so "list --help" works without a file; a bad option anywhere on
    // the line is still an error.
    if (o.help)
        return true;
    if (o.command == ResultsCommand::Merge) {
        if (o.inputs.size() < 2) {
            why = "merge needs OUT.mdb and at least one input";
            return false;
        }
        // The first file is the target. It leaves inputs so that the merge does not read it as a
        // source.
        o.output = o.inputs.front();
        o.inputs.erase(o.inputs.begin());
        (void)filtered;
    }
    if (o.inputs.empty()) {
        why = "no results database given";
        return false;
    }
    if (o.command == ResultsCommand::Export) {
        // Empty strings mean "not given", so an empty value for --csv or --netcdf does not count
        // as an output. Both may be given together.
        if (o.csvFolder.empty() && o.netcdfPath.empty()) {
            why = "export needs --csv OUT_FOLDER or --netcdf OUT.nc";
            return false;
        }
        if (o.csvLong && o.csvFolder.empty()) {
            why = "--long needs --csv OUT_FOLDER";
            return false;
        }
    }
    return true;
}

// The 0.5 nm and the exit statuses repeat what Accepts, RunResultsTool and main do, so they must
// be changed together.
std::string ResultsUsage()
{
    return "Usage: orv-results list [--json] [FILTERS] FILE.mdb...\n"
           "       orv-results export --csv OUT_FOLDER [--long] [--netcdf OUT.nc] [--utc-offset +HH:MM] [FILTERS] FILE.mdb...\n"
           "       orv-results merge [--allow-duplicates] [FILTERS] OUT.mdb IN.mdb...\n"
           "\n"
           "Reads results databases written by orvane and orv-process (read from a\n"
           "snapshot: a file the window holds open can be read).\n"
           "\n"
           "  list             one line per saved profile; --json one JSON object per line\n"
           "  export --csv D   one CSV file per profile in folder D (created when missing);\n"
           "                   with --long one table D/profiles.csv, a line per profile and height\n"
           "  export --netcdf F  one netCDF-4 file (CF-1.8, featureType profile) of all profiles\n"
           "  --utc-offset O   the station clock's offset from UTC (+01:00): times become UTC;\n"
           "                   without it times are written as the station clock recorded them\n"
           "  merge OUT IN...  appends the rows of IN... to OUT (created from the first input's\n"
           "                   General row when missing); rows already in OUT are not added again\n"
           "                   unless --allow-duplicates; inputs of another Location are refused\n"
           "\n"
           "FILTERS (all commands):\n"
           "  --records LIST   row numbers in the order of \"Specific\", 0 first: 0,4,9-20\n"
           "  --from DATE      start at or after DATE (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS)\n"
           "  --to DATE        start at or before DATE (a date alone: through that day)\n"
           "  --wavelength W   only wavelengths W (nm, comma-separated, within 0.5 nm)\n"
           "\n"
           "Exit status: 0 done, 1 a file could not be read or written (named on stderr), 2 usage error.\n";
}
