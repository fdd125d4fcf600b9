// orv-process as a user runs it: bad raw databases, a missing workbook,
// libraries that crash or loop, reference points outside their interval, a
// results file held by another process, flags and --strict, and five runs
// started at once against one results file, read back with mdbtools and
// mdb-reader.
#include "tests/tools/batch/BatchTestUtil.h"

#include "tests/database/jet/JetTestUtil.h"
#include "tools/make-raw-sample/RawSample.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace batchtest;
namespace fs = std::filesystem;

// One temporary folder serves each test as program folder, as home of the raw databases and as
// place of the results file. Run() fills in these paths, and Json() and Records() take the tool's
// output apart. The tests start the real program, so they judge it by exit status, output and the
// rows on disk.
class BatchToolTest : public ::testing::Test {
protected:
    void SetUp() override { MakeProgramFolder(dir.Path()); }

    // A sample raw database of ten records in the program folder: records
    // 8 and 9 hold 2000 bins, the others 3000 or 4000; 4 and 9 are joined.
    std::string Raw(const std::string& name = "MS1004#1.mdb", uint32_t seed = 20100415)
    {
        // The seed decides the signals: files made with the same seed can stand in for each other,
        // and tests that must tell rows of different files apart pass different seeds.
        RAW_SAMPLE_OPTIONS o;
        o.records = 10;
        o.seed = seed;
        const std::string path = dir.File(name);
        WriteRawSample(path, o);
        return path;
    }
    std::string Results() const { return dir.File("results.mdb"); }
    // The tool with the program folder and the results file of the test.
    ToolRun Run(std::vector<std::string> args, const std::string& env = "")
    {
        // The common options go in front, so the arguments of the test keep their own order behind
        // them.
        args.insert(args.begin(), {"--program-dir", dir.Path(), "--results", Results(), "--quiet"});
        return RunTool(args, env);
    }
    // With --json the tool prints one summary per line, one line for each raw database that was
    // taken up.
    static std::vector<CJson> Json(const ToolRun& r) { return jettest::ParseLines(r.out); }
    static std::vector<long> Records(const CJson& summary, const char* list)
    {
        // A summary without the named list gives an empty vector, so a comparison with the
        // expected records fails in the test instead of following a null pointer. Each item of the
        // list must have a "record" member.
        std::vector<long> out;
        if (const CJson* l = summary.Find(list))
            for (const CJson& item : l->items)
                out.push_back(long(item.Find("record")->number));
        return out;
    }

    jettest::TempDir dir;
};

