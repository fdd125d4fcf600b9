// The results writer: files made by OpenResultsFile and rows saved by
// SaveResultRow, read back by our engine (exact values) and by mdbtools and
// mdb-reader (the values a user's reader sees).
#include "tests/database/jet/JetTestUtil.h"
#include "tests/retrieval/results/ResultsTestKit.h"

#include "base/OrvLog.h"
#include "base/StrFormat.h"
#include "database/CDaoException.h"
#include "database/CDaoFile.h"
#include "database/CPFieldCatalog.h"
#include "database/CRFieldCatalog.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetTable.h"
#include "retrieval/CStationList.h"
#include "retrieval/ResultsRow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace jettest;
using namespace resultstest;

namespace {

// The name FormatResultsName gives for location "XY", April 2010 and executive 1. Saved rows
// extend it with a dot and their number, as in "XY1004$0001.000".
const char* const kName = "XY1004$0001";

// The raw measurements of the tests' raw database, by record position.
std::vector<RAW_RECORD> RawRecords()
{
    // The order matters: RowCase::record is an index into this list and also the position of the
    // row in the raw file. The ids cover a code in capitals, one in small letters, one with no
    // hyphen and one that starts with a two-byte UTF-8 letter. The literal of that last one is
    // split in two because a hex escape takes every hex digit that follows, so the "1" would
    // otherwise become part of it. Record 2 runs past midnight, so its start and stop dates
    // differ.
    return {
        {"MS-0001", Date(2010, 4, 15, 14, 30, 5), Date(2010, 4, 15, 14, 50, 7), "Analog", 1, 0.5f, 105.604f, 19.1f, 47.5f},
        {"ab-0002", Date(2010, 4, 16, 6, 0, 0), Date(2010, 4, 16, 6, 20, 0), "Photon counting", 0, 135.25f, 106.25f, -3.7f, 40.4f},
        {"zz-0003", Date(2010, 4, 17, 23, 59, 59), Date(2010, 4, 18, 0, 19, 59), "Analog", 2, 270.0f, 107.999f, 0.0f, -33.9f},
        {"ms0004", Date(2010, 4, 18, 12, 0, 0), Date(2010, 4, 18, 12, 5, 0), "Mixed", -1, 10.0f, 108.5f, 151.2f, -33.87f},
        {"\xc3\x9c" "1-0005", Date(2010, 4, 19, 1, 2, 3), Date(2010, 4, 19, 2, 3, 4), "", 3, 1.0f, 109.04f, 2.5f, 48.9f},
        {"MS-0006", Date(2010, 4, 20, 9, 9, 9), Date(2010, 4, 20, 9, 29, 9), "Analog", 1, 45.0f, 110.38f, 19.1f, 47.5f},
    };
}

class ResultsWriter : public ::testing::Test {
protected:
    // The raw database is left open on "Specific", the table from which SaveResultRow takes the
    // raw half of a row. A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        rawPath = tmp.File("MS1004#15.mdb");
        WriteRawDatabase(rawPath, RawRecords());
        ASSERT_TRUE(raw.OpenFile(rawPath));
        raw.OpenTable("Specific");
        // The station list leaves its own stations.ini in the folder. The tests that count
        // directory entries rely on this: raw database and ini make two before a results file
        // exists.
        stations = std::make_unique<CStationList>(tmp.File("stations.ini"));
        state.resultsName = kName;
        state.timePoint = Date(2010, 4, 15);
        state.system = "Test lidar";
        state.atmosphereMode = 0;
        // A borrowed pointer: the fixture owns the list through the unique_ptr and must keep it
        // for as long as rows are saved with this state.
        state.stations = stations.get();
    }
    // Must be the path that OpenResultsFile forms from the folder and the name, since the tests
    // open, patch and delete the file through it.
    std::string ResultsPath() const { return tmp.File(std::string(kName) + ".mdb"); }
    // Creates the file on the first call and reopens it on later ones. "XY" and "Manager 7" end up
    // in TEXT_02 and TEXT_03 of the one "General" row.
    void Open(CDaoFile& db) { OpenResultsFile(db, tmp.Path(), kName, "XY", "Manager 7", resultFields); }
    // SaveResultRow wants the backscatter and error values of the interval alone, while the entry
    // holds its arrays for N1 ... N2. Both are therefore cut to Right - Left + 1 values first; for
    // 200 ... 3000 that is 2801 each.
    void Save(CDaoFile& db, const _PARAM_ENTRY& e)
    {
        const std::vector<double> b = IntervalOf(e, e.backscatter), err = IntervalOf(e, e.error);
        SaveResultRow(db, raw, rawFields, resultFields, e, b, err, state);
    }
    // The rows of a table as each reader exports them.
    struct Exports {
        std::vector<CJson> mdbJson, mdbReader;
    };
    // Uses EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
    // returns a value. After a failed export the lists may be short, so callers check their sizes
    // before they index them.
    Exports Export(const std::string& table)
    {
        Exports x;
        RunResult mj = MdbJsonExport(ResultsPath(), table);
        EXPECT_EQ(mj.status, 0) << "mdb-json " << table;
        x.mdbJson = ParseLines(mj.out);
        RunResult mr = MdbReaderExport(ResultsPath(), table);
        EXPECT_EQ(mr.status, 0) << "mdb-reader " << table;
        x.mdbReader = ParseLines(mr.out);
        return x;
    }
    // Both readers are needed for the cross-checks. The tests finish the checks with our own
    // engine first, so those still count on a machine without the readers.
    bool Oracles() const { return HaveMdbTools() && HaveMdbReader(); }

