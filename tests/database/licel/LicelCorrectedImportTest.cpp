// The corrections inside the import, on small generated files: what each
// writes into the record, and the datasets and files it refuses.
#include "database/CDaoFile.h"
#include "database/CRFieldCatalog.h"
#include "database/RawArrays.h"
#include "database/licel/LicelDeadTime.h"
#include "database/licel/LicelImport.h"
#include "tests/database/jet/JetTestUtil.h"
#include "tools/orv-mdb/CJson.h"
#include "tests/database/licel/LicelTestFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace licteltest;
using jettest::TempDir;

namespace {

// Generates small Licel files with known raw sums, imports them with one correction or another
// switched on, and reads the written database back to compare it with values worked out by hand.
// Pair builds a file in memory, Write encodes it into a temporary folder, ImportLicelFiles
// converts it under the settings from Options, and Rows turns the result into plain structs.
// Imports within a test write to separate output folders, so no result mixes with an earlier one.
// Refusals are checked through the result's errors and warnings and the Notes of the records.
struct Row {
    std::string id, board, mode, reg, notes;
    long flashes = 0;
    int n2 = 0, n3 = 0, n4 = 0;
    float bckgr = 0;
    std::vector<float> data;
};

// Looks columns up by their catalog label, which can differ from the name in the file: "Local ID"
// is the column that mdbtools shows as IDLocal in the last test. Rows come back in the order the
// table gives them.
std::vector<Row> Rows(const std::string& path)
{
    const CRFieldCatalog cat;
    CDaoFile db;
    // This cannot be an ASSERT, which returns without a value and so compiles only in void
    // functions.
    EXPECT_TRUE(db.OpenFile(path)) << path;
    db.OpenTable("Specific");
    std::vector<Row> out;
    for (db.MoveFirst(); !db.IsEOF(); db.MoveNext()) {
        Row r;
        r.id = db.GetString(cat.GetSpecificColumn("Local ID"));
        r.board = db.GetString(cat.GetSpecificColumn("Board"));
        r.mode = db.GetString(cat.GetSpecificColumn("Mode"));
        r.reg = db.GetString(cat.GetSpecificColumn("Reg Number"));
        r.notes = db.GetString(cat.GetSpecificColumn("Notes"));
        r.flashes = db.GetLong(cat.GetSpecificColumn("Flashes"));
        r.n2 = db.GetShort(cat.GetSpecificColumn("N2"));
        r.n3 = db.GetShort(cat.GetSpecificColumn("N3"));
        r.n4 = db.GetShort(cat.GetSpecificColumn("N4"));
        r.bckgr = db.GetFloat(cat.GetSpecificColumn("BckGr"));
        CVariant v;
        db.GetVariant(cat.GetSpecificColumn("Data"), v);
        // The length comes from the stored bytes and not from N2, so a test can check the two
        // against each other.
        r.data = UnpackFloats(v.BytesVal(), PackedCount(v.BytesVal()));
        out.push_back(std::move(r));
    }
    return out;
}

// An analog (BT0) and a photon-counting (BC0) dataset of 532.p, 100 bins;
// analog codes c, photon counts p per bin summed over `shots`.
SynthFile Pair(int shots, int32_t analogPerShot, int32_t countsPerShot, const std::string& name,
               const std::string& start)
{
    // The order is fixed and the tests index by it: datasets[0] is analog, datasets[1] photon
    // counting.
    SynthFile f;
    f.name = name;
    f.start = start;
    f.stop = start;
    for (int k = 0; k < 2; ++k) {
        SynthDataset d;
        d.photonCounting = k == 1;
        // With 12 bits and a range of 0.500 V, an analog code c per shot means c x 500 / 4096 mV;
        // code 103 is 12.57 mV. The expected analog values below all use this scale.
        d.adcBits = d.photonCounting ? 0 : 12;
        d.range = d.photonCounting ? "0.7937" : "0.500";
        d.descriptor = d.photonCounting ? "BC0" : "BT0";
        d.shots = shots;
        // Raw values are sums over the shots. The analog profile rises by one code per bin, so a
        // shifted profile shows in its first value, while the counts are the same in every bin.
        // With 10 shots and 100 codes, bin 3 holds 1030.
        for (int i = 0; i < 100; ++i)
            d.raw.push_back((d.photonCounting ? countsPerShot : analogPerShot + i) * shots);
        f.datasets.push_back(d);
    }
    return f;
}

// Creates the folder when needed and returns the full path, so several files can be collected in
// one folder and passed on as a list or as the folder itself.
std::string Write(const TempDir& tmp, const std::string& folder, const SynthFile& f)
{
    fs::create_directories(tmp.Path() + "/" + folder);
    const std::string path = tmp.Path() + "/" + folder + "/" + f.name;
    WriteBytes(path, LicelBytes(f));
    return path;
}

// Sets just the station, which becomes the prefix of each Local ID, and the output folder; every
// test adds the corrections it is about.
LICEL_IMPORT_OPTIONS Options(const TempDir& tmp, const std::string& out)
{
    LICEL_IMPORT_OPTIONS o;
    o.station = "AR";
    o.outFolder = tmp.Path() + "/" + out;
    return o;
}

bool HasText(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST(LicelCorrectedImportTest, BinShiftsOfTheDatasetLine)
{
    TempDir tmp;
    SynthFile f = Pair(10, 100, 1, "a2490116.000000", "30/09/2024 16:00:00");
    f.datasets[0].binShift = "03 000";   // analog: three whole bins
    f.datasets[1].binShift = "-02 000";  // photon counting: negative, refused
    const std::string path = Write(tmp, "in", f);
    LICEL_IMPORT_RESULT r = ImportLicelFiles({path}, Options(tmp, "out"));
    ASSERT_EQ(r.written.size(), 1u);
    // A refused dataset is reported as an error, yet the file is still written with the analog
    // record that remains.
    EXPECT_TRUE(HasText(r.errors, "dataset BC0 left out")) << (r.errors.empty() ? "" : r.errors.front());
    std::vector<Row> rows = Rows(r.written[0]);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].n2, 96);                        // 100 - 1 - 3
    ASSERT_EQ(rows[0].data.size(), 97u);
    EXPECT_FLOAT_EQ(rows[0].data[0], 103 * 500.0f / 4096); // what was bin 3
    EXPECT_NE(rows[0].notes.find("first 3 bins dropped"), std::string::npos) << rows[0].notes;
    // N4 must not point past the last bin of the shortened profile.
    EXPECT_LE(rows[0].n4, 96);

