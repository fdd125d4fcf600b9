// The processing-library loader: libraries that cannot be loaded, that lack
// an export, that crash, loop or scribble, and the reference libraries, whose
// results through the runner process must equal calling them here.
#include "retrieval/CFortDLL.h"
#include "retrieval/CRunnerOutput.h"

#include "base/OrvLog.h"
#include "base/StrFormat.h"
#include "tests/proclib/ForwardModel.h"
#include "tests/proclib/ProcLibKit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using orvtest::Call;

const std::string kRunner = std::string(ORV_PROGRAM_DIR) + "/orv-procrunner";

std::string BadLib(const std::string& kind) {
    return std::string(ORV_BADLIB_DIR) + "/orvbad_" + kind + ORV_PROCLIB_SUFFIX;
}
std::string RefLib(const std::string& name) {
    return std::string(ORV_PROGRAM_DIR) + "/lib/orvproc_" + name + ORV_PROCLIB_SUFFIX;
}
std::string InternalError(const std::string& path) {
    return "internal error in " + path + "::FORT_DLL()\n";
}

// Process state letter from /proc (R, S, Z, ...), or 0 when it is gone.
char ProcState(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line))
        return 0;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// The runner was ended and reaped: it is no child of ours any more.
void ExpectReaped(pid_t pid) {
    ASSERT_GT(pid, 0);
    int st = 0;
    errno = 0;
    EXPECT_EQ(waitpid(pid, &st, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(ProcState(pid), 0);
}

// Runs the call through the loader the way the retrieval run passes it: every
// per-bin array from bin Left.
int RunThrough(CFortDLL& dll, Call& c) {
    const size_t o = size_t(c.Offset());
    return dll.Run(c.signal.data() + o, c.molecular.data() + o, c.backscatter.data() + o,
                   c.error.data() + o, &c.prm, c.zenith.data() + o, c.joinedSignal.data() + o,
                   c.accumulation.data() + o, c.joinedBackground.data() + o, c.ranges,
                   c.lidarRatio.data() + o);
}

// A small record for the probe libraries: every input distinct per bin.
Call ProbeCall(int n1, int n2, int left, int right) {
    Call c;
    c.prm.Step = 7.5;
    c.prm.p = 50;
    c.prm.N1 = n1;
    c.prm.N2 = n2;
    c.prm.Left = left;
    c.prm.Right = right;
    c.Allocate();
    for (size_t i = 0; i < c.signal.size(); ++i) {
        c.signal[i] = 1.0 + double(i);
        c.molecular[i] = 0.5 * double(i);
        c.zenith[i] = 0.25 * double(i);
        c.joinedSignal[i] = 3.0 + double(i);
        c.accumulation[i] = int32_t(i % 50);
        c.joinedBackground[i] = 0.125 * double(i);
    }
    for (int k = 0; k < 9; ++k)
        c.ranges[k] = 100.0 * (k + 1);
    return c;
}

// What the probe writes for bin index j of the interval.
void ExpectProbeOutputs(const Call& c) {
    const int n = c.prm.Right - c.prm.Left + 1;
    const size_t o = size_t(c.Offset());
    for (int j = 0; j < n; ++j) {
        const size_t i = o + size_t(j);
        ASSERT_EQ(c.backscatter[i], c.signal[i] + 1000.0 * c.molecular[i]) << j;
        ASSERT_EQ(c.error[i], c.zenith[i] + 10.0 * c.joinedSignal[i] + 100.0 * c.accumulation[i] +
                                  1000.0 * c.joinedBackground[i])
            << j;
        ASSERT_EQ(c.lidarRatio[i], c.ranges[j % 9] + j) << j;
    }
    // Outside Left ... Right nothing was written.
    for (size_t i = 0; i < o; ++i) {
        ASSERT_EQ(c.backscatter[i], 0.0);
        ASSERT_EQ(c.error[i], 0.0);
        ASSERT_EQ(c.lidarRatio[i], 0.0);
    }
    for (size_t i = o + size_t(n); i < c.backscatter.size(); ++i) {
        ASSERT_EQ(c.backscatter[i], 0.0);
        ASSERT_EQ(c.lidarRatio[i], 0.0);
    }
}

// Collects the log's lines while it lives.
class LogCapture {
public:
    LogCapture() {
        m_previous = SetLogSink([this](std::string_view line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.emplace_back(line);
        });
    }
    ~LogCapture() { SetLogSink(m_previous); }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    std::string Text() {
        std::string t;
        for (const std::string& l : Lines())
            t += l + "\n";
        return t;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    LogSink m_previous;
};

// Waits until the process is gone or a zombie (its parent has not reaped it
// yet); false when it still runs after five seconds.
bool WaitGone(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        const char st = ProcState(pid);
        if (st == 0 || st == 'Z')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class FortDllTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("ORV_LIB_CALL_LIMIT_MS");
        dll.SetRunnerPath(kRunner);
    }
    void TearDown() override { unsetenv("ORV_LIB_CALL_LIMIT_MS"); }
    CFortDLL dll;
};

// ---- Nothing loaded -------------------------------------------------------

TEST_F(FortDllTest, WithoutALibraryRunAndGetVersionFailSilently) {
    Call c = ProbeCall(0, 20, 2, 18);
    EXPECT_FALSE(dll.IsLoaded());
    EXPECT_EQ(RunThrough(dll, c), 0);
    EXPECT_EQ(dll.Message(), "");
    EXPECT_EQ(dll.GetVersion(), -1);
    EXPECT_EQ(dll.Message(), "");
    EXPECT_EQ(dll.Path(), "");
    EXPECT_EQ(dll.RunnerPid(), -1);
    dll.Unload(); // twice is harmless
    dll.Unload();
    EXPECT_EQ(c.prm.Integral, 0.0);
}

TEST_F(FortDllTest, TheDefaultRunnerIsBesideTheExecutable) {
    CFortDLL plain;
    const std::string r = plain.RunnerPath();
    ASSERT_GE(r.size(), 15u);
    EXPECT_EQ(r.substr(r.size() - 15), "/orv-procrunner");
}

TEST_F(FortDllTest, TheCallLimitComesFromTheEnvironmentWhenItIsAPositiveNumber) {
    EXPECT_EQ(CFortDLL::CallLimitMs(), 60000);
    const struct {
        const char* text;
        int ms;
    } cases[] = {{"250", 250}, {"1", 1}, {"", 60000},       {"0", 60000},
                 {"-5", 60000}, {"12x", 60000}, {"99999999999", 60000}, {"abc", 60000}};
    for (const auto& c : cases) {
        setenv("ORV_LIB_CALL_LIMIT_MS", c.text, 1);
        EXPECT_EQ(CFortDLL::CallLimitMs(), c.ms) << c.text;
    }
}

// ---- Load failures --------------------------------------------------------

struct LoadCase {
    const char* name;
    std::string path;
    int code;          // the error code in the message
    bool reasonLine;   // the loader's reason follows on a second line
};

void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadFailureTest : public FortDllTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadFailureTest, ReturnsZeroWithTheLoadMessage) {
    const LoadCase& lc = GetParam();
    // A library loaded before is unloaded by the failing Load.
    ASSERT_EQ(dll.Load(RefLib("fernald")), 1) << dll.Message();
    const pid_t before = dll.RunnerPid();
    EXPECT_EQ(dll.Load(lc.path), 0);
    ExpectReaped(before);
    const std::string head = StrFormat("Unable to load %s. \nError code: %d", lc.path.c_str(), lc.code);
    const std::string msg = dll.Message();
    ASSERT_EQ(msg.substr(0, head.size()), head) << msg;
    if (lc.reasonLine) {
        ASSERT_GT(msg.size(), head.size() + 1) << msg;
        EXPECT_EQ(msg[head.size()], '\n');
    }
    EXPECT_FALSE(dll.IsLoaded());
    EXPECT_EQ(dll.Path(), "");
    EXPECT_EQ(dll.RunnerPid(), -1);
    // The message is handed over once.
    EXPECT_EQ(dll.TakeMessage(), msg);
    EXPECT_EQ(dll.Message(), "");
    EXPECT_EQ(dll.GetVersion(), -1);
    // A good library loads after it.
    ASSERT_EQ(dll.Load(RefLib("iteration")), 1) << dll.Message();
    EXPECT_EQ(dll.GetVersion(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadFailureTest,
    ::testing::Values(
        LoadCase{"TextFileNamedSo", std::string(ORV_BADLIB_DIR) + "/notalib.so", 0, true},
        LoadCase{"MissingFile", std::string(ORV_BADLIB_DIR) + "/no-such-library.so", ENOENT, true},
        LoadCase{"Folder", std::string(ORV_BADLIB_DIR), 0, true},
        LoadCase{"AbortsWhileLoading", BadLib("ctorabort"), 0, true},
        LoadCase{"EmptyPath", std::string(), ENOENT, true},
        LoadCase{"PathThroughAFile", std::string(ORV_BADLIB_DIR) + "/notalib.so/x.so", ENOTDIR, true}),
    [](const ::testing::TestParamInfo<LoadCase>& i) { return std::string(i.param.name); });

TEST_F(FortDllTest, TheLoadMessageCarriesTheSystemLoadersReason) {
    const std::string path = std::string(ORV_BADLIB_DIR) + "/notalib.so";
    ASSERT_EQ(dll.Load(path), 0);
    // dlerror names the file and says why.
    const std::string msg = dll.Message();
    const size_t nl = msg.find('\n', msg.find("Error code"));
    ASSERT_NE(nl, std::string::npos);
    EXPECT_NE(msg.find(path, nl), std::string::npos) << msg;
}

TEST_F(FortDllTest, AFileThatCannotBeReadGivesItsErrno) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    char dir[] = "/tmp/fortdll-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/locked.so";
    {
        std::ifstream src(RefLib("fernald"), std::ios::binary);
        std::ofstream dst(path, std::ios::binary);
        dst << src.rdbuf();
    }
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_EQ(dll.Load(path), 0);
    const std::string head = StrFormat("Unable to load %s. \nError code: %d", path.c_str(), EACCES);
    EXPECT_EQ(dll.Message().substr(0, head.size()), head) << dll.Message();
    unlink(path.c_str());
    rmdir(dir);
}

TEST_F(FortDllTest, AMissingRunnerIsALoadFailure) {
    dll.SetRunnerPath(std::string(ORV_BADLIB_DIR) + "/no-such-runner");
    const std::string path = RefLib("fernald");
    EXPECT_EQ(dll.Load(path), 0);
    const std::string head = StrFormat("Unable to load %s. \nError code: %d", path.c_str(), ENOENT);
    EXPECT_EQ(dll.Message().substr(0, head.size()), head) << dll.Message();
    EXPECT_NE(dll.Message().find("no-such-runner"), std::string::npos);
    EXPECT_FALSE(dll.IsLoaded());
}

// ---- Missing exports --------------------------------------------------------

TEST_F(FortDllTest, WithoutFortDllLoadFailsWithTheMessageAndUnloads) {
    const std::string path = BadLib("nofortdll");
    EXPECT_EQ(dll.Load(path), 0);
    const std::string head =
        StrFormat("Unable to find function FORT_DLL in %s. \nError code: %d", path.c_str(), 0);
    const std::string msg = dll.Message();
    ASSERT_EQ(msg.substr(0, head.size()), head) << msg;
    // The loader's reason on the next line names the missing symbol.
    ASSERT_GT(msg.size(), head.size());
    EXPECT_EQ(msg[head.size()], '\n');
    EXPECT_NE(msg.find("FORT_DLL", head.size()), std::string::npos) << msg;
    EXPECT_FALSE(dll.IsLoaded());
    EXPECT_EQ(dll.Path(), "");
    EXPECT_EQ(dll.RunnerPid(), -1);
    // Run and GetVersion then fail silently until a library is loaded.
    Call c = ProbeCall(0, 30, 5, 25);
    const _PARAM before = c.prm;
    EXPECT_EQ(RunThrough(dll, c), 0);
    EXPECT_EQ(dll.Message(), "");
    EXPECT_EQ(dll.GetVersion(), -1);
    EXPECT_EQ(std::memcmp(&before, &c.prm, sizeof before), 0);
    ASSERT_EQ(dll.Load(RefLib("fernald")), 1) << dll.Message();
    EXPECT_EQ(dll.GetVersion(), 2);
}

TEST_F(FortDllTest, WithoutGetVersionRunWorksAndVersionIsMinusOne) {
    LogCapture log;
    ASSERT_EQ(dll.Load(BadLib("probe")), 1) << dll.Message();
    EXPECT_EQ(dll.Message(), "");
    // Allowed, and written to the log.
    EXPECT_EQ(log.Text(), BadLib("probe") + ": the library exports no GET_VERSION; its results carry version -1\n");
    Call c = ProbeCall(10, 60, 14, 55);
    EXPECT_EQ(RunThrough(dll, c), 1);
    EXPECT_EQ(dll.Message(), "");
    ExpectProbeOutputs(c);
    EXPECT_EQ(dll.GetVersion(), -1);
    EXPECT_EQ(dll.Message(), "");
    EXPECT_TRUE(dll.IsLoaded());
    EXPECT_EQ(RunThrough(dll, c), 1);
}

// ---- Arguments --------------------------------------------------------------

TEST_F(FortDllTest, EveryArgumentArrivesInItsPlaceAndOnlyTheOutputFieldsComeBack) {
    ASSERT_EQ(dll.Load(BadLib("probe")), 1) << dll.Message();
    Call c = ProbeCall(100, 400, 130, 390);
    std::strcpy(c.prm.RegNumber, "X-17");
    _PARAM expect = c.prm;
    ASSERT_EQ(RunThrough(dll, c), 1) << dll.Message();
    ExpectProbeOutputs(c);
    const int n = 390 - 130 + 1;
    double sum = 0;
    for (int j = 0; j < n; ++j)
        sum += c.signal[size_t(130 - 100 + j)];
    expect.Integral = sum;
    expect.CalTau = 0;
    expect.CalBackscatter = 0; // the output arrays came zeroed
    expect.CalLidarRatio = 51.0;
    expect.Calibrated = n;
    expect.BadParameters = 130;
    expect.RetrievalFault = 390;
    expect.ColourFlag1 = -1;
    expect.ColourFlag2 = 1;
    // The probe also wrote padding outside the output fields: not taken.
    EXPECT_EQ(std::memcmp(&expect, &c.prm, sizeof expect), 0);
    EXPECT_EQ(dll.Message(), "");
}

TEST_F(FortDllTest, ArraysOfZerosArriveAsZerosAfterACallThatFilledThem) {
    // Arrays of zeros are zeroed on the runner's side instead of copied: a
    // call after one with other values must still see zeros there, and an
    // output array that is not zero must arrive as it is.
    ASSERT_EQ(dll.Load(BadLib("probe")), 1) << dll.Message();
    Call first = ProbeCall(0, 700, 0, 700);
    ASSERT_EQ(RunThrough(dll, first), 1);
    EXPECT_EQ(first.prm.CalBackscatter, 0.0);

    Call second = ProbeCall(0, 700, 0, 700);
    for (auto* v : {&second.zenith, &second.joinedSignal, &second.joinedBackground})
        std::fill(v->begin(), v->end(), 0.0);
    std::fill(second.accumulation.begin(), second.accumulation.end(), 0);
    ASSERT_EQ(RunThrough(dll, second), 1);
    EXPECT_EQ(second.prm.CalBackscatter, 0.0);
    for (size_t i = 0; i < second.error.size(); ++i)
        ASSERT_EQ(second.error[i], 0.0) << i;
    ExpectProbeOutputs(second);

    // The results left in place: the library sees them.
    Call third = first;
    double sum = 0;
    for (const auto* v : {&third.backscatter, &third.error, &third.lidarRatio})
        for (double x : *v)
            sum += x;
    ASSERT_NE(sum, 0.0);
    ASSERT_EQ(RunThrough(dll, third), 1);
    double expect = 0;
    for (int j = 0; j <= 700; ++j)
        for (const auto* v : {&first.backscatter, &first.error, &first.lidarRatio})
            expect += (*v)[size_t(j)];
    EXPECT_EQ(third.prm.CalBackscatter, expect);
    // A negative zero is not a zero bit pattern: it arrives as it is.
    Call fourth = ProbeCall(0, 10, 0, 10);
    std::fill(fourth.signal.begin(), fourth.signal.end(), -0.0);
    std::fill(fourth.molecular.begin(), fourth.molecular.end(), -0.0);
    ASSERT_EQ(RunThrough(dll, fourth), 1);
    ExpectProbeOutputs(fourth);
    for (double v : fourth.backscatter) // -0 + 1000 * -0 is -0; from +0 it would be +0
        ASSERT_TRUE(std::signbit(v));
}

TEST_F(FortDllTest, ASingleSetValueInAnArrayOfZerosArrives) {
    // The loader leaves arrays of zeros out and looks at them in blocks; one
    // value that is not zero, anywhere in the interval, must still be copied.
    // Bins 3 ... 1003 (1001 elements, 8008 bytes of doubles, 4004 of
    // accumulation) put the positions at both edges of the blocks and in the
    // last partial one.
    ASSERT_EQ(dll.Load(BadLib("probe")), 1) << dll.Message();
    const int n = 1001;
    const int positions[] = {0, 1, 31, 32, 33, 63, 64, 500, 991, 992, 999, n - 1};
    for (int pos : positions) {
        for (int which = 0; which < 2; ++which) {
            Call c = ProbeCall(0, 1010, 3, 3 + n - 1);
            for (auto* v : {&c.zenith, &c.joinedSignal, &c.joinedBackground})
                std::fill(v->begin(), v->end(), 0.0);
            std::fill(c.accumulation.begin(), c.accumulation.end(), 0);
            const size_t at = size_t(c.Offset() + pos);
            if (which == 0)
                c.zenith[at] = 4.0; // a double array
            else
                c.accumulation[at] = 3; // the 32-bit array
            ASSERT_EQ(RunThrough(dll, c), 1) << dll.Message();
            ExpectProbeOutputs(c);
            if (HasFatalFailure())
                FAIL() << "position " << pos << (which ? " in accumulation" : " in zenith");
            EXPECT_EQ(c.error[at], which == 0 ? 4.0 : 300.0) << pos << " " << which;
        }
    }
}

// Calls back to back whose arrays are zeros or not at random, with lengths
// that grow and shrink (and move to a larger layout once), through the
// probe and through a library that also writes 100 elements past both ends
// of its outputs. The runner zeroes arrays ahead between calls: each call
// must still see exactly the outputs and inputs it was given.
TEST_F(FortDllTest, EveryCallSeesItsOwnArraysWhateverCameBefore) {
    for (const char* kind : {"probe", "overrun"}) {
        SCOPED_TRACE(kind);
        CFortDLL lib;
        lib.SetRunnerPath(kRunner);
        ASSERT_EQ(lib.Load(BadLib(kind)), 1) << lib.Message();
        std::mt19937 rng(17);
        for (int k = 0; k < 300; ++k) {
            const int n = k == 150 ? 9000 : 1 + int(rng() % 3000);
            // The whole array is the interval; the overrun library writes
            // into the runner's memory only.
            Call c = ProbeCall(0, n - 1, 0, n - 1);
            const bool zeroOutputs = rng() % 3 != 0, zeroJoined = rng() % 2 != 0;
            if (!zeroOutputs)
                for (auto* v : {&c.backscatter, &c.error, &c.lidarRatio})
                    for (size_t i = 0; i < v->size(); ++i)
                        (*v)[i] = double(int(rng() % 64) - 32);
            if (zeroJoined) {
                for (auto* v : {&c.zenith, &c.joinedSignal, &c.joinedBackground})
                    std::fill(v->begin(), v->end(), 0.0);
                std::fill(c.accumulation.begin(), c.accumulation.end(), 0);
            }
            double before = 0;
            for (int j = 0; j < n; ++j)
                for (const auto* v : {&c.backscatter, &c.error, &c.lidarRatio})
                    before += (*v)[size_t(j)];
            ASSERT_EQ(RunThrough(lib, c), 1) << k << " " << lib.Message();
            ASSERT_EQ(c.prm.CalBackscatter, before) << "call " << k << " of " << n << " bins";
            ExpectProbeOutputs(c);
            if (HasFatalFailure())
                FAIL() << "call " << k << " of " << n << " bins";
        }
    }
}

TEST_F(FortDllTest, ACallRightAfterALongOneGetsItsOutputsAsGiven) {
    // After a call whose outputs and joined-record arrays were zeros the
    // runner zeroes all those ahead, which takes a while for long arrays. A
    // call made at once whose outputs are not zeros (and that has no signal
    // to copy first) must not have them zeroed under it.
    ASSERT_EQ(dll.Load(BadLib("probe")), 1) << dll.Message();
    for (const int n : {20000, 50000, 100000, 400000}) {
    SCOPED_TRACE(n);
    Call zeros = ProbeCall(0, n - 1, 0, n - 1);
    for (auto* v : {&zeros.zenith, &zeros.joinedSignal, &zeros.joinedBackground})
        std::fill(v->begin(), v->end(), 0.0);
    std::fill(zeros.accumulation.begin(), zeros.accumulation.end(), 0);
    Call filled = zeros;
    for (auto* v : {&filled.backscatter, &filled.error, &filled.lidarRatio})
        for (size_t i = 0; i < v->size(); ++i)
            (*v)[i] = double(i % 7) + 1.0;
    double expect = 0;
    for (int j = 0; j < n; ++j)
        for (const auto* v : {&filled.backscatter, &filled.error, &filled.lidarRatio})
            expect += (*v)[size_t(j)];
    auto run = [&](Call& c) {
        return dll.Run(nullptr, nullptr, c.backscatter.data(), c.error.data(), &c.prm, c.zenith.data(),
                       c.joinedSignal.data(), c.accumulation.data(), c.joinedBackground.data(),
                       c.ranges, c.lidarRatio.data());
    };
    for (int round = 0; round < 4; ++round) {
        Call a = zeros, b = filled;
        ASSERT_EQ(run(a), 1) << dll.Message();
        ASSERT_EQ(run(b), 1) << dll.Message();
        EXPECT_EQ(a.prm.CalBackscatter, 0.0) << round;
        EXPECT_EQ(b.prm.CalBackscatter, expect) << round;
    }
    }
}

TEST_F(FortDllTest, NullPointersReachTheLibraryAsNull) {
    ASSERT_EQ(dll.Load(BadLib("probe")), 1) << dll.Message();
    Call c = ProbeCall(0, 50, 0, 50);
    // Arguments 2 (molecular), 8 (accumulation) and 10 (ranges) null.
    ASSERT_EQ(dll.Run(c.signal.data(), nullptr, c.backscatter.data(), c.error.data(), &c.prm,
                      c.zenith.data(), c.joinedSignal.data(), nullptr, c.joinedBackground.data(),
                      nullptr, c.lidarRatio.data()),
              1)
        << dll.Message();
    EXPECT_EQ(c.prm.CalTau, double((1 << 1) | (1 << 7) | (1 << 9)));
    // The probe wrote nothing where an input was missing.
    for (size_t i = 0; i < c.backscatter.size(); ++i) {
        ASSERT_EQ(c.backscatter[i], 0.0);
        ASSERT_EQ(c.error[i], 0.0);
        ASSERT_EQ(c.lidarRatio[i], 0.0);
    }
    // All null: the call is still made.
    EXPECT_EQ(dll.Run(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr),
              1);
    EXPECT_TRUE(dll.IsLoaded());
}

TEST_F(FortDllTest, AnEmptyIntervalPassesTheBlockAlone) {
    ASSERT_EQ(dll.Load(BadLib("probe")), 1) << dll.Message();
    Call c = ProbeCall(0, 50, 30, 10);
    ASSERT_EQ(RunThrough(dll, c), 1);
    EXPECT_EQ(c.prm.Calibrated, 0);
    EXPECT_EQ(c.prm.BadParameters, 30);
    EXPECT_EQ(c.prm.RetrievalFault, 10);
    for (double v : c.backscatter)
        ASSERT_EQ(v, 0.0);
}

TEST_F(FortDllTest, AnIntervalTooLongToPassIsRefusedWithoutTouchingTheArrays) {
    ASSERT_EQ(dll.Load(BadLib("probe")), 1) << dll.Message();
    _PARAM prm{};
    prm.Left = -2000000000;
    prm.Right = 2000000000;
    // The arrays are far shorter than the block claims; none may be read.
    double tiny[1] = {0};
    int32_t itiny[1] = {0};
    EXPECT_EQ(dll.Run(tiny, tiny, tiny, tiny, &prm, tiny, tiny, itiny, tiny, tiny, tiny), 0);
    EXPECT_NE(dll.Message(), "");
    EXPECT_EQ(prm.Integral, 0.0);
    // The library itself did nothing wrong and stays loaded.
    EXPECT_TRUE(dll.IsLoaded());
    Call c = ProbeCall(0, 20, 0, 20);
    EXPECT_EQ(RunThrough(dll, c), 1);
    EXPECT_EQ(dll.Message(), "");
}

TEST_F(FortDllTest, WritesJustOutsideTheArraysDoNotReachTheCaller) {
    ASSERT_EQ(dll.Load(BadLib("overrun")), 1) << dll.Message();
    // Bins 0 ... 999 with Left ... Right = 300 ... 700: the library writes 100
    // elements on each side, inside the caller's arrays in-process.
    Call c = ProbeCall(0, 999, 300, 700);
    ASSERT_EQ(RunThrough(dll, c), 1) << dll.Message();
    ExpectProbeOutputs(c);
    // Again at once, with a record larger than the first mapping.
    Call big = ProbeCall(0, 20000, 100, 19900);
    ASSERT_EQ(RunThrough(dll, big), 1) << dll.Message();
    ExpectProbeOutputs(big);
}

// ---- Calls that end like an exception --------------------------------------

struct CrashCase {
    const char* kind;
    const char* limitMs; // the call limit for the case, or null for the default
};

void PrintTo(const CrashCase& c, std::ostream* os) {
    *os << c.kind;
}

class CrashTest : public FortDllTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashTest, TheCallFailsTheLibraryIsUnloadedAndAGoodOneRunsAfter) {
    const CrashCase& cc = GetParam();
    if (cc.limitMs)
        setenv("ORV_LIB_CALL_LIMIT_MS", cc.limitMs, 1);
    const std::string path = BadLib(cc.kind);
    ASSERT_EQ(dll.Load(path), 1) << dll.Message();
    const pid_t runner = dll.RunnerPid();
    Call c = ProbeCall(0, 2000, 50, 1950);
    const _PARAM before = c.prm;
    EXPECT_EQ(RunThrough(dll, c), 0);
    EXPECT_EQ(dll.Message(), InternalError(path));
    EXPECT_FALSE(dll.IsLoaded());
    EXPECT_EQ(dll.Path(), "");
    ExpectReaped(runner);
    // Nothing of the failed call reaches the caller.
    EXPECT_EQ(std::memcmp(&before, &c.prm, sizeof before), 0);
    for (double v : c.backscatter)
        ASSERT_EQ(v, 0.0);
    EXPECT_EQ(RunThrough(dll, c), 0);
    EXPECT_EQ(dll.Message(), "");

    // A good library loads and runs again, with the result of the in-process call.
    unsetenv("ORV_LIB_CALL_LIMIT_MS");
    ASSERT_EQ(dll.Load(RefLib("fernald")), 1) << dll.Message();
    EXPECT_EQ(dll.GetVersion(), 2);
    orvtest::Atmosphere atm;
    atm.mol = orvtest::Molecular::At(532);
    atm.aerosol = [](double z) { return 1e-6 * std::exp(-z / 2000.0); };
    atm.lidarRatio = [](int) { return 50.0; };
    const orvtest::Synthetic syn = orvtest::MakeSignal(atm, 7.5, 1201);
    Call ref;
    ref.prm = orvtest::DefaultBlock();
    ref.prm.Step = 7.5;
    ref.prm.N1 = 0;
    ref.prm.N2 = 1200;
    ref.prm.Left = 10;
    ref.prm.Right = 1200;
    ref.prm.nr = 1000;
    ref.prm.MolLidarRatio = syn.MolLidarRatio;
    ref.prm.br = syn.aerosol[1000];
    ref.Allocate();
    ref.signal = syn.signal;
    ref.molecular = syn.molecular;
    Call iso = ref;
    ref.Run(orvtest::LoadProcLib("fernald"));
    ASSERT_EQ(RunThrough(dll, iso), 1) << dll.Message();
    EXPECT_EQ(iso.prm.BadParameters, 0);
    EXPECT_EQ(std::memcmp(&ref.prm, &iso.prm, sizeof ref.prm), 0);
    EXPECT_EQ(ref.backscatter, iso.backscatter);
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashTest,
                         ::testing::Values(CrashCase{"nullderef", nullptr}, CrashCase{"abort", nullptr},
                                           CrashCase{"divzero", nullptr}, CrashCase{"loop", "300"},
                                           CrashCase{"wildwrite", nullptr}, CrashCase{"throw", nullptr},
                                           CrashCase{"exit", nullptr}),
                         [](const ::testing::TestParamInfo<CrashCase>& i) {
                             return std::string(i.param.kind);
                         });

TEST_F(FortDllTest, AGetVersionThatCrashesGivesMinusOne) {
    ASSERT_EQ(dll.Load(BadLib("versioncrash")), 1) << dll.Message();
    const pid_t runner = dll.RunnerPid();
    EXPECT_EQ(dll.GetVersion(), -1);
    EXPECT_EQ(dll.Message(), "The processing library's runner has ended (signal 11); load the library again.");
    // Its runner is gone, so nothing is loaded any more.
    EXPECT_FALSE(dll.IsLoaded());
    ExpectReaped(runner);
}

TEST_F(FortDllTest, AGetVersionThatHangsIsEndedAtTheCallLimitAndSaysSo) {
    setenv("ORV_LIB_CALL_LIMIT_MS", "300", 1);
    ASSERT_EQ(dll.Load(BadLib("versionhang")), 1) << dll.Message();
    const pid_t runner = dll.RunnerPid();
    EXPECT_EQ(dll.GetVersion(), -1);
    EXPECT_EQ(dll.Message(), "The processing library's runner did not answer GET_VERSION within 300 ms and was "
                             "ended; load the library again.");
    EXPECT_FALSE(dll.IsLoaded());
    ExpectReaped(runner);
}

TEST_F(FortDllTest, ARunnerKilledBetweenCallsFailsTheNextCall) {
    // SIGPIPE keeps its default action: nothing the loader does may raise it.
    signal(SIGPIPE, SIG_DFL);
    // Killed right after loading, and killed after a call of zeros of
    // 300000 bins, which it may be zeroing ahead for when it dies.
    for (const bool callFirst : {false, true}) {
    SCOPED_TRACE(callFirst ? "after a call" : "after loading");
    const std::string path = callFirst ? BadLib("probe") : RefLib("klett");
    ASSERT_EQ(dll.Load(path), 1) << dll.Message();
    const pid_t runner = dll.RunnerPid();
    if (callFirst) {
        Call big = ProbeCall(0, 299999, 0, 299999);
        ASSERT_EQ(RunThrough(dll, big), 1) << dll.Message();
    }
    ASSERT_EQ(kill(runner, SIGKILL), 0);
    // Wait until it is dead (a zombie: we are its parent and have not reaped it).
    for (int i = 0; i < 500 && ProcState(runner) != 'Z'; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ProcState(runner), 'Z');
    // Said before the call, with the signal that ended it.
    Call c = ProbeCall(0, 100, 0, 100);
    const _PARAM before = c.prm;
    EXPECT_EQ(RunThrough(dll, c), 0);
    EXPECT_EQ(dll.Message(), "The processing library's runner has ended (signal 9); load the library again.");
    EXPECT_FALSE(dll.IsLoaded());
    ExpectReaped(runner);
    EXPECT_EQ(std::memcmp(&before, &c.prm, sizeof before), 0);
    }
    // CheckRunner says the same; a live runner passes it.
    ASSERT_EQ(dll.Load(RefLib("fernald")), 1) << dll.Message();
    EXPECT_TRUE(dll.CheckRunner());
    EXPECT_EQ(dll.Message(), "");
    const pid_t runner = dll.RunnerPid();
    ASSERT_EQ(kill(runner, SIGUSR1), 0);
    ASSERT_TRUE(WaitGone(runner));
    EXPECT_FALSE(dll.CheckRunner());
    EXPECT_EQ(dll.Message(), "The processing library's runner has ended (signal 10); load the library again.");
    EXPECT_FALSE(dll.IsLoaded());
    ExpectReaped(runner);
    EXPECT_FALSE(dll.CheckRunner());
}

// ---- What a library hands back ---------------------------------------------

struct FieldCase {
    const char* name;
    size_t offset;
    size_t size;
};

void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

#define ORV_FIELD_CASE(f) FieldCase{#f, offsetof(_PARAM, f), sizeof(_PARAM::f)}
const FieldCase kInputFieldCases[] = {
    ORV_FIELD_CASE(Step),   ORV_FIELD_CASE(Lambda),  ORV_FIELD_CASE(Zenith),      ORV_FIELD_CASE(Background),
    ORV_FIELD_CASE(Altitude), ORV_FIELD_CASE(Flashes), ORV_FIELD_CASE(FilterWidth), ORV_FIELD_CASE(RegNumber),
    ORV_FIELD_CASE(N1),     ORV_FIELD_CASE(N2),      ORV_FIELD_CASE(Joined),      ORV_FIELD_CASE(Nonlinear),
    ORV_FIELD_CASE(Nonsync), ORV_FIELD_CASE(Sync),   ORV_FIELD_CASE(Left),        ORV_FIELD_CASE(Right),
    ORV_FIELD_CASE(RD1),    ORV_FIELD_CASE(RD2),     ORV_FIELD_CASE(RG1),         ORV_FIELD_CASE(RG2),
    ORV_FIELD_CASE(RG3),    ORV_FIELD_CASE(PD),      ORV_FIELD_CASE(PG),          ORV_FIELD_CASE(g),
    ORV_FIELD_CASE(nr),     ORV_FIELD_CASE(p),       ORV_FIELD_CASE(teta),        ORV_FIELD_CASE(br),
    ORV_FIELD_CASE(dbr),    ORV_FIELD_CASE(fi),      ORV_FIELD_CASE(MolLidarRatio), ORV_FIELD_CASE(CTau),
    ORV_FIELD_CASE(d_tau),  ORV_FIELD_CASE(w_p),     ORV_FIELD_CASE(CLR),         ORV_FIELD_CASE(cf_br),
    ORV_FIELD_CASE(cf_pl),  ORV_FIELD_CASE(bs_min),  ORV_FIELD_CASE(bs_max),      ORV_FIELD_CASE(p_min),
    ORV_FIELD_CASE(p_max),  ORV_FIELD_CASE(effect),
};
#undef ORV_FIELD_CASE

class InputFieldTest : public FortDllTest, public ::testing::WithParamInterface<FieldCase> {
protected:
    void TearDown() override {
        unsetenv("ORV_BAD_FIELD");
        FortDllTest::TearDown();
    }
};

// The library changes one input field (Right = N2 + 50, say): the caller's
// block keeps its value, the outputs arrive, and the library is named once
// per load.
TEST_P(InputFieldTest, IsKeptAndTheLibraryIsNamedOncePerLoad) {
    const FieldCase& f = GetParam();
    setenv("ORV_BAD_FIELD", StrFormat("%zu:%zu", f.offset, f.size).c_str(), 1);
    const std::string path = BadLib("changefield");
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        ASSERT_EQ(dll.Load(path), 1) << dll.Message();
        for (int call = 0; call < 2; ++call) {
            Call c = ProbeCall(100, 400, 130, 390);
            std::strcpy(c.prm.RegNumber, "MS-0117");
            c.prm.nr = 200;
            const _PARAM before = c.prm;
            ASSERT_EQ(RunThrough(dll, c), 1) << dll.Message();
            // Every input byte as it was, the outputs as the probe wrote them.
            EXPECT_EQ(std::memcmp(&before, &c.prm, offsetof(_PARAM, Integral)), 0);
            EXPECT_EQ(c.prm.BadParameters, 130);
            EXPECT_EQ(c.prm.RetrievalFault, 390);
            EXPECT_EQ(c.prm.Calibrated, 390 - 130 + 1);
            ExpectProbeOutputs(c);
            if (call == 0)
                EXPECT_EQ(dll.Message(),
                          path + "::FORT_DLL() changed input fields of the parameter block (" + f.name +
                              "); a library may write only its results. The library is at fault: its changes were "
                              "dropped and the program's values kept.");
            else
                EXPECT_EQ(dll.Message(), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryInputField, InputFieldTest, ::testing::ValuesIn(kInputFieldCases),
                         [](const ::testing::TestParamInfo<FieldCase>& i) { return std::string(i.param.name); });

TEST_F(FortDllTest, ABlockFilledWithOnesKeepsItsInputsAndItsOutputsAreWhatCameBack) {
    ASSERT_EQ(dll.Load(BadLib("fillff")), 1) << dll.Message();
    Call c = ProbeCall(0, 500, 20, 480);
    const _PARAM before = c.prm;
    ASSERT_EQ(RunThrough(dll, c), 1) << dll.Message();
    EXPECT_EQ(std::memcmp(&before, &c.prm, offsetof(_PARAM, Integral)), 0);
    EXPECT_EQ(c.prm.pad372, before.pad372);
    EXPECT_TRUE(std::isnan(c.prm.Integral));
    EXPECT_EQ(c.prm.RetrievalFault, -1);
    // Every input field is named.
    const std::string msg = dll.Message();
    for (const FieldCase& f : kInputFieldCases)
        EXPECT_NE(msg.find(std::string(f.name) + (std::string(f.name) == "effect" ? ")" : ",")), std::string::npos)
            << f.name << ": " << msg;
}

// A file that the test points the process's standard output and error at
// while it lives.
class StdoutCapture {
public:
    StdoutCapture() {
        std::fflush(stdout);
        std::fflush(stderr);
        char name[] = "/tmp/orv-stdout-XXXXXX";
        m_fd = mkstemp(name);
        unlink(name);
        m_out = dup(1);
        m_err = dup(2);
        dup2(m_fd, 1);
        dup2(m_fd, 2);
    }
    ~StdoutCapture() { Restore(); }
    void Restore() {
        if (m_out < 0)
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(m_out, 1);
        dup2(m_err, 2);
        close(m_out);
        close(m_err);
        m_out = m_err = -1;
    }
    off_t Size() const { return lseek(m_fd, 0, SEEK_END); }

private:
    int m_fd = -1, m_out = -1, m_err = -1;
};

TEST_F(FortDllTest, WhatALibraryPrintsGoesToTheLogBoundedAndNeverToTheProgramsOutput) {
    LogCapture log;
    StdoutCapture out;
    const std::string path = BadLib("print");
    ASSERT_EQ(dll.Load(path), 1) << dll.Message();
    // 30 MiB a call, three calls: none blocks on a full pipe.
    for (int k = 0; k < 3; ++k) {
        Call c = ProbeCall(0, 100, 0, 100);
        ASSERT_EQ(RunThrough(dll, c), 1) << dll.Message();
        ExpectProbeOutputs(c);
    }
    const pid_t runner = dll.RunnerPid();
    dll.Unload();
    ExpectReaped(runner);
    out.Restore();
    EXPECT_EQ(out.Size(), 0);
    const std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 3u);
    // The first 64 KB, line by line with the file's name, then two notes.
    const std::string prefix = "orvbad_print.so: ";
    size_t kept = 0;
    for (size_t i = 0; i + 2 < lines.size(); ++i) {
        ASSERT_EQ(lines[i].substr(0, prefix.size()), prefix) << i;
        kept += lines[i].size() - prefix.size() + 1;
    }
    EXPECT_EQ(kept, CRunnerOutput::kKeptBytes);
    EXPECT_EQ(lines[lines.size() - 2],
              prefix + "the library printed more than 64 KB in this load; the rest is not kept");
    EXPECT_EQ(lines.back(), prefix + std::to_string(3ull * 30 * 1024 * 1024 - CRunnerOutput::kKeptBytes) +
                                " bytes of the library's output were not kept");
}

TEST_F(FortDllTest, AChildTheLibraryStartsEndsWithTheRunner) {
    char dirName[] = "/tmp/orv-child-XXXXXX";
    ASSERT_TRUE(mkdtemp(dirName));
    const std::string pidFile = std::string(dirName) + "/pids";
    setenv("ORV_BAD_PIDFILE", pidFile.c_str(), 1);
    auto childPids = [&]() {
        std::vector<pid_t> pids;
        std::ifstream f(pidFile);
        for (int p; f >> p;)
            pids.push_back(pid_t(p));
        return pids;
    };
    // Unloaded; killed with the runner when the runner dies between calls;
    // and at the loader's end.
    for (const char* how : {"unload", "runner killed", "destroyed"}) {
        SCOPED_TRACE(how);
        std::remove(pidFile.c_str());
        auto lib = std::make_unique<CFortDLL>();
        lib->SetRunnerPath(kRunner);
        ASSERT_EQ(lib->Load(BadLib("forkchild")), 1) << lib->Message();
        Call c = ProbeCall(0, 100, 0, 100);
        ASSERT_EQ(RunThrough(*lib, c), 1) << lib->Message();
        std::vector<pid_t> pids;
        for (int i = 0; i < 500 && pids.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            pids = childPids();
        }
        ASSERT_EQ(pids.size(), 2u); // the child's and the runner's
        const pid_t child = pids[0];
        EXPECT_EQ(pids[1], lib->RunnerPid());
        EXPECT_NE(ProcState(child), 0);
        EXPECT_NE(ProcState(child), 'Z');
        const pid_t runner = lib->RunnerPid();
        EXPECT_EQ(getpgid(child), runner);
        EXPECT_EQ(getpgid(runner), runner);
        const auto start = std::chrono::steady_clock::now();
        if (std::string(how) == "unload") {
            lib->Unload();
        } else if (std::string(how) == "runner killed") {
            ASSERT_EQ(kill(runner, SIGKILL), 0);
            ASSERT_TRUE(WaitGone(runner));
            EXPECT_NE(ProcState(child), 0); // still holding the runner's output
            EXPECT_EQ(RunThrough(*lib, c), 0);
            EXPECT_EQ(lib->Message(), "The processing library's runner has ended (signal 9); load the library again.");
        } else {
            lib.reset();
        }
        // Nothing waits for the child's ten minutes.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_TRUE(WaitGone(child)) << child;
        ExpectReaped(runner);
    }
    unsetenv("ORV_BAD_PIDFILE");
    std::remove(pidFile.c_str());
    rmdir(dirName);
}

TEST_F(FortDllTest, TheRunnerEndsWithTheProgram) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        close(fds[0]);
        CFortDLL child;
        child.SetRunnerPath(kRunner);
        pid_t pid = child.Load(RefLib("fernald")) ? child.RunnerPid() : -1;
        if (write(fds[1], &pid, sizeof pid) != ssize_t(sizeof pid))
            _exit(2);
        pause(); // until killed: no destructor runs
        _exit(0);
    }
    close(fds[1]);
    pid_t runner = -1;
    ASSERT_EQ(read(fds[0], &runner, sizeof runner), ssize_t(sizeof runner));
    close(fds[0]);
    ASSERT_GT(runner, 0);
    EXPECT_NE(ProcState(runner), 0);
    EXPECT_NE(ProcState(runner), 'Z');
    kill(host, SIGKILL);
    int st = 0;
    ASSERT_EQ(waitpid(host, &st, 0), host);
    // The orphaned runner is killed; its new parent reaps it.
    char state = ProcState(runner);
    for (int i = 0; i < 1000 && state != 0 && state != 'Z'; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state = ProcState(runner);
    }
    EXPECT_TRUE(state == 0 || state == 'Z') << state;
}

