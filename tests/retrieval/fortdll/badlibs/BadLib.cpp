// A processing library with one fault, chosen by the ORV_BAD_* macro its
// build defines:
//   PROBE        no GET_VERSION; FORT_DLL writes a mix of every argument
//                into its outputs, so that a test sees each argument arrive,
//                and the sum of what its output arrays held when the call
//                began into CalBackscatter
//   NOFORTDLL    GET_VERSION only (returns 7)
//   NULLDEREF    FORT_DLL writes through a null pointer
//   ABORT        FORT_DLL calls abort()
//   DIVZERO      FORT_DLL divides an integer by zero
//   LOOP         FORT_DLL never returns
//   WILDWRITE    FORT_DLL writes on and on past the end of its backscatter
//   OVERRUN      FORT_DLL writes 100 elements before and after every output
//                array, then answers like PROBE
//   THROW        FORT_DLL throws a C++ exception
//   EXIT         FORT_DLL ends the process
//   VERSIONCRASH GET_VERSION writes through a null pointer; FORT_DLL as PROBE
//   CTORABORT    the library aborts while it is being loaded
//   CHANGEFIELD  as PROBE, and changes the input field of the block named by
//                ORV_BAD_FIELD=OFFSET:SIZE[:VALUE] (a 4-byte integer gets 50
//                added, or becomes VALUE,
//                an 8-byte double 1.5, the registration number a new first
//                letter)
//   FILLFF       as PROBE, then fills the whole block with 0xff bytes
//   NONFINITE    as PROBE, then puts NaN or Inf where ORV_BAD_NONFINITE says:
//                backscatter (NaN in three bins in the middle), error (Inf
//                in the first bin), lidarratio (NaN in the last bin),
//                integral (Inf), caltau (NaN)
//   PRINT        prints 15 MiB to standard output and 15 MiB to standard
//                error per call, then answers like PROBE
//   FORKCHILD    starts a child that appends its pid and the runner's to the
//                file named by ORV_BAD_PIDFILE and sleeps for ten minutes holding the
//                runner's output; FORT_DLL then answers like PROBE
//   VERSIONHANG  GET_VERSION never returns; FORT_DLL as PROBE
#include "retrieval/Param.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>

#define ORV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int Count(const _PARAM* b) {
    return b && b->Right >= b->Left ? b->Right - b->Left + 1 : 0;
}

// Each output carries a different mix of the inputs; CalTau records which
// pointers came as null (bit i for argument i + 1).
[[maybe_unused]] void Probe(double* signal, double* molecular, double* backscatter, double* error, _PARAM* block,
           double* zenith, double* joinedSignal, int32_t* accumulation, double* joinedBackground,
           double* ranges, double* lidarRatio) {
    void* args[11] = {signal, molecular, backscatter, error, block, zenith, joinedSignal,
                      accumulation, joinedBackground, ranges, lidarRatio};
    int mask = 0;
    for (int i = 0; i < 11; ++i)
        if (!args[i])
            mask |= 1 << i;
    if (!block)
        return;
    const int n = Count(block);
    // What the output arrays held when the call began.
    double before = 0;
    for (int j = 0; j < n; ++j)
        for (const double* o : {backscatter, error, lidarRatio})
            if (o)
                before += o[j];
    double sum = 0;
    for (int j = 0; j < n; ++j) {
        if (backscatter && signal && molecular)
            backscatter[j] = signal[j] + 1000.0 * molecular[j];
        if (error && zenith && joinedSignal && accumulation && joinedBackground)
            error[j] = zenith[j] + 10.0 * joinedSignal[j] + 100.0 * accumulation[j] +
                       1000.0 * joinedBackground[j];
        if (lidarRatio && ranges)
            lidarRatio[j] = ranges[j % 9] + j;
        if (signal)
            sum += signal[j];
    }
    block->Integral = sum;
    block->CalTau = mask;
    block->CalBackscatter = before;
    block->CalLidarRatio = block->p + 1;
    block->Calibrated = n;
    block->BadParameters = block->Left;
    block->RetrievalFault = block->Right;
    block->ColourFlag1 = -1;
    block->ColourFlag2 = 1;
    // Padding outside the output range, which the loader must not take.
    block->pad372 = 0x5a5a;
    block->pad44 = 0x5a5a;
}

// ORV_BAD_FIELD=OFFSET:SIZE: the input field to change.
[[maybe_unused]] void ChangeField(_PARAM* block) {
    const char* want = std::getenv("ORV_BAD_FIELD");
    if (!block || !want)
        return;
    unsigned offset = 0, size = 0;
    long value = 0;
    const int got = std::sscanf(want, "%u:%u:%ld", &offset, &size, &value);
    if (got < 2 || offset + size > sizeof(_PARAM))
        return;
    unsigned char* at = reinterpret_cast<unsigned char*>(block) + offset;
    if (size == 4) {
        int32_t v;
        std::memcpy(&v, at, 4);
        v = got == 3 ? int32_t(value) : v + 50;
        std::memcpy(at, &v, 4);
    } else if (size == 8) {
        double v;
        std::memcpy(&v, at, 8);
        v += 1.5;
        std::memcpy(at, &v, 8);
    } else {
        at[0] = at[0] == 'Z' ? 'Y' : 'Z';
    }
}

