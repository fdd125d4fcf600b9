/*
 * Corrects photon-counting profiles for the counter's dead time and reads such a time from text.
 * BinTimeSeconds turns the bin width into the bin time that CorrectDeadTime takes along with the
 * dead time in seconds, the unit ParseDuration gives.
 */
#include "database/licel/LicelDeadTime.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

double BinTimeSeconds(double binWidth)
{
    return 2.0 * binWidth / kLightSpeed;
}

DEAD_TIME_REPORT CorrectDeadTime(std::span<float> m, double tau, double binTime)
{
    DEAD_TIME_REPORT r;
    // The negated comparisons also catch NaN; the profile then stays as measured and the report is
    // empty.
    if (!(tau > 0) || !(binTime > 0))
        return r;
    const double k = tau / binTime;
    for (size_t i = 0; i < m.size(); ++i) {
        const double measured = m[i];
        // For 7.5 m bins (50.03 ns) and tau = 3.7 ns, a count of 2 per shot gives x = 0.148 and a
        // corrected count of 2 / 0.852 = 2.35.
        const double x = measured * k;
        if (x >= kDeadTimeMaxLoss) {
            if (r.firstBeyond < 0)
                r.firstBeyond = int(i);
            // Bins between firstBeyond and lastBeyond may be below the limit, so beyond can be
            // smaller than that span.
            r.lastBeyond = int(i);
            ++r.beyond;
        }
        // At x = 1 the divisor is zero and above it negative, so such bins keep their measured
        // value.
        if (x < 1.0)
            m[i] = static_cast<float>(measured / (1.0 - x));
    }
    return r;
}

bool ParseDuration(const std::string& text, double& seconds, std::string& error)
{
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
        --e;
    const std::string t = text.substr(b, e - b);
    const char* s = t.c_str();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (end == s) {
        error = "\"" + t + "\" is not a duration with its unit (3.7ns, 0.0037us)";
        return false;
    }
    std::string unit(end);
    // Spaces between number and unit are dropped, so "3.7 ns" reads like "3.7ns". Units are
    // compared with their case.
    while (!unit.empty() && std::isspace(static_cast<unsigned char>(unit.front())))
        unit.erase(unit.begin());
    double scale = 0;
    if (unit == "s")
        scale = 1;
    else if (unit == "ms")
        scale = 1e-3;
    else if (unit == "us" || unit == "\xC2\xB5s")
        scale = 1e-6;
    else if (unit == "ns")
        scale = 1e-9;
    else if (unit == "ps")
        scale = 1e-12;
    else {
        error = "\"" + t + "\": the unit must be s, ms, us, ns or ps";
        return false;
    }
    const double sec = v * scale;
    // strtod also accepts "inf" and "nan"; isfinite is needed because NaN passes both comparisons.
    // The caller's seconds is written only after this check.
    if (!std::isfinite(sec) || sec <= 0 || sec >= 1e-3) {
        error = "\"" + t + "\": a dead time must lie above 0 and below 1 ms";
        return false;
    }
    seconds = sec;
    return true;
}
