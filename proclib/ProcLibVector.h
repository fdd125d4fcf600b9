#pragma once
// Four doubles as one short vector for the solvers' inner loops (one AVX
// register where the processor has it), and what goes with it. Internal to
// the processing libraries' sources.
#include "proclib/ProcLibInternal.h"

#include <cmath>

namespace orvproc {

// ORV_PROCLIB_PLAIN_LANES builds the plain fallback with any compiler (to
// test it).
#if defined(__GNUC__) && !defined(ORV_PROCLIB_PLAIN_LANES)
// 1: V4 is the compiler's vector type, with comparisons and selections.
#define ORV_V4_NATIVE 1
using V4 = double __attribute__((vector_size(32)));
#else
#define ORV_V4_NATIVE 0
// Plain four-lane fallback for compilers without vector extensions.
struct V4 {
    double v[4];
    double& operator[](int i) { return v[i]; }
    double operator[](int i) const { return v[i]; }
};
#define ORV_V4_OP(op)                                                                              \
    inline V4 operator op(V4 a, V4 b) {                                                            \
        return V4{{a[0] op b[0], a[1] op b[1], a[2] op b[2], a[3] op b[3]}};                       \
    }                                                                                              \
    inline V4 operator op(double a, V4 b) { return V4{{a, a, a, a}} op b; }                        \
    inline V4 operator op(V4 a, double b) { return a op V4{{b, b, b, b}}; }                        \
    inline V4& operator op##=(V4& a, V4 b) { return a = a op b; }
ORV_V4_OP(+)
ORV_V4_OP(-)
ORV_V4_OP(*)
ORV_V4_OP(/)
#undef ORV_V4_OP
#endif

// The GNU toolchains on x86-64 Linux build a function with vector loops
// twice, for AVX and for the baseline, and pick one when the library is
// loaded.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && !defined(ORV_PROCLIB_PLAIN_LANES)
#define ORV_LANE_CLONES __attribute__((target_clones("avx512f", "avx", "default")))
// The error's lane solver comes in two builds picked at run time: one with
// eight-lane vectors for AVX-512 (ORV_WIDE_TARGET) and one with four lanes
// only, for AVX and the baseline (ORV_NARROW_CLONES), where eight-lane
// vectors would be split up and run slower.
#define ORV_WIDE_LANES 1
#define ORV_WIDE_TARGET __attribute__((target("avx512f")))
#define ORV_NARROW_CLONES __attribute__((target_clones("avx", "default")))
#else
#define ORV_LANE_CLONES
#define ORV_WIDE_LANES 0
#define ORV_NARROW_CLONES
#endif

// The solvers' hot functions start on a 64-byte boundary: their loops then
// lie the same way against the processor's fetch blocks wherever the linker
// places the function (in each module and in the benchmark's static copy),
// so that their speed does not move with unrelated code around them.
// (Clang takes no alignment on a function built per processor.)
#if defined(__GNUC__) && !defined(__clang__)
#define ORV_HOT_ALIGN __attribute__((aligned(64)))
#else
#define ORV_HOT_ALIGN
#endif

#if defined(__GNUC__)
#define ORV_ALWAYS_INLINE inline __attribute__((always_inline))
// A lambda always inlined: called out of line (as GCC's -O2 may), one inside
// a function built per processor is built for the baseline only, and what it
// captures by reference lives in memory.
#define ORV_LAMBDA_INLINE __attribute__((always_inline))
#else
#define ORV_ALWAYS_INLINE inline
#define ORV_LAMBDA_INLINE
#endif

// x = ExpStep(x) in every lane (the same series, the same cut-over to exp);
// in place, so that no vector crosses a call. kChecked = false: the caller
// knows every argument lies inside the series' range.
template <bool kChecked>
ORV_ALWAYS_INLINE void ExpStep4(V4& x) {
    const V4 p = 1.0 + x * (1.0 + x * (0.5 + x * (1.0 / 6.0 + x * (1.0 / 24.0 + x * (1.0 / 120.0)))));
    if (kChecked) {
        const V4 sq = x * x;
        if (!((sq[0] + sq[1]) + (sq[2] + sq[3]) < 1.5e-5)) { // not all |x| < 3.9e-3
            for (int l = 0; l < 4; ++l)
                x[l] = std::fabs(x[l]) < 4e-3 ? p[l] : std::exp(x[l]);
            return;
        }
    }
    x = p;
}

#if ORV_WIDE_LANES
// Eight doubles: the four lanes of two bins side by side (one AVX-512
// register).
using V8 = double __attribute__((vector_size(64)));

// ExpStep4 in all eight lanes: the same series and cut-over, lane by lane.
template <bool kChecked>
ORV_ALWAYS_INLINE void ExpStep8(V8& x) {
    const V8 p = 1.0 + x * (1.0 + x * (0.5 + x * (1.0 / 6.0 + x * (1.0 / 24.0 + x * (1.0 / 120.0)))));
    if (kChecked) {
        const V8 sq = x * x;
        if (!(((sq[0] + sq[1]) + (sq[2] + sq[3])) + ((sq[4] + sq[5]) + (sq[6] + sq[7])) < 1.5e-5)) {
            for (int l = 0; l < 8; ++l)
                x[l] = std::fabs(x[l]) < 4e-3 ? p[l] : std::exp(x[l]);
            return;
        }
    }
    x = p;
}
#endif

} // namespace orvproc