TEST_F(BatchToolTest, HelpAndUsageErrors)
{
    const ToolRun help = RunTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: orv-process"), std::string::npos);
    EXPECT_NE(help.out.find("--records"), std::string::npos);
    const std::string raw = Raw();
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // The values of --set are checked against the type of their key: p takes any number, so
    // "fifty" is refused, while nr must be whole, so 6.5 is refused although it is a number.
    const Case cases[] = {
        {{}, "no raw database given"},
        {{"--records", "3-1", raw}, "runs backwards"},
        {{"--bogus", raw}, "unknown option --bogus"},
        {{"--set", "colour=red", raw}, "'colour' is not a key of prm.ini"},
        {{"--set", "p=fifty", raw}, "--set p=fifty: not a number"},
        {{"--set", "nr=6.5", raw}, "--set nr=6.5: not a whole number"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--program-dir", dir.Path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun r = RunTool(args);
        // Status 2 stands for a command line that can't be used; a run that started but had
        // something go wrong ends with 1.
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(Results()));
}

// The --params file and the bounds are checked as a whole before the first raw database is taken
// up, so a mistake late in the file can't leave half of the rows saved.
TEST_F(BatchToolTest, ABadParamsFileOrBoundIsAUsageErrorBeforeAnyFile)
{
    const std::string raw = Raw();
    const std::string other = Raw("MS1004#2.mdb");
    struct Case {
        const char* csv;   // nullptr: no such file
        std::vector<std::string> extra;
        const char* says;
    };
    const Case cases[] = {
        {"record,Left,Lefty\n0,10,20\n", {}, "line 1: unknown column 'Lefty'"},
        {"record,Base\n0,abc\n", {}, "line 2: Base = 'abc' is not a number"},
        {"record,Base\n0,1.5x\n", {}, "line 2: Base = '1.5x' is not a number"},
        {"record,p\n0,nan\n", {}, "p = 'nan' is not a number"},
        {"record,RD1\n0,2.5\n", {}, "RD1 = '2.5' is not a whole number"},
        {"record,N1a\n0,1e12\n", {}, "N1a = '1e12' is not a whole number"},
        {"record,Left\nx,10\n", {}, "line 2: 'x' is not a record number"},
        {"record,Left\n-1,10\n", {}, "'-1' is not a record number"},
        {"record,Left,Left\n0,1,2\n", {}, "column 'Left' is given twice"},
        {"record,Left\n3,1\n\n3,2\n", {}, "line 4: record 3 is given twice"},
        {"record,Left\n0,1,2\n", {}, "line 2: 3 cells, but the header names 2 columns"},
        {"", {}, "the file is empty (a header row is needed)"},
        {nullptr, {}, "--params: can't read"},
        {"record,file,Left\n0,,5\n", {}, "line 2: the file cell is empty"},
        {"record,Left\n0,5\n", {other}, "without a \"file\" column it goes with one raw database only, and 2 are given"},
        {"record,Left\n0,5\n", {"--left", "abc"}, "--left: 'abc' is not a bin or a height"},
        {"record,Left\n0,5\n", {"--right", "-5m"}, "--right: '-5m' is not a bin or a height"},
        {"record,Left\n0,5\n", {"--left", "1.5"}, "--left: '1.5' is not a bin or a height"},
        {"record,Left\n0,5\n", {"--right", "2km5"}, "--right: '2km5' is not a bin"},
    };
    for (const Case& c : cases) {
        const std::string csv = dir.File("bad.csv");
        // The file of the previous case must go first, or the case with a null csv would read that
        // one and not meet an unreadable path.
        fs::remove(csv);
        if (c.csv)
            std::ofstream(csv) << c.csv;
        std::vector<std::string> args = {"--program-dir", dir.Path(), "--results", Results(), "--params", csv, raw};
        // The extra arguments come after the raw database, which also shows that options are
        // accepted behind an input; in one case the extra is a second raw database, making two for
        // a table without a "file" column.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun r = RunTool(args);
        EXPECT_EQ(r.status, 2) << c.says << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.says;
    }
    EXPECT_FALSE(fs::exists(Results()));
}

TEST_F(BatchToolTest, ChoicesWinInTheirOrderParamsThenBoundsThenSetThenPrmIni)
{
    const std::string raw = Raw();
    // --left as a height, --right as a height in m: bins from each record's
    // Step and Zenith; record 6's --params line wins over both and over --set.
    const std::string csv = dir.File("choices.csv");
    // Record 6 gets Left = 120 and teta = 0.2 from this line. Its PG cell is empty, and record 0
    // has no line at all, so those values come from the next source in the order.
    std::ofstream(csv) << "record,Left,teta,PG\n6,120,0.2,\n";
    const ToolRun r = Run({"--save-faults", "--set", "teta=0.3", "--set", "nr=1000", "--left", "0.35km", "--right",
                           "9000m", "--params", csv, "--records", "0,6", raw});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Rows come back in storage order, so row 0 is record 0 and row 1 is record 6.
    std::vector<Row> rows = ReadRows(Results());
    ASSERT_EQ(rows.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // The height of one bin is Step times the cosine of the zenith angle, converted from
        // degrees. With a step of 7.5 m and an angle of 0, 350 m would be 350 / 7.5 = 46.67,
        // rounded to bin 47. The values are taken from the saved row, so the expectation follows
        // each record's own geometry.
        const double perBin = rows[i].at("FLOAT_02").FloatVal() * std::cos(rows[i].at("FLOAT_03").FloatVal() * M_PI / 180);
        const int left = int(std::lround(350 / perBin)), right = int(std::lround(9000 / perBin));
        EXPECT_EQ(rows[i].at("SHORT_01").ShortVal(), i == 0 ? left : 120) << i;
        // The --params file has no Right column, so --right applies to record 6 as well.
        EXPECT_EQ(rows[i].at("SHORT_02").ShortVal(), right) << i;
        EXPECT_EQ(rows[i].at("SHORT_03").ShortVal(), 1000) << i;
        // Record 0 shows --set's 0.3, and record 6 shows 0.2 from its --params line, which wins
        // over --set.
        EXPECT_FLOAT_EQ(rows[i].at("FLOAT_09").FloatVal(), i == 0 ? 0.3f : 0.2f) << i;
        EXPECT_EQ(rows[i].at("SHORT_10").ShortVal(), 0) << i; // an empty cell keeps the value
    }
    // Bins as given; a prm.ini value where nothing else is given.
    std::ofstream(dir.File("prm.ini")) << "[PARAMETERS]\nnr=800\nteta=0.4\n";
    // This run has no --set and no --params, so nr and teta fall through to prm.ini, while a bound
    // without a unit is taken as a bin number and not as a height.
    ASSERT_EQ(Run({"--save-faults", "--left", "100", "--right", "1500", "--records", "0", raw}).status, 0);
    rows = ReadRows(Results());
    // The runs append to the same results file: two rows from before and one new, which is
    // therefore row 2.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].at("SHORT_01").ShortVal(), 100);
    EXPECT_EQ(rows[2].at("SHORT_02").ShortVal(), 1500);
    EXPECT_EQ(rows[2].at("SHORT_03").ShortVal(), 800);
    EXPECT_FLOAT_EQ(rows[2].at("FLOAT_09").FloatVal(), 0.4f);
}

TEST_F(BatchToolTest, EachRecordsChoicesAreCheckedOnceAndARefusedOneIsNamed)
{
    const std::string raw = Raw();
    // Record 8 holds bins 0 ... 1999: an RD1 beyond its RD2 (1999) is what
    // the window would put back; record 2's reference point leaves the new
    // interval; record 40 is not in the file. The others are saved.
    const std::string csv = dir.File("choices.csv");
    std::ofstream(csv) << "record,RD1,nr,Right\n8,2500,,\n2,,900,800\n40,5,,\n3,,900,950\n";
    // Record 40 is not among the selected ones, yet its --params line is still checked against the
    // file and reported.
    const ToolRun r = Run({"--json", "--save-faults", "--params", csv, "--records", "1-3,8", raw});
    EXPECT_EQ(r.status, 1);
    const std::vector<CJson> s = Json(r);
    ASSERT_EQ(s.size(), 1u);
    // Record 40 comes first because its line is refused before the selected records are gone
    // through; 2 and 8 follow in processing order.
    EXPECT_EQ(Records(s[0], "skipped"), (std::vector<long>{40, 2, 8}));
    const CJson& skipped = *s[0].Find("skipped");
    EXPECT_EQ(skipped.items[0].Find("reason")->text, "--params line 4: no such record (the file holds 10)");
    EXPECT_EQ(skipped.items[1].Find("reason")->text,
              "Reference point is out of bondaries. (nr = 900, Left = 0, Right = 800)");
    // Comparing rfind at position 0 with 0 tests how the text begins; what follows the refusal is
    // left open.
    EXPECT_EQ(skipped.items[2].Find("reason")->text.rfind("--params line 2: RD1 = 2500 was refused", 0), 0u)
        << skipped.items[2].Find("reason")->text;
    // Of the selected records 1, 2, 3 and 8, two are skipped, which leaves 1 and 3.
    EXPECT_EQ(s[0].Find("saved")->number, 2);
    const std::vector<Row> rows = ReadRows(Results());
    ASSERT_EQ(rows.size(), 2u);
    // Row 1 is record 3. Its nr of 900 is the same as record 2's, but Right = 950 keeps it inside
    // the interval, where 800 did not.
    EXPECT_EQ(rows[1].at("SHORT_02").ShortVal(), 950);
}

TEST_F(BatchToolTest, AModelWorkbookMustBeAnAtmosphereAndCoverTheRecord)
{
    const std::string raw = Raw();
    const std::string fixtures = std::string(ORV_BINARY_DIR) + "/obj/tests/retrieval/atm/fixtures/";
    // Temperatures in degrees Celsius: refused before any file.
    const ToolRun celsius = Run({"--model", "custom:" + fixtures + "atm_broken_Celsius.xls", raw});
    // A model that can't be used ends the run with 1, not 2: the command line itself was well
    // formed.
    EXPECT_EQ(celsius.status, 1);
    EXPECT_NE(celsius.err.find("Sheet 'Celsius', row 2: temperature 15 (latitude column 45) lies outside 150 ... "
                               "350 K (temperatures must be in kelvin, not degrees Celsius)"),
              std::string::npos)
        << celsius.err;
    EXPECT_FALSE(fs::exists(Results()));
    // A model of rows up to 2000 m: a record reaching higher is skipped with
    // the sheet and its last row; one kept below is processed.
    const std::string low = "custom:" + fixtures + "atm_months.xls";
    const ToolRun high = Run({"--json", "--save-faults", "--model", low, "--records", "0", raw});
    EXPECT_EQ(high.status, 1);
    const std::vector<CJson> s = Json(high);
    ASSERT_EQ(s.size(), 1u);
    // Asserted before the next line, which takes the first item of the list.
    ASSERT_EQ(Records(s[0], "skipped"), (std::vector<long>{0}));
    const std::string reason = s[0].Find("skipped")->items[0].Find("reason")->text;
    // The sheet's name is checked up to its leading M and the message then picked up again after
    // the closing quote, so the test doesn't depend on which sheet the record uses.
    EXPECT_EQ(reason.rfind("the atmosphere model's sheet 'M", 0), 0u) << reason;
    EXPECT_NE(reason.find("' ends at 2000 m (row 5), below "), std::string::npos) << reason;
    // Both settings are needed: --right 1500m keeps the interval below the model's last row at
    // 2000 m, and nr = 100 keeps the reference point inside the interval shortened in this way.
    const ToolRun kept = Run({"--save-faults", "--model", low, "--set", "nr=100", "--right", "1500m", "--records",
                              "0", raw});
    EXPECT_EQ(kept.status, 0) << kept.out << kept.err;
    EXPECT_EQ(ReadRows(Results()).size(), 1u);
}

TEST_F(BatchToolTest, BadRawDatabasesAreNamedAndTheOtherFilesAreSaved)
{
    const std::string good = Raw();
    const std::string missing = dir.File("MS1004#7.mdb");
    const std::string garbage = dir.File("MS1004#8.mdb");
    // 8192 bytes of one letter: the file exists and has some length, but no database header.
    std::ofstream(garbage) << std::string(8192, 'x');
    const std::string truncated = dir.File("MS1004#9.mdb");
    fs::copy_file(good, truncated);
    // The first third of a real database keeps a genuine beginning while later pages are gone,
    // which tests more than the check of the header.
    fs::resize_file(truncated, fs::file_size(good) / 3);
    RAW_SAMPLE_OPTIONS o;
    o.records = 3;
    // This file is a readable database with three records; what makes it unusable is that the
    // General table is left out.
    o.omitGeneral = true;
    const std::string noGeneral = dir.File("MS1004#6.mdb");
    WriteRawSample(noGeneral, o);

    // The good file stands between the bad ones, so it shows both that the run goes on after a
    // failure and that a later failure leaves the saved rows alone.
    const ToolRun r = Run({"--json", missing, garbage, good, truncated, noGeneral});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<CJson> s = Json(r);
    ASSERT_EQ(s.size(), 5u) << r.out;
    // These are the positions of the four bad files in the argument list; position 2 is the good
    // one. The summaries keep the order of the arguments.
    for (size_t i : {0, 1, 3, 4}) {
        ASSERT_EQ(s[i].Find("error")->kind, CJson::String) << i;
        EXPECT_NE(s[i].Find("error")->text.find("can't open database file"), std::string::npos) << i;
        EXPECT_NE(r.err.find(s[i].Find("file")->text + ": can't open database file"), std::string::npos) << r.err;
        EXPECT_EQ(s[i].Find("saved")->number, 0) << i;
    }
    EXPECT_NE(s[0].Find("error")->text.find("No such file"), std::string::npos);
    EXPECT_NE(s[4].Find("error")->text.find("General"), std::string::npos) << s[4].Find("error")->text;
    // The error member is present in every summary checked here, with a JSON null for the file
    // that went well.
    EXPECT_EQ(s[2].Find("error")->kind, CJson::Null);
    EXPECT_EQ(s[2].Find("saved")->number, 10);
    EXPECT_EQ(ReadRows(Results()).size(), 10u);
}

TEST_F(BatchToolTest, AMissingConfigurationWorkbookStopsTheRunWithItsName)
{
    const std::string raw = Raw();
    // The fixture has put the workbook there, so it is taken away again after the raw database is
    // made.
    fs::remove(dir.File("Config_ID.xls"));
    const ToolRun r = Run({raw});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir.File("Config_ID.xls") + ": Config_ID.xls not found"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Results()));
}

