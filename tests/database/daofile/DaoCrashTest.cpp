// A child process appending rows is killed with SIGKILL at random moments.
// Every time, the file still opens with our engine, mdbtools and mdb-reader,
// and holds every row whose append had returned, with its values intact.
#include "tests/database/jet/JetTestUtil.h"
#include "tests/support/KilledChild.h"

#include "database/CDaoFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace jettest;

namespace {

std::vector<uint8_t> BlobFor(long key)
{
    size_t n = size_t((key * 7919) % 20000);
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t((key * 31 + long(i)) & 0xFF);
    return b;
}

// The child: appends rows with keys first, first + 1, ... and reports each
// key on the pipe once its Update has returned. Never returns.
[[noreturn]] void AppendForever(const std::string& path, long first, int fd)
{
    try {
        CDaoFile db;
        if (!db.OpenFile(path))
            _exit(3);
        db.OpenTable("Specific");
        for (long key = first;; ++key) {
            db.AddNew();
            db.SetLong("Key", key);
            db.SetString("Name", "row " + std::to_string(key));
            db.SetVariant("Data", CVariant::Bytes(BlobFor(key)));
            db.Update();
            if (write(fd, &key, sizeof key) != sizeof key)
                _exit(4);
        }
    } catch (...) {
        _exit(5);
    }
}

} // namespace

TEST(DaoCrash, KilledAppendsLeaveEveryReturnedRow)
{
    const bool oracles = HaveMdbTools() && HaveMdbReader();
    if (!oracles && OraclesRequired())
        FAIL() << "mdbtools and mdb-reader are required (ORV_REQUIRE_ORACLES=1)";
    TempDir tmp;
    const std::string path = tmp.File("crash.mdb");
    {
        CDaoFile db;
        db.CreateFile(path);
        db.NewTable("Specific");
        db.AddField("Key", dbLong, 4, dbFixedField);
        db.AddField("Name", dbText, 255, dbVariableField);
        db.AddField("Data", dbLongBinary, 0, dbVariableField);
        db.AppendTable();
    }
    std::mt19937 rng(2024);
    std::set<long> acknowledged;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Let it run a little, then kill it wherever it is.
        const KILLED_CHILD child =
            RunAndKill([&](int fd) { AppendForever(path, round * 100000L, fd); }, useconds_t(2000 + rng() % 40000));
        ASSERT_TRUE(child.killed) << "the child ended by itself, status " << child.exitStatus;
        acknowledged.insert(child.acknowledged.begin(), child.acknowledged.end());

        // Our engine: every acknowledged row with its values.
        CDaoFile db;
        ASSERT_TRUE(db.OpenFile(path));
        db.OpenTable("Specific");
        std::set<long> seen;
        for (; !db.IsEOF(); db.MoveNext()) {
            long k = db.GetLong("Key");
            CVariant v;
            db.GetVariant("Data", v);
            ASSERT_EQ(v.BytesVal(), BlobFor(k)) << "key " << k;
            ASSERT_EQ(db.GetString("Name"), "row " + std::to_string(k));
            seen.insert(k);
        }
        const long count = db.GetRecordCount();
        db.Close();
        for (long k : acknowledged)
            ASSERT_TRUE(seen.count(k)) << "acknowledged key " << k << " is missing";
        ASSERT_LE(seen.size(), acknowledged.size() + size_t(round + 1));   // at most one unreported row per kill

        if (oracles) {
            RunResult mj = jettest::Run("mdb-json " + Shell(path) + " Specific");
            EXPECT_EQ(mj.status, 0);
            EXPECT_EQ(long(ParseLines(mj.out).size()), count) << "mdbtools rows";
            if (round % 4 == 3 || round == 19) {
                RunResult mr = jettest::Run("node -e " +
                    Shell("const M=require(process.argv[1]+'/mdb-reader').default;const t=new M(require('fs').readFileSync(process.argv[2])).getTable('Specific');"
                          "let n=0;for(const r of t.getData()){n++;}console.log(n)") +
                    " " + Shell(NodeModules()) + " " + Shell(path));
                EXPECT_EQ(mr.status, 0);
                EXPECT_EQ(std::stol(mr.out), count) << "mdb-reader rows";
            }
        }
    }
    EXPECT_GT(acknowledged.size(), 20u);
}
