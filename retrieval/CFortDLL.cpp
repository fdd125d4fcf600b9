#include "retrieval/CFortDLL.h"

#include "base/OrvLog.h"
#include "base/ProgramFolder.h"
#include "base/StrFormat.h"
#include "retrieval/LibraryKind.h"
#include "retrieval/LibraryResults.h"
#include "retrieval/ProcRunnerProtocol.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr const char* kLoadFailedFmt = "Unable to load %s. \nError code: %d";
constexpr const char* kNoFunctionFmt = "Unable to find function FORT_DLL in %s. \nError code: %d";
constexpr const char* kInternalFmt = "internal error in %s::FORT_DLL()\n";
constexpr const char* kReloadHint = "load the library again.";

constexpr int kMaxCallLimitMs = 24 * 3600 * 1000;
// Windows' ERROR_BAD_EXE_FORMAT: what LoadLibrary gives for a DLL of another
// machine.
constexpr int kBadExeFormat = 193;

// The layout capacity for a call of count elements: a power of two, at
// least the minimum, so that the mapping grows a few times at most.
// Spinning while the runner works only pays when it has a processor of its own.
bool SeveralCpus() {
    static const bool several = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
    }();
    return several;
}

uint32_t CapacityFor(uint32_t count) {
    uint32_t cap = orvproc::kMinCapacity;
    while (cap < count)
        cap <<= 1;
    return cap;
}

// True when the bytes are all zero. Arrays of a record that is not joined,
// and the output arrays the caller zeroed, are; they are not copied (the
// runner zeroes its side), which saves most of the copying of a call. Most
// arrays of a call are looked at in full, so the look goes 256 bytes at a
// time, with 32-byte loads where the processor has them.
bool AllZeroPlain(const unsigned char* b, size_t bytes) {
    uint64_t acc = 0;
    for (size_t i = 0; i < bytes; i += 8) {
        uint64_t w = 0;
        std::memcpy(&w, b + i, bytes - i < 8 ? bytes - i : 8);
        acc |= w;
        if ((i & 255) == 248 && acc)
            return false;
    }
    return acc == 0;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) size_t ZeroPrefixAvx2(const unsigned char* b, size_t bytes) {
    size_t i = 0;
    for (; i + 256 <= bytes; i += 256) {
        const __m256i* v = reinterpret_cast<const __m256i*>(b + i);
        // In a tree, not a chain: the loads need not wait for one another.
        const __m256i a = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)),
                                          _mm256_or_si256(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3)));
        const __m256i c = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(v + 4), _mm256_loadu_si256(v + 5)),
                                          _mm256_or_si256(_mm256_loadu_si256(v + 6), _mm256_loadu_si256(v + 7)));
        const __m256i acc = _mm256_or_si256(a, c);
        if (!_mm256_testz_si256(acc, acc))
            return i;
    }
    return i;
}
size_t ZeroPrefixSse2(const unsigned char* b, size_t bytes) {
    size_t i = 0;
    auto at = [b](size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k)); };
    for (; i + 256 <= bytes; i += 256) {
        __m128i part[4];
        for (size_t q = 0; q < 4; ++q) {
            const size_t k = i + 64 * q;
            part[q] = _mm_or_si128(_mm_or_si128(at(k), at(k + 16)), _mm_or_si128(at(k + 32), at(k + 48)));
        }
        const __m128i acc = _mm_or_si128(_mm_or_si128(part[0], part[1]), _mm_or_si128(part[2], part[3]));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(acc, _mm_setzero_si128())) != 0xffff)
            return i;
    }
    return i;
}
#endif

bool AllZero(const void* p, size_t bytes) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    size_t i = 0;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    // Stops at the first 256-byte block that holds a set bit; the plain
    // look below then settles that block and the rest.
    i = avx2 ? ZeroPrefixAvx2(b, bytes) : ZeroPrefixSse2(b, bytes);
#endif
    return AllZeroPlain(b + i, bytes - i);
}

