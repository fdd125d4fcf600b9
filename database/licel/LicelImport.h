#pragma once
// Import of Licel raw files into raw databases of the program: one database
// per day of measurement, split into numbered parts, each with the tables
// "General" (one row) and "Specific" (one row per selected dataset of every
// file), written with our engine through CDaoFile.
//
// A file is read and checked whole before any of its rows is written, so a
// bad file adds nothing and the next file goes on; a part is written under
// a temporary name and renamed when it is complete.
#include "database/licel/CLicelChannelSelection.h"
#include "database/licel/CLicelRegMap.h"
#include "database/licel/LicelAveraging.h"
#include "database/licel/LicelFile.h"
#include "database/licel/LicelGluing.h"

#include <string>
#include <vector>

// A part holds fewer rows than this: the plots give a record's results the
// series identifiers grid row + 10000 and + 20000.
inline constexpr int kLicelMaxRecordsPerFile = 9999;

struct LICEL_IMPORT_OPTIONS {
    std::string station;            // two letters or digits
    std::string outFolder;
    CLicelChannelSelection channels;
    CLicelRegMap regMap;
    std::string system = "Licel lidar";   // General "System"
    int backgroundBins = 0;         // far-range window; 0: the last tenth
    int maxRecordsPerFile = kLicelMaxRecordsPerFile;
    std::string configWorkbook;     // Config_ID.xls to check the station against; "" none

    // Corrections, in the order they apply: dead time (photon counting,
    // dark datasets too), dark current, bin shift, each dataset on its own;
    // then averaging, then gluing, then the far-range background.
    double deadTime = 0;            // s, for every photon-counting channel the map gives none; 0 none
    std::vector<std::string> darkPaths;   // files or folders of dark-current files
    bool shiftFraction = false;     // interpolate fractional bin shifts (else whole bins only)
    AVERAGE_RULE average;           // None: every dataset stays a record
    std::vector<std::string> glue;  // channels "532.p" whose analog and photon counting are glued
    GLUE_OPTIONS glueOptions;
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
