// The station list and its stations.ini.
#include "tests/database/jet/JetTestUtil.h"

#include "base/CIniEx.h"
#include "retrieval/CStationList.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

using jettest::TempDir;

namespace {

// Binary mode keeps line ends as stored, so files compare byte for byte; a file that can't be
// opened reads as an empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before a list
// opens the file.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(CStationList, BuiltInsAreEightLowerCaseCodesOfCityCountryNames)
{
    const auto& b = CStationList::BuiltIns();
    ASSERT_EQ(b.size(), 8u);
    bool sample = false;
    std::set<std::string> codes;
    for (const auto& s : b) {
        SCOPED_TRACE(s.code);
        EXPECT_TRUE(std::regex_match(s.code, std::regex("[a-z]{2}")));
        EXPECT_TRUE(std::regex_match(s.name, std::regex("[^,]+, [^,]+")));
        // insert() reports false for a code already in the set, so a repeated code fails here.
        EXPECT_TRUE(codes.insert(s.code).second);
        sample = sample || std::string(s.code) == "ms";
    }
    EXPECT_TRUE(sample) << "the sample raw database's station";
}

TEST(CStationList, WithoutAFileItIsCreatedWithTheBuiltIns)
{
    TempDir tmp;
    const std::string path = tmp.File("stations.ini");
    const CStationList list(path);
    ASSERT_EQ(list.GetCount(), 8);
    CIniEx ini;
    ASSERT_TRUE(ini.Open(path));
    std::vector<std::string> keys;
    ini.GetKeysInSection("STATIONS", keys);
    ASSERT_EQ(keys.size(), 8u);
    // One index ties three orders together: the keys in the file, the built-in table and the
    // loaded list.
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i], CStationList::BuiltIns()[i].code);
        EXPECT_EQ(ini.GetValue("STATIONS", keys[i], "?"), CStationList::BuiltIns()[i].name);
        EXPECT_EQ(list.GetAt(int(i)).GetCode(), keys[i]);
    }
    // The program's sample file is the same list.
    EXPECT_EQ(ReadText(std::string(ORV_SOURCE_DIR) + "/samples/stations.ini"), ReadText(path));
}

TEST(CStationList, FileStationsFollowTheBuiltInsUnlessTheirCodeIsKnown)
{
    TempDir tmp;
    const std::string path = tmp.File("stations.ini");
    // Of the five [STATIONS] entries, MS clashes with the built-in ms and QQ with the qq above it,
    // as codes match without regard to case. That leaves three to add, 8 + 3 = 11; the qq under
    // [OTHER] must not count.
    const std::string text = "[OTHER]\nqq=Not a station\n\n[STATIONS]\nMS=Imposter, Nowhere\nqq=Quarry Bay, Coastland\n"
                             "nn=\nQQ=Second Quarry, Coastland\nlong=" + std::string(300, 'x') + "\n";
    WriteText(path, text);
    const CStationList list(path);
    EXPECT_EQ(ReadText(path), text) << "an existing file is not rewritten";
    ASSERT_EQ(list.GetCount(), 11);
    EXPECT_EQ(list.GetAt(8).GetCode(), "qq");
    EXPECT_EQ(list.GetAt(9).GetCode(), "nn");
    EXPECT_EQ(list.GetAt(10).GetCode(), "long");
    // The last code is a two-byte UTF-8 letter and a digit; its literal is split because the 1
    // would otherwise be read as part of the hex escape.
    struct Case {
        const char* code;
        const char* name;
    } cases[] = {
        {"ms", "Marsden Hill, Estmark"}, {"MS", "Marsden Hill, Estmark"}, {"Ms", "Marsden Hill, Estmark"},
        {"qq", "Quarry Bay, Coastland"}, {"QQ", "Quarry Bay, Coastland"}, {"nn", ""},
        {"zz", "Unknown"},               {"", "Unknown"},                 {"m", "Unknown"},
        {"\xc3\x9c" "1", "Unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.GetName(c.code), c.name) << c.code;
        // nn has an empty name but is still contained; only "Unknown" stands for an absent code.
        EXPECT_EQ(list.Contains(c.code), std::string(c.name) != "Unknown") << c.code;
    }
    // The 300 characters in the file are cut to kMaxNameLength.
    EXPECT_EQ(list.GetName("long"), std::string(CStationList::kMaxNameLength, 'x'));
}

// With its folder missing, the file can be neither read nor created, yet the list must still be
// usable.
TEST(CStationList, AnUnwritableFolderLeavesTheBuiltIns)
{
    const CStationList list("/nonexistent-folder/stations.ini");
    EXPECT_EQ(list.GetCount(), 8);
    EXPECT_EQ(list.GetName("ms"), "Marsden Hill, Estmark");
}
