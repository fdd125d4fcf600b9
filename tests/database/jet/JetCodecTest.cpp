// The engine's encodings: text, index keys, the header mask, rows, and
// usage maps as they grow.
#include "JetTestUtil.h"

#include "database/CDaoException.h"
#include "database/jet/CJetBytes.h"
#include "database/jet/CJetCursor.h"
#include "database/jet/CJetDataPage.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetHeader.h"
#include "database/jet/CJetIndexLeaf.h"
#include "database/jet/CJetRc4.h"
#include "database/jet/CJetRowCodec.h"
#include "database/jet/CJetTable.h"
#include "database/jet/CJetTextCodec.h"
#include "database/jet/CJetUsageMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

using namespace jettest;
using Bytes = std::vector<uint8_t>;

// Pins the engine's byte formats with literal bytes and round trips. The text, header, index and
// row tests call the codecs directly on buffers in memory and feed encoded bytes back to the
// decoder where there is one. The cursor and usage map tests instead write a database into a
// TempDir, let the writing objects go out of scope and reopen the file, so that what they check
// came through the file. Each test builds its own data and shares nothing with the others. Damaged
// rows must end in a CDaoException or in slices that stay within the buffer.
TEST(JetTextCodec, EncodesCompressedWhenEveryCharacterFitsOneByte)
{
    struct Case { std::string text; bool allow; Bytes bytes; };
    // Compression has to save bytes: the FF FE marker costs two and each character then takes one,
    // so "abc" needs 5 bytes against 6, while "ab" would need 4 either way. A leading U+FEFF is
    // itself FF FE in UCS-2 and would read as the marker, so the real marker comes first, then a
    // 00 to switch to two-byte units, FF FE as data, and a 00 to switch back. That literal is
    // split because a and b would otherwise extend the hex escape.
    const Case cases[] = {
        {"abc", true, {0xFF, 0xFE, 'a', 'b', 'c'}},
        {"ab", true, {'a', 0, 'b', 0}},                                   // two characters stay plain
        {"abc", false, {'a', 0, 'b', 0, 'c', 0}},
        {"äöü", true, {0xFF, 0xFE, 0xE4, 0xF6, 0xFC}},
        {"Мир", true, {0x1C, 0x04, 0x38, 0x04, 0x40, 0x04}},             // outside one byte: plain UCS-2
        {"", true, {}},
        {"\xEF\xBB\xBF" "ab", true, {0xFF, 0xFE, 0x00, 0xFF, 0xFE, 0x00, 'a', 'b'}},  // leading U+FEFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CJetTextCodec::EncodeJet4(c.text, c.allow), c.bytes) << c.text;
        EXPECT_EQ(CJetTextCodec::DecodeJet4(c.bytes.data(), c.bytes.size()), c.text) << c.text;
    }
    // As plain UCS-2 this takes 1025 * 2 = 2050 bytes; compressed it would take 1027, so the size
    // alone tells which form was chosen.
    std::string longText(1025, 'x');   // over 1024 characters: plain
    EXPECT_EQ(CJetTextCodec::EncodeJet4(longText, true).size(), 2050u);
}

TEST(JetTextCodec, DecodesToggledSegmentsAndCodePages)
{
    // After the marker, each 00 byte switches between one-byte and two-byte characters: A is one
    // byte, 3A 04 and 3B 04 are the units U+043A and U+043B, and B is one byte again.
    const Bytes mixed = {0xFF, 0xFE, 'A', 0x00, 0x3A, 0x04, 0x3B, 0x04, 0x00, 'B'};
    EXPECT_EQ(CJetTextCodec::DecodeJet4(mixed.data(), mixed.size()), "Aкл" "B");
    // 0x80 and 0x9F are control codes in Latin-1 but € and Ÿ in code page 1252, so a decoder that
    // merely widens bytes fails here.
    const Bytes cp = {'a', 0x80, 0xE4, 0x9F};
    EXPECT_EQ(CJetTextCodec::DecodeCodePage(cp.data(), cp.size(), 1252), "a€äŸ");
    EXPECT_EQ(CJetTextCodec::Utf16Length("a漢😀"), 4u);   // a surrogate pair counts twice
    EXPECT_EQ(CJetTextCodec::Utf16ToUtf8(CJetTextCodec::Utf8ToUtf16("a漢😀")), "a漢😀");
    // A byte that cannot begin a UTF-8 sequence becomes U+FFFD, and decoding goes on with the next
    // byte, so the x survives.
    EXPECT_EQ(CJetTextCodec::Utf16ToUtf8(CJetTextCodec::Utf8ToUtf16("\xFF" "x")), "\xEF\xBF\xBD" "x");
}

