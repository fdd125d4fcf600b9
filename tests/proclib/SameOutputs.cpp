/*
 * Checks that two runs of the same call gave the same results. ExpectSameOutputs compares flags
 * exactly and passes scalars to SameValue and arrays to SameProfile. Both return an
 * AssertionResult instead of failing themselves, so the message names the quantity, and a mismatch
 * does not stop the later checks.
 */
#include "tests/proclib/SameOutputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace orvtest {

::testing::AssertionResult SameProfile(const char* what, const std::vector<double>& lib,
                                       const std::vector<double>& ref, const std::vector<double>* molecular) {
    if (molecular && molecular->size() != ref.size())
        return ::testing::AssertionFailure() << what << ": " << molecular->size() << " molecular bins for "
                                             << ref.size();
    if (lib.size() != ref.size())
        return ::testing::AssertionFailure() << what << ": " << lib.size() << " vs " << ref.size() << " bins";
    double peak = 0.0;
    // A NaN in ref leaves the peak unchanged, because std::max keeps its first argument when the
    // comparison is false.
    for (double v : ref)
        peak = std::max(peak, std::fabs(v));
    int bad = 0;
    std::string first;
    for (size_t b = 0; b < ref.size(); ++b) {
        // With a peak of 1, a ref of 1e-3 gets a tolerance of 1e-15, while 1e-12 lies under the
        // floor and gets 1e-12.
        double tol = std::fabs(ref[b]) > kSameFloor * peak ? kSameRel * std::fabs(ref[b]) : kSameRel * peak;
        if (molecular)
            tol = std::max(tol, kSameTotalRel * (std::fabs(ref[b]) + std::fabs((*molecular)[b])));
        // Equality comes first because equal infinities subtract to NaN; a NaN on either side
        // fails both tests and counts as different.
        const bool same = lib[b] == ref[b] || std::fabs(lib[b] - ref[b]) <= tol;
        // The post-increment counts each differing bin but formats text for the first alone.
        if (!same && bad++ == 0) {
            char text[160];
            std::snprintf(text, sizeof text, "bin %zu: %.17g vs %.17g (difference %.3g of the tolerance)",
                          b, lib[b], ref[b], std::fabs(lib[b] - ref[b]) / tol);
            first = text;
        }
    }
    if (bad == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": " << bad << " bins differ, first " << first;
}

::testing::AssertionResult SameValue(const char* what, double lib, double ref) {
    // There is no absolute floor: 0 against 1e-300 differs.
    if (lib == ref || std::fabs(lib - ref) <= kSameRel * std::max(std::fabs(lib), std::fabs(ref)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": " << lib << " vs " << ref;
}

void ExpectSameOutputs(const Call& c, const Call& ref, bool iteration) {
    const _PARAM &p = c.prm, &q = ref.prm;
    EXPECT_EQ(p.BadParameters, q.BadParameters);
    EXPECT_EQ(p.RetrievalFault, q.RetrievalFault);
    EXPECT_EQ(p.Calibrated, q.Calibrated);
    EXPECT_EQ(p.ColourFlag1, q.ColourFlag1);
    EXPECT_EQ(p.ColourFlag2, q.ColourFlag2);
    EXPECT_TRUE(SameValue("Integral", p.Integral, q.Integral));
    EXPECT_TRUE(SameValue("CalTau", p.CalTau, q.CalTau));
    EXPECT_TRUE(SameValue("CalBackscatter", p.CalBackscatter, q.CalBackscatter));
    EXPECT_TRUE(SameValue("CalLidarRatio", p.CalLidarRatio, q.CalLidarRatio));
    EXPECT_TRUE(SameProfile("backscatter", c.backscatter, ref.backscatter, iteration ? &ref.molecular : nullptr));
    EXPECT_TRUE(SameProfile("error", c.error, ref.error));
    EXPECT_TRUE(SameProfile("lidar ratio", c.lidarRatio, ref.lidarRatio));
}

} // namespace orvtest
