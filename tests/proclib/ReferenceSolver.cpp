// A plain reference implementation of the processing libraries' formulas,
// kept as they were first written: one pass per quantity, every extra
// solution of the error estimate and every step of the calibration search
// solved from scratch. The libraries are optimised (fused passes, shared
// solutions); the reference test compares them with this, call by call.
#include "tests/proclib/ReferenceSolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace orvtest {

namespace {

constexpr int kMinBins = 3;
constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxIterations = 200;
constexpr double kIterationGoal = 1e-15;  // relative change of the system constant that ends it
constexpr double kIterationAccept = 1e-9; // worst change still called converged
// Largest two-way transmission above the reference, relative to it, that the
// iteration accepts (an optical depth of -0.01).
constexpr double kMaxTransmissionGain = 1.0202013400267558;

bool Finite(double v) { return std::isfinite(v); }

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
    Solution so, plus, minus, ms, search;
    std::vector<double> var, bt, t2;
};

Workspace& Scratch() {
    thread_local Workspace ws;
    return ws;
}

// The lidar ratio profile used for search factor k, with an additive shift.
double LidarRatioAt(const Problem& pb, int j, double k, double shift) {
    return k * pb.sBase[j] + shift;
}

// Closed-form two-component solution anchored at the reference bin.
// full = false solves only from Left up to nr (all that the optical depth of
// the calibration needs).
void SolveFernald(const Problem& pb, double k, double shift, double bref, double g, bool full,
                  Solution& so) {
    const int n = pb.n, r = pb.r;
    const double dz = pb.dz;
    // Only bins below so.end are ever read back, so the arrays need no clearing.
    so.bt.resize(n);
    so.e.resize(n);
    so.d.resize(n);
    so.s.resize(n);
    so.y.resize(n);
    so.ok = false;
    so.end = 0;
    const int last = full ? n - 1 : r;
    const int top = std::max(last, pb.w1);
    for (int j = 0; j <= top; ++j)
        so.s[j] = LidarRatioAt(pb, j, k, shift);
    const double tf = 1.0 - g; // share of the aerosol extinction the transmission sees

    // Molecular correction E = exp(-2 M), M signed from the reference, and
    // the integrand of the denominator.
    auto mIntegrand = [&](int j) { return (tf * so.s[j] - pb.sm) * pb.bm[j]; };
    so.e[r] = 1.0;
    so.y[r] = tf * so.s[r] * pb.x[r];
    double mPrev = mIntegrand(r);
    for (int j = r - 1; j >= 0; --j) {
        const double mi = mIntegrand(j);
        so.e[j] = so.e[j + 1] * ExpStep(dz * (mi + mPrev));
        so.y[j] = tf * so.s[j] * pb.x[j] * so.e[j];
        mPrev = mi;
    }
    mPrev = mIntegrand(r);
    for (int j = r + 1; j <= last; ++j) {
        const double mi = mIntegrand(j);
        so.e[j] = so.e[j - 1] * ExpStep(-dz * (mPrev + mi));
        so.y[j] = tf * so.s[j] * pb.x[j] * so.e[j];
        mPrev = mi;
    }

    // Reference signal: the window's signals carried to nr with a constant
    // scattering ratio bt/bm = btRef/bm(nr) and its extinction.
    so.btRef = pb.bm[r] + bref;
    if (!(so.btRef > 0.0))
        return;
    const double ratio = bref / pb.bm[r];
    auto wIntegrand = [&](int j) { return (pb.sm + tf * so.s[j] * ratio) * pb.bm[j]; };
    so.f.resize(n); // read only inside the window
    so.f[r] = 1.0;
    double c = 0.0;
    for (int j = r - 1; j >= pb.w0; --j) {
        c -= 0.5 * dz * (wIntegrand(j) + wIntegrand(j + 1));
        so.f[j] = std::exp(2.0 * c) * pb.bm[r] / pb.bm[j];
    }
    c = 0.0;
    for (int j = r + 1; j <= pb.w1; ++j) {
        c += 0.5 * dz * (wIntegrand(j - 1) + wIntegrand(j));
        so.f[j] = std::exp(2.0 * c) * pb.bm[r] / pb.bm[j];
    }
    double xref = 0.0;
    for (int j = pb.w0; j <= pb.w1; ++j)
        xref += pb.x[j] * so.f[j];
    xref /= double(pb.w1 - pb.w0 + 1);
    so.b0 = xref / so.btRef;
    if (!(so.b0 > 0.0) || !Finite(so.b0))
        return;

    // Backward from the reference: the denominator only grows.
    double i2 = 0.0; // -2 I, positive below the reference
    so.d[r] = so.b0;
    so.bt[r] = pb.x[r] / so.b0;
    for (int j = r - 1; j >= 0; --j) {
        i2 += dz * (so.y[j] + so.y[j + 1]);
        so.d[j] = so.b0 + i2;
        so.bt[j] = pb.x[j] * so.e[j] / so.d[j];
    }
    so.ok = true;
    so.end = last + 1;
    // Forward above it: the denominator shrinks and may reach zero.
    i2 = 0.0;
    for (int j = r + 1; j <= last; ++j) {
        i2 += dz * (so.y[j - 1] + so.y[j]);
        so.d[j] = so.b0 - i2;
        if (!(so.d[j] > 1e-12 * so.b0)) {
            so.end = j;
            break;
        }
        so.bt[j] = pb.x[j] * so.e[j] / so.d[j];
    }
}