    // Declared first and so destroyed last, after the raw database and the station list whose
    // files lie in this folder.
    TempDir tmp;
    std::string rawPath;
    CDaoFile raw;
    CRFieldCatalog rawFields;
    CPFieldCatalog resultFields;
    std::unique_ptr<CStationList> stations;
    RESULTS_STATE state;
};

// One saved record and what its row must hold.
struct RowCase {
    const char* what;
    // Position in RawRecords(). EntryFor also derives the four library flags from it.
    int record;
    int n1, n2, left, right;
    int version;
    int calibrated;
    // The sign decides what the row holds, whatever calibrated says. From zero upwards, FLOAT_08
    // and FLOAT_10 take the calibration values and FLOAT_14 holds calTau itself; below zero they
    // take p and br, and FLOAT_14 has no value.
    double calTau;
    int joined;
    const char* notes;
    int atmosphereMode;
    // expected texts
    const char* evaluation;
    const char* original;
    const char* place;
    const char* molTable;   // nullptr: no value
    // Size of OLE_01: backscatter and error, each four bytes per bin, so 8 * (Right - Left + 1).
    // The interval 100 ... 102 has 3 bins and gives 24.
    int dataBytes;
};

// The cases cross the choices on purpose: calibrated with a negative calTau, uncalibrated with a
// positive one, and a calTau of exactly 0, which still counts as a value. Station codes "MS" and
// "ms" must find the same place, an unlisted code gives "Unknown", and atmosphere mode 9 has no
// model table.
const RowCase kRowCases[] = {
    {"calibrated, version 5", 0, 0, 3999, 200, 3000, 5, 1, 0.35, 0, "", 0,
     "Klett & calibration by radiometer data", "MS", "Marsden Hill, Estmark", "Standard", 8 * 2801},
    {"uncalibrated, version 3", 1, 10, 2009, 10, 2009, 3, 0, -1.0, 0, "", 1,
     "Klett", "ab", "Aldburg, Norland", "CIRA", 8 * 2000},
    {"joined with notes, version 1", 2, 0, 999, 5, 900, 1, 1, -0.5, 1, "Cirrus near 9 km; \xc3\xbc", 2,
     "Iteration", "zz", "Unknown", "Custom", 8 * 896},
    {"interval 100 ... 102, version 2", 3, 50, 300, 100, 102, 2, 1, 0.0, 0, "", 0,
     "Fernald", "ms", "Marsden Hill, Estmark", "Standard", 24},
    {"non-ASCII station code, version 7", 4, 0, 99, 0, 99, 7, 0, 2.5, 0, "x", 9,
     "Klett", "\xc3\x9c" "1", "Unknown", nullptr, 8 * 100},
    {"Left above 32767", 5, 39990, 40100, 40000, 40003, 5, 0, 0.1, 0, "", 1,
     "Klett", "MS", "Marsden Hill, Estmark", "CIRA", 32},
};

// Depends on nothing but its arguments, so a test that reads a row back can build the same entry
// again from the case and the seed instead of keeping it.
_PARAM_ENTRY EntryFor(const RowCase& c, int seed)
{
    _PARAM_ENTRY e = MakeEntry(c.record, c.n1, c.n2, c.left, c.right, seed);
    e.nVersion = c.version;
    e.param.Calibrated = c.calibrated;
    e.param.CalTau = c.calTau;
    e.param.Joined = c.joined;
    // The library's flags vary from case to case, each of -1, 0, +1 seen.
    e.param.BadParameters = c.record % 2;
    // By record % 3, the fault flag and the two colour flags are 1, -1, 1 for remainder 0, then 0,
    // 0, 0 for 1, then 0, 1, -1 for 2.
    e.param.RetrievalFault = c.record % 3 == 0 ? 1 : 0;
    e.param.ColourFlag1 = c.record % 3 - 1;
    e.param.ColourFlag2 = 1 - c.record % 3;
    // The notes are a fixed array: strncpy fills the space after a shorter text with zeros, and
    // the size less one keeps it off the last byte.
    std::strncpy(e.notes, c.notes, sizeof e.notes - 1);
    return e;
}

