// Texts of stored raw fields in the record table.
#include "base/DateValue.h"
#include "database/RawCellText.h"

#include <gtest/gtest.h>

TEST(RawCellText, RealsByDecimals)
{
    // With 0 decimals a half rounds upward, so 2.5 gives 3 but -2.5 gives -2. Decimals 9 selects a
    // form with three significant digits, and the other counts outside 0 to 6 tried here give an
    // empty text.
    struct Case { double v; long dec; const char* text; } cases[] = {
        {2.5, 0, "3"},       {-2.5, 0, "-2"},      {2.49, 0, "2"},   {7.5, 1, "7.5"},
        {0.25, 2, "0.25"},   {12.3456, 3, "12.346"}, {1.0, 4, "1.0000"}, {0.5, 5, "0.50000"},
        {0.000125, 6, "0.000125"}, {12345.6, 9, "1.23e+04"}, {1.0, 7, ""}, {1.0, 8, ""},
        {1.0, 10, ""}, {1.0, -1, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(FormatRawReal(c.v, c.dec), c.text) << c.v << " dec " << c.dec;
}

TEST(RawCellText, DatesTimesAndTexts)
{
    DateParts d;
    d.year = 2010; d.month = 4; d.day = 15; d.hour = 14; d.minute = 30; d.second = 5;
    const double v = DateFromParts(d);
    EXPECT_EQ(FormatRawDate(v), "2010-04-15");
    EXPECT_EQ(FormatRawTime(v), "14:30:05");
    // Cutting to the time part keeps the fraction of the day. The date then reads as day zero,
    // 1899-12-30.
    EXPECT_EQ(FormatRawTime(CutDate(v, DATE_PART_TIME)), "14:30:05");
    EXPECT_EQ(FormatRawDate(CutDate(v, DATE_PART_TIME)), "1899-12-30");
    // Only the exact upper-case word stands for a missing value; "null" is ordinary text.
    EXPECT_EQ(FormatRawText("NULL"), "");
    EXPECT_EQ(FormatRawText("null"), "null");
    EXPECT_EQ(FormatRawText("LR-7"), "LR-7");
}
