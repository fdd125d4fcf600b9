#pragma once
/* What the processing-library loader (CFortDLL) and its runner process
 * (orv-procrunner) share: the layout of the shared memory that carries one
 * call's block and arrays, and the small request and reply messages that go
 * go through the control words at its start. Both sides include this header
 * alone; it has no other include of the program.
 *
 * The shared memory is one file mapped by both processes (a memfd for the
 * Linux runner; a file in /dev/shm for the Windows runner under Wine, which
 * includes this header too and signals through its standard input and output
 * instead of futexes):
 *
 *   [0, kTextOffset)                 header page: Control
 *   [kTextOffset, +kTextBytes)       runner -> loader: loader error text
 *   [kPathOffset, +kPathBytes)       loader -> runner: library path
 *   [kBlockOffset, +sizeof(_PARAM))  the parameter block, both ways
 *   [kRangesOffset, +9 doubles)      the nine range values
 *   kArrayCount array slots          each a guard, capacity elements, a guard
 *                                    and a page of skew (see SkewBytes)
 *
 * The guards are zero-filled slack: a library that reads or writes a little
 * outside Left ... Right touches only the runner's mapping, and nothing from
 * there is ever copied back into the program.
 *
 * What the loader does whatever the runner (so every runner gets it):
 *  - the runner is started as the leader of a process group of its own, and
 *    the whole group is killed when the library is unloaded, fails or the
 *    program ends, so nothing the library starts outlives it;
 *  - the runner's standard output and error are one pipe that the loader
 *    reads (the first 64 KB of each load go to the program's log), and its
 *    standard input is /dev/null;
 *  - of the block that comes back only the output fields (offsets 320 to
 *    371) are taken; the loader keeps its own input fields and names a
 *    library that changed one;
 *  - nothing is copied back for a call whose reply is missing or malformed.
 * A runner should end its own process group when its parent is gone.
 */
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <time.h>
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace orvproc {

constexpr uint32_t kMagic = 0x4f525650u; // "ORVP"

constexpr size_t kPage = 4096;
constexpr size_t kTextOffset = kPage;
constexpr size_t kTextBytes = 4096;
constexpr size_t kPathOffset = kTextOffset + kTextBytes;
constexpr size_t kPathBytes = 8192;
constexpr size_t kBlockOffset = kPathOffset + kPathBytes;
constexpr size_t kBlockBytes = 376;
constexpr size_t kRangesOffset = kBlockOffset + 512;
constexpr size_t kRangeCount = 9;
constexpr size_t kArraysOffset = kBlockOffset + kPage;

// The per-bin arrays in the order of FORT_DLL's arguments, the block and the
// range values left out.
enum ArrayIndex : uint32_t {
    kSignal = 0,
    kMolecular,
    kBackscatter,
    kError,
    kZenith,
    kJoinedSignal,
    kAccumulation, // 32-bit integers; its slot is sized like the others
    kJoinedBackground,
    kLidarRatio,
    kArrayCount
};

// Zero slack before and after every array, in elements of 8 bytes.
constexpr size_t kGuardElements = 2048;
// The most bins one call may carry (the records' bin numbers are 16-bit).
constexpr uint32_t kMaxBins = 1u << 20;
// The smallest capacity the loader maps; it grows by powers of two.
constexpr uint32_t kMinCapacity = 4096;

// Each slot is a whole number of pages, so without a skew every array would
// start at the same offset within a page: a loop over bin j of several
// arrays would then hit one cache set with all of them, and its loads would
// wait on stores to other arrays at the same page offset. Array a starts
// SkewBytes(a) into its slot's spare page instead, 7 cache lines apart.
constexpr size_t SkewBytes(uint32_t a) {
    return size_t(a * 7u % 64u) * 64;
}
constexpr size_t SlotBytes(uint32_t capacity) {
    return (size_t(capacity) + 2 * kGuardElements) * 8 + kPage;
}
// Offset of element 0 of array a for the given capacity.
constexpr size_t ArrayOffset(uint32_t capacity, uint32_t a) {
    return kArraysOffset + size_t(a) * SlotBytes(capacity) + kGuardElements * 8 + SkewBytes(a);
}
constexpr size_t MapBytes(uint32_t capacity) {
    return kArraysOffset + size_t(kArrayCount) * SlotBytes(capacity);
}

enum Op : uint32_t {
    // Open and load the library whose path is in the path area, then look
    // FORT_DLL and GET_VERSION up: a missing FORT_DLL is answered with
    // kNoFunction (the loader's reason in the text area) and the library
    // stays unusable; a missing GET_VERSION sets kLoadNoVersion in value.
    kOpLoad = 1,
    kOpRun = 2,     // call FORT_DLL on the shared block and arrays
    kOpVersion = 3, // call GET_VERSION
};

// Bits of Request::nullMask: which pointer arguments are passed as null.
// Bits 0 ... 8 follow ArrayIndex; these two stand for the block and ranges.
constexpr uint32_t kNullBlock = 1u << 9;
constexpr uint32_t kNullRanges = 1u << 10;

struct Request {
    uint32_t magic;
    uint32_t op;
    uint32_t seq;
    uint32_t capacity; // the layout of the arrays (MapBytes(capacity) are mapped)
    uint64_t mapBytes; // the size of the memfd now
    uint32_t count;    // elements of each per-bin array in this call
    uint32_t nullMask;
    // Bits as nullMask's 0 ... 8: arrays whose count elements are all zero
    // bits; the loader did not copy them, the runner zeroes its copy instead.
    uint32_t zeroMask;
    uint32_t pad;
};

enum Status : int32_t {
    kOk = 0,
    kOpenFailed = 1,  // error: the errno of opening the file
    kLoadFailed = 2,  // the file opened but is no loadable library; text holds why
    kNoFunction = 3,  // the export is missing; text holds the loader's reason
    kCallFailed = 4,  // the call threw, or the request could not be served
};

// Bits of Reply::value for kOpLoad (a runner that sets none of them is read
// as having found both exports).
constexpr int32_t kLoadNoVersion = 1;

struct Reply {
    uint32_t magic;
    uint32_t op;
    uint32_t seq;
    int32_t status;
    int32_t value; // GET_VERSION's result; kLoad* bits for kOpLoad
    int32_t error; // errno for kOpenFailed
};

// The header page. A call: the loader writes request, then stores its
// sequence number into req and wakes the runner if it sleeps; the runner
// serves it, writes reply, stores the same number into rep and wakes the
// loader if it sleeps. Each side first spins a little on the word it waits
// for (a call of a retrieval takes about a millisecond, and waking a
// sleeping process costs tens of microseconds, more on virtual machines),
// then sleeps on it with a futex. With a single processor neither spins. The
// loader copies request and reply in and out once, and checks what it reads.
//
// Between calls the runner zeroes ahead: once the loader has copied a call's
// outputs back it stores that call's number into released, and the runner,
// while it waits for the next request, zeroes the arrays that came as zeros
// in that call, for the next record, which most often brings zeros there
// again. Who may write the arrays between calls is settled by the word
// arrays: the runner takes it from kArraysFree to kArraysRunner for its
// zeroing and gives it back; the loader takes it from kArraysFree to
// kArraysLoader before it writes anything for a call (waiting while the
// runner zeroes), and the runner gives it back once it has served the
// request. The runner trusts what it zeroed only until library code runs.
enum ArraysOwner : uint32_t {
    kArraysFree = 0,
    kArraysRunner = 1,
    kArraysLoader = 2,
};

struct Control {
    uint32_t req;         // sequence number of the latest request
    uint32_t runnerWaits; // 1 while the runner sleeps on req
    uint32_t rep;         // sequence number of the latest reply
    uint32_t hostWaits;   // 1 while the loader sleeps on rep
    uint32_t runnerSpinUs; // how long the runner spins for the next request (set by the loader)
    uint32_t pad;
    Request request;
    Reply reply;
    uint32_t released; // the latest call whose outputs the loader has copied back
    uint32_t arrays;   // an ArraysOwner
};
static_assert(sizeof(Control) <= kTextOffset, "the control words fit the header page");

inline uint32_t Load32(const uint32_t* p) {
    return __atomic_load_n(p, __ATOMIC_SEQ_CST);
}
inline void Store32(uint32_t* p, uint32_t v) {
    __atomic_store_n(p, v, __ATOMIC_SEQ_CST);
}
// Takes *p from expected to desired; false when it held something else.
inline bool Take32(uint32_t* p, uint32_t expected, uint32_t desired) {
    return __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST);
}
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}
#if defined(__linux__)
// Sleeps while *word == expected, at most timeoutMs (shared, not private:
// the word is in memory of two processes).
inline void FutexWait(uint32_t* word, uint32_t expected, long timeoutMs) {
    struct timespec ts;
    ts.tv_sec = timeoutMs / 1000;
    ts.tv_nsec = (timeoutMs % 1000) * 1000000L;
    syscall(SYS_futex, word, FUTEX_WAIT, expected, &ts, nullptr, 0);
}
inline void FutexWake(uint32_t* word) {
    syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}
