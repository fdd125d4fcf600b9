#include "ui/CStatisticsFormat.h"

#include "base/StrFormat.h"

#include <cmath>

namespace {
QString Fmt(const char* fmt, double v)
{
    return QString::fromStdString(StrFormat(fmt, v));
}
} // namespace

STATISTICS_TEXTS CStatisticsFormat::Format(const _PARAM& p, bool marked, bool processed)
{
    STATISTICS_TEXTS t;
    t.retrievalFaultIcon = p.RetrievalFault == 1 ? kIconFlagSet : kIconFlagClear;
    t.badParametersIcon = p.BadParameters == 1 ? kIconFlagSet : kIconFlagClear;

    t.integral = Fmt("%.3e", p.Integral);
    if (p.CalTau >= 0) { // false for NaN as well
        t.divergence = Fmt("%.3e", p.CalTau);
        t.lidarRatio = Fmt("%.3f", p.CalLidarRatio);
        t.refBackscattering = Fmt("%.3e", p.CalBackscatter);
        t.opticalThickness = Fmt("%.3f", p.CalLidarRatio * p.Integral);
    } else {
        t.divergence = t.lidarRatio = t.refBackscattering = QStringLiteral("N/A");
        t.opticalThickness = Fmt("%.3f", p.p * p.Integral);
    }

    t.lidarRatioColour = t.refBackscatteringColour = kBlack;
    if (marked && processed && p.Calibrated != 0) {
        const bool f1 = p.ColourFlag1 != 0, f2 = p.ColourFlag2 != 0;
        if (f1 && f2) {
            t.lidarRatioColour = kRed;
            t.refBackscatteringColour = kRed;
        } else if (f1) {
            t.lidarRatioColour = kGreen;
            t.refBackscatteringColour = kRed;
        } else if (f2) {
            t.lidarRatioColour = kRed;
            t.refBackscatteringColour = kGreen;
        } else {
            t.lidarRatioColour = kBlack;
            t.refBackscatteringColour = kGreen;
        }
    }

    // Without a sun-photometer lidar ratio there is nothing to compare; and
    // without a calibrated solution (CalTau negative or not a number) the
    // deviation of a missing value would be meaningless, so it stays "N/A".
    if (p.CLR == 0.0 || !(p.CalTau >= 0)) {
        t.divergence = QStringLiteral("N/A");
        t.divergenceColour = kBlack;
    } else {
        const double d = std::fabs(p.CalTau - p.CTau) / p.CTau;
        t.divergence = Fmt("%.4f", d);
        t.divergenceColour = d > kDivergenceLimit ? kRed : kGreen; // NaN: green
    }
    return t;
}
