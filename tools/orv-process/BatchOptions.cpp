/*
 * Turns the command line of orv-process into a BATCH_OPTIONS and a record list into record
 * positions. ParseBatchOptions walks the arguments once, left to right, and hands the text of
 * --records to CRecordSelection::Parse, which stores it as inclusive ranges. Those ranges become
 * actual positions only in Resolve, which needs the number of records and so has to run after a
 * successful Parse. Failures are reported by a false return with the reason in why, and parsing
 * stops at the first one.
 */
#include "tools/orv-process/BatchOptions.h"

#include "tools/orv-process/CParamsTable.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// A whole non-negative number, all of text.
bool ParseCount(const std::string& text, long& value)
{
    // Nine digits at most: 999999999 still fits a 32-bit long, so atol cannot overflow. An empty
    // text, a sign or an inner blank is refused, and value is then left untouched.
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    value = std::atol(text.c_str());
    return true;
}

std::string Trim(const std::string& s)
{
    // Text of nothing but blanks and tabs comes back empty, which ParseCount then refuses.
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

} // namespace

// Replaces whatever selection was held before. After a false return the ranges read ahead of the
// bad item are still stored, so the object must not be used then.
bool CRecordSelection::Parse(const std::string& text, std::string& why)
{
    m_ranges.clear();
    m_bAll = false;
    if (Trim(text) == "all") {
        m_bAll = true;
        return true;
    }
    size_t start = 0;
    // The test is <= so that an empty text or a trailing comma gives one more, empty item, which
    // is refused. "0,4," has size 4 and reaches start 4, an error; "0,4" has size 3, its last item
    // sets start to 4 and the loop ends.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = Trim(text.substr(start, comma - start));
        const size_t dash = item.find('-');
        long a = 0, b = 0;
        // A single number becomes a range with equal ends; the comma expression copies a to b only
        // once a has parsed. The split is at the first dash, so "-5" fails on its empty left part
        // and "1-2-3" on its right part "2-3".
        const bool ok = dash == std::string::npos
                            ? ParseCount(item, a) && (b = a, true)
                            : ParseCount(Trim(item.substr(0, dash)), a) && ParseCount(Trim(item.substr(dash + 1)), b);
        if (!ok) {
            why = "--records: '" + item + "' is not a record number or a range like 9-20";
            return false;
        }
        if (b < a) {
            why = "--records: the range " + item + " runs backwards";
            return false;
        }
        m_ranges.emplace_back(a, b);
        start = comma + 1;
    }
    return true;
}

