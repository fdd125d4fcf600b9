// The results reader: rows written by the results writer read back by
// their names, profiles unpacked, heights, files held by another opener,
// and files that are not results databases.
#include "tests/database/jet/JetTestUtil.h"
#include "tests/retrieval/results/ResultsTestKit.h"

#include "database/CDaoException.h"
#include "database/CDaoFile.h"
#include "database/CPFieldCatalog.h"
#include "database/CRFieldCatalog.h"
#include "retrieval/CResultsReader.h"
#include "retrieval/CStationList.h"
#include "retrieval/ResultsRow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

using namespace jettest;
using namespace resultstest;

namespace {

const char* const kName = "XY1004$0001";

// Each test gets an open raw database with two records, plus the catalogs, station list and state
// that a save needs. No results file exists until a test calls Open, so a test decides for itself
// when the writer starts and ends.
class ResultsReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rawPath = tmp.File("MS1004#15.mdb");
        // The two records differ in their values so that a row read back with the other record's
        // data fails. An entry made with 0 as its first argument comes back with source "MS-0001",
        // one made with 1 with "ab-0002".
        WriteRawDatabase(rawPath, {
            {"MS-0001", Date(2010, 4, 15, 14, 30, 5), Date(2010, 4, 15, 14, 50, 7), "Analog", 1, 0.5f, 105.604f, 19.1f, 47.5f},
            {"ab-0002", Date(2010, 4, 16, 6, 0, 0), Date(2010, 4, 16, 6, 20, 0), "Photon counting", 2, 135.25f, 106.25f, -3.7f, 40.4f},
        });
        // A fatal failure here keeps the test body from running, so the tests can rely on raw
        // being open.
        ASSERT_TRUE(raw.OpenFile(rawPath));
        raw.OpenTable("Specific");
        stations = std::make_unique<CStationList>(tmp.File("stations.ini"));
        state.resultsName = kName;
        state.timePoint = Date(2010, 4, 15);
        state.system = "Test lidar";
        // state keeps only a pointer. The fixture owns the list, and it must outlive every Save.
        state.stations = stations.get();
    }
    // Must give the same path that OpenResultsFile builds from the folder and kName, because the
    // readers open the file by it.
    std::string ResultsPath() const { return tmp.File(std::string(kName) + ".mdb"); }
    // db holds the file exclusively from here until it is closed or destroyed, which is why most
    // tests put the writer in a block of its own.
    void Open(CDaoFile& db) { OpenResultsFile(db, tmp.Path(), kName, "XY", "Manager 7", resultFields); }
    // The backscatter and error profiles are cut to Left ... Right before the call, while the
    // lidar ratio is taken from the whole entry.
    void Save(CDaoFile& db, const _PARAM_ENTRY& e)
    {
        SaveResultRow(db, raw, rawFields, resultFields, e, IntervalOf(e, e.backscatter), IntervalOf(e, e.error), state);
    }

    // Declared first and so destroyed last, after raw and the station list, which use paths inside
    // it.
    TempDir tmp;
    std::string rawPath;
    CDaoFile raw;
    CRFieldCatalog rawFields;
    CPFieldCatalog resultFields;
    std::unique_ptr<CStationList> stations;
    RESULTS_STATE state;
};