TEST(JetHeaderMask, IsTheRc4KeystreamOfTheFixedKey)
{
    uint8_t page[0x100] = {};
    // The mask is applied by XOR, so a zeroed page ends up holding the keystream itself, which can
    // be compared with known bytes.
    CJetHeader::Mask(page, false);
    const Bytes start = {0xB5, 0x6F, 0x03, 0x62, 0x61, 0x08, 0xC2, 0x55, 0xEB, 0xA9};
    EXPECT_TRUE(std::equal(start.begin(), start.end(), page + 0x18));
    // The masked range runs from 0x18 up to, but not including, 0x98; the bytes on either side
    // must stay as they were.
    EXPECT_EQ(page[0x17], 0);
    EXPECT_EQ(page[0x98], 0);    // Jet 4 masks 128 bytes
    // A second pass restores the original bytes, so one function both masks and unmasks. It would
    // fail if any keystream state carried over from the first call.
    CJetHeader::Mask(page, false);
    EXPECT_TRUE(std::all_of(page, page + 0x100, [](uint8_t b) { return b == 0; }));
}

TEST(JetIndexKeys, EncodeAsTheCatalogueStoresThem)
{
    Bytes k;
    CJetIndexLeaf::AppendInteger(k, 0x0F000000, 4, true);
    CJetIndexLeaf::AppendText(k, "Tables", true);
    // Each column starts with 0x7F. The integer follows with its high byte first and its sign bit
    // flipped, so 0x0F000000 becomes 8F 00 00 00. The text gives one byte for each of its six
    // letters and ends with 01 00.
    EXPECT_EQ(k, (Bytes{0x7F, 0x8F, 0x00, 0x00, 0x00, 0x7F, 0x6D, 0x4A, 0x4C, 0x5E, 0x51, 0x6B, 0x01, 0x00}));
    Bytes a, b;
    CJetIndexLeaf::AppendText(a, "msysobjects", true);
    CJetIndexLeaf::AppendText(b, "MSysObjects  ", true);   // case and trailing spaces ignored
    EXPECT_EQ(a, b);
    EXPECT_FALSE(CJetIndexLeaf::TextIndexable("Bad'Name"));
    EXPECT_FALSE(CJetIndexLeaf::TextIndexable("Мир"));
    // keys sort like the values they encode
    const double reals[] = {-1e30, -2.5, -1e-300, 0.0, 1e-300, 3.0, 7e12};
    // Both 32-bit limits and the step from -1 to 0 are included because signed order is easily
    // lost in bytes: with the sign bit flipped, -1 becomes 7F FF FF FF and sorts below 0, which
    // becomes 80 00 00 00.
    const int64_t ints[] = {-2147483648LL, -5, -1, 0, 1, 2, 2147483647LL};
    // Seven values give six neighbouring pairs. Comparing the vectors compares unsigned bytes from
    // the left, which is the order a key has to keep.
    for (int i = 0; i + 1 < 7; ++i) {
        Bytes x, y, p, q;
        CJetIndexLeaf::AppendReal(x, reals[i], false, true);
        CJetIndexLeaf::AppendReal(y, reals[i + 1], false, true);
        EXPECT_LT(x, y) << reals[i];
        CJetIndexLeaf::AppendInteger(p, ints[i], 4, true);
        CJetIndexLeaf::AppendInteger(q, ints[i + 1], 4, true);
        EXPECT_LT(p, q) << ints[i];
        Bytes dp, dq;   // descending reverses the order
        CJetIndexLeaf::AppendInteger(dp, ints[i], 4, false);
        CJetIndexLeaf::AppendInteger(dq, ints[i + 1], 4, false);
        EXPECT_GT(dp, dq) << ints[i];
    }
}

TEST(JetIndexLeaf, BuildsAndParsesEntries)
{
    const JetFormat fmt = JetFormat::Jet4();
    std::vector<Bytes> entries;
    for (int i = 0; i < 50; ++i) {
        Bytes e;
        // The integer takes 5 bytes, a 0x7F and four of value, and the row pointer takes 4 more,
        // so each entry is 9 bytes long. The keys 0, 3, 6 and so on are already in ascending
        // order.
        CJetIndexLeaf::AppendInteger(e, i * 3, 4, true);
        CJetIndexLeaf::AppendRowPointer(e, 14, uint8_t(i));
        entries.push_back(e);
    }
    auto page = CJetIndexLeaf::Build(fmt, 2, entries);
    ASSERT_TRUE(page);
    // The word at offset 2 is the free space: 4096 less the 480 bytes before the entries and less
    // 50 * 9 = 450 leaves 3166. Entries are stored whole here, without sharing a common prefix.
    EXPECT_EQ(JetU16(page->data(), 2), 4096u - 0x1E0 - 50 * 9);
    EXPECT_EQ(CJetIndexLeaf::Entries(*page, fmt, "leaf"), entries);
    // 500 entries of 9 bytes need 4500 bytes, but only 4096 - 480 = 3616 are there; Build then
    // returns nothing instead of a partly filled page.
    std::vector<Bytes> many(500, Bytes(9, 0x11));
    EXPECT_FALSE(CJetIndexLeaf::Build(fmt, 2, many));   // more than a page holds
}

