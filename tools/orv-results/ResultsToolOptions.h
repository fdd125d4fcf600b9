#pragma once
// The command line of orv-results: what to do (list, export, merge), the
// files, the output and the row filters.
#include <string>
#include <utility>
#include <vector>

struct RESULTS_PROFILE;

// Which saved profiles a command takes: row numbers in the order of
// "Specific" (0 first), a start date-time range and wavelengths. A profile
// is taken when it passes every filter given.
class CResultsSelection {
public:
    // "all", or numbers and ranges such as "0,4,9-20".
    bool ParseRecords(const std::string& text, std::string& why);
    // "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS]" or with a space for the T. A
    // --to date without a time takes the whole day.
    bool ParseFrom(const std::string& text, std::string& why);
    bool ParseTo(const std::string& text, std::string& why);
    // Wavelengths in nm, comma-separated; a profile within 0.5 nm of one
    // of them is taken.
    bool ParseWavelengths(const std::string& text, std::string& why);

    bool Accepts(const RESULTS_PROFILE& p) const;

private:
    bool m_allRecords = true;
    std::vector<std::pair<long, long>> m_records;
    bool m_hasFrom = false, m_hasTo = false;
    double m_from = 0, m_to = 0;     // days since 30 December 1899, inclusive
    std::vector<double> m_wavelengths;
};

enum class ResultsCommand { None, List, Export, Merge };

struct RESULTS_OPTIONS {
    ResultsCommand command = ResultsCommand::None;
    std::vector<std::string> inputs;   // results databases, in the order given
    CResultsSelection selection;
    bool json = false;                 // list: one JSON object per row
    std::string csvFolder;             // export --csv FOLDER
    bool csvLong = false;              // export --long: one table for all
    std::string netcdfPath;            // export --netcdf FILE
    bool hasUtcOffset = false;         // export --utc-offset: station clock - UTC
    int utcOffsetMinutes = 0;
    std::string output;                // merge OUT.mdb
    bool allowDuplicates = false;      // merge --allow-duplicates
    bool help = false;
};

// Parses argv; false with why set on a usage error.
bool ParseResultsOptions(int argc, char** argv, RESULTS_OPTIONS& options, std::string& why);
// The text of --help.
std::string ResultsUsage();