TEST_F(ResultsReaderTest, RowsReadBackByNameWithProfilesAndHeights)
{
    // Both intervals hold 21 bins but lie differently in their arrays: a has N1 = 0 and Left = 10,
    // so its interval starts at index 10; b has N1 = Left = 5, so it starts at index 0. Mixing up
    // bin numbers and array indices would fail on one of them.
    _PARAM_ENTRY a = MakeEntry(0, 0, 40, 10, 30, 0);
    _PARAM_ENTRY b = MakeEntry(1, 5, 25, 5, 25, 2);
    b.param.CalTau = 0.25;   // a calibrated run: LR, RB from the calibration, Optim written
    b.param.Calibrated = 1;
    b.param.BadParameters = 1;
    b.param.ColourFlag2 = 1;
    std::strcpy(b.notes, "thin cirrus");
    {
        CDaoFile db;
        Open(db);
        Save(db, a);
        Save(db, b);
    }
    CResultsReader reader(ResultsPath());
    EXPECT_EQ(reader.General().fileName, kName);
    EXPECT_EQ(reader.General().location, "XY");
    EXPECT_EQ(reader.General().manager, "Manager 7");
    ASSERT_EQ(reader.GetRowCount(), 2);
    const std::vector<RESULTS_PROFILE> rows = reader.ReadAll();
    ASSERT_EQ(rows.size(), 2u);

    // What each row must show from its raw record. The suffix of local is the row's position
    // counted from 0, in three digits.
    struct Case {
        const _PARAM_ENTRY* e;
        const char* local;
        const char* source;
        const char* mode;
        int polar;
        double start;
    } cases[] = {
        {&a, "XY1004$0001.000", "MS-0001", "Analog", 1, Date(2010, 4, 15, 14, 30, 5)},
        {&b, "XY1004$0001.001", "ab-0002", "Photon counting", 2, Date(2010, 4, 16, 6, 0, 0)},
    };
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const RESULTS_PROFILE& r = rows[i];
        const _PARAM& p = cases[i].e->param;
        EXPECT_EQ(r.nRow, long(i));
        EXPECT_EQ(r.local, cases[i].local);
        EXPECT_EQ(r.source, cases[i].source);
        EXPECT_EQ(r.mode, cases[i].mode);
        // The first two characters of the source, with their case kept: "MS" and "ab".
        EXPECT_EQ(r.original, std::string(cases[i].source).substr(0, 2));
        EXPECT_EQ(r.polarization, cases[i].polar);
        EXPECT_EQ(r.system, "Test lidar");
        EXPECT_EQ(r.items, "Backscatter; ErrorBackscatter");
        EXPECT_EQ(r.molTable, "Standard");
        EXPECT_EQ(r.versionDll, 3);
        EXPECT_EQ(r.left, p.Left);
        EXPECT_EQ(r.right, p.Right);
        EXPECT_EQ(r.refferer, p.nr);
        EXPECT_EQ(r.rd1, p.RD1);
        EXPECT_EQ(r.gate, p.PG);
        EXPECT_EQ(r.delim, p.PD);
        EXPECT_EQ(r.flashes, p.Flashes);
        // The expected values are narrowed to float before the exact comparison, because the row
        // gives them back in single precision.
        EXPECT_EQ(r.lambda, float(p.Lambda));
        EXPECT_EQ(r.step, float(p.Step));
        EXPECT_EQ(r.zenith, float(p.Zenith));
        EXPECT_EQ(r.altitude, float(p.Altitude));
        EXPECT_EQ(r.integral, float(p.Integral));
        EXPECT_NEAR(r.StartDateTime(), cases[i].start, 1e-8);
        // 25569 is the day number of 1 January 1970 in this date count. For the first row, 14714
        // whole days and 52205 seconds (14:30:05) give 1271341805.
        EXPECT_NEAR(r.StartEpochSeconds(), (cases[i].start - 25569.0) * 86400.0, 1e-3);
        EXPECT_TRUE(r.problem.empty()) << r.problem;
        // The writer stores the library's flags.
        EXPECT_TRUE(r.hasFlags);
        EXPECT_EQ(r.badParameters, p.BadParameters);
        EXPECT_EQ(r.retrievalFault, p.RetrievalFault);
        EXPECT_EQ(r.calibrated, p.Calibrated);
        EXPECT_EQ(r.colourFlag1, p.ColourFlag1);
        EXPECT_EQ(r.colourFlag2, p.ColourFlag2);

        // The profiles: element j belongs to bin Left + j.
        const size_t n = size_t(p.Right - p.Left + 1);
        ASSERT_EQ(r.Levels(), n);
        ASSERT_EQ(r.error.size(), n);
        ASSERT_EQ(r.lidarRatio.size(), n);
        for (size_t j = 0; j < n; ++j) {
            // k turns level j into an index of the entry's array, which begins at bin N1: level 0
            // is index 10 for a and index 0 for b.
            const size_t k = size_t(p.Left - p.N1) + j;
            EXPECT_EQ(r.backscatter[j], float(cases[i].e->backscatter[k]));
            EXPECT_EQ(r.error[j], float(cases[i].e->error[k]));
            EXPECT_EQ(r.lidarRatio[j], float(cases[i].e->lidarRatio[k]));
        }
        // Level 3 is bin 13 in the first row and bin 8 in the second. The step goes through float
        // first, as the reader has only the stored single-precision value.
        const double range = double(p.Left + 3) * double(float(p.Step));
        EXPECT_DOUBLE_EQ(r.Range(3), range);
        EXPECT_NEAR(r.Height(3), range * std::cos(double(float(p.Zenith)) * M_PI / 180), 1e-9);
        EXPECT_NEAR(r.HeightAsl(3), r.Height(3) + double(float(p.Altitude)), 1e-9);
    }
    // Only the calibrated run has an optim value, and it equals CalTau. Its lr is the
    // calibration's lidar ratio, where the uncalibrated row has the entry's own p.
    EXPECT_FALSE(rows[0].optim.has_value());
    EXPECT_EQ(rows[0].lr, float(a.param.p));
    ASSERT_TRUE(rows[1].optim.has_value());
    EXPECT_EQ(*rows[1].optim, 0.25f);
    EXPECT_EQ(rows[1].lr, float(b.param.CalLidarRatio));
    EXPECT_EQ(rows[1].notes, "thin cirrus");
}

