// The orv-licel command: its usage answers, a run with a map file and a
// channel list, the Config_ID.xls warnings and a run with a bad file.
#include "database/CDaoFile.h"
#include "tests/database/jet/JetTestUtil.h"
#include "tests/database/licel/LicelTestFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using jettest::Shell;
using jettest::TempDir;

namespace {

const std::string kTool = std::string(ORV_PROGRAM_DIR) + "/orv-licel";
const std::string kStationDir = std::string(ORV_SHARED_DIR) + "/corpus/licel/argentina-20240930/";

struct ToolRun {
    int status;
    std::string out, err;
};

// Runs the tool with args (already quoted), capturing both streams.
ToolRun RunTool(const TempDir& tmp, const std::string& args)
{
    const std::string errFile = tmp.File("stderr.txt");
    // Standard error goes to a file so that it stays apart from the standard output in r.out. The
    // redirection truncates that file, so err holds the messages of this run alone, even when a
    // test calls the tool several times in one folder.
    const RunResult r = RunCommand(Shell(kTool) + " " + args + " 2>" + Shell(errFile));
    std::ifstream e(errFile);
    std::stringstream ss;
    ss << e.rdbuf();
    return {r.status, r.out, ss.str()};
}

std::string StationFile(const char* name) { return kStationDir + name; }

// Help goes to standard output with status 0; a usage mistake goes to standard error with status
// 2.
TEST(LicelToolTest, UsageAnswers)
{
    TempDir tmp;
    ToolRun r = RunTool(tmp, "--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: orv-licel --station XX"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--channels"), std::string::npos);

    // Several cases sit right at a limit: 10000 records is one above the maximum and 0 background
    // bins is refused. A 7 minute window fails because 60 / 7 is not whole, and 5 hours because 24
    // / 5 is not. The case with --glue-min-rate 20 names no maximum, so it relies on the default
    // maximum being 20 or less.
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"--bogus", "unknown option --bogus"},
        {"out file", "--station is required"},
        {"--station A out file", "--station needs two letters or digits"},
        {"--station ../ out file", "--station needs two letters or digits"},
        {"--station AR out", "an output folder and at least one Licel file are required"},
        {"--station AR --channels 532 out file", "channel \"532\""},
        {"--station AR --max-records 10000 out file", "--max-records needs a number from 1 to 9999"},
        {"--station AR --background-bins 0 out file", "--background-bins"},
        {"--station AR --map /nonexistent/map.txt out file", "/nonexistent/map.txt"},
        {"--station", "--station needs a value"},
        {"--station AR --average 7min out file", "minutes of a window must divide 60"},
        {"--station AR --average 5h out file", "hours of a window must divide 24"},
        {"--station AR --average 0 out file", "--average needs a count"},
        {"--station AR --dead-time 3.7 out file", "--dead-time: \"3.7\": the unit must be"},
        {"--station AR --glue 532 out file", "--glue needs channels written wavelength.polarisation"},
        {"--station AR --glue-min-rate 20 out file", "--glue-min-rate must lie below --glue-max-rate"},
        {"--station AR --glue-max-rate x out file", "--glue-max-rate needs a rate in MHz"},
        {"--station AR --dark", "--dark needs a value"},
    };
    // The arguments "out" and "file" are mere placeholders; each case must be refused for its
    // option or missing argument, with the message matched as a substring.
    for (const auto& c : cases) {
        r = RunTool(tmp, c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

TEST(LicelToolTest, CorrectedRunOnTheBursts)
{
    const std::string bursts = std::string(ORV_SHARED_DIR) + "/corpus/licel/argentina-20240930-bursts";
    // A missing folder fails this test at once, unlike the station file tests below, which skip.
    ASSERT_TRUE(fs::is_directory(bursts)) << bursts;
    TempDir tmp;
    std::string files;
    // The directory iterator gives no fixed order, so the expectations below must hold for
    // whatever order the files are passed in.
    for (const auto& e : fs::directory_iterator(bursts))
        files += " " + Shell(e.path().string());
    const ToolRun r = RunTool(tmp, "--station AR --config '' --channels 532.p,1064.o --average 30min --dead-time 3.7ns "
                                   "--glue 532.p " + Shell(tmp.File("out")) + files);
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole of standard output is compared: one line with the database's path, and every
    // remark on standard error. The file name starts with the station, followed by year and month,
    // then the day after the #.
    EXPECT_EQ(r.out, tmp.File("out") + "/AR2409#30_01.mdb\n");
    // One record per channel; the 532 nm pair is kept apart with the reason.
    EXPECT_NE(r.err.find("73 of 73 files imported, 3 records in 1 databases"), std::string::npos) << r.err;
    // Refusing to glue and the dead-time remark below are warnings only: the status checked above
    // is still 0.
    EXPECT_NE(r.err.find("not glued"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("BC3: 1 records hold photon counts beyond the dead-time correction"), std::string::npos)
        << r.err;
}

TEST(LicelToolTest, RunWithMapAndChannels)
{
    // Only this one file is probed; the second station file is taken to be there with it.
    if (!fs::exists(StationFile("h2493016.001466")))
        GTEST_SKIP() << "corpus missing";
    TempDir tmp;
    {
        // The enclosing block closes the stream, which flushes the map to disk before the tool is
        // started. Without it the tool could read an empty file.
        std::ofstream m(tmp.File("map.txt"));
        // The first entry is limited to the analog 532.p channel by ":an", so its photon-counting
        // partner falls back to a default number. The leading # line checks that comments are
        // accepted.
        m << "# the station's receivers\n532.p:an = MS-0117\n1064.o = MS-0118\n";
    }
    const std::string files = Shell(StationFile("h2493016.001466")) + " " + Shell(StationFile("h2493016.002489"));
    // MS has a sheet in the program folder's Config_ID.xls, with columns
    // MS-0117 and MS-0118; the photon-counting 532 channel's default
    // number has none.
    ToolRun r = RunTool(tmp, "--station MS --map " + Shell(tmp.File("map.txt")) +
                                 " --channels 532.p,1064.o:an --system 'Test lidar' " + Shell(tmp.File("out")) + " " +
                                 files);
    // An assertion, because the database opened further down exists only if this run succeeded.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, tmp.File("out") + "/MS2409#30_01.mdb\n");
    EXPECT_EQ(r.err.find("has no sheet"), std::string::npos) << r.err;
    // The default number is the station, a dash and the board, here MS-BC3. It is the one expected
    // to be missing from the sheet, while the mapped MS-0117 must not be complained about.
    EXPECT_NE(r.err.find("Reg Number MS-BC3 has no column in sheet MS"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Reg Number MS-0117"), std::string::npos) << r.err;
    // Without --average each file gives its own records: 2 files times 3 channels (532.p analog,
    // 532.p photon counting, 1064.o analog) make 6.
    EXPECT_NE(r.err.find("2 of 2 files imported, 6 records in 1 databases"), std::string::npos) << r.err;

    CDaoFile db;
    ASSERT_TRUE(db.OpenFile(tmp.File("out") + "/MS2409#30_01.mdb"));
    db.OpenTable("General");
    // The name has a blank in it, so this also shows that the quoted option arrived as one
    // argument.
    EXPECT_EQ(db.GetString("System"), "Test lidar");
    db.OpenTable("Specific");
    ASSERT_EQ(db.GetRecordCount(), 6);
    // Keyed by board, the 6 records collapse to 3 entries, a later record replacing an earlier one
    // of the same board. The comparison therefore checks the last number read for each board, and
    // that no unexpected board was written.
    std::map<std::string, std::string> reg;
    for (db.MoveFirst(); !db.IsEOF(); db.MoveNext())
        reg[db.GetString("Board")] = db.GetString("Reg Number");
    EXPECT_EQ(reg, (std::map<std::string, std::string>{{"BT0", "MS-0118"}, {"BT3", "MS-0117"}, {"BC3", "MS-BC3"}}));
    db.Close();

    // A station without a sheet is warned about.
    r = RunTool(tmp, "--station AR --channels BT3 " + Shell(tmp.File("out2")) + " " + files);
    // Here a channel is chosen by its board name, BT3, instead of by wavelength. Each further run
    // writes to an output folder of its own, so none meets the database of another, and a warning
    // leaves the status at 0.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("station AR has no sheet in " + std::string(ORV_PROGRAM_DIR) + "/Config_ID.xls"),
              std::string::npos)
        << r.err;
    // Without a workbook to check against, the tool says so and goes on.
    r = RunTool(tmp, "--station AR --config " + Shell(tmp.File("none.xls")) + " " + Shell(tmp.File("out4")) + " " +
                         files);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(tmp.File("none.xls") + " not found"), std::string::npos) << r.err;
    // The malformed wavelength of the station's sixth pair is kept and named.
    r = RunTool(tmp, "--station AR --channels 53200.o " + Shell(tmp.File("out3")) + " " + files);
    // The filter must use the wavelength as the file has it, 53200, since the tool warns about the
    // value but does not correct it.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("wavelength 53200 nm is outside"), std::string::npos) << r.err;
}

TEST(LicelToolTest, BadFileIsNamedAndTheRunGoesOn)
{
    if (!fs::exists(StationFile("h2493016.001466")))
        GTEST_SKIP() << "corpus missing";
    TempDir tmp;
    std::vector<uint8_t> b = licteltest::ReadBytes(StationFile("h2493016.001466"));
    // A third of the bytes still holds the complete header, so reading gets as far as the data and
    // the error names a dataset, as expected below.
    b.resize(b.size() / 3);
    licteltest::WriteBytes(tmp.File("cut.001466"), b);
    // The cut file comes first, so the import of the second one proves that the run carried on
    // after the error.
    const ToolRun r = RunTool(tmp, "--station AR " + Shell(tmp.File("out")) + " " + Shell(tmp.File("cut.001466")) +
                                       " " + Shell(StationFile("h2493016.002489")));
    // Status 1 marks a run with a failed file, distinct from 0 for success and 2 for a usage
    // mistake.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("orv-licel: error: " + tmp.File("cut.001466") + ": dataset"), std::string::npos) << r.err;
    // All 12 records come from the intact file, with no channel filter given; the cut file must
    // not add the datasets that were still readable.
    EXPECT_NE(r.err.find("1 of 2 files imported, 12 records"), std::string::npos) << r.err;
    // The database is still written and its path printed, even though the status reports a
    // failure.
    EXPECT_EQ(r.out, tmp.File("out") + "/AR2409#30_01.mdb\n");
}

} // namespace
