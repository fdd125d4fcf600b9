// Import of Licel files into raw databases: the station's six files read
// back through CDaoFile and the raw field catalogue, prepared with the
// preparation functions, and read by the independent readers; parts,
// names, channels and registration numbers; bad files in a run.
#include "base/DateValue.h"
#include "database/CDaoFile.h"
#include "database/CRFieldCatalog.h"
#include "database/RawArrays.h"
#include "database/licel/LicelImport.h"
#include "database/licel/LicelSignal.h"
#include "retrieval/CAtm.h"
#include "retrieval/SignalPrep.h"
#include "tests/database/jet/JetTestUtil.h"
#include "tests/database/licel/LicelTestFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using namespace licteltest;
using jettest::TempDir;

namespace {

// The trailing slash matters, because the tests append a bare file name to this string to open a
// station file.
const std::string kStationDir = std::string(ORV_SHARED_DIR) + "/corpus/licel/argentina-20240930/";

// Returns an empty list when the folder is absent, which STATION_OR_SKIP turns into a skip. The
// sort is needed because directory_iterator gives no fixed order, and the tests below pick files
// by index and expect the same two files on every run.
std::vector<std::string> StationFiles()
{
    std::vector<std::string> files;
    if (fs::is_directory(kStationDir))
        for (const auto& e : fs::directory_iterator(kStationDir))
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// This has to be a macro, because GTEST_SKIP returns from the function it is expanded in; inside a
// helper it would end only the helper. The do/while makes it one statement. A folder with any
// number of files other than six also skips, since the record counts below rest on six.
#define STATION_OR_SKIP()                                         \
    do {                                                          \
        if (StationFiles().size() != 6)                           \
            GTEST_SKIP() << "corpus folder missing: " << kStationDir; \
    } while (0)

// Every stored column of one "Specific" row, read through the catalogue
// with the getter of its type (a missing column throws), keyed by display name.
std::map<std::string, CVariant> ReadRow(CDaoFile& db, const CRFieldCatalog& cat)
{
    std::map<std::string, CVariant> row;
    for (int i = 0; i < cat.GetSpecificCount(); ++i) {
        // A type of 0 marks a catalogue entry that is not read as a column. Asking the returned
        // map for such a name through operator[] gives a default CVariant, not an error.
        if (cat.GetSpecificType(i) == 0)
            continue;
        CVariant v;
        db.GetVariant(cat.GetSpecificColumnName(i), v);
        row[cat.GetSpecificDisplayName(i)] = v;
    }
    return row;
}

// An empty channel list is valid. The parse is checked with EXPECT_TRUE because the ASSERT macros
// return without a value and cannot be used in a function that returns one.
LICEL_IMPORT_OPTIONS Options(const std::string& out, const std::string& channels = "")
{
    LICEL_IMPORT_OPTIONS o;
    o.station = "AR";
    o.outFolder = out;
    std::string error;
    EXPECT_TRUE(o.channels.Parse(channels, error)) << error;
    return o;
}

// The expected values come from the source file, which is read again for each record with
// ReadLicelFile. The loop therefore compares the database with the raw sums and header dates, not
// with figures reported by the import.
TEST(LicelImportTest, StationFilesReadBackThroughTheCatalogue)
{
    STATION_OR_SKIP();
    TempDir tmp;
    // "532.p" selects both the analog BT3 and the photon counting BC3, and "1064.o" selects BT0.
    // Three datasets from each of six files make the 18 records expected below.
    LICEL_IMPORT_OPTIONS o = Options(tmp.Path(), "532.p,1064.o");
    const LICEL_IMPORT_RESULT r = ImportLicelFiles(StationFiles(), o);
    ASSERT_TRUE(r.errors.empty()) << r.errors.front();
    ASSERT_EQ(r.written.size(), 1u);
    EXPECT_EQ(fs::path(r.written[0]).filename().string(), "AR2409#30_01.mdb");
    EXPECT_EQ(r.filesImported, 6);
    EXPECT_EQ(r.records, 18);

    const CRFieldCatalog cat;
    CDaoFile db;
    ASSERT_TRUE(db.OpenFile(r.written[0]));
    // The header as the Load DB command reads it.
    db.OpenTable("General");
    EXPECT_EQ(db.GetString(cat.GetGeneralColumn("FileName")), "AR2409#30_01.mdb");
    EXPECT_EQ(db.GetString(cat.GetGeneralColumn("Location")), "LidarPi");
    EXPECT_EQ(db.GetString(cat.GetGeneralColumn("System")), "Licel lidar");
    EXPECT_EQ(db.GetShort(cat.GetGeneralColumn("nRec")), 18);
    DateParts day;
    day.year = 2024;
    day.month = 9;
    day.day = 30;
    EXPECT_DOUBLE_EQ(db.GetDateTime(cat.GetGeneralColumn("TimePoint"), DATE_PART_DATE), DateFromParts(day));

    db.OpenTable("Specific");
    ASSERT_EQ(db.GetRecordCount(), 18);
    std::map<std::string, int> perChannel;
    db.MoveFirst();
    double lastStart = 0;
    for (int rec = 0; !db.IsEOF(); ++rec, db.MoveNext()) {
        SCOPED_TRACE("record " + std::to_string(rec));
        auto row = ReadRow(db, cat);
        const std::string id = row["Local ID"].TextVal();
        EXPECT_EQ(id.substr(0, 3), "AR-");
        const std::string board = row["Board"].TextVal();
        ++perChannel[board];
        // The file this row came from, read again to check the values.
        const std::string file = id.substr(3, id.size() - 3 - board.size() - 1);
        LICEL_FILE f;
        std::string error;
        ASSERT_TRUE(ReadLicelFile(kStationDir + file, f, error)) << error;
        const auto it = std::find_if(f.datasets.begin(), f.datasets.end(),
                                     [&](const LICEL_DATASET& d) { return d.descriptor == board; });
        // The iterator is dereferenced on the next line, so a board that the file does not hold
        // must end the test here.
        ASSERT_NE(it, f.datasets.end());
        const LICEL_DATASET& d = *it;
        const double start = db.GetDateTime(cat.GetSpecificColumn("StartDateTime"), DATE_PART_ALL);
        // Dates count in days, so 1e-8 is just under a millisecond.
        EXPECT_NEAR(start, f.startDate, 1e-8);
        EXPECT_GE(start, lastStart) << "records in time order";
        lastStart = start;
        EXPECT_NEAR(db.GetDateTime(cat.GetSpecificColumn("Date"), DATE_PART_ALL), DateFromParts(day), 1e-9);
        // "Time" and "Stop" hold the time of day alone, while "StartDateTime" and "StopDateTime"
        // hold the full date; CutDate reduces the file's dates to match.
        EXPECT_NEAR(db.GetDateTime(cat.GetSpecificColumn("Time"), DATE_PART_ALL), CutDate(f.startDate, DATE_PART_TIME),
                    1e-8);
        EXPECT_NEAR(db.GetDateTime(cat.GetSpecificColumn("Stop"), DATE_PART_ALL), CutDate(f.stopDate, DATE_PART_TIME),
                    1e-8);
        EXPECT_NEAR(db.GetDateTime(cat.GetSpecificColumn("StopDateTime"), DATE_PART_ALL), f.stopDate, 1e-8);
        EXPECT_FLOAT_EQ(db.GetFloat(cat.GetSpecificColumn("Step")), 7.5f);
        EXPECT_EQ(db.GetLong(cat.GetSpecificColumn("Flashes")), 51);
        EXPECT_FLOAT_EQ(db.GetFloat(cat.GetSpecificColumn("Lambda")), float(d.wavelength));
        // The code is 1 for 'p' and 0 for the 1064 nm 'o' channel. The 355.s channels, which this
        // import does not select, are stored as 2, as the mdbtools test checks.
        EXPECT_EQ(db.GetShort(cat.GetSpecificColumn("Polar")), d.polarisation == 'p' ? 1 : 0);
        EXPECT_EQ(db.GetShort(cat.GetSpecificColumn("N1")), 0);
        // N1 and N2 are bin indices with both ends included, so 0 to 4095 covers 4096 bins.
        EXPECT_EQ(db.GetShort(cat.GetSpecificColumn("N2")), 4095);
        EXPECT_FLOAT_EQ(db.GetFloat(cat.GetSpecificColumn("Zenith")), 0.0f);
        EXPECT_FLOAT_EQ(db.GetFloat(cat.GetSpecificColumn("Altitude")), 411.0f);
        EXPECT_FLOAT_EQ(db.GetFloat(cat.GetSpecificColumn("Latitude")), -31.2f);
        EXPECT_FLOAT_EQ(db.GetFloat(cat.GetSpecificColumn("Longitude")), -64.1f);
        EXPECT_EQ(db.GetString(cat.GetSpecificColumn("Reg Number")), "AR-" + board);
        EXPECT_EQ(db.GetString(cat.GetSpecificColumn("Mode")), d.photonCounting ? "Photon counting" : "Analog");
        EXPECT_EQ(db.GetString(cat.GetSpecificColumn("Joined")), "");
        // 30 September is day 274 of the leap year 2024, and 16/24 stands for 16:00. The tolerance
        // of 1/1440 day is one minute.
        EXPECT_NEAR(db.GetFloat(cat.GetSpecificColumn("Julian")), 274.0 + 16.0 / 24.0, 1.0 / 1440.0);

        // "Data": the signal per shot, bin by bin.
        const std::vector<uint8_t>& bytes = row["Data"].BytesVal();
        // Four bytes per bin, one float each, 16384 in all. The length is asserted before
        // UnpackFloats is asked for 4096 values.
        ASSERT_EQ(bytes.size(), 4096u * 4u);
        const std::vector<float> data = UnpackFloats(bytes, 4096);
        for (int i : {0, 1, 100, 4095}) {
            // The file holds sums over 51 shots. Photon counts are only divided by the shots, so a
            // sum of 102 gives 2. Analog sums are also scaled by 500/4096 to millivolts: a sum of
            // 4096 x 51 = 208896 gives 500. This 4096 belongs to the scale and is not the bin
            // count, which merely has the same value here.
            const double expect = d.photonCounting ? d.raw[size_t(i)] / 51.0 : d.raw[size_t(i)] * 500.0 / (4096.0 * 51.0);
            // The relative part allows for float rounding; the small absolute part keeps the
            // tolerance above zero for a bin whose expected value is 0.
            EXPECT_NEAR(data[size_t(i)], expect, 1e-6 * std::fabs(expect) + 1e-9) << "bin " << i;
        }
        // "BckGr": the mean of the last tenth (bins 3687 ... 4095).
        double sum = 0;
        // A tenth of 4096 is 409 in whole bins, and 4096 - 409 = 3687 is the first of them. N3 and
        // N4 store this window with both ends included.
        for (int i = 3687; i < 4096; ++i)
            sum += data[size_t(i)];
        // The tolerance scales with the sum, so this check also needs the background to be
        // positive: a negative tolerance can never be met.
        EXPECT_NEAR(db.GetFloat(cat.GetSpecificColumn("BckGr")), sum / 409.0, 1e-5 * sum / 409.0);
        EXPECT_EQ(db.GetShort(cat.GetSpecificColumn("N3")), 3687);
        EXPECT_EQ(db.GetShort(cat.GetSpecificColumn("N4")), 4095);

        // The preparation as the window runs it on a selected record.
        RAW_RECORD_FIELDS raw;
        raw.step = db.GetFloat(cat.GetSpecificColumn("Step"));
        raw.lambda = db.GetFloat(cat.GetSpecificColumn("Lambda"));
        raw.zenith = db.GetFloat(cat.GetSpecificColumn("Zenith"));
        raw.altitude = db.GetFloat(cat.GetSpecificColumn("Altitude"));
        raw.flashes = int32_t(db.GetLong(cat.GetSpecificColumn("Flashes")));
        raw.bckgr = db.GetFloat(cat.GetSpecificColumn("BckGr"));
        raw.n1 = db.GetShort(cat.GetSpecificColumn("N1"));
        raw.n2 = db.GetShort(cat.GetSpecificColumn("N2"));
        raw.joined = db.GetString(cat.GetSpecificColumn("Joined"));
        _PARAM defaults{}, p{};
        // The callback stands in for the parameter cells of the window, looked up by caption.
        // "Base" is 0, so the stored background is used without an offset; the other captions
        // return empty text.
        FillRecordParams(p, defaults, raw, [](const char* caption) {
            return std::string(caption) == "Base" ? std::string("0") : std::string();
        });
        EXPECT_EQ(p.Flashes, 51);
        EXPECT_EQ(p.Joined, 0);
        EXPECT_EQ(p.N2 - p.N1 + 1, 4096);
        std::vector<double> values(4096), divisors(4096);
        // The last argument supplies the air density at a height. The parameter block is passed
        // along as well, and its MolLidarRatio is checked afterwards.
        ComputePreparedSeries(p, data, values, divisors, [](double h) { return CAtm::StandardDensity(h); });
        // With "Base" at 0 the prepared value is the stored signal minus BckGr and nothing else.
        EXPECT_NEAR(values[10], data[10] - raw.bckgr, 1e-9);
        // The divisors follow the air density, which falls with height, so the first must exceed
        // the last.
        EXPECT_GT(divisors[0], divisors[4095]);
        // The block started out zeroed, so this fails if the ratio was not filled in. Pure
        // Rayleigh scattering gives 8 pi / 3, about 8.38 sr, just above the bound.
        EXPECT_GT(p.MolLidarRatio, 8.0);
    }
    // Comparing whole maps also fails on a board that should not have been selected.
    EXPECT_EQ(perChannel, (std::map<std::string, int>{{"BT0", 6}, {"BT3", 6}, {"BC3", 6}}));
}

// The station's 355.s pair (BT2, BC2) of the six files, imported into tmp.
std::string ImportCrossPolarised(const TempDir& tmp)
{
    // Failures are recorded with EXPECT because the function returns a value. The caller gets an
    // empty path if nothing was written and must check it before opening the database.
    const LICEL_IMPORT_RESULT r = ImportLicelFiles(StationFiles(), Options(tmp.Path(), "355.s"));
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.written.size(), 1u);
    return r.written.empty() ? std::string() : r.written[0];
}

TEST(LicelImportTest, MdbToolsReadsTheDatabase)
{
    STATION_OR_SKIP();
    // The tool is looked for before the import, so a machine without it skips the test at once.
    ORACLE_OR_SKIP(jettest::HaveMdbTools(), "mdbtools");
    TempDir tmp;
    const std::string db = ImportCrossPolarised(tmp);
    ASSERT_FALSE(db.empty());
    EXPECT_EQ(jettest::MdbToolsTables(db), (std::vector<std::string>{"General", "Specific"}));
    const RunResult j = jettest::MdbJsonExport(db, "Specific");
    ASSERT_EQ(j.status, 0);
    const auto rows = jettest::ParseLines(j.out);
    ASSERT_EQ(rows.size(), 12u); // BT2 and BC2 of six files
    std::map<std::string, int> perBoard;
    for (const CJson& row : rows) {
        ASSERT_NE(row.Find("Board"), nullptr);
        ++perBoard[row.Find("Board")->text];
        // The export names columns by their database field, not by the catalogue's display name:
        // "IDLocal" is "Local ID", "Wavelength" is "Lambda" and "Accumulation" is "Flashes".
        EXPECT_EQ(row.Find("IDLocal")->text.substr(0, 3), "AR-");
        EXPECT_DOUBLE_EQ(row.Find("Wavelength")->number, 355.0);
        EXPECT_DOUBLE_EQ(row.Find("Polarization")->number, 2.0);
        EXPECT_DOUBLE_EQ(row.Find("Accumulation")->number, 51.0);
        EXPECT_DOUBLE_EQ(row.Find("N2")->number, 4095.0);
    }
    EXPECT_EQ(perBoard, (std::map<std::string, int>{{"BT2", 6}, {"BC2", 6}}));
    const RunResult g = jettest::MdbJsonExport(db, "General");
    ASSERT_EQ(g.status, 0);
    const auto general = jettest::ParseLines(g.out);
    ASSERT_EQ(general.size(), 1u);
    // "General" has a single row, whose nRecords must agree with the number of rows counted in
    // "Specific".
    EXPECT_DOUBLE_EQ(general[0].Find("nRecords")->number, 12.0);
    EXPECT_EQ(general[0].Find("Location")->text, "LidarPi");
}

TEST(LicelImportTest, MdbReaderReadsTheDatabase)
{
    STATION_OR_SKIP();
    ORACLE_OR_SKIP(jettest::HaveMdbReader(), "mdb-reader");
    TempDir tmp;
    const std::string db = ImportCrossPolarised(tmp);
    ASSERT_FALSE(db.empty());
    EXPECT_EQ(jettest::MdbReaderTables(db), (std::vector<std::string>{"General", "Specific"}));
    const RunResult j = jettest::MdbReaderExport(db, "Specific");
    ASSERT_EQ(j.status, 0) << j.out;
    const auto rows = jettest::ParseLines(j.out);
    ASSERT_EQ(rows.size(), 12u);
    // Our own export of the same table agrees value by value.
    const auto ours = jettest::ParseLines(jettest::OursExport(db, "Specific").out);
    ASSERT_EQ(ours.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // CompareRows returns a text that is empty when the rows agree. Rows are paired by index,
        // so both readers must also deliver them in the same order.
        EXPECT_EQ(jettest::CompareRows(ours[i], rows[i]), "") << "row " << i;
        const CJson* data = rows[i].Find("OLEData");
        ASSERT_NE(data, nullptr);
        ASSERT_NE(data->Find("$binary"), nullptr);
        // Binary columns arrive as an object whose "$binary" member is base64 text; decoded, it
        // must have the full 4096 floats.
        EXPECT_EQ(CJson::FromBase64(data->Find("$binary")->text).size(), 4096u * 4u);
    }
}

// Parts stay below the record limit; a second run keeps the first run's
// databases and writes the next numbers; days get their own databases.
TEST(LicelImportTest, PartsDaysAndNames)
{
    STATION_OR_SKIP();
    TempDir tmp;
    // With no channel list, all 12 datasets of a file are imported, so six files give 72 records.
    LICEL_IMPORT_OPTIONS o = Options(tmp.Path());
    // A third file would bring a part to 36 records, above the limit of 30, so a part closes at 24
    // and six files make three parts.
    o.maxRecordsPerFile = 30; // two 12-dataset files per part
    LICEL_IMPORT_RESULT r = ImportLicelFiles(StationFiles(), o);
    ASSERT_TRUE(r.errors.empty());
    std::vector<std::string> names;
    for (const auto& p : r.written)
        names.push_back(fs::path(p).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"AR2409#30_01.mdb", "AR2409#30_02.mdb", "AR2409#30_03.mdb"}));
    EXPECT_EQ(r.records, 72);
    for (const auto& p : r.written) {
        CDaoFile db;
        ASSERT_TRUE(db.OpenFile(p));
        db.OpenTable("Specific");
        EXPECT_EQ(db.GetRecordCount(), 24);
        db.OpenTable("General");
        EXPECT_EQ(db.GetShort("nRecords"), 24);
    }
    // The same options and folder are used again, so the part number must continue at 04 after the
    // three databases already there.
    r = ImportLicelFiles(StationFiles(), o);
    ASSERT_EQ(r.written.size(), 3u);
    EXPECT_EQ(fs::path(r.written[0]).filename().string(), "AR2409#30_04.mdb");
    for (const auto& e : fs::directory_iterator(tmp.Path()))
        EXPECT_EQ(e.path().extension(), ".mdb") << "no temporary file is left: " << e.path();

    // A limit below a file's dataset count: one file per part, said once.
    TempDir small;
    LICEL_IMPORT_OPTIONS os = Options(small.Path());
    // A file is never split between databases, so the limit of 5 gives way to the file's 12
    // datasets: two files make two parts of 12 records. The warning is counted because both files
    // exceed the limit but it may appear only once.
    os.maxRecordsPerFile = 5;
    const std::vector<std::string> all = StationFiles();
    const std::vector<std::string> two(all.begin(), all.begin() + 2);
    r = ImportLicelFiles(two, os);
    ASSERT_TRUE(r.errors.empty());
    EXPECT_EQ(r.written.size(), 2u);
    EXPECT_EQ(r.records, 24);
    EXPECT_EQ(std::count_if(r.warnings.begin(), r.warnings.end(),
                            [](const std::string& w) { return w.find("makes a part of its own") != std::string::npos; }),
              1);
    // Files of three days, given out of order: one database per day, each
    // in time order.
    TempDir days;
    std::vector<std::string> files;
    // Dates are day/month/year. Sorted by time the order is f3, f1, f2, f0, with f3 and f1 sharing
    // 30 September.
    const char* starts[] = {"02/10/2024 00:00:05", "30/09/2024 23:59:00", "01/10/2024 12:00:00",
                            "30/09/2024 10:00:00"};
    for (int k = 0; k < 4; ++k) {
        SynthFile s = MakeSynthFile(2, 64, uint32_t(k));
        s.start = s.stop = starts[k];
        files.push_back(days.File("f" + std::to_string(k)));
        WriteBytes(files.back(), LicelBytes(s));
    }
    // A separate output folder keeps the databases apart from the input files f0 to f3.
    LICEL_IMPORT_OPTIONS od = Options(days.File("out"));
    od.station = "ZR";
    r = ImportLicelFiles(files, od);
    ASSERT_TRUE(r.errors.empty());
    names.clear();
    for (const auto& p : r.written)
        names.push_back(fs::path(p).filename().string());
    // The part number starts at 01 again for each day.
    EXPECT_EQ(names, (std::vector<std::string>{"ZR2409#30_01.mdb", "ZR2410#01_01.mdb", "ZR2410#02_01.mdb"}));
    CDaoFile db;
    ASSERT_TRUE(db.OpenFile(r.written[0]));
    db.OpenTable("Specific");
    db.MoveFirst();
    EXPECT_EQ(db.GetString("IDLocal"), "ZR-f3-BT0");
    // Each synthetic file has two datasets, so two steps lead from the first record of f3 to the
    // first record of f1, which started later that day although it was given earlier.
    db.MoveNext();
    db.MoveNext();
    EXPECT_EQ(db.GetString("IDLocal"), "ZR-f1-BT0");
}

