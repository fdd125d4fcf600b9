/*
 * Decides whether a raw record's numbers can be used and which of its bins are shown.
 * ImpossibleRecordMessage passes seven fields in a fixed order to the single-field rule and
 * returns the first message it gets; ShownRecordBins separately cuts off the negative bins.
 * Nothing is thrown: an empty text means there is nothing to report.
 */
#include "retrieval/RecordValidation.h"

#include "base/DateValue.h"
#include "base/StrFormat.h"

#include <cmath>

namespace {
std::string NumberText(double v)
{
    if (std::isnan(v))
        return "nan"; // the C library may print "-nan"
    return StrFormat("%g", v);
}

bool IsDateField(const std::string& field)
{
    for (const char* name : {"Date", "Time", "StartDateTime", "StopDateTime", "StopDate", "Stop"})
        if (field == name)
            return true;
    return false;
}

// Date values of the years 100 ... 9999. A negative value's fraction is the
// time of its day, so every value above the day before 1 January 100 is a
// time of that day or later.
bool IsPossibleDate(double v)
{
    static const double first = DateFromParts(DateParts{100, 1, 1, 0, 0, 0});
    static const double afterLast = DateFromParts(DateParts{10000, 1, 1, 0, 0, 0});
    // The day before the first is allowed for because 1 January 100 is -657434 and 06:00 on that
    // day is -657434.25, which is the lower number.
    return v > first - 1.0 && v < afterLast;
}
} // namespace

std::string ImpossibleFieldMessage(const std::string& field, double value)
{
    // Tested first and for every field, so the range rules below see only finite values.
    if (!std::isfinite(value))
        return field + " = " + NumberText(value) + " is not a finite number.";
    if ((field == "Step" || field == "Lambda") && !(value > 0.0))
        return field + " = " + NumberText(value) + " must be above 0.";
    if (IsDateField(field) && !IsPossibleDate(value))
        return field + " = " + NumberText(value) + " is outside the years 100 to 9999.";
    return {};
}

std::string ImpossibleRecordMessage(const RAW_RECORD_FIELDS& raw, double latitude, double date)
{
    const struct {
        const char* name;
        double value;
    } fields[] = {{"Step", raw.step},         {"Lambda", raw.lambda}, {"Zenith", raw.zenith},
                  {"Altitude", raw.altitude}, {"BckGr", raw.bckgr},   {"Latitude", latitude},
                  {"Date", date}};
    for (const auto& f : fields) {
        std::string message = ImpossibleFieldMessage(f.name, f.value);
        if (!message.empty())
            return message;
    }
    return {};
}

RECORD_BINS ShownRecordBins(int32_t n1, int32_t n2)
{
    RECORD_BINS bins;
    bins.first = n1;
    bins.last = n2;
    // An inverted range is returned as it is, even with a negative N1, so the caller still sees
    // that N2 lies below N1.
    if (n2 < n1 || n1 >= 0)
        return bins;
    bins.first = 0;
    // For bins -3 to 10 the last dropped bin is -1; for bins -9 to -4 it is -4, and the result
    // runs from 0 to -4, which is an empty range.
    const int32_t lastDropped = n2 < 0 ? n2 : -1;
    bins.message = StrFormat("Bins %d to %d lie before the first gate: ", int(n1), int(lastDropped));
    if (n2 < 0)
        bins.message += "no bins are shown.";
    else
        bins.message += StrFormat("bins 0 to %d are shown.", int(n2));
    return bins;
}
