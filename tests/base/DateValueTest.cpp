/*
 * Checks the conversion between calendar parts and day counts in both directions, and the cutting
 * of a day count to its date or its time. Day 0 is 30 December 1899 and the fraction is the time
 * of day.
 */
#include "base/DateValue.h"

#include <gtest/gtest.h>

TEST(DateValue, KnownDatesMapToDayCounts)
{
    struct Case {
        DateParts parts;
        double value;
    } cases[] = {
        {{1899, 12, 30, 0, 0, 0}, 0.0},
        {{1900, 1, 1, 0, 0, 0}, 2.0},
        {{2000, 1, 1, 12, 0, 0}, 36526.5},
        {{1899, 12, 29, 6, 0, 0}, -1.25}, // before the epoch the fraction is still the time
        {{2010, 4, 15, 14, 30, 5}, 40283.0 + (14 * 3600 + 30 * 60 + 5) / 86400.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(DateFromParts(c.parts), c.value, 1e-9) << c.parts.year;
        // For -1.25 the whole part gives 29 December and the fraction, taken without its sign,
        // gives 06:00, not 18:00 of the day before.
        const DateParts back = DateToParts(c.value);
        EXPECT_EQ(back.year, c.parts.year);
        EXPECT_EQ(back.month, c.parts.month);
        EXPECT_EQ(back.day, c.parts.day);
        EXPECT_EQ(back.hour, c.parts.hour);
        EXPECT_EQ(back.minute, c.parts.minute);
        EXPECT_EQ(back.second, c.parts.second);
    }
}

TEST(DateValue, CutKeepsTheRequestedPart)
{
    const double v = DateFromParts({2010, 4, 15, 14, 30, 5});
    const double timeOnly = CutDate(v, DATE_PART_TIME);
    EXPECT_NEAR(timeOnly, (14 * 3600 + 30 * 60 + 5) / 86400.0, 1e-9);
    const DateParts t = DateToParts(timeOnly);
    EXPECT_EQ(t.year, 1899);
    EXPECT_EQ(t.day, 30);
    EXPECT_EQ(t.second, 5);
    EXPECT_DOUBLE_EQ(CutDate(v, DATE_PART_DATE), 40283.0);
    EXPECT_DOUBLE_EQ(CutDate(v, DATE_PART_ALL), v);
    EXPECT_DOUBLE_EQ(CutDate(v, 0), v);
    // The cut goes towards zero; rounding down would give -2, the wrong day.
    EXPECT_DOUBLE_EQ(CutDate(-1.25, DATE_PART_DATE), -1.0);
}
