// The results field catalogue: both lists descriptor by descriptor, and
// the lookups by name.
#include "database/CPFieldCatalog.h"

#include "base/StrFormat.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

namespace {

// One expected catalogue entry. The position is stored because the Specific table skips the middle
// of the spare runs, so an index into the table is not an index into the catalogue. An empty name
// marks a spare column.
struct Desc {
    int pos;
    const char* name;
    const char* column;
    short type;
    long size, attr;
};

// Every named descriptor of the Specific list, and the ends of every run of
// spare columns.
const Desc kSpecific[] = {
    {0, "Source", "TEXT_01", 10, 255, 2},     {1, "Mode", "TEXT_03", 10, 255, 2},
    {2, "Lambda", "FLOAT_01", 6, 4, 1},       {3, "Step", "FLOAT_02", 6, 4, 1},
    {4, "Zenith", "FLOAT_03", 6, 4, 1},       {5, "Flashes", "LONG_01", 4, 4, 1},
    {6, "Left", "SHORT_01", 3, 2, 1},         {7, "Right", "SHORT_02", 3, 2, 1},
    {8, "Refferer", "SHORT_03", 3, 2, 1},     {9, "Delim", "SHORT_09", 3, 2, 1},
    {10, "Gate", "SHORT_10", 3, 2, 1},        {11, "Date", "DATE_01", 8, 8, 1},
    {12, "Time", "TIME_01", 22, 8, 1},        {13, "CDate", "DATE_03", 8, 8, 1},
    {14, "CTime", "TIME_03", 22, 8, 1},       {15, "LR", "FLOAT_08", 6, 4, 1},
    {16, "LRE", "FLOAT_09", 6, 4, 1},         {17, "RB", "FLOAT_10", 6, 4, 1},
    {18, "RMS RB", "FLOAT_11", 6, 4, 1},      {19, "RMS Mol", "FLOAT_12", 6, 4, 1},
    {20, "Integral", "FLOAT_13", 6, 4, 1},    {21, "Optim", "FLOAT_14", 6, 4, 1},
    {22, "Evaluation", "TEXT_08", 10, 255, 2}, {23, "Local", "TEXT_02", 10, 255, 2},
    {24, "Area", "TEXT_04", 10, 255, 2},      {25, "Items", "TEXT_05", 10, 255, 2},
    {26, "System", "TEXT_06", 10, 255, 2},    {27, "Original", "TEXT_07", 10, 255, 2},
    {28, "Place", "TEXT_09", 10, 255, 2},     {29, "MolTable", "TEXT_10", 10, 255, 2},
    {30, "Joined", "TEXT_11", 10, 255, 2},    {31, "Azimuth", "FLOAT_04", 6, 4, 1},
    {32, "Altitude", "FLOAT_05", 6, 4, 1},    {33, "Longitude", "FLOAT_06", 6, 4, 1},
    {34, "Latitude", "FLOAT_07", 6, 4, 1},    {35, "StartJulianDay", "FLOAT_15", 6, 4, 1},
    {36, "RD1", "SHORT_04", 3, 2, 1},         {37, "RD2", "SHORT_05", 3, 2, 1},
    {38, "RG1", "SHORT_06", 3, 2, 1},         {39, "RG2", "SHORT_07", 3, 2, 1},
    {40, "RG3", "SHORT_08", 3, 2, 1},         {41, "VersionDll", "SHORT_11", 3, 2, 1},
    {42, "Polarization", "SHORT_12", 3, 2, 1}, {43, "StopDate", "DATE_02", 8, 8, 1},
    {44, "TimePoint", "DATE_04", 8, 8, 1},    {45, "StopTime", "TIME_02", 22, 8, 1},
    {46, "Notes", "MEMO_01", 12, 0, 2},       {47, "Data", "OLE_01", 11, 0, 2},
    {48, "", "TEXT_12", 10, 255, 2},          {56, "", "TEXT_20", 10, 255, 2},
    {57, "", "FLOAT_16", 6, 4, 1},            {71, "", "FLOAT_30", 6, 4, 1},
    {72, "", "SHORT_13", 3, 2, 1},            {89, "", "SHORT_30", 3, 2, 1},
    {90, "", "DATE_05", 8, 8, 1},             {93, "", "DATE_08", 8, 8, 1},
    {94, "", "TIME_04", 22, 8, 1},            {98, "", "TIME_08", 22, 8, 1},
    {99, "", "MEMO_02", 12, 0, 2},            {100, "", "MEMO_03", 12, 0, 2},
    {101, "", "LONG_02", 4, 4, 1},            {104, "", "LONG_05", 4, 4, 1},
    {105, "", "BOOL_01", 1, 1, 1},            {112, "", "BOOL_08", 1, 1, 1},
    {113, "LidarRatio", "OLE_02", 11, 0, 2},  {114, "", "OLE_03", 11, 0, 2},
    {116, "", "OLE_05", 11, 0, 2},
};

} // namespace

