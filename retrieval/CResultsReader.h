#pragma once
// Reading a results database: its General row and its saved profiles, each
// row of "Specific" decoded into the values the program stores (by their
// names, not by the generic column names TEXT_01, FLOAT_13, ...), the packed
// "Data" and "LidarRatio" arrays unpacked, and the height of every element.
//
// The file is read in place through the engine's unlocked read-only open,
// or from a snapshot (its bytes copied into memory by a plain read-only
// open). Neither takes a lock, so a file that another process holds under
// its exclusive lock (the window keeps its month's file open from start-up
// to exit) can be read while it is held, and the reader never keeps the
// holder out.
//
// Reading in place copies nothing, but a holder may append while we read.
// The file's identity, size and change times are noted before it is opened;
// Changed() compares them again. ReadAll checks them after its pass and,
// when the file changed meanwhile, reads it again from a snapshot; callers
// that read in passes of their own do the same with Changed() and
// ReopenAsSnapshot() at the end of each pass. A snapshot is taken again
// when the file changed while it was being copied (an append of a batch run
// in between), so the rows read are those of one moment either way.
//
// Every failure throws CDaoException with a text that names the file and
// what is wrong: not a database, a missing table or column (a raw database
// lacks the results columns), a damaged page or row.
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CJetDatabase;
class CJetTable;
class CJetCursor;
struct CJetValue;

// The one row of "General".
struct RESULTS_GENERAL {
    std::string fileName;   // "FileName" (TEXT_01): the results name
    std::string location;   // "Location" (TEXT_02)
    std::string manager;    // "Manager" (TEXT_03)
};

// One saved profile: a row of "Specific". Text and numbers that the row
// does not hold (NULL) read as empty texts and zeros, except the values the
// writer leaves out on purpose, which are optional.
struct RESULTS_PROFILE {
    long nRow = 0;                  // 0-based position in the order of "Specific"

    // texts
    std::string local;              // "Local" (TEXT_02): results name "." row number
    std::string source;             // "Source" (TEXT_01): the raw "Local ID"
    std::string mode;               // "Mode" (TEXT_03)
    std::string area;               // "Area" (TEXT_04), never written
    std::string items;              // "Items" (TEXT_05)
    std::string system;             // "System" (TEXT_06)
    std::string original;           // "Original" (TEXT_07): station code
    std::string evaluation;         // "Evaluation" (TEXT_08)
    std::string place;              // "Place" (TEXT_09): station name
    std::string molTable;           // "MolTable" (TEXT_10)
    std::string joined;             // "Joined" (TEXT_11): "Joined" or empty
    std::string notes;              // "Notes" (MEMO_01)

    // dates: days since 30 December 1899 (station clock, no zone)
    double date = 0;                // "Date" (DATE_01), midnight of the start
    double time = 0;                // "Time" (TIME_01), start time of day
    double stopDate = 0;            // "StopDate" (DATE_02)
    double stopTime = 0;            // "StopTime" (TIME_02)
    double timePoint = 0;           // "TimePoint" (DATE_04): raw General TimePoint

    // 16-bit integers
    int versionDll = 0;             // "VersionDll" (SHORT_11)
    int polarization = 0;           // "Polarization" (SHORT_12)
    int left = 0;                   // "Left" (SHORT_01): first bin
    int right = 0;                  // "Right" (SHORT_02): last bin
    int refferer = 0;               // "Refferer" (SHORT_03): reference bin
    int rd1 = 0, rd2 = 0;           // "RD1", "RD2" (SHORT_04, SHORT_05)
    int rg1 = 0, rg2 = 0, rg3 = 0;  // "RG1" ... "RG3" (SHORT_06 ... SHORT_08)
    int delim = 0;                  // "Delim" (SHORT_09)
    int gate = 0;                   // "Gate" (SHORT_10)
    long flashes = 0;               // "Flashes" (LONG_01)

    // 32-bit reals
    float lambda = 0;               // "Lambda" (FLOAT_01), nm
    float step = 0;                 // "Step" (FLOAT_02), m
    float zenith = 0;               // "Zenith" (FLOAT_03), degrees
    float azimuth = 0;              // "Azimuth" (FLOAT_04), degrees
    float altitude = 0;             // "Altitude" (FLOAT_05), m above sea level
    float longitude = 0;            // "Longitude" (FLOAT_06), degrees
    float latitude = 0;             // "Latitude" (FLOAT_07), degrees
    float lr = 0;                   // "LR" (FLOAT_08), sr
    float lre = 0;                  // "LRE" (FLOAT_09)
    float rb = 0;                   // "RB" (FLOAT_10)
    float rmsRb = 0;                // "RMS RB" (FLOAT_11)
    float rmsMol = 0;               // "RMS Mol" (FLOAT_12)
    float integral = 0;             // "Integral" (FLOAT_13)
    std::optional<float> optim;     // "Optim" (FLOAT_14), only for calibrated runs
    float startJulianDay = 0;       // "StartJulianDay" (FLOAT_15)

