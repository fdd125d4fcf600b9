// The record table's cell texts are made without printf: they must be the
// texts of the raw-cell formatters for every value a raw database can hold.
#include "base/DateValue.h"
#include "database/CDaoFile.h"
#include "database/RawCellText.h"
#include "ui/RecordTableText.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

// Both sides receive the same double, so the formatter is the reference and no expected text is
// written out here. Decimals run from 0 to 9, plus -1 as a count below the normal range.
TEST(RecordTableText, RealsMatchTheFormatterForEveryDecimals)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Literals with an f suffix are rounded to single precision first and then widened, so 0.05f
    // arrives as about 0.0500000007. Values such as 2.5 at 0 decimals, 2.25 at 1 and 0.125 at 2
    // are exact binary ties, where a different rounding rule would show.
    const double values[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.5, 3.5, -2.5, 0.125, 2.25, 0.05f, 7.5f, 532.0f,
                             1064.0f, 18.0f, 1e-7f, 123456.789f, -98765.4321f, 3.4e38f, -3.4e38f, 1.17549435e-38f,
                             0.0005, 0.00049999999, 999999.5, inf, -inf, std::nan("")};
    for (long decimals : {0L, 1L, 2L, 3L, 4L, 5L, 6L, 7L, 8L, 9L, -1L})
        for (double v : values) {
            // The negated form also skips NaN, for which the comparison is false. NaN, the
            // infinities and 3.4e38f are still compared at the other decimals.
            if (decimals == 0 && !(std::fabs(v) < 2e9))
                continue; // rounding to an int is undefined there for both
            EXPECT_EQ(RecordRealText(v, decimals).toStdString(), FormatRawReal(v, decimals))
                << "value " << v << " decimals " << decimals;
        }
}

TEST(RecordTableText, DatesAndTimesMatchTheFormatter)
{
    // Day 40283 is 2010-04-15. The fraction .999994 ends about 0.52 s before midnight and .9999999
    // about 0.009 s before it, so rounding to whole seconds gives 86399 for the first but a full
    // 86400 for the second.
    const double values[] = {0.0, 1.0, 40283.25, 40283.999994, 40283.9999999, 2.5, -1.25, -693593.0,
                             -700000.0, 2958465.99, 3000000.0, std::nan(""), 36526.0 + 13.0 / 24 + 5.0 / 1440};
    for (double v : values) {
        EXPECT_EQ(RecordDateText(v).toStdString(), FormatRawDate(v)) << v;
        EXPECT_EQ(RecordTimeText(v).toStdString(), FormatRawTime(v)) << v;
    }
}

TEST(RecordTableText, CellTextsByType)
{
    // The column type picks the form: 40283.25 shows as a date under dbDate and as 06:00:00 under
    // dbTime, a quarter of a day.
    struct Case {
        CVariant value;
        short type;
        long decimals;
        const char* text;
    } const cases[] = {
        {CVariant::Bool(true), dbBoolean, 0, "TRUE"},
        {CVariant::Bool(false), dbBoolean, 0, "FALSE"},
        {CVariant::Null(), dbBoolean, 0, "FALSE"},
        {CVariant::Short(-32768), dbInteger, 0, "-32768"},
        {CVariant::Long(2147483647), dbLong, 0, "2147483647"},
        {CVariant::Float(7.5f), dbSingle, 1, "7.5"},
        {CVariant::Float(18.0f), dbSingle, 3, "18.000"},
        {CVariant::Float(1.2345e-5f), dbSingle, 9, "1.23e-05"},
        {CVariant::Float(2.5f), dbSingle, 0, "3"},
        {CVariant::Date(40283.25), dbDate, 0, "2010-04-15"},
        {CVariant::Date(40283.25), dbTime, 0, "06:00:00"},
        {CVariant::Text("MS-0117"), dbText, 0, "MS-0117"},
        {CVariant::Text("Zürich"), dbMemo, 0, "Zürich"},
        {CVariant::Null(), dbText, 0, ""}, // the engine's "NULL" shows empty
        {CVariant::Text("NULL"), dbText, 0, ""}, // as a stored "NULL" read by name does
        {CVariant::Text("NULLS"), dbText, 0, "NULLS"},
        {CVariant::Text(""), dbMemo, 0, ""},
        {CVariant::Short(12), dbText, 0, "12"}, // a value of another type: its text form
        {CVariant::Float(0.5f), dbText, 0, "5.000000e-01"},
        {CVariant::Bytes(std::vector<uint8_t>{1, 2}), dbLongBinary, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordCellText(c.value, c.type, c.decimals), QString::fromUtf8(c.text)) << c.text;
}

TEST(RecordTableText, RecordNumbersAreTheTextsOfQStringNumber)
{
    // The values sit on both sides of steps in digit count, such as 9 and 10. The lowest long has
    // no positive counterpart, so negating it would overflow; it is spelled as a subtraction
    // because its digits alone do not fit a long.
    for (long n : {0L, 7L, 9L, 10L, 99L, 100L, 9999L, 10000L, 123456789L, 2147483647L, -1L, -10L, -2147483648L,
                   9223372036854775807L, -9223372036854775807L - 1})
        EXPECT_EQ(RecordNumberText(n), QString::number(n)) << n;
}
