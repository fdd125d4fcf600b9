// orv-process --lib X.dll: the batch processor runs a Windows DLL through the
// Windows runner as the window does, its rows are the rows of the same
// library as a shared object, a DLL that crashes fails the run with the
// loader's message, and no Wine process is left once the tool has exited.
#include "tests/tools/batch/BatchTestUtil.h"
#include "tests/database/jet/JetTestUtil.h"
#include "tests/wine/WineTestPrefix.h"
#include "tools/make-raw-sample/RawSample.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace batchtest;

class DllBatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(prefix.Ready());
        MakeProgramFolder(dir.Path());
        RAW_SAMPLE_OPTIONS o;
        o.records = 10;
        raw = dir.File("MS1004#1.mdb");
        WriteRawSample(raw, o);
    }
    ToolRun Run(const std::string& lib, const std::string& results, const std::string& env = "")
    {
        return RunTool({"--program-dir", dir.Path(), "--results", dir.File(results), "--quiet", "--lib", lib, raw},
                       env);
    }
    static std::string Dll(const std::string& name)
    {
        return std::string(ORV_PROGRAM_DIR) + "/lib/orvproc_" + name + ".dll";
    }
    static std::string So(const std::string& name)
    {
        return std::string(ORV_PROGRAM_DIR) + "/lib/orvproc_" + name + ".so";
    }
    std::string LeftInPrefix() const
    {
        std::string left;
        for (const std::string& p : winetest::ProcessesInPrefix(prefix.Path()))
            left += p + "\n";
        return left;
    }

    winetest::WineTestPrefix prefix;
    jettest::TempDir dir;
    std::string raw;
};

TEST_F(DllBatchTest, TheKlettDllWritesTheRowsOfTheKlettSharedObject)
{
    const ToolRun so1 = Run(So("klett"), "so1.mdb");
    ASSERT_EQ(so1.status, 0) << so1.err;
    const ToolRun so2 = Run(So("klett"), "so2.mdb");
    ASSERT_EQ(so2.status, 0) << so2.err;
    const ToolRun dll = Run(Dll("klett"), "dll.mdb");
    ASSERT_EQ(dll.status, 0) << dll.err;
    EXPECT_EQ(LeftInPrefix(), "");

    const std::vector<Row> a = ReadRows(dir.File("so1.mdb")), b = ReadRows(dir.File("so2.mdb")),
                           d = ReadRows(dir.File("dll.mdb"));
    ASSERT_EQ(a.size(), 10u);
    ASSERT_EQ(b.size(), a.size());
    ASSERT_EQ(d.size(), a.size());
    // Columns that differ between two runs of the same shared object (the
    // time of saving) say nothing about the library; every other column of
    // the DLL's rows is the shared object's.
    std::set<std::string> varying;
    for (size_t i = 0; i < a.size(); ++i)
        for (const auto& [column, value] : a[i])
            if (!(b[i].at(column) == value))
                varying.insert(column);
    EXPECT_LT(varying.size(), 3u);
    size_t compared = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(d[i].size(), a[i].size());
        for (const auto& [column, value] : a[i]) {
            if (varying.count(column))
                continue;
            ++compared;
            EXPECT_TRUE(d[i].at(column) == value) << "row " << i << ", column " << column;
        }
    }
    EXPECT_GT(compared, 10u * 20u);
}

TEST_F(DllBatchTest, ACrashingDllFailsTheRunWithItsMessageAndASharedObjectRunsNext)
{
    const std::string bad = std::string(ORV_BADDLL_DIR) + "/orvbad_nullderef.dll";
    const ToolRun crash = Run(bad, "bad.mdb");
    EXPECT_NE(crash.status, 0);
    EXPECT_NE(crash.err.find("internal error in " + bad + "::FORT_DLL()"), std::string::npos) << crash.err;
    const ToolRun wide = Run(std::string(ORV_BADDLL_DIR) + "/orvbad_probe64.dll", "wide.mdb");
    EXPECT_NE(wide.status, 0);
    EXPECT_NE(wide.err.find("Error code: 193"), std::string::npos) << wide.err;
    EXPECT_EQ(LeftInPrefix(), "");
    const ToolRun good = Run(So("fernald"), "good.mdb");
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(ReadRows(dir.File("good.mdb")).size(), 10u);
}

TEST_F(DllBatchTest, WithoutWineTheRunSaysHowToInstallIt)
{
    const ToolRun r = Run(Dll("klett"), "none.mdb", "ORV_WINE=/nonexistent/wine");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("apt-get install wine wine32"), std::string::npos) << r.err;
}

} // namespace
