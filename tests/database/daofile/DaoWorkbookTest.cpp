// Workbook mode: each sheet a read-only table named sheet + "$", the first
// row the column names; number cells VT_R8, text VT_BSTR, empty VT_NULL.
#include "tests/database/jet/JetTestUtil.h"

#include "database/CDaoFile.h"

#include <gtest/gtest.h>

using namespace jettest;

namespace {

// Writes the fixture with python3-xlwt; false when that writer is missing.
bool MakeWorkbook(const std::string& path)
{
    const std::string script =
        "import sys, xlwt\n"
        "wb = xlwt.Workbook()\n"
        "s = wb.add_sheet('AB')\n"
        "for c, h in enumerate(['Name', '-60', 'X']): s.write(0, c, h)\n"
        "s.write(1, 0, 'first'); s.write(1, 1, 1.5)\n"
        "s.write(2, 0, 'second'); s.write(2, 1, -2); s.write(2, 2, 7)\n"
        "t = wb.add_sheet('c$d')\n"
        "t.write(0, 0, 'H')\n"
        "wb.save(sys.argv[1])\n";
    return jettest::Run("/usr/bin/python3 -c " + Shell(script) + " " + Shell(path) + " 2>/dev/null && echo ok").out == "ok\n";
}

} // namespace

TEST(DaoWorkbook, SheetsAreReadOnlyTablesOfCells)
{
    TempDir tmp;
    const std::string path = tmp.File("Config_ID.xls");
    ORACLE_OR_SKIP(MakeWorkbook(path), "python3-xlwt");
    CDaoFile book(true);
    EXPECT_EQ(book.GetConnect(), "Excel 8.0;");
    ASSERT_TRUE(book.OpenFile(path));
    ASSERT_EQ(book.GetTableCount(), 2);
    CDaoTableDefInfo info;
    book.GetTableInfo(0, info);
    EXPECT_EQ(info.m_strName, "AB$");
    EXPECT_EQ(book.GetTableName(0), "AB");
    EXPECT_EQ(book.GetTableName(1), "cd");           // every $ removed
    EXPECT_EQ(book.FindTable("ab"), "AB$");
    EXPECT_EQ(book.FindTable("CD"), "c$d$");
    EXPECT_EQ(book.FindTable("zz"), "");

    // A single pass from MoveFirstIfAny: a sheet of only its header row has
    // no rows; the other starts over at its first row.
    book.OpenTable(book.FindTable("cd"));
    EXPECT_FALSE(book.MoveFirstIfAny());
    EXPECT_TRUE(book.IsEOF());
    book.OpenTable(book.FindTable("ab"));
    book.MoveNext();
    ASSERT_TRUE(book.MoveFirstIfAny());
    EXPECT_EQ(book.GetString("Name"), "first");

    book.OpenTable(book.FindTable("ab"));
    EXPECT_EQ(book.GetRecordCount(), 2);
    ASSERT_EQ(book.GetFieldCount(), 3);
    CDaoFieldInfo f;
    book.GetFieldInfo(1, f);
    EXPECT_EQ(f.m_strName, "-60");
    CVariant v;
    book.GetVariant("Name", v);
    EXPECT_EQ(v.Type(), VT_BSTR);
    EXPECT_EQ(v.TextVal(), "first");
    book.GetVariant("-60", v);
    EXPECT_EQ(v.Type(), VT_R8);
    EXPECT_DOUBLE_EQ(book.GetDouble(1), 1.5);
    book.GetVariant("X", v);
    EXPECT_EQ(v.Type(), VT_NULL);
    EXPECT_EQ(book.GetString("x"), "NULL");
    book.MoveNext();
    EXPECT_DOUBLE_EQ(book.GetDouble(1), -2);
    EXPECT_DOUBLE_EQ(book.GetDouble(2), 7);
    book.MoveTo(2);
    EXPECT_TRUE(book.IsEOF());
    EXPECT_THROW(book.GetDouble(0), CDaoException);
    EXPECT_THROW(book.AddNew(), CDaoException);
    EXPECT_THROW(book.NewTable("T"), CDaoException);

    // only read, so a second reader shares the workbook (a database is
    // opened exclusively)
    CDaoFile other(true);
    EXPECT_TRUE(other.OpenFile(path));
    book.Close();
    other.OpenTable("c$d$");
    EXPECT_EQ(other.GetRecordCount(), 0);
    EXPECT_THROW(other.MoveFirst(), CDaoException);
}
