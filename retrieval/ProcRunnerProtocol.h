#pragma once
/* What the processing-library loader (CFortDLL) and its runner process
 * (orv-procrunner) share: the layout of the shared memory that carries one
 * call's block and arrays, and the small request and reply messages that go
 * over their socket. Both sides include this header alone; it has no other
 * include of the program.
 *
 * The shared memory is one memfd mapped by both processes:
 *
 *   [0, kTextOffset)                 header page (unused, zero)
 *   [kTextOffset, +kTextBytes)       runner -> loader: loader error text
 *   [kPathOffset, +kPathBytes)       loader -> runner: library path
 *   [kBlockOffset, +sizeof(_PARAM))  the parameter block, both ways
 *   [kRangesOffset, +9 doubles)      the nine range values
 *   kArrayCount array slots          each a guard, capacity elements, a guard
 *
 * The guards are zero-filled slack: a library that reads or writes a little
 * outside Left ... Right touches only the runner's mapping, and nothing from
 * there is ever copied back into the program.
 */
#include <stddef.h>
#include <stdint.h>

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

constexpr size_t SlotBytes(uint32_t capacity) {
    return (size_t(capacity) + 2 * kGuardElements) * 8;
}
// Offset of element 0 of array a for the given capacity.
constexpr size_t ArrayOffset(uint32_t capacity, uint32_t a) {
    return kArraysOffset + size_t(a) * SlotBytes(capacity) + kGuardElements * 8;
}
constexpr size_t MapBytes(uint32_t capacity) {
    return kArraysOffset + size_t(kArrayCount) * SlotBytes(capacity);
}

enum Op : uint32_t {
    kOpLoad = 1,    // open and load the library whose path is in the path area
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
};

enum Status : int32_t {
    kOk = 0,
    kOpenFailed = 1,  // error: the errno of opening the file
    kLoadFailed = 2,  // the file opened but is no loadable library; text holds why
    kNoFunction = 3,  // the export is missing; text holds the loader's reason
    kCallFailed = 4,  // the call threw, or the request could not be served
};

struct Reply {
    uint32_t magic;
    uint32_t op;
    uint32_t seq;
    int32_t status;
    int32_t value; // GET_VERSION's result
    int32_t error; // errno for kOpenFailed
};

} // namespace orvproc
