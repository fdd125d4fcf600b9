#pragma once
// Import of Licel raw files into raw databases of the program: one database
// per day of measurement, split into numbered parts, each with the tables
// "General" (one row) and "Specific" (one row per selected dataset of every
// file), written with our engine through CDaoFile.
//
// A file is read and checked whole before any of its rows is written, so a
// bad file adds nothing and the next file goes on; a part is written under
// a temporary name and renamed when it is complete.
#include "database/licel/LicelFile.h"

#include <map>
#include <string>
#include <vector>

// A part holds fewer rows than this: the plots give a record's results the
// series identifiers grid row + 10000 and + 20000.
inline constexpr int kLicelMaxRecordsPerFile = 9999;

// Which datasets become records. An empty selection takes every active
// dataset. Tokens, compared ignoring case:
//   "532.p"      every dataset of that wavelength and polarisation
//   "532.p:an"   only its analog dataset ("pc": photon counting)
//   "BT3"        the dataset of that descriptor
class CLicelChannelSelection {
public:
    // Parses a comma-separated list; false and a message for a bad token.
    bool Parse(const std::string& list, std::string& error);
    bool Empty() const { return m_tokens.empty(); }
    bool Selects(const LICEL_DATASET& d) const;
    // Tokens that selected nothing so far (for a warning at the end).
    std::vector<std::string> Unused() const;

private:
    struct Token {
        std::string text;
        std::string label;       // "532.p" or ""
        std::string descriptor;  // "BT3" or ""
        int kind = -1;           // -1 any, 0 analog, 1 photon counting
        mutable bool used = false;
    };
    std::vector<Token> m_tokens;
};

// The instrument registration number of each channel, from a small text
// file of lines KEY = REG ("#" starts a comment); KEY as in the channel
// selection. Without a line for a dataset, the number is the station code,
// '-', and the dataset's descriptor ("AR-BT3").
class CLicelRegMap {
public:
    // Parses the file's text; false and a message naming line and file.
    bool Parse(const std::string& text, const std::string& fileName, std::string& error);
    bool Load(const std::string& path, std::string& error);
    std::string RegNumber(const LICEL_DATASET& d, const std::string& station) const;

private:
    std::map<std::string, std::string> m_byKey;   // upper-case key
};

struct LICEL_IMPORT_OPTIONS {
    std::string station;            // two letters or digits
    std::string outFolder;
    CLicelChannelSelection channels;
    CLicelRegMap regMap;
    std::string system = "Licel lidar";   // General "System"
    int backgroundBins = 0;         // far-range window; 0: the last tenth
    int maxRecordsPerFile = kLicelMaxRecordsPerFile;
    std::string configWorkbook;     // Config_ID.xls to check the station against; "" none
};

struct LICEL_IMPORT_RESULT {
    std::vector<std::string> written;    // paths of the databases written
    std::vector<std::string> errors;     // one per file left out, naming it
    std::vector<std::string> warnings;
    int filesImported = 0;
    int records = 0;
};

// The database name of part `part` (1, 2, ...) of a day:
//   station + yy + mm + '#' + dd + '_' + part (two digits or more) + ".mdb"
// e.g. "AR2409#30_01.mdb"; the first two characters select the station's
// sheet of Config_ID.xls, the name matches "??????#*.mdb".
std::string LicelDatabaseName(const std::string& station, const DateParts& day, int part);

// True when s is a valid station code (two ASCII letters or digits).
bool IsStationCode(const std::string& s);

LICEL_IMPORT_RESULT ImportLicelFiles(const std::vector<std::string>& files, const LICEL_IMPORT_OPTIONS& options);