    // A fraction is interpolated only when asked for.
    f.datasets[0].binShift = "01 5";
    f.datasets[1].binShift = "00 000";
    const std::string frac = Write(tmp, "frac", f);
    LICEL_IMPORT_OPTIONS o = Options(tmp, "out-whole");
    // Without the option the whole bin alone is dropped: 99 values remain, the last index is 98
    // and the first value is code 101.
    r = ImportLicelFiles({frac}, o);
    ASSERT_TRUE(r.errors.empty()) << r.errors.front();
    rows = Rows(r.written[0]);
    EXPECT_EQ(rows[0].n2, 98);
    EXPECT_FLOAT_EQ(rows[0].data[0], 101 * 500.0f / 4096);
    EXPECT_NE(rows[0].notes.find("fraction 0.5 not applied"), std::string::npos) << rows[0].notes;
    o = Options(tmp, "out-frac");
    // Interpolating halfway between bins 1 and 2 gives (101 + 102) / 2 = 101.5. The last bin has
    // no right-hand neighbour, so one more value is lost and the last index is 97.
    o.shiftFraction = true;
    r = ImportLicelFiles({frac}, o);
    rows = Rows(r.written[0]);
    EXPECT_EQ(rows[0].n2, 97);
    EXPECT_FLOAT_EQ(rows[0].data[0], 101.5f * 500.0f / 4096);
}