TEST_F(BatchToolTest, ALibraryThatCannotBeLoadedStopsTheRunWithTheLoadersReason)
{
    const std::string raw = Raw();
    // Three ways for loading to fail: a library without the function, a path in lib/ where there
    // is no such file, and a file that the loader can't take as a library. In each case the
    // message must contain the path as given.
    for (const std::string& lib : {BadLibPath("nofortdll"), dir.File("lib/none.so"),
                                   std::string(ORV_BINARY_DIR) + "/obj/tests/retrieval/fortdll/badlibs/lib/notalib.so"}) {
        const ToolRun r = Run({"--lib", lib, raw});
        EXPECT_EQ(r.status, 1) << lib;
        EXPECT_NE(r.err.find(lib), std::string::npos) << r.err;
    }
    // A library without FORT_DLL is refused at once: the run stops before
    // its first file, saying so once.
    const ToolRun r = Run({"--json", "--lib", BadLibPath("nofortdll"), raw, raw});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string said = "Unable to find function FORT_DLL in " + BadLibPath("nofortdll");
    ASSERT_NE(r.err.find(said), std::string::npos) << r.err;
    // The search starts one character after the first hit, so any second occurrence is found.
    EXPECT_EQ(r.err.find(said, r.err.find(said) + 1), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Results()));
}