// The default limit: 900 files of 12 datasets (10 800 records, more than
// one database may hold) make two parts of whole files, 833 files
// (9 996 records) and 67 files.
TEST(LicelImportTest, DefaultLimitSplitsADayBelow10000Records)
{
    TempDir tmp;
    std::vector<std::string> files;
    for (int k = 0; k < 900; ++k) {
        SynthFile s = MakeSynthFile(12, 8, uint32_t(k));
        // One file per minute: k = 75 gives 4500 s, written as 01:15:00. The last, k = 899, starts
        // at 14:59:00, so all 900 stay within one day and only the record limit can split them.
        const int sec = 60 * k;
        char start[40];
        std::snprintf(start, sizeof start, "30/09/2024 %02d:%02d:%02d", sec / 3600, sec / 60 % 60, sec % 60);
        s.start = s.stop = start;
        files.push_back(tmp.File("in" + std::to_string(k)));
        WriteBytes(files.back(), LicelBytes(s));
    }
    const LICEL_IMPORT_RESULT r = ImportLicelFiles(files, Options(tmp.File("out")));
    ASSERT_TRUE(r.errors.empty());
    ASSERT_EQ(r.written.size(), 2u);
    EXPECT_EQ(r.records, 10800);
    // One more file would take the first part from 9996 to 10008 records, so it closes at 833
    // files; the remaining 67 files of 12 give 804.
    const long expect[] = {9996, 804};
    for (int i = 0; i < 2; ++i) {
        CDaoFile db;
        ASSERT_TRUE(db.OpenFile(r.written[size_t(i)]));
        db.OpenTable("Specific");
        EXPECT_EQ(db.GetRecordCount(), expect[i]);
        EXPECT_LT(db.GetRecordCount(), 10000);
    }
}