// Compares both lists with literal tables, so a moved, renamed or retyped entry fails at its own
// position. The counts are asserted first because the getters throw for a position outside the
// list.
TEST(CPFieldCatalog, ListsHoldTheTabledDescriptors)
{
    const CPFieldCatalog cat;
    ASSERT_EQ(cat.GetGeneralCount(), 3);
    ASSERT_EQ(cat.GetSpecificCount(), 117);
    const Desc general[] = {{0, "FileName", "TEXT_01", 10, 255, 2}, {1, "Location", "TEXT_02", 10, 255, 2},
                            {2, "Manager", "TEXT_03", 10, 255, 2}};
    for (const Desc& d : general) {
        EXPECT_EQ(cat.GetGeneralName(d.pos), d.name);
        EXPECT_EQ(cat.GetGeneralColumnName(d.pos), d.column);
        EXPECT_EQ(cat.GetGeneralType(d.pos), d.type);
        EXPECT_EQ(cat.GetGeneralSize(d.pos), d.size);
        EXPECT_EQ(cat.GetGeneralAttributes(d.pos), d.attr);
    }
    // The trace carries position and column, since the names of spare columns are empty and would
    // not tell them apart.
    for (const Desc& d : kSpecific) {
        SCOPED_TRACE(std::to_string(d.pos) + " " + d.column);
        EXPECT_EQ(cat.GetSpecificName(d.pos), d.name);
        EXPECT_EQ(cat.GetSpecificColumnName(d.pos), d.column);
        EXPECT_EQ(cat.GetSpecificType(d.pos), d.type);
        EXPECT_EQ(cat.GetSpecificSize(d.pos), d.size);
        EXPECT_EQ(cat.GetSpecificAttributes(d.pos), d.attr);
    }
}

// The whole Specific list against the pool: every column of every kind
// exactly once, with its kind's type, size and attributes; spare columns
// consecutive within their runs.
TEST(CPFieldCatalog, SpecificListIsThePoolOfGenericColumns)
{
    const CPFieldCatalog cat;
    // What all columns with the same prefix share, and how many of them the pool holds.
    struct Kind {
        short type;
        long size, attr;
        int count;
    };
    // The counts add up to 117: 20 + 30 + 30 + 8 + 8 + 3 + 5 + 8 + 5. A new column needs its
    // kind's count raised here, as well as the literal totals in these tests.
    const std::map<std::string, Kind> pool = {
        {"TEXT", {10, 255, 2, 20}}, {"FLOAT", {6, 4, 1, 30}}, {"SHORT", {3, 2, 1, 30}},
        {"DATE", {8, 8, 1, 8}},     {"TIME", {22, 8, 1, 8}},  {"MEMO", {12, 0, 2, 3}},
        {"LONG", {4, 4, 1, 5}},     {"BOOL", {1, 1, 1, 8}},   {"OLE", {11, 0, 2, 5}},
    };
    std::set<std::string> columns, names;
    // Counts the named columns of each kind. A kind gets an entry when its first named column is
    // met, so BOOL, which has none, stays out of the map.
    std::map<std::string, int> named;
    for (int i = 0; i < cat.GetSpecificCount(); ++i) {
        const std::string c = cat.GetSpecificColumnName(i);
        SCOPED_TRACE(c);
        EXPECT_TRUE(columns.insert(c).second) << "twice";
        // A column name splits at the underscore: FLOAT_08 gives the kind FLOAT and the number 8.
        const std::string kind = c.substr(0, c.find('_'));
        // Must stop the test here, because the at() that follows would throw for an unknown kind.
        ASSERT_TRUE(pool.count(kind));
        const Kind& k = pool.at(kind);
        EXPECT_EQ(cat.GetSpecificType(i), k.type);
        EXPECT_EQ(cat.GetSpecificSize(i), k.size);
        EXPECT_EQ(cat.GetSpecificAttributes(i), k.attr);
        const int number = std::stoi(c.substr(c.find('_') + 1));
        EXPECT_GE(number, 1);
        EXPECT_LE(number, k.count);
        if (!cat.GetSpecificName(i).empty()) {
            // Names must be unique within the list, or a lookup by name could not tell two columns
            // apart. Spare columns are left out because they share the empty name.
            EXPECT_TRUE(names.insert(cat.GetSpecificName(i)).second);
            ++named[kind];
        }
        // A spare column follows the one before it in its run.
        if (i > 48 && cat.GetSpecificName(i).empty() && cat.GetSpecificName(i - 1).empty()) {
            const std::string prev = cat.GetSpecificColumnName(i - 1);
            // Where one run meets the next the kind changes, as from TEXT_20 at 56 to FLOAT_16 at
            // 57, and the numbering need not continue. Within a run it must: position 115 has to
            // be OLE_04, after OLE_03.
            if (prev.substr(0, prev.find('_')) == kind) {
                EXPECT_EQ(number, std::stoi(prev.substr(prev.find('_') + 1)) + 1);
            }
        }
    }
    // With no column seen twice and each number within its kind's count, reaching the pool's total
    // of 117 proves that none is absent.
    EXPECT_EQ(columns.size(), 117u);
    // The numbers add up to 49: positions 0 to 47, and LidarRatio, which stands apart at 113.
    // Comparing whole maps also fails if a BOOL column is given a name.
    const std::map<std::string, int> wantNamed = {{"TEXT", 11}, {"FLOAT", 15}, {"SHORT", 12}, {"DATE", 4},
                                                  {"TIME", 3},  {"MEMO", 1},   {"LONG", 1},   {"OLE", 2}};
    EXPECT_EQ(named, wantNamed);
    // The named ones are exactly 01 ... k of their kind.
    for (const auto& [kind, k] : wantNamed)
        for (int n = 1; n <= k; ++n) {
            // The number is padded to two digits to match the catalogue, so n = 3 gives TEXT_03.
            // Since the count of named columns is already fixed at k, finding 01 to k named means
            // that no later one can be.
            const std::string c = StrFormat("%s_%02d", kind.c_str(), n);
            bool found = false;
            for (int i = 0; i < cat.GetSpecificCount(); ++i)
                if (cat.GetSpecificColumnName(i) == c)
                    found = !cat.GetSpecificName(i).empty();
            // Fails both when the column is absent and when it is there without a name.
            EXPECT_TRUE(found) << c << " is named";
        }
}