// Misbehaving libraries through the tool: what it says, what it saves.
struct ToolCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    // Passed to BadLibPath to choose the library.
    const char* kind;
    const char* env;   // before the command, or ""
    int status;
    const char* said;  // on standard error, once
    long saved;        // of records 0 ... 2; 3 means rows equal to a well-behaved run's
};

// GoogleTest needs both bases here: the fixture for the folder and the helpers, WithParamInterface
// for GetParam().
class MisbehavingToolTest : public BatchToolTest, public ::testing::WithParamInterface<ToolCase> {};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ToolCase; without it a failure would print the struct as raw bytes.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

// Every value of the rows equal, "Local" (TEXT_02: the month's count) apart.
void ExpectSameRows(const std::vector<Row>& a, const std::vector<Row>& b)
{
    // An ASSERT in a helper leaves the helper and not the test that called it; the checks after
    // the call still run.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // With equal sizes, finding each name of one row in the other proves that the two have the
        // same columns.
        ASSERT_EQ(a[i].size(), b[i].size()) << i;
        for (const auto& [name, v] : a[i]) {
            if (name == "TEXT_02")
                continue;
            const auto it = b[i].find(name);
            ASSERT_NE(it, b[i].end()) << name;
            EXPECT_TRUE(v == it->second) << "row " << i << " column " << name << ": " << v.ToString() << " / "
                                         << it->second.ToString();
        }
    }
}

// Polls up to 500 times with 10 ms between, about 5 seconds in all, because a killed process may
// take a moment to vanish.
bool ProcessGone(pid_t pid)
{
    for (int i = 0; i < 500; ++i) {
        std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(f, line))
            return true;
        // The state letter follows the process name, which stands in parentheses and may itself
        // contain one: in "12 (a) b) Z 1" the last parenthesis is the one that ends the name, and
        // Z is two places after it. A zombie counts as gone, since it has ended and just waits to
        // be collected by its parent.
        const size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
            return true;
        usleep(10000);
    }
    return false;
}

TEST_P(MisbehavingToolTest, TheToolSaysWhatHappenedSavesNothingWrongAndLeavesNoProcess)
{
    const ToolCase& c = GetParam();
    const std::string raw = Raw();
    const std::string pidFile = dir.File("pids");
    // Both settings go in front of the command, separated by a blank, as the shell expects for
    // variables of a single command.
    const std::string env = std::string(c.env) + " ORV_BAD_PIDFILE=" + pidFile;
    // (--save-faults: these libraries also set the status flags, which would
    // withhold the rows.)
    const ToolRun r = Run({"--json", "--save-faults", "--lib", BadLibPath(c.kind), "--records", "0-2", raw}, env);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Standard output holds the summary alone, whatever the library printed.
    const std::vector<CJson> s = Json(r);
    ASSERT_EQ(s.size(), 1u) << r.out.substr(0, 2000);
    // A bound on the size as well as on the number of lines: a library that prints megabytes per
    // call must not get any of it into the tool's standard output.
    EXPECT_LT(r.out.size(), 20000u);
    EXPECT_EQ(long(s[0].Find("saved")->number), c.saved) << r.out;
    if (*c.said) {
        const size_t at = r.err.find(c.said);
        ASSERT_NE(at, std::string::npos) << r.err.substr(0, 4000);
        // The message must come once for the file although three records were processed with the
        // same library.
        EXPECT_EQ(r.err.find(c.said, at + 1), std::string::npos) << r.err.substr(0, 4000);
    }
    if (c.saved == 3) {
        // The rows a library that keeps to its fields would have saved.
        const std::string good = dir.File("good.mdb");
        // The same "nonfinite" library serves as the well-behaved one when it is told to spoil
        // nothing. Its rows go to a separate file, so that the two sets can be compared.
        const ToolRun g = RunTool({"--program-dir", dir.Path(), "--results", good, "--quiet", "--save-faults", "--lib",
                                   BadLibPath("nonfinite"), "--records", "0-2", raw},
                                  "ORV_BAD_NONFINITE=none");
        ASSERT_EQ(g.status, 0) << g.err;
        ExpectSameRows(ReadRows(good), ReadRows(Results()));
    } else {
        EXPECT_TRUE(ReadRows(Results()).empty());
    }
    // The child a library started, and its runner, ended with the tool.
    if (std::string(c.kind) == "forkchild") {
        // Without this check the loop below would pass for the forking library even if no process
        // number had ever been written.
        EXPECT_TRUE(fs::exists(pidFile) && fs::file_size(pidFile) > 0);
    }
    std::ifstream pids(pidFile);
    // The loop runs once per number in the file; for a library that writes no such file it does
    // not run at all.
    for (int pid; pids >> pid;)
        EXPECT_TRUE(ProcessGone(pid_t(pid))) << pid;
    // The next library works.
    ASSERT_EQ(Run({"--records", "3", raw}).status, 0);
}

