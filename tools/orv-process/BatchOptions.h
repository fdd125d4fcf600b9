#pragma once
// The command line of orv-process: what to process, with which library,
// settings and overrides, and where the rows go.
#include <string>
#include <utility>
#include <vector>

// A list of record positions: "all", or numbers and ranges "1,5,9-20"
// (the numbers of the record table's first column, 0 for the first record).
class CRecordSelection {
public:
    // Parses text; false with why set when it is not a valid list.
    bool Parse(const std::string& text, std::string& why);
    bool IsAll() const { return m_bAll; }
    // The positions selected, ascending, each once; for "all" 0 ... count - 1.
    // Positions of the list at or beyond count are returned too (the caller
    // reports them as missing).
    std::vector<long> Resolve(long count) const;

private:
    bool m_bAll = true;
    std::vector<std::pair<long, long>> m_ranges;
};

struct BATCH_OPTIONS {
    std::vector<std::string> inputs;   // raw databases, in the order given
    std::string library;               // empty: lib/orvproc_klett.so of the program folder
    std::string programDir;            // ends in '/'; empty: the tool's own folder
    std::string results;               // empty: the monthly file of the program folder
    CRecordSelection records;
    std::vector<std::pair<std::string, std::string>> settings; // --set key=value, in order
    std::string model = "standard";    // standard | cira | custom:FILE
    std::string params;                // --params FILE.csv: per-record choices
    std::string left, right;           // --left / --right as given (bins, or heights in m or km)
    bool saveFaults = false;           // save records the library flagged as failed
    double waitSeconds = 60;
    bool quiet = false;
    bool json = false;
    bool strict = false;
    bool help = false;
};

// Parses argv; false with why set on a usage error.
bool ParseBatchOptions(int argc, char** argv, BATCH_OPTIONS& options, std::string& why);
// The text of --help.
std::string BatchUsage();