TEST(LicelCorrectedImportTest, DeadTimeFromTheMapOrForAll)
{
    TempDir tmp;
    // 10 counts per shot in 50 ns: M tau / dt = 0.74 with 3.7 ns, beyond the model.
    const std::string path = Write(tmp, "in", Pair(10, 100, 10, "a2490116.000000", "30/09/2024 16:00:00"));
    const double dt = BinTimeSeconds(7.5);
    struct Case {
        const char* map;
        double all;
        double tau;   // expected
    };
    // With 50 ns bins, the load 10 x tau / dt is 0, 0.2, 0.4 and 0.74 in turn. The last case names
    // the channel by its board and has no general dead time, so the map alone must switch the
    // correction on.
    const Case cases[] = {
        {"", 0.0, 0.0},
        {"", 1e-9, 1e-9},
        {"532.p:pc = AR-0532PPC, deadtime=2ns\n", 1e-9, 2e-9},   // the map's line wins
        {"BC0 = AR-X, deadtime=3.7ns\n", 0.0, 3.7e-9},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        LICEL_IMPORT_OPTIONS o = Options(tmp, "out" + std::to_string(n++));
        std::string error;
        ASSERT_TRUE(o.regMap.Parse(c.map, "map", error)) << error;
        o.deadTime = c.all;
        // With the analog channel filtered out, the first row read below is the photon-counting
        // record.
        o.channels.Parse("532.p:pc", error);
        const LICEL_IMPORT_RESULT r = ImportLicelFiles({path}, o);
        ASSERT_EQ(r.written.size(), 1u);
        const Row row = Rows(r.written[0]).at(0);
        // The non-paralysable formula N = M / (1 - M tau / dt): 1 ns turns 10 counts into 12.5,
        // and 2 ns into about 16.7.
        const double expected = c.tau > 0 ? 10.0 / (1 - 10.0 * c.tau / dt) : 10.0;
        EXPECT_NEAR(row.data[50], expected, 1e-4 * expected);
        if (c.tau == 0) {
            EXPECT_NE(row.notes.find("no dead-time correction"), std::string::npos) << row.notes;
        }
        // From a load of one half the bins are flagged, but they are still corrected: the 3.7 ns
        // case must give about 38.5 counts and carry the warning as well.
        const bool beyond = 10.0 * c.tau / dt >= 0.5;
        EXPECT_EQ(row.notes.find("beyond dead-time correction") != std::string::npos, beyond) << row.notes;
        EXPECT_EQ(HasText(r.warnings, "beyond the dead-time correction"), beyond);
        if (beyond) {
            // The counts are equal in every bin, so the flagged range is the whole profile; bin 99
            // begins at 99 x 7.5 = 742.5 m.
            EXPECT_NE(row.notes.find("bins 0 ... 99, 0 ... 742 m"), std::string::npos) << row.notes;
        }
    }
    std::string error;
    CLicelRegMap bad;
    // A dead time without a unit must be rejected, and the message must name the line of the map.
    EXPECT_FALSE(bad.Parse("532.p:pc = AR-1, deadtime=3.7\n", "map", error));
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
}

TEST(LicelCorrectedImportTest, DarkCurrentPerChannel)
{
    TempDir tmp;
    const std::string data = Write(tmp, "in", Pair(10, 1000, 5, "a2490116.000000", "30/09/2024 16:00:00"));
    // Two dark files: analog 100 + i codes per shot over 10 and 30 shots
    // (mean 100 + i), photon counting 1 and 3 counts per shot (mean 2.5).
    SynthFile d1 = Pair(10, 100, 1, "d2490116.000000", "30/09/2024 15:00:00");
    // The different shot numbers reveal the weighting: (10 x 1 + 30 x 3) / 40 = 2.5 counts, where
    // a plain mean of the two files would give 2.
    SynthFile d2 = Pair(30, 100, 3, "d2490116.010000", "30/09/2024 15:01:00");
    Write(tmp, "dark", d1);
    Write(tmp, "dark", d2);
    LICEL_IMPORT_OPTIONS o = Options(tmp, "out");
    o.darkPaths = {tmp.Path() + "/dark"};
    LICEL_IMPORT_RESULT r = ImportLicelFiles({data}, o);
    ASSERT_TRUE(r.errors.empty()) << r.errors.front();
    std::vector<Row> rows = Rows(r.written[0]);
    ASSERT_EQ(rows.size(), 2u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.board);
        // The signal of 1000 + i codes less the dark 100 + i leaves 900 in every bin, about 109.9
        // mV; the counts go from 5 to 2.5. Checking the first, middle and last bin shows that the
        // slope is gone too.
        const float expected = row.board == "BT0" ? 900 * 500.0f / 4096 : 2.5f;
        for (int i : {0, 50, 99})
            EXPECT_NEAR(row.data[size_t(i)], expected, 1e-4 * expected);
        EXPECT_NE(row.notes.find("dark current subtracted: mean of 2 dark datasets, 40 shots"), std::string::npos)
            << row.notes;
    }

    // A dark file of another bin count is refused; the channel without a
    // dark dataset is imported uncorrected and named in a warning.
    SynthFile shortDark = Pair(10, 100, 1, "d2490116.020000", "30/09/2024 15:02:00");
    // Erasing the second dataset leaves BC0 with no dark data at all, while BT0 has some with 50
    // bins instead of 100. One import thus meets both reasons for leaving a channel uncorrected.
    shortDark.datasets.erase(shortDark.datasets.begin() + 1);  // analog only
    shortDark.datasets[0].raw.resize(50);
    const std::string odd = Write(tmp, "dark2", shortDark);
    o = Options(tmp, "out2");
    o.darkPaths = {odd};
    r = ImportLicelFiles({data}, o);
    EXPECT_TRUE(HasText(r.warnings, "BC0 (532.p) has no dark dataset")) << r.warnings.size();
    EXPECT_TRUE(HasText(r.warnings, "the dark datasets of BT0 were recorded with other settings"));
    rows = Rows(r.written.at(0));
    for (const Row& row : rows)
        EXPECT_NE(row.notes.find("no dark current subtracted"), std::string::npos) << row.notes;
    // Mixed bin counts among the dark files of one channel: the later one is refused.
    o = Options(tmp, "out3");
    // The order matters: the folder's files come first and set the bin count, so the odd file is
    // the one refused. The import still writes its output.
    o.darkPaths = {tmp.Path() + "/dark", odd};
    r = ImportLicelFiles({data}, o);
    EXPECT_TRUE(HasText(r.errors, "refused")) << (r.errors.empty() ? "" : r.errors.front());
    EXPECT_EQ(r.written.size(), 1u);
}

