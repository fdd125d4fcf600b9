// A child process saving results rows is killed with SIGKILL at random
// moments. Every time, the results file still opens with our engine,
// mdbtools and mdb-reader, holds every row whose save had returned with its
// values intact, and numbers its rows by their position (the row count taken
// at the next open includes a row that landed without being reported).
#include "tests/database/jet/JetTestUtil.h"
#include "tests/support/KilledChild.h"
#include "tests/retrieval/results/ResultsTestKit.h"

#include "base/StrFormat.h"
#include "database/CDaoFile.h"
#include "database/CPFieldCatalog.h"
#include "database/CRFieldCatalog.h"
#include "retrieval/CStationList.h"
#include "retrieval/ResultsRow.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <cstring>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace jettest;
using namespace resultstest;

namespace {

const char* const kName = "XY1004$0009";

// The entry of a key: its interval length varies, so that the profiles are
// stored inline, on one page or as chains of pages.
_PARAM_ENTRY EntryOfKey(long key)
{
    const int n = 1 + int((key * 397) % 1800);
    _PARAM_ENTRY e = MakeEntry(0, 0, n + 9, 5, 4 + n, int(key % 1000));
    std::snprintf(e.notes, sizeof e.notes, "key %ld", key);
    return e;
}

[[noreturn]] void SaveForever(const std::string& folder, const std::string& rawPath, long first, int fd)
{
    try {
        const CRFieldCatalog rawFields;
        const CPFieldCatalog resultFields;
        const CStationList stations(folder + "/stations.ini");
        CDaoFile raw;
        if (!raw.OpenFile(rawPath))
            _exit(3);
        raw.OpenTable("Specific");
        CDaoFile db;
        OpenResultsFile(db, folder, kName, "XY", "M", resultFields);
        RESULTS_STATE state;
        state.resultsName = kName;
        state.stations = &stations;
        for (long key = first;; ++key) {
            const _PARAM_ENTRY e = EntryOfKey(key);
            const std::vector<double> b = IntervalOf(e, e.backscatter), err = IntervalOf(e, e.error);
            SaveResultRow(db, raw, rawFields, resultFields, e, b, err, state);
            if (write(fd, &key, sizeof key) != sizeof key)
                _exit(4);
        }
    } catch (...) {
        _exit(5);
    }
}

} // namespace

TEST(ResultsCrash, KilledSavesLeaveEveryReturnedRowIntact)
{
    const bool oracles = HaveMdbTools() && HaveMdbReader();
    if (!oracles && OraclesRequired())
        FAIL() << "mdbtools and mdb-reader are required (ORV_REQUIRE_ORACLES=1)";
    TempDir tmp;
    const std::string rawPath = tmp.File("MS1004#15.mdb");
    WriteRawDatabase(rawPath, {{"MS-0001", Date(2010, 4, 15, 14, 30, 5), Date(2010, 4, 15, 14, 50, 7), "Analog", 1,
                                0.5f, 105.6f, 19.1f, 47.5f}});
    const std::string path = tmp.File(std::string(kName) + ".mdb");
    std::mt19937 rng(20100415);
    std::set<long> acknowledged;
    const int rounds = 24;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The first round may be killed while it still creates the file.
        const KILLED_CHILD child =
            RunAndKill([&](int fd) { SaveForever(tmp.Path(), rawPath, round * 100000L, fd); },
                       useconds_t(round == 0 ? 1500 : 3000 + rng() % 60000));
        ASSERT_TRUE(child.killed) << "the child ended by itself, status " << child.exitStatus;
        acknowledged.insert(child.acknowledged.begin(), child.acknowledged.end());
        if (acknowledged.empty())
            continue;   // killed before the first row, perhaps while it made the file: a later round finishes it

        CDaoFile db;
        ASSERT_TRUE(db.OpenFile(path));
        db.OpenTable("Specific");
        std::set<long> seen;
        long position = 0;
        for (; !db.IsEOF(); db.MoveNext(), ++position) {
            const std::string notes = db.GetString("MEMO_01");
            ASSERT_EQ(notes.rfind("key ", 0), 0u) << notes;
            const long k = std::stol(notes.substr(4));
            const _PARAM_ENTRY e = EntryOfKey(k);
            std::vector<double> data = IntervalOf(e, e.backscatter);
            const std::vector<double> err = IntervalOf(e, e.error);
            data.insert(data.end(), err.begin(), err.end());
            CVariant v;
            db.GetVariant("OLE_01", v);
            ASSERT_EQ(v.BytesVal(), Floats(data)) << "key " << k;
            db.GetVariant("OLE_02", v);
            ASSERT_EQ(v.BytesVal(), Floats(IntervalOf(e, e.lidarRatio))) << "key " << k;
            ASSERT_EQ(db.GetShort("SHORT_02"), e.param.Right) << "key " << k;
            ASSERT_EQ(db.GetString("TEXT_02"), std::string(kName) + StrFormat(".%03ld", position)) << "key " << k;
            seen.insert(k);
        }
        const long count = db.GetRecordCount();
        db.Close();
        ASSERT_EQ(count, position);
        for (long k : acknowledged)
            ASSERT_TRUE(seen.count(k)) << "acknowledged key " << k << " is missing";
        ASSERT_LE(seen.size(), acknowledged.size() + size_t(round + 1));   // at most one unreported row per kill

        if (oracles) {
            RunResult mj = jettest::Run("mdb-json " + Shell(path) + " Specific");
            EXPECT_EQ(mj.status, 0);
            EXPECT_EQ(long(ParseLines(mj.out).size()), count) << "mdbtools rows";
            if (round % 4 == 3 || round == rounds - 1) {
                RunResult mr = MdbReaderExport(path, "Specific");
                EXPECT_EQ(mr.status, 0);
                EXPECT_EQ(long(ParseLines(mr.out).size()), count) << "mdb-reader rows";
                EXPECT_EQ(ParseLines(MdbReaderExport(path, "General").out).size(), 1u);
            }
        }
    }
    EXPECT_GT(acknowledged.size(), size_t(rounds));
}