// Aerosol optical depth on the vertical from the station to nr, with the
// extinction below Left held at its value at Left.
double OpticalDepthToReference(const Problem& pb, const Solution& so) {
    auto alpha = [&](int j) { return so.s[j] * (so.bt[j] - pb.bm[j]) * pb.cosz[j]; };
    double tau = alpha(0) * pb.zLeft;
    for (int j = 0; j < pb.r; ++j)
        tau += 0.5 * pb.dz * (alpha(j) + alpha(j + 1));
    return tau;
}

// Solves b = a exp(-q b) (going towards the lidar) or b = a exp(q b) (going
// away from it, the smaller root) by Newton's method, which approaches the
// root from one side without overshooting. False when there
// is no root (the far side's transmission cannot explain the signal).
bool SolveBin(double a, double q, bool away, double& b) {
    const double sq = away ? q : -q;
    // For a > 0 one fixed-point step, a exp(sq a), still lies below the
    // root, so Newton's method keeps its one-sided approach from there.
    b = a > 0.0 ? a * ExpStep(sq * a) : 0.0;
    for (int it = 0; it < 60; ++it) {
        const double e = a * ExpStep(sq * b);
        const double gv = b - e, gp = 1.0 - sq * e;
        if (!(gp > 0.0) || !Finite(e))
            return false;
        const double nb = b - gv / gp;
        // Quadratic convergence with a tiny curvature (q b is far below 1
        // wherever this is used): after a step below 1e-8 the error left is
        // below rounding.
        if (std::fabs(nb - b) <= 1e-8 * std::fabs(nb) || nb == b) {
            b = nb;
            return true;
        }
        b = nb;
    }
    return std::fabs(b - a * ExpStep(sq * b)) <= 1e-12 * std::fabs(b);
}

// One pass of the iterative solution for system constant c: from the
// reference bin (two-way transmission 1 there) towards both ends, each bin's
// backscatter and the two-way transmission down to it are iterated until they
// agree with the lidar equation, the transmission being the trapezoid sum of
// the extinction. Returns the first bin not solved (n when all are).
int MarchIteration(const Problem& pb, const std::vector<double>& s, double g, double c,
                   std::vector<double>& bt, std::vector<double>& t2) {
    const int n = pb.n, r = pb.r;
    const double dz = pb.dz, tf = 1.0 - g;
    auto ext = [&](int j) { return (pb.sm - tf * s[j]) * pb.bm[j] + tf * s[j] * bt[j]; };
    bt.assign(n, 0.0);
    t2.assign(n, 0.0);
    bt[r] = pb.x[r] / c;
    t2[r] = 1.0;
    for (int j = r - 1; j >= 0; --j) {
        const double a = pb.x[j] / (c * t2[j + 1]) *
                         ExpStep(-dz * (ext(j + 1) + (pb.sm - tf * s[j]) * pb.bm[j]));
        if (!SolveBin(a, dz * tf * s[j], false, bt[j]))
            return -1;
        t2[j] = t2[j + 1] * ExpStep(dz * (ext(j + 1) + ext(j)));
        if (!Finite(t2[j]))
            return -1;
    }
    for (int j = r + 1; j < n; ++j) {
        const double a = pb.x[j] / (c * t2[j - 1]) *
                         ExpStep(dz * (ext(j - 1) + (pb.sm - tf * s[j]) * pb.bm[j]));
        if (!SolveBin(a, dz * tf * s[j], true, bt[j]))
            return j;
        t2[j] = t2[j - 1] * ExpStep(-dz * (ext(j - 1) + ext(j)));
        // A transmission that grows beyond the reference means a negative
        // optical depth: the lidar ratio cannot explain the signal there (the
        // closed form meets its singularity instead).
        if (!(t2[j] <= kMaxTransmissionGain))
            return j;
    }
    return n;
}