// A name ending in ".dll", in any case: such a file that is no PE file is
// refused as LoadLibrary would, without starting Wine.
bool NamesADll(const std::string& path) {
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".dll";
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file that can be read and starts like neither an ELF shared object nor
// a Windows DLL ("MZ") is not a library at all; the loader's own error
// would only give the system's error code 0.
bool IsNotALibrary(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false; // the runner reports why it cannot be opened
    unsigned char head[4] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    const bool elf = n == 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
    const bool pe = n >= 2 && head[0] == 'M' && head[1] == 'Z';
    return n >= 0 && !elf && !pe;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithReason(std::string msg, const std::string& reason) {
    if (!reason.empty())
        msg += "\n" + reason;
    return msg;
}

} // namespace

CFortDLL::CFortDLL() = default;

CFortDLL::~CFortDLL() {
    Unload();
    m_wine.Release();
}

std::string CFortDLL::TakeMessage() {
    std::string m = std::move(m_message);
    m_message.clear();
    return m;
}

std::string CFortDLL::RunnerPath() const {
    return m_runnerPath.empty() ? GetProgramFolder() + "orv-procrunner" : m_runnerPath;
}

int CFortDLL::CallLimitMs() {
    const char* s = std::getenv("ORV_LIB_CALL_LIMIT_MS");
    if (!s || !*s)
        return kDefaultCallLimitMs;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (errno != 0 || *end != '\0' || v <= 0 || v > kMaxCallLimitMs)
        return kDefaultCallLimitMs;
    return int(v);
}

bool CFortDLL::EnsureCapacity(uint32_t count) {
    const uint32_t cap = CapacityFor(count);
    if (m_map && cap <= m_capacity)
        return true;
    const size_t bytes = orvproc::MapBytes(cap);
    if (ftruncate(m_memfd, off_t(bytes)) != 0)
        return false;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, m_memfd, 0);
    if (p == MAP_FAILED)
        return false;
    if (m_map)
        munmap(m_map, m_mapBytes);
    m_map = static_cast<unsigned char*>(p);
    m_mapBytes = bytes;
    m_capacity = cap;
    return true;
}

int CFortDLL::ExecError(int& errFd, pid_t child) {
    int execErr = 0;
    ssize_t n;
    do
        n = read(errFd, &execErr, sizeof execErr);
    while (n < 0 && errno == EINTR);
    close(errFd);
    errFd = -1;
    if (n != ssize_t(sizeof execErr))
        return 0;
    int st = 0;
    while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
    }
    return execErr != 0 ? execErr : ENOEXEC;
}

bool CFortDLL::Spawn(std::string& why, int& err, int& outFd) {
    const std::string runner = RunnerPath();
    int ep[2] = {-1, -1};
    int op[2] = {-1, -1}; // the runner's standard output and error
    int nullFd = -1;      // its standard input
    outFd = -1;
    auto cleanup = [&](int e, const std::string& what) {
        err = e;
        why = what + ": " + std::strerror(e);
        for (int fd : {ep[0], ep[1], op[0], op[1], nullFd})
            if (fd >= 0)
                close(fd);
        if (m_map)
            munmap(m_map, m_mapBytes);
        m_map = nullptr;
        m_mapBytes = 0;
        m_capacity = 0;
        if (m_memfd >= 0)
            close(m_memfd);
        m_memfd = -1;
        return false;
    };
    m_memfd = memfd_create("orv-procrunner", MFD_CLOEXEC);
    if (m_memfd < 0)
        return cleanup(errno, "memfd_create");
    if (!EnsureCapacity(0))
        return cleanup(errno ? errno : ENOMEM, "shared memory");
    if (pipe2(ep, O_CLOEXEC) != 0)
        return cleanup(errno, "pipe");
    if (pipe2(op, O_CLOEXEC) != 0)
        return cleanup(errno, "pipe");
    nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nullFd < 0)
        return cleanup(errno, "/dev/null");

    // Everything the child needs is prepared before fork: between fork and
    // exec only async-signal-safe calls are made.
    const pid_t parent = getpid();
    const std::string a1 = std::to_string(m_memfd), a2 = std::to_string(parent);
    char* const argv[] = {const_cast<char*>(runner.c_str()), const_cast<char*>(a1.c_str()),
                          const_cast<char*>(a2.c_str()), nullptr};
    const int childMem = m_memfd, errPipe = ep[1], outPipe = op[1], inNull = nullFd;

    const pid_t pid = fork();
    if (pid < 0)
        return cleanup(errno, "fork");
    if (pid == 0) {
        // Ends with the program (with the thread that started it, to be exact).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        // A group of its own: whatever the library starts is ended with it,
        // and the terminal's signals for the program do not reach it.
        setpgid(0, 0);
        // What the library prints comes to the loader.
        if (dup2(outPipe, STDOUT_FILENO) < 0 || dup2(outPipe, STDERR_FILENO) < 0 ||
            dup2(inNull, STDIN_FILENO) < 0) {
            const int e = errno;
            [[maybe_unused]] ssize_t w = write(errPipe, &e, sizeof e);
            _exit(127);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        // No other descriptor of the program goes to the runner.
        close_range(3u, ~0u, CLOSE_RANGE_CLOEXEC);
        fcntl(childMem, F_SETFD, 0);
        execv(argv[0], argv);
        const int e = errno;
        [[maybe_unused]] ssize_t w = write(errPipe, &e, sizeof e);
        _exit(127);
    }
    // Also here, so that the group exists whichever side runs first (after
    // the exec this fails harmlessly).
    setpgid(pid, pid);
    close(ep[1]);
    ep[1] = -1;
    close(op[1]);
    op[1] = -1;
    close(nullFd);
    nullFd = -1;
    if (const int execErr = ExecError(ep[0], pid))
        return cleanup(execErr, runner);
    m_pid = pid;
    m_reaped = false;
    m_waitStatus = -1;
    outFd = op[0];
    return true;
}

