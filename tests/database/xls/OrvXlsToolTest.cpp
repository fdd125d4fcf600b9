// orv-xls against FreeXL: every cell of every sample and fixture workbook
// that FreeXL reads, as text the program sees it, and clean failures.
#include "base/StrFormat.h"
#include "tests/support/RunCommand.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#ifdef ORV_HAVE_FREEXL
#include <freexl.h>
#endif

namespace {

// One line of the tool's output, which is one sheet. The sheet's first used row is in columns, and
// rows holds only those after it.
struct ToolTable {
    std::string table;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

// A small reader of the tool's JSON lines (strings, arrays of strings,
// arrays of arrays of strings).
class JsonLine {
public:
    // Keeps a reference and no copy, so the string must outlive the parser.
    explicit JsonLine(const std::string& s) : m_s(s) {}
    // Accepts an object with three members out of table, columns and rows, in whatever order. It
    // returns false at the first mismatch and leaves t filled up to that point. Text after the
    // closing brace is not examined.
    bool Parse(ToolTable& t)
    {
        if (!Eat('{'))
            return false;
        for (int i = 0; i < 3; ++i) {
            std::string key;
            if (!String(key) || !Eat(':'))
                return false;
            if (key == "table") {
                if (!String(t.table))
                    return false;
            } else if (key == "columns") {
                if (!StringArray(t.columns))
                    return false;
            } else if (key == "rows") {
                if (!Eat('['))
                    return false;
                // The closing bracket is tested first because the loop body runs at least once,
                // and an empty array has no element to read.
                if (!Peek(']'))
                    do {
                        t.rows.emplace_back();
                        if (!StringArray(t.rows.back()))
                            return false;
                    } while (Eat(','));
                if (!Eat(']'))
                    return false;
            } else {
                return false;
            }
            // A comma must stand between members but not after the third.
            if (i < 2 && !Eat(','))
                return false;
        }
        return Eat('}');
    }

private:
    void Space()
    {
        while (m_p < m_s.size() && m_s[m_p] == ' ')
            ++m_p;
    }
    // Skips spaces but leaves the character itself unread, so the caller can choose a branch
    // before Eat takes it.
    bool Peek(char c)
    {
        Space();
        return m_p < m_s.size() && m_s[m_p] == c;
    }
    // On a mismatch only spaces have been passed, so another character can still be tried at the
    // same place.
    bool Eat(char c)
    {
        if (!Peek(c))
            return false;
        ++m_p;
        return true;
    }
    // Reads a quoted string and resolves its escapes. If the text ends before the closing quote,
    // the last Eat fails and so does the call.
    bool String(std::string& out)
    {
        if (!Eat('"'))
            return false;
        out.clear();
        while (m_p < m_s.size() && m_s[m_p] != '"') {
            char c = m_s[m_p++];
            if (c == '\\' && m_p < m_s.size()) {
                // Escapes other than n, t, r and a complete u sequence stand for the character
                // itself, which covers the quote and the backslash.
                char e = m_s[m_p++];
                if (e == 'n') c = '\n';
                else if (e == 't') c = '\t';
                else if (e == 'r') c = '\r';
                else if (e == 'u' && m_p + 4 <= m_s.size()) {
                    c = char(std::stoi(m_s.substr(m_p, 4), nullptr, 16));
                    m_p += 4;
                } else c = e;
            }
            out += c;
        }
        return Eat('"');
    }
    bool StringArray(std::vector<std::string>& out)
    {
        if (!Eat('['))
            return false;
        if (!Peek(']'))
            do {
                // The element is added first and then filled in place, so a failed parse leaves
                // the unfinished string at the end of the list.
                out.emplace_back();
                if (!String(out.back()))
                    return false;
            } while (Eat(','));
        return Eat(']');
    }
    const std::string& m_s;
    size_t m_p = 0;
};

using ToolRun = RunResult;

ToolRun RunTool(const std::string& file)
{
    // The single quotes let a path contain spaces, but it must not contain a single quote itself.
    // The tool's error text is dropped because the tests judge by status and standard output.
    return RunCommand(std::string(ORV_TOOLS_DIR) + "/orv-xls '" + file + "' 2>/dev/null");
}

std::vector<ToolTable> ParseTool(const std::string& out)
{
    std::vector<ToolTable> tables;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        // A last line without a newline is taken up to the end of the output.
        if (end == std::string::npos)
            end = out.size();
        ToolTable t;
        std::string line = out.substr(start, end - start);
        // A malformed line fails the test but its table is still added, so later tables keep the
        // same index as their sheets.
        EXPECT_TRUE(JsonLine(line).Parse(t)) << line.substr(0, 200);
        tables.push_back(std::move(t));
        start = end + 1;
    }
    return tables;
}

// Position in the tool's terms: row -1 is the column names.
struct ToolPos {
    std::string table;
    int row, col;
    // Needed to compare the vectors of positions; the operator below lets a failed comparison
    // print them readably.
    bool operator==(const ToolPos& o) const { return table == o.table && row == o.row && col == o.col; }
};
std::ostream& operator<<(std::ostream& os, const ToolPos& p)
{
    return os << p.table << "(" << p.row << "," << p.col << ")";
}

#ifdef ORV_HAVE_FREEXL
// Whether the tool's text is what the program sees for FreeXL's value;
// returns false with `unread` set when FreeXL has no value there but the
// tool has one.
bool SameAsFreeXl(const FreeXL_CellValue& v, const std::string& t, bool header, bool& unread)
{
    unread = false;
    switch (v.type) {
    case FREEXL_CELL_NULL:
        // An empty cell is an empty name in the header row but the word NULL in a data row. If the
        // tool has something else, the difference is reported as unread and not as an error, since
        // FreeXL offers nothing to compare.
        unread = t != (header ? "" : "NULL");
        return !unread;
    case FREEXL_CELL_INT:
        // A number in the header is written plainly, and in a data row in exponent form: 5 is "5"
        // as a column name and "5.000000e+00" as a value.
        if (header)
            return t == StrFormat("%d", v.value.int_value);
        // FreeXL gives Booleans as 0/1 and error cells (NULL to the program) as 1.
        return t == StrFormat("%e", double(v.value.int_value)) || (v.value.int_value == 1 && (t == "TRUE" || t == "NULL")) ||
               (v.value.int_value == 0 && t == "FALSE");
    case FREEXL_CELL_DOUBLE:
        // Column names keep up to 15 significant digits, while data values have six decimals in
        // exponent form: 0.1 is "0.1" or "1.000000e-01".
        return t == (header ? StrFormat("%.15g", v.value.double_value) : StrFormat("%e", v.value.double_value));
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
        return t == v.value.text_value;
    default:
        return false;
    }
}

// Compares each sheet cell by cell, reports real differences as test failures and returns the
// positions where only the tool has a value. The caller decides whether those are the expected
// ones.
std::vector<ToolPos> CompareToolWithFreeXl(const std::string& file)
{
    std::vector<ToolPos> unread;
    ToolRun run = RunTool(file);
    EXPECT_EQ(run.status, 0) << file;
    std::vector<ToolTable> tables = ParseTool(run.out);
    const void* h = nullptr;
    EXPECT_EQ(freexl_open(file.c_str(), &h), FREEXL_OK) << file;
    // Without a handle the remaining FreeXL calls have nothing to work on; the failure is already
    // recorded above.
    if (!h)
        return unread;
    unsigned count = 0;
    freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count);
    EXPECT_EQ(count, tables.size()) << file;
    // Both limits are needed, because a wrong sheet count is only reported and the loop must not
    // run past the shorter side.
    for (unsigned s = 0; s < count && s < tables.size(); ++s) {
        const ToolTable& t = tables[s];
        const char* name = nullptr;
        freexl_get_worksheet_name(h, (unsigned short)s, &name);
        // The tool's table names are the sheet names with a dollar sign added.
        EXPECT_EQ(t.table, std::string(name) + "$");
        freexl_select_active_worksheet(h, (unsigned short)s);
        unsigned rows = 0;
        unsigned short cols = 0;
        freexl_worksheet_dimensions(h, &rows, &cols);
        // The smallest box around the cells that have a value, starting inverted so that the first
        // such cell sets all four edges. FreeXL counts from the sheet's corner but the tool from
        // this box.
        unsigned r0 = UINT32_MAX, c0 = UINT32_MAX, r1 = 0, c1 = 0;
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                freexl_get_cell_value(h, r, (unsigned short)c, &v);
                if (v.type != FREEXL_CELL_NULL) {
                    r0 = std::min(r0, r), c0 = std::min(c0, c), r1 = std::max(r1, r), c1 = std::max(c1, c);
                }
            }
        // The lower edge was never set, so FreeXL sees no value in the sheet, and the tool must
        // give neither columns nor rows.
        if (r0 == UINT32_MAX) {
            EXPECT_TRUE(t.columns.empty() && t.rows.empty()) << t.table;
            continue;
        }
        EXPECT_EQ(t.columns.size(), c1 - c0 + 1) << t.table;
        // The box's first row supplies the column names, so it is not counted: used rows 2 to 5
        // make three data rows.
        EXPECT_EQ(t.rows.size(), r1 - r0) << t.table;
        // The row limit allows for the header, which is one line more than t.rows holds. It keeps
        // the index r - r0 - 1 valid even if the size check above has failed.
        for (unsigned r = r0; r <= r1 && r - r0 <= t.rows.size(); ++r) {
            const std::vector<std::string>& line = r == r0 ? t.columns : t.rows[r - r0 - 1];
            for (unsigned c = c0; c <= c1 && c - c0 < line.size(); ++c) {
                FreeXL_CellValue v;
                freexl_get_cell_value(h, r, (unsigned short)c, &v);
                bool notRead = false;
                // Shifts to the tool's numbering. In a box that starts at row 2, row 2 becomes -1
                // and row 3 becomes 0.
                ToolPos pos{t.table, int(r - r0) - 1, int(c - c0)};
                if (!SameAsFreeXl(v, line[c - c0], r == r0, notRead)) {
                    if (notRead)
                        unread.push_back(pos);
                    else
                        ADD_FAILURE() << file << " " << pos << ": tool says \"" << line[c - c0] << "\"";
                }
            }
        }
    }
    freexl_close(h);
    return unread;
}
#endif

