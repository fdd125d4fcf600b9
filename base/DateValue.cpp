/*
 * Converts between date values and calendar parts by way of whole days counted from 1970, while
 * ToLinear and FromLinear bridge the special form of negative values. CutDate splits a value,
 * resets one half of the parts and joins them again, so its result is rounded to whole seconds
 * unless the value is returned untouched.
 */
#include "base/DateValue.h"

#include <cmath>

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // Years are counted from March here, which puts the leap day at the end and lets one formula
    // give the day of the year; January and February therefore belong to the year before.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

const long long kEpochOffset = DaysFromCivil(1899, 12, 30); // days of 1899-12-30 from 1970

// Automation dates below zero keep the time as a positive fraction of the
// day: -1.25 is 29 December 1899 06:00. Convert to a linear day count.
double ToLinear(double v)
{
    if (v >= 0)
        return v;
    // Rounding toward zero finds the day: -0.25 gives day 0 plus 06:00, the same moment as 0.25.
    const double whole = std::ceil(v);
    return whole - (v - whole); // -1.25: day -1 plus 06:00 -> -0.75
}

double FromLinear(double lin)
{
    if (lin >= 0)
        return lin;
    const double whole = std::floor(lin);
    const double frac = lin - whole;        // time of that day
    if (frac == 0)
        return whole;
    return whole - frac;                    // -0.75: day -1, 06:00 -> -1.25
}

} // namespace

double DateFromParts(const DateParts& p)
{
    const long long days = DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) - kEpochOffset;
    const double secs = p.hour * 3600.0 + p.minute * 60.0 + p.second;
    return FromLinear(static_cast<double>(days) + secs / 86400.0);
}

DateParts DateToParts(double value)
{
    DateParts p;
    // NaN and the infinities yield the default parts, 30 December 1899 at midnight, because
    // llround has no defined result for them.
    if (!std::isfinite(value))
        return p;
    const double lin = ToLinear(value);
    long long totalSecs = std::llround(lin * 86400.0);
    long long days = totalSecs / 86400;
    long long secs = totalSecs % 86400;
    // Integer division truncates toward zero, so a moment before day 0 borrows a day: -0.75 gives
    // -64800 seconds, which becomes day -1 and 21600 seconds, or 06:00.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    CivilFromDays(days + kEpochOffset, p.year, p.month, p.day);
    p.hour = static_cast<int>(secs / 3600);
    p.minute = static_cast<int>(secs / 60 % 60);
    p.second = static_cast<int>(secs % 60);
    return p;
}

double CutDate(double value, int part)
{
    if (part != DATE_PART_TIME && part != DATE_PART_DATE)
        return value;
    DateParts p = DateToParts(value);
    if (part == DATE_PART_TIME) {
        p.year = 1899;
        p.month = 12;
        p.day = 30;
    } else {
        p.hour = p.minute = p.second = 0;
    }
    return DateFromParts(p);
}
