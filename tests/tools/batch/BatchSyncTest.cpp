// How a batch run's rows reach the disk: the rows of one raw database are
// synced together after its last append (a few fsyncs for the file, however
// many rows), and they are all there afterwards. The fsyncs are counted by
// running the tool under strace.
#include "tests/tools/batch/BatchTestUtil.h"

#include "tests/database/jet/JetTestUtil.h"
#include "tools/make-raw-sample/RawSample.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using namespace batchtest;

// fsync and fdatasync calls on the file at path (strace -y names the file
// of each descriptor).
size_t SyncsOf(const std::string& log, const std::string& path)
{
    std::ifstream in(log);
    std::string line;
    size_t n = 0;
    const std::string named = "<" + path + ">";
    while (std::getline(in, line))
        if ((line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos) &&
            line.find(named) != std::string::npos)
            ++n;
    return n;
}

} // namespace

TEST(BatchSync, TheRowsOfARawDatabaseReachTheDiskWithOneGroupedSync)
{
    ORACLE_OR_SKIP(jettest::Run("command -v strace >/dev/null 2>&1 && echo yes").out == "yes\n", "strace");
    jettest::TempDir dir;
    MakeProgramFolder(dir.Path());
    struct Case {
        int records;
    };
    for (const Case c : {Case{4}, Case{16}}) {
        SCOPED_TRACE(c.records);
        RAW_SAMPLE_OPTIONS o;
        o.records = c.records;
        const std::string raw = dir.File("MS1004#" + std::to_string(c.records) + ".mdb");
        WriteRawSample(raw, o);
        const std::string results = dir.File("results" + std::to_string(c.records) + ".mdb");
        // The results file is made first, so that only the run's appends
        // sync it under its own name.
        ASSERT_EQ(RunTool({"--program-dir", dir.Path(), "--results", results, "--quiet", "--records", "1-1", raw}).status, 0);
        const std::string log = dir.File("strace.log");
        const RunResult r = jettest::Run("strace -f -y -qq -e trace=fsync,fdatasync -o " + jettest::Shell(log) +
                                                  " " + ToolCommand({"--program-dir", dir.Path(), "--results", results, "--quiet", raw}) +
                                                  " >/dev/null 2>&1; echo $?");
        ASSERT_EQ(r.out, "0\n");
        const std::vector<Row> rows = ReadRows(results);
        EXPECT_EQ(rows.size(), size_t(1 + c.records));
        // One group: long values, row pages, then maps and counters, each
        // after an fsync; the same for 4 rows as for 16.
        const size_t syncs = SyncsOf(log, results);
        EXPECT_GE(syncs, 1u);
        EXPECT_LE(syncs, 3u);
    }
}
