// The access layer's semantics on files our engine creates.
#include "tests/database/jet/JetTestUtil.h"

#include "base/DateValue.h"
#include "database/CDaoFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace jettest;

namespace {

// A database with table "T" (a long, a text, a date, a boolean) holding `rows` rows.
void MakeTable(const std::string& path, int rows)
{
    // The file is open exclusively while this object lives. It is closed on return, so a test can
    // open the path straight afterwards.
    CDaoFile db;
    db.CreateFile(path);
    db.NewTable("T");
    db.AddField("N", dbLong, 4, dbFixedField);
    db.AddField("Name", dbText, 255, dbVariableField);
    db.AddField("When", dbTime, 8, dbFixedField);
    db.AddField("Flag", dbBoolean, 1, dbFixedField);
    // The fields collected since NewTable become a real table here, and it is the current one, so
    // rows can be added without OpenTable.
    db.AppendTable();
    for (int i = 0; i < rows; ++i) {
        db.AddNew();
        db.SetLong("N", i);
        // Odd rows get no name and no row gets a "When", so both stay NULL; later tests rely on
        // that.
        if (i % 2 == 0)
            db.SetString("Name", "row " + std::to_string(i));
        db.SetVariant("Flag", CVariant::Bool(i % 3 == 0));
        db.Update();
    }
}

} // namespace

TEST(DaoFile, OpenFileOnAMissingPathReturnsFalseAndClosesTheOpenFile)
{
    TempDir tmp;
    MakeTable(tmp.File("a.mdb"), 1);
    CDaoFile db;
    ASSERT_TRUE(db.OpenFile(tmp.File("a.mdb")));
    EXPECT_TRUE(db.IsOpen());
    // The old file is given up even though the new one cannot be opened, so a caller must not go
    // on using the earlier table after a false result.
    EXPECT_FALSE(db.OpenFile(tmp.File("missing.mdb")));
    EXPECT_FALSE(db.IsOpen());
    db.Close();
    db.Close();   // safe on a closed object
    EXPECT_FALSE(db.IsOpen());
}

TEST(DaoFile, CursorMovesAsATableTypeRecordset)
{
    TempDir tmp;
    MakeTable(tmp.File("a.mdb"), 5);
    CDaoFile db;
    ASSERT_TRUE(db.OpenFile(tmp.File("a.mdb")));
    db.OpenTable("T");
    EXPECT_EQ(db.GetRecordCount(), 5);
    EXPECT_EQ(db.GetLong("N"), 0);   // on the first row after OpenTable
    db.MoveTo(3);
    EXPECT_EQ(db.GetLong("N"), 3);
    db.MoveTo(0);
    EXPECT_EQ(db.GetLong("N"), 0);
    db.MoveNext();
    EXPECT_EQ(db.GetLong("N"), 1);
    db.MoveTo(5);                    // the row count: at the end, no error
    EXPECT_TRUE(db.IsEOF());
    db.MoveNext();                   // nothing at the end
    EXPECT_TRUE(db.IsEOF());
    // At the end there is no current row, so a read throws; it does not return the last row again.
    EXPECT_THROW(db.GetLong("N"), CDaoException);
    db.MoveTo(1000);
    EXPECT_TRUE(db.IsEOF());
    // Running past the end does not spoil the cursor: going back to the first row makes it
    // readable again.
    db.MoveFirst();
    EXPECT_EQ(db.GetLong("N"), 0);
}

TEST(DaoFile, EmptyTableStartsAtTheEndAndRefusesMoveFirst)
{
    TempDir tmp;
    MakeTable(tmp.File("a.mdb"), 0);
    CDaoFile db;
    ASSERT_TRUE(db.OpenFile(tmp.File("a.mdb")));
    db.OpenTable("T");
    EXPECT_TRUE(db.IsEOF());
    EXPECT_EQ(db.GetRecordCount(), 0);
    EXPECT_THROW(db.MoveFirst(), CDaoException);
    // Position 0 equals the row count here, yet it throws, whereas MoveTo(5) on the five-row table
    // above quietly goes to the end. Callers have to check for an empty table first.
    EXPECT_THROW(db.MoveTo(0), CDaoException);
}