TEST_F(FortDllTest, AChildTheLibraryStartedEndsWhenTheProgramIsKilled) {
    char dirName[] = "/tmp/orv-child-XXXXXX";
    ASSERT_TRUE(mkdtemp(dirName));
    const std::string pidFile = std::string(dirName) + "/pids";
    setenv("ORV_BAD_PIDFILE", pidFile.c_str(), 1);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        close(fds[0]);
        CFortDLL child;
        child.SetRunnerPath(kRunner);
        Call c = ProbeCall(0, 100, 0, 100);
        int ok = child.Load(BadLib("forkchild")) && RunThrough(child, c) ? 1 : 0;
        if (write(fds[1], &ok, sizeof ok) != ssize_t(sizeof ok))
            _exit(2);
        pause(); // until killed: no destructor runs
        _exit(0);
    }
    close(fds[1]);
    int ok = 0;
    ASSERT_EQ(read(fds[0], &ok, sizeof ok), ssize_t(sizeof ok));
    close(fds[0]);
    ASSERT_EQ(ok, 1);
    pid_t child = 0, runner = 0;
    for (int i = 0; i < 500 && child == 0; ++i) {
        std::ifstream f(pidFile);
        int a = 0, b = 0;
        if (f >> a >> b) {
            child = a;
            runner = b;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_GT(child, 0);
    EXPECT_NE(ProcState(child), 0);
    kill(host, SIGKILL);
    int st = 0;
    ASSERT_EQ(waitpid(host, &st, 0), host);
    // The runner hears of its parent's end and ends its whole group.
    EXPECT_TRUE(WaitGone(runner)) << runner;
    EXPECT_TRUE(WaitGone(child)) << child;
    unsetenv("ORV_BAD_PIDFILE");
    std::remove(pidFile.c_str());
    rmdir(dirName);
}

TEST_F(FortDllTest, LoadingAnotherLibraryEndsThePreviousRunner) {
    ASSERT_EQ(dll.Load(RefLib("fernald")), 1);
    const pid_t first = dll.RunnerPid();
    EXPECT_EQ(dll.GetVersion(), 2);
    ASSERT_EQ(dll.Load(RefLib("iteration")), 1);
    ExpectReaped(first);
    EXPECT_EQ(dll.GetVersion(), 1);
    EXPECT_EQ(dll.Path(), RefLib("iteration"));
    const pid_t second = dll.RunnerPid();
    dll.Unload();
    ExpectReaped(second);
    EXPECT_EQ(dll.Path(), "");
    EXPECT_EQ(dll.GetVersion(), -1);
}

// ---- The reference libraries, bit for bit -----------------------------------

struct RefCase {
    const char* name;
    const char* lib;
    int version;
    int bins;
    bool joined;
    bool triples;
    bool calibrated;
    bool badInterval; // Left > Right: the library reports bad parameters
};

Call MakeRefCall(const RefCase& rc, unsigned seed) {
    orvtest::Atmosphere atm;
    atm.mol = orvtest::Molecular::At(532);
    atm.zenithDeg = rc.joined ? 20.0 : 0.0;
    atm.aerosol = [](double z) {
        return 3e-6 * 0.5 * (1.0 - std::tanh((z - 1800.0) / 200.0)) + 2e-7 * std::exp(-z / 3000.0);
    };
    atm.lidarRatio = [](int b) { return b < 300 ? 60.0 : 45.0; };
    const double step = 7.5;
    orvtest::Synthetic syn = orvtest::MakeSignal(atm, step, rc.bins, 1e15);
    std::mt19937_64 rng(seed);
    orvtest::AddCountingNoise(syn.signal, 20.0, 600, rng);

    Call c;
    _PARAM& p = c.prm;
    p = orvtest::DefaultBlock();
    p.Step = step;
    p.Lambda = 532;
    p.Zenith = atm.zenithDeg;
    p.Background = 20;
    p.Flashes = 600;
    p.N1 = 0;
    p.N2 = rc.bins - 1;
    p.Left = 20;
    p.Right = rc.bins - 1;
    p.nr = std::min(rc.bins * 2 / 5, 1600); // at most 12 km
    p.MolLidarRatio = syn.MolLidarRatio;
    p.p = 45;
    p.teta = 5;
    p.br = syn.aerosol[size_t(p.nr)];
    p.dbr = 1e-8;
    p.fi = 0.01;
    p.w_p = 0.1;
    p.d_tau = 0.01;
    if (rc.joined)
        p.Joined = 1;
    if (rc.calibrated)
        p.CTau = syn.VerticalTau(p.nr, atm.zenithDeg);
    if (rc.badInterval)
        std::swap(p.Left, p.Right);
    c.Allocate();
    c.signal = syn.signal;
    c.molecular = syn.molecular;
    if (rc.joined) {
        for (size_t i = 0; i < c.signal.size(); ++i) {
            c.zenith[i] = atm.zenithDeg + 0.001 * double(i % 7);
            c.joinedSignal[i] = c.signal[i];
            c.joinedBackground[i] = 20.0;
            c.accumulation[i] = int32_t(550 + i % 100);
        }
    }
    if (rc.triples) {
        const double r[9] = {50, 250, 60, 400, 500, 40, -1, -1, -1};
        std::memcpy(c.ranges, r, sizeof r);
    }
    return c;
}

void PrintTo(const RefCase& c, std::ostream* os) {
    *os << c.name;
}

class ReferenceLibraryTest : public FortDllTest, public ::testing::WithParamInterface<RefCase> {};

TEST_P(ReferenceLibraryTest, GivesExactlyTheInProcessResults) {
    const RefCase& rc = GetParam();
    const orvtest::ProcLib& lib = orvtest::LoadProcLib(rc.lib);
    ASSERT_TRUE(lib.Ok()) << lib.path;
    ASSERT_EQ(dll.Load(lib.path), 1) << dll.Message();
    EXPECT_EQ(dll.GetVersion(), rc.version);
    // Several records in a row through the same runner.
    for (unsigned seed = 1; seed <= 3; ++seed) {
        Call here = MakeRefCall(rc, seed);
        Call there = here;
        here.Run(lib);
        ASSERT_EQ(RunThrough(dll, there), 1) << dll.Message();
        EXPECT_EQ(dll.Message(), "");
        EXPECT_EQ(std::memcmp(&here.prm, &there.prm, sizeof here.prm), 0) << seed;
        const size_t n = here.backscatter.size();
        EXPECT_EQ(std::memcmp(here.backscatter.data(), there.backscatter.data(), n * 8), 0) << seed;
        EXPECT_EQ(std::memcmp(here.error.data(), there.error.data(), n * 8), 0) << seed;
        EXPECT_EQ(std::memcmp(here.lidarRatio.data(), there.lidarRatio.data(), n * 8), 0) << seed;
        if (rc.badInterval) {
            EXPECT_EQ(there.prm.BadParameters, 1);
        } else {
            EXPECT_EQ(there.prm.BadParameters, 0);
            EXPECT_EQ(there.prm.RetrievalFault, 0);
            EXPECT_NE(there.prm.Integral, 0.0);
        }
        if (rc.calibrated) {
            EXPECT_EQ(there.prm.Calibrated, 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, ReferenceLibraryTest,
    ::testing::Values(RefCase{"Iteration", "iteration", 1, 1500, false, false, false, false},
                      RefCase{"IterationJoined", "iteration", 1, 1500, true, true, false, false},
                      RefCase{"Fernald", "fernald", 2, 4000, false, false, false, false},
                      RefCase{"FernaldJoinedTriples", "fernald", 2, 4000, true, true, false, false},
                      RefCase{"FernaldLongRecord", "fernald", 2, 12000, false, false, false, false},
                      RefCase{"FernaldBadInterval", "fernald", 2, 1000, false, false, false, true},
                      RefCase{"Klett", "klett", 3, 4000, false, false, false, false},
                      RefCase{"KlettCalibrated", "klett", 3, 4000, false, false, true, false},
                      RefCase{"KlettCalibratedJoined", "klett", 3, 4000, true, true, true, false}),
    [](const ::testing::TestParamInfo<RefCase>& i) { return std::string(i.param.name); });

} // namespace