// The result may hold positions at or above count, which the caller has to treat as missing
// records. With count 5, "3-9" gives 3, 4, 5 and "8-9" gives just 8.
std::vector<long> CRecordSelection::Resolve(long count) const
{
    std::vector<long> out;
    if (m_bAll) {
        for (long r = 0; r < count; ++r)
            out.push_back(r);
        return out;
    }
    for (const auto& [a, b] : m_ranges) {
        // Positions past the end are kept once each, up to one past the
        // range's first missing one, so that "0-999999" does not list a
        // million missing records.
        for (long r = a; r <= b; ++r) {
            // Added before the test against count, so that the first missing position is still
            // reported.
            out.push_back(r);
            if (r >= count)
                break;
        }
    }
    // unique drops only neighbouring duplicates, hence the sort first. "4,0-5" comes out as 0 to 5
    // with 4 once, in ascending order whatever order was typed.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::string BatchUsage()
{
    // Has to be kept in step with the option names and checks in ParseBatchOptions. The defaults
    // named here are not set by the parser, which leaves the field of an absent option as it was.
    return "Usage: orv-process [options] RAWDB.mdb...\n"
           "Processes raw lidar databases as the main window's Process and Save DB\n"
           "commands do: every selected record is prepared, passed to the processing\n"
           "library and saved as one row of the results database.\n"
           "\n"
           "Options:\n"
           "  --lib PATH          processing library (default: lib/orvproc_klett.so of\n"
           "                      the tool's folder)\n"
           "  --program-dir DIR   folder whose prm.ini, Config_ID.xls, stations.ini,\n"
           "                      CIRA.xls and monthly results database are used\n"
           "                      (default: the tool's own folder)\n"
           "  --records LIST      all (default), or record numbers and ranges such as\n"
           "                      0,4,9-20 (the numbers of the record table's first\n"
           "                      column; 0 is the first record)\n"
           "  --set KEY=VALUE     overrides a prm.ini key for this run (p, nr, br, teta,\n"
           "                      dbr, fi, g, d_tau, w_p, cf_br, cf_pl, bs_min, bs_max,\n"
           "                      p_min, p_max, effect, manager_ID, manager_location,\n"
           "                      executive_ID); may be repeated\n"
           "  --model MODEL       atmosphere model: standard (default), cira, or\n"
           "                      custom:FILE.xls\n"
           "  --params FILE.csv   per-record choices: a header row, then one line per\n"
           "                      record: its number, an optional file column (the raw\n"
           "                      database's file name; needed with several databases),\n"
           "                      and cells named Left, Right, Base, RD1, RD2, RG1, RG2,\n"
           "                      RG3, PD, PG, CTau, CLR, Nonlinear, Nonsync, Sync, nr, p,\n"
           "                      teta, br, dbr, fi, N1a, N2a, Pa, N1b, N2b, Pb, N1c, N2c,\n"
           "                      Pc (an empty cell keeps the record's value)\n"
           "  --left BOUND        Left of every record: a bin, or a height above the\n"
           "                      station such as 350m or 0.35km\n"
           "  --right BOUND       Right of every record, the same way\n"
           "                      (a --params cell wins over --left/--right, which win\n"
           "                      over --set, which wins over prm.ini)\n"
           "  --results FILE.mdb  append to this results database (created when\n"
           "                      missing) instead of the program folder's monthly one\n"
           "  --wait SECONDS      how long to wait for a results database that another\n"
           "                      process holds (default 60)\n"
           "  --json              one JSON object per raw database on stdout\n"
           "  --quiet             no progress on stderr\n"
           "  --save-faults       also save records the library flagged with\n"
           "                      BadParameters or RetrievalFault (they are withheld\n"
           "                      otherwise and listed in the summary)\n"
           "  --strict            records the library flagged with BadParameters or\n"
           "                      RetrievalFault make the exit status 1\n"
           "  --help              this text\n"
           "\n"
           "Exit status: 0 every selected record saved; 1 some records or files failed\n"
           "(each is named on stderr and in the summary); 2 usage error.\n";
}

// Options and inputs may be mixed. A repeated option overwrites its earlier value, except that
// --set accumulates and a second --records is an error. On false, o may be partly filled.
bool ParseBatchOptions(int argc, char** argv, BATCH_OPTIONS& o, std::string& why)
{
    bool recordsSeen = false;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An empty argument and a lone "-" count as inputs. Because optionsEnd is tested first, a
        // second "--" is an input as well.
        if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
            o.inputs.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnd = true;
            continue;
        }
        // --name=value or --name value.
        std::string name = a, value;
        bool inlineValue = false;
        // Splits at the first '=', so "--set=nr=2" yields the name --set and the value "nr=2".
        if (const size_t eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inlineValue = true;
        }
        // Advances i past the value it takes, so it may be called just once per option. The next
        // argument is taken even when it starts with a dash: "--records --json" reads "--json" as
        // the list and fails there.
        auto takeValue = [&]() -> bool {
            if (inlineValue)
                return true;
            if (i + 1 >= argc) {
                why = name + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--quiet" || name == "-q") {
            o.quiet = true;
        } else if (name == "--json") {
            o.json = true;
        } else if (name == "--strict") {
            o.strict = true;
        } else if (name == "--save-faults") {
            o.saveFaults = true;
        } else if (name == "--params") {
            if (!takeValue())
                return false;
            o.params = value;
        } else if (name == "--left" || name == "--right") {
            if (!takeValue())
                return false;
            // Parsed here only to refuse a bad bound early; the text itself is what is stored.
            BOUND_CHOICE bound;
            if (!ParseBoundChoice(name, value, bound, why))
                return false;
            (name == "--left" ? o.left : o.right) = value;
        } else if (name == "--lib") {
            if (!takeValue())
                return false;
            o.library = value;
        } else if (name == "--program-dir") {
            if (!takeValue())
                return false;
            // An empty value stays empty, since adding the slash would turn it into the root
            // folder.
            o.programDir = value.empty() || value.back() == '/' ? value : value + "/";
        } else if (name == "--results") {
            if (!takeValue())
                return false;
            // Five characters is the shortest accepted name, one before the extension. The
            // comparison is case-sensitive.
            if (value.size() < 5 || value.compare(value.size() - 4, 4, ".mdb") != 0) {
                why = "--results: '" + value + "' does not name a .mdb file";
                return false;
            }
            o.results = value;
        } else if (name == "--records") {
            if (!takeValue() || !o.records.Parse(value, why))
                return false;
            if (recordsSeen) {
                why = "--records is given twice";
                return false;
            }
            recordsSeen = true;
        } else if (name == "--set") {
            if (!takeValue())
                return false;
            // The value may be empty and may contain further '=' signs, but the key may not be
            // empty. Whether the key is known is not checked here.
            const size_t eq = value.find('=');
            if (eq == std::string::npos || eq == 0) {
                why = "--set: '" + value + "' is not KEY=VALUE";
                return false;
            }
            o.settings.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else if (name == "--model") {
            if (!takeValue())
                return false;
            // "custom:" is seven characters, so a longer value means that a file name follows.
            if (value != "standard" && value != "cira" && !(value.rfind("custom:", 0) == 0 && value.size() > 7)) {
                why = "--model: '" + value + "' is not standard, cira or custom:FILE";
                return false;
            }
            o.model = value;
        } else if (name == "--wait") {
            if (!takeValue())
                return false;
            char* end = nullptr;
            // strtod reports a value out of range through errno and never clears it. An empty
            // value needs its own test, as it would otherwise pass as 0, and isfinite is needed
            // because strtod accepts "nan", which passes both range comparisons. The upper limit
            // is seven days.
            errno = 0;
            const double s = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || errno != 0 || !std::isfinite(s) || s < 0 || s > 86400 * 7) {
                why = "--wait: '" + value + "' is not a number of seconds";
                return false;
            }
            o.waitSeconds = s;
        } else {
            why = "unknown option " + a;
            return false;
        }
    }
    // Checked after the loop, so that --help works without an input wherever it stands.
    if (!o.help && o.inputs.empty()) {
        why = "no raw database given";
        return false;
    }
    return true;
}