// A changed input field is a remark and not a failure: these entries expect status 0 and three
// rows equal to a good run's, so the altered values must not reach the database. Non-finite
// results and failures in GET_VERSION expect status 1 and no rows. The function at the end turns
// each entry's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Table, MisbehavingToolTest,
    ::testing::Values(
        ToolCase{"RightPlus50", "changefield", "ORV_BAD_FIELD=132:4", 0,
                 "changed input fields of the parameter block (Right)", 3},
        ToolCase{"LeftFarBelow", "changefield", "ORV_BAD_FIELD=128:4:-100000", 0,
                 "changed input fields of the parameter block (Left)", 3},
        ToolCase{"RightTwoBillion", "changefield", "ORV_BAD_FIELD=132:4:2000000000", 0,
                 "changed input fields of the parameter block (Right)", 3},
        ToolCase{"Lambda", "changefield", "ORV_BAD_FIELD=8:8", 0, "(Lambda)", 3},
        ToolCase{"BlockOfOnes", "fillff", "", 1, "", 0},
        ToolCase{"NaNBackscatter", "nonfinite", "ORV_BAD_NONFINITE=backscatter", 1, "", 0},
        ToolCase{"InfIntegral", "nonfinite", "ORV_BAD_NONFINITE=integral", 1, "", 0},
        ToolCase{"Prints30MiBPerCall", "print", "", 0, "bytes of the library's output were not kept", 3},
        ToolCase{"ForksASleepingChild", "forkchild", "", 0, "", 3},
        ToolCase{"GetVersionCrashes", "versioncrash", "", 1,
                 "The processing library's runner has ended (signal 11); load the library again.", 0},
        ToolCase{"GetVersionHangs", "versionhang", "ORV_LIB_CALL_LIMIT_MS=400", 1,
                 "The processing library's runner did not answer GET_VERSION within 400 ms", 0}),
    [](const ::testing::TestParamInfo<ToolCase>& i) { return std::string(i.param.name); });

TEST_F(BatchToolTest, NonFiniteResultsFailTheirRecordsByName)
{
    const std::string raw = Raw();
    // No --save-faults here: a record with non-finite values is listed as failed, not as withheld.
    const ToolRun r = Run({"--json", "--lib", BadLibPath("nonfinite"), "--records", "0-2", raw},
                          "ORV_BAD_NONFINITE=backscatter");
    EXPECT_EQ(r.status, 1);
    const std::vector<CJson> s = Json(r);
    ASSERT_EQ(s.size(), 1u) << r.out;
    EXPECT_EQ(Records(s[0], "failed"), (std::vector<long>{0, 1, 2}));
    for (long rec : {0, 1, 2})
        EXPECT_NE(r.err.find(raw + ": record " + std::to_string(rec) + ": the library returned non-finite values in bins "),
                  std::string::npos)
            << r.err;
    // Either no results file or one without rows is accepted. The existence check comes first, so
    // ReadRows is not called on a path that isn't there.
    EXPECT_FALSE(fs::exists(Results()) && !ReadRows(Results()).empty());
}

TEST_F(BatchToolTest, TheAtmosphereModelIsChosenOnTheCommandLine)
{
    const std::string raw = Raw();
    const std::string workbook = std::string(ORV_SOURCE_DIR) + "/samples/StandardAtmosphereModel.xls";
    // CIRA.xls beside the program is needed for cira.
    const ToolRun missing = Run({"--model", "cira", "--records", "0", raw});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(dir.File("CIRA.xls")), std::string::npos) << missing.err;
    fs::copy_file(workbook, dir.File("CIRA.xls"));
    ASSERT_EQ(Run({"--model", "cira", "--records", "0", raw}).status, 0);
    ASSERT_EQ(Run({"--model", "custom:" + workbook, "--records", "0", raw}).status, 0);
    ASSERT_EQ(Run({"--records", "0", raw}).status, 0);
    const std::vector<Row> rows = ReadRows(Results());
    ASSERT_EQ(rows.size(), 3u);
    // The column tells which model a row was computed with: CIRA, a custom workbook, or the
    // standard one when no --model is given. The rows stand in the order of the three runs.
    EXPECT_EQ(rows[0].at("TEXT_10").TextVal(), "CIRA");
    EXPECT_EQ(rows[1].at("TEXT_10").TextVal(), "Custom");
    EXPECT_EQ(rows[2].at("TEXT_10").TextVal(), "Standard");
    // Config_ID.xls is a real workbook but holds no atmosphere, so this fails on the contents and
    // not on opening the file.
    const ToolRun bad = Run({"--model", "custom:" + dir.File("Config_ID.xls"), raw});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("the atmosphere model cannot be read"), std::string::npos) << bad.err;
}