// The iterative solution. With a reference window the system constant is
// itself a fixed point: the mean over the window of X / (beta_t T^2), with
// beta_t following the molecular profile from the reference value.
bool SolveIteration(const Problem& pb, const std::vector<double>& s, double bref, double g,
                    double c0, std::vector<double>& bt, int& end) {
    const int r = pb.r;
    const double btRef = pb.bm[r] + bref;
    std::vector<double>& t2 = Scratch().t2;
    double c = pb.w0 == pb.w1 ? pb.x[r] / btRef : c0;
    // The outer fixed point c = h(c) is sped up with secant steps on h(c) - c.
    double cPrev = 0.0, dPrev = 0.0;
    for (int it = 0; it < kMaxIterations; ++it) {
        if (!(c > 0.0) || !Finite(c))
            return false;
        end = MarchIteration(pb, s, g, c, bt, t2);
        if (end < 0 || end <= pb.w1)
            return false;
        if (pb.w0 == pb.w1)
            return true;
        double next = 0.0;
        for (int j = pb.w0; j <= pb.w1; ++j)
            next += pb.x[j] / (btRef * pb.bm[j] / pb.bm[r] * t2[j]);
        next /= double(pb.w1 - pb.w0 + 1);
        const double d = next - c;
        const double change = std::fabs(d) / c;
        if (change <= kIterationGoal)
            break;
        if (it + 1 == kMaxIterations)
            return change <= kIterationAccept;
        double step = next;
        if (it > 0 && d != dPrev) {
            const double secant = c - d * (c - cPrev) / (d - dPrev);
            if (secant > 0.0 && Finite(secant))
                step = secant;
        }
        cPrev = c;
        dPrev = d;
        c = step;
    }
    end = MarchIteration(pb, s, g, c, bt, t2);
    return end > pb.w1;
}

// Variance of the total backscatter from the signal noise, propagated
// linearly through the closed form (uncorrelated bins).
void SignalVariance(const Problem& pb, const Solution& so, double g, std::vector<double>& var) {
    const int n = pb.n, r = pb.r;
    const double dz = pb.dz, tf = 1.0 - g;
    const double nw = double(pb.w1 - pb.w0 + 1);
    var.assign(n, 0.0);
    // Reference: B0 = mean(f x) / btRef; its part from bins other than nr.
    double varB0 = 0.0;
    for (int i = pb.w0; i <= pb.w1; ++i)
        if (i != r) {
            const double cf = so.f[i] / (nw * so.btRef);
            varB0 += cf * cf * pb.varX[i];
        }
    const double cRef = so.f[r] / (nw * so.btRef); // dB0/dx(nr)
    {
        const double own = 1.0 / so.b0 - so.bt[r] / so.b0 * cRef;
        const double q = so.bt[r] / so.b0;
        var[r] = own * own * pb.varX[r] + q * q * varB0;
    }
    double acc = 0.0; // sum over the bins strictly between j and r
    for (int j = r - 1; j >= 0; --j) {
        if (j + 1 < r) {
            const double cm = 2.0 * tf * so.s[j + 1] * so.e[j + 1] * dz;
            acc += cm * cm * pb.varX[j + 1];
        }
        const double q = so.bt[j] / so.d[j];
        const double own = so.e[j] / so.d[j] * (1.0 - so.bt[j] * tf * so.s[j] * dz);
        const double cr = cRef + tf * so.s[r] * dz;
        var[j] = own * own * pb.varX[j] + q * q * (acc + cr * cr * pb.varX[r] + varB0);
    }
    acc = 0.0;
    for (int j = r + 1; j < so.end; ++j) {
        if (j - 1 > r) {
            const double cm = 2.0 * tf * so.s[j - 1] * so.e[j - 1] * dz;
            acc += cm * cm * pb.varX[j - 1];
        }
        const double q = so.bt[j] / so.d[j];
        const double own = so.e[j] / so.d[j] * (1.0 + so.bt[j] * tf * so.s[j] * dz);
        const double cr = cRef - tf * so.s[r] * dz;
        var[j] = own * own * pb.varX[j] + q * q * (acc + cr * cr * pb.varX[r] + varB0);
    }
}

