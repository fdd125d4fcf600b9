/*
 * Checks that StrFormat returns printf's texts whatever their length.
 */
#include "base/StrFormat.h"

#include <gtest/gtest.h>

TEST(StrFormat, GivesTheCLibraryTexts)
{
    EXPECT_EQ(StrFormat("%04d\n", 7), "0007\n");
    // The width is a minimum: six digits stay six, none are cut.
    EXPECT_EQ(StrFormat("%04d", 123456), "123456");
    EXPECT_EQ(StrFormat("%e", 3e-8), "3.000000e-08");
    EXPECT_EQ(StrFormat("%f", 50.0), "50.000000");
    EXPECT_EQ(StrFormat("%.3e", 1.0 / 3), "3.333e-01");
}

TEST(StrFormat, HandlesTextsLongerThanTheSmallBuffer)
{
    const std::string big(1000, 'x');
    EXPECT_EQ(StrFormat("<%s>", big.c_str()), "<" + big + ">");
}
