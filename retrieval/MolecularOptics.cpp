/*
 * Evaluates two independent closed-form fits in the wavelength, without shared state or checks on
 * the arguments.
 */
#include "retrieval/MolecularOptics.h"

#include <cmath>

double MolecularLidarRatio(double lambda, double filterWidth)
{
    // At 532 nm a 1 nm filter gives t of about 17.65 and e of about 0.085.
    const double t = 1.0e7 * (1.0 / lambda - 1.0 / (lambda + filterWidth / 2.0));
    const double e = 1.0 - std::exp(-t * t / 3528.0);
    const double a = 5.371109819764088 * std::pow(lambda, -1.4875425536121372 + 81.0024408287126 / lambda) +
                     0.024633566682161448;
    const double l2 = lambda * lambda;
    const double n = std::sqrt(1.0779363729155738 - 1.41146183241244e-11 * l2 + 896.9682308969363 / l2 +
                               52062355.046277404 / (l2 * l2));
    // 8 pi, written out as the program always has.
    return 25.132741228718345 * (n - a * e) / 3.0;
}

double MolecularExtinctionPerPT(double lambda)
{
    // The base is about 1070 at 532 nm; below roughly 92 nm it turns negative and pow returns NaN.
    return 0.01 * std::pow(0.0008734243863583022 * std::pow(lambda, 2.2366776150227192) - 21.693798344267826,
                           -1.0 / 0.5582443700390868);
}
