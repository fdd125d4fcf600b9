// SaveResultRow returns only once its row is on disk: this test program
// stands between the engine and the system's pwrite and fsync (the
// definitions below take the place of the C library's for the code linked
// into it) and checks that when a save returns, the results file has been
// flushed after the last byte written to it.
#include "tests/database/jet/JetTestUtil.h"
#include "tests/retrieval/results/ResultsTestKit.h"

#include "database/CDaoFile.h"
#include "database/CPFieldCatalog.h"
#include "database/CRFieldCatalog.h"
#include "retrieval/CStationList.h"
#include "retrieval/ResultsRow.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <map>
#include <unistd.h>

namespace {

struct FdLog {
    long writes = 0;          // pwrite calls
    long syncs = 0;           // fsync / fdatasync calls
    bool dirty = false;       // written since the last flush
};
std::map<int, FdLog> g_log;
bool g_watch = false;

} // namespace

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset)
{
    using Fn = ssize_t (*)(int, const void*, size_t, off_t);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pwrite"));
    const ssize_t r = real(fd, buf, n, offset);
    if (g_watch && r > 0) {
        ++g_log[fd].writes;
        g_log[fd].dirty = true;
    }
    return r;
}

extern "C" int fsync(int fd)
{
    using Fn = int (*)(int);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fsync"));
    const int r = real(fd);
    if (g_watch && r == 0) {
        ++g_log[fd].syncs;
        g_log[fd].dirty = false;
    }
    return r;
}

extern "C" int fdatasync(int fd)
{
    using Fn = int (*)(int);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fdatasync"));
    const int r = real(fd);
    if (g_watch && r == 0) {
        ++g_log[fd].syncs;
        g_log[fd].dirty = false;
    }
    return r;
}

TEST(ResultsFlush, ASaveReturnsOnlyAfterItsWritesAreFlushed)
{
    using namespace resultstest;
    jettest::TempDir tmp;
    const std::string rawPath = tmp.File("MS1004#15.mdb");
    WriteRawDatabase(rawPath, {{"MS-0001", Date(2010, 4, 15, 14, 30, 5), Date(2010, 4, 15, 14, 50, 7), "Analog",
                                1, 0.5f, 105.6f, 19.1f, 47.5f}});
    const CRFieldCatalog rawFields;
    const CPFieldCatalog resultFields;
    const CStationList stations(tmp.File("stations.ini"));
    CDaoFile raw;
    ASSERT_TRUE(raw.OpenFile(rawPath));
    raw.OpenTable("Specific");
    CDaoFile db;
    OpenResultsFile(db, tmp.Path(), "XY1004$0001", "XY", "M", resultFields);
    RESULTS_STATE state;
    state.resultsName = "XY1004$0001";
    state.stations = &stations;

    // Profiles of 1, 100 and 3000 bins: inline, one page, chains of pages.
    for (int n : {1, 100, 3000, 3000, 7}) {
        SCOPED_TRACE(n);
        const _PARAM_ENTRY e = MakeEntry(0, 0, n - 1, 0, n - 1, n);
        g_log.clear();
        g_watch = true;
        SaveResultRow(db, raw, rawFields, resultFields, e, e.backscatter, e.error, state);
        g_watch = false;
        long writes = 0, syncs = 0;
        for (const auto& [fd, log] : g_log) {
            EXPECT_FALSE(log.dirty) << "file descriptor " << fd << " was written after its last flush";
            writes += log.writes;
            syncs += log.syncs;
        }
        EXPECT_GT(writes, 0);
        EXPECT_GE(syncs, 1);
    }
    EXPECT_EQ(db.GetRecordCount(), 5);
}
