#pragma once
// The results writer: the monthly results database beside the program and
// the row it stores for one processed measurement. No window is involved,
// so the main window's Save DB and a batch run write identical rows.
//
// A results database has two tables, created from the results field
// catalogue: "General" (one row: results name, location, manager) and
// "Specific" (one row per saved measurement). Rows are only appended.
#include "retrieval/ParamEntry.h"

#include <span>
#include <string>

class CDaoFile;
class CPFieldCatalog;
class CRFieldCatalog;
class CStationList;

// "%s%02d%02d$%04d" of location, year - 2000, month (1-12) and executive
// identifier: XY, 2010, 4, 1 give "XY1004$0001".
std::string FormatResultsName(const std::string& location, int year, int month, int executiveId);
// The same for the local clock's year and month now.
std::string FormatResultsNameNow(const std::string& location, int executiveId);

// Leaves db open on the results database folder + name + ".mdb" with
// "Specific" as its current table. A file that exists is used as it is;
// otherwise it is created (Jet 4) with "General" (its 3 columns and its one
// row: name, location, manager) and "Specific" (its 117 columns). The new
// file is made under the name + ".mdb.new" and takes its own name only when
// complete, so a kill at any moment leaves no file that later starts could
// not open. An existing file that lacks a table or the General row is
// completed the same way. The rows of
// "Specific" are counted from its pages here, once; the engine keeps that
// count as rows are appended (no other writer can change the file while it
// is held exclusively).
//
// name must be a plain file name (no '/', '\\' or control characters, not
// "." or ".."), since it comes from the settings: anything else is refused.
// Throws CDaoException with the engine's text on every failure, including
// an existing file that cannot be opened for reading (db is closed then).
void OpenResultsFile(CDaoFile& db, const std::string& folder, const std::string& name,
                     const std::string& location, const std::string& manager, const CPFieldCatalog& fields);

// The program's state that a results row records.
struct RESULTS_STATE {
    std::string resultsName;        // the results name formed now (FormatResultsNameNow)
    double timePoint = 0;           // the raw General "TimePoint", date part
    std::string system;             // the raw General "System"
    int atmosphereMode = 0;         // 0 standard, 1 CIRA, 2 custom workbook
    const CStationList* stations = nullptr;
};

// Appends the results row of one processed record to results (open on
// "Specific", as OpenResultsFile leaves it) and returns once the row is on
// disk: the engine's Update writes it and flushes the file (fsync) before it
// returns, so a caller may clear the record afterwards. (A caller that deferred
// the file's syncs, CDaoFile::DeferSyncs, gets it on disk with Sync instead.)
//
// The raw database's cursor is moved to entry.nRecord first; the raw values
// are read from that row through rawFields by display name. backscatter and
// error hold the values of bins Left ... Right of the entry's block (n =
// Right - Left + 1 each): the window passes its plot series' values, a batch
// run the entry's smoothed result arrays. The lidar ratio profile is taken
// from entry.lidarRatio[Left - N1 ... Right - N1].
//
// Values that cannot make a row (Right < Left, spans of another length,
// an interval outside the entry's lidar ratio array) are refused before
// anything is written; the text says what is wrong, and the caller names the
// record (by its position, as every other message does). Throws CDaoException with the engine's text when
// the engine fails; rows stored before stay stored, this one is lost.
void SaveResultRow(CDaoFile& results, CDaoFile& raw, const CRFieldCatalog& rawFields,
                   const CPFieldCatalog& resultFields, const _PARAM_ENTRY& entry,
                   std::span<const double> backscatter, std::span<const double> error,
                   const RESULTS_STATE& state);

// The spare columns of "Specific" that keep the processing library's status
// flags of a row: BadParameters, RetrievalFault and Calibrated as Booleans,
// ColourFlag1 and ColourFlag2 (-1, 0 or +1) as 16-bit integers.
struct RESULT_FLAG_COLUMNS {
    const char* badParameters;
    const char* retrievalFault;
    const char* calibrated;
    const char* colourFlag1;
    const char* colourFlag2;
};
inline constexpr RESULT_FLAG_COLUMNS kFlagColumns{"BOOL_01", "BOOL_02", "BOOL_03", "SHORT_13", "SHORT_14"};

// The texts of a row, exposed for the tests and the batch tool's log.
std::string EvaluationText(int version, int calibrated);  // "Iteration", "Fernald", "Klett", ...
std::string MolTableText(int atmosphereMode);              // "Standard", "CIRA", "Custom", else ""