// Result of a bracketing search of an increasing function for a target.
struct SearchResult {
    double x = 0;
    int bound = 0;   // -1 stopped at the lower bound, +1 at the upper, 0 inside
    bool ok = false; // the value found matches within the tolerance
    double slope = 0; // secant slope of the function near x (0 when unknown)
    double fx = NAN;  // the function's value at x
};

// Root of an increasing f between lo and hi. The first evaluation is at
// guess (the preset value, usually close), which halves the bracket; then
// the bound on the side of the root is checked, then regula falsi.
template <class F>
SearchResult SearchIncreasing(F f, double lo, double hi, double guess, double tol, double eps) {
    SearchResult res;
    double flo = NAN, fhi = NAN;
    if (guess > lo && guess < hi) {
        const double fg = f(guess);
        if (!Finite(fg))
            return res;
        if (std::fabs(fg) <= eps) {
            res.x = guess;
            res.fx = fg;
            res.ok = true;
            return res;
        }
        if (fg > 0.0) {
            hi = guess;
            fhi = fg;
        } else {
            lo = guess;
            flo = fg;
        }
    }
    if (!Finite(flo)) {
        flo = f(lo);
        if (flo >= 0.0 || !Finite(flo)) {
            res.x = lo;
            res.fx = flo;
            res.bound = flo > eps ? -1 : 0;
            res.ok = Finite(flo) && flo <= std::max(tol, eps);
            return res;
        }
    }
    if (!Finite(fhi)) {
        fhi = f(hi);
        if (fhi <= 0.0 || !Finite(fhi)) {
            res.x = hi;
            res.fx = fhi;
            res.bound = -fhi > eps ? 1 : 0;
            res.ok = Finite(fhi) && -fhi <= std::max(tol, eps);
            return res;
        }
    }
    // Illinois regula falsi: a secant step inside the bracket that halves
    // the weight of an end that stays put twice.
    double a = lo, b = hi, fa = flo, fb = fhi, c = lo;
    double px = lo, pf = flo, qx = hi, qf = fhi; // the last two points evaluated
    int side = 0;
    for (int it = 0; it < 200; ++it) {
        c = (a * fb - b * fa) / (fb - fa);
        if (!(c > a && c < b))
            c = 0.5 * (a + b);
        const double fc = f(c);
        if (!Finite(fc)) {
            res.x = qx;
            res.fx = qf;
            return res; // not ok: the function failed inside the bracket
        }
        px = qx;
        pf = qf;
        qx = c;
        qf = fc;
        if (std::fabs(fc) <= eps || (b - a) <= 1e-13 * std::fabs(c))
            break;
        if (fc > 0.0) {
            b = c;
            fb = fc;
            if (side == -1)
                fa *= 0.5;
            side = -1;
        } else {
            a = c;
            fa = fc;
            if (side == 1)
                fb *= 0.5;
            side = 1;
        }
    }
    res.x = qx;
    res.fx = qf;
    res.ok = true;
    if (qx != px)
        res.slope = (qf - pf) / (qx - px);
    return res;
}

void ClearOutputs(_PARAM* prm) {
    prm->Integral = 0.0;
    prm->CalTau = -1.0;
    prm->CalBackscatter = 0.0;
    prm->CalLidarRatio = 0.0;
    prm->Calibrated = 0;
    prm->BadParameters = 0;
    prm->RetrievalFault = 0;
    prm->ColourFlag1 = 0;
    prm->ColourFlag2 = 0;
}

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

