// A Windows processing library with one fault, chosen by the ORV_BAD_* macro
// its build defines (built with the MinGW cross compiler, stdcall exports
// under undecorated names):
//   PROBE        no GET_VERSION; FORT_DLL writes a mix of every argument
//                into its outputs, so that a test sees each argument arrive,
//                and negates the block's Step (an input it may not change);
//                it prints a line on standard output
//                (built for 64-bit Windows too: the DLL that must be refused)
//   NOFORTDLL    GET_VERSION only (returns 7)
//   NULLDEREF    FORT_DLL writes through a null pointer
//   DIVZERO      FORT_DLL divides an integer by zero
//   LOOP         FORT_DLL never returns
//   EXITPROCESS  FORT_DLL calls ExitProcess
//   WILDWRITE    FORT_DLL writes on and on past the end of its backscatter
//   THROW        FORT_DLL lets a C++ exception out
#include "retrieval/Param.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#define ORV_EXPORT extern "C" __declspec(dllexport)

namespace {

[[maybe_unused]] int Count(const _PARAM* b) {
    return b && b->Right >= b->Left ? b->Right - b->Left + 1 : 0;
}

} // namespace

#if !ORV_BAD_NOFORTDLL
ORV_EXPORT void __stdcall FORT_DLL(double* signal, double* molecular, double* backscatter, double* error,
                                   _PARAM* block, double* zenith, double* joinedSignal, int32_t* accumulation,
                                   double* joinedBackground, double* ranges, double* lidarRatio) {
    // Not every fault looks at every argument.
    const void* all[] = {signal, molecular, backscatter, error, block, zenith, joinedSignal,
                         accumulation, joinedBackground, ranges, lidarRatio};
    (void)all;
#if ORV_BAD_NULLDEREF
    volatile int* p = nullptr;
    *p = Count(block);
#elif ORV_BAD_DIVZERO
    volatile int zero = 0;
    block->Integral = double(Count(block) / zero);
#elif ORV_BAD_LOOP
    volatile unsigned long spin = 0;
    for (;;)
        spin = spin + 1;
#elif ORV_BAD_EXITPROCESS
    ExitProcess(0);
#elif ORV_BAD_WILDWRITE
    volatile double* out = backscatter;
    for (long j = Count(block);; ++j)
        out[j] = 1.0;
#elif ORV_BAD_THROW
    throw std::runtime_error("the library gave up");
#else
    if (!block)
        return;
    const int n = Count(block);
    for (int j = 0; j < n; ++j) {
        backscatter[j] = signal[j] + 1000.0 * molecular[j];
        error[j] = zenith[j] + 10.0 * joinedSignal[j] + 100.0 * accumulation[j] + 1000.0 * joinedBackground[j];
        lidarRatio[j] = ranges[j % 9] + j;
    }
    block->Integral = n;
    std::printf("probe: %d bins\n", n);
    std::fflush(stdout);
    block->CalLidarRatio = block->p + 1;
    block->RetrievalFault = block->Right;
    block->Step = -block->Step; // an input field: the program keeps its own value
#endif
}
#endif

#if !ORV_BAD_PROBE
ORV_EXPORT int32_t __stdcall GET_VERSION() {
    return 7;
}
#endif