TEST(LicelImportTest, NamesAndCodes)
{
    DateParts d;
    d.year = 2024;
    d.month = 9;
    d.day = 3;
    // The name is the station code, two-digit year and month, '#', two-digit day, '_' and the part
    // number. The part number is padded to two digits but grows to three when needed, and the case
    // of the station code is kept.
    EXPECT_EQ(LicelDatabaseName("AR", d, 1), "AR2409#03_01.mdb");
    EXPECT_EQ(LicelDatabaseName("ms", d, 12), "ms2409#03_12.mdb");
    EXPECT_EQ(LicelDatabaseName("AR", d, 123), "AR2409#03_123.mdb");
    for (const char* ok : {"AR", "z9", "00"})
        EXPECT_TRUE(IsStationCode(ok)) << ok;
    // The last entry is one letter in UTF-8 but two bytes long, so a length check alone would
    // accept it. "A/" and ".." also have two characters, but would act as path syntax in a file
    // name.
    for (const char* bad : {"", "A", "ABC", "A/", "..", "A ", "\xc3\xa4"})
        EXPECT_FALSE(IsStationCode(bad)) << bad;
}

TEST(LicelImportTest, ChannelSelectionAndRegistrationMap)
{
    LICEL_DATASET an, pc, other;
    an.wavelength = 532;
    an.polarisation = 'p';
    an.descriptor = "BT3";
    // The copy differs from the analog dataset only in its mode and descriptor, so the ":an" and
    // ":pc" cases test the mode alone.
    pc = an;
    pc.photonCounting = true;
    pc.descriptor = "BC3";
    // The polarisation is left at its default, which the "1064.o" case below expects to match.
    other.wavelength = 1064;
    other.descriptor = "BT0";

    // The flags say which of the three datasets the list must select. The cases cover leading
    // zeros, either letter case, a blank after the comma, and descriptors mixed with wavelengths.
    // "532.s" is well formed but matches nothing, which is not a parse error.
    struct Case {
        const char* list;
        bool an, pc, other;
    } cases[] = {
        {"532.p", true, true, false},       {"00532.P", true, true, false}, {"532.p:an", true, false, false},
        {"532.p:PC", false, true, false},   {"bt0", false, false, true},    {"1064.o, BC3", false, true, true},
        {"532.s", false, false, false},
    };
    for (const Case& c : cases) {
        CLicelChannelSelection s;
        std::string error;
        ASSERT_TRUE(s.Parse(c.list, error)) << c.list << ": " << error;
        EXPECT_EQ(s.Selects(an), c.an) << c.list;
        EXPECT_EQ(s.Selects(pc), c.pc) << c.list;
        EXPECT_EQ(s.Selects(other), c.other) << c.list;
    }
    for (const char* bad : {"532", "532.x", "532.p:raman", "B-T", "1064.o:an:pc", ".p", "nonsense"}) {
        CLicelChannelSelection s;
        std::string error;
        EXPECT_FALSE(s.Parse(bad, error)) << bad;
        // The message must quote the rejected entry, so that the user can find it in a longer
        // list.
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }

    CLicelRegMap map;
    std::string error;
    // The text mixes comment lines, a trailing comment, a CR LF ending and blank lines, all of
    // which the parser has to accept.
    ASSERT_TRUE(map.Parse("# station AR\n532.p:pc = AR-0532PC\n532.p = AR-0532\r\nBT0=AR-1064 # analog\n\n", "map.txt",
                          error))
        << error;
    EXPECT_EQ(map.RegNumber(an, "AR"), "AR-0532");
    // This dataset fits both the "532.p:pc" and the "532.p" line and must get the number of the
    // first, more specific one.
    EXPECT_EQ(map.RegNumber(pc, "AR"), "AR-0532PC");
    EXPECT_EQ(map.RegNumber(other, "AR"), "AR-1064");
    other.descriptor = "BT5";
    // A dataset without a matching line gets the station code and its descriptor.
    EXPECT_EQ(map.RegNumber(other, "AR"), "AR-BT5") << "the default";
    // The cases are a line without '=', an unknown channel, an empty number and a number of 32
    // characters, which is too long. The message has to name the file and the line.
    for (const char* bad : {"532.p AR-1\n", "nonsense = 1\n", "532.p = \n",
                            "532.p = 12345678901234567890123456789012\n"}) {
        EXPECT_FALSE(map.Parse(bad, "map.txt", error)) << bad;
        EXPECT_NE(error.find("map.txt: line 1"), std::string::npos) << error;
    }
}