// Zeroes the output arrays when Left ... Right is a part of the stored bins.
void ZeroArrays(const Args& a) {
    const _PARAM* p = a.prm;
    if (p->Left < 0 || p->Left > p->Right || p->Left < p->N1 || p->Right > p->N2)
        return;
    const size_t n = size_t(p->Right) - size_t(p->Left) + 1;
    for (double* out : {a.bsc, a.err, a.lidarRatio})
        if (out)
            std::fill(out, out + n, 0.0);
}

bool BuildProblem(const Args& a, Problem& pb) {
    const _PARAM* p = a.prm;
    if (!a.signal || !a.molecular || !a.bsc || !a.err)
        return false;
    if (!(p->Step > 0.0) || !Finite(p->Step))
        return false;
    if (p->Left < 0 || p->Left >= p->Right || p->Left < p->N1 || p->Right > p->N2)
        return false;
    const long long nBins = (long long)p->Right - p->Left + 1;
    if (nBins < kMinBins)
        return false;
    if (p->nr < p->Left || p->nr > p->Right)
        return false;
    if (!(p->MolLidarRatio > 0.0) || !Finite(p->MolLidarRatio))
        return false;
    const double preset = p->CLR > 0.0 ? p->CLR : p->p;
    if (!(preset > 0.0) || !Finite(preset))
        return false;
    if (!(p->teta >= 0.0) || !(p->dbr >= 0.0) || !(p->fi >= 0.0) || !Finite(p->teta) ||
        !Finite(p->dbr) || !Finite(p->fi))
        return false;
    if (!(p->g >= 0.0 && p->g < 1.0))
        return false;
    if (!Finite(p->br) || !Finite(p->Background) || !Finite(p->Zenith))
        return false;
    if (p->Joined && (!a.zenith || !a.joinedSignal || !a.accumulation || !a.joinedBackground))
        return false;

    const int n = int(nBins);
    pb.n = n;
    pb.r = p->nr - p->Left;
    pb.dz = p->Step;
    pb.sm = p->MolLidarRatio;
    pb.g = p->g;
    pb.zLeft = p->Left * p->Step;
    pb.x.resize(n);
    pb.bm.resize(n);
    pb.sBase.assign(n, preset);
    pb.cosz.resize(n);
    pb.varX.resize(n);
    const double shots = p->Flashes > 0 ? double(p->Flashes) : 1.0;
    const double cosBlock = std::cos(p->Zenith * kPi / 180.0);
    for (int j = 0; j < n; ++j) {
        const double z = (p->Left + j) * p->Step;
        const double s = a.signal[j], bm = a.molecular[j];
        if (!Finite(s) || !(bm > 0.0) || !Finite(bm))
            return false;
        pb.x[j] = s * z * z;
        pb.bm[j] = bm;
        double raw = s + p->Background, nShots = shots;
        double cz = cosBlock;
        if (p->Joined) {
            if (!Finite(a.zenith[j]) || !Finite(a.joinedSignal[j]) || !Finite(a.joinedBackground[j]))
                return false;
            cz = std::cos(a.zenith[j] * kPi / 180.0);
            raw = a.joinedSignal[j] + a.joinedBackground[j];
            if (a.accumulation[j] > 0)
                nShots = double(a.accumulation[j]);
        }
        pb.cosz[j] = cz;
        pb.varX[j] = std::max(raw, 0.0) / nShots * z * z * z * z;
    }
    if (!(pb.bm[pb.r] + p->br > 0.0))
        return false;

    // Lidar ratios per layer.
    if (a.ranges) {
        for (int t = 0; t < 3; ++t) {
            const double t1 = a.ranges[3 * t], t2 = a.ranges[3 * t + 1], ps = a.ranges[3 * t + 2];
            if (!Finite(t1) || !Finite(t2) || !Finite(ps))
                return false;
            if (t1 < 0.0 || t2 < 0.0 || ps < 0.0)
                continue;
            if (t1 > t2 || !(ps > 0.0))
                return false;
            const double lo = std::max(t1, double(p->Left)), hi = std::min(t2, double(p->Right));
            for (long long b = (long long)std::ceil(lo); b <= (long long)std::floor(hi); ++b)
                pb.sBase[size_t(b - p->Left)] = ps;
        }
    }

    // Reference window.
    const double wp = Finite(p->w_p) ? std::max(p->w_p, 0.0) : 0.0;
    const double half = std::floor(wp * 1000.0 / p->Step + 1e-9);
    const int h = half > double(n) ? n : int(half);
    pb.w0 = std::max(0, pb.r - h);
    pb.w1 = std::min(n - 1, pb.r + h);
    return true;
}

