// The loader with Windows DLLs: the reference libraries built as 32-bit DLLs
// give the shared objects' results through the Windows runner under Wine;
// misbehaving DLLs built here end with the loader's messages and leave it
// ready for a shared object; nothing of Wine is left once the loader is gone.
#include "base/OrvLog.h"
#include "retrieval/CFortDLL.h"
#include "retrieval/LibraryKind.h"
#include "retrieval/ProcRunnerProtocol.h"
#include "tests/proclib/ForwardModel.h"
#include "tests/proclib/ProcLibKit.h"
#include "tests/proclib/SameOutputs.h"
#include "tests/wine/WineTestPrefix.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using orvtest::Call;

const std::string kProgram = ORV_PROGRAM_DIR;

std::string RefDll(const std::string& name) {
    return kProgram + "/lib/orvproc_" + name + ".dll";
}
// Only builds the path and does not look for the file: the kind "missing" names one that must not
// exist.
std::string BadDll(const std::string& kind) {
    return std::string(ORV_BADDLL_DIR) + "/orvbad_" + kind + ".dll";
}
// A reference DLL built with the baseline solvers alone (no AVX variant).
std::string BaselineDll(const std::string& name) {
    return std::string(ORV_BADDLL_DIR) + "/orvproc_" + name + "_baseline.dll";
}
// The whole message of a crashed call, final newline included, because the crash test compares it
// for equality.
std::string InternalError(const std::string& path) {
    return "internal error in " + path + "::FORT_DLL()\n";
}

// Passes each array of bins from element Offset() on, so that index 0 in the library is the first
// bin of its interval. The nine ranges are not per bin and go unshifted. Returns what the loader's
// Run returns: 1 when the call came through, 0 when it failed or no library is loaded.
int RunThrough(CFortDLL& dll, Call& c) {
    const size_t o = size_t(c.Offset());
    return dll.Run(c.signal.data() + o, c.molecular.data() + o, c.backscatter.data() + o, c.error.data() + o,
                   &c.prm, c.zenith.data() + o, c.joinedSignal.data() + o, c.accumulation.data() + o,
                   c.joinedBackground.data() + o, c.ranges, c.lidarRatio.data() + o);
}

