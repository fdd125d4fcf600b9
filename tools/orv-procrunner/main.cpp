// orv-procrunner MEMFD PARENT_PID
//
// Loads one processing library and makes its calls for the program, which
// started this process with the memfd that carries the calls' requests,
// replies, block and arrays (see retrieval/ProcRunnerProtocol.h). Each
// request is answered with one reply. The program ends this process by
// killing it, and it ends with the program. A library that crashes ends this
// process, which the program sees as the call failing.
#include "retrieval/ProcRunnerProtocol.h"

#include <dlfcn.h>
#include <sched.h>
#include <signal.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

struct _PARAM;

namespace {

using FortDllFn = void (*)(double*, double*, double*, double*, _PARAM*, double*, double*, int32_t*,
                           double*, double*, double*);
using GetVersionFn = int32_t (*)();

bool IsOutput(uint32_t a) {
    return a == orvproc::kBackscatter || a == orvproc::kError || a == orvproc::kLidarRatio;
}

struct Runner {
    int memfd = -1;
    unsigned char* map = nullptr;
    size_t mapBytes = 0;
    void* lib = nullptr;

    // The arrays that came as zeros in the latest call, to be zeroed ahead
    // for the next one once the loader releases that call (see Control).
    uint32_t aheadSeq = 0;
    uint32_t aheadMask = 0;
    uint32_t aheadCount = 0;
    uint32_t aheadCapacity = 0;
    // What was zeroed ahead: elements [0, zeroedCount) of the arrays in
    // zeroedMask, in the layout of zeroedCapacity. Valid until library code
    // runs again.
    uint32_t zeroedMask = 0;
    uint32_t zeroedCount = 0;
    uint32_t zeroedCapacity = 0;

    void SetText(const char* text) {
        char* dst = reinterpret_cast<char*>(map + orvproc::kTextOffset);
        std::memset(dst, 0, orvproc::kTextBytes);
        if (text)
            std::strncpy(dst, text, orvproc::kTextBytes - 1);
    }

    // Maps the memfd at the size the request names; false when the file is
    // smaller than that (a mapping past its end would fault on access).
    bool Remap(uint64_t bytes) {
        if (bytes == mapBytes && map)
            return true;
        if (bytes < orvproc::kArraysOffset || bytes > (uint64_t(1) << 36))
            return false;
        struct stat st {};
        if (fstat(memfd, &st) != 0 || uint64_t(st.st_size) < bytes)
            return false;
        if (map)
            munmap(map, mapBytes);
        map = nullptr;
        mapBytes = 0;
        void* p = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, memfd, 0);
        if (p == MAP_FAILED)
            return false;
        map = static_cast<unsigned char*>(p);
        mapBytes = size_t(bytes);
        return true;
    }

    // Zeroes elements [from, to) of array a the way that suits it: the
    // program reads the output arrays back after every call, so their lines
    // are in its cache and are zeroed around this processor's cache (see
    // StreamZero); the inputs of zeros were not read there and are zeroed
    // the plain way, staying cached for the library.
    void Zero(double* a, uint32_t i, uint32_t from, uint32_t to) {
        if (to <= from)
            return;
        if (IsOutput(i))
            orvproc::StreamZero(a + from, size_t(to - from) * 8);
        else
            std::memset(a + from, 0, size_t(to - from) * 8);
    }

    // Between calls, when the loader has released the latest call and
    // lets go of the arrays: zeroes the arrays that came as zeros in it.
    void ZeroAhead(orvproc::Control* ctl) {
        if (!aheadMask || orvproc::Load32(&ctl->released) != aheadSeq)
            return;
        if (!orvproc::Take32(&ctl->arrays, orvproc::kArraysFree, orvproc::kArraysRunner))
            return; // the loader is writing for the next call already
        if (orvproc::MapBytes(aheadCapacity) <= mapBytes) {
            for (uint32_t i = 0; i < orvproc::kArrayCount; ++i)
                if (aheadMask & (1u << i))
                    Zero(reinterpret_cast<double*>(map + orvproc::ArrayOffset(aheadCapacity, i)), i, 0,
                         aheadCount);
            zeroedMask = aheadMask;
            zeroedCount = aheadCount;
            zeroedCapacity = aheadCapacity;
        }
        aheadMask = 0;
        orvproc::StreamFence();
        orvproc::Store32(&ctl->arrays, orvproc::kArraysFree);
    }

