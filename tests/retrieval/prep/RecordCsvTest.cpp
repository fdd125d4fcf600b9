// The selected record's profiles as CSV text.
#include "retrieval/RecordCsv.h"
#include "tests/support/CsvCells.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

TEST(RecordCsv, HeaderNamesEveryColumnWithItsUnitAndCellsReadBackExactly)
{
    const std::vector<RECORD_CSV_COLUMN> cols = {
        {"signal", "counts", 10, {1.0 / 3.0, 2.0, -0.5, 1e-300}},
        {"backscatter", "m^-1 sr^-1", 11, {2.5e-6, NAN}},
    };
    const auto rows = CsvCells(FormatRecordCsv(cols, 7.5));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"bin", "distance (m)", "signal (counts)", "backscatter (m^-1 sr^-1)"}));
    for (size_t r = 1; r < rows.size(); ++r) {
        SCOPED_TRACE(r);
        ASSERT_EQ(rows[r].size(), 4u);
        const int bin = 9 + static_cast<int>(r);
        EXPECT_EQ(std::atoi(rows[r][0].c_str()), bin);
        EXPECT_EQ(std::strtod(rows[r][1].c_str(), nullptr), bin * 7.5);
        EXPECT_EQ(std::strtod(rows[r][2].c_str(), nullptr), cols[0].values[r - 1]);
    }
    // The backscatter covers bins 11 and 12 only.
    EXPECT_EQ(rows[1][3], "");
    EXPECT_EQ(std::strtod(rows[2][3].c_str(), nullptr), 2.5e-6);
    EXPECT_EQ(rows[3][3], "nan");
    EXPECT_EQ(rows[4][3], "");
}

TEST(RecordCsv, EdgeCases)
{
    // No values at all: the header row alone.
    EXPECT_EQ(FormatRecordCsv({{"signal", "counts", 0, {}}}, 7.5), "bin,distance (m),signal (counts)\n");
    // A column name with a comma is quoted; a column without a unit has no brackets.
    const std::string t = FormatRecordCsv({{"a,b", "", 3, {1}}, {"ratio", "sr", 3, {40}}}, 1.0);
    EXPECT_EQ(t, "bin,distance (m),\"a,b\",ratio (sr)\n3,3,1,40\n");
    // Disjoint columns: every bin between them gets a row with empty cells.
    const auto rows = CsvCells(FormatRecordCsv({{"x", "", 0, {1}}, {"y", "", 3, {2}}}, 1.0));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[2], (std::vector<std::string>{"1", "1", "", ""}));
}
