/*
 * Checks three functions that judge a raw record before it is shown, using tables of inputs and
 * expected messages. An empty message means that nothing is wrong, so the accepted values sit in
 * the same tables as the refused ones. ImpossibleFieldMessage judges one value by the name of its
 * field, while ImpossibleRecordMessage goes through a whole record, with latitude and date passed
 * beside it, and reports one field. ShownRecordBins does not refuse a record: it returns the bin
 * range to show and a message when bins were left out.
 */
#include "retrieval/RecordValidation.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {
// The tables also use the negated value. Printing a NaN whose sign bit is set can give "-nan", and
// the expected text is "nan" for both signs.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A record that passes every check, so a test that changes one field knows that the message comes
// from that change. Keep these values valid when a rule is added, or the cases below will report
// the wrong field.
RAW_RECORD_FIELDS GoodRecord()
{
    RAW_RECORD_FIELDS raw;
    raw.step = 7.5;
    raw.lambda = 532;
    raw.zenith = 0;
    raw.altitude = 150;
    raw.flashes = 1000;
    raw.bckgr = -3.25;
    raw.n1 = 0;
    raw.n2 = 2047;
    return raw;
}
} // namespace

// The field name selects the rule. Step and Lambda must be finite and above 0, the date fields
// must be finite and within the year range, and the other fields listed need only be finite.
// Numbers appear in messages with six significant digits, which is why 2958466 reads 2.95847e+06.
TEST(RecordValidation, FieldRules)
{
    // In the date rows the whole part counts days and the fraction is the time of day, also below
    // zero. The lower limit therefore lies just above -657435: -657434.99 still belongs to day
    // -657434 and passes, while -657435.0 is a day earlier and fails. At the upper end 2958465.999
    // passes and 2958466.0 fails.
    const struct {
        const char* field;
        double value;
        const char* message;
    } cases[] = {
        {"Step", 7.5, ""},
        {"Step", kNaN, "Step = nan is not a finite number."},
        {"Step", -kNaN, "Step = nan is not a finite number."},
        {"Step", kInf, "Step = inf is not a finite number."},
        {"Step", 0.0, "Step = 0 must be above 0."},
        {"Step", -0.0, "Step = -0 must be above 0."},
        {"Step", -7.5, "Step = -7.5 must be above 0."},
        {"Step", 1e-30, ""},
        {"Lambda", 0.0, "Lambda = 0 must be above 0."},
        {"Lambda", kNaN, "Lambda = nan is not a finite number."},
        {"Lambda", 1064, ""},
        {"Zenith", kNaN, "Zenith = nan is not a finite number."},
        {"Zenith", 0.0, ""},
        {"Zenith", -30.0, ""},
        {"BckGr", -kInf, "BckGr = -inf is not a finite number."},
        {"BckGr", -12.5, ""},
        {"BckGr", 0.0, ""},
        {"Latitude", kNaN, "Latitude = nan is not a finite number."},
        {"Latitude", -89.5, ""},
        {"Altitude", -20.0, ""},
        {"Date", 1e12, "Date = 1e+12 is outside the years 100 to 9999."},
        {"Date", kNaN, "Date = nan is not a finite number."},
        {"Date", 0.0, ""},                      // 30 December 1899
        {"Date", 45000.75, ""},
        {"Date", -657434.0, ""},                // 1 January 100
        {"Date", -657434.99, ""},               // late on 1 January 100
        {"Date", -657435.0, "Date = -657435 is outside the years 100 to 9999."},
        {"Date", 2958465.999, ""},              // 31 December 9999, just before midnight
        {"Date", 2958466.0, "Date = 2.95847e+06 is outside the years 100 to 9999."},
        {"StopDateTime", -1e7, "StopDateTime = -1e+07 is outside the years 100 to 9999."},
        {"Stop", 1e9, "Stop = 1e+09 is outside the years 100 to 9999."},
        {"Longitude", kInf, "Longitude = inf is not a finite number."},
        {"Longitude", 1e9, ""},                 // only dates have a range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.value));
        EXPECT_EQ(ImpossibleFieldMessage(c.field, c.value), c.message);
    }
}