TEST(JetRowCodec, EncodedRowsCrackToTheirValues)
{
    // Fixed, variable and boolean columns are interleaved, so a column's place in the definition
    // differs from its place among the fixed or the variable ones, and a mix-up of the two shows.
    CJetTableDef def = CJetTableDef::Design("T", {
        {"L", JET_LONG, 4, 0x03, 0}, {"T1", JET_TEXT, 510, 0x02, 1}, {"B", JET_BOOL, 1, 0x03, 0},
        {"D", JET_DOUBLE, 8, 0x03, 0}, {"T2", JET_TEXT, 510, 0x02, 1}, {"B2", JET_BOOL, 1, 0x03, 0}}, 0x4E);
    const JetFormat fmt = JetFormat::Jet4();
    using Cell = std::optional<Bytes>;
    // The cells are raw column bytes. A boolean has no bytes of its own: an empty cell means true
    // and nullopt means false. For T1 in the last row the empty cell is an empty text, which must
    // stay distinct from NULL.
    const std::vector<std::vector<Cell>> rows = {
        {Bytes{1, 0, 0, 0}, Bytes{'x', 0}, Bytes{}, Bytes(8, 0x40), Bytes{'y', 0, 'z', 0}, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, Bytes{}},
        {Bytes{9, 9, 9, 9}, Bytes{}, std::nullopt, std::nullopt, Bytes{'q', 0}, std::nullopt},
    };
    for (const auto& values : rows) {
        Bytes row = CJetRowCodec::EncodeJet4(def, values);
        std::vector<JetFieldSlice> slices;
        CJetRowCodec::Crack(fmt, def, row.data(), uint32_t(row.size()), slices, "row");
        for (size_t c = 0; c < values.size(); ++c) {
            EXPECT_EQ(slices[c].present, values[c].has_value()) << c;
            // A boolean's value is its presence, checked above, so there are no bytes to compare.
            if (values[c] && def.columns[c].type != JET_BOOL) {
                EXPECT_EQ(Bytes(slices[c].data, slices[c].data + slices[c].size), *values[c]) << c;
            }
        }
        // a row cut short never cracks into bytes outside it
        for (uint32_t cut = 0; cut < row.size(); ++cut) {
            // Both outcomes are accepted for a cut row: an exception, or slices that end at or
            // before the cut. The slices are looked at only when Crack returned, since a throw may
            // leave them half filled.
            try {
                CJetRowCodec::Crack(fmt, def, row.data(), cut, slices, "row");
                for (const auto& s : slices) {
                    // An empty slice has no bytes to read, so its pointer is not checked.
                    if (s.size) {
                        EXPECT_LE(s.data + s.size, row.data() + cut);
                    }
                }
            } catch (const CDaoException&) {
            }
        }
    }
}