// A single pass from MoveFirstIfAny to IsEOF visits every row in order,
// from wherever the cursor stood, and counts what GetRecordCount counts,
// asked before or after the pass; a table without rows gives false and
// throws nothing. 700 rows take several data pages.
TEST(DaoFile, SinglePassFromMoveFirstIfAnyVisitsEveryRowOnce)
{
    struct Case { int rows; bool countFirst; };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{5, true}, Case{700, false}, Case{700, true}}) {
        SCOPED_TRACE(std::to_string(c.rows) + (c.countFirst ? " rows, counted first" : " rows"));
        // A new directory for each case is needed because MakeTable creates "a.mdb" and CreateFile
        // refuses a file that exists.
        TempDir tmp;
        MakeTable(tmp.File("a.mdb"), c.rows);
        CDaoFile db;
        ASSERT_TRUE(db.OpenFile(tmp.File("a.mdb")));
        db.OpenTable("T");
        if (c.countFirst) {
            EXPECT_EQ(db.GetRecordCount(), c.rows);
            db.MoveTo(c.rows - 1); // the pass starts over from the first row
        }
        const bool any = db.MoveFirstIfAny();
        EXPECT_EQ(any, c.rows > 0);
        long n = 0;
        // Testing `any` first keeps the loop from running on an empty table, so n stays 0 and
        // matches the row count.
        for (; any && !db.IsEOF(); ++n) {
            ASSERT_EQ(db.GetLong("N"), n);
            db.MoveNext();
        }
        EXPECT_EQ(n, c.rows);
        EXPECT_TRUE(db.IsEOF());
        EXPECT_EQ(db.GetRecordCount(), c.rows);
        if (any) {
            // Jumping back after a full pass checks that positions still lead to the right rows:
            // with 700 rows, position 350 must hold N = 350.
            db.MoveTo(c.rows / 2);
            EXPECT_EQ(db.GetLong("N"), c.rows / 2);
        }
    }
}

TEST(DaoFile, FieldsAsDefinedWithTimeCreatedAsDate)
{
    TempDir tmp;
    MakeTable(tmp.File("a.mdb"), 0);
    CDaoFile db;
    ASSERT_TRUE(db.OpenFile(tmp.File("a.mdb")));
    db.OpenTable("T");
    ASSERT_EQ(db.GetFieldCount(), 4);
    struct Expected { const char* name; short type; long size; long attributes; };
    // MakeTable asks for dbTime, but the column is reported as dbDate: the file keeps one type for
    // both, so code reading the definition cannot tell them apart.
    const Expected expected[] = {{"N", dbLong, 4, dbFixedField}, {"Name", dbText, 255, dbVariableField},
                                 {"When", dbDate, 8, dbFixedField}, {"Flag", dbBoolean, 1, dbFixedField}};
    for (int i = 0; i < 4; ++i) {
        CDaoFieldInfo info;
        db.GetFieldInfo(i, info);
        EXPECT_EQ(info.m_strName, expected[i].name);
        EXPECT_EQ(info.m_nType, expected[i].type);
        EXPECT_EQ(info.m_lSize, expected[i].size);
        EXPECT_EQ(info.m_lAttributes, expected[i].attributes);
    }
}

TEST(DaoFile, DatePartsCutOnReadAndWrite)
{
    TempDir tmp;
    MakeTable(tmp.File("a.mdb"), 0);
    CDaoFile db;
    ASSERT_TRUE(db.OpenFile(tmp.File("a.mdb")));
    db.OpenTable("T");
    const double when = DateFromParts({2010, 4, 15, 14, 30, 5});
    struct Case { int part; DateParts stored; };
    // Part 1 keeps the time and puts it on day 0, part 2 keeps the date at midnight, and part 3
    // keeps both.
    const Case cases[] = {{1, {1899, 12, 30, 14, 30, 5}}, {2, {2010, 4, 15, 0, 0, 0}}, {3, {2010, 4, 15, 14, 30, 5}}};
    for (const auto& c : cases) {
        // Each case needs its own copy, because SetDateTime changes the variable it is given.
        // Sharing one would hand the time-only result of part 1 to part 2, and the date would be
        // lost.
        double d = when;
        db.AddNew();
        db.SetDateTime("When", d, c.part);
        EXPECT_DOUBLE_EQ(d, DateFromParts(c.stored)) << "part " << c.part;   // the caller's value is cut too
        db.Update();
    }
    // Rows come back in the order they were added, so row i belongs to case i. Reading with part 3
    // cuts nothing and shows what was really stored.
    for (int i = 0; i < 3; ++i) {
        db.MoveTo(i);
        EXPECT_DOUBLE_EQ(db.GetDateTime("When", 3), DateFromParts(cases[i].stored));
    }
    // Row 2 holds the full date and time, so the cuts below can only come from the read.
    db.MoveTo(2);
    EXPECT_DOUBLE_EQ(db.GetDateTime("When", 1), DateFromParts({1899, 12, 30, 14, 30, 5}));
    EXPECT_DOUBLE_EQ(db.GetDateTime("When", 2), DateFromParts({2010, 4, 15, 0, 0, 0}));
    EXPECT_EQ(db.GetString("When"), "04 15 10");
}

