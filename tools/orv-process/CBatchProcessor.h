#pragma once
// What an operator does in the main window for one raw database, without
// the window: load it, mark records, Process, Save DB. Every step calls the
// core functions that the window's commands call (RecordPreparation,
// ProcessEntry, SaveResultRow), with the state the window would hold:
// the settings of prm.ini, the configuration workbook, the atmosphere model,
// the station list and one loaded processing library.
//
// States of a run: Setup (Start) -> Ready -> per file: Loaded -> Processed
// -> Saved (results file opened, rows appended, closed) -> Ready. A file
// that fails to load goes back to Ready with its error; a record that fails
// is named in the file's summary and the others go on.
//
// Invariants:
//  1. The results database is held only inside SaveRows: opened (waiting
//     while another process holds it), its rows counted, one file's rows
//     appended, closed.
//  2. A record whose library call failed is never saved; one the library
//     flagged (BadParameters, RetrievalFault) only with --save-faults.
//  3. The current block carries over from record to record and from file to
//     file as the window's current block does across selections (its filter
//     width stays when a record's instrument has no workbook column).
#include "retrieval/SettingsFile.h"
#include "database/CDaoFile.h"
#include "database/CPFieldCatalog.h"
#include "database/CRFieldCatalog.h"
#include "retrieval/CAtm.h"
#include "retrieval/CDensityCache.h"
#include "retrieval/CFortDLL.h"
#include "retrieval/CStationList.h"
#include "retrieval/Param.h"
#include "retrieval/RecordPreparation.h"
#include "tools/orv-process/BatchOptions.h"
#include "tools/orv-process/CParamsTable.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One record that was not saved, or a note on one that was.
struct BATCH_RECORD_NOTE {
    long record = 0;
    std::string reason;
};

// The library's status flags of one processed record.
struct BATCH_RECORD_FLAGS {
    long record = 0;
    int badParameters = 0;
    int retrievalFault = 0;
    int calibrated = 0;
    int colourFlag1 = 0;
    int colourFlag2 = 0;
};

// What became of one raw database.
struct BATCH_FILE_SUMMARY {
    std::string file;
    std::string results;        // the results database written to (or aimed at)
    std::string error;          // the file could not be loaded or saved at all
    long recordCount = 0;       // records in the raw database
    long selected = 0;          // records asked for
    long processed = 0;
    long saved = 0;
    int version = -1;           // GET_VERSION of the library
    std::vector<BATCH_RECORD_NOTE> skipped;   // not passed to the library
    std::vector<BATCH_RECORD_NOTE> failed;    // the library call or the save failed
    std::vector<BATCH_RECORD_NOTE> warnings;  // processed, with a remark
    std::vector<BATCH_RECORD_NOTE> withheld;  // processed, flagged by the library, not saved
    std::vector<BATCH_RECORD_FLAGS> flags;    // every processed record
};

class CBatchProcessor {
public:
    explicit CBatchProcessor(const BATCH_OPTIONS& options);
    ~CBatchProcessor();
    CBatchProcessor(const CBatchProcessor&) = delete;
    CBatchProcessor& operator=(const CBatchProcessor&) = delete;

    // Reads prm.ini (with the --set overrides), Config_ID.xls, stations.ini
    // and the atmosphere model of the program folder and loads the library.
    // Returns false with the reason in why; code is 2 for a usage error (an
    // unknown --set key or a value that is no number, a --params file that
    // cannot be read or names an unknown column or holds a value that is no
    // number, a --params file without a "file" column for several raw
    // databases), else 1.
    bool Start(std::string& why, int& code);

    // Progress of the current file: records done of total.
    using Progress = std::function<void(long done, long total)>;
    // Immediate messages (a record that failed and why), one line each.
    using Message = std::function<void(const std::string& line)>;

    BATCH_FILE_SUMMARY ProcessFile(const std::string& path, const Progress& progress, const Message& message);

    // The program folder in use, ending in '/'.
    const std::string& ProgramDir() const { return m_programDir; }

private:
    struct RESULT;
    bool ApplySetting(const std::string& key, const std::string& value, std::string& why);
    bool EnsureLibrary(std::string& why);
    void SaveRows(CDaoFile& raw, const RAW_HEADER& header, const std::vector<RESULT>& results,
                  BATCH_FILE_SUMMARY& s, const Message& message);
    bool OpenResultsWaiting(CDaoFile& db, std::string& path, std::string& why);

    BATCH_OPTIONS m_options;
    std::string m_programDir;
    std::string m_libraryPath;
    ORV_SETTINGS m_settings;
    _PARAM m_defaultParams;
    _PARAM m_currentParams;
    CRFieldCatalog m_rawFields;
    CPFieldCatalog m_resultFields;
    CDaoFile m_configBook{true};
    std::vector<std::string> m_configIds;
    CAtm m_atm;
    CDensityCache m_densityCache;
    std::unique_ptr<CStationList> m_stations;
    CFortDLL m_library;
    CParamsTable m_params;
    BOUND_CHOICE m_left, m_right;
};