TEST(RecordValidation, RecordNamesTheFirstImpossibleField)
{
    EXPECT_EQ(ImpossibleRecordMessage(GoodRecord(), 53.9, 45000.5), "");

    // Zero and negative values are legal for fields without a sign rule, and the negative latitude
    // passes as well.
    RAW_RECORD_FIELDS raw = GoodRecord();
    raw.zenith = -5; // valid
    raw.bckgr = 0;   // valid
    EXPECT_EQ(ImpossibleRecordMessage(raw, -10, 45000.5), "");

    raw = GoodRecord();
    raw.step = static_cast<float>(kNaN); // as the window widens a single
    EXPECT_EQ(ImpossibleRecordMessage(raw, 53.9, 45000.5), "Step = nan is not a finite number.");
    raw.lambda = 0; // Step still wins: it is checked first
    EXPECT_EQ(ImpossibleRecordMessage(raw, 53.9, 45000.5), "Step = nan is not a finite number.");
    // With Step valid again, the zero Lambda that was hidden behind it comes to light. This shows
    // that a record gets one message at a time, not a joined list.
    raw.step = 7.5;
    EXPECT_EQ(ImpossibleRecordMessage(raw, 53.9, 45000.5), "Lambda = 0 must be above 0.");

    struct Case {
        // Latitude and date are not members of the record, so the setter takes all three by
        // reference and one signature can spoil any of them. The lambdas capture nothing, which
        // lets them convert to this plain function pointer.
        void (*set)(RAW_RECORD_FIELDS&, double&, double&);
        const char* message;
    };
    const Case cases[] = {
        {[](RAW_RECORD_FIELDS& r, double&, double&) { r.zenith = kNaN; }, "Zenith = nan is not a finite number."},
        {[](RAW_RECORD_FIELDS& r, double&, double&) { r.altitude = kInf; }, "Altitude = inf is not a finite number."},
        {[](RAW_RECORD_FIELDS& r, double&, double&) { r.bckgr = kNaN; }, "BckGr = nan is not a finite number."},
        {[](RAW_RECORD_FIELDS&, double& lat, double&) { lat = kNaN; }, "Latitude = nan is not a finite number."},
        {[](RAW_RECORD_FIELDS&, double&, double& date) { date = 1e12; },
         "Date = 1e+12 is outside the years 100 to 9999."},
        {[](RAW_RECORD_FIELDS& r, double&, double&) { r.step = -7.5; }, "Step = -7.5 must be above 0."},
        {[](RAW_RECORD_FIELDS& r, double&, double&) { r.step = kInf; }, "Step = inf is not a finite number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Record, latitude and date are made anew for each case, so a value spoiled by one case
        // cannot hide the message of the next.
        RAW_RECORD_FIELDS r = GoodRecord();
        double latitude = 53.9, date = 45000.5;
        c.set(r, latitude, date);
        EXPECT_EQ(ImpossibleRecordMessage(r, latitude, date), c.message);
    }
}

TEST(RecordValidation, BinsBeforeTheFirstGateAreDroppedWithAMessage)
{
    const struct {
        // The inputs n1 and n2 are followed by the expected range. A negative first bin is raised
        // to 0 but the last is left alone, so -20 to -5 becomes 0 to -5, an empty range because
        // first exceeds last. A reversed input such as -5 to -10 comes back unchanged.
        int32_t n1, n2, first, last;
        const char* message;
    } cases[] = {
        {0, 2047, 0, 2047, ""},
        {10, 20, 10, 20, ""},
        {5, 5, 5, 5, ""},
        {-32768, 32767, 0, 32767, "Bins -32768 to -1 lie before the first gate: bins 0 to 32767 are shown."},
        {-1, 0, 0, 0, "Bins -1 to -1 lie before the first gate: bins 0 to 0 are shown."},
        {-20, -5, 0, -5, "Bins -20 to -5 lie before the first gate: no bins are shown."},
        {-7, -1, 0, -1, "Bins -7 to -1 lie before the first gate: no bins are shown."},
        {20, 10, 20, 10, ""},   // N2 below N1: the window's own error
        {-5, -10, -5, -10, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n1) + " " + std::to_string(c.n2));
        const RECORD_BINS b = ShownRecordBins(c.n1, c.n2);
        EXPECT_EQ(b.first, c.first);
        EXPECT_EQ(b.last, c.last);
        EXPECT_EQ(b.message, c.message);
        // A message is due exactly when the range is in order and starts below 0. For -1 to 0 both
        // sides are false; for -5 to -10 the second condition holds and the message must be empty.
        EXPECT_EQ(b.message.empty(), c.n1 >= 0 || c.n2 < c.n1);
    }
}