// The row Save DB must write for an entry, written out field by field from
// the row table: 16-bit values as their low 16 bits, reals rounded to
// single precision, conditional fields left out.
std::string ExpectedRow(const RowCase& c, const _PARAM_ENTRY& e, const RAW_RECORD& r, int rowsBefore,
                        const RESULTS_STATE& s)
{
    const _PARAM& P = e.param;
    // A value above 32767 wraps to a negative one: 40000 is 0x9C40 and becomes 40000 - 65536 =
    // -25536.
    auto low16 = [](int v) { return double(int16_t(uint16_t(uint32_t(v) & 0xFFFF))); };
    // The columns hold single precision, so the expected number must be rounded the same way
    // before it is printed with 17 digits: 0.35 has to read as about 0.34999999404, not 0.35.
    auto single = [](double v) { return double(float(v)); };
    JsonRow row;
    // The number in TEXT_02 is the count of rows already stored, so the first row ends in ".000".
    // The width is a minimum; larger numbers simply grow longer.
    row.Text("TEXT_01", r.localId)
        .Text("TEXT_02", std::string(kName) + "." + StrFormat("%03d", rowsBefore))
        .Text("TEXT_03", r.mode)
        .Text("TEXT_05", "Backscatter; ErrorBackscatter")
        .Text("TEXT_06", s.system)
        .Text("TEXT_07", c.original)
        .Text("TEXT_08", c.evaluation)
        .Text("TEXT_09", c.place);
    if (c.molTable)
        row.Text("TEXT_10", c.molTable);
    // A row that is not joined has no TEXT_11 at all, rather than an empty one, so the field must
    // be missing from the expected line too.
    if (c.joined)
        row.Text("TEXT_11", "Joined");
    // Azimuth, longitude, latitude and, further down, the Julian value come from the raw record,
    // where they are floats already and need no rounding. The other reals are doubles of the
    // processed entry.
    row.Number("FLOAT_01", single(P.Lambda))
        .Number("FLOAT_02", single(P.Step))
        .Number("FLOAT_03", single(P.Zenith))
        .Number("FLOAT_04", r.azimuth)
        .Number("FLOAT_05", single(P.Altitude))
        .Number("FLOAT_06", r.longitude)
        .Number("FLOAT_07", r.latitude)
        .Number("FLOAT_08", single(c.calTau >= 0 ? P.CalLidarRatio : P.p))
        .Number("FLOAT_09", single(P.teta))
        .Number("FLOAT_10", single(c.calTau >= 0 ? P.CalBackscatter : P.br))
        .Number("FLOAT_11", single(P.dbr))
        .Number("FLOAT_12", single(P.fi))
        .Number("FLOAT_13", single(P.Integral));
    if (c.calTau >= 0)
        row.Number("FLOAT_14", single(c.calTau));
    // A raw time is split at the whole day. The start 2010-04-15 14:30:05 gives that date at
    // midnight in DATE_01 and the fraction 52205 / 86400, about 0.6042, in TIME_01.
    row.Number("FLOAT_15", r.julian)
        .Number("SHORT_01", low16(P.Left))
        .Number("SHORT_02", low16(P.Right))
        .Number("SHORT_03", low16(P.nr))
        .Number("SHORT_04", low16(P.RD1))
        .Number("SHORT_05", low16(P.RD2))
        .Number("SHORT_06", low16(P.RG1))
        .Number("SHORT_07", low16(P.RG2))
        .Number("SHORT_08", low16(P.RG3))
        .Number("SHORT_09", low16(P.PD))
        .Number("SHORT_10", low16(P.PG))
        .Number("SHORT_11", low16(c.version))
        .Number("SHORT_12", r.polar)
        .Number("SHORT_13", P.ColourFlag1)
        .Number("SHORT_14", P.ColourFlag2)
        .Number("LONG_01", P.Flashes)
        .Date("DATE_01", std::floor(r.start))
        .Date("DATE_02", std::floor(r.stop))
        .Date("DATE_04", s.timePoint)
        .Date("TIME_01", r.start - std::floor(r.start))
        .Date("TIME_02", r.stop - std::floor(r.stop));
    if (*c.notes)
        row.Text("MEMO_01", c.notes);
    // All backscatter values come first and all error values after them, not in pairs, which is
    // the order TEXT_05 names. The lidar ratio goes alone into OLE_02, which is thus half as long.
    std::vector<double> data = IntervalOf(e, e.backscatter);
    const std::vector<double> err = IntervalOf(e, e.error);
    data.insert(data.end(), err.begin(), err.end());
    row.Binary("OLE_01", Floats(data)).Binary("OLE_02", Floats(IntervalOf(e, e.lidarRatio)));
    // The library's flags: BadParameters, RetrievalFault, Calibrated. A Jet
    // Boolean lives in the row's null mask and cannot hold "no value": the
    // other spare Boolean columns, never written, read as false.
    row.Number("BOOL_01", P.BadParameters ? 1 : 0)
        .Number("BOOL_02", P.RetrievalFault ? 1 : 0)
        .Number("BOOL_03", P.Calibrated ? 1 : 0);
    for (int k = 4; k <= 8; ++k)
        row.Number(StrFormat("BOOL_%02d", k), 0);
    return row.Line();
}

} // namespace

