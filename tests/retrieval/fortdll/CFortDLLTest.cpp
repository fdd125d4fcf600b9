// The processing-library loader: libraries that cannot be loaded, that lack
// an export, that crash, loop or scribble, and the reference libraries, whose
// results through the runner process must equal calling them here.
#include "retrieval/CFortDLL.h"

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
#include <fstream>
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

TEST_F(FortDllTest, WithoutFortDllRunUnloadsWithTheMessage) {
    const std::string path = BadLib("nofortdll");
    ASSERT_EQ(dll.Load(path), 1) << dll.Message();
    EXPECT_EQ(dll.Message(), "");
    EXPECT_EQ(dll.Path(), path);
    EXPECT_EQ(dll.GetVersion(), 7);
    const pid_t runner = dll.RunnerPid();
    Call c = ProbeCall(0, 30, 5, 25);
    const _PARAM before = c.prm;
    EXPECT_EQ(RunThrough(dll, c), 0);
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
    ExpectReaped(runner);
    EXPECT_EQ(std::memcmp(&before, &c.prm, sizeof before), 0);
    // Then Run returns 0 silently until a library is loaded again.
    EXPECT_EQ(RunThrough(dll, c), 0);
    EXPECT_EQ(dll.Message(), "");
}

TEST_F(FortDllTest, WithoutGetVersionRunWorksAndVersionIsMinusOne) {
    ASSERT_EQ(dll.Load(BadLib("probe")), 1) << dll.Message();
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
    EXPECT_EQ(dll.Message(), "");
    // Its runner is gone, so nothing is loaded any more.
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
    Call c = ProbeCall(0, 100, 0, 100);
    EXPECT_EQ(RunThrough(dll, c), 0);
    EXPECT_EQ(dll.Message(), InternalError(path));
    EXPECT_FALSE(dll.IsLoaded());
    ExpectReaped(runner);
    }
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