TEST(LicelCorrectedImportTest, AveragingStartsANewRecordWhenSettingsChange)
{
    TempDir tmp;
    std::vector<std::string> files;
    // Shots and codes both grow with k, so a weighted and a plain mean differ: bin 0 would average
    // 200 codes without weights. Ten files per record are more than the four given, so the count
    // cannot end a record; the voltage change of the last file must.
    for (int k = 0; k < 4; ++k) {
        SynthFile f = Pair(10 * (k + 1), 100 * (k + 1), 1, "a2490116.00" + std::to_string(k) + "000",
                           "30/09/2024 16:0" + std::to_string(k) + ":00");
        if (k == 3)
            f.datasets[0].hv = 900; // another PMT voltage
        files.push_back(Write(tmp, "in", f));
    }
    LICEL_IMPORT_OPTIONS o = Options(tmp, "out");
    std::string error;
    ASSERT_TRUE(ParseAverageRule("10", o.average, error));
    ASSERT_TRUE(o.channels.Parse("532.p:an", error));
    const LICEL_IMPORT_RESULT r = ImportLicelFiles(files, o);
    ASSERT_TRUE(r.errors.empty()) << r.errors.front();
    EXPECT_TRUE(HasText(r.warnings, "starts a new record"));
    const std::vector<Row> rows = Rows(r.written[0]);
    ASSERT_EQ(rows.size(), 2u);
    // The ID holds the first file of the record, the board and the number of files averaged.
    EXPECT_EQ(rows[0].id, "AR-a2490116.000000-BT0-3");
    EXPECT_EQ(rows[1].id, "AR-a2490116.003000-BT0-1");
    EXPECT_EQ(rows[0].flashes, 60);
    // Shot-weighted: (10 x 100 + 20 x 200 + 30 x 300) / 60 = 233.33 codes per shot in bin 0.
    EXPECT_NEAR(rows[0].data[0], (14000.0 / 60) * 500 / 4096, 1e-4);
}