    // The processing library's status flags: BOOL_01 BadParameters,
    // BOOL_02 RetrievalFault, BOOL_03 Calibrated, SHORT_13 ColourFlag1,
    // SHORT_14 ColourFlag2. A row records them when its ColourFlag1 is not
    // NULL (writers that store the flags store all five; older rows leave
    // the short columns NULL, and their Boolean columns read false).
    bool hasFlags = false;
    int badParameters = 0, retrievalFault = 0, calibrated = 0;
    int colourFlag1 = 0, colourFlag2 = 0;

    // Unpacked "Data": backscatter[j] and error[j] belong to bin left + j;
    // "LidarRatio": lidarRatio[j] to the same bin. The element count is
    // taken from the arrays themselves; problem says when they disagree
    // with Right - Left + 1 or with each other (empty when they agree).
    std::vector<float> backscatter;  // m-1 sr-1
    std::vector<float> error;        // m-1 sr-1
    std::vector<float> lidarRatio;   // sr
    std::string problem;
    // The element count of "Data" (its bytes / 8), also when the arrays
    // were not unpacked (ReadNext without profiles).
    size_t storedLevels = 0;

    size_t Levels() const { return backscatter.size(); }
    // Start date and time of day together (days since 30 December 1899).
    double StartDateTime() const;
    // The same as seconds since 1970-01-01 00:00:00 of the station clock.
    double StartEpochSeconds() const;
    // Element j: range along the line of sight (Left + j) x Step, m; height
    // above the station range x cos(Zenith); above sea level that plus
    // Altitude.
    double Range(size_t j) const { return (static_cast<double>(left) + static_cast<double>(j)) * static_cast<double>(step); }
    double Height(size_t j) const { return Range(j) * std::cos(static_cast<double>(zenith) * M_PI / 180.0); }
    double HeightAsl(size_t j) const { return Height(j) + static_cast<double>(altitude); }
};

class CResultsReader {
public:
    enum class Access { InPlace, Snapshot };
    // Opens path (in place, or from a snapshot) and checks that it is a
    // results database: tables "General" and "Specific" with the results
    // columns. Throws CDaoException naming the file and what is missing.
    explicit CResultsReader(const std::string& path, Access access = Access::InPlace);
    ~CResultsReader();
    CResultsReader(const CResultsReader&) = delete;
    CResultsReader& operator=(const CResultsReader&) = delete;

    const std::string& Path() const { return m_path; }
    // The General row (empty texts when the table has no row).
    const RESULTS_GENERAL& General() const { return m_general; }
    // The number of rows of "Specific".
    long GetRowCount();

    // Row by row in the order of "Specific": the next row into out (whose
    // storage is reused); false after the last row. A row whose values
    // cannot be decoded throws CDaoException naming the row; the next call
    // goes on with the row after it.
    bool ReadNext(RESULTS_PROFILE& out);
    // The same without unpacking the arrays (left empty; storedLevels and
    // problem are set as with them): for a first pass over many rows.
    bool ReadNextWithoutProfiles(RESULTS_PROFILE& out);
    // Back to the first row.
    void Rewind();
    // Every row, in order, all of one moment (see above).
    std::vector<RESULTS_PROFILE> ReadAll();

    // Whether the file read in place changed (was written, grew, was
    // replaced) since it was opened; always false for a snapshot.
    bool Changed() const;
    // Reads from a snapshot of the file as it stands now, from the first row.
    void ReopenAsSnapshot();
    bool IsSnapshot() const { return m_access == Access::Snapshot; }

    // The stored columns of "Specific" in the order of its definition, and
    // the value of column i of the row ReadNext read last as the engine
    // decodes it (for copying a row whole, spare columns included).
    std::vector<std::string> ColumnNames() const;
    const CJetValue& StoredValue(size_t column);

private:
    // The file's identity, size and change times, to notice a change.
    struct Stamp {
        unsigned long dev = 0, ino = 0;
        long long size = 0, mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp StampOf(const std::string& path);
    void OpenDatabase();
    void CheckColumns();
    bool Read(RESULTS_PROFILE& out, bool withProfiles);

    std::string m_path;
    Access m_access;
    Stamp m_stamp;            // noted before the in-place open
    std::unique_ptr<CJetDatabase> m_db;
    std::unique_ptr<CJetTable> m_table;
    std::unique_ptr<CJetCursor> m_cursor;
    RESULTS_GENERAL m_general;
    long m_next = 0;          // rows read since the first
    bool m_onRow = false;     // the cursor stands on the row read last
    std::vector<int> m_col;   // column position of each value read, by slot
};

// Unpacks a little-endian float32 array (the packing of "Data" and
// "LidarRatio"); trailing bytes that make no whole value are ignored.
std::vector<float> UnpackFloats(const uint8_t* data, size_t size);