TEST_F(BatchToolTest, LibrariesThatCrashOrLoopFailTheirRecordsAndLoseNothingSaved)
{
    const std::string raw = Raw();
    // Three good rows are saved first, to be compared with what is in the file after the crashes.
    ASSERT_EQ(Run({"--records", "0-2", raw}).status, 0);
    const std::vector<Row> before = ReadRows(Results());
    ASSERT_EQ(before.size(), 3u);
    for (const char* kind : {"nullderef", "loop"}) {
        SCOPED_TRACE(kind);
        // The time limit is what ends the looping library. It applies to each call, so three
        // records take at least 3 x 400 ms = 1.2 seconds there.
        const ToolRun r = Run({"--json", "--lib", BadLibPath(kind), "--records", "3-5", raw},
                              "ORV_LIB_CALL_LIMIT_MS=400");
        EXPECT_EQ(r.status, 1) << r.err;
        const std::vector<CJson> s = Json(r);
        ASSERT_EQ(s.size(), 1u) << r.out;
        // Every record is tried, each with a fresh runner, and named.
        EXPECT_EQ(Records(s[0], "failed"), (std::vector<long>{3, 4, 5}));
        for (long rec : {3, 4, 5})
            EXPECT_NE(r.err.find(raw + ": record " + std::to_string(rec) + ": internal error in " +
                                 BadLibPath(kind) + "::FORT_DLL()"),
                      std::string::npos)
                << r.err;
        EXPECT_EQ(s[0].Find("saved")->number, 0);
        const std::vector<Row> after = ReadRows(Results());
        ASSERT_EQ(after.size(), 3u);
        // Compares whole rows, column by column, so a row damaged by a later failing run would
        // show, not just a changed number of rows.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(after[i] == before[i]) << i;
    }
}

TEST_F(BatchToolTest, AReferencePointOutsideItsIntervalSkipsOnlyThatRecord)
{
    const std::string raw = Raw();
    // nr = 2500 lies beyond Right = 1999 of the 2000-bin records 8 and 9.
    // (--save-faults: the rows the library flags count here as saved too.)
    const ToolRun r = Run({"--json", "--save-faults", "--set", "nr=2500", raw});
    EXPECT_EQ(r.status, 1);
    const std::vector<CJson> s = Json(r);
    ASSERT_EQ(s.size(), 1u);
    // The other eight records have 3000 or 4000 bins, so 2500 lies inside their intervals and they
    // are saved: 10 - 2 = 8.
    EXPECT_EQ(Records(s[0], "skipped"), (std::vector<long>{8, 9}));
    EXPECT_EQ(s[0].Find("saved")->number, 8);
    for (long rec : {8, 9})
        EXPECT_NE(r.err.find(raw + ": record " + std::to_string(rec) +
                             ": Reference point is out of bondaries. (nr = 2500, Left = 0, Right = 1999)"),
                  std::string::npos)
            << r.err;
    EXPECT_EQ(ReadRows(Results()).size(), 8u);
    // Records beyond the file's end are named too.
    const ToolRun beyond = Run({"--json", "--save-faults", "--records", "9-12", raw});
    EXPECT_EQ(beyond.status, 1);
    EXPECT_EQ(Records(Json(beyond)[0], "skipped"), (std::vector<long>{10}));
    EXPECT_EQ(ReadRows(Results()).size(), 9u);
}