void CFortDLL::KillRunner() {
    CloseWinePipes();
    if (m_pid > 0) {
        // The whole group: the runner and whatever the library started
        // (which may still hold the runner's pipe after the runner died).
        kill(-m_pid, SIGKILL);
        if (!m_reaped) {
            kill(m_pid, SIGKILL);
            int st = 0;
            while (waitpid(m_pid, &st, 0) < 0 && errno == EINTR) {
            }
        }
    }
    m_output.Stop();
    m_pid = -1;
    m_reaped = false;
    m_waitStatus = -1;
    if (m_map)
        munmap(m_map, m_mapBytes);
    m_map = nullptr;
    m_mapBytes = 0;
    m_capacity = 0;
    if (m_memfd >= 0)
        close(m_memfd);
    m_memfd = -1;
}

void CFortDLL::Unload() {
    KillRunner();
    m_path.clear();
}

void CFortDLL::Fail() {
    m_message = StrFormat(kInternalFmt, m_path.c_str());
    Unload();
}

std::string CFortDLL::RunnerText() const {
    if (!m_map)
        return std::string();
    const char* t = reinterpret_cast<const char*>(m_map + orvproc::kTextOffset);
    return std::string(t, strnlen(t, orvproc::kTextBytes));
}

void CFortDLL::Reaped(int waitStatus) {
    m_reaped = true;
    m_waitStatus = waitStatus;
}

std::string CFortDLL::EndedText() const {
    const int st = m_waitStatus;
    std::string how;
    if (st >= 0 && WIFSIGNALED(st))
        how = StrFormat(" (signal %d)", WTERMSIG(st));
    else if (st >= 0 && WIFEXITED(st))
        how = StrFormat(" (exit status %d)", WEXITSTATUS(st));
    return "The processing library's runner has ended" + how + "; " + kReloadHint;
}

bool CFortDLL::CheckRunner() {
    if (!IsLoaded())
        return false;
    if (!m_reaped) {
        int st = 0;
        pid_t w;
        do
            w = waitpid(m_pid, &st, WNOHANG);
        while (w < 0 && errno == EINTR);
        if (w == m_pid)
            Reaped(st);
        else if (w < 0 && errno == ECHILD)
            Reaped(-1);
    }
    if (!m_reaped)
        return true;
    m_message = EndedText();
    Unload();
    return false;
}

CFortDLL::Exchange CFortDLL::Call(uint32_t op, uint32_t count, uint32_t nullMask, uint32_t zeroMask, int32_t& status,
                                  int32_t& value, int32_t& error) {
    const Exchange r = Transact(op, count, nullMask, zeroMask, status, value, error);
    m_output.Flush();
    return r;
}

