// The sun-photometer calibration of the Klett library (version 3): the lidar
// ratio, and failing that the reference backscatter, is searched so that the
// solution's optical depth from the station to nr matches the photometer's.
#include "proclib/ProcLibInternal.h"

#include <algorithm>
#include <cmath>

namespace orvproc {

namespace {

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

} // namespace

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
    auto tauAt = [&](double kk, double bb) { return TauToReference(pb, kk, bb, pb.g, so); };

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

} // namespace orvproc