// A lookup that finds nothing returns an empty column name and does not throw. Letter case is
// ignored but the rest must match exactly: "Lambda " with its trailing space fails, and so does
// "Referrer", as the catalogue spells it "Refferer". An empty name must not match a spare column,
// and TEXT_12 is a column, not a field name.
TEST(CPFieldCatalog, LookupsIgnoreCaseAndStayInTheirList)
{
    const CPFieldCatalog cat;
    struct Case {
        // Selects the list to search, S for Specific and G for General. The two reuse column
        // names, so TEXT_01 is Source in one and FileName in the other, and a lookup must not fall
        // through to the other list.
        char list;
        const char* name;
        const char* column;
    } cases[] = {
        {'S', "Lambda", "FLOAT_01"},    {'S', "lambda", "FLOAT_01"},     {'S', "LaMbDa", "FLOAT_01"},
        {'S', "LidarRatio", "OLE_02"},  {'S', "lidarratio", "OLE_02"},   {'S', "rms rb", "FLOAT_11"},
        {'S', "Refferer", "SHORT_03"},  {'S', "Local", "TEXT_02"},       {'S', "Source", "TEXT_01"},
        {'S', "StopTime", "TIME_02"},   {'S', "Time", "TIME_01"},        {'S', "Data", "OLE_01"},
        {'S', "FileName", ""},          {'S', "TEXT_12", ""},            {'S', "", ""},
        {'S', "Lambda ", ""},           {'S', "Referrer", ""},
        {'G', "FileName", "TEXT_01"},   {'G', "location", "TEXT_02"},    {'G', "MANAGER", "TEXT_03"},
        {'G', "Source", ""},            {'G', "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.list) + ":" + c.name);
        EXPECT_EQ(c.list == 'S' ? cat.GetSpecificColumn(c.name) : cat.GetGeneralColumn(c.name), c.column);
    }
}

// The valid positions run from 0 to the count less one, so 117 and 3 are the first ones past the
// end. The exception type matters: std::out_of_range does not derive from std::invalid_argument
// and would fail here.
TEST(CPFieldCatalog, PositionsOutOfRangeAreRefused)
{
    const CPFieldCatalog cat;
    for (int i : {-1, 117, 1000})
        EXPECT_THROW(cat.GetSpecific(i), std::invalid_argument) << i;
    for (int i : {-1, 3})
        EXPECT_THROW(cat.GetGeneralName(i), std::invalid_argument) << i;
}
