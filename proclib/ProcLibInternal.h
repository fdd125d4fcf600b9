#pragma once
// What the sources of the processing libraries share: the checked problem of
// one call, one Fernald solution with the values its error needs, the
// per-thread scratch memory and the solver entry points. Nothing here is
// exported from the libraries (they are built with hidden visibility); the
// benchmark links the same code as a static library.
#include "retrieval/Param.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace orvproc {

constexpr int kMinBins = 3;
constexpr double kPi = 3.14159265358979323846;

inline bool Finite(double v) { return std::isfinite(v); }

// exp(x) for the small steps of a cumulative exponent: a short series, exact
// to rounding for |x| < 4e-3 (the first term left out is below 6e-18) and
// much cheaper than the library call.
inline double ExpStep(double x) {
    if (std::fabs(x) < 4e-3)
        return 1.0 + x * (1.0 + x * (0.5 + x * (1.0 / 6.0 + x * (1.0 / 24.0 + x * (1.0 / 120.0)))));
    return std::exp(x);
}

// Everything the solvers need, gathered and checked once per call.
struct Problem {
    int n = 0;          // bins Left ... Right
    int r = 0;          // reference index (nr - Left)
    double dz = 0;      // Step
    double sm = 0;      // molecular lidar ratio
    double g = 0;       // multiple-scattering factor
    double zLeft = 0;   // range of bin Left, m
    int w0 = 0, w1 = 0; // reference window, indices
    std::vector<double> x;     // range-corrected signal
    std::vector<double> bm;    // molecular backscatter
    std::vector<double> sBase; // lidar-ratio profile before the search factor
    double sBaseMin = 0, sBaseMax = 0; // its extremes
    double bmMax = 0;          // largest molecular backscatter
    std::vector<double> cosz;  // vertical projection per bin
    std::vector<double> varX;  // variance of x
};

// One Fernald solution and the intermediate values the error needs.
struct Solution {
    std::vector<double> bt; // total backscatter
    std::vector<double> e;  // exp(-2 M), the molecular correction
    std::vector<double> d;  // denominator B0 - 2 I
    std::vector<double> s;  // extinction lidar ratio per bin
    std::vector<double> f;  // window factors carrying a bin's signal to nr
    std::vector<double> y;  // (1 - g) S X exp(-2 M), the integrand of the denominator
    double b0 = 0;          // X_ref / beta_t(nr)
    double btRef = 0;       // total backscatter assumed at nr
    int end = 0;            // first bin not solved (n when all are)
    bool ok = false;        // false: no solution at all
};

// Scratch memory of one thread, kept between calls so that a call does not
// hand its pages back to the system and fault them in again (it holds no
// pointer into the caller's arrays).
struct Workspace {
    Problem pb;
    Solution so, search;
    std::vector<double> var, bt, t2;
    std::vector<double> sIter, fIter; // the iteration's lidar ratios and window factors
    std::vector<double> marchM, marchTs, marchQ; // its march's per-bin terms
    std::vector<double> lanes, fLane; // the error's extra solutions
};

// The calling thread's workspace. Defined out of line (Problem.cpp) and
// never inlined: code that sees the thread-local object itself may have its
// address looked up again at every access (GCC's -O3 clones a solver for
// it, with a lookup inside the loops); a plain reference costs nothing.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
Workspace& Scratch();

// The eleven arguments of FORT_DLL.
struct Args {
    const double* signal;
    const double* molecular;
    double* bsc;
    double* err;
    _PARAM* prm;
    const double* zenith;
    const double* joinedSignal;
    const int32_t* accumulation;
    const double* joinedBackground;
    const double* ranges;
    double* lidarRatio;
};

// Block checks (Problem.cpp).
void ClearOutputs(_PARAM* prm);
// Zeroes the output arrays when Left ... Right is a part of the stored bins.
void ZeroArrays(const Args& a);
// Checks the inputs and gathers them into pb; false when they cannot be
// inverted.
bool BuildProblem(const Args& a, Problem& pb);

// The lidar ratio profile used for search factor k, with an additive shift.
inline double LidarRatioAt(const Problem& pb, int j, double k, double shift) {
    return k * pb.sBase[j] + shift;
}

// Reference signal of the closed form (Fernald.cpp): the mean over the
// window of each bin's signal carried to nr with a constant scattering ratio
// (ratio = aerosol / molecular backscatter at nr), for lidar ratios
// s[j] + shift and transmission share tf; f receives the factors.
double WindowSignal(const Problem& pb, const double* s, double shift, double tf, double ratio,
                    std::vector<double>& f);
// Fernald's closed form (Fernald.cpp). full = false solves only from Left up
// to nr (all that the optical depth of the calibration needs).
void SolveFernald(const Problem& pb, double k, double shift, double bref, double g, bool full,
                  Solution& so);
// Aerosol optical depth on the vertical from the station to nr, with the
// extinction below Left held at its value at Left, of the closed form for
// factor k, reference bref and factor g (shift 0): the backward sweep of
// SolveFernald, bit for bit, keeping nothing but the extinction (the
// calibration's search); NaN when there is no solution. scratch holds its
// arrays.
double TauToReference(const Problem& pb, double k, double bref, double g, Solution& scratch);

struct MarchTail;

// The iterative solution (Iteration.cpp), started from system constant c0;
// end receives the first bin not solved. With tail, the last part of the
// march's chain away from the lidar is left in tail: false when the
// solution already failed; otherwise the caller finishes tail (its end is
// the first bin not solved) and the solution exists when that end lies
// beyond the reference window.
bool SolveIteration(const Problem& pb, const std::vector<double>& s, double bref, double g,
                    double c0, std::vector<double>& bt, int& end, MarchTail* tail = nullptr);

// Sun-photometer calibration (Calibration.cpp). Returns false when its
// settings are unusable; k and bref receive the values found, done whether
// it ran, slope the optical depth per unit of the lidar-ratio factor.
bool Calibrate(const Problem& pb, _PARAM* p, double& k, double& bref, bool& done, double& slope);

// The closed form (as SolveFernald, full, shift 0, g of the problem) and the
// standard error of its total backscatter at every bin below so.end
// (ErrorEstimate.cpp): signal noise, reference dbr, lidar-ratio uncertainty
// teta, multiple-scattering uncertainty fi.
// With tail, its bins are solved between the sweeps' bins (some may be left).
void SolveWithError(const Problem& pb, double k, double bref, double teta, double fi, double dbr,
                    Solution& so, std::vector<double>& err, MarchTail* tail = nullptr);
// Writes the backscatter bt (bins below end), its standard error (err from
// SolveWithError, withError), the lidar ratios of so and Integral of the
// block, and sets RetrievalFault.
void WriteResults(const Args& a, const Problem& pb, const Solution& so,
                  const std::vector<double>& bt, int end, const std::vector<double>& err,
                  bool withError);

// One call of the library for method 1, 2 or 3 (Run.cpp). The exports run
// it with the error; the benchmark also times it without.
void Run(const Args& a, int method, bool withError = true);

} // namespace orvproc