TEST(LicelCorrectedImportTest, GluedRecordAndRefusedFit)
{
    TempDir tmp;
    // A refused fit (flat profiles): both records kept, the reason in a warning and in Notes.
    const std::string flat = Write(tmp, "in", Pair(10, 1000, 5, "a2490116.000000", "30/09/2024 16:00:00"));
    LICEL_IMPORT_OPTIONS o = Options(tmp, "out");
    o.glue = {"532.p"};
    LICEL_IMPORT_RESULT r = ImportLicelFiles({flat}, o);
    ASSERT_TRUE(r.errors.empty()) << r.errors.front();
    EXPECT_TRUE(HasText(r.warnings, "not glued"));
    std::vector<Row> rows = Rows(r.written[0]);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].notes.find("not glued"), std::string::npos);

    // A pair made from one profile: the glued record replaces both.
    SynthFile f = Pair(100, 0, 0, "a2490116.010000", "30/09/2024 16:01:00");
    for (int k = 0; k < 2; ++k)
        f.datasets[size_t(k)].raw.assign(400, 0);
    for (int i = 0; i < 400; ++i) {
        // Falls from about 2 counts per shot, 40 MHz in 50 ns bins, and passes 0.5 counts, or 10
        // MHz, near bin 83. That leaves bins on both sides of the limit.
        const double n = 2.0 * std::exp(-i / 60.0) + 0.001;     // counts per shot
        f.datasets[1].raw[size_t(i)] = int32_t(std::lround(n * 100));
        // The analog is 3 n + 0.5 mV turned into codes summed over 100 shots, so the fit must find
        // a = 3 and b = 0.5. Bin 0 is 6.503 mV, or a sum of 5327.
        f.datasets[0].raw[size_t(i)] = int32_t(std::lround((3.0 * n + 0.5) * 4096 / 500 * 100));
    }
    const std::string pair = Write(tmp, "in2", f);
    o = Options(tmp, "out2");
    o.glue = {"532.p"};
    std::string error;
    ASSERT_TRUE(o.regMap.Parse("532.p:gl = AR-0532GL\n", "map", error));
    r = ImportLicelFiles({pair}, o);
    ASSERT_TRUE(r.errors.empty()) << r.errors.front();
    rows = Rows(r.written[0]);
    ASSERT_EQ(rows.size(), 1u);
    const Row& g = rows[0];
    EXPECT_EQ(g.mode, "Glued");
    EXPECT_EQ(g.board, "BT0+BC0");
    EXPECT_EQ(g.reg, "AR-0532GL");
    EXPECT_EQ(g.id, "AR-a2490116.010000-BT0+BC0");
    // Both datasets saw the same 100 shots, so the glued record counts them once.
    EXPECT_EQ(g.flashes, 100);
    const size_t at = g.notes.find("a = ");
    ASSERT_NE(at, std::string::npos) << g.notes;
    // Skips the four characters of "a = "; atof stops at the first character that is not part of
    // the number. The position is checked first, because an offset of npos would point outside the
    // text.
    EXPECT_NEAR(std::atof(g.notes.c_str() + at + 4), 3.0, 0.01) << g.notes;
    const size_t bAt = g.notes.find("b = ");
    ASSERT_NE(bAt, std::string::npos) << g.notes;
    EXPECT_NEAR(std::atof(g.notes.c_str() + bAt + 4), 0.5, 0.01) << g.notes;
    EXPECT_NE(g.notes.find("correlation"), std::string::npos);
    // Near the ground (above 10 MHz) the scaled analog, farther the counts.
    for (int i : {0, 10, 200, 399}) {
        const double n = 2.0 * std::exp(-i / 60.0) + 0.001;
        // The fixed 0.01 covers the rounding of the raw sums, which resolve 0.01 counts per shot.
        // In bin 399 the exact value is about 0.0036 and the stored sum is 0.
        EXPECT_NEAR(g.data[size_t(i)], n, 0.01 * n + 0.01) << i;
    }
    // Far bins must be the counts divided by the shots and nothing else, hence the exact
    // comparison.
    EXPECT_EQ(g.data[399], f.datasets[1].raw[399] / 100.0f);

    // mdbtools reads the glued record as it was written.
    ORACLE_OR_SKIP(jettest::HaveMdbTools(), "mdbtools");
    const RunResult j = jettest::MdbJsonExport(r.written[0], "Specific");
    ASSERT_EQ(j.status, 0);
    const auto json = jettest::ParseLines(j.out);
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0].Find("Mode")->text, "Glued");
    EXPECT_EQ(json[0].Find("Board")->text, "BT0+BC0");
    EXPECT_EQ(json[0].Find("Reg Number")->text, "AR-0532GL");
    EXPECT_EQ(json[0].Find("IDLocal")->text, "AR-a2490116.010000-BT0+BC0");
    EXPECT_DOUBLE_EQ(json[0].Find("Accumulation")->number, 100.0);
}

} // namespace
