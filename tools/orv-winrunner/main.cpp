// orv-winrunner SHM_FILE PARENT_PID
//
// The runner of 32-bit Windows processing libraries, a 32-bit Windows
// program run under Wine. It maps SHM_FILE (a file in /dev/shm that the
// program maps as well; see retrieval/ProcRunnerProtocol.h for its layout),
// loads one DLL with LoadLibrary, finds FORT_DLL and GET_VERSION by their
// undecorated names and calls them with the stdcall convention.
//
// Signalling: the program stores a request's sequence number in the shared
// header and, when this runner sleeps (runnerWaits), writes a byte to its
// standard input; the runner stores the reply's number and, when the program
// sleeps (hostWaits), writes a byte to its standard output. The end of its
// standard input (the program is gone) ends the runner. A crash inside the
// library ends the process at once, which the program sees as the call
// failing; no crash dialog or debugger is started.
#include "retrieval/Param.h"
#include "retrieval/ProcRunnerProtocol.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static_assert(sizeof(void*) == 4, "the Windows runner is a 32-bit program");

namespace {

typedef void(__stdcall* FortDllFn)(double*, double*, double*, double*, _PARAM*, double*, double*, int32_t*,
                                   double*, double*, double*);
typedef int32_t(__stdcall* GetVersionFn)();

// The exit code of a runner whose library raised an exception nobody caught.
constexpr UINT kCrashExit = 0xC0DE;

LONG WINAPI EndOnCrash(EXCEPTION_POINTERS*) {
    TerminateProcess(GetCurrentProcess(), kCrashExit);
    return EXCEPTION_EXECUTE_HANDLER;
}

std::wstring Widen(const std::string& s) {
    if (s.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), &w[0], n);
    return w;
}

// A Unix path as Wine names it: the root of the Unix file system is drive Z:
// in every prefix Wine creates.
std::wstring DosPath(const std::string& unixPath) {
    std::wstring w = Widen(unixPath);
    if (w.empty() || w[0] != L'/')
        return w;
    for (auto& c : w)
        if (c == L'/')
            c = L'\\';
    return L"Z:" + w;
}

std::string SystemText(DWORD code) {
    char* buf = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&buf), 0, nullptr);
    std::string s = n && buf ? std::string(buf, n) : std::string();
    if (buf)
        LocalFree(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s.empty() ? "Windows error " + std::to_string(code) : s;
}

struct Runner {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE section = nullptr;
    unsigned char* map = nullptr;
    uint64_t mapBytes = 0;
    HMODULE lib = nullptr;

    void SetText(const std::string& text) {
        char* dst = reinterpret_cast<char*>(map + orvproc::kTextOffset);
        std::memset(dst, 0, orvproc::kTextBytes);
        std::strncpy(dst, text.c_str(), orvproc::kTextBytes - 1);
    }

    uint64_t FileBytes() const {
        LARGE_INTEGER size;
        return GetFileSizeEx(file, &size) ? uint64_t(size.QuadPart) : 0;
    }

    // Maps the file at the size the request names; false when the file is
    // smaller than that or the size does not fit this process.
    bool Remap(uint64_t bytes) {
        if (bytes == mapBytes && map)
            return true;
        if (bytes < orvproc::kArraysOffset || bytes > (uint64_t(1) << 30) || FileBytes() < bytes)
            return false;
        // The new view first: when it cannot be made, the old one stays.
        HANDLE sec = CreateFileMappingW(file, nullptr, PAGE_READWRITE, DWORD(bytes >> 32), DWORD(bytes), nullptr);
        if (!sec)
            return false;
        void* p = MapViewOfFile(sec, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, SIZE_T(bytes));
        if (!p) {
            CloseHandle(sec);
            return false;
        }
        if (map)
            UnmapViewOfFile(map);
        if (section)
            CloseHandle(section);
        section = sec;
        map = static_cast<unsigned char*>(p);
        mapBytes = bytes;
        return true;
    }

    orvproc::Reply Serve(const orvproc::Request& rq) {
        orvproc::Reply r{};
        r.magic = orvproc::kMagic;
        r.op = rq.op;
        r.seq = rq.seq;
        r.status = orvproc::kCallFailed;
        if (!Remap(rq.mapBytes))
            return r;
        switch (rq.op) {
        case orvproc::kOpLoad: return Load(r);
        case orvproc::kOpRun: return Run(rq, r);
        case orvproc::kOpVersion: return Version(r);
        default: return r;
        }
    }

