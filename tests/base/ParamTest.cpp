#include "retrieval/ParamEntry.h"

#include <gtest/gtest.h>

// The layout itself is checked at compile time in Param.h; here the
// zero state of a new entry.
TEST(ParamEntry, NewEntryIsZeroExceptItsNineRangeValues)
{
    _PARAM_ENTRY e;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&e.param);
    for (size_t i = 0; i < sizeof e.param; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    ASSERT_EQ(e.range.size(), 9u);
    for (double v : e.range)
        EXPECT_EQ(v, -1.0);
    EXPECT_EQ(e.notes[0], '\0');
    EXPECT_EQ(e.notes[1999], '\0');
    EXPECT_EQ(e.bProcessed, 0);
    EXPECT_EQ(e.pSignal, nullptr);
    EXPECT_TRUE(e.signal.empty());
    EXPECT_EQ(sizeof(_PARAM), 376u);
}
