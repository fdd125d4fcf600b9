// The two exports of a processing library. This file is compiled once per
// library with ORV_PROCLIB_METHOD set to 1 (iteration), 2 (Fernald) or 3
// (Klett with the sun-photometer calibration).
#include "proclib/ProcLib.h"
#include "proclib/ProcLibInternal.h"

#ifndef ORV_PROCLIB_METHOD
#error "ORV_PROCLIB_METHOD must be 1, 2 or 3"
#endif

namespace {
constexpr int kMethod = ORV_PROCLIB_METHOD;
}

#if defined(ORV_PROCLIB_AVX_DISPATCH)
// The 32-bit DLLs carry the solvers twice, for the baseline (SSE2) and for
// AVX (DllAvxEntry.cpp); the processor chooses.
extern "C" void OrvProcRunAvx(const double* signal, const double* molecular, double* backscatter,
                              double* error, _PARAM* block, const double* zenith, const double* joinedSignal,
                              const int32_t* accumulation, const double* joinedBackground,
                              const double* ranges, double* lidarRatio, int method);

namespace {
bool HasAvx() {
    static const bool avx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return avx;
}
} // namespace
#endif

extern "C" ORV_PROC_EXPORT void ORV_PROC_CALL FORT_DLL(double* signal, double* molecular,
                                                       double* backscatter, double* error,
                                                       _PARAM* block, double* zenith,
                                                       double* joinedSignal, int32_t* accumulation,
                                                       double* joinedBackground, double* ranges,
                                                       double* lidarRatio) {
    if (!block)
        return;
    const orvproc::Args a{signal,       molecular,    backscatter, error,  block,     zenith,
                 joinedSignal, accumulation, joinedBackground, ranges, lidarRatio};
    try {
#if defined(ORV_PROCLIB_AVX_DISPATCH)
        if (HasAvx())
            OrvProcRunAvx(signal, molecular, backscatter, error, block, zenith, joinedSignal, accumulation,
                          joinedBackground, ranges, lidarRatio, kMethod);
        else
#endif
            orvproc::Run(a, kMethod);
    } catch (...) {
        // Only an allocation can fail here; report it rather than let it
        // cross the library boundary.
        orvproc::ClearOutputs(block);
        orvproc::ZeroArrays(a);
        block->RetrievalFault = 1;
    }
}

extern "C" ORV_PROC_EXPORT int32_t ORV_PROC_CALL GET_VERSION(void) { return kMethod; }