TEST_F(ResultsWriter, EveryValueOfASavedRowIsWhatTheRowTableSays)
{
    // Kept outside the block below so that the expected lines outlive the database object, which
    // must be closed before the other readers open the file.
    std::vector<std::string> expected;
    {
        CDaoFile db;
        Open(db);
        int k = 0;
        for (const RowCase& c : kRowCases) {
            SCOPED_TRACE(c.what);
            const _PARAM_ENTRY e = EntryFor(c, k);
            // The mode belongs to the shared state and not to the entry, so it is set before each
            // save, and the same state then goes to ExpectedRow.
            state.atmosphereMode = c.atmosphereMode;
            Save(db, e);
            expected.push_back(ExpectedRow(c, e, RawRecords()[size_t(c.record)], k, state));
            ++k;
        }
        db.Close();
    }

    // Our engine, exactly: the stored kinds and bytes.
    {
        CDaoFile db;
        ASSERT_TRUE(db.OpenFile(ResultsPath()));
        db.OpenTable("Specific");
        // Fatal on a wrong count, because the loop moves to one row per case.
        ASSERT_EQ(db.GetRecordCount(), long(std::size(kRowCases)));
        int k = 0;
        for (const RowCase& c : kRowCases) {
            SCOPED_TRACE(c.what);
            db.MoveTo(k);
            const _PARAM_ENTRY e = EntryFor(c, k);
            EXPECT_EQ(db.GetShort("SHORT_01"), int16_t(uint16_t(c.left & 0xFFFF)));
            EXPECT_EQ(db.GetShort("SHORT_02"), int16_t(uint16_t(c.right & 0xFFFF)));
            EXPECT_EQ(db.GetFloat("FLOAT_01"), float(e.param.Lambda));
            EXPECT_EQ(db.GetFloat("FLOAT_13"), float(e.param.Integral));
            EXPECT_EQ(db.GetLong("LONG_01"), e.param.Flashes);
            CVariant data, ratio;
            db.GetVariant("OLE_01", data);
            db.GetVariant("OLE_02", ratio);
            EXPECT_EQ(int(data.BytesVal().size()), c.dataBytes);
            EXPECT_EQ(ratio.BytesVal().size() * 2, data.BytesVal().size());
            // GetString gives the text "NULL" for a column without a value, so these checks tell
            // an absent value from an empty text.
            EXPECT_EQ(db.GetString("TEXT_04"), "NULL");   // "Area" is never written
            EXPECT_EQ(db.GetString("TEXT_12"), "NULL");   // nor any spare column
            EXPECT_EQ(db.GetString("DATE_03"), "NULL");   // "CDate"
            ++k;
        }
    }
    // Left = 40000 reads back as the signed 16-bit -25536.
    EXPECT_EQ(int16_t(uint16_t(40000 & 0xFFFF)), -25536);

    // Both independent readers: every field of every row, and nothing more.
    if (!Oracles()) {
        ORACLE_OR_SKIP(false, "mdbtools and mdb-reader");
    }
    const Exports x = Export("Specific");
    ASSERT_EQ(x.mdbReader.size(), expected.size());
    ASSERT_EQ(x.mdbJson.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(kRowCases[k].what);
        const CJson want = CJson::Parse(expected[k]);
        EXPECT_EQ(CompareRows(want, x.mdbReader[k]), "") << "mdb-reader";
        EXPECT_EQ(CompareRows(want, x.mdbJson[k], true), "") << "mdb-json";
    }
}