    orvproc::Reply Serve(const orvproc::Request& rq) {
        // What was zeroed ahead serves this request alone; whatever comes
        // now is what is zeroed ahead next.
        const uint32_t zMask = zeroedMask, zCount = zeroedCount, zCapacity = zeroedCapacity;
        zeroedMask = 0;
        aheadMask = 0;
        orvproc::Reply r{};
        r.magic = orvproc::kMagic;
        r.op = rq.op;
        r.seq = rq.seq;
        r.status = orvproc::kCallFailed;
        if (!Remap(rq.mapBytes))
            return r;
        switch (rq.op) {
        case orvproc::kOpLoad: return Load(r);
        case orvproc::kOpRun: return Run(rq, r, zCapacity == rq.capacity ? zMask : 0, zCount);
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
        std::string path(area, len);
        // The same file for open() and dlopen(): a name without a slash would
        // otherwise be searched for in the system's library folders.
        if (path.find('/') == std::string::npos)
            path = "./" + path;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            r.status = orvproc::kOpenFailed;
            r.error = errno;
            SetText(std::strerror(errno));
            return r;
        }
        close(fd);
        dlerror();
        lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            r.status = orvproc::kLoadFailed;
            r.error = 0;
            SetText(dlerror());
            return r;
        }
        // The exports are looked up at once, so that a file without
        // FORT_DLL is refused when it is loaded rather than at every call.
        dlerror();
        if (!dlsym(lib, "FORT_DLL")) {
            const char* why = dlerror();
            r.status = orvproc::kNoFunction;
            SetText(why ? why : "FORT_DLL is null");
            return r;
        }
        dlerror();
        if (!dlsym(lib, "GET_VERSION"))
            r.value |= orvproc::kLoadNoVersion;
        dlerror();
        r.status = orvproc::kOk;
        return r;
    }

    orvproc::Reply Run(const orvproc::Request& rq, orvproc::Reply r, uint32_t zeroedAhead,
                       uint32_t zeroedAheadCount) {
        if (!lib)
            return r;
        dlerror();
        auto fn = reinterpret_cast<FortDllFn>(dlsym(lib, "FORT_DLL"));
        if (!fn) {
            const char* why = dlerror();
            r.status = orvproc::kNoFunction;
            SetText(why ? why : "FORT_DLL is null");
            return r;
        }
        if (rq.capacity < orvproc::kMinCapacity || rq.capacity > orvproc::kMaxBins ||
            rq.count > rq.capacity || orvproc::MapBytes(rq.capacity) > mapBytes)
            return r;
        double* a[orvproc::kArrayCount];
        for (uint32_t i = 0; i < orvproc::kArrayCount; ++i) {
            a[i] = (rq.nullMask & (1u << i))
                       ? nullptr
                       : reinterpret_cast<double*>(map + orvproc::ArrayOffset(rq.capacity, i));
            if (!a[i] || !(rq.zeroMask & (1u << i)))
                continue;
            // An array of zeros the program did not copy: zeroed here, but
            // for what was zeroed ahead for it.
            Zero(a[i], i, (zeroedAhead & (1u << i)) ? zeroedAheadCount : 0, rq.count);
        }
        auto* block = (rq.nullMask & orvproc::kNullBlock)
                          ? nullptr
                          : reinterpret_cast<_PARAM*>(map + orvproc::kBlockOffset);
        auto* ranges = (rq.nullMask & orvproc::kNullRanges)
                           ? nullptr
                           : reinterpret_cast<double*>(map + orvproc::kRangesOffset);
        try {
            fn(a[orvproc::kSignal], a[orvproc::kMolecular], a[orvproc::kBackscatter],
               a[orvproc::kError], block, a[orvproc::kZenith], a[orvproc::kJoinedSignal],
               reinterpret_cast<int32_t*>(a[orvproc::kAccumulation]), a[orvproc::kJoinedBackground],
               ranges, a[orvproc::kLidarRatio]);
        } catch (...) {
            return r;
        }
        r.status = orvproc::kOk;
        aheadSeq = rq.seq;
        aheadMask = rq.zeroMask & ~rq.nullMask & ((1u << orvproc::kArrayCount) - 1);
        aheadCount = rq.count;
        aheadCapacity = rq.capacity;
        return r;
    }

    orvproc::Reply Version(orvproc::Reply r) {
        if (!lib)
            return r;
        dlerror();
        auto fn = reinterpret_cast<GetVersionFn>(dlsym(lib, "GET_VERSION"));
        if (!fn) {
            r.status = orvproc::kNoFunction;
            const char* why = dlerror();
            SetText(why ? why : "GET_VERSION is null");
            return r;
        }
        try {
            r.value = fn();
        } catch (...) {
            return r;
        }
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
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

// The parent is gone: end this process and everything the library started
// (the program made this process the leader of its own group).
void EndGroup(int) {
    kill(0, SIGKILL);
    _exit(0);
}

} // namespace

