#pragma once
// Waiting for a widget's state in a GoogleTest. Qt's QTRY_* macros report a
// failure to the Qt test framework, which a GoogleTest never hears of: they
// return silently. These wait while events are processed, then check with
// GoogleTest.
#include <QTest>
#include <gtest/gtest.h>

#define ORV_TRY_EQ(actual, expected)                                                 \
    do {                                                                             \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, 5000);         \
        EXPECT_EQ(actual, expected);                                                 \
    } while (0)