// The first open creates the tables and the "General" row and one result is saved. The second open
// must find all of it and add nothing, which the counts of both tables show.
TEST_F(ResultsWriter, ANewFileHasItsTablesAndItsGeneralRowAndASecondOpenAddsNone)
{
    {
        CDaoFile db;
        Open(db);
        // Left on "Specific": 117 columns of the catalogue's types, the time
        // columns as dates.
        ASSERT_EQ(db.GetFieldCount(), 117);
        for (int i = 0; i < 117; ++i) {
            CDaoFieldInfo info;
            db.GetFieldInfo(i, info);
            SCOPED_TRACE(info.m_strName);
            EXPECT_EQ(info.m_strName, resultFields.GetSpecificColumnName(i));
            const short type = resultFields.GetSpecificType(i);
            // The catalogue may call a column dbTime, but it is stored as dbDate; every other type
            // must come out unchanged.
            EXPECT_EQ(info.m_nType, type == dbTime ? short(dbDate) : type);
            // Goes by the column's name alone, so it would also notice a catalogue that gave a
            // time column some other type.
            if (info.m_strName.rfind("TIME_", 0) == 0) {
                EXPECT_EQ(info.m_nType, dbDate);
            }
        }
        EXPECT_EQ(db.GetRecordCount(), 0);
        Save(db, EntryFor(kRowCases[0], 0));
    }
    {
        CDaoFile db;
        Open(db);   // the same month: the same file
        EXPECT_EQ(db.GetRecordCount(), 1);
        db.OpenTable("General");
        EXPECT_EQ(db.GetRecordCount(), 1);
        EXPECT_EQ(db.GetFieldCount(), 3);
        EXPECT_EQ(db.GetString("TEXT_01"), kName);
        EXPECT_EQ(db.GetString("TEXT_02"), "XY");
        EXPECT_EQ(db.GetString("TEXT_03"), "Manager 7");
    }
    // Also shows that neither creating nor reopening leaves a temporary or lock file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Path()), {}), 3);   // raw, ini, results

    if (!Oracles()) {
        ORACLE_OR_SKIP(false, "mdbtools and mdb-reader");
    }
    EXPECT_EQ(MdbToolsTables(ResultsPath()), (std::vector<std::string>{"General", "Specific"}));
    EXPECT_EQ(MdbReaderTables(ResultsPath()), (std::vector<std::string>{"General", "Specific"}));
    const Exports g = Export("General");
    const CJson want = CJson::Parse(JsonRow().Text("TEXT_01", kName).Text("TEXT_02", "XY").Text("TEXT_03", "Manager 7").Line());
    ASSERT_EQ(g.mdbReader.size(), 1u);
    ASSERT_EQ(g.mdbJson.size(), 1u);
    EXPECT_EQ(CompareRows(want, g.mdbReader[0]), "");
    EXPECT_EQ(CompareRows(want, g.mdbJson[0], true), "");
    // Both readers take the time columns for dates.
    RunResult types = jettest::Run(
        "node -e " +
        Shell("const M=require(process.argv[1]+'/mdb-reader').default;"
              "const t=new M(require('fs').readFileSync(process.argv[2])).getTable('Specific');"
              "for(const c of t.getColumns())console.log(c.name+' '+c.type)") +
        " " + Shell(NodeModules()) + " " + Shell(ResultsPath()));
    // With "node -e" there is no script path in process.argv, so argv[1] is the modules folder and
    // argv[2] the database.
    ASSERT_EQ(types.status, 0);
    for (int k = 1; k <= 8; ++k)
        EXPECT_NE(types.out.find(StrFormat("TIME_%02d datetime\n", k)), std::string::npos) << types.out;
    // The line end is part of the searched text so that a longer type name with the same beginning
    // does not pass.
    EXPECT_NE(types.out.find("OLE_02 ole\n"), std::string::npos) << types.out;
    RunResult schema = jettest::Run("mdb-schema " + Shell(ResultsPath()) + " -T Specific");
    ASSERT_EQ(schema.status, 0);
    for (int k = 1; k <= 8; ++k) {
        const std::string col = StrFormat("[TIME_%02d]", k);
        const size_t at = schema.out.find(col);
        // Must be fatal: substr below would throw if it were given npos as its start.
        ASSERT_NE(at, std::string::npos) << col;
        // Cut to the rest of this column's line, so that the DateTime of a neighbouring column
        // cannot satisfy the check.
        const std::string line = schema.out.substr(at, schema.out.find('\n', at) - at);
        EXPECT_NE(line.find("DateTime"), std::string::npos) << line;
    }
}