// Bad files in a run: each is reported by name, the others are imported,
// and the database holds only whole records of good files.
TEST(LicelImportTest, BadFilesAreLeftOutByName)
{
    STATION_OR_SKIP();
    TempDir tmp;
    const std::vector<uint8_t> good = ReadBytes(StationFiles()[0]);
    auto write = [&](const std::string& name, std::vector<uint8_t> b) {
        WriteBytes(tmp.File(name), b);
        return tmp.File(name);
    };
    auto patched = [&](size_t at, const std::string& text) {
        std::vector<uint8_t> b = good;
        std::copy(text.begin(), text.end(), b.begin() + long(at));
        return b;
    };
    // Only the tail is cut off, so the header stays intact and still promises the full data.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + long(good.size() - 5000));
    const std::vector<std::string> files = {
        write("truncated.001", truncated),
        write("lying-bins.002", patched(240 + 7, "04000")),          // dataset 1 claims 4000 bins
        write("too-many-datasets.003", patched(160 + 27, "14")),      // line 3: 14 datasets
        write("non-numeric.004", patched(80 + 11, "x")),              // inside the start date
        write("other-format.mdb", std::vector<uint8_t>(4096, 0)),
        StationFiles()[1],
        tmp.File("missing.005"),
        tmp.Path(),
    };
    const LICEL_IMPORT_RESULT r = ImportLicelFiles(files, Options(tmp.File("out")));
    // Eight paths are given and only StationFiles()[1] is good; the other seven, including the
    // absent file and the folder, give one error each.
    ASSERT_EQ(r.errors.size(), 7u);
    const char* expected[][2] = {
        {"truncated.001", "the file ends inside its data"},
        {"lying-bins.002", "no CR LF after its 4000 bins"},
        {"too-many-datasets.003", "declares 14 datasets"},
        {"non-numeric.004", "start \""},
        {"other-format.mdb", "binary byte"},
        {"missing.005", "cannot be opened"},
        {tmp.Path().c_str(), "is not a regular file"},
    };
    for (const auto& e : expected) {
        // Both the name and the reason must stand in the same message; the order of the messages
        // does not matter.
        const bool found = std::any_of(r.errors.begin(), r.errors.end(), [&](const std::string& m) {
            return m.find(e[0]) != std::string::npos && m.find(e[1]) != std::string::npos;
        });
        EXPECT_TRUE(found) << "no message for " << e[0] << " with \"" << e[1] << "\"";
    }
    EXPECT_EQ(r.filesImported, 1);
    ASSERT_EQ(r.written.size(), 1u);
    CDaoFile db;
    ASSERT_TRUE(db.OpenFile(r.written[0]));
    db.OpenTable("Specific");
    // Just the 12 datasets of the good file: no records may remain from a bad file whose earlier
    // datasets could still be read.
    EXPECT_EQ(db.GetRecordCount(), 12);
    db.MoveFirst();
    const std::string id = db.GetString("IDLocal");
    EXPECT_EQ(id, "AR-" + fs::path(StationFiles()[1]).filename().string() + "-BT0");
}

// A part whose only file turns out bad leaves no database behind.
TEST(LicelImportTest, NothingWrittenForOnlyBadFiles)
{
    TempDir tmp;
    SynthFile s = MakeSynthFile(2, 32);
    std::vector<uint8_t> b = LicelBytes(s);
    // Cuts into the data of the second dataset, so the header and the first dataset are still
    // readable when the error shows.
    b.resize(b.size() - 10);
    WriteBytes(tmp.File("bad"), b);
    const LICEL_IMPORT_RESULT r = ImportLicelFiles({tmp.File("bad")}, Options(tmp.File("out")));
    EXPECT_TRUE(r.written.empty());
    EXPECT_EQ(r.errors.size(), 1u);
    // fs::is_empty throws for a path that does not exist, so the output folder must be there and
    // hold nothing, not even a temporary file.
    EXPECT_TRUE(fs::is_empty(tmp.File("out")));
}

} // namespace