// Checks that the runner has ended and that the loader has waited for it. For a child still
// running waitpid would return 0, and for a zombie its pid; only a process that is no longer a
// child gives -1 with ECHILD. The pid must be positive, since waitpid takes 0 and -1 to mean a
// group or any child.
void ExpectReaped(pid_t pid) {
    ASSERT_GT(pid, 0);
    int st = 0;
    errno = 0;
    EXPECT_EQ(waitpid(pid, &st, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// A record of every input distinct per bin, for the probe DLL.
Call ProbeCall(int n1, int n2, int left, int right) {
    // The factors are binary fractions, so the probe's sums come out exact and can be compared
    // with ==. At i = 50 the signal is 51 and the molecular value 25, which gives a backscatter of
    // 51 + 1000 * 25 = 25051. Swapped or shifted arguments would give other numbers.
    Call c;
    c.prm.Step = 7.5;
    c.prm.p = 50;
    c.prm.N1 = n1;
    c.prm.N2 = n2;
    c.prm.Left = left;
    c.prm.Right = right;
    // Has to follow the bin numbers above, which give the size of the arrays; the loop below then
    // fills as many elements as it made.
    c.Allocate();
    for (size_t i = 0; i < c.signal.size(); ++i) {
        c.signal[i] = 1.0 + double(i);
        c.molecular[i] = 0.5 * double(i);
        c.zenith[i] = 0.25 * double(i);
        c.joinedSignal[i] = 3.0 + double(i);
        // Starts again at 0 after every 50 bins: bin 49 has 49, bin 50 has 0.
        c.accumulation[i] = int32_t(i % 50);
        c.joinedBackground[i] = 0.125 * double(i);
    }
    for (int k = 0; k < 9; ++k)
        c.ranges[k] = 100.0 * (k + 1);
    return c;
}

// Repeats the formulas of the probe's FORT_DLL on the caller's side. sent is the block as it was
// before the call, needed because the call writes into c.prm.
void ExpectProbeOutputs(const Call& c, const _PARAM& sent) {
    // Both ends belong to the interval: 50 to 1950 are 1901 bins.
    const int n = c.prm.Right - c.prm.Left + 1;
    const size_t o = size_t(c.Offset());
    for (int j = 0; j < n; ++j) {
        const size_t i = o + size_t(j);
        ASSERT_EQ(c.backscatter[i], c.signal[i] + 1000.0 * c.molecular[i]) << j;
        ASSERT_EQ(c.error[i], c.zenith[i] + 10.0 * c.joinedSignal[i] + 100.0 * c.accumulation[i] +
                                  1000.0 * c.joinedBackground[i])
            << j;
        // The nine ranges repeat along the bins: at j = 10 the value is ranges[1] + 10 = 210.
        ASSERT_EQ(c.lidarRatio[i], c.ranges[j % 9] + j) << j;
    }
    // Bins before and after the interval must still hold the zeros they started with, so the copy
    // back may not touch more than the n bins asked for.
    for (size_t i = 0; i < o; ++i)
        ASSERT_EQ(c.backscatter[i], 0.0) << i;
    for (size_t i = o + size_t(n); i < c.backscatter.size(); ++i)
        ASSERT_EQ(c.backscatter[i], 0.0) << i;
    EXPECT_EQ(c.prm.Integral, double(n));
    // ProbeCall sets p to 50, so 51 comes back.
    EXPECT_EQ(c.prm.CalLidarRatio, sent.p + 1);
    EXPECT_EQ(c.prm.RetrievalFault, sent.Right);
    // The probe negates Step, an input: the program's value is kept.
    EXPECT_EQ(c.prm.Step, sent.Step);
}

// A fixture with a Wine prefix of its own and the runners of the build.
class WinRunnerTest : public ::testing::Test {
protected:
    // Clears the variables first, so that neither the shell's environment nor an earlier test
    // changes the time limit or the Wine program. Both runner paths are set because most tests
    // load a shared object through the same loader after the DLL.
    void SetUp() override {
        unsetenv("ORV_LIB_CALL_LIMIT_MS");
        unsetenv("ORV_WINE");
        ASSERT_TRUE(prefix.Ready());
        dll = std::make_unique<CFortDLL>();
        dll->SetRunnerPath(kProgram + "/orv-procrunner");
        dll->SetWinRunnerPath(kProgram + "/orv-winrunner.exe");
    }
    void TearDown() override {
        unsetenv("ORV_LIB_CALL_LIMIT_MS");
        unsetenv("ORV_WINE");
        // Ends the loader, and with it a runner still at work, while the prefix still exists.
        dll.reset();
    }
    winetest::WineTestPrefix prefix;
    // Declared after prefix and therefore destroyed before it, should TearDown not have released
    // it.
    std::unique_ptr<CFortDLL> dll;
};

// A shared object after a DLL: loads, runs and gives the in-process results.
void ExpectASharedObjectRuns(CFortDLL& dll) {
    // Runs the same input twice, once in this process and once through the loader, and asks for
    // identical bits. Called after each kind of failure, it shows that the loader can still be
    // used.
    const orvtest::ProcLib& lib = orvtest::LoadProcLib("fernald");
    ASSERT_TRUE(lib.Ok()) << lib.path;
    ASSERT_EQ(dll.Load(lib.path), 1) << dll.Message();
    EXPECT_FALSE(dll.IsWindowsLibrary());
    EXPECT_EQ(dll.GetVersion(), 2);
    orvtest::Atmosphere atm;
    atm.mol = orvtest::Molecular::At(532);
    atm.aerosol = [](double z) { return 1e-6 * std::exp(-z / 2000.0); };
    atm.lidarRatio = [](int) { return 50.0; };
    // 1201 bins are the numbers 0 to 1200 of N1 and N2 below. As N1 is 0, a bin number is also an
    // index, which is why br can be read from aerosol[1000] for nr = 1000.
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
    // Copied before the first run, so that both runs start from the same inputs and untouched
    // outputs.
    Call iso = ref;
    ref.Run(lib);
    ASSERT_EQ(RunThrough(dll, iso), 1) << dll.Message();
    // Compares the whole block, inputs and outputs, byte by byte; no tolerance is needed because
    // both sides run the same shared object.
    EXPECT_EQ(std::memcmp(&ref.prm, &iso.prm, sizeof ref.prm), 0);
    EXPECT_EQ(ref.backscatter, iso.backscatter);
}

// ---- The file's header chooses the runner ----------------------------------

TEST(LibraryKindTest, TheHeaderTellsTheKind) {
    // Builds the smallest header the check needs: the MZ mark, the offset of the PE header at
    // 0x3c, and there the signature followed by the machine type, low byte first. The 24 bytes
    // after the offset are the 4 of the signature and the 20 of the COFF header. Only two bytes of
    // the offset are written, so at has to lie between 0x3e and 0xffff.
    auto pe = [](uint16_t machine, uint32_t at) {
        std::vector<unsigned char> b(at + 24, 0);
        b[0] = 'M';
        b[1] = 'Z';
        b[0x3c] = uint8_t(at);
        b[0x3d] = uint8_t(at >> 8);
        std::memcpy(b.data() + at, "PE\0\0", 4);
        b[at + 4] = uint8_t(machine);
        b[at + 5] = uint8_t(machine >> 8);
        return b;
    };
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        LibraryKind kind;
    };
    std::vector<unsigned char> badSignature = pe(0x14c, 0x80);
    // Byte 0x81 is the E of the signature at 0x80.
    badSignature[0x81] = 'X';
    std::vector<unsigned char> farOffset = pe(0x14c, 0x80);
    // Sets the third byte of the offset, which becomes 0x100080, while the buffer has only 0x80 +
    // 24 = 152 bytes. The check must compare the offset with the length before it reads there.
    farOffset[0x3e] = 0x10; // the PE header 1 MiB in
    const Case cases[] = {
        {"i386", pe(0x14c, 0x80), LibraryKind::Pe32},
        {"amd64", pe(0x8664, 0x80), LibraryKind::Pe64},
        {"arm64", pe(0xaa64, 0x100), LibraryKind::Pe64},
        {"arm", pe(0x1c4, 0x80), LibraryKind::PeOther},
        {"MZ without PE", badSignature, LibraryKind::Other},
        {"PE offset past the bytes", farOffset, LibraryKind::Other},
        {"ELF", {0x7f, 'E', 'L', 'F', 2, 1, 1}, LibraryKind::Elf},
        {"text", std::vector<unsigned char>(100, 'a'), LibraryKind::Other},
        {"two bytes MZ", {'M', 'Z'}, LibraryKind::Other},
        {"empty", {}, LibraryKind::Other},
    };
    // For the empty case data() may be null; with a length of 0 it must not be read.
    for (const Case& c : cases)
        EXPECT_EQ(ExamineLibraryBytes(c.bytes.data(), c.bytes.size()), c.kind) << c.name;
    // The built files.
    EXPECT_EQ(ExamineLibraryFile(RefDll("klett")), LibraryKind::Pe32);
    EXPECT_EQ(ExamineLibraryFile(kProgram + "/lib/orvproc_klett.so"), LibraryKind::Elf);
    EXPECT_EQ(ExamineLibraryFile(BadDll("probe64")), LibraryKind::Pe64);
    // A file that cannot be read is no error of its own here but counts as Other.
    EXPECT_EQ(ExamineLibraryFile(kProgram + "/no such file.dll"), LibraryKind::Other);
}

// ---- The reference DLLs against the shared objects -------------------------

struct RefCase {
    const char* name;
    const char* lib;
    // The number that GET_VERSION of the library has to return.
    int version;
    int bins;
    bool joined;
    // Fills the nine ranges in MakeRefCall; otherwise they stay as the new Call has them.
    bool triples;
    bool calibrated;
    // Swaps Left and Right, to get a call that arrives but is turned down by the library itself.
    bool badInterval;
};

void PrintTo(const RefCase& c, std::ostream* os) {
    *os << c.name;
}

// Makes the input for one reference case from a model atmosphere. The noise depends only on the
// seed, so a failing record can be made again from the case and the seed in the trace.
Call MakeRefCall(const RefCase& rc, unsigned seed) {
    orvtest::Atmosphere atm;
    atm.mol = orvtest::Molecular::At(532);
    atm.zenithDeg = rc.joined ? 20.0 : 0.0;
    atm.aerosol = [](double z) {
        return 3e-6 * 0.5 * (1.0 - std::tanh((z - 1800.0) / 200.0)) + 2e-7 * std::exp(-z / 3000.0);
    };
    // The lidar ratio drops from 60 to 45 at bin 300, at about 2250 m with bins of 7.5 m.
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
    // Two fifths of the record, but at most bin 1600: 1500 bins give 600, while 4000 and 12000
    // bins both give 1600.
    p.nr = std::min(rc.bins * 2 / 5, 1600);
    p.MolLidarRatio = syn.MolLidarRatio;
    p.p = 45;
    p.teta = 5;
    // The true aerosol value at the reference bin. N1 is 0, so the bin number serves as the index.
    p.br = syn.aerosol[size_t(p.nr)];
    p.dbr = 1e-8;
    p.fi = 0.01;
    p.w_p = 0.1;
    p.d_tau = 0.01;
    p.Joined = rc.joined ? 1 : 0;
    if (rc.calibrated)
        p.CTau = syn.VerticalTau(p.nr, atm.zenithDeg);
    if (rc.badInterval)
        std::swap(p.Left, p.Right);
    // Comes before the assignments below, which replace two of its arrays by the model's; these
    // have rc.bins values, as many as N1 to N2 count.
    c.Allocate();
    c.signal = syn.signal;
    c.molecular = syn.molecular;
    if (rc.joined) {
        for (size_t i = 0; i < c.signal.size(); ++i) {
            // Zenith and accumulation change from bin to bin, from 20.000 to 20.006 degrees and
            // from 550 to 649, so that an array passed with a shift does not look the same as the
            // right one.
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

class ReferenceDllTest : public WinRunnerTest, public ::testing::WithParamInterface<RefCase> {};

TEST_P(ReferenceDllTest, GivesTheSharedObjectsResultsWithinTheLibraryTolerance) {
    const RefCase& rc = GetParam();
    const orvtest::ProcLib& so = orvtest::LoadProcLib(rc.lib);
    ASSERT_TRUE(so.Ok()) << so.path;
    // The shipped DLL (its AVX variant on this processor, when it has AVX)
    // and the same DLL with the baseline solvers alone.
    for (const std::string& path : {RefDll(rc.lib), BaselineDll(rc.lib)}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(dll->Load(path), 1) << dll->Message();
        EXPECT_TRUE(dll->IsWindowsLibrary());
        EXPECT_EQ(dll->Path(), path);
        EXPECT_EQ(dll->GetVersion(), rc.version);
        // Several records in a row through the same runner.
        for (unsigned seed = 1; seed <= 3; ++seed) {
            // Only the first record meets a fresh runner; the next two would show anything the
            // earlier calls left behind in it.
            SCOPED_TRACE(seed);
            Call here = MakeRefCall(rc, seed);
            // Copied before either run, so that the shared object, called in this process, and the
            // DLL, called through the runner, get the same input.
            Call there = here;
            here.Run(so);
            ASSERT_EQ(RunThrough(*dll, there), 1) << dll->Message();
            EXPECT_EQ(dll->Message(), "");
            orvtest::ExpectSameOutputs(there, here);
            // The inputs of the block come back as they went.
            EXPECT_EQ(std::memcmp(&here.prm, &there.prm, offsetof(_PARAM, Integral)), 0);
            if (rc.badInterval) {
                // An interval the library refuses is not a failed call: Run still returns 1, and
                // the refusal comes back in the block.
                EXPECT_EQ(there.prm.BadParameters, 1);
            } else {
                EXPECT_EQ(there.prm.BadParameters, 0);
                EXPECT_EQ(there.prm.RetrievalFault, 0);
                // Without this, two sides that both computed nothing would pass as equal.
                EXPECT_NE(there.prm.Integral, 0.0);
            }
            if (rc.calibrated) {
                EXPECT_EQ(there.prm.Calibrated, 1);
            }
        }
    }
}

// The names become part of the test names, so GoogleTest wants them unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Libraries, ReferenceDllTest,
    ::testing::Values(RefCase{"Iteration", "iteration", 1, 1500, false, false, false, false},
                      RefCase{"IterationJoinedTriples", "iteration", 1, 1500, true, true, false, false},
                      RefCase{"Fernald", "fernald", 2, 4000, false, false, false, false},
                      RefCase{"FernaldJoinedTriples", "fernald", 2, 4000, true, true, false, false},
                      // More bins than the first mapping holds: both sides map it anew.
                      RefCase{"FernaldLongRecord", "fernald", 2, 12000, false, false, false, false},
                      RefCase{"FernaldBadInterval", "fernald", 2, 1000, false, false, false, true},
                      RefCase{"Klett", "klett", 3, 4000, false, false, false, false},
                      RefCase{"KlettCalibrated", "klett", 3, 4000, false, false, true, false},
                      RefCase{"KlettCalibratedJoined", "klett", 3, 4000, true, true, true, false}),
    [](const ::testing::TestParamInfo<RefCase>& i) { return std::string(i.param.name); });

TEST_F(WinRunnerTest, ADllInAFolderWithSpacesAndAccentsOrByARelativePathLoads) {
    namespace fs = std::filesystem;
    // Beside the prefix rather than in it, so that the DLL is loaded from an ordinary folder of
    // the host.
    const fs::path folder = fs::path(prefix.Path()).parent_path() / "Station Ä lib";
    fs::create_directories(folder);
    fs::copy_file(RefDll("fernald"), folder / "fernald ö.dll");
    const std::string path = (folder / "fernald ö.dll").string();
    ASSERT_EQ(dll->Load(path), 1) << dll->Message();
    EXPECT_EQ(dll->GetVersion(), 2);
    // The same file named from the current folder.
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process. The result and the message are therefore
    // kept, and the folder is put back before the first ASSERT, which could leave the test.
    fs::current_path(folder);
    const int loaded = dll->Load("fernald ö.dll");
    const std::string message = dll->Message();
    fs::current_path(before);
    ASSERT_EQ(loaded, 1) << message;
    // Path() gives the name as it was passed to Load, not made absolute.
    EXPECT_EQ(dll->Path(), "fernald ö.dll");
    EXPECT_EQ(dll->GetVersion(), 2);
    Call c = MakeRefCall(RefCase{"", "fernald", 2, 1000, false, false, false, false}, 1);
    // The current folder is no longer the DLL's by now: the relative name matters for loading
    // only, not for the calls.
    EXPECT_EQ(RunThrough(*dll, c), 1) << dll->Message();
    EXPECT_EQ(c.prm.BadParameters, 0);
}

// ---- DLLs that cannot be loaded --------------------------------------------

struct LoadCase {
    const char* name;
    std::string path;
    std::string reason; // a part of the text after the first two lines
    // A Windows error code or, for a file that is not there, the errno of this side.
    int code;
};

void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class DllLoadFailureTest : public WinRunnerTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(DllLoadFailureTest, ReturnsZeroWithTheLoadMessageAndASharedObjectLoadsAfter) {
    const LoadCase& lc = GetParam();
    EXPECT_EQ(dll->Load(lc.path), 0);
    // Only the start of the message is fixed, including the space before the line break; the text
    // after it is searched for the reason.
    const std::string head = "Unable to load " + lc.path + ". \nError code: " + std::to_string(lc.code);
    EXPECT_EQ(dll->Message().substr(0, head.size()), head) << dll->Message();
    EXPECT_NE(dll->Message().find(lc.reason), std::string::npos) << dll->Message();
    // A refused file leaves the loader empty, with no path, and not half loaded.
    EXPECT_FALSE(dll->IsLoaded());
    EXPECT_EQ(dll->Path(), "");
    ExpectASharedObjectRuns(*dll);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DllLoadFailureTest,
    ::testing::Values(LoadCase{"SixtyFourBit", BadDll("probe64"), "64-bit Windows DLL", 193},
                      LoadCase{"TextFileNamedDll", BadDll("notadll"), "no PE header", 193},
                      LoadCase{"MissingFile", BadDll("missing"), "No such file", ENOENT},
                      // A PE file that Windows cannot load: its header says i386, the rest is cut off.
                      LoadCase{"TruncatedDll", BadDll("truncated"), "", 193}),
    [](const ::testing::TestParamInfo<LoadCase>& i) { return std::string(i.param.name); });

TEST_F(WinRunnerTest, WithoutWineADllIsRefusedWithHowToInstallIt) {
    setenv("ORV_WINE", "/nonexistent/wine", 1);
    const std::string path = RefDll("klett");
    EXPECT_EQ(dll->Load(path), 0);
    // The line break at the end belongs to the comparison: without it a longer number that begins
    // with the same digits would pass too.
    const std::string head = "Unable to load " + path + ". \nError code: " + std::to_string(ENOENT) + "\n";
    EXPECT_EQ(dll->Message().substr(0, head.size()), head) << dll->Message();
    EXPECT_NE(dll->Message().find("apt-get install wine wine32"), std::string::npos) << dll->Message();
    EXPECT_NE(dll->Message().find("dpkg --add-architecture i386"), std::string::npos) << dll->Message();
    unsetenv("ORV_WINE");
    ExpectASharedObjectRuns(*dll);
}

TEST_F(WinRunnerTest, WithoutTheWindowsRunnerADllIsRefused) {
    // Replaces the path given in SetUp. The runner for shared objects keeps its own path, so the
    // last check can still succeed.
    dll->SetWinRunnerPath(kProgram + "/no-such-runner.exe");
    EXPECT_EQ(dll->Load(RefDll("klett")), 0);
    EXPECT_NE(dll->Message().find("no-such-runner.exe: the Windows runner is missing"), std::string::npos)
        << dll->Message();
    ExpectASharedObjectRuns(*dll);
}

// ---- DLLs with a fault ------------------------------------------------------

TEST_F(WinRunnerTest, EveryArgumentArrivesAndAMissingGetVersionGivesMinusOne) {
    std::vector<std::string> log;
    LogSink before = SetLogSink([&](std::string_view l) { log.emplace_back(l); });
    ASSERT_EQ(dll->Load(BadDll("probe")), 1) << dll->Message();
    EXPECT_EQ(dll->GetVersion(), -1);
    EXPECT_EQ(dll->Message(), "");
    EXPECT_TRUE(dll->IsLoaded()); // a missing GET_VERSION does not unload
    // The first interval starts 50 bins into the arrays and has 1901 bins; the second fills its
    // arrays from the first element, with 201 bins numbered from 100. A mix-up of bin numbers and
    // indexes would show in one of them.
    for (const auto& [n1, n2, left, right] : {std::tuple{0, 2000, 50, 1950}, std::tuple{100, 300, 100, 300}}) {
        Call c = ProbeCall(n1, n2, left, right);
        // Kept because the call changes c.prm, and the expected outputs are worked out from the
        // values that were sent.
        const _PARAM sent = c.prm;
        ASSERT_EQ(RunThrough(*dll, c), 1) << dll->Message();
        ExpectProbeOutputs(c, sent);
        // The library is named for it once per load.
        if (n1 == 0)
            EXPECT_NE(dll->Message().find("changed input fields of the parameter block (Step)"), std::string::npos)
                << dll->Message();
        else
            EXPECT_EQ(dll->Message(), "");
    }
    // Done with the sink still in place, so that output of the DLL still on its way can reach the
    // log. The sink refers to the local log and is replaced right after.
    dll->Unload();
    SetLogSink(std::move(before));
    // What the DLL printed on its standard output reached the log, and
    // nothing of it disturbed the calls.
    std::string all;
    for (const std::string& l : log)
        all += l + "\n";
    EXPECT_NE(all.find("probe: 1901 bins"), std::string::npos) << all;
    EXPECT_NE(all.find("probe: 201 bins"), std::string::npos) << all;
}

// The longest record that can be passed: the shared file grows on both
// sides, and a call that takes longer than the loader spins before it
// sleeps comes back through the runner's wake-up byte.
TEST_F(WinRunnerTest, ACallOfTheMostBinsThatCanBePassedArrives) {
    // Gives the largest call 20 seconds, so that a slow machine does not turn it into a failure.
    // TearDown clears the variable.
    setenv("ORV_LIB_CALL_LIMIT_MS", "20000", 1);
    ASSERT_EQ(dll->Load(BadDll("probe")), 1) << dll->Message();
    // Bins are counted from 0 and both ends belong to the interval, so the last number is one less
    // than the count.
    const int last = int(orvproc::kMaxBins) - 1;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Call c = ProbeCall(0, last, 0, last);
        const _PARAM sent = c.prm;
        ASSERT_EQ(RunThrough(*dll, c), 1) << dll->Message();
        ExpectProbeOutputs(c, sent);
    }
}

TEST_F(WinRunnerTest, WithoutFortDllLoadFailsWithTheWindowsErrorCode) {
    const std::string path = BadDll("nofortdll");
    EXPECT_EQ(dll->Load(path), 0);
    // ERROR_PROC_NOT_FOUND, from GetProcAddress, and its text on the next line.
    const std::string head = "Unable to find function FORT_DLL in " + path + ". \nError code: 127\n";
    EXPECT_EQ(dll->Message().substr(0, head.size()), head) << dll->Message();
    // Searched from the end of head, because head itself already contains the name FORT_DLL.
    EXPECT_NE(dll->Message().find("FORT_DLL", head.size()), std::string::npos) << dll->Message();
    EXPECT_FALSE(dll->IsLoaded());
    EXPECT_EQ(dll->RunnerPid(), -1);
    Call c = ProbeCall(0, 100, 0, 100);
    // With no library loaded a call returns 0 and clears the message, so the text of the failed
    // load does not turn up again as the result of a call.
    EXPECT_EQ(RunThrough(*dll, c), 0);
    EXPECT_EQ(dll->Message(), "");
    ExpectASharedObjectRuns(*dll);
}

struct CrashCase {
    // Picks the file orvbad_<kind>.dll and also serves as the test's name.
    const char* kind;
    // Time limit for a call in milliseconds; null leaves the loader's own limit.
    const char* limitMs;
};

void PrintTo(const CrashCase& c, std::ostream* os) {
    *os << c.kind;
}

class DllCrashTest : public WinRunnerTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(DllCrashTest, TheCallFailsTheDllIsUnloadedAndASharedObjectRunsAfter) {
    const CrashCase& cc = GetParam();
    if (cc.limitMs)
        setenv("ORV_LIB_CALL_LIMIT_MS", cc.limitMs, 1);
    const std::string path = BadDll(cc.kind);
    ASSERT_EQ(dll->Load(path), 1) << dll->Message();
    // Asked for before the call, since the loader gives up the library, and its runner with it,
    // when the call fails.
    const pid_t runner = dll->RunnerPid();
    Call c = ProbeCall(0, 2000, 50, 1950);
    const _PARAM before = c.prm;
    EXPECT_EQ(RunThrough(*dll, c), 0);
    EXPECT_EQ(dll->Message(), InternalError(path));
    EXPECT_FALSE(dll->IsLoaded());
    EXPECT_EQ(dll->Path(), "");
    ExpectReaped(runner);
    // Nothing of the failed call reaches the caller.
    EXPECT_EQ(std::memcmp(&before, &c.prm, sizeof before), 0);
    // Holds for wildwrite too, which writes 1.0 from the end of its interval on: those writes hit
    // the runner's memory and must not be copied back.
    for (double v : c.backscatter)
        ASSERT_EQ(v, 0.0);
    // The crash is reported once. The next call finds no library and returns 0 with an empty
    // message.
    EXPECT_EQ(RunThrough(*dll, c), 0);
    EXPECT_EQ(dll->Message(), "");
    // Taken away before the healthy run, which should not have to finish within the 500 ms meant
    // for the endless loop.
    unsetenv("ORV_LIB_CALL_LIMIT_MS");
    ExpectASharedObjectRuns(*dll);
}

// Only the loop needs a limit, because it would never come back by itself; the other faults end
// the call on their own.
INSTANTIATE_TEST_SUITE_P(Faults, DllCrashTest,
                         ::testing::Values(CrashCase{"nullderef", nullptr}, CrashCase{"divzero", nullptr},
                                           CrashCase{"loop", "500"}, CrashCase{"exitprocess", nullptr},
                                           CrashCase{"wildwrite", nullptr}, CrashCase{"throw", nullptr}),
                         [](const ::testing::TestParamInfo<CrashCase>& i) { return std::string(i.param.kind); });

// ---- Nothing is left behind ------------------------------------------------

TEST_F(WinRunnerTest, NoWineProcessOrSharedFileIsLeftOnceTheLoaderEnds) {
    ASSERT_EQ(dll->Load(RefDll("klett")), 1) << dll->Message();
    // Noted now, as the pid cannot be asked for once the loader is gone.
    const pid_t runner = dll->RunnerPid();
    EXPECT_EQ(dll->GetVersion(), 3);
    EXPECT_EQ(dll->WinePrefixPath(), prefix.Path());
    // While it runs, the runner and the Wine server live in the test's prefix;
    // the shared file has no name any more.
    EXPECT_FALSE(winetest::ProcessesInPrefix(prefix.Path()).empty());
    EXPECT_TRUE(winetest::SharedFilesOfThisProcess().empty());
    // A second loader in the same prefix: the first to end leaves it running.
    auto second = std::make_unique<CFortDLL>();
    // This loader only loads a DLL, so it needs no path to the runner for shared objects.
    second->SetWinRunnerPath(kProgram + "/orv-winrunner.exe");
    ASSERT_EQ(second->Load(RefDll("fernald")), 1) << second->Message();
    dll.reset();
    ExpectReaped(runner);
    // The first loader has taken its own runner down; the second must still answer, so Wine may
    // not be stopped for the whole prefix while another loader uses it.
    EXPECT_EQ(second->GetVersion(), 2);
    Call c = MakeRefCall(RefCase{"", "fernald", 2, 1000, false, false, false, false}, 1);
    EXPECT_EQ(RunThrough(*second, c), 1) << second->Message();
    // With the last loader gone nothing may remain in the prefix, whichever loader started Wine
    // there.
    second.reset();
    std::string left;
    for (const std::string& p : winetest::ProcessesInPrefix(prefix.Path()))
        left += p + "\n";
    EXPECT_EQ(left, "");
    EXPECT_TRUE(winetest::SharedFilesOfThisProcess().empty());
}

TEST_F(WinRunnerTest, AFailedLoadLeavesNoSharedFile) {
    // The truncated file is used because its header passes as a 32-bit DLL: the load is not turned
    // down by the look at the header and fails later, where there is more to clear away.
    EXPECT_EQ(dll->Load(BadDll("truncated")), 0);
    EXPECT_TRUE(winetest::SharedFilesOfThisProcess().empty());
}

} // namespace