// Calibration against the sun photometer (version 3). Returns false when
// its settings are unusable.
bool Calibrate(const Problem& pb, _PARAM* p, double& k, double& bref, bool& done, double& slope) {
    done = false;
    slope = 0.0;
    const bool searchS = p->cf_pl != 0.0;
    const double base = p->br > 0.0 ? p->br : p->dbr;
    const bool searchB = p->cf_br != 0.0 && p->dbr > 0.0 && base > 0.0;
    if (!(p->CTau > 0.0) || !Finite(p->CTau) || (!searchS && !searchB))
        return true;
    if (!(p->effect > 0.0 && p->effect <= 1.0))
        return false;
    if (searchS && !(p->p_min > 0.0 && p->p_min <= p->p_max && Finite(p->p_max)))
        return false;
    if (searchB && !(p->bs_min <= p->bs_max && Finite(p->bs_min) && Finite(p->bs_max)))
        return false;
    const double target = p->effect * p->CTau;
    const double tol = (p->d_tau > 0.0 && Finite(p->d_tau)) ? p->d_tau * p->effect : 0.0;
    const double eps = 1e-7 * target;
    Solution& so = Scratch().search;
    auto tauAt = [&](double kk, double bb) {
        SolveFernald(pb, kk, 0.0, bb, pb.g, false, so);
        return so.ok ? OpticalDepthToReference(pb, so) : NAN;
    };

    done = true;
    p->Calibrated = 1;
    bool ok = false;
    double tau = NAN; // optical depth of the values found
    if (searchS) {
        SearchResult rs = SearchIncreasing([&](double kk) { return tauAt(kk, bref) - target; },
                                           p->p_min, p->p_max, 1.0, tol, eps);
        k = rs.x;
        p->ColourFlag2 = rs.bound;
        ok = rs.ok;
        slope = rs.slope;
        tau = rs.fx + target;
    }
    if (!ok && searchB) {
        const double lo = base * std::pow(10.0, p->bs_min), hi = base * std::pow(10.0, p->bs_max);
        SearchResult rb = SearchIncreasing([&](double bb) { return tauAt(k, bb) - target; }, lo, hi,
                                           p->br, tol, eps);
        bref = rb.x;
        p->ColourFlag1 = rb.bound;
        ok = rb.ok;
        tau = rb.fx + target;
    }
    p->CalTau = (ok && Finite(tau)) ? tau / p->effect : -1.0;
    return true;
}

