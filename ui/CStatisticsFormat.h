#pragma once
// The texts and colours of the statistics panel for one parameter block:
// the result labels, the colour of the calibrated values and of the
// divergence, and the icons of the two status lights. Pure: the dialog
// method puts them on its labels.
#include "retrieval/Param.h"

#include <QString>
#include <cstdint>

struct STATISTICS_TEXTS {
    QString integral;
    QString divergence;
    QString lidarRatio;
    QString refBackscattering;
    QString opticalThickness;
    // Text colours as Windows colour values (red in the low byte).
    uint32_t divergenceColour = 0;
    uint32_t lidarRatioColour = 0;
    uint32_t refBackscatteringColour = 0;
    // Icon resource ids of the lights: 157 when the flag is 1, else 158.
    int retrievalFaultIcon = 158;
    int badParametersIcon = 158;
};

class CStatisticsFormat {
public:
    static constexpr uint32_t kBlack = 0x000000;
    static constexpr uint32_t kRed = 0x0000C8;   // RGB(200, 0, 0)
    static constexpr uint32_t kGreen = 0x00C800; // RGB(0, 200, 0)
    static constexpr int kIconFlagSet = 157;
    static constexpr int kIconFlagClear = 158;
    // Above this relative deviation of the calibrated optical thickness the
    // divergence is shown in red.
    static constexpr double kDivergenceLimit = 0.05;

    // p: the selected block (the entry's, or the current block when the row
    // is not marked); marked and processed describe the selected row.
    static STATISTICS_TEXTS Format(const _PARAM& p, bool marked, bool processed);
};
