// The writer and damaged-append fuzz targets' checks as regular tests: their
// regression inputs replay cleanly, and sample operation sequences give
// files that the other readers read as our engine does.
#include "JetTestUtil.h"

#include "fuzz/common/DamagedAppend.h"
#include "fuzz/common/WriterScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

using namespace jettest;

namespace {
// Feeds byte sequences to the two fuzz runners and expects an empty message back, which means that
// their own checks held. The inputs are stored regression files plus pseudo-random bytes from
// fixed seeds, so a failing seed can be run again. The last test goes further: it exports the
// tables a runner wrote and compares our reading with that of two outside readers. Each test works
// in its own TempDir, and lower bounds on inputs and rows keep a test from passing with nothing
// done.
std::vector<std::vector<uint8_t>> Inputs(const std::string& folder)
{
    std::vector<std::vector<uint8_t>> out;
    for (const auto& e : std::filesystem::directory_iterator(std::string(ORV_SOURCE_DIR) + "/fuzz/" + folder)) {
        std::ifstream in(e.path(), std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

// The standard fixes the output of mt19937 for a given seed, so the same bytes come out on each
// platform; the cast keeps the low 8 bits of each number.
std::vector<uint8_t> RandomBytes(unsigned seed, size_t n)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}
} // namespace

TEST(JetFuzzReplay, WriterRegressionsAndRandomSequencesReadBackAsAppended)
{
    TempDir tmp;
    std::vector<std::vector<uint8_t>> inputs = Inputs("jet-writer/regressions");
    // The seeds below are added whatever the folder holds, so the stored inputs are counted before
    // that.
    ASSERT_GE(inputs.size(), 1u);
    for (unsigned seed = 1; seed <= 12; ++seed)
        inputs.push_back(RandomBytes(seed, 600));
    size_t rows = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        // Each input gets a file name of its own, so no sequence starts on what an earlier one
        // wrote.
        writerscript::Runner runner(tmp.File("w" + std::to_string(i) + ".mdb"));
        EXPECT_EQ(runner.Run(inputs[i].data(), inputs[i].size()), "") << "input " << i;
        for (const auto& t : runner.Tables())
            rows += t.rows.size();
    }
    EXPECT_GT(rows, 20u); // the sequences did append rows
}

TEST(JetFuzzReplay, DamagedAppendRegressionsAppendOrLeaveTheFileAlone)
{
    TempDir tmp;
    std::vector<std::vector<uint8_t>> inputs = Inputs("jet-append/regressions");
    ASSERT_GE(inputs.size(), 2u);
    // The lengths run from 1 byte, when the seed is a multiple of 8, to 29 bytes for seeds such as
    // 7, where 1 + 4 * 7 = 29.
    for (unsigned seed = 1; seed <= 40; ++seed)
        inputs.push_back(RandomBytes(seed, 1 + 4 * (seed % 8)));
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(damagedappend::Run(inputs[i].data(), inputs[i].size(), tmp.File("a.mdb")), "") << "input " << i;
}

// Sample sequences of new tables and appended rows (ordinary numbers, as the
// other readers print them): mdb-reader and mdbtools read every table as
// our engine does, which in turn reads exactly what was appended.
TEST(JetFuzzReplay, WriterSequencesReadTheSameInTheOtherReaders)
{
    ORACLE_OR_SKIP(HaveMdbTools(), "mdbtools");
    ORACLE_OR_SKIP(HaveMdbReader(), "mdb-reader");
    TempDir tmp;
    size_t compared = 0;
    for (unsigned seed = 100; seed < 106; ++seed) {
        const std::vector<uint8_t> bytes = RandomBytes(seed, 500);
        const std::string file = tmp.File("s" + std::to_string(seed) + ".mdb");
        writerscript::Runner runner(file, 24, true);
        // Has to stop the test: if the runner's own check fails, a comparison with other readers
        // says nothing.
        ASSERT_EQ(runner.Run(bytes.data(), bytes.size()), "") << "seed " << seed;
        for (const auto& t : runner.Tables()) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " table " + t.name);
            const RunResult ours = OursExport(file, t.name);
            ASSERT_EQ(ours.status, 0) << ours.out;
            const std::vector<CJson> a = ParseLines(ours.out);
            // The equal sizes are asserted before the loops below, which use one index for both
            // lists.
            ASSERT_EQ(a.size(), t.rows.size());
            const RunResult mr = MdbReaderExport(file, t.name);
            ASSERT_EQ(mr.status, 0) << mr.out;
            const std::vector<CJson> b = ParseLines(mr.out);
            ASSERT_EQ(b.size(), a.size());
            for (size_t i = 0; i < a.size(); ++i)
                EXPECT_EQ(CompareRows(a[i], b[i]), "") << "row " << i << " vs mdb-reader";
            const RunResult mj = MdbJsonExport(file, t.name);
            ASSERT_EQ(mj.status, 0) << mj.out;
            const std::vector<CJson> c = ParseLines(mj.out);
            ASSERT_EQ(c.size(), a.size());
            for (size_t i = 0; i < a.size(); ++i)
                EXPECT_EQ(CompareRows(a[i], c[i], true), "") << "row " << i << " vs mdbtools";
            compared += a.size();
        }
    }
    // Random bytes may decode to few appends, so this makes sure that enough rows were really
    // compared.
    EXPECT_GT(compared, 10u);
}