[[maybe_unused]] void PutNonFinite(double* backscatter, double* error, _PARAM* block, double* lidarRatio) {
    const char* what = std::getenv("ORV_BAD_NONFINITE");
    const std::string w = what ? what : "backscatter";
    const int n = Count(block);
    if (n == 0)
        return;
    if (w == "backscatter")
        for (int j = n / 2; j < n / 2 + 3 && j < n; ++j)
            backscatter[j] = std::nan("");
    else if (w == "error")
        error[0] = INFINITY;
    else if (w == "lidarratio")
        lidarRatio[n - 1] = std::nan("");
    else if (w == "integral")
        block->Integral = INFINITY;
    else if (w == "caltau")
        block->CalTau = std::nan("");
}

[[maybe_unused]] void PrintMuch() {
    std::string line(1023, 'x');
    line += '\n';
    for (int k = 0; k < 15 * 1024; ++k) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    std::fflush(stdout);
}

[[maybe_unused]] void ForkSleeper() {
    const pid_t child = fork();
    if (child != 0)
        return;
    if (const char* file = std::getenv("ORV_BAD_PIDFILE")) {
        if (FILE* f = std::fopen(file, "a")) {
            std::fprintf(f, "%d %d\n", int(getpid()), int(getppid()));
            std::fclose(f);
        }
    }
    sleep(600);
    _exit(0);
}

#if ORV_BAD_CTORABORT
__attribute__((constructor)) void AbortWhileLoading() {
    std::abort();
}
#endif

} // namespace

#if !ORV_BAD_NOFORTDLL
ORV_EXPORT void FORT_DLL(double* signal, double* molecular, double* backscatter, double* error,
                         _PARAM* block, double* zenith, double* joinedSignal, int32_t* accumulation,
                         double* joinedBackground, double* ranges, double* lidarRatio) {
    // Not every fault looks at every argument.
    const void* all[] = {signal, molecular, backscatter, error, block, zenith, joinedSignal,
                         accumulation, joinedBackground, ranges, lidarRatio};
    (void)all;
#if ORV_BAD_NULLDEREF
    volatile int* p = nullptr;
    *p = Count(block);
#elif ORV_BAD_ABORT
    std::abort();
#elif ORV_BAD_DIVZERO
    volatile int zero = 0;
    block->Integral = double(Count(block) / zero);
#elif ORV_BAD_LOOP
    volatile unsigned long spin = 0;
    for (;;)
        spin = spin + 1;
#elif ORV_BAD_WILDWRITE
    volatile double* out = backscatter;
    for (long j = Count(block);; ++j)
        out[j] = 1.0;
#elif ORV_BAD_THROW
    throw std::runtime_error("the library gave up");
#elif ORV_BAD_EXIT
    _exit(0);
#elif ORV_BAD_CHANGEFIELD
    Probe(signal, molecular, backscatter, error, block, zenith, joinedSignal, accumulation,
          joinedBackground, ranges, lidarRatio);
    ChangeField(block);
#elif ORV_BAD_FILLFF
    Probe(signal, molecular, backscatter, error, block, zenith, joinedSignal, accumulation,
          joinedBackground, ranges, lidarRatio);
    if (block)
        std::memset(block, 0xff, sizeof *block);
#elif ORV_BAD_NONFINITE
    Probe(signal, molecular, backscatter, error, block, zenith, joinedSignal, accumulation,
          joinedBackground, ranges, lidarRatio);
    PutNonFinite(backscatter, error, block, lidarRatio);
#else
#if ORV_BAD_PRINT
    PrintMuch();
#elif ORV_BAD_FORKCHILD
    ForkSleeper();
#endif
#if ORV_BAD_OVERRUN
    const int n = Count(block);
    for (double* a : {backscatter, error, lidarRatio})
        for (int k = 1; k <= 100; ++k) {
            a[-k] = 777.0;
            a[n - 1 + k] = 777.0;
        }
#endif
    Probe(signal, molecular, backscatter, error, block, zenith, joinedSignal, accumulation,
          joinedBackground, ranges, lidarRatio);
#endif
}
#endif

#if !ORV_BAD_PROBE && !ORV_BAD_OVERRUN
ORV_EXPORT int32_t GET_VERSION() {
#if ORV_BAD_VERSIONCRASH
    volatile int* p = nullptr;
    return *p;
#elif ORV_BAD_VERSIONHANG
    volatile unsigned long spin = 0;
    for (;;)
        spin = spin + 1;
#else
    return 7;
#endif
}
#endif