TEST_F(BatchToolTest, ShortSignalsAreNotedAndSwappedBinsSkipped)
{
    RAW_SAMPLE_OPTIONS o;
    o.records = 5;
    o.shortDataRecord = 2;
    o.swappedBinsRecord = 3;
    const std::string raw = dir.File("MS1004#2.mdb");
    WriteRawSample(raw, o);
    // A short signal is a warning and its record is still saved, while swapped bins mean a skip.
    // It is the skip of record 3 that gives status 1, and 5 - 1 = 4 rows are saved.
    const ToolRun r = Run({"--json", raw});
    EXPECT_EQ(r.status, 1);
    const std::vector<CJson> s = Json(r);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(Records(s[0], "skipped"), (std::vector<long>{3}));
    EXPECT_EQ(Records(s[0], "warnings"), (std::vector<long>{2}));
    EXPECT_NE(r.err.find(raw + ": record 3: N1 = 2999 lies above N2 = 0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(raw + ": record 2: the raw signal holds 2000 of its 4000 values"), std::string::npos)
        << r.err;
    EXPECT_EQ(s[0].Find("saved")->number, 4);
}

TEST_F(BatchToolTest, ProgressNamesEachFileUnlessQuiet)
{
    const std::string a = Raw("MS1004#1.mdb"), b = Raw("MS1004#2.mdb");
    // Calls RunTool directly because Run() would add --quiet and so suppress the progress lines
    // under test.
    const ToolRun loud = RunTool({"--program-dir", dir.Path(), "--results", Results(), "--records", "0", a, b});
    EXPECT_EQ(loud.status, 0) << loud.err;
    EXPECT_NE(loud.err.find("orv-process: [1/2] " + a + "\n"), std::string::npos) << loud.err;
    EXPECT_NE(loud.err.find("orv-process: [2/2] " + b + "\n"), std::string::npos) << loud.err;
    // The summary goes to standard output and the progress to standard error. The line ends after
    // the failed count: a withheld count appears when there is something withheld.
    EXPECT_NE(loud.out.find(a + ": 10 records, 1 selected, 1 processed, 1 saved to " + Results() +
                            ", 0 skipped, 0 failed\n"),
              std::string::npos)
        << loud.out;
    const ToolRun quiet = Run({"--records", "0", a});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(BatchToolTest, FlaggedRecordsAreWithheldUnlessAskedForAndFailTheRunOnlyWhenStrict)
{
    const std::string raw = Raw();
    // The probe library sets BadParameters = Left and RetrievalFault = Right:
    // record 0 (Left = 0) gets RetrievalFault only, record 6 (bins from 10)
    // both flags.
    const ToolRun plain = Run({"--json", "--lib", BadLibPath("probe"), "--records", "0,6", raw});
    EXPECT_EQ(plain.status, 0) << plain.err;
    const std::vector<CJson> s = Json(plain);
    ASSERT_EQ(s.size(), 1u);
    // Asserted because the next lines index both items; they are in the order of the records, 0
    // and then 6.
    ASSERT_EQ(s[0].Find("flags")->items.size(), 2u);
    const CJson& f6 = s[0].Find("flags")->items[1];
    EXPECT_EQ(f6.Find("record")->number, 6);
    EXPECT_EQ(f6.Find("BadParameters")->number, 10);  // record 6 starts at bin 10
    EXPECT_EQ(s[0].Find("flags")->items[0].Find("BadParameters")->number, 0);
    // Processed but not saved: the library did its work on both records, and the flags alone held
    // the rows back.
    EXPECT_EQ(s[0].Find("processed")->number, 2);
    EXPECT_EQ(s[0].Find("saved")->number, 0);
    EXPECT_EQ(Records(s[0], "withheld"), (std::vector<long>{0, 6}));
    EXPECT_EQ(s[0].Find("withheld")->items[1].Find("reason")->text, "BadParameters, RetrievalFault");
    EXPECT_EQ(ReadRows(Results()).size(), 0u);

    // The same case without --json, to check the text summary; it must give the reason for the
    // withheld row, not just the count.
    const ToolRun text = Run({"--lib", BadLibPath("probe"), "--records", "6", raw});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("1 processed, 0 saved"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(", 1 withheld\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("record 6 withheld: the library flagged BadParameters, RetrievalFault"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(ReadRows(Results()).size(), 0u);

    // --strict changes the exit status and nothing else: the row is withheld just as without it.
    const ToolRun strict = Run({"--strict", "--lib", BadLibPath("probe"), "--records", "6", raw});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(ReadRows(Results()).size(), 0u);

    // --save-faults saves them, named as flagged; --strict still fails.
    const ToolRun saved = Run({"--save-faults", "--lib", BadLibPath("probe"), "--records", "0,6", raw});
    EXPECT_EQ(saved.status, 0) << saved.out;
    EXPECT_NE(saved.out.find("record 6 saved, flagged by the library: BadParameters, RetrievalFault"),
              std::string::npos)
        << saved.out;
    // --strict decides about the status and --save-faults about the rows, so this run fails and
    // still adds its row. That makes three: two from the run before and this one.
    const ToolRun both = Run({"--save-faults", "--strict", "--lib", BadLibPath("probe"), "--records", "6", raw});
    EXPECT_EQ(both.status, 1);
    const std::vector<Row> rows = ReadRows(Results());
    ASSERT_EQ(rows.size(), 3u);
    // The flags are in the row: record 0 RetrievalFault only, record 6 both.
    EXPECT_EQ(rows[0].at("BOOL_01").BoolVal(), 0);
    // The column holds RetrievalFault and BOOL_01 holds BadParameters; they are compared with 0
    // because the library may put any number into a flag.
    EXPECT_NE(rows[0].at("BOOL_02").BoolVal(), 0);
    EXPECT_NE(rows[1].at("BOOL_01").BoolVal(), 0);
    EXPECT_NE(rows[1].at("BOOL_02").BoolVal(), 0);
}

// A child process that holds the file's exclusive lock, as a window does,
// for holdMs milliseconds (0: until it is killed).
pid_t HoldLock(const std::string& path, int holdMs)
{
    // The pipe tells the parent when the lock is held. Without it the tool might open the results
    // file before the child has locked it, and the test would depend on timing.
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        // Waits until the lock is granted, so the byte written next proves that the child has it.
        // The lock is given up when the child ends and its descriptor is closed.
        flock(fd, LOCK_EX);
        (void)!write(ready[1], "x", 1);
        if (holdMs > 0)
            usleep(useconds_t(holdMs) * 1000);
        else
            pause();
        // _exit skips the exit handlers and the buffered output that the child inherited from the
        // test program; with exit they would run twice.
        _exit(0);
    }
    // The read blocks until the child's byte arrives.
    char c;
    (void)!read(ready[0], &c, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    // The caller has to collect the child with waitpid, and with holdMs = 0 must kill it first,
    // since it pauses without end.
    return child;
}

TEST_F(BatchToolTest, AHeldResultsFileIsWaitedForThenNamedWithTheWayOut)
{
    const std::string raw = Raw();
    ASSERT_EQ(Run({"--records", "0", raw}).status, 0); // creates the file
    // The lock is held until the kill below, so the tool's wait of half a second is bound to run
    // out.
    const pid_t window = HoldLock(Results(), 0);
    const ToolRun r = Run({"--wait", "0.5", "--records", "1", raw});
    kill(window, SIGKILL);
    // Collecting the child makes sure that it has ended and its lock is gone before the results
    // file is read.
    waitpid(window, nullptr, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(Results() + ": the results database is held by another process"), std::string::npos)
        << r.err;
    // The message must also point to the option that offers the way out, a different results file.
    EXPECT_NE(r.err.find("--results"), std::string::npos);
    EXPECT_EQ(ReadRows(Results()).size(), 1u);

    // A holder that lets go within the wait: the rows land.
    const pid_t brief = HoldLock(Results(), 800);
    // The lock is held for 0.8 seconds and the tool may wait for 30, so a slow machine has plenty
    // of room.
    const ToolRun w = Run({"--wait", "30", "--records", "1,2", raw});
    waitpid(brief, nullptr, 0);
    EXPECT_EQ(w.status, 0) << w.err;
    // One row from the first run and two from this one; the run that gave up added none.
    EXPECT_EQ(ReadRows(Results()).size(), 3u);
}

TEST_F(BatchToolTest, FiveRunsAtOnceLandEveryRowOnceInOneResultsFile)
{
    ORACLE_OR_SKIP(jettest::HaveMdbTools(), "mdbtools");
    ORACLE_OR_SKIP(jettest::HaveMdbReader(), "mdb-reader");
    // Five raw databases of different signals; each processed alone first.
    std::vector<std::string> raws;
    // A multiset keeps repeated pairs, so a row that was saved twice makes the comparison fail,
    // which a set would hide.
    std::multiset<std::pair<std::string, std::string>> expected; // (Source, Data) of every row
    for (int i = 1; i <= 5; ++i) {
        raws.push_back(Raw("MS1004#" + std::to_string(i) + ".mdb", 1000u + uint32_t(i)));
        const std::string alone = dir.File("alone" + std::to_string(i) + ".mdb");
        // What each file yields with no other run beside it is the measure for the shared file.
        // --save-faults keeps flagged rows in, so that 5 files of 10 records give 50 rows.
        ASSERT_EQ(RunTool({"--program-dir", dir.Path(), "--results", alone, "--quiet", "--save-faults", raws.back()})
                      .status,
                  0);
        for (const Row& row : ReadRows(alone)) {
            const std::vector<uint8_t>& d = row.at("OLE_01").BytesVal();
            // The signal is copied by its iterators into a string, which keeps zero bytes and
            // gives the pair an ordering for the multiset.
            expected.insert({row.at("TEXT_01").TextVal(), std::string(d.begin(), d.end())});
        }
    }
    ASSERT_EQ(expected.size(), 50u);
    // Started at once, as xargs -P or GNU parallel would.
    std::string script;
    // Each run goes into a background subshell that writes its exit status to a file of its own,
    // rc0 to rc4.
    for (int i = 0; i < 5; ++i)
        script += "(" +
                  ToolCommand({"--program-dir", dir.Path(), "--results", Results(), "--wait", "120", "--quiet",
                               "--save-faults", raws[size_t(i)]}) +
                  " >/dev/null 2>&1; echo $? > " + jettest::Shell(dir.File("rc" + std::to_string(i))) + ") & ";
    // The shell must not return before the last run has ended. A plain wait gives 0 whatever the
    // runs returned, which is why the statuses are read from the files.
    script += "wait";
    ASSERT_EQ(RunCommand(script).status, 0);
    for (int i = 0; i < 5; ++i) {
        std::ifstream rc(dir.File("rc" + std::to_string(i)));
        // Stays -1 if the file is absent or empty, so a run that left no status is not taken for a
        // good one.
        int status = -1;
        rc >> status;
        EXPECT_EQ(status, 0) << "run " << i;
    }
    const std::vector<Row> rows = ReadRows(Results());
    ASSERT_EQ(rows.size(), 50u);
    std::multiset<std::pair<std::string, std::string>> got;
    std::set<std::string> locals;
    for (const Row& row : rows) {
        const std::vector<uint8_t>& d = row.at("OLE_01").BytesVal();
        got.insert({row.at("TEXT_01").TextVal(), std::string(d.begin(), d.end())});
        // The last four characters are the point and the three-digit count, such as ".007". The
        // text must have at least four characters, or substr would throw.
        locals.insert(row.at("TEXT_02").TextVal().substr(row.at("TEXT_02").TextVal().size() - 4));
    }
    // The runs may interleave in any order, so the contents are compared without regard to the
    // order of the rows.
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(locals.size(), 50u); // each "Local" number once
    EXPECT_EQ(*locals.begin(), ".000");
    // Fifty different counts from .000 to .049 leave no gap: two runs that had read the same last
    // number would have produced a duplicate.
    EXPECT_EQ(*locals.rbegin(), ".049");
    // Both independent readers open the file and agree with each other.
    const std::vector<CJson> tools = jettest::ParseLines(jettest::MdbJsonExport(Results(), "Specific").out);
    const std::vector<CJson> reader = jettest::ParseLines(jettest::MdbReaderExport(Results(), "Specific").out);
    ASSERT_EQ(tools.size(), 50u);
    ASSERT_EQ(reader.size(), 50u);
    for (size_t i = 0; i < 50; ++i)
        EXPECT_EQ(jettest::CompareRows(reader[i], tools[i], true), "") << i;
    // Five runs may each find that the results file has yet to be made; a single row in General
    // shows that it was set up once.
    EXPECT_EQ(jettest::ParseLines(jettest::MdbReaderExport(Results(), "General").out).size(), 1u);
}

} // namespace
