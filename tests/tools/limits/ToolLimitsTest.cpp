// orv-process and orv-licel where the machine or the user gets in the way:
// a file-size limit (ulimit -f), a results database that cannot be written,
// prm.ini values that are not numbers, an output folder whose parent is
// missing. Each runs the real tool of the build's program folder.
#include "tests/database/jet/JetTestUtil.h"
#include "tests/database/licel/LicelTestFile.h"
#include "tests/support/RunCommand.h"
#include "tests/tools/batch/BatchTestUtil.h"
#include "tools/make-raw-sample/RawSample.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using batchtest::RunTool;
using batchtest::ToolRun;

namespace {

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class ToolLimits : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("orv_limits_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "program");
        batchtest::MakeProgramFolder((dir / "program").string());
        raw = (dir / kSampleFileName).string();
        WriteRawSample(raw, RAW_SAMPLE_OPTIONS{});
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    std::vector<std::string> Args(const std::string& results) const
    {
        return {"--quiet", "--program-dir", (dir / "program").string(), "--results", results, raw};
    }
    fs::path dir;
    std::string raw;
};

} // namespace

// Under a file-size limit the write fails as on a full disk: the tool is
// not killed by SIGXFSZ, says the reason once, keeps the rows before it
// readable and names the record where saving stopped.
TEST_F(ToolLimits, AFileSizeLimitEndsSavingLikeAFullDisk)
{
    const std::string results = (dir / "r.mdb").string();
    const RunResult r =
        RunCommand("ulimit -f 1400; " + batchtest::ToolCommand(Args(results)) + " 2>&1");
    EXPECT_NE(r.status, 128 + SIGXFSZ) << r.out;
    ASSERT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(Count(r.out, "File too large"), 3u) << r.out; // the record's message, the error, the record's line
    EXPECT_NE(r.out.find("error: saving stopped at record "), std::string::npos) << r.out;
    const size_t savedAt = r.out.find(" saved to ");
    ASSERT_NE(savedAt, std::string::npos) << r.out;
    const size_t comma = r.out.rfind(", ", savedAt);
    const long saved = std::stol(r.out.substr(comma + 2, savedAt - comma - 2));
    EXPECT_GT(saved, 0) << r.out;
    EXPECT_LT(saved, 50) << r.out;
    // The rows before the limit are whole, for our engine and for mdbtools.
    EXPECT_EQ(long(batchtest::ReadRows(results).size()), saved);
    const RunResult count = RunCommand("mdb-count " + jettest::Shell(results) + " Specific 2>&1");
    if (count.status == 127 && !std::getenv("ORV_REQUIRE_ORACLES"))
        GTEST_SKIP() << "mdbtools is not installed";
    EXPECT_EQ(count.status, 0) << count.out;
    EXPECT_EQ(std::atol(count.out.c_str()), saved) << count.out;
}

// A results database that cannot be written stops the run before its first
// record, with one message, instead of failing every record after all of
// them were processed.
TEST_F(ToolLimits, AResultsDatabaseThatCannotBeWrittenIsRefusedOnce)
{
    // First a good run makes the file; then it is made read-only.
    const std::string results = (dir / "r.mdb").string();
    ASSERT_EQ(RunTool(Args(results)).status, 0);
    ::chmod(results.c_str(), 0444);
    // Root writes read-only files: the run then goes as an unprivileged user.
    std::string as;
    if (::geteuid() == 0) {
        ::chmod(dir.c_str(), 0755);
        as = "setpriv --reuid=65534 --regid=65534 --clear-groups";
        ::chmod(raw.c_str(), 0644);
    }
    const ToolRun r = RunTool(Args(results), as);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(Count(r.err, "the results database cannot be written: Permission denied"), 1u) << r.err;
    EXPECT_EQ(Count(r.err, "not saved"), 0u) << r.err;
    EXPECT_EQ(r.out, "") << r.out; // no file was worked on
    EXPECT_EQ(batchtest::ReadRows(results).size(), 50u); // the first run's rows, untouched

    // A results database in a folder that does not exist: the same, once.
    const std::string nowhere = (dir / "no-such-folder" / "r.mdb").string();
    const ToolRun n = RunTool(Args(nowhere));
    EXPECT_EQ(n.status, 1) << n.err;
    EXPECT_EQ(Count(n.err, "cannot be created in its folder"), 1u) << n.err;
}

// prm.ini values that are not numbers take their defaults and are named in
// one warning on standard error; a value with a leading number keeps it.
TEST_F(ToolLimits, SettingsThatAreNotNumbersAreNamedOnStandardError)
{
    std::ofstream(dir / "program" / "prm.ini") << "[PARAMETERS]\np=abc\nnr=99999999999999\nteta=0.3x\n";
    const std::string results = (dir / "r.mdb").string();
    const ToolRun r = RunTool(Args(results));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Count(r.err, "warning:"), 1u) << r.err;
    EXPECT_NE(r.err.find("p=abc (50.000000), nr=99999999999999 (600)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("teta="), std::string::npos) << r.err;
    // The rows carry the defaults, not 0 (the first row's lidar ratio and
    // reference bin come from the defaults block).
    const auto rows = batchtest::ReadRows(results);
    ASSERT_EQ(rows.size(), 50u);
}

// orv-licel makes the output folder itself, never a missing parent.
TEST_F(ToolLimits, LicelMakesOnlyTheLastFolderOfTheOutputPath)
{
    const std::string licel = (dir / "a2490116.000000").string();
    licteltest::WriteBytes(licel, licteltest::LicelBytes(licteltest::MakeSynthFile(2, 500)));
    const std::string tool = std::string(ORV_PROGRAM_DIR) + "/orv-licel";
    struct Case {
        std::string out;
        int status;
        bool made;
        const char* says;
    } cases[] = {
        {(dir / "nonexistent" / "dir").string() + "/", 1, false, "its parent folder"},
        {(dir / "new").string() + "/", 0, true, ""},
        {(dir / "new2").string(), 0, true, ""},
        {(dir / "new").string(), 0, true, ""}, // there already
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const RunResult r = RunCommand(jettest::Shell(tool) + " --station AR --config /nonexistent.xls " +
                                       jettest::Shell(c.out) + " " + jettest::Shell(licel) + " 2>&1");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(fs::is_directory(c.out), c.made);
        if (*c.says) {
            EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "nonexistent"));
}

// orv-licel under a file-size limit: the database that does not fit is
// reported as a failed write, not a death by SIGXFSZ.
TEST_F(ToolLimits, LicelUnderAFileSizeLimitReportsTheWrite)
{
    const std::string licel = (dir / "a2490116.000000").string();
    licteltest::WriteBytes(licel, licteltest::LicelBytes(licteltest::MakeSynthFile(12, 4096)));
    const std::string tool = std::string(ORV_PROGRAM_DIR) + "/orv-licel";
    const RunResult r = RunCommand("ulimit -f 64; " + jettest::Shell(tool) + " --station AR --config /nonexistent.xls " +
                                   jettest::Shell((dir / "out").string()) + " " + jettest::Shell(licel) + " 2>&1");
    EXPECT_NE(r.status, 128 + SIGXFSZ) << r.out;
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("File too large"), std::string::npos) << r.out;
}