TEST_F(ResultsReaderTest, AFileHeldByAWriterIsReadWithoutTakingItsLock)
{
    CDaoFile db;
    Open(db);   // held exclusively, as the window holds its month's file
    Save(db, MakeEntry(0, 0, 20, 0, 20, 0));
    {
        CResultsReader reader(ResultsPath());
        EXPECT_EQ(reader.ReadAll().size(), 1u);
    }
    // The holder still holds it and goes on appending; a second reader sees both rows.
    Save(db, MakeEntry(1, 0, 20, 0, 20, 1));
    // The first reader is gone by now, so this also shows that closing a reader does not release
    // the writer's lock.
    CDaoFile other;
    EXPECT_THROW(other.OpenFile(ResultsPath()), CDaoException);
    CResultsReader again(ResultsPath());
    EXPECT_EQ(again.GetRowCount(), 2);
}

// A month's results file is created empty at the month's first start: it
// reads as no profiles, again and again, rather than as an error (a reader
// that took the empty table for a bad row never came to its end).
TEST_F(ResultsReaderTest, AnEmptyResultsFileHasNoProfiles)
{
    {
        CDaoFile db;
        Open(db);
    }
    CResultsReader reader(ResultsPath());
    EXPECT_EQ(reader.GetRowCount(), 0);
    RESULTS_PROFILE p;
    // One reader is asked four times in a row: reaching the end must be a repeatable answer, with
    // no exception from any of the calls.
    EXPECT_FALSE(reader.ReadNext(p));
    EXPECT_FALSE(reader.ReadNextWithoutProfiles(p));
    EXPECT_TRUE(reader.ReadAll().empty());
    EXPECT_TRUE(reader.ReadAll().empty());
}