// A program killed while it creates the month's file leaves either no file
// or a complete one: the next start opens it and saves into it.
TEST(ResultsCrash, AKillWhileTheFileIsCreatedLeavesAFileTheNextStartCanUse)
{
    const CPFieldCatalog resultFields;
    std::mt19937 rng(4);
    int made = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir tmp;
        const KILLED_CHILD child = RunAndKill(
            [&](int) {
                try {
                    CDaoFile db;
                    OpenResultsFile(db, tmp.Path(), kName, "XY", "M", resultFields);
                } catch (...) {
                    _exit(5);
                }
                pause();
                _exit(0);
            },
            useconds_t(rng() % 4000));
        ASSERT_TRUE(child.killed) << "the child ended by itself, status " << child.exitStatus;
        CDaoFile db;
        ASSERT_NO_THROW(OpenResultsFile(db, tmp.Path(), kName, "XY", "M", resultFields));
        EXPECT_EQ(db.GetFieldCount(), 117);
        EXPECT_EQ(db.GetRecordCount(), 0);
        db.OpenTable("General");
        EXPECT_EQ(db.GetRecordCount(), 1);
        made += std::filesystem::exists(tmp.File(std::string(kName) + ".mdb"));
        EXPECT_FALSE(std::filesystem::exists(tmp.File(std::string(kName) + ".mdb.new")));
    }
    EXPECT_EQ(made, 40);
}

// The moment the kill above hits only now and then: after the new file got
// its name and before its temporary name was removed. The next start removes
// that name and uses the file; a temporary name that another opener holds
// stays.
TEST(ResultsCrash, AKillBetweenNamingTheNewFileAndRemovingItsTemporaryNameLeavesNoLeftover)
{
    const CPFieldCatalog resultFields;
    TempDir tmp;
    const std::string path = tmp.File(std::string(kName) + ".mdb");
    const std::string temp = path + ".new";
    {
        CDaoFile db;
        OpenResultsFile(db, tmp.Path(), kName, "XY", "M", resultFields);
    }
    ASSERT_EQ(::link(path.c_str(), temp.c_str()), 0);   // what the kill leaves
    {
        CDaoFile db;
        ASSERT_NO_THROW(OpenResultsFile(db, tmp.Path(), kName, "XY", "M", resultFields));
        EXPECT_EQ(db.GetFieldCount(), 117);
        db.OpenTable("General");
        EXPECT_EQ(db.GetRecordCount(), 1);
    }
    EXPECT_FALSE(std::filesystem::exists(temp));
    // Held by an opener: left alone, and the file still opens once it is free.
    ASSERT_EQ(::link(path.c_str(), temp.c_str()), 0);
    {
        CDaoFile holder;
        ASSERT_TRUE(holder.OpenFile(path));
        CDaoFile db;
        EXPECT_THROW(OpenResultsFile(db, tmp.Path(), kName, "XY", "M", resultFields), CDaoException);
        EXPECT_TRUE(std::filesystem::exists(temp));
    }
    CDaoFile db;
    ASSERT_NO_THROW(OpenResultsFile(db, tmp.Path(), kName, "XY", "M", resultFields));
    EXPECT_FALSE(std::filesystem::exists(temp));
}
