// Workbooks through the database layer (workbook mode of CDaoFile) and the
// configuration-workbook logic on top of it.
#include "retrieval/CConfigWorkbook.h"
#include "database/CDaoException.h"
#include "database/CDaoFile.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/file.h>
#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// ORV_XLS_FIXTURES must be a string literal supplied by the build. The path is only put together
// here, and nothing checks that the file exists.
std::string Fixture(const std::string& name) { return std::string(ORV_XLS_FIXTURES) + "/" + name; }
std::string Sample(const std::string& name) { return std::string(ORV_SOURCE_DIR) + "/samples/" + name; }

// A macro rather than a function, because FAIL and GTEST_SKIP return from the function they are
// written in. It can therefore stand only in functions returning void, and must come before the
// fixture is first opened. Only the exact value "1" turns a missing fixture into a failure.
#define REQUIRE_FIXTURE(path)                                                                 \
    do {                                                                                      \
        if (!std::filesystem::exists(path)) {                                                 \
            const char* req = std::getenv("ORV_REQUIRE_ORACLES");                            \
            if (req && std::string(req) == "1")                                               \
                FAIL() << "fixture missing (writer not installed): " << (path);               \
            GTEST_SKIP() << "fixture missing (writer not installed): " << (path);             \
        }                                                                                     \
    } while (0)

TEST(WorkbookMode, SheetsAreTablesWithTheFirstRowAsColumnNames)
{
    REQUIRE_FIXTURE(Fixture("xlwt_cells.xls"));
    CDaoFile book(true);
    ASSERT_TRUE(book.OpenFile(Fixture("xlwt_cells.xls")));
    ASSERT_EQ(book.GetTableCount(), 4);
    CDaoTableDefInfo info;
    book.GetTableInfo(0, info);
    // GetTableInfo gives the table name with a trailing "$", as OpenTable is given it below, while
    // GetTableName gives the bare sheet name.
    EXPECT_EQ(info.m_strName, "Cells$");
    EXPECT_EQ(book.GetTableName(0), "Cells");
    // The literal is split after \x9C because a hex escape swallows every hex digit that follows,
    // and the "be" of the next letters would count as such.
    EXPECT_EQ(book.GetTableName(1), "\xC3\x9C" "berblick \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1");
    // FindTable accepts the bare name in any case and returns the "$" form, ready for OpenTable.
    // An unknown name gives an empty string, not an exception.
    EXPECT_EQ(book.FindTable("cELLS"), "Cells$");
    EXPECT_EQ(book.FindTable("nothing"), "");

    book.OpenTable("Cells$");
    ASSERT_EQ(book.GetFieldCount(), 6);
    CDaoFieldInfo f;
    book.GetFieldInfo(4, f);
    EXPECT_EQ(f.m_strName, "Bool");
    // The sheet has nine rows. The first supplies the column names, so record n is sheet row n + 1
    // and the valid positions are 0 to 7.
    EXPECT_EQ(book.GetRecordCount(), 8);
    // the first data row: text, a whole number and a real as VT_R8 text
    EXPECT_EQ(book.GetString("Name"), "alpha");
    // Columns are found ignoring case: "int" here and "Int" further down name the same column. The
    // whole number 1 comes back in exponent form because numeric cells are held as reals.
    EXPECT_EQ(book.GetString("int"), "1.000000e+00");
    EXPECT_EQ(book.GetString("Float"), "5.000000e-01");
    EXPECT_EQ(book.GetString("Bool"), "TRUE");
    EXPECT_EQ(book.GetDouble(5), 1e300);
    // an empty cell is NULL
    book.MoveTo(6);
    EXPECT_EQ(book.GetString("Int"), "NULL");
    // the end: MoveTo(count) and MoveNext there leave the cursor at the end
    book.MoveTo(8);
    EXPECT_TRUE(book.IsEOF());
    book.MoveNext();
    EXPECT_TRUE(book.IsEOF());
    book.MoveTo(7);
    EXPECT_EQ(book.GetString("Name"), "last");

    // an empty sheet is a table without rows
    book.OpenTable(book.FindTable("empty"));
    EXPECT_EQ(book.GetRecordCount(), 0);
    // Counting the records of an empty table is allowed and gives 0, but moving to a first record
    // that does not exist throws.
    EXPECT_THROW(book.MoveFirst(), CDaoException);

    // workbooks are only read: a second reader shares the file
    CDaoFile second(true);
    // The first reader is still open at this point, so the open succeeds only if neither reader
    // holds the file exclusively.
    EXPECT_TRUE(second.OpenFile(Fixture("xlwt_cells.xls")));
    second.OpenTable(second.FindTable("Cells"));
    EXPECT_GT(second.GetRecordCount(), 0);
}

