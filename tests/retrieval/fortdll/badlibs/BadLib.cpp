// A processing library with one fault, chosen by the ORV_BAD_* macro its
// build defines:
//   PROBE        no GET_VERSION; FORT_DLL writes a mix of every argument
//                into its outputs, so that a test sees each argument arrive,
//                and the sum of what its output arrays held into effect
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
#include "retrieval/Param.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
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
    block->effect = before;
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
    block->CalBackscatter = block->Step * 2;
    block->CalLidarRatio = block->p + 1;
    block->Calibrated = n;
    block->BadParameters = block->Left;
    block->RetrievalFault = block->Right;
    block->ColourFlag1 = -1;
    block->ColourFlag2 = 1;
    // Fields outside the output range come back too.
    block->Step = -block->Step;
    block->RegNumber[0] = 'P';
    block->pad372 = 0x5a5a;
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
#else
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
#else
    return 7;
#endif
}
#endif