CFortDLL::Exchange CFortDLL::Transact(uint32_t op, uint32_t count, uint32_t nullMask, uint32_t zeroMask,
                                      int32_t& status, int32_t& value, int32_t& error) {
    auto* ctl = reinterpret_cast<orvproc::Control*>(m_map);
    orvproc::Request rq{};
    rq.magic = orvproc::kMagic;
    rq.op = op;
    rq.seq = ++m_seq;
    if (rq.seq == 0) // 0 is the runner's "nothing served yet"
        rq.seq = ++m_seq;
    rq.capacity = m_capacity;
    rq.mapBytes = m_mapBytes;
    rq.count = count;
    rq.nullMask = nullMask;
    rq.zeroMask = zeroMask;
    orvproc::StreamFence(); // the arrays copied for this call are in memory
    orvproc::Store32(&ctl->runnerSpinUs, uint32_t(orvproc::kRunnerSpinUs));
    std::memcpy(&ctl->request, &rq, sizeof rq);
    orvproc::Store32(&ctl->req, rq.seq);
    WakeRunner();

    // Wait for the reply: spin a little (when another processor can run the
    // runner meanwhile), then sleep in short slices, looking after each
    // whether the runner died and whether the call limit has passed.
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto deadline = start + std::chrono::milliseconds(m_limitMs > 0 ? m_limitMs : CallLimitMs());
    const auto spinEnd = start + std::chrono::microseconds(SeveralCpus() ? orvproc::kHostSpinUs : 0);
    uint32_t seen = orvproc::Load32(&ctl->rep);
    for (unsigned k = 0; seen != rq.seq; ++k) {
        if ((k & 63) || clock::now() < spinEnd) {
            orvproc::CpuRelax();
        } else {
            const auto now = clock::now();
            if (now >= deadline)
                return Exchange::Failed;
            const long left =
                long(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
            orvproc::Store32(&ctl->hostWaits, 1);
            if (orvproc::Load32(&ctl->rep) == seen)
                SleepForReply(seen, left < 5 ? left : 5);
            orvproc::Store32(&ctl->hostWaits, 0);
            int st = 0;
            const pid_t w = waitpid(m_pid, &st, WNOHANG);
            if (w == m_pid || (w < 0 && errno == ECHILD)) {
                Reaped(w == m_pid ? st : -1);
                // It may have answered just before it ended.
                if (orvproc::Load32(&ctl->rep) != rq.seq)
                    return Exchange::Failed;
            }
        }
        seen = orvproc::Load32(&ctl->rep);
    }
    if (m_reaped)
        return Exchange::Failed; // answered, but gone: no later call could be made
    orvproc::Reply rp;
    std::memcpy(&rp, &ctl->reply, sizeof rp);
    if (rp.magic != orvproc::kMagic || rp.op != op || rp.seq != rq.seq)
        return Exchange::Failed;
    switch (rp.status) {
    case orvproc::kOk:
    case orvproc::kOpenFailed:
    case orvproc::kLoadFailed:
    case orvproc::kNoFunction:
    case orvproc::kCallFailed: break;
    default: return Exchange::Failed;
    }
    status = rp.status;
    value = rp.value;
    error = rp.error;
    return Exchange::Ok;
}

bool CFortDLL::TakeArrays() {
    auto* ctl = reinterpret_cast<orvproc::Control*>(m_map);
    if (orvproc::Take32(&ctl->arrays, orvproc::kArraysFree, orvproc::kArraysLoader))
        return true;
    // The runner zeroes ahead: microseconds for a record, longer for very
    // long arrays. It cannot hang there, but it can be ended, or lose its
    // processor for a while.
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(CallLimitMs());
    for (unsigned k = 1;; ++k) {
        if (orvproc::Take32(&ctl->arrays, orvproc::kArraysFree, orvproc::kArraysLoader))
            return true;
        if (k & 63) {
            orvproc::CpuRelax();
            continue;
        }
        sched_yield();
        int st = 0;
        const pid_t w = waitpid(m_pid, &st, WNOHANG);
        if (w == m_pid || (w < 0 && errno == ECHILD)) {
            Reaped(w == m_pid ? st : -1);
            return false;
        }
        if (clock::now() >= deadline)
            return false;
    }
}

int CFortDLL::Load(const std::string& path) {
    m_message.clear();
    Unload();
    // A file that is not a library at all gets that said above the system
    // loader's own reason, which gives no error code for it.
    const bool notALibrary = IsNotALibrary(path);
    auto fail = [&](int code, const std::string& reason) {
        const std::string why = notALibrary && code == 0
                                    ? "not a shared library (or DLL)" + (reason.empty() ? "" : "\n" + reason)
                                    : reason;
        m_message = WithReason(StrFormat(kLoadFailedFmt, path.c_str(), code), why);
        KillRunner();
        return 0;
    };
    if (path.empty() || path.find('\0') != std::string::npos)
        return fail(ENOENT, std::strerror(ENOENT));
    if (path.size() >= orvproc::kPathBytes)
        return fail(ENAMETOOLONG, std::strerror(ENAMETOOLONG));

    // The file's header chooses the runner.
    const LibraryKind kind = ExamineLibraryFile(path);
    if (kind == LibraryKind::Pe64 || kind == LibraryKind::PeOther)
        return fail(kBadExeFormat, kind == LibraryKind::Pe64
                                       ? "a 64-bit Windows DLL: only 32-bit DLLs can be loaded"
                                       : "a Windows DLL for another processor: only 32-bit x86 DLLs can be loaded");
    if (kind == LibraryKind::Other && NamesADll(path) && IsRegularFile(path))
        return fail(kBadExeFormat, "not a Windows DLL: the file has no PE header");
    m_windows = kind == LibraryKind::Pe32;
    // The Windows runner gets the path it cannot resolve against our folder.
    std::string runnerPath = path;
    if (m_windows && path[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            runnerPath = std::string(cwd) + "/" + path;
        if (runnerPath.size() >= orvproc::kPathBytes)
            return fail(ENAMETOOLONG, std::strerror(ENAMETOOLONG));
    }

    std::string why;
    int err = 0, outFd = -1;
    if (!(m_windows ? SpawnWine(why, err, outFd) : Spawn(why, err, outFd)))
        return fail(err, why);
    if (!m_output.Start(outFd, BaseName(path)))
        return fail(0, "the library's output cannot be read");
    m_inputFaultNamed = false;
    char* area = reinterpret_cast<char*>(m_map + orvproc::kPathOffset);
    std::memset(area, 0, orvproc::kPathBytes);
    std::memcpy(area, runnerPath.data(), runnerPath.size());

    int32_t status = 0, value = 0, error = 0;
    // Starting Wine is not the library's time.
    m_limitMs = m_windows ? std::max(CallLimitMs(), kWineStartLimitMs) : 0;
    const Exchange ex = Call(orvproc::kOpLoad, 0, 0, 0, status, value, error);
    m_limitMs = 0;
    if (!m_shmPath.empty()) {
        // The runner has the file open (or is gone): no name is left behind.
        unlink(m_shmPath.c_str());
        m_shmPath.clear();
    }
    if (ex != Exchange::Ok)
        return fail(0, m_windows ? "the library ended the Windows runner, or Wine did not start it within the call limit"
                                 : "the library ended its loader process, or did not load within the call limit");
    switch (status) {
    case orvproc::kOk:
        m_path = path;
        if (value & orvproc::kLoadNoVersion)
            LogLine(path + ": the library exports no GET_VERSION; its results carry version -1");
        return 1;
    case orvproc::kNoFunction:
        // Looked up at once, so that such a file is refused here and not at
        // every record.
        // The Windows runner names GetProcAddress's error code; the Linux
        // runner has none (0).
        m_message = WithReason(
            StrFormat(kNoFunctionFmt, path.c_str(), m_windows && error > 0 && error < 65536 ? int(error) : 0),
            RunnerText());
        KillRunner();
        return 0;
    case orvproc::kOpenFailed:
        // An errno (or a Windows error code) is small and positive; anything
        // else is not the runner's.
        return fail(error > 0 && error < 65536 ? error : 0, RunnerText());
    case orvproc::kLoadFailed: return fail(m_windows && error > 0 && error < 65536 ? error : 0, RunnerText());
    default: return fail(0, std::string());
    }
}

int CFortDLL::Run(double* signal, double* molecular, double* backscatter, double* error, _PARAM* prm,
                  double* zenith, double* joinedSignal, int32_t* accumulation, double* joinedBackground,
                  double* ranges, double* lidarRatio) {
    m_message.clear();
    if (!IsLoaded())
        return 0;
    // A runner that ended since the last call is reported as such.
    if (!CheckRunner())
        return 0;
    // The count comes from the block. Left > Right (or no block) gives an
    // empty interval: the library still gets the block and reports it.
    int64_t count = 0;
    if (prm) {
        count = int64_t(prm->Right) - int64_t(prm->Left) + 1;
        if (count < 0)
            count = 0;
    }
    if (count > int64_t(orvproc::kMaxBins)) {
        m_message = StrFormat("%s::FORT_DLL(): %lld bins in Left ... Right, at most %u can be passed\n",
                              m_path.c_str(), static_cast<long long>(count), orvproc::kMaxBins);
        return 0;
    }
    const uint32_t n = uint32_t(count);
    if (!TakeArrays()) {
        Fail();
        return 0;
    }
    if (!EnsureCapacity(n)) {
        Fail();
        return 0;
    }

    double* const arrays[orvproc::kArrayCount] = {
        signal, molecular, backscatter, error, zenith, joinedSignal,
        reinterpret_cast<double*>(accumulation), joinedBackground, lidarRatio};
    uint32_t nullMask = 0, zeroMask = 0;
    for (uint32_t i = 0; i < orvproc::kArrayCount; ++i) {
        if (!arrays[i]) {
            nullMask |= 1u << i;
            continue;
        }
        const size_t bytes = size_t(n) * (i == orvproc::kAccumulation ? sizeof(int32_t) : sizeof(double));
        if (AllZero(arrays[i], bytes))
            zeroMask |= 1u << i;
        else
            orvproc::StreamCopy(m_map + orvproc::ArrayOffset(m_capacity, i), arrays[i], bytes);
    }
    if (prm)
        std::memcpy(m_map + orvproc::kBlockOffset, prm, sizeof(_PARAM));
    else
        nullMask |= orvproc::kNullBlock;
    if (ranges)
        std::memcpy(m_map + orvproc::kRangesOffset, ranges, orvproc::kRangeCount * sizeof(double));
    else
        nullMask |= orvproc::kNullRanges;

    int32_t status = 0, value = 0, err = 0;
    if (Call(orvproc::kOpRun, n, nullMask, zeroMask, status, value, err) != Exchange::Ok) {
        Fail();
        return 0;
    }
    if (status == orvproc::kNoFunction) {
        // The Windows runner names GetProcAddress's error code; the Linux
        // runner has none (0).
        const int code = m_windows && err > 0 && err < 65536 ? int(err) : 0;
        m_message = WithReason(StrFormat(kNoFunctionFmt, m_path.c_str(), code), RunnerText());
        Unload();
        return 0;
    }
    if (status != orvproc::kOk) {
        Fail();
        return 0;
    }
    // The sizes are ours, never the runner's: the output fields of the block
    // and Right - Left + 1 elements of the three output arrays. The input
    // fields stay ours: a library that changed one (Right, say) must not
    // change how many bins the caller reads, smooths or stores.
    if (prm) {
        _PARAM back;
        std::memcpy(&back, m_map + orvproc::kBlockOffset, sizeof back);
        const std::vector<std::string> changed = ChangedInputFields(*prm, back);
        TakeOutputFields(*prm, back);
        if (!changed.empty() && !m_inputFaultNamed) {
            m_inputFaultNamed = true;
            std::string names;
            for (const std::string& f : changed)
                names += (names.empty() ? "" : ", ") + f;
            m_message = StrFormat("%s::FORT_DLL() changed input fields of the parameter block (%s); a library may "
                                  "write only its results. The library is at fault: its changes were dropped and "
                                  "the program's values kept.",
                                  m_path.c_str(), names.c_str());
        }
    }
    for (uint32_t i : {uint32_t(orvproc::kBackscatter), uint32_t(orvproc::kError),
                       uint32_t(orvproc::kLidarRatio)})
        if (arrays[i] && n)
            std::memcpy(arrays[i], m_map + orvproc::ArrayOffset(m_capacity, i), size_t(n) * sizeof(double));
    // Done with this call's arrays: the runner may zero ahead for the next
    // (woken for it when it sleeps already, after a long call).
    auto* ctl = reinterpret_cast<orvproc::Control*>(m_map);
    orvproc::Store32(&ctl->released, m_seq);
    if (!m_windows && orvproc::Load32(&ctl->runnerWaits)) // the Windows runner does not zero ahead
        orvproc::FutexWake(&ctl->req);
    return 1;
}

int CFortDLL::GetVersion() {
    m_message.clear();
    if (!IsLoaded())
        return -1;
    if (!CheckRunner())
        return -1;
    int32_t status = 0, value = 0, err = 0;
    if (Call(orvproc::kOpVersion, 0, 0, 0, status, value, err) != Exchange::Ok) {
        // The runner is gone or hung: nothing is loaded any more.
        if (m_reaped) {
            m_message = EndedText();
        } else {
            const int ms = CallLimitMs();
            m_message = (ms % 1000 == 0 ? StrFormat("The processing library's runner did not answer GET_VERSION "
                                                    "within %d s and was ended; ",
                                                    ms / 1000)
                                        : StrFormat("The processing library's runner did not answer GET_VERSION "
                                                    "within %d ms and was ended; ",
                                                    ms)) +
                        kReloadHint;
        }
        Unload();
        return -1;
    }
    return status == orvproc::kOk ? int(value) : -1;
}