// Rows whose columns reach past their own area fail, naming the first such
// column in the definition's order: a fixed column past a short fixed area,
// a variable column whose offsets point past the variable area.
TEST(JetRowCodec, ColumnsOutsideTheirRowFailNamingTheFirstOne)
{
    const JetFormat fmt = JetFormat::Jet4();
    // L takes 4 bytes and D 8, so a full fixed area is 12 bytes; an area of 4 holds L and leaves
    // nothing for D.
    const CJetTableDef fixedOnly = CJetTableDef::Design("T", {{"L", JET_LONG, 4, 0x03, 0}, {"D", JET_DOUBLE, 8, 0x03, 0}}, 0x4E);
    const CJetTableDef textThenDouble =
        CJetTableDef::Design("T", {{"V", JET_TEXT, 510, 0x02, 1}, {"D", JET_DOUBLE, 8, 0x03, 0}}, 0x4E);
    // A Jet 4 row: column count, fixed area and variable data, the offsets
    // (last slot first), the variable count, the null mask.
    auto row = [](const Bytes& area, const std::vector<uint16_t>& offsets, uint8_t mask) {
        Bytes r = {2, 0};
        r.insert(r.end(), area.begin(), area.end());
        // Counts down with an unsigned index: the test comes before the decrement, so the body
        // still runs for slot 0 and the loop ends without wrapping.
        for (size_t i = offsets.size(); i-- > 0;) {
            r.push_back(uint8_t(offsets[i]));
            r.push_back(uint8_t(offsets[i] >> 8));
        }
        if (!offsets.empty()) {
            // There is one offset more than there are variable columns, because the last one marks
            // the end of the data: {10, 200} describes a single column that claims bytes 10 to
            // 200.
            r.push_back(uint8_t(offsets.size() - 1));
            r.push_back(0);
        }
        r.push_back(mask);
        return r;
    };
    struct Case {
        const char* name;
        const CJetTableDef& def;
        Bytes bytes;
        const char* error;   // nullptr: cracks
    };
    // Offsets count from the start of the row, so after the 2-byte column count an 8-byte fixed
    // area ends at 10, and a 4-byte one at 6. A set mask bit means the column has a value: 0x03
    // sets both, 0x01 makes the second column NULL and 0x02 the first. A NULL column is not range
    // checked, which is why the last case names the fixed column although the offsets are still
    // wrong.
    const Case cases[] = {
        {"fixed area holds both", fixedOnly, row(Bytes(12, 1), {}, 0x03), nullptr},
        {"second fixed column past a short fixed area", fixedOnly, row(Bytes(4, 1), {}, 0x03), "fixed column outside the row"},
        {"a NULL column past it is not read", fixedOnly, row(Bytes(4, 1), {}, 0x01), nullptr},
        {"variable column past the variable area", textThenDouble, row(Bytes(8, 1), {10, 200}, 0x03),
         "variable column outside the row"},
        {"both, the variable column first", textThenDouble, row(Bytes(4, 1), {6, 200}, 0x03),
         "variable column outside the row"},
        {"both, the variable column NULL", textThenDouble, row(Bytes(4, 1), {6, 200}, 0x02), "fixed column outside the row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<JetFieldSlice> slices;
        try {
            CJetRowCodec::Crack(fmt, c.def, c.bytes.data(), uint32_t(c.bytes.size()), slices, "row");
            // Reached only when Crack returned, so a case that names an error fails here.
            EXPECT_EQ(c.error, nullptr);
            for (const auto& sl : slices) {
                if (sl.size) {
                    EXPECT_LE(sl.data + sl.size, c.bytes.data() + c.bytes.size());
                }
            }
        } catch (const CDaoException& e) {
            // This has to stop the test, because the search below must not be given a null
            // pointer.
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

// Decoding into a string that already holds text replaces it; plain UCS-2
// takes a short path for ASCII and the full conversion otherwise.
TEST(JetTextCodec, DecodesIntoAReusedString)
{
    struct Case { Bytes bytes; std::string text; };
    // Units are little-endian, so 3D D8 is the high surrogate D83D; with DE00 after it the pair
    // gives one four-byte UTF-8 character, alone it gives U+FFFD. The text with a NUL is built
    // with its length, since a bare literal would end at the NUL.
    const Case cases[] = {
        {{'a', 0, 'b', 0, 'c', 0}, "abc"},
        {{'a', 0, 0, 0, 'b', 0}, std::string("a\0b", 3)},               // a NUL code unit stays
        {{'a', 0, 'b'}, "a"},                                             // odd trailing byte dropped
        {{'a', 0, 0x3A, 0x04}, "a\xD0\xBA"},                            // ASCII, then Cyrillic
        {{0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},               // surrogate pair
        {{0x3D, 0xD8}, "\xEF\xBF\xBD"},                                 // lone surrogate
        {{0xFF, 0xFE, 'x', 'y'}, "xy"},
        {{0xFF, 0xFE, 'x', 0xE4}, "x\xC3\xA4"},
        {{}, ""},
    };
    // Longer than any expected text and not reset between cases, so a decoder that appends or
    // fails to shorten the string leaves visible remains.
    std::string out(300, '#');
    for (const auto& c : cases) {
        CJetTextCodec::DecodeJet4(c.bytes.data(), c.bytes.size(), out);
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(CJetTextCodec::DecodeJet4(c.bytes.data(), c.bytes.size()), c.text);
    }
}

// A cursor reuses its values from row to row: a NULL, a shorter text or a
// shorter binary after a longer one shows nothing of the previous row.
TEST(JetCursor, ValuesOfOneRowNeverLeakIntoTheNext)
{
    TempDir tmp;
    const std::string path = tmp.File("reuse.mdb");
    // The order matters: long values first, then NULLs, then shorter ones, so remains of the first
    // row would show in either of the others. 9000 bytes do not fit in one 4096-byte page.
    const std::vector<std::vector<CJetValue>> rows = {
        {CJetValue::MakeText("a rather long station name"), CJetValue::MakeBinary(Bytes(9000, 0xAB)),
         CJetValue::MakeText("memo text"), CJetValue::MakeReal(CJetValue::Double, 1.5)},
        {CJetValue::MakeNull(), CJetValue::MakeNull(), CJetValue::MakeNull(), CJetValue::MakeNull()},
        {CJetValue::MakeText("ab"), CJetValue::MakeBinary(Bytes{1, 2, 3}), CJetValue::MakeText(""),
         CJetValue::MakeReal(CJetValue::Double, -2)},
    };
    {
        auto db = CJetDatabase::Create(path);
        auto table = db->CreateTable("T", {{"S", JET_TEXT, 510, 0x02, 1}, {"B", JET_OLE, 0, 0x02, 0},
                                           {"M", JET_MEMO, 0, 0x02, 1}, {"D", JET_DOUBLE, 8, 0x03, 0}});
        for (const auto& r : rows)
            table->AppendRow(r);
    }
    auto db = CJetDatabase::Open(path);
    auto table = db->OpenTable("T");
    CJetCursor cur(*table);
    size_t n = 0;
    for (cur.MoveTo(0); !cur.IsEOF(); cur.MoveNext(), ++n) {
        // Stops before rows[n] is read out of range if the cursor returns too many rows; the check
        // after the loop catches too few.
        ASSERT_LT(n, rows.size());
        for (size_t c = 0; c < rows[n].size(); ++c) {
            const CJetValue& v = cur.Value(c);
            const CJetValue& want = rows[n][c];
            EXPECT_EQ(v.kind, want.kind) << n << "/" << c;
            // All fields are compared, not only the one the kind uses, so a NULL that still
            // carried the text or the 1.5 of the row before would fail.
            EXPECT_EQ(v.text, want.text) << n << "/" << c;
            EXPECT_EQ(v.bytes, want.bytes) << n << "/" << c;
            EXPECT_EQ(v.d, want.d) << n << "/" << c;
            EXPECT_EQ(v.i, want.i) << n << "/" << c;
        }
    }
    EXPECT_EQ(n, rows.size());
}

// The global map starts inline (512 pages) and becomes a reference map as
// the file grows; every page of the file stays marked in use, table maps
// list exactly the table's data pages.
TEST(JetUsageMap, GlobalMapTurnsIntoAReferenceMapAsTheFileGrows)
{
    TempDir tmp;
    const std::string path = tmp.File("grow.mdb");
    {
        auto db = CJetDatabase::Create(path);
        auto table = db->CreateTable("T", {{"N", JET_LONG, 4, 0x03, 0}, {"Blob", JET_OLE, 0, 0x02, 0}});
        // A blob of 16000 bytes needs at least four 4096-byte pages, so 150 of them take 600 pages
        // or more and carry the file past the 512 that the inline map covers.
        for (int i = 0; i < 150; ++i) {
            std::vector<CJetValue> v = {CJetValue::MakeInt(CJetValue::Long, i),
                                        CJetValue::MakeBinary(Bytes(16000, uint8_t(i)))};
            table->AppendRow(v);
        }
    }
    auto db = CJetDatabase::Open(path);
    // Without this size the map might still be inline and the checks below would say nothing about
    // the change of type.
    ASSERT_GT(db->File().PageCount(), 600u);
    CJetUsageMap global(db->File(), db->Format(), JetPgRow(1, 0), "global");
    EXPECT_EQ(global.Type(), 1);
    EXPECT_TRUE(global.Pages(true).empty());   // no page inside the file is free
    auto table = db->OpenTable("T");
    EXPECT_EQ(table->RowCount(), 150u);
    CJetUsageMap owned(db->File(), db->Format(), table->Def().ownedMap, "T");
    for (uint32_t p : owned.Pages()) {
        auto page = db->File().Page(p);
        // The first byte marks a data page and the number at offset 4 is the table's first
        // definition page, so a page of another kind or another table in the map is noticed.
        EXPECT_EQ((*page)[0], 0x01);
        EXPECT_EQ(JetU32(page->data(), 4), table->Def().pages.front());
    }
    // the long-value pages are in the column's own map
    const JetColumn& blob = table->Columns()[1];
    // The blob's pages are tracked apart from the table's own, so the column must have a map
    // before it can be opened.
    ASSERT_NE(blob.lvOwnedMap, 0u);
    CJetUsageMap lv(db->File(), db->Format(), blob.lvOwnedMap, "Blob");
    std::vector<uint32_t> lvPages = lv.Pages();
    // A loose lower bound of three pages for each blob; the loop below checks that each page
    // carries the LVAL tag at offset 4, where the table's data pages hold their owner.
    EXPECT_GE(lvPages.size(), 150u * 3);
    for (uint32_t p : lvPages)
        EXPECT_EQ(std::memcmp(db->File().Page(p)->data() + 4, "LVAL", 4), 0);
}

// Plain UCS-2 and code-page text read the same whatever the length and
// wherever the first non-ASCII character lies (the ASCII stretch before it
// is taken several units at a time).
TEST(JetTextCodec, TextWithANonAsciiCharacterAnywhereReadsAsItsCharacters)
{
    for (size_t n = 0; n <= 19; ++n) {
        for (size_t at = 0; at <= n; ++at) {   // at == n: ASCII only
            std::u16string units;
            Bytes ucs2, cp;
            for (size_t i = 0; i < n; ++i) {
                const char16_t u = i == at ? char16_t(i % 2 ? 0x043A : 0x00E4) : char16_t('a' + i);
                units += u;
                ucs2.push_back(uint8_t(u));
                ucs2.push_back(uint8_t(u >> 8));
                cp.push_back(i == at ? uint8_t(i % 2 ? 0x80 : 0xE4) : uint8_t('a' + i));
            }
            const std::string where = std::to_string(n) + " characters, other at " + std::to_string(at);
            EXPECT_EQ(CJetTextCodec::DecodeJet4(ucs2.data(), ucs2.size()), CJetTextCodec::Utf16ToUtf8(units)) << where;
            Bytes odd = ucs2;
            odd.push_back('z');   // an odd trailing byte is dropped
            EXPECT_EQ(CJetTextCodec::DecodeJet4(odd.data(), odd.size()), CJetTextCodec::Utf16ToUtf8(units)) << where;
            std::string text;   // 0x80 is the euro sign in code page 1252, 0xE4 an a with diaeresis
            for (uint8_t b : cp)
                text += b == 0x80 ? "\xE2\x82\xAC" : b == 0xE4 ? "\xC3\xA4" : std::string(1, char(b));
            EXPECT_EQ(CJetTextCodec::DecodeCodePage(cp.data(), cp.size(), 1252), text) << where;
            // Compressed: one byte per character; a byte beyond ASCII is
            // its own character, a zero byte ends the one-byte run (here
            // the last byte, so nothing follows it).
            std::u16string narrow;
            Bytes compressed(2 + n), toggled(3 + n, 0);   // toggled: ASCII, then a zero byte
            compressed[0] = toggled[0] = 0xFF;
            compressed[1] = toggled[1] = 0xFE;
            std::string upToToggle;
            for (size_t i = 0; i < n; ++i) {
                const uint8_t b = i == at ? uint8_t(i % 2 ? 0x80 : 0xE4) : uint8_t('a' + i);
                narrow += char16_t(b);
                compressed[2 + i] = b;
                toggled[2 + i] = uint8_t('a' + i);
                upToToggle += char('a' + i);
            }
            if (n > 0) {
                EXPECT_EQ(CJetTextCodec::DecodeJet4(compressed.data(), compressed.size()), CJetTextCodec::Utf16ToUtf8(narrow))
                    << "compressed, " << where;
            }
            EXPECT_EQ(CJetTextCodec::DecodeJet4(toggled.data(), toggled.size()), upToToggle) << "toggle after " << n;
        }
    }
}

namespace {

// A table of every fixed-size number type and booleans, no variable column
// (so the null mask is the row's last byte), with NULLs and extreme values.
std::vector<JetColumnSpec> NumberColumns()
{
    return {{"B", JET_BOOL, 1, 0x03, 0},   {"Y", JET_BYTE, 1, 0x03, 0},     {"I", JET_INT, 2, 0x03, 0},
            {"L", JET_LONG, 4, 0x03, 0},   {"M", JET_MONEY, 8, 0x03, 0},    {"F", JET_FLOAT, 4, 0x03, 0},
            {"D", JET_DOUBLE, 8, 0x03, 0}, {"T", JET_DATETIME, 8, 0x03, 0}};
}

std::vector<std::vector<CJetValue>> NumberRows()
{
    using V = CJetValue;
    return {
        {V::MakeInt(V::Bool, 1), V::MakeInt(V::Byte, 255), V::MakeInt(V::Int, -32768), V::MakeInt(V::Long, -2147483647 - 1),
         V::MakeInt(V::Money, -123456789), V::MakeReal(V::Float, -1.5), V::MakeReal(V::Double, -0.0),
         V::MakeReal(V::Date, 45000.75)},
        {V::MakeInt(V::Bool, 0), V::MakeNull(), V::MakeNull(), V::MakeNull(), V::MakeNull(), V::MakeNull(), V::MakeNull(),
         V::MakeNull()},
        {V::MakeInt(V::Bool, 1), V::MakeInt(V::Byte, 7), V::MakeInt(V::Int, 32767), V::MakeInt(V::Long, 2147483647),
         V::MakeInt(V::Money, 50000), V::MakeReal(V::Float, 3.25), V::MakeReal(V::Double, 1e300),
         V::MakeReal(V::Date, -700000.5)},
        {V::MakeInt(V::Bool, 0), V::MakeInt(V::Byte, 0), V::MakeNull(), V::MakeInt(V::Long, -1), V::MakeNull(),
         V::MakeReal(V::Float, 0), V::MakeNull(), V::MakeReal(V::Date, 12.5)},
    };
}

void ExpectSameValue(const CJetValue& v, const CJetValue& want, const std::string& where)
{
    EXPECT_EQ(v.kind, want.kind) << where;
    EXPECT_EQ(v.i, want.i) << where;
    EXPECT_EQ(v.d, want.d) << where;
    EXPECT_EQ(std::signbit(v.d), std::signbit(want.d)) << where;
    EXPECT_TRUE(v.text.empty()) << where;
    EXPECT_TRUE(v.bytes.empty()) << where;
}

// A database whose table "N" holds NumberRows(); returns those rows.
std::vector<std::vector<CJetValue>> WriteNumberFile(const std::string& path)
{
    auto rows = NumberRows();
    auto db = CJetDatabase::Create(path);
    auto table = db->CreateTable("N", NumberColumns());
    for (const auto& r : rows)
        table->AppendRow(r);
    return rows;
}

} // namespace

// Numbers and dates read by a cursor (straight from the row) equal those
// decoded from the row's column slices and those written: every type,
// NULL or not, signed extremes, in rows read one after another.
TEST(JetCursor, FixedSizeNumbersReadAsWrittenAndAsTheirSlicesDecode)
{
    TempDir tmp;
    const std::string path = tmp.File("numbers.mdb");
    const auto rows = WriteNumberFile(path);
    auto db = CJetDatabase::Open(path);
    auto table = db->OpenTable("N");
    CJetCursor cur(*table);
    size_t n = 0;
    for (cur.MoveTo(0); !cur.IsEOF(); cur.MoveNext(), ++n) {
        ASSERT_LT(n, rows.size());
        JetRowRef ref;
        ASSERT_TRUE(table->RowAt(n, ref));
        CJetTable::RowData data;
        table->Read(ref, data);
        // Read backwards, so that no value is taken in the order it was decoded.
        for (size_t c = rows[n].size(); c-- > 0;) {
            const std::string where = "row " + std::to_string(n) + ", column " + table->Columns()[c].name;
            ExpectSameValue(cur.Value(c), rows[n][c], where);
            ExpectSameValue(table->Decode(c, data.fields[c], ref), rows[n][c], where + " (slices)");
        }
    }
    EXPECT_EQ(n, rows.size());
}

// A row stored when its table had fewer columns carries a shorter column
// count: the columns past it read as NULL (booleans false) through a cursor,
// though their null-mask bits and fixed bytes are there. A column whose
// null-mask bit is clear reads as NULL whatever its fixed bytes hold.
TEST(JetCursor, ColumnsPastARowsColumnCountOrWithTheirNullBitClearReadAsNull)
{
    TempDir tmp;
    const std::string path = tmp.File("older.mdb");
    const auto rows = WriteNumberFile(path);
    const uint16_t kCount = 4;   // B, Y, I, L
    const uint8_t kCleared = (1u << 3) | (1u << 7);   // L and T of the fourth row
    {
        // Lower the column count of the first and third rows in the file;
        // clear two null-mask bits of the fourth (its last byte).
        uint64_t offsets[2];
        uint64_t maskAt = 0;
        uint8_t mask = 0;
        {
            auto db = CJetDatabase::Open(path);
            auto table = db->OpenTable("N");
            for (int k = 0; k < 2; ++k) {
                JetRowRef ref;
                ASSERT_TRUE(table->RowAt(size_t(2 * k), ref));
                JetPagePtr page = db->File().Page(ref.page);
                const JetRowSlot s = CJetDataPage::Row(*page, db->Format(), ref.row, "test");
                ASSERT_EQ(JetU16(page->data(), s.start), NumberColumns().size());
                offsets[k] = uint64_t(ref.page) * db->File().PageSize() + s.start;
            }
            JetRowRef ref;
            ASSERT_TRUE(table->RowAt(3, ref));
            JetPagePtr page = db->File().Page(ref.page);
            const JetRowSlot s = CJetDataPage::Row(*page, db->Format(), ref.row, "test");
            maskAt = uint64_t(ref.page) * db->File().PageSize() + s.end - 1;
            mask = (*page)[s.end - 1];
            ASSERT_EQ(mask & kCleared, kCleared);
        }
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        for (uint64_t at : offsets) {
            f.seekp(std::streamoff(at));
            const char count[2] = {char(kCount), 0};
            f.write(count, 2);
        }
        f.seekp(std::streamoff(maskAt));
        const char cleared = char(mask & ~kCleared);
        f.write(&cleared, 1);
        ASSERT_TRUE(f.good());
    }
    auto db = CJetDatabase::Open(path);
    auto table = db->OpenTable("N");
    CJetCursor cur(*table);
    size_t n = 0;
    for (cur.MoveTo(0); !cur.IsEOF(); cur.MoveNext(), ++n) {
        ASSERT_LT(n, rows.size());
        for (size_t c = 0; c < rows[n].size(); ++c) {
            const JetColumn& col = table->Columns()[c];
            CJetValue want = rows[n][c];
            if ((n % 2 == 0 && col.number >= kCount) || (n == 3 && ((kCleared >> col.number) & 1)))
                want = col.type == JET_BOOL ? CJetValue::MakeInt(CJetValue::Bool, 0) : CJetValue::MakeNull();
            ExpectSameValue(cur.Value(c), want, "row " + std::to_string(n) + ", column " + col.name);
        }
    }
    EXPECT_EQ(n, rows.size());
}

// A usage map lists exactly the pages of its set bits, in order, from an
// inline bitmap (any length, not only whole words) and from a bitmap page;
// a bit past the end of the file fails, or when allowed ends the list.
TEST(JetUsageMap, ListsEverySetBitInOrderAndStopsAtTheEndOfTheFile)
{
    TempDir tmp;
    const std::string path = tmp.File("bits.mdb");
    constexpr uint32_t kPages = 300;   // the file grows to this many pages
    const JetFormat fmt = JetFormat::Jet4();
    struct Case {
        const char* name;
        size_t bitmapBytes;           // inline map; 0: a reference map with one bitmap page
        std::vector<uint32_t> bits;   // pages whose bit is set, ascending
    };
    const Case cases[] = {
        {"none", 64, {}},
        {"first and last of a byte", 64, {0, 7, 8, 15}},
        {"across word edges", 64, {63, 64, 65, 127, 128, 200}},
        {"a lone bit far in", 61, {481}},
        {"last bit of an odd-sized bitmap", 61, {487}},
        {"past the end", 64, {3, 299, 300, 400}},
        {"reference: scattered", 0, {5, 6, 70, 71, 255, 256, 299}},
        {"reference: past the end", 0, {1, 298, 299, 300, 8000}},
    };
    auto db = CJetDatabase::Create(path);
    CJetPageFile& file = db->File();
    const uint32_t holder = file.PageCount();
    const uint32_t bitmapPage = holder + 1;
    file.WritePage(kPages - 1, JetPage(fmt.pageSize, 0));   // pages between read as zeros
    ASSERT_EQ(file.PageCount(), kPages);
    for (const Case& c : cases) {
        Bytes row;
        if (c.bitmapBytes) {
            row = CJetUsageMap::Inline(c.bits, c.bitmapBytes);
        } else {
            row = CJetUsageMap::EmptyReference(fmt);
            JetPutU32(row.data(), 1, bitmapPage);
            JetPage bitmap(fmt.pageSize, 0);
            bitmap[0] = CJetUsageMap::kBitmapPageType;
            for (uint32_t p : c.bits)
                bitmap[4 + p / 8] |= uint8_t(1 << (p % 8));
            file.WritePage(bitmapPage, bitmap);
        }
        JetPage page = CJetDataPage::NewPage(fmt, 0);
        const uint32_t r = CJetDataPage::AppendRow(page, fmt, row.data(), row.size());
        file.WritePage(holder, page);
        std::vector<uint32_t> inside;
        for (uint32_t p : c.bits)
            if (p < kPages)
                inside.push_back(p);
        CJetUsageMap map(file, fmt, JetPgRow(holder, r), c.name);
        EXPECT_EQ(map.Pages(true), inside) << c.name;
        CJetUsageMap strict(file, fmt, JetPgRow(holder, r), c.name);
        if (inside.size() == c.bits.size()) {
            EXPECT_EQ(strict.Pages(false), inside) << c.name;
        } else {
            const uint32_t first = c.bits[inside.size()];
            try {
                strict.Pages(false);
                ADD_FAILURE() << c.name << ": no error for page " << first;
            } catch (const CDaoException& e) {
                EXPECT_NE(std::string(e.what()).find("lists page " + std::to_string(first) + ", past the end"),
                          std::string::npos)
                    << e.what();
            }
        }
    }
}