TEST_F(ResultsReaderTest, ArraysThatDisagreeWithTheIntervalAreNamed)
{
    {
        CDaoFile db;
        Open(db);
        Save(db, MakeEntry(0, 0, 20, 2, 5, 0));
        // A second row whose "Data" is one float short of Left ... Right and
        // whose lidar ratio is missing.
        db.AddNew();
        // Written directly through the column names, because SaveResultRow would store arrays that
        // fit the interval.
        db.SetShort(resultFields.GetSpecificColumn("Left"), 2);
        db.SetShort(resultFields.GetSpecificColumn("Right"), 5);
        // Left 2 to Right 5 is 4 bins, so backscatter and error together need 8 floats, or 32
        // bytes. These 7 floats make 28.
        db.SetVariant(resultFields.GetSpecificColumn("Data"), CVariant::Bytes(Floats({1, 2, 3, 4, 5, 6, 7})));
        db.Update();
    }
    CResultsReader reader(ResultsPath());
    const auto rows = reader.ReadAll();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].problem.empty());
    // A row written without the flag columns has no flags.
    EXPECT_TRUE(rows[0].hasFlags);
    EXPECT_FALSE(rows[1].hasFlags);
    // Half of 7 floats, rounded down, is 3 levels: 1, 2, 3 become the backscatter, 4, 5, 6 the
    // error, and the 7 is dropped. The row is still returned, with the mismatch told in problem
    // and NaN for the lidar ratio.
    EXPECT_EQ(rows[1].Levels(), 3u);
    EXPECT_EQ(rows[1].storedLevels, 3u);
    EXPECT_EQ(rows[1].backscatter, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(rows[1].error, (std::vector<float>{4, 5, 6}));
    EXPECT_TRUE(std::isnan(rows[1].lidarRatio[0]));
    EXPECT_NE(rows[1].problem.find("\"Data\" holds 28 bytes"), std::string::npos) << rows[1].problem;
}

TEST_F(ResultsReaderTest, FilesThatAreNotResultsDatabasesAreNamedWithWhatIsMissing)
{
    const std::string text = tmp.File("notes.mdb");
    // The unnamed stream is destroyed at the end of this statement, so the text is in the file
    // before the reader opens it.
    std::ofstream(text) << "these are not the pages of a database\n";
    const std::string onlyGeneral = tmp.File("general.mdb");
    {
        CDaoFile db;
        db.CreateFile(onlyGeneral);
        // This General also lacks TEXT_02, yet the message expected below is the one about the
        // absent "Specific" table.
        db.NewTable("General");
        db.AddField("TEXT_01", dbText, 255, dbVariableField);
        db.AppendTable();
    }
    // General as written, but "Specific" with only its first column.
    const std::string narrow = tmp.File("narrow.mdb");
    {
        CDaoFile db;
        db.CreateFile(narrow);
        db.NewTable("General");
        for (const char* c : {"TEXT_01", "TEXT_02", "TEXT_03"})
            db.AddField(c, dbText, 255, dbVariableField);
        db.AppendTable();
        db.NewTable("Specific");
        db.AddField("TEXT_01", dbText, 255, dbVariableField);
        db.AppendTable();
    }
    // message is a fragment to be found in the exception's text, which must also contain the path.
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {rawPath, "not a results database: table \"General\" lacks the column(s) TEXT_01 (FileName), TEXT_02 (Location)"},
        {text, "notes.mdb"},
        {narrow, "table \"Specific\" lacks the column(s) TEXT_02 (Local), TEXT_03 (Mode), TEXT_04 (Area)"},
        {onlyGeneral, "not a results database: no table \"Specific\""},
        {tmp.File("missing.mdb"), "cannot open the file"},
        {tmp.Path(), "not a regular file"},
    };
    raw.Close();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            CResultsReader reader(c.path);
            // Does not stop the test, so the remaining files are still tried. An exception of
            // another type is not caught here and fails the test.
            ADD_FAILURE() << "opened";
        } catch (const CDaoException& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        }
    }
}

TEST(ResultsUnpack, FloatsAreLittleEndianAndTrailingBytesIgnored)
{
    const std::vector<uint8_t> bytes = {0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x20, 0xc1, 0x01, 0x02};
    // Ten bytes make two floats of four bytes each, and the last two are left over. Three bytes
    // are too few for one float and give an empty result.
    EXPECT_EQ(UnpackFloats(bytes.data(), bytes.size()), (std::vector<float>{1.0f, -10.0f}));
    EXPECT_TRUE(UnpackFloats(bytes.data(), 3).empty());
}

} // namespace
