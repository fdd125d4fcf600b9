// The entry into the AVX variant of the solvers in the 32-bit DLLs (built
// only there, with DllAvxPrologue.h forced in and orvproc renamed): FORT_DLL
// calls it when the processor has AVX, the baseline solvers otherwise. Both
// compute the same operations in the same order (no contraction), so they
// give the same results.
#include "proclib/ProcLibInternal.h"

extern "C" void OrvProcRunAvx(const double* signal, const double* molecular, double* backscatter,
                              double* error, _PARAM* block, const double* zenith, const double* joinedSignal,
                              const int32_t* accumulation, const double* joinedBackground,
                              const double* ranges, double* lidarRatio, int method) {
    const orvproc::Args a{signal,       molecular,    backscatter,      error,  block,     zenith,
                          joinedSignal, accumulation, joinedBackground, ranges, lidarRatio};
    orvproc::Run(a, method);
}