TEST(WorkbookMode, AWorkbookHeldExclusivelyIsAnEngineError)
{
    REQUIRE_FIXTURE(Fixture("xlwt_cells.xls"));
    // A private copy: the exclusive lock below must not disturb other tests.
    const std::string copy = ::testing::TempDir() + "/held_exclusively.xls";
    // overwrite_existing replaces a copy left behind by an earlier run that stopped at one of the
    // assertions below; without it copy_file would throw.
    std::filesystem::copy_file(Fixture("xlwt_cells.xls"), copy,
                               std::filesystem::copy_options::overwrite_existing);
    const int fd = ::open(copy.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // flock locks belong to the open file description, so this lock conflicts with the one the
    // database layer takes even though both are in the same process. LOCK_NB makes a busy file
    // fail at once instead of hanging the test.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    CDaoFile book(true);
    EXPECT_THROW(book.OpenFile(copy), CDaoException);
    flock(fd, LOCK_UN);
    ::close(fd);
    // The same object is used again: a refused open must leave it able to open the file once the
    // lock is gone.
    EXPECT_TRUE(book.OpenFile(copy));
    std::filesystem::remove(copy);
}

TEST(WorkbookMode, DamagedWorkbookIsAnEngineErrorAndMissingFileFalse)
{
    CDaoFile book(true);
    // A file that does not exist is reported by the return value, a file that exists but cannot be
    // read as a workbook by an exception. In both cases the object must stay closed.
    EXPECT_FALSE(book.OpenFile(Fixture("no_such_file.xls")));
    EXPECT_FALSE(book.IsOpen());
    const std::string text = std::filesystem::temp_directory_path() / "orv_not_a_workbook.xls";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before OpenFile reads it.
    std::ofstream(text) << "Height;Pressure\n";
    EXPECT_THROW(book.OpenFile(text), CDaoException);
    EXPECT_FALSE(book.IsOpen());
    std::filesystem::remove(text);
}

// ---------------------------------------------------------------------------
// Configuration workbook

TEST(ConfigWorkbook, SampleStationSheetAndFilterWidths)
{
    // The sample station MS with instruments MS-0117 and MS-0118, and ZR
    // with ZR-0201 (tools/make-samples/make_samples.py).
    CDaoFile book(true);
    std::vector<std::string> ids;
    ASSERT_EQ(CConfigWorkbook::Load(book, Sample("Config_ID.xls"), ids), CConfigWorkbook::LOAD_OK);
    EXPECT_EQ(ids, (std::vector<std::string>{"MS", "ZR"}));

    // A value that no sheet holds, so a failed read that still wrote to the output would be
    // noticed.
    double width = -1;
    // no sheet current yet: nothing read, nothing thrown
    EXPECT_FALSE(CConfigWorkbook::ReadValue(book, "MS-0117", width));
    EXPECT_EQ(width, -1);

    // The sheet is chosen by the first two characters of the file name after the last separator,
    // ignoring case: "ms100415#0001.mdb" gives "ms", which matches the id MS.
    ASSERT_TRUE(CConfigWorkbook::SelectSheet(book, ids, "/data/lidar/ms100415#0001.mdb"));
    EXPECT_TRUE(CConfigWorkbook::ReadValue(book, "MS-0117", width));
    EXPECT_EQ(width, 1.0);
    EXPECT_TRUE(CConfigWorkbook::ReadValue(book, "ms-0118", width));
    EXPECT_EQ(width, 0.5);
    width = 7;
    EXPECT_FALSE(CConfigWorkbook::ReadValue(book, "ZR-0201", width));   // not on this sheet
    EXPECT_FALSE(CConfigWorkbook::ReadValue(book, "Parameter", width)); // the first column is not read
    EXPECT_EQ(width, 7);

    // Backslashes must count as separators too, also where the platform does not use them;
    // otherwise the name would begin with "C:" and match no station.
    ASSERT_TRUE(CConfigWorkbook::SelectSheet(book, ids, "C:\\lidar\\ZR110701#0002.mdb"));
    EXPECT_TRUE(CConfigWorkbook::ReadValue(book, "ZR-0201", width));
    EXPECT_DOUBLE_EQ(width, 0.3);
    // a file of no known station leaves the sheet as it was
    EXPECT_FALSE(CConfigWorkbook::SelectSheet(book, ids, "/data/XY110701#0002.mdb"));
    EXPECT_FALSE(CConfigWorkbook::SelectSheet(book, ids, "/data/M"));
    // Reset first, so that the 0.3 below can only come from a new read of the ZR sheet and not
    // from the earlier one.
    width = 0;
    EXPECT_TRUE(CConfigWorkbook::ReadValue(book, "zr-0201", width));
    EXPECT_DOUBLE_EQ(width, 0.3);
}

TEST(ConfigWorkbook, SelectionIgnoresCaseAndShortSheetsLeaveTheValue)
{
    REQUIRE_FIXTURE(Fixture("config_cases.xls"));
    CDaoFile book(true);
    std::vector<std::string> ids;
    ASSERT_EQ(CConfigWorkbook::Load(book, Fixture("config_cases.xls"), ids), CConfigWorkbook::LOAD_OK);
    EXPECT_EQ(ids, (std::vector<std::string>{"AB", "cd", "Sh"}));
    struct Case {
        const char* rawFile;
        const char* reg;
        bool read;
        double value;   // expected afterwards, starting from 42
        const char* why;
    };
    // All cases share one open workbook, so each SelectSheet must also replace the sheet left by
    // the case before. For "aB0101#1.mdb" the prefix "aB" selects AB, "R1" finds the header r1 and
    // 42 becomes 2.5. Where nothing is read, 42 must survive.
    const Case cases[] = {
        {"aB0101#1.mdb", "R1", true, 2.5, "sheet AB by aB; r1 header matched ignoring case"},
        {"aB0101#1.mdb", "other", true, 7.25, "text cell read with atof"},
        {"CD0101#1.mdb", "r1", true, 9.5, "sheet cd by CD; text with a unit"},
        {"CD0101#1.mdb", "Other", true, 4, "a number cell"},
        {"ab0101#1.mdb", "Key", false, 42, "the first column is not read"},
        {"ab0101#1.mdb", "R2", false, 42, "no such instrument: unchanged"},
        {"sh0101#1.mdb", "R1", false, 42, "five data rows only: unchanged"},
        {"sh0101#1.mdb", "Label", false, 42, "the first column is not read"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(CConfigWorkbook::SelectSheet(book, ids, c.rawFile)) << c.why;
        double v = 42;
        EXPECT_EQ(CConfigWorkbook::ReadValue(book, c.reg, v), c.read) << c.why;
        EXPECT_EQ(v, c.value) << c.why;
    }
}

TEST(ConfigWorkbook, MissingEmptyAndRefusedWorkbooks)
{
    CDaoFile book(true);
    std::vector<std::string> ids;
    const std::string folder = std::string(ORV_XLS_FIXTURES) + "/no-config-here/";
    // PathIn appends the file name as it is, so the folder has to end with a separator.
    EXPECT_EQ(CConfigWorkbook::PathIn(folder), folder + "Config_ID.xls");
    EXPECT_EQ(CConfigWorkbook::Load(book, CConfigWorkbook::PathIn(folder), ids), CConfigWorkbook::LOAD_MISSING);
    EXPECT_TRUE(ids.empty());
    EXPECT_FALSE(book.IsOpen());

    // Checked only here, so the missing-file part above still runs when the writer was not
    // installed.
    REQUIRE_FIXTURE(Fixture("no_sheets.xls"));
    // A workbook without sheets loads successfully with no ids. Callers see the difference from
    // LOAD_MISSING only in the result, since ids is empty in both cases.
    ASSERT_EQ(CConfigWorkbook::Load(book, Fixture("no_sheets.xls"), ids), CConfigWorkbook::LOAD_OK);
    EXPECT_TRUE(ids.empty());
    EXPECT_FALSE(CConfigWorkbook::SelectSheet(book, ids, "AB0101#1.mdb"));
    book.Close();

    const std::string text = std::filesystem::temp_directory_path() / "orv_cfg_text.xls";
    std::ofstream(text) << "not a workbook";
    // Load does not turn an unreadable file into a result code; the exception of the database
    // layer passes through to the caller.
    EXPECT_THROW(CConfigWorkbook::Load(book, text, ids), CDaoException);
    std::filesystem::remove(text);
}

} // namespace