TEST(OrvXlsTool, EverySampleAndFixtureReadsLikeFreeXl)
{
#ifndef ORV_HAVE_FREEXL
    // Where ORV_REQUIRE_ORACLES is 1, a missing library counts as a failure, so a setup meant to
    // compare can't pass by skipping.
    const char* req = std::getenv("ORV_REQUIRE_ORACLES");
    if (req && std::string(req) == "1")
        FAIL() << "FreeXL not found at configure time";
    GTEST_SKIP() << "FreeXL not found at configure time";
#else
    const std::string fx = std::string(ORV_XLS_FIXTURES) + "/";
    const std::string samples = std::string(ORV_SOURCE_DIR) + "/samples/";
    struct Case {
        std::string file;
        std::vector<ToolPos> unreadByFreeXl;   // formula results (an error result is NULL to both) and an RSTRING header
    };
    // The listed positions are the complete expectation for a file; an empty list means that
    // FreeXL has a value wherever the tool has one.
    const std::vector<Case> cases = {
        {samples + "Config_ID.xls", {}},
        {samples + "StandardAtmosphereModel.xls", {}},
        {fx + "xlwt_cells.xls", {{"Cells$", 4, 2}}},
        {fx + "handmade_records.xls",
         {{"Records$", -1, 3}, {"Records$", 1, 0}, {"Records$", 1, 1}, {"Records$", 1, 2},
          {"Records$", 2, 0}}},
        {fx + "sheetjs_cells.xls", {}},
        {fx + "sheetjs_sst.xls", {}},
        {fx + "config_cases.xls", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A missing fixture is passed over so that the others still run, unless the same variable
        // demands it.
        if (!std::filesystem::exists(c.file)) {
            const char* req = std::getenv("ORV_REQUIRE_ORACLES");
            if (req && std::string(req) == "1")
                ADD_FAILURE() << "missing " << c.file;
            continue;
        }
        // Positions are collected by sheet, row and column, and the lists must match in that
        // order. A cell that drops out of the unread list fails the test just as a new one does.
        EXPECT_EQ(CompareToolWithFreeXl(c.file), c.unreadByFreeXl);
    }
#endif
}

TEST(OrvXlsTool, BadFilesGiveStatusOneNeverASignal)
{
    const std::string bad = std::filesystem::temp_directory_path() / "orv_xls_tool_bad.xls";
    FILE* f = std::fopen(bad.c_str(), "wb");
    ASSERT_TRUE(f);
    // The space after the last escape ends it; a letter such as b directly behind would be read as
    // another hex digit.
    std::fputs("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 but nothing after the signature", f);
    std::fclose(f);
    // Three kinds of bad input: a file that ends soon after its signature, a path that doesn't
    // exist and a directory.
    for (const std::string& file : {bad, std::string("/nonexistent/x.xls"), std::string("/etc")}) {
        ToolRun run = RunTool(file);
        EXPECT_EQ(run.status, 1) << file;
        // A failed run must print no table at all, so a caller never takes part of a workbook for
        // the whole.
        EXPECT_TRUE(run.out.empty()) << file;
    }
    std::filesystem::remove(bad);
    // the workbook that crashes FreeXL reads
    const std::string damaged = std::string(ORV_SHARED_DIR) + "/corpus/xls/damaged-freexl-crash.xls";
    // This file is optional and FreeXL is not run on it, so only the tool's status and its three
    // tables are checked.
    if (std::filesystem::exists(damaged)) {
        ToolRun run = RunTool(damaged);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(ParseTool(run.out).size(), 3u);
    }
}

} // namespace