// Three rows are saved in one session and a fourth after reopening. It must become ".003", so the
// number has to come from the file and not from a counter that lives with the open database.
TEST_F(ResultsWriter, RowsAreNumberedFromTheRowCountAndALaterOpenContinues)
{
    {
        CDaoFile db;
        Open(db);
        for (int k = 0; k < 3; ++k)
            Save(db, EntryFor(kRowCases[k], k));
    }
    {
        CDaoFile db;
        Open(db);
        Save(db, EntryFor(kRowCases[3], 3));
    }
    const std::vector<std::string> want = {"XY1004$0001.000", "XY1004$0001.001", "XY1004$0001.002",
                                           "XY1004$0001.003"};
    {
        CDaoFile db;
        ASSERT_TRUE(db.OpenFile(ResultsPath()));
        db.OpenTable("Specific");
        std::vector<std::string> got;
        for (; !db.IsEOF(); db.MoveNext())
            got.push_back(db.GetString("TEXT_02"));
        EXPECT_EQ(got, want);
    }
    if (!Oracles()) {
        ORACLE_OR_SKIP(false, "mdbtools and mdb-reader");
    }
    const Exports x = Export("Specific");
    for (const auto* rows : {&x.mdbJson, &x.mdbReader}) {
        std::vector<std::string> got;
        // A row without TEXT_02 gives an empty text here, which shows up as a difference in the
        // comparison instead of a null dereference.
        for (const CJson& r : *rows)
            got.push_back(r.Find("TEXT_02") ? r.Find("TEXT_02")->text : "");
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(Export("General").mdbReader.size(), 1u);
}

// The count behind "Local" comes from the table's pages at open, not from
// the count stored in the table definition (stale after a program was
// killed between a row and its count, or wrong in a damaged file).
TEST_F(ResultsWriter, ANumberingOpenCountsTheRowsNotTheStoredCount)
{
    {
        CDaoFile db;
        Open(db);
        for (int k = 0; k < 3; ++k)
            Save(db, EntryFor(kRowCases[k], k));
    }
    uint32_t tdef = 0;
    uint32_t pageSize = 0;
    {
        // The block ends before the file is patched, so this database object is gone by the time
        // the bytes are changed from outside.
        auto jet = CJetDatabase::Open(ResultsPath());
        tdef = jet->FindTable("Specific")->TdefPage();
        pageSize = jet->File().PageSize();
        EXPECT_EQ(jet->OpenTable("Specific")->Def().numRows, 3u);
    }
    long rows = 3;
    // One count below the true one at zero, one slightly too low and one far too high. Each pass
    // also adds a row, so the true counts are 3, 4 and 5 and the new names must end in ".003",
    // ".004" and ".005"; the stored counts would give ".000", ".001" and ".999".
    for (uint32_t stored : {0u, 1u, 999u}) {
        SCOPED_TRACE(stored);
        {
            const int fd = ::open(ResultsPath().c_str(), O_RDWR);
            ASSERT_GE(fd, 0);
            // Least significant byte first, as the definition page stores it: 999 is 0x3E7 and
            // becomes E7 03 00 00.
            uint8_t le[4] = {uint8_t(stored), uint8_t(stored >> 8), uint8_t(stored >> 16), uint8_t(stored >> 24)};
            ASSERT_EQ(pwrite(fd, le, 4, off_t(tdef) * pageSize + 16), 4);   // the row count of a Jet 4 definition
            ::close(fd);
            // Confirms that the patch hit the field the engine reads; otherwise the checks below
            // would pass without testing anything.
            EXPECT_EQ(CJetDatabase::Open(ResultsPath())->OpenTable("Specific")->Def().numRows, stored);
        }
        CDaoFile db;
        Open(db);
        EXPECT_EQ(db.GetRecordCount(), rows);
        Save(db, EntryFor(kRowCases[3], 3));
        // Positions start at zero, so the old row count is the position of the row just added.
        db.MoveTo(rows);
        EXPECT_EQ(db.GetString("TEXT_02"), std::string(kName) + StrFormat(".%03ld", rows));
        ++rows;
        EXPECT_EQ(db.GetRecordCount(), rows);
    }
}

TEST_F(ResultsWriter, ValuesThatCannotMakeARowAreRefusedBeforeAnythingIsWritten)
{
    CDaoFile db;
    Open(db);
    struct Bad {
        const char* what;
        int n1, n2, left, right;
        int backscatterValues, errorValues;   // -1: the interval's count
    } cases[] = {
        {"Right below Left", 0, 99, 50, 49, -1, -1},
        {"too few backscatter values", 0, 99, 10, 20, 10, -1},
        {"too many error values", 0, 99, 10, 20, -1, 12},
        {"Left below N1", 10, 99, 5, 20, -1, -1},
        {"Right beyond the lidar ratio profile", 0, 99, 90, 100, -1, -1},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        _PARAM_ENTRY e = MakeEntry(0, c.n1, c.n2, c.left, c.right, 1);
        // The number of bins in the interval. For Right below Left, 49 - 50 + 1 gives 0, so both
        // lists are empty and agree with it, and only the interval itself is left to be refused.
        // In the two count cases the interval 10 ... 20 has 11 bins against 10 or 12 values.
        const size_t n = size_t(std::max(0, c.right - c.left + 1));
        std::vector<double> b(c.backscatterValues < 0 ? n : size_t(c.backscatterValues), 1e-6);
        std::vector<double> err(c.errorValues < 0 ? n : size_t(c.errorValues), 1e-8);
        try {
            // Called directly, because Save would cut both lists from the entry and could not pass
            // a wrong number of values.
            SaveResultRow(db, raw, rawFields, resultFields, e, b, err, state);
            ADD_FAILURE() << "saved";
        } catch (const CDaoException& x) {
            // The reason alone: the callers name the record by its position,
            // so the text carries no second numbering of it.
            EXPECT_EQ(std::string(x.what()).rfind("the re", 0), 0u) << x.what();
            EXPECT_EQ(std::string(x.what()).find("record"), std::string::npos) << x.what();
        }
        // The refusal must leave no started row behind, neither here nor for the row saved after
        // the loop.
        EXPECT_EQ(db.GetRecordCount(), 0);
    }
    // The file is still fine: the next row is the first.
    Save(db, EntryFor(kRowCases[0], 0));
    db.MoveFirst();
    EXPECT_EQ(db.GetString("TEXT_02"), "XY1004$0001.000");
}

TEST_F(ResultsWriter, ResultsNamesThatAreNotPlainFileNamesAreRefused)
{
    for (const char* name : {"", ".", "..", "../XY1004$0001", "a/b", "a\\b", "tab\tname", "nl\nname"}) {
        SCOPED_TRACE(name);
        CDaoFile db;
        EXPECT_THROW(OpenResultsFile(db, tmp.Path(), name, "XY", "M", resultFields), CDaoException);
        EXPECT_FALSE(db.IsOpen());
    }
    // "../XY1004$0001" would have put its file in the parent folder, so that place is checked as
    // well as the test's own folder.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(tmp.Path()).parent_path() / "XY1004$0001.mdb"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Path()), {}), 2);   // raw, ini
}

TEST_F(ResultsWriter, AFileLeftHalfMadeIsCompleted)
{
    struct Half {
        const char* what;
        bool general, generalRow, specific;
    } cases[] = {
        {"no table", false, false, false},
        {"General without its row", true, false, false},
        {"General only", true, true, false},
    };
    for (const Half& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from its own half-made file, not from the one completed in the pass
        // before.
        std::filesystem::remove(ResultsPath());
        {
            CDaoFile db;
            db.CreateFile(ResultsPath());
            if (c.general) {
                db.NewTable("General");
                for (int i = 0; i < resultFields.GetGeneralCount(); ++i)
                    db.AddField(resultFields.GetGeneralColumnName(i), resultFields.GetGeneralType(i),
                                resultFields.GetGeneralSize(i), resultFields.GetGeneralAttributes(i));
                db.AppendTable();
                if (c.generalRow) {
                    db.AddNew();
                    // A text that OpenResultsFile would not write itself. It marks the row, so the
                    // last check can tell a row that was kept from one that was written anew.
                    db.SetString("TEXT_01", "earlier");
                    db.Update();
                }
            }
        }
        CDaoFile db;
        Open(db);
        EXPECT_EQ(db.GetFieldCount(), 117);
        Save(db, EntryFor(kRowCases[0], 0));
        db.OpenTable("General");
        EXPECT_EQ(db.GetRecordCount(), 1);
        EXPECT_EQ(db.GetString("TEXT_01"), c.generalRow ? "earlier" : kName);
    }
}

TEST_F(ResultsWriter, AnUnfinishedNewFileIsReplacedUnlessAnotherCopyHoldsIt)
{
    // The name under which OpenResultsFile builds a new database; once the open succeeds, only the
    // final name may exist.
    const std::string temp = ResultsPath() + ".new";
    {
        std::FILE* f = std::fopen(temp.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("half a database", f);
        std::fclose(f);
    }
    {
        // Held as the engine holds its files: the new file is refused.
        const int fd = ::open(temp.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        // flock locks belong to the open file, not to the process, so this descriptor conflicts
        // with the engine's own one even within a single process. LOCK_NB makes the call fail at
        // once instead of waiting.
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        CDaoFile db;
        try {
            Open(db);
            ADD_FAILURE() << "opened";
        } catch (const CDaoException& x) {
            EXPECT_NE(std::string(x.what()).find("another copy"), std::string::npos) << x.what();
        }
        EXPECT_FALSE(std::filesystem::exists(ResultsPath()));
        ::close(fd);
    }
    // Left by a killed program: replaced, and the log says so once.
    std::vector<std::string> logged;
    const LogSink before = SetLogSink([&](std::string_view line) { logged.emplace_back(line); });
    {
        CDaoFile db;
        Open(db);
        EXPECT_EQ(db.GetFieldCount(), 117);
    }
    EXPECT_FALSE(std::filesystem::exists(temp));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "'" + temp + "': removed an unfinished results database that an interrupted run left behind");
    // A creation with nothing left over says nothing.
    logged.clear();
    std::filesystem::remove(ResultsPath());
    {
        CDaoFile db;
        Open(db);
    }
    SetLogSink(before);
    // The streamed front() is evaluated only when the check fails, that is, when there is a line
    // to show.
    EXPECT_TRUE(logged.empty()) << logged.front();
}

TEST_F(ResultsWriter, AnEngineFailureEndsAtThatRecordAndKeepsTheRowsStoredBefore)
{
    const std::string badRaw = tmp.File("MS1004#16.mdb");
    // This raw database lacks the column "Mode", so the failure comes while the row is being put
    // together and not from the checks of the entry. The exception must name the column.
    WriteRawDatabase(badRaw, RawRecords(), "Mode");
    CDaoFile bad;
    ASSERT_TRUE(bad.OpenFile(badRaw));
    bad.OpenTable("Specific");
    {
        CDaoFile db;
        Open(db);
        Save(db, EntryFor(kRowCases[0], 0));
        Save(db, EntryFor(kRowCases[1], 1));
        const _PARAM_ENTRY e = EntryFor(kRowCases[2], 2);
        const std::vector<double> b = IntervalOf(e, e.backscatter), err = IntervalOf(e, e.error);
        try {
            SaveResultRow(db, bad, rawFields, resultFields, e, b, err, state);
            ADD_FAILURE() << "saved without the raw column";
        } catch (const CDaoException& x) {
            EXPECT_NE(std::string(x.what()).find("'Mode'"), std::string::npos) << x.what();
        }
        // The two earlier rows stay and the failed one is not counted. The same open database then
        // takes the next row at position 2.
        EXPECT_EQ(db.GetRecordCount(), 2);
        Save(db, EntryFor(kRowCases[3], 3));   // the lost row took no number
        db.MoveTo(2);
        EXPECT_EQ(db.GetString("TEXT_02"), "XY1004$0001.002");
    }
    if (!Oracles()) {
        ORACLE_OR_SKIP(false, "mdbtools and mdb-reader");
    }
    const Exports x = Export("Specific");
    EXPECT_EQ(x.mdbJson.size(), 3u);
    EXPECT_EQ(x.mdbReader.size(), 3u);
}

// A full disk (a file-size limit in a child process): saving ends with the
// engine's text at the record that did not fit; the rows before it stay,
// readable by every reader, and saving goes on once there is room.
TEST_F(ResultsWriter, AFullDiskEndsAtTheRecordThatDidNotFit)
{
    {
        CDaoFile db;
        Open(db);
    }
    // Measured once the empty tables exist, so the limit set in the child leaves room for rows and
    // not for the creation.
    const auto size = std::filesystem::file_size(ResultsPath());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The size limit applies to a whole process and a lowered hard limit cannot normally be raised
    // again, so it is set in a child. The parent stays unlimited and can check the file and go on
    // saving.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        // By default this signal ends the process when a write passes the limit. Ignored, the
        // write fails with an error instead, which the engine can report as an exception.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim;
        // The 300 KiB are 307200 bytes. One row of this case carries 22408 + 11204 = 33612 bytes
        // of binary data, so room runs out after about nine rows at the latest.
        lim.rlim_cur = lim.rlim_max = rlim_t(size + 300 * 1024);
        setrlimit(RLIMIT_FSIZE, &lim);
        int saved = 0;
        std::string message;
        try {
            CDaoFile db;
            Open(db);
            // The counter goes up only after Save has returned, so at the exception it holds the
            // number of complete rows. It is also the seed, which lets the parent rebuild the
            // entry of each row.
            for (;; ++saved)
                Save(db, EntryFor(kRowCases[0], saved));
        } catch (const CDaoException& x) {
            message = x.what();
        }
        // The count goes first at its fixed size and the text after it without a length; the
        // parent takes the end of the pipe as the end of the text.
        if (write(fds[1], &saved, sizeof saved) != sizeof saved ||
            write(fds[1], message.data(), message.size()) != ssize_t(message.size()))
            _exit(2);
        // _exit runs no destructors or exit handlers, so the child does not tear down the fixture
        // and its folder, which the parent still uses, nor flush output buffers copied by the
        // fork.
        _exit(0);
    }
    // The parent's copy of the write end has to be closed, or the read loop below would never see
    // the end of the pipe.
    close(fds[1]);
    int saved = -1;
    ASSERT_EQ(read(fds[0], &saved, sizeof saved), ssize_t(sizeof saved));
    std::string message;
    char buf[512];
    for (ssize_t r; (r = read(fds[0], buf, sizeof buf)) > 0;)
        message.append(buf, size_t(r));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(saved, 2);
    EXPECT_NE(message.find(ResultsPath()), std::string::npos) << message;

    {
        CDaoFile db;
        Open(db);
        // Equal counts mean that the row that did not fit has left no trace among the records.
        ASSERT_EQ(db.GetRecordCount(), saved);
        for (int k = 0; k < saved; ++k) {
            db.MoveTo(k);
            const _PARAM_ENTRY e = EntryFor(kRowCases[0], k);
            CVariant v;
            db.GetVariant("OLE_02", v);
            EXPECT_EQ(v.BytesVal(), Floats(IntervalOf(e, e.lidarRatio))) << "row " << k;
            EXPECT_EQ(db.GetString("TEXT_02"), std::string(kName) + StrFormat(".%03d", k));
        }
        Save(db, EntryFor(kRowCases[1], saved));   // room again
        EXPECT_EQ(db.GetRecordCount(), saved + 1);
    }
    if (!Oracles()) {
        ORACLE_OR_SKIP(false, "mdbtools and mdb-reader");
    }
    const Exports x = Export("Specific");
    EXPECT_EQ(long(x.mdbJson.size()), saved + 1);
    EXPECT_EQ(long(x.mdbReader.size()), saved + 1);
}

// The name is the location as given, two digits of the year, two of the month, "$" and the
// executive with at least four digits. Thus 2000 gives "00", 12 gives "0012", and 12345 keeps its
// five digits.
TEST(ResultsName, IsFormedFromLocationYearMonthAndExecutive)
{
    struct Case {
        const char* location;
        int year, month, executive;
        const char* name;
    } cases[] = {
        {"XY", 2010, 4, 1, "XY1004$0001"},
        {"ms", 2026, 12, 12, "ms2612$0012"},
        {"AB", 2000, 1, 0, "AB0001$0000"},
        {"", 2009, 11, 12345, "0911$12345"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatResultsName(c.location, c.year, c.month, c.executive), c.name);
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // localtime_r counts years from 1900 and months from 0, hence the two corrections.
    EXPECT_EQ(FormatResultsNameNow("QQ", 7), FormatResultsName("QQ", t.tm_year + 1900, t.tm_mon + 1, 7));
}

// Versions 1 and 2 have their own texts and ignore the calibration. Every other version tried, 0
// and -1 included, reads as Klett, and a nonzero flag such as 7 adds the calibration text. A mode
// outside 0 ... 2 gives an empty table name, which a saved row holds as no value.
TEST(ResultsTexts, EvaluationAndModelTable)
{
    struct Case {
        int version, calibrated;
        const char* text;
    } cases[] = {
        {1, 0, "Iteration"}, {1, 1, "Iteration"}, {2, 0, "Fernald"}, {2, 1, "Fernald"},
        {3, 0, "Klett"},     {5, 1, "Klett & calibration by radiometer data"}, {-1, 0, "Klett"},
        {0, 7, "Klett & calibration by radiometer data"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EvaluationText(c.version, c.calibrated), c.text) << c.version << "/" << c.calibrated;
    EXPECT_EQ(MolTableText(0), "Standard");
    EXPECT_EQ(MolTableText(1), "CIRA");
    EXPECT_EQ(MolTableText(2), "Custom");
    EXPECT_EQ(MolTableText(3), "");
}