int main(int argc, char** argv) {
    long memfd = -1, parent = -1;
    if (argc != 3 || !ParseNumber(argv[1], 0, 65535, memfd) ||
        !ParseNumber(argv[2], 1, 0x7fffffffL, parent)) {
        std::fprintf(stderr, "usage: orv-procrunner MEMFD PARENT_PID (started by the program)\n");
        return 2;
    }
    // The program sets this before starting us too; repeat it in case we
    // were started some other way, and leave when the parent is gone already.
    // When the parent ends, the whole group goes (SIGTERM comes to
    // EndGroup; the program set SIGKILL for the moments before exec).
    struct sigaction end {};
    end.sa_handler = EndGroup;
    sigemptyset(&end.sa_mask);
    sigaction(SIGTERM, &end, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != pid_t(parent))
        return 3;
    // A library that crashes here writes no core file.
    struct rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // The program owns the terminal's Ctrl+C; it ends us itself.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);

    Runner rn;
    rn.memfd = int(memfd);
    fcntl(rn.memfd, F_SETFD, FD_CLOEXEC);
    struct stat st {};
    if (fstat(rn.memfd, &st) != 0 || !rn.Remap(uint64_t(st.st_size)))
        return 4;
    const bool several = SeveralCpus();
    uint32_t last = 0;
    for (;;) {
        auto* ctl = reinterpret_cast<orvproc::Control*>(rn.map);
        // Wait for the next request: spin a little, then sleep on the word.
        const uint32_t spinUs = orvproc::Load32(&ctl->runnerSpinUs);
        const bool spin = several && spinUs > 0;
        const auto spinEnd = std::chrono::steady_clock::now() +
                             std::chrono::microseconds(spinUs < 100000 ? spinUs : 100000);
        uint32_t seq = orvproc::Load32(&ctl->req);
        for (unsigned k = 0; seq == last; ++k) {
            // The loader wakes us for its release too.
            rn.ZeroAhead(ctl);
            if (spin && ((k & 63) || std::chrono::steady_clock::now() < spinEnd)) {
                orvproc::CpuRelax();
            } else {
                orvproc::Store32(&ctl->runnerWaits, 1);
                if (orvproc::Load32(&ctl->req) == last)
                    orvproc::FutexWait(&ctl->req, last, 1000);
                orvproc::Store32(&ctl->runnerWaits, 0);
                if (getppid() != pid_t(parent))
                    EndGroup(0);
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
        orvproc::StreamFence(); // what was zeroed for the call is in memory
        // The loader took the arrays for this request; they are free again.
        orvproc::Store32(&ctl->arrays, orvproc::kArraysFree);
        std::memcpy(&ctl->reply, &r, sizeof r);
        orvproc::Store32(&ctl->rep, seq);
        if (orvproc::Load32(&ctl->hostWaits))
            orvproc::FutexWake(&ctl->rep);
        last = seq;
    }
}
