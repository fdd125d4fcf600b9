/*
 * Parses the averaging rule, numbers the clock window a start time falls in, finds the typical
 * spacing of start times, and forms shot-weighted mean profiles. A record's profile is built by
 * calling AddProfile for each dataset on one SHOT_WEIGHTED_SUM and then MeanPerShot. The functions
 * keep no state of their own; the sum belongs to the caller.
 */
#include "database/licel/LicelAveraging.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

bool ParseAverageRule(const std::string& text, AVERAGE_RULE& rule, std::string& error)
{
    const char* s = text.c_str();
    char* end = nullptr;
    // strtol stops at the first character that is not a digit, so "10min" gives 10 and the unit
    // "min". A number too large for long comes back as the largest long and fails the range checks
    // below.
    const long n = std::strtol(s, &end, 10);
    const std::string unit = end ? std::string(end) : std::string();
    if (end == s || n < 1) {
        error = "--average needs a count of datasets (10) or a clock window (10min, 30min, 1h, 3h), not \"" +
                text + "\"";
        return false;
    }
    if (unit.empty()) {
        if (n > 100000) {
            error = "--average: at most 100000 datasets per record";
            return false;
        }
        rule = {AVERAGE_RULE::Count, int(n), 0};
        return true;
    }
    if (unit == "min") {
        // n is at least 1 here, so the remainder is defined. Windows that divide the hour start at
        // the same minutes in every hour.
        if (n > 60 || 60 % n != 0) {
            error = "--average " + text + ": the minutes of a window must divide 60 (1, 2, 3, 4, 5, 6, 10, 12, 15, "
                    "20, 30, 60)";
            return false;
        }
        rule = {AVERAGE_RULE::Window, 0, int(n)};
        return true;
    }
    if (unit == "h") {
        if (n > 24 || 24 % n != 0) {
            error = "--average " + text + ": the hours of a window must divide 24 (1, 2, 3, 4, 6, 8, 12, 24)";
            return false;
        }
        // Hours are stored as minutes, so "3h" becomes a window of 180.
        rule = {AVERAGE_RULE::Window, 0, int(n) * 60};
        return true;
    }
    error = "--average " + text + ": the unit must be min or h (or none for a count of datasets)";
    return false;
}

long long AverageWindowIndex(double date, int minutes)
{
    // Whole seconds of the date value, rounded as the dates of the files
    // are (they hold whole seconds), so that 16:30:00 is not 16:29:59.999.
    const double day = std::floor(date);
    const long long secOfDay = std::llround((date - day) * 86400.0);
    // A time that rounds up to 86400 s would give minute 1440; the limit keeps it in the last
    // window of its own day.
    const long long minuteOfDay = std::min<long long>(secOfDay / 60, 1439);
    // With 180-minute windows a day has 8, and 16:30 is minute 990, so its index is day * 8 + 5.
    // Indices of neighbouring days stay apart because the window divides 1440, which
    // ParseAverageRule makes sure of.
    const long long perDay = 1440 / std::max(minutes, 1);
    return static_cast<long long>(day) * perDay + minuteOfDay / std::max(minutes, 1);
}

double MedianSpacing(std::vector<double> starts)
{
    if (starts.size() < 2)
        return 0.0;
    std::sort(starts.begin(), starts.end());
    std::vector<double> d(starts.size() - 1);
    for (size_t i = 1; i < starts.size(); ++i)
        d[i - 1] = starts[i] - starts[i - 1];
    const size_t mid = d.size() / 2;
    // For an odd count the middle spacing is the median: starts 0, 1, 3, 7 give 1, 2, 4 and the
    // result 2.
    std::nth_element(d.begin(), d.begin() + long(mid), d.end());
    const double hi = d[mid];
    if (d.size() % 2 == 1)
        return hi;
    // nth_element leaves the smaller spacings before mid, so their largest is the lower of the two
    // middle values. Spacings 1 and 2 give 1.5.
    const double lo = *std::max_element(d.begin(), d.begin() + long(mid));
    return 0.5 * (lo + hi);
}

bool AddProfile(SHOT_WEIGHTED_SUM& acc, std::span<const float> perShot, int shots)
{
    // The first profile sets the length of the sum. A refused profile leaves sum, shots and
    // datasets as they were.
    if (acc.datasets == 0)
        acc.sum.assign(perShot.size(), 0.0);
    else if (acc.sum.size() != perShot.size())
        return false;
    for (size_t i = 0; i < perShot.size(); ++i)
        acc.sum[i] += double(shots) * perShot[i];
    acc.shots += shots;
    ++acc.datasets;
    return true;
}

std::vector<float> MeanPerShot(const SHOT_WEIGHTED_SUM& acc)
{
    std::vector<float> out(acc.sum.size(), 0.0f);
    if (acc.shots <= 0)
        return out;
    // Two profiles of 2.0 over 100 shots and 4.0 over 300 shots give 1400 / 400 = 3.5, not the
    // plain mean 3.0.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(acc.sum[i] / double(acc.shots));
    return out;
}
