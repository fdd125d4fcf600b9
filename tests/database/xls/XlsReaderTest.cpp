// The workbook reader against workbooks of two independent writers (xlwt,
// SheetJS) and hand-assembled records, with FreeXL as the oracle where it
// reads the file, and against damaged input.
#include "database/xls/CXlsWorkbook.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef ORV_HAVE_FREEXL
#include <freexl.h>
#endif

namespace {

std::string Fixture(const std::string& name) { return std::string(ORV_XLS_FIXTURES) + "/" + name; }

bool OraclesRequired()
{
    // An unset variable gives a null pointer, which has to be tested before the string is built.
    // Values other than "1", such as "true", count as not required.
    const char* v = std::getenv("ORV_REQUIRE_ORACLES");
    return v && std::string(v) == "1";
}

// Skips (or fails when oracles are required) when a writer did not run.
#define REQUIRE_FIXTURE(path)                                                         \
    do {                                                                              \
        if (!std::filesystem::exists(path)) {                                         \
            if (OraclesRequired())                                                    \
                FAIL() << "fixture missing (writer not installed): " << (path);       \
            GTEST_SKIP() << "fixture missing (writer not installed): " << (path);     \
        }                                                                             \
    } while (0)

std::vector<unsigned char> ReadBytes(const std::string& path)
{
    // Binary mode keeps the bytes unchanged on every platform. A file that cannot be opened gives
    // an empty vector and no error, so callers check for the fixture first.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Little-endian, as workbook files store their numbers. The index is not checked: the caller must
// make sure that at + 1 lies inside the vector.
uint16_t Get16(const std::vector<unsigned char>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t Get32(const std::vector<unsigned char>& b, size_t at)
{
    // Each byte is widened to uint32_t before the shift. As a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}
// Overwrites in place, low byte first, and never grows the vector: Put16 with 0xFEFF stores FF FE.
void Put16(std::vector<unsigned char>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<unsigned char>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// The name must match exactly, including case. The pointer refers into the workbook's own sheet
// list, so it must not be used after wb is gone. An unknown name gives null.
const XlsSheet* FindSheet(const CXlsWorkbook& wb, const std::string& name)
{
    for (const XlsSheet& s : wb.Sheets())
        if (s.name == name)
            return &s;
    return nullptr;
}

// The comparison is exact, without a tolerance, so a reader that is off in the last bit of a
// double fails. The where text is the only hint to the cell in the failure output.
void ExpectNumber(const XlsCell& c, double v, const char* where)
{
    EXPECT_EQ(c.kind, XlsCell::Number) << where;
    EXPECT_EQ(c.number, v) << where;
}
void ExpectText(const XlsCell& c, const std::string& t, const char* where)
{
    EXPECT_EQ(c.kind, XlsCell::Text) << where;
    EXPECT_EQ(c.text, t) << where;
}

// ---------------------------------------------------------------------------
// FreeXL as the oracle

struct CellPos {
    // Positions count from 0 at the top left of the sheet's used rectangle, not from cell A1.
    std::string sheet;
    unsigned row, col;
    // EXPECT_EQ on two vectors of positions needs this operator, and the stream operator below
    // lets it print them in the form Cells!(5,2).
    bool operator==(const CellPos& o) const { return sheet == o.sheet && row == o.row && col == o.col; }
};
std::ostream& operator<<(std::ostream& os, const CellPos& p)
{
    return os << p.sheet << "!(" << p.row << "," << p.col << ")";
}

#ifdef ORV_HAVE_FREEXL
// Compares every cell of every sheet with FreeXL's reading. FreeXL works in
// absolute positions; our sheets start at the first used row and column, so
// its cells are shifted by its own used rectangle. Returns the cells FreeXL
// leaves empty where we read a value (FreeXL reads neither formula results
// nor RSTRING records).
std::vector<CellPos> CompareWithFreeXl(const std::string& path)
{
    std::vector<CellPos> unread;
    CXlsWorkbook ours = CXlsWorkbook::Open(path);
    const void* h = nullptr;
    int rc = freexl_open(path.c_str(), &h);
    EXPECT_EQ(rc, FREEXL_OK) << path;
    // The function returns a value, so the ASSERT macros, which return nothing, cannot be used. It
    // reports the failure and leaves with an empty list.
    if (rc != FREEXL_OK)
        return unread;
    unsigned count = 0;
    freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count);
    EXPECT_EQ(count, ours.Sheets().size()) << path;
    // Bounded by both counts: a difference has already been reported above, and the loop must not
    // index past the shorter list.
    for (unsigned s = 0; s < count && s < ours.Sheets().size(); ++s) {
        const XlsSheet& sheet = ours.Sheets()[s];
        const char* name = nullptr;
        freexl_get_worksheet_name(h, (unsigned short)s, &name);
        EXPECT_EQ(sheet.name, std::string(name ? name : "")) << path;
        // The dimensions and cell values read below are those of the active worksheet, so this has
        // to come before them.
        freexl_select_active_worksheet(h, (unsigned short)s);
        unsigned rows = 0;
        unsigned short cols = 0;
        freexl_worksheet_dimensions(h, &rows, &cols);
        std::vector<std::vector<FreeXL_CellValue>> grid(rows, std::vector<FreeXL_CellValue>(cols));
        // The minima start at the largest value and the maxima at 0. After the scan, r0 is still
        // UINT32_MAX only if no cell held a value, which is how an empty sheet is recognised.
        // Cells from C3 to D4 give r0 = c0 = 2 and r1 = c1 = 3, a table of two by two.
        unsigned r0 = UINT32_MAX, c0 = UINT32_MAX, r1 = 0, c1 = 0;
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned c = 0; c < cols; ++c) {
                freexl_get_cell_value(h, r, (unsigned short)c, &grid[r][c]);
                if (grid[r][c].type != FREEXL_CELL_NULL) {
                    r0 = std::min(r0, r);
                    c0 = std::min(c0, c);
                    r1 = std::max(r1, r);
                    c1 = std::max(c1, c);
                }
            }
        if (r0 == UINT32_MAX) {
            EXPECT_TRUE(sheet.rows.empty()) << sheet.name;
            continue;
        }
        // The rectangle covers only the cells FreeXL could read. A value it leaves out is
        // tolerated inside that rectangle, but one beyond its edge makes the sizes differ here.
        EXPECT_EQ(sheet.rows.size(), r1 - r0 + 1) << sheet.name;
        for (const auto& row : sheet.rows)
            EXPECT_EQ(row.size(), c1 - c0 + 1) << sheet.name;
        // The extra conditions keep the indexes valid when a size difference was already reported
        // above; the part both readers have is still compared.
        for (unsigned r = r0; r <= r1 && r - r0 < sheet.rows.size(); ++r)
            for (unsigned c = c0; c <= c1 && c - c0 < sheet.rows[r - r0].size(); ++c) {
                const FreeXL_CellValue& v = grid[r][c];
                const XlsCell& ours_ = sheet.rows[r - r0][c - c0];
                // Stored in our shifted coordinates, so the expected lists of the test can be
                // written without knowing where the table starts on the sheet.
                CellPos pos{sheet.name, r - r0, c - c0};
                std::ostringstream where;
                where << path << " " << pos;
                switch (v.type) {
                case FREEXL_CELL_NULL:
                    // Not a failure at this point: the position is collected, and the caller
                    // decides whether exactly these cells were expected to be unread.
                    if (ours_.kind != XlsCell::Empty)
                        unread.push_back(pos);
                    break;
                case FREEXL_CELL_INT:
                    // FreeXL gives Booleans as 0/1 and error cells as 1.
                    if (ours_.kind == XlsCell::Error)
                        EXPECT_EQ(v.value.int_value, 1) << where.str();
                    else if (ours_.kind == XlsCell::Boolean || ours_.kind == XlsCell::Number)
                        EXPECT_EQ(ours_.number, double(v.value.int_value)) << where.str();
                    else
                        ADD_FAILURE() << where.str() << ": FreeXL reads an integer";
                    break;
                case FREEXL_CELL_DOUBLE:
                    ExpectNumber(ours_, v.value.double_value, where.str().c_str());
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    // Both FreeXL text types deliver a pointer in text_value, so inline and shared
                    // strings are compared in the same way.
                    ExpectText(ours_, v.value.text_value, where.str().c_str());
                    break;
                default:
                    ADD_FAILURE() << where.str() << ": fixture has a date-formatted cell";
                }
            }
    }
    // Closed only after the last comparison, because the text pointers kept in the grid belong to
    // the handle.
    freexl_close(h);
    return unread;
}
#endif

TEST(XlsReaderOracle, EveryCellMatchesFreeXl)
{
#ifndef ORV_HAVE_FREEXL
    // FAIL returns from the test, so the skip below is reached only when oracles are optional.
    if (OraclesRequired())
        FAIL() << "FreeXL not found at configure time";
    GTEST_SKIP() << "FreeXL not found at configure time";
#else
    struct Case {
        const char* file;
        // Compared element by element, so the positions must be listed in scan order: sheet by
        // sheet, then row by row, then by column. An empty list demands that FreeXL reads every
        // cell we read.
        std::vector<CellPos> unreadByFreeXl;   // formula results and RSTRING cells
    };
    // Too many unread cells fail as well as too few. In "Records", position (0,3) is the RSTRING
    // cell and the others are the formula results in rows 2 and 3.
    const std::vector<Case> cases = {
        {"xlwt_cells.xls", {{"Cells", 5, 2}}},
        {"handmade_records.xls",
         {{"Records", 0, 3}, {"Records", 2, 0}, {"Records", 2, 1}, {"Records", 2, 2}, {"Records", 2, 3}, {"Records", 3, 0}}},
        {"sheetjs_cells.xls", {}},
        {"sheetjs_sst.xls", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        REQUIRE_FIXTURE(Fixture(c.file));
        EXPECT_EQ(CompareWithFreeXl(Fixture(c.file)), c.unreadByFreeXl);
    }
#endif
}

// ---------------------------------------------------------------------------
// Exact readings

TEST(XlsReader, HandAssembledRecordsGiveEveryCellKind)
{
    REQUIRE_FIXTURE(Fixture("handmade_records.xls"));
    CXlsWorkbook wb = CXlsWorkbook::Open(Fixture("handmade_records.xls"));
    ASSERT_EQ(wb.Sheets().size(), 2u);
    const XlsSheet& s = wb.Sheets()[0];
    EXPECT_EQ(s.name, "Records");
    ASSERT_EQ(s.rows.size(), 8u);
    ASSERT_EQ(s.rows[0].size(), 4u);
    ExpectText(s.rows[0][0], "Key", "LABELSST");
    ExpectText(s.rows[0][2], "Lab\xC3\xA9l", "LABEL");
    ExpectText(s.rows[0][3], "RStr", "RSTRING");
    // MULRK: integer, integer / 100, double, double / 100
    ExpectNumber(s.rows[1][0], 7, "RK int");
    // The stored integer is -1234. Dividing it by 100 gives the double nearest to -12.34, which is
    // what the literal is; multiplying by 0.01 could differ in the last bit and fail the exact
    // comparison.
    ExpectNumber(s.rows[1][1], -12.34, "RK int/100");
    ExpectNumber(s.rows[1][2], 0.5, "RK double");
    ExpectNumber(s.rows[1][3], -0.02, "RK double/100");
    // formula results: number, text from the STRING record, Boolean, error, empty text
    ExpectNumber(s.rows[2][0], 2.75, "formula number");
    ExpectText(s.rows[2][1], "from formula \xE2\x98\x83", "formula text");
    EXPECT_EQ(s.rows[2][2].kind, XlsCell::Boolean);
    EXPECT_EQ(s.rows[2][2].number, 1);
    EXPECT_EQ(s.rows[2][3].kind, XlsCell::Error);
    // An error cell carries its code in the number field, so both the kind and the number have to
    // be checked.
    EXPECT_EQ(s.rows[2][3].number, 7);
    // A formula that yields an empty text is a Text cell with no characters. It must not be
    // confused with the Empty kind that the BLANK record in the same row gives.
    ExpectText(s.rows[3][0], "", "formula empty text");
    EXPECT_EQ(s.rows[3][1].kind, XlsCell::Boolean);
    EXPECT_EQ(s.rows[3][2].kind, XlsCell::Error);
    EXPECT_EQ(s.rows[3][2].number, 0x2A);
    EXPECT_EQ(s.rows[3][3].kind, XlsCell::Empty);     // BLANK
    // shared strings: one changes from compressed to UTF-16 across the
    // CONTINUE record; a rich string with an extension block follows it
    ExpectText(s.rows[4][3], "crossing-\xCE\xA9\xCE\xA9-wide", "SST across CONTINUE");
    ExpectText(s.rows[5][0], "rich text", "rich SST string");
    // Split before "code" because the c would otherwise be taken as a further digit of the hex
    // escape.
    ExpectText(s.rows[5][1], "\xC3\x9Cn\xC3\xAF" "code", "UTF-16 SST string");
    ExpectNumber(s.rows[7][3], -0.0625, "NUMBER");
    const XlsSheet& z = wb.Sheets()[1];
    EXPECT_EQ(z.name, "Zweite");
    ASSERT_EQ(z.rows.size(), 2u);
    ExpectText(z.rows[0][0], "shared", "second sheet");
    ExpectNumber(z.rows[1][0], -5, "negative RK");
}

// Sizes are compared before anything is indexed. The number is compared for every kind of cell, so
// the reader must leave it at the same value in text and empty cells too. A NaN is unequal to
// itself and would count as a difference.
bool SameCells(const CXlsWorkbook& a, const CXlsWorkbook& b)
{
    if (a.Sheets().size() != b.Sheets().size())
        return false;
    for (size_t s = 0; s < a.Sheets().size(); ++s) {
        const XlsSheet &x = a.Sheets()[s], &y = b.Sheets()[s];
        if (x.name != y.name || x.rows.size() != y.rows.size())
            return false;
        for (size_t r = 0; r < x.rows.size(); ++r) {
            if (x.rows[r].size() != y.rows[r].size())
                return false;
            for (size_t c = 0; c < x.rows[r].size(); ++c) {
                const XlsCell &p = x.rows[r][c], &q = y.rows[r][c];
                if (p.kind != q.kind || p.text != q.text || !(p.number == q.number))
                    return false;
            }
        }
    }
    return true;
}

TEST(XlsReader, StreamInTheMiniStreamReadsLikeARegularOne)
{
    REQUIRE_FIXTURE(Fixture("handmade_mini.xls"));
    // Both files are expected to hold the same cells and to differ only in how the container
    // stores the stream. Compound files keep short streams in small sectors of their own, which
    // are reached through a separate allocation table.
    CXlsWorkbook mini = CXlsWorkbook::Open(Fixture("handmade_mini.xls"));
    CXlsWorkbook regular = CXlsWorkbook::Open(Fixture("handmade_records.xls"));
    EXPECT_TRUE(SameCells(mini, regular));

    // SheetJS puts a small workbook into the mini stream as well.
    REQUIRE_FIXTURE(Fixture("sheetjs_small.xls"));
    CXlsWorkbook small = CXlsWorkbook::Open(Fixture("sheetjs_small.xls"));
    ASSERT_EQ(small.Sheets().size(), 1u);
    const XlsSheet& s = small.Sheets()[0];
    ASSERT_EQ(s.rows.size(), 3u);
    ExpectText(s.rows[0][1], "B", "header");
    ExpectNumber(s.rows[2][0], 2, "number");
    ExpectText(s.rows[2][1], "two", "text");
}

TEST(XlsReader, ThousandsOfSharedStringsAcrossContinueRecords)
{
    // FreeXL gives up on this file (it reports no sheet), so the writer's
    // own list of texts is the reference.
    REQUIRE_FIXTURE(Fixture("xlwt_strings.xls"));
    // One text per line, in the order of the sheet's rows. Since getline removes the line end, a
    // text in this list cannot contain one.
    std::ifstream in(Fixture("xlwt_strings.txt"));
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);)
        expected.push_back(line);
    // Without this, a missing or empty list would leave the comparison loop with nothing to do.
    ASSERT_GT(expected.size(), 3000u);
    CXlsWorkbook wb = CXlsWorkbook::Open(Fixture("xlwt_strings.xls"));
    ASSERT_EQ(wb.Sheets().size(), 1u);
    const XlsSheet& s = wb.Sheets()[0];
    // The sheet has one row more than the list because its first row is not in it; the text with
    // index i is therefore found in row i + 1.
    ASSERT_EQ(s.rows.size(), expected.size() + 1);
    // Every mismatch is counted, but only the first four are printed, so a reader that loses its
    // place does not flood the output with thousands of lines.
    size_t mismatches = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        if (s.rows[i + 1][0].text != expected[i] && ++mismatches < 5)
            ADD_FAILURE() << "row " << i + 1 << " differs";
    EXPECT_EQ(mismatches, 0u);
}

TEST(XlsReader, SheetNamesOrderOffsetTablesAndEmptySheets)
{
    REQUIRE_FIXTURE(Fixture("xlwt_cells.xls"));
    CXlsWorkbook wb = CXlsWorkbook::Open(Fixture("xlwt_cells.xls"));
    ASSERT_EQ(wb.Sheets().size(), 4u);
    EXPECT_EQ(wb.Sheets()[0].name, "Cells");
    EXPECT_EQ(wb.Sheets()[1].name, "\xC3\x9C" "berblick \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1");
    EXPECT_EQ(wb.Sheets()[2].name, "Empty");
    EXPECT_TRUE(wb.Sheets()[2].rows.empty());
    // a table that starts at C3 starts at [0][0]
    const XlsSheet& off = wb.Sheets()[1];
    // The two empty rows above and the two empty columns to the left are dropped, which leaves a
    // rectangle of two by two.
    ASSERT_EQ(off.rows.size(), 2u);
    ASSERT_EQ(off.rows[0].size(), 2u);
    ExpectText(off.rows[0][0], "H1", "offset header");
    ExpectNumber(off.rows[1][0], 1.5, "offset value");
    const XlsSheet* large = FindSheet(wb, "Large");
    ASSERT_NE(large, nullptr);
    ASSERT_EQ(large->rows.size(), 6001u);
    // Row index 6000 is the last of the 6001 rows, so a reader that stops early or shifts its rows
    // is noticed here.
    ExpectNumber(large->rows[6000][7], 60007, "last cell of the large sheet");
    // styled blanks (MULBLANK, BLANK) are empty cells inside the rectangle
    const XlsSheet& cells = wb.Sheets()[0];
    EXPECT_EQ(cells.rows[5][4].kind, XlsCell::Empty);
    EXPECT_EQ(cells.rows[7][1].kind, XlsCell::Empty);
    ExpectText(cells.rows[8][0], "last", "last row");
}

// ---------------------------------------------------------------------------
// Damaged input

TEST(XlsReaderHardening, FileThatCrashesFreeXlGivesACleanAnswer)
{
    const std::string path = std::string(ORV_SHARED_DIR) + "/corpus/xls/damaged-freexl-crash.xls";
    // This file comes from the shared corpus and not from a writer, so its absence is a skip even
    // when oracles are required.
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "corpus file missing";
    // The 18 changed bytes leave the cell records readable: we read what is
    // there, and every row is padded to its sheet's width.
    CXlsWorkbook wb = CXlsWorkbook::Open(path);
    ASSERT_FALSE(wb.Sheets().empty());
    EXPECT_EQ(wb.Sheets()[0].name, "Data");
    for (const XlsSheet& s : wb.Sheets())
        for (const auto& row : s.rows)
            EXPECT_EQ(row.size(), s.rows[0].size());
    ExpectText(wb.Sheets()[0].rows[0][0], "Height", "first header");
}

// Offsets in an xlwt-made file, where the Workbook stream lies contiguously
// from the first sector (offset 512) and the directory and FAT follow it.
struct XlwtLayout {
    // Each layout owns its bytes. The offsets below are worked out from them on every call, so
    // damage done earlier can change what a later call returns.
    std::vector<unsigned char> bytes;
    size_t Biff(size_t pos) const { return 512 + pos; }
    uint32_t FirstDir() const { return Get32(bytes, 0x30); }
    uint32_t FirstFat() const { return Get32(bytes, 0x4C); }
    // The header takes the first 512 bytes and sector 0 follows it, hence the + 1: sector 3 starts
    // at 4 * 512 = 2048.
    size_t SectorOffset(uint32_t s) const { return (size_t(s) + 1) * 512; }
    // Looks only into the first FAT sector. With four bytes per entry this covers sectors 0 to
    // 127, so s must be below 128.
    size_t FatEntry(uint32_t s) const { return SectorOffset(FirstFat()) + 4 * s; }
    // The directory entry named Workbook.
    size_t WorkbookEntry() const
    {
        // Searches the first directory sector only, which holds four entries of 128 bytes. Names
        // are stored as UTF-16, so each letter is compared as a 16-bit value. The result 0 means
        // not found, as offset 0 is the file header.
        size_t d = SectorOffset(FirstDir());
        for (size_t e = d; e + 128 <= bytes.size() && e < d + 512; e += 128)
            if (Get16(bytes, e) == 'W' && Get16(bytes, e + 2) == 'o')
                return e;
        return 0;
    }
    // File offset of the n-th record of a type in the stream.
    size_t Record(uint16_t type, int nth = 0) const
    {
        // Walks from header to header: two bytes of type, two of length, then the body. The result
        // is the offset of the header, so + 2 is the length field and + 4 the first byte of the
        // body. nth is counted down only on records of the wanted type.
        for (size_t p = 512; p + 4 <= bytes.size();) {
            uint16_t t = Get16(bytes, p), len = Get16(bytes, p + 2);
            if (t == type && nth-- == 0)
                return p;
            // An all-zero header is taken as the padding after the stream, which ends the search.
            if (t == 0 && len == 0)
                break;
            p += 4 + len;
        }
        return 0;
    }
};

TEST(XlsReaderHardening, DamagedContainerAndRecordsThrowNamedErrors)
{
    REQUIRE_FIXTURE(Fixture("handmade_records.xls"));
    XlwtLayout base{ReadBytes(Fixture("handmade_records.xls"))};
    // A lookup that fails returns 0, and the damage would then hit the file header instead of the
    // intended place. These checks catch an unsuitable fixture before the cases run.
    ASSERT_NE(base.WorkbookEntry(), 0u);
    ASSERT_NE(base.Record(0x00FD), 0u);

    struct Case {
        const char* what;
        // Works on the case's own copy, and can look up offsets in it before changing them.
        std::function<void(XlwtLayout&)> damage;
        const char* message;   // part of the error text
    };
    // Each entry changes as little as is needed to reach one particular check. A length of 9000
    // exceeds the BIFF8 limit for a record, whereas 8000 is allowed and is only caught because the
    // stream ends first. Likewise, adding 4 to a sheet offset stays inside the stream but points
    // behind the header of the BOF record.
    const std::vector<Case> cases = {
        {"empty file", [](XlwtLayout& l) { l.bytes.clear(); }, "not an Excel 97-2003 workbook"},
        {"text file", [](XlwtLayout& l) { l.bytes.assign(600, 'x'); }, "not an Excel 97-2003 workbook"},
        {"bad byte order", [](XlwtLayout& l) { Put16(l.bytes, 0x1C, 0xFEFF); }, "byte-order"},
        {"bad sector size", [](XlwtLayout& l) { Put16(l.bytes, 0x1E, 7); }, "sector size"},
        {"no FAT", [](XlwtLayout& l) { Put32(l.bytes, 0x2C, 0); }, "FAT sector count"},
        {"FAT count beyond the file", [](XlwtLayout& l) { Put32(l.bytes, 0x2C, 100000); }, "FAT sector count"},
        {"FAT sector outside the file", [](XlwtLayout& l) { Put32(l.bytes, 0x4C, 0x00FFFFF0); }, "outside the file"},
        {"directory chain loops",
         [](XlwtLayout& l) { Put32(l.bytes, l.FatEntry(l.FirstDir()), l.FirstDir()); }, "loops"},
        {"directory outside the file", [](XlwtLayout& l) { Put32(l.bytes, 0x30, 0x7FFFFFF0); }, "broken"},
        {"stream chain loops", [](XlwtLayout& l) { Put32(l.bytes, l.FatEntry(3), 1); }, "loops"},
        {"stream larger than the file",
         [](XlwtLayout& l) { Put32(l.bytes, l.WorkbookEntry() + 0x78, 0x7FFFFFFF); }, "larger than the file"},
        {"no Workbook stream", [](XlwtLayout& l) { Put16(l.bytes, l.WorkbookEntry(), 'X'); }, "no Workbook stream"},
        {"BIFF5 stream", [](XlwtLayout& l) { Put16(l.bytes, l.Biff(4), 0x0500); }, "not a BIFF8"},
        {"globals without BOF", [](XlwtLayout& l) { Put16(l.bytes, l.Biff(0), 0x0001); }, "BOF"},
        {"oversized record", [](XlwtLayout& l) { Put16(l.bytes, l.Record(0x0042) + 2, 9000); }, "longer than BIFF8"},
        {"record beyond the stream", [](XlwtLayout& l) { Put16(l.bytes, l.Record(0x0042) + 2, 8000); }, "ends inside"},
        {"sheet offset outside the stream",
         [](XlwtLayout& l) { Put32(l.bytes, l.Record(0x0085) + 4, 0x00FFFFFF); }, "outside the workbook stream"},
        {"sheet offset not at a BOF",
         [](XlwtLayout& l) { Put32(l.bytes, l.Record(0x0085) + 4, Get32(l.bytes, l.Record(0x0085) + 4) + 4); },
         "BOF"},
        {"shared-string index out of range",
         [](XlwtLayout& l) { Put32(l.bytes, l.Record(0x00FD) + 10, 1000); }, "index out of range"},
        {"shared-string count too large",
         [](XlwtLayout& l) { Put32(l.bytes, l.Record(0x00FC) + 8, 0x7FFFFFFF); }, "shorter than its count"},
        {"MULRK range does not match",
         [](XlwtLayout& l) {
             // The last column of a MULRK record is the final two bytes of its body. For four
             // cells the body has 2 + 2 + 4 * 6 + 2 = 30 bytes, so the field lies at r + 32. The
             // value 200 no longer agrees with the number of cells the length allows.
             size_t r = l.Record(0x00BD);
             Put16(l.bytes, r + 4 + Get16(l.bytes, r + 2) - 2, 200);
         },
         "MULRK"},
        {"string longer than its record",
         [](XlwtLayout& l) { Put16(l.bytes, l.Record(0x0204) + 10, 5000); }, "record ends inside"},
        {"far-away cell makes a huge sparse sheet",
         [](XlwtLayout& l) {
             // Row 65535 and column 255 are the last positions of the format, so the cell itself
             // is valid. Only the rectangle it spans, up to 65536 * 256 cells, is refused; the
             // next case covers an invalid column.
             size_t r = l.Record(0x0203);
             Put16(l.bytes, r + 4, 65535);
             Put16(l.bytes, r + 6, 255);
         },
         "too large or too sparse"},
        {"column beyond 255", [](XlwtLayout& l) { Put16(l.bytes, l.Record(0x0203) + 6, 300); }, "column beyond"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case, so that no damage carries over to the next.
        XlwtLayout l = base;
        c.damage(l);
        try {
            CXlsWorkbook::FromBytes("damaged.xls", l.bytes.data(), l.bytes.size());
            ADD_FAILURE() << "no error";
        } catch (const CDaoException& e) {
            std::string m = e.what();
            // Searching backwards from position 0 can only match at the start, so this tests that
            // the message begins with the name passed to FromBytes.
            EXPECT_EQ(m.rfind("damaged.xls: ", 0), 0u) << m;
            EXPECT_NE(m.find(c.message), std::string::npos) << m;
        }
    }
}

TEST(XlsReaderHardening, TruncatedAndBitFlippedFilesOnlyThrowCleanErrors)
{
    REQUIRE_FIXTURE(Fixture("handmade_records.xls"));
    REQUIRE_FIXTURE(Fixture("sheetjs_small.xls"));
    for (const char* name : {"handmade_records.xls", "sheetjs_small.xls"}) {
        SCOPED_TRACE(name);
        const std::vector<unsigned char> good = ReadBytes(Fixture(name));
        int thrown = 0, read = 0;
        // Starts with zero bytes. As 61 is odd, the cuts fall on changing positions within the
        // 512-byte sectors instead of always at the same place.
        for (size_t len = 0; len < good.size(); len += 61) {
            try {
                CXlsWorkbook::FromBytes(name, good.data(), len);
                // Either outcome is accepted for a cut file. An exception of any other type is not
                // caught here and fails the test.
                ++read;
            } catch (const CDaoException&) {
                ++thrown;
            }
        }
        // a file cut before its directory cannot be read
        EXPECT_GT(thrown, 0);
        // The fixed seed gives the same damage in every run, so a failure can be repeated.
        std::mt19937 rng(1234);
        for (int round = 0; round < 1500; ++round) {
            std::vector<unsigned char> bad = good;
            // One to eight flips. Two of them may hit the same bit and cancel out, which is
            // harmless because an undamaged file may be read as well.
            int flips = 1 + int(rng() % 8);
            for (int i = 0; i < flips; ++i)
                bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
            try {
                CXlsWorkbook wb = CXlsWorkbook::FromBytes(name, bad.data(), bad.size());
                // A damaged file that still opens must keep the rule that all rows of a sheet have
                // the same width, since users of the sheets index by column.
                for (const XlsSheet& s : wb.Sheets())
                    for (const auto& row : s.rows)
                        ASSERT_EQ(row.size(), s.rows[0].size());
                ++read;
            } catch (const CDaoException&) {
                ++thrown;
            }
        }
        // Guards against a reader that refuses everything: at least one cut or flipped file has to
        // be readable.
        EXPECT_GT(read, 0);
    }
}

TEST(XlsReader, MissingFileThrowsWithItsPath)
{
    try {
        // At this level a missing file is an exception, unlike CDaoFile::OpenFile, which returns
        // false for it.
        CXlsWorkbook::Open("/nonexistent/folder/Config_ID.xls");
        ADD_FAILURE() << "no error";
    } catch (const CDaoException& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/folder/Config_ID.xls"), std::string::npos);
    }
}

} // namespace