    orvproc::Reply Load(orvproc::Reply r) {
        if (lib)
            return r; // one library per runner
        const char* area = reinterpret_cast<const char*>(map + orvproc::kPathOffset);
        const size_t len = strnlen(area, orvproc::kPathBytes);
        if (len == 0 || len == orvproc::kPathBytes)
            return r;
        const std::wstring path = DosPath(std::string(area, len));
        if (path.empty()) {
            r.status = orvproc::kOpenFailed;
            r.error = ERROR_INVALID_NAME;
            SetText(SystemText(ERROR_INVALID_NAME));
            return r;
        }
        HANDLE probe = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            const DWORD e = GetLastError();
            r.status = orvproc::kOpenFailed;
            r.error = int32_t(e);
            SetText(SystemText(e));
            return r;
        }
        CloseHandle(probe);
        // The library's own dependencies are looked for in its folder first.
        lib = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!lib) {
            const DWORD e = GetLastError();
            r.status = orvproc::kLoadFailed;
            r.error = int32_t(e);
            SetText(SystemText(e));
            return r;
        }
        // The exports are looked up at once, so that a DLL without FORT_DLL
        // is refused when it is loaded rather than at every call.
        SetLastError(0);
        if (!GetProcAddress(lib, "FORT_DLL")) {
            const DWORD e = GetLastError();
            r.status = orvproc::kNoFunction;
            r.error = int32_t(e);
            SetText(SystemText(e) + " (FORT_DLL)");
            return r;
        }
        if (!GetProcAddress(lib, "GET_VERSION"))
            r.value |= orvproc::kLoadNoVersion;
        r.status = orvproc::kOk;
        return r;
    }

    orvproc::Reply Run(const orvproc::Request& rq, orvproc::Reply r) {
        if (!lib)
            return r;
        SetLastError(0);
        auto fn = reinterpret_cast<FortDllFn>(reinterpret_cast<void*>(GetProcAddress(lib, "FORT_DLL")));
        if (!fn) {
            const DWORD e = GetLastError();
            r.status = orvproc::kNoFunction;
            r.error = int32_t(e);
            SetText(SystemText(e));
            return r;
        }
        if (rq.capacity < orvproc::kMinCapacity || rq.capacity > orvproc::kMaxBins || rq.count > rq.capacity ||
            orvproc::MapBytes(rq.capacity) > mapBytes)
            return r;
        double* a[orvproc::kArrayCount];
        for (uint32_t i = 0; i < orvproc::kArrayCount; ++i) {
            a[i] = (rq.nullMask & (1u << i)) ? nullptr
                                              : reinterpret_cast<double*>(map + orvproc::ArrayOffset(rq.capacity, i));
            // An array of zeros the program did not copy is zeroed here.
            if (a[i] && (rq.zeroMask & (1u << i)))
                std::memset(a[i], 0, size_t(rq.count) * 8);
        }
        auto* block =
            (rq.nullMask & orvproc::kNullBlock) ? nullptr : reinterpret_cast<_PARAM*>(map + orvproc::kBlockOffset);
        auto* ranges = (rq.nullMask & orvproc::kNullRanges)
                           ? nullptr
                           : reinterpret_cast<double*>(map + orvproc::kRangesOffset);
        fn(a[orvproc::kSignal], a[orvproc::kMolecular], a[orvproc::kBackscatter], a[orvproc::kError], block,
           a[orvproc::kZenith], a[orvproc::kJoinedSignal], reinterpret_cast<int32_t*>(a[orvproc::kAccumulation]),
           a[orvproc::kJoinedBackground], ranges, a[orvproc::kLidarRatio]);
        r.status = orvproc::kOk;
        return r;
    }

    orvproc::Reply Version(orvproc::Reply r) {
        if (!lib)
            return r;
        SetLastError(0);
        auto fn = reinterpret_cast<GetVersionFn>(reinterpret_cast<void*>(GetProcAddress(lib, "GET_VERSION")));
        if (!fn) {
            const DWORD e = GetLastError();
            r.status = orvproc::kNoFunction;
            r.error = int32_t(e);
            SetText(SystemText(e));
            return r;
        }
        r.value = fn();
        r.status = orvproc::kOk;
        return r;
    }
};

