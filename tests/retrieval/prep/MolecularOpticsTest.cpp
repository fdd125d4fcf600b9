// Molecular optics of the preparation against the reference values of the
// standard atmosphere (sea level: 101325 Pa, 288.15 K, 1.2250 kg m^-3).
#include "retrieval/MolecularOptics.h"

#include <gtest/gtest.h>

TEST(MolecularOptics, LidarRatioWithAndWithoutFilter)
{
    EXPECT_NEAR(MolecularLidarRatio(532.0, 0.0), 8.7133, 5e-5);
    EXPECT_NEAR(MolecularLidarRatio(532.0, 1.0), 8.6950, 5e-5);
    // The filter term only lowers the ratio, more so the wider the filter.
    EXPECT_GT(MolecularLidarRatio(532.0, 0.0), MolecularLidarRatio(532.0, 0.1));
    EXPECT_GT(MolecularLidarRatio(532.0, 0.1), MolecularLidarRatio(532.0, 3.0));
}

TEST(MolecularOptics, SeaLevelExtinctionPerWavelength)
{
    struct Case { double lambda, alpha; } cases[] = {
        {532.0, 1.316e-5}, {355.0, 7.03e-5}, {1064.0, 7.96e-7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lambda);
        const double alpha = MolecularExtinctionPerPT(c.lambda) * 101325.0 / 288.15;
        EXPECT_NEAR(alpha / c.alpha, 1.0, 2e-3);
        // The same through the density: P/T = R_air rho.
        const double rho = 101325.0 / (kAirGasConstant * 288.15);
        EXPECT_NEAR(MolecularExtinction(MolecularExtinctionPerPT(c.lambda), rho), alpha, alpha * 1e-12);
    }
}
