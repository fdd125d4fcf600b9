// The raw field catalogue: its three lists and the lookups by display name.
#include "database/CRFieldCatalog.h"

#include <gtest/gtest.h>
#include <set>
#include <stdexcept>

TEST(CRFieldCatalog, LookupsIgnoreCaseAndStayInTheirList)
{
    const CRFieldCatalog cat;
    // The list letter chooses the lookup: S for specific, G for general, and A for array fields.
    // An empty column means that the key isn't found in that list. Matching ignores case but
    // nothing else, so "Flashes " with its trailing space fails, and a key of one list, such as
    // TimePoint, fails in another.
    struct Case { char list; const char* key; const char* column; } cases[] = {
        {'S', "flashes", "Accumulation"}, {'S', "FLASHES", "Accumulation"},
        {'S', "Date", "StartDate"},       {'S', "Stop", "StopTime"},
        {'S', "joined", "VP1"},           {'S', "Data", "OLEData"},
        {'S', "Notes", "Comments"},       {'S', "reg number", "Reg Number"},
        {'S', "Mark", "Mark"},            {'S', "BckSc", "BckSc"}, // computed: its own name
        {'S', "ZenithArray", ""},         {'S', "TimePoint", ""},
        {'S', "", ""},                    {'S', "Flashes ", ""},
        {'S', "Accumulation", ""},        // a column name is not a key
        {'G', "nRec", "nRecords"},        {'G', "timepoint", "TimePoint"},
        {'G', "Flashes", ""},
        {'A', "ZenithArray", "ZenithArray"}, {'A', "accumulationarray", "AccumulationArray"},
        {'A', "Data", ""},
    };
    for (const Case& c : cases) {
        // Labels a failure with the list and key, for example "S:flashes", because all cases share
        // one check.
        SCOPED_TRACE(std::string(1, c.list) + ":" + c.key);
        const std::string got = c.list == 'S' ? cat.GetSpecificColumn(c.key)
                                : c.list == 'G' ? cat.GetGeneralColumn(c.key)
                                                : cat.GetArrayColumn(c.key);
        EXPECT_EQ(got, c.column);
    }
}

TEST(CRFieldCatalog, ListsHoldTheTabledDescriptors)
{
    const CRFieldCatalog cat;
    // The counts are asserted first, since the positions used below are valid only within them: 0
    // to 5, 0 to 60 and 0 to 3.
    ASSERT_EQ(cat.GetGeneralCount(), 6);
    ASSERT_EQ(cat.GetSpecificCount(), 61);
    ASSERT_EQ(cat.GetArrayCount(), 4);

    // Spot checks across the table, one row each of the kinds that differ.
    struct Row { int i; const char* display; const char* column; short type; long size, attr, dec;
                 // The rows follow this member order. Flashes, for example, is at position 7 with
                 // type 4, size 4, attributes 1 and no decimals; it is not editable, but visible
                 // and integer, with alignment 2.
                 bool edit, vis, integer; long align; } rows[] = {
        {0, "Mark", "Mark", 0, 0, 2, 0, true, true, true, 1},
        {3, "Time", "StartTime", 22, 8, 1, 0, false, true, false, 1},
        {7, "Flashes", "Accumulation", 4, 4, 1, 0, false, true, true, 2},
        {10, "BckGr", "Background", 6, 4, 1, 3, false, true, false, 2},
        {27, "Nonlinear", "Nonlinear", 6, 4, 1, 6, true, true, false, 2},
        {32, "Joined", "VP1", 10, 255, 2, 0, false, true, false, 1},
        {33, "StartDateTime", "StartDateTime", 8, 8, 1, 0, false, false, false, 1},
        {41, "Julian", "StartJulianDay", 6, 4, 1, 6, false, false, false, 1},
        {47, "IndBgd", "IndBackground", 1, 1, 1, 0, false, false, false, 1},
        {58, "Notes", "Comments", 12, 0, 2, 0, false, false, false, 1},
        {60, "Data", "OLEData", 11, 0, 2, 0, false, false, false, 1},
    };
    // Each getter is called with the same position, so a row that has moved in the catalogue shows
    // up as several failures under one display name.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.display);
        EXPECT_EQ(cat.GetSpecificDisplayName(r.i), r.display);
        EXPECT_EQ(cat.GetSpecificColumnName(r.i), r.column);
        EXPECT_EQ(cat.GetSpecificType(r.i), r.type);
        EXPECT_EQ(cat.GetSpecificSize(r.i), r.size);
        EXPECT_EQ(cat.GetSpecificAttributes(r.i), r.attr);
        EXPECT_EQ(cat.GetSpecificDecimals(r.i), r.dec);
        EXPECT_EQ(cat.IsSpecificEditable(r.i), r.edit);
        EXPECT_EQ(cat.IsSpecificVisible(r.i), r.vis);
        EXPECT_EQ(cat.IsSpecificInteger(r.i), r.integer);
        EXPECT_EQ(cat.GetSpecificAlignment(r.i), r.align);
    }

    // The record table's 33 columns are exactly the visible descriptors, and
    // they are the first 33 of the list; the computed ones have size 0.
    int visible = 0;
    // Collects display names to find repeats. They are the lookup keys, so two equal ones would
    // leave one descriptor out of reach.
    std::set<std::string> names;
    for (int i = 0; i < cat.GetSpecificCount(); ++i) {
        // A bool adds 0 or 1, which makes this a count of the visible descriptors.
        visible += cat.IsSpecificVisible(i);
        // Visibility depends on position alone: 0 to 32 are shown and 33 to 60 are hidden.
        // Inserting a descriptor in the first part therefore shifts the table's columns and breaks
        // this check.
        EXPECT_EQ(cat.IsSpecificVisible(i), i < 33) << i;
        EXPECT_TRUE(names.insert(cat.GetSpecificDisplayName(i)).second) << "duplicate " << i;
        // Type 0 marks a field that is computed and has no stored column, so its display name
        // serves as the column name too.
        if (cat.GetSpecificType(i) == 0) {
            EXPECT_EQ(cat.GetSpecificSize(i), 0);
            EXPECT_EQ(cat.GetSpecificColumnName(i), cat.GetSpecificDisplayName(i));
        }
    }
    EXPECT_EQ(visible, 33);
    // Position 5 is the last general descriptor and position 3 the last array, so these checks
    // also cover the ends of both lists.
    EXPECT_EQ(cat.GetGeneralColumnName(5), "nRecords");
    EXPECT_EQ(cat.GetGeneralType(3), 8);
    EXPECT_EQ(cat.GetGeneralSize(5), 2);
    EXPECT_EQ(cat.GetArray(3).GetType(), 4);
    EXPECT_TRUE(cat.GetArray(3).IsInteger());
}

TEST(CRFieldCatalog, PositionsOutOfRangeThrow)
{
    const CRFieldCatalog cat;
    // The first position past each end must throw, as must a negative one. With 61 specific
    // descriptors, 60 is the last valid position, which the final check confirms.
    EXPECT_THROW(cat.GetSpecific(61), std::invalid_argument);
    EXPECT_THROW(cat.GetSpecificDisplayName(-1), std::invalid_argument);
    EXPECT_THROW(cat.GetGeneralColumnName(6), std::invalid_argument);
    EXPECT_THROW(cat.GetArray(4), std::invalid_argument);
    EXPECT_NO_THROW(cat.GetSpecific(60));
}