bool ParseNumber(const char* s, long lo, long hi, long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtol(s, &end, 10);
    return errno == 0 && end && *end == '\0' && end != s && out >= lo && out <= hi;
}

bool SeveralCpus() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return false;
    int n = 0;
    for (; process; process &= process - 1)
        ++n;
    return n > 1;
}

// Waits for a wake-up byte on standard input; false at its end.
bool WaitForByte(HANDLE in) {
    char buf[64];
    DWORD got = 0;
    return ReadFile(in, buf, sizeof buf, &got, nullptr) && got > 0;
}

} // namespace

int main(int argc, char** argv) {
    long parent = -1;
    if (argc != 3 || !ParseNumber(argv[2], 1, 0x7fffffffL, parent)) {
        std::fprintf(stderr, "usage: orv-winrunner SHM_FILE PARENT_PID (started by the program)\n");
        return 2;
    }
    // No dialog for a missing dependency, a crash or a bad disk: the program
    // is told through the reply or the end of this process.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(EndOnCrash);

    Runner rn;
    const std::wstring shm = DosPath(argv[1]);
    rn.file = CreateFileW(shm.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (rn.file == INVALID_HANDLE_VALUE || !rn.Remap(rn.FileBytes()))
        return 4;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    // A handle of our own on the output pipe: the C run-time's descriptor 1
    // is pointed elsewhere below, which closes the handle it held.
    HANDLE out = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(), &out, 0,
                         FALSE, DUPLICATE_SAME_ACCESS))
        return 5;
    // Standard output is the wake-up channel: what the library prints goes
    // to standard error, which the program reads into its log. The C
    // run-time's descriptor 1 and the process's output handle both point
    // there before the library is loaded.
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, err);
    std::fflush(stdout);
    _dup2(2, 1);
    const bool several = SeveralCpus();
    uint32_t last = 0;
    for (;;) {
        auto* ctl = reinterpret_cast<orvproc::Control*>(rn.map);
        // Wait for the next request: spin a little, then sleep on standard
        // input until the program writes its wake-up byte.
        const uint32_t spinUs = orvproc::Load32(&ctl->runnerSpinUs);
        const bool spin = several && spinUs > 0;
        LARGE_INTEGER freq, start, now;
        QueryPerformanceFrequency(&freq);
        QueryPerformanceCounter(&start);
        const LONGLONG spinTicks = freq.QuadPart * LONGLONG(spinUs < 100000 ? spinUs : 100000) / 1000000;
        uint32_t seq = orvproc::Load32(&ctl->req);
        for (unsigned k = 0; seq == last; ++k) {
            bool keepSpinning = false;
            if (spin) {
                if (k & 63) {
                    keepSpinning = true;
                } else {
                    QueryPerformanceCounter(&now);
                    keepSpinning = now.QuadPart - start.QuadPart < spinTicks;
                }
            }
            if (keepSpinning) {
                orvproc::CpuRelax();
            } else {
                orvproc::Store32(&ctl->runnerWaits, 1);
                if (orvproc::Load32(&ctl->req) == last && !WaitForByte(in))
                    return 0;
                orvproc::Store32(&ctl->runnerWaits, 0);
            }
            seq = orvproc::Load32(&ctl->req);
        }
        orvproc::Request rq;
        std::memcpy(&rq, &ctl->request, sizeof rq);
        orvproc::Reply r{};
        if (rq.magic != orvproc::kMagic || rq.seq != seq) {
            r.magic = orvproc::kMagic;
            r.seq = seq;
            r.status = orvproc::kCallFailed;
        } else {
            r = rn.Serve(rq);
        }
        // Serve may have mapped the memory anew.
        ctl = reinterpret_cast<orvproc::Control*>(rn.map);
        // The program took the arrays for this request; they are free again.
        orvproc::Store32(&ctl->arrays, orvproc::kArraysFree);
        std::memcpy(&ctl->reply, &r, sizeof r);
        orvproc::Store32(&ctl->rep, seq);
        if (orvproc::Load32(&ctl->hostWaits)) {
            DWORD put = 0;
            const char wake = 1;
            WriteFile(out, &wake, 1, &put, nullptr);
        }
        last = seq;
    }
}
