/*
 * Turns stored reals, dates and text fields into display strings. The date and the time text both
 * start from DateToParts, so the two halves of one value are split by the same rule.
 */
#include "database/RawCellText.h"

#include "base/DateValue.h"
#include "base/StrFormat.h"

#include <cmath>

std::string FormatRawReal(double value, long decimals)
{
    // Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
    if (decimals == 0)
        return StrFormat("%d", static_cast<int>(std::floor(value + 0.5)));
    if (decimals >= 1 && decimals <= 6)
        return StrFormat("%.*f", static_cast<int>(decimals), value);
    if (decimals == 9)
        return StrFormat("%.2e", value);
    return {};
}

std::string FormatRawDate(double date)
{
    const DateParts d = DateToParts(date);
    return StrFormat("%04d-%02d-%02d", d.year, d.month, d.day);
}

std::string FormatRawTime(double date)
{
    const DateParts d = DateToParts(date);
    return StrFormat("%02d:%02d:%02d", d.hour, d.minute, d.second);
}

std::string FormatRawText(const std::string& text) { return text == "NULL" ? std::string() : text; }