TEST(DaoFile, TextFormsAndWidthsOfStoredValues)
{
    TempDir tmp;
    MakeTable(tmp.File("a.mdb"), 2);
    CDaoFile db;
    ASSERT_TRUE(db.OpenFile(tmp.File("a.mdb")));
    db.OpenTable("T");
    EXPECT_EQ(db.GetString("Name"), "row 0");
    EXPECT_EQ(db.GetString("Flag"), "TRUE");
    // True is checked as nonzero, since its short form is not 1.
    EXPECT_NE(db.GetShort("Flag"), 0);
    EXPECT_EQ(db.GetString("N"), "0");
    db.MoveNext();
    // A NULL reads as the word "NULL", so a caller that wants an empty text has to convert it; a
    // text column holding that very word would look the same.
    EXPECT_EQ(db.GetString("Name"), "NULL");
    EXPECT_EQ(db.GetString("When"), "NULL");
    EXPECT_EQ(db.GetString("Flag"), "FALSE");
    EXPECT_EQ(db.GetShort("Flag"), 0);
    EXPECT_EQ(db.GetFloat("When"), 0.0f);   // a NULL reads as zero bits
    EXPECT_EQ(db.GetLong("n"), 1);          // names ignore case
}

TEST(DaoFile, ErrorsNameTheFileAndWhatIsMissing)
{
    TempDir tmp;
    const std::string path = tmp.File("a.mdb");
    MakeTable(path, 1);
    CDaoFile db;
    ASSERT_TRUE(db.OpenFile(path));
    // The message is compared as a whole, which EXPECT_THROW cannot do; FAIL catches the case
    // where nothing is thrown.
    try {
        db.OpenTable("General");
        FAIL() << "no exception";
    } catch (const CDaoException& e) {
        EXPECT_EQ(std::string(e.what()), "'" + path + "': no table 'General'");
    }
    // The failed OpenTable above left the file open, so another table can be opened without
    // calling OpenFile again.
    db.OpenTable("T");
    try {
        db.GetLong("N1");
        FAIL() << "no exception";
    } catch (const CDaoException& e) {
        EXPECT_EQ(std::string(e.what()), "'" + path + "': no column 'N1' in table 'T'");
    }
    EXPECT_THROW(db.SetLong("N", 1), CDaoException);        // no AddNew
    EXPECT_THROW(db.Update(), CDaoException);
    db.AddNew();
    // The setter accepts 256 characters for a field of 255; the length is checked when Update
    // stores the row. The same holds for the text put into the number column below.
    db.SetString("Name", std::string(256, 'x'));
    EXPECT_THROW(db.Update(), CDaoException);               // longer than the field
    // A new AddNew is made after the failed Update, so the long name is not carried into the next
    // attempt.
    db.AddNew();
    db.SetString("N", "not a number");
    EXPECT_THROW(db.Update(), CDaoException);
    EXPECT_EQ(db.GetRecordCount(), 1);                      // nothing stored by failed updates
}

TEST(DaoFile, ExclusiveOpenRefusesASecondOpener)
{
    TempDir tmp;
    const std::string path = tmp.File("a.mdb");
    MakeTable(path, 1);
    CDaoFile first;
    ASSERT_TRUE(first.OpenFile(path));
    CDaoFile second;
    // The lock holds between two objects in one process too, not just between processes.
    EXPECT_THROW(second.OpenFile(path), CDaoException);
    EXPECT_FALSE(second.IsOpen());
    // another process
    RunResult r = jettest::Run(Shell(ToolPath()) + " tables " + Shell(path) + " 2>&1");
    EXPECT_EQ(r.status, 1);
    // The tool's error output is joined to its normal output by 2>&1, so the message can be
    // searched for here.
    EXPECT_NE(r.out.find("in use"), std::string::npos) << r.out;
    first.Close();
    // The object that was refused earlier can be used again once the holder has closed the file.
    EXPECT_TRUE(second.OpenFile(path));
    r = jettest::Run(Shell(ToolPath()) + " tables " + Shell(path) + " 2>&1");
    EXPECT_EQ(r.status, 1);   // now held by `second`
}