#endif

// Copying and zeroing into the arrays with stores that go around the caches.
// Each side writes lines that the other side read in the call before: with
// plain stores every such line must first be taken back from the other
// processor's cache, one line after the other, which costs several times the
// copy itself (tens of microseconds for a record). Streaming stores write the
// lines to memory without waiting for that; the reader then takes them from
// memory, at the rate of an ordinary copy. dst is aligned to 16 bytes (every
// array of the layout is); the last bytes that do not fill 64 go the plain way.
// StreamFence() makes the stores visible before the control word that hands
// the memory over.
inline void StreamCopy(void* dst, const void* src, size_t bytes) {
#if defined(__x86_64__) || defined(__i386__)
    if ((reinterpret_cast<uintptr_t>(dst) & 15) == 0) {
        auto* d = static_cast<unsigned char*>(dst);
        auto* s = static_cast<const unsigned char*>(src);
        const size_t body = bytes & ~size_t(63);
        for (size_t i = 0; i < body; i += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32));
            const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 48), e);
        }
        memcpy(d + body, s + body, bytes - body);
        return;
    }
#endif
    memcpy(dst, src, bytes);
}
inline void StreamZero(void* dst, size_t bytes) {
#if defined(__x86_64__) || defined(__i386__)
    if ((reinterpret_cast<uintptr_t>(dst) & 15) == 0) {
        auto* d = static_cast<unsigned char*>(dst);
        const __m128i z = _mm_setzero_si128();
        const size_t body = bytes & ~size_t(63);
        for (size_t i = 0; i < body; i += 64) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), z);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 16), z);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 32), z);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 48), z);
        }
        memset(d + body, 0, bytes - body);
        return;
    }
#endif
    memset(dst, 0, bytes);
}
inline void StreamFence() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_sfence();
#else
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
#endif
}

// How long each side spins before it sleeps, in microseconds.
constexpr long kHostSpinUs = 2000;
constexpr long kRunnerSpinUs = 500;

} // namespace orvproc