void Run(const Args& a, int method) {
    _PARAM* p = a.prm;
    ClearOutputs(p);
    Workspace& ws = Scratch();
    Problem& pb = ws.pb;
    if (!BuildProblem(a, pb)) {
        ZeroArrays(a);
        p->BadParameters = 1;
        return;
    }
    const int n = pb.n;
    double k = 1.0, bref = p->br;
    bool calibrated = false;
    double slopeK = 0.0; // optical depth per unit of the lidar-ratio factor
    if (method == 3 && !Calibrate(pb, p, k, bref, calibrated, slopeK)) {
        ClearOutputs(p);
        ZeroArrays(a);
        p->BadParameters = 1;
        return;
    }
    const double preset = p->CLR > 0.0 ? p->CLR : p->p;
    p->CalLidarRatio = k * preset;
    p->CalBackscatter = bref;

    Solution& so = ws.so;
    SolveFernald(pb, k, 0.0, bref, pb.g, true, so);
    if (!so.ok) {
        ZeroArrays(a);
        p->RetrievalFault = 1;
        return;
    }
    std::vector<double>& bt = ws.bt;
    bt = so.bt;
    int end = so.end;
    if (method == 1 && !SolveIteration(pb, so.s, bref, pb.g, so.b0, bt, end)) {
        ZeroArrays(a);
        p->RetrievalFault = 1;
        return;
    }

    // Error terms.
    std::vector<double>& var = ws.var;
    SignalVariance(pb, so, pb.g, var);
    double teta = p->teta;
    if (calibrated && p->CalTau >= 0.0 && p->d_tau > 0.0 && p->ColourFlag2 == 0) {
        // The photometer's uncertainty through the slope of the optical depth
        // with the lidar ratio, read off the last steps of the search.
        const double slope = slopeK / preset;
        if (slope > 0.0 && Finite(slope))
            teta = p->d_tau * p->effect / slope;
    }
    Solution &sp = ws.plus, &sn = ws.minus, &sg = ws.ms;
    const bool haveS = teta > 0.0;
    // The lower side of the difference never takes a lidar ratio to zero.
    const double sMin = k * *std::min_element(pb.sBase.begin(), pb.sBase.end());
    const double tetaDown = std::min(teta, 0.999 * sMin);
    if (haveS) {
        SolveFernald(pb, k, teta, bref, pb.g, true, sp);
        SolveFernald(pb, k, -tetaDown, bref, pb.g, true, sn);
    }
    const bool haveG = p->fi > 0.0;
    double dg = p->fi;
    if (haveG) {
        if (pb.g + dg >= 1.0)
            dg = -std::min(dg, pb.g);
        SolveFernald(pb, k, 0.0, bref, pb.g + dg, true, sg);
    }
    const double tetaSpan = haveS ? teta + tetaDown : 1.0;

    bool fault = end < n;
    double integral = 0.0, prev = 0.0;
    const double refScale = so.b0 * p->dbr / so.btRef; // reference term = bt * refScale / d
    const double sScale = teta / tetaSpan, gScale = dg != 0.0 ? p->fi / dg : 0.0;
    // No error terms beyond the end of the closed form (the iteration may go
    // further; the solution so holds nothing there).
    const int sEnd = haveS && sp.ok && sn.ok ? std::min({sp.end, sn.end, so.end}) : 0;
    const int gEnd = haveG && sg.ok && dg != 0.0 ? std::min(sg.end, so.end) : 0;
    double* const outB = a.bsc;
    double* const outE = a.err;
    double* const outS = a.lidarRatio;
    for (int j = 0; j < n; ++j) {
        double ba = 0.0, e = 0.0;
        if (j < end) {
            ba = bt[j] - pb.bm[j];
            // Error terms come from the closed form; the iteration may reach
            // bins beyond its forward singularity, which get none.
            double v = 0.0;
            if (j < so.end) {
                const double ref = so.bt[j] * refScale / so.d[j];
                v = var[j] + ref * ref;
            }
            if (j < sEnd) {
                const double ds = (sp.bt[j] - sn.bt[j]) * sScale;
                v += ds * ds;
            }
            if (j < gEnd) {
                const double dgv = (sg.bt[j] - so.bt[j]) * gScale;
                v += dgv * dgv;
            }
            e = std::sqrt(v);
            if (!Finite(ba) || !Finite(e)) {
                ba = 0.0;
                e = 0.0;
                fault = true;
            }
        }
        outB[j] = ba;
        outE[j] = e;
        if (outS)
            outS[j] = so.s[j];
        const double cur = ba * pb.cosz[j];
        if (j > 0)
            integral += 0.5 * pb.dz * (prev + cur);
        prev = cur;
    }
    p->Integral = integral;
    p->RetrievalFault = fault ? 1 : 0;
}

} // namespace

void ReferenceFortDll(int method, double* signal, double* molecular, double* backscatter,
                      double* error, _PARAM* block, double* zenith, double* joinedSignal,
                      int32_t* accumulation, double* joinedBackground, double* ranges,
                      double* lidarRatio) {
    if (!block)
        return;
    const Args a{signal,       molecular,    backscatter, error,  block,     zenith,
                 joinedSignal, accumulation, joinedBackground, ranges, lidarRatio};
    Run(a, method);
}

} // namespace orvtest