TEST(DaoFile, CreateFileRefusesAnExistingFile)
{
    TempDir tmp;
    const std::string path = tmp.File("a.mdb");
    {
        // The inner block closes the stream, so the text is on disk before CreateFile looks at the
        // path.
        std::ofstream f(path);
        f << "precious";
    }
    CDaoFile db;
    EXPECT_THROW(db.CreateFile(path), CDaoException);
    EXPECT_FALSE(db.IsOpen());
    std::ifstream f(path);
    std::string s;
    // Reading the content back shows that the refusal came before anything was overwritten.
    f >> s;
    EXPECT_EQ(s, "precious");
}

TEST(DaoFile, TableDefinitionsOfANewFile)
{
    TempDir tmp;
    CDaoFile db;
    db.CreateFile(tmp.File("a.mdb"));
    EXPECT_TRUE(db.IsOpen());
    db.NewTable("General");
    db.AddField("FileName", dbText, 255, dbVariableField);
    db.AppendTable();
    EXPECT_EQ(db.GetRecordCount(), 0);   // the new table is current with an empty cursor
    EXPECT_TRUE(db.IsEOF());
    short n = db.GetTableCount();
    int general = 0;
    // Goes through all names and counts, so the test does not depend on the position of the table
    // or on which other tables a new file lists.
    for (short i = 0; i < n; ++i)
        general += db.GetTableName(i) == "General";
    EXPECT_EQ(general, 1);
    // The lookup ignores case but returns the name as it was stored.
    EXPECT_EQ(db.FindTable("GENERAL"), "General");
    db.NewTable("General");
    db.AddField("X", dbLong, 4, dbFixedField);
    // A name already taken is noticed when the table is appended; NewTable and AddField accept it
    // without complaint.
    EXPECT_THROW(db.AppendTable(), CDaoException);   // exists already
    db.NewTable("Bad'Name");
    db.AddField("X", dbLong, 4, dbFixedField);
    // An apostrophe in a table name is refused at the same point.
    EXPECT_THROW(db.AppendTable(), CDaoException);
}

// A file is read page by page: a 1 GiB database opens and reads in a
// process whose memory stays far below the file's size.
TEST(DaoFile, LargeFileIsNeverLoadedWhole)
{
    TempDir tmp;
    const std::string path = tmp.File("big.mdb");
    MakeTable(path, 3);
    // Extending with truncate leaves a hole that reads as zeros and takes hardly any disk space,
    // so the test can afford a file of this size.
    ASSERT_EQ(truncate(path.c_str(), off_t(1) << 30), 0);   // sparse unused pages to 1 GiB
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Memory is measured in a child process, because the peak of the test process would include
    // whatever earlier tests had used.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Stays -1 if the file does not open or something throws, and becomes -2 if the sum is
        // wrong; the parent's check for a positive number fails on both.
        long result = -1;
        try {
            CDaoFile db;
            if (db.OpenFile(path)) {
                db.OpenTable("T");
                long n = 0;
                for (; !db.IsEOF(); db.MoveNext())
                    n += db.GetLong("N");
                struct rusage ru {};
                getrusage(RUSAGE_SELF, &ru);
                // The keys 0, 1 and 2 add up to 3, which shows that the rows were really read
                // before the peak is reported.
                result = n == 3 ? ru.ru_maxrss : -2;   // kilobytes
            }
        } catch (...) {
        }
        if (write(fds[1], &result, sizeof result) != sizeof result)
            _exit(1);
        // Leaves without returning into the test framework, which would otherwise run on in the
        // child as a second copy.
        _exit(0);
    }
    // The parent must close its write end: if the child dies without writing, read then returns 0
    // at once and the test fails instead of waiting forever.
    close(fds[1]);
    long maxrssKb = 0;
    ASSERT_EQ(read(fds[0], &maxrssKb, sizeof maxrssKb), ssize_t(sizeof maxrssKb));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    ASSERT_GT(maxrssKb, 0);
    // 128 * 1024 kilobytes is 128 MiB, an eighth of the 1 GiB file, so loading it whole could not
    // pass.
    EXPECT_LT(maxrssKb, 128 * 1024);
}
