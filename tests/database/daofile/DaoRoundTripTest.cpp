// Files written through the access layer, read back by our engine and by
// two independent readers (mdb-reader, mdbtools) and compared with what was
// written: every column type, NULLs, edge-length texts, long values around
// page sizes, the 117-column results table, thousands of rows, and appends
// to files that Access made.
#include "tests/database/jet/JetTestUtil.h"

#include "base/DateValue.h"
#include "base/StrFormat.h"
#include "database/CDaoFile.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetIndexLeaf.h"
#include "database/jet/CJetTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace jettest;

namespace {

// Expected rows, written in the export conventions.
CJson Str(const std::string& s) { CJson j; j.kind = CJson::String; j.text = s; return j; }
// Seventeen significant digits let the text give back exactly the same double; 0.1 becomes
// 0.10000000000000001.
CJson Num(double d) { CJson j; j.kind = CJson::Number; j.number = d; j.text = StrFormat("%.17g", d); return j; }
// An empty vector still yields an object with a "$binary" member, which keeps an empty blob apart
// from a NULL, whose member is left out of the expected row.
CJson Bin(const std::vector<uint8_t>& b)
{
    CJson j;
    j.kind = CJson::Object;
    j.members.emplace_back("$binary", Str(CJson::Base64(b)));
    return j;
}
// No fraction and no time zone: {2010, 4, 15, 14, 30, 5} gives 2010-04-15T14:30:05.
CJson Iso(const DateParts& p)
{
    return Str(StrFormat("%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second));
}

// The same n and seed give the same bytes on each call, so a test can rebuild a block to compare
// with instead of keeping it.
std::vector<uint8_t> Pattern(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

// A text of n characters cycling through non-ASCII letters.
std::string Letters(size_t n, bool ascii)
{
    // In UTF-8 these take one, two or three bytes, 24 for the whole cycle of 12, so n counts
    // characters and not bytes: 255 characters come to 510 bytes.
    static const char* const wide[] = {"ä", "ö", "ü", "€", "М", "и", "р", "漢", "字", "a", "Z", "~"};
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += ascii ? std::string(1, char('a' + i % 26)) : wide[i % 12];
    return s;
}

// Rows are compared by position, so expected must be in the order of the appends. An ASSERT in
// here returns from this helper and not from the calling test, which then goes on with its next
// statement.
void ExpectReadersSee(const std::string& path, const std::string& table, const std::vector<CJson>& expected,
                      bool mdbtoolsToo = true)
{
    RunResult ours = OursExport(path, table);
    ASSERT_EQ(ours.status, 0);
    std::vector<CJson> a = ParseLines(ours.out);
    // The counts must agree before the loop, which uses one index for both vectors. CompareRows
    // returns an empty string for equal rows, so a failure prints what it returned instead.
    ASSERT_EQ(a.size(), expected.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(CompareRows(a[i], expected[i]), "") << "ours, row " << i;

    RunResult mr = MdbReaderExport(path, table);
    ASSERT_EQ(mr.status, 0) << "mdb-reader cannot read " << path;
    std::vector<CJson> b = ParseLines(mr.out);
    ASSERT_EQ(b.size(), expected.size());
    for (size_t i = 0; i < b.size(); ++i)
        EXPECT_EQ(CompareRows(expected[i], b[i]), "") << "mdb-reader, row " << i;

    if (!mdbtoolsToo)
        return;
    RunResult mj = MdbJsonExport(path, table);
    ASSERT_EQ(mj.status, 0) << "mdbtools cannot read " << path;
    std::vector<CJson> c = ParseLines(mj.out);
    ASSERT_EQ(c.size(), expected.size());
    for (size_t i = 0; i < c.size(); ++i)
        EXPECT_EQ(CompareRows(expected[i], c[i], true), "") << "mdbtools, row " << i;
}

// A macro and not a function, because a skip returns from the function it stands in, which has to
// be the test body. It expands to two statements, so it cannot be the unbraced body of an if.
#define REQUIRE_ORACLES()                              \
    ORACLE_OR_SKIP(HaveMdbTools(), "mdbtools");        \
    ORACLE_OR_SKIP(HaveMdbReader(), "mdb-reader")

} // namespace

// Each row is written twice in the same order, into the file through CDaoFile and into expected as
// JSON, and the two are compared once the file is closed. A column that gets no value is NULL and
// has no member in the expected row; B is the exception and is listed in each row.
TEST(DaoRoundTrip, EveryColumnTypeNullsAndLongValuesAroundPageSizes)
{
    REQUIRE_ORACLES();
    TempDir tmp;
    const std::string path = tmp.File("types.mdb");
    CDaoFile db;
    db.CreateFile(path);
    db.NewTable("General");
    db.AddField("Txt", dbText, 255, dbVariableField);
    db.AddField("Memo", dbMemo, 0, dbVariableField);
    db.AddField("Blob", dbLongBinary, 0, dbVariableField);
    db.AddField("L", dbLong, 4, dbFixedField);
    db.AddField("S", dbInteger, 2, dbFixedField);
    db.AddField("F", dbSingle, 4, dbFixedField);
    db.AddField("D", dbDouble, 8, dbFixedField);
    db.AddField("When", dbDate, 8, dbFixedField);
    db.AddField("B", dbBoolean, 1, dbFixedField);
    db.AddField("U8", dbByte, 1, dbFixedField);
    db.AddField("Money", dbCurrency, 8, dbFixedField);
    db.AppendTable();

    std::vector<CJson> expected;
    auto row = [&](std::vector<std::pair<std::string, CJson>> members) {
        CJson j;
        j.kind = CJson::Object;
        j.members = std::move(members);
        expected.push_back(j);
    };
    // all NULL (a boolean is never NULL: false)
    db.AddNew();
    db.Update();
    row({{"B", Num(0)}});
    // empty values and zeros
    db.AddNew();
    db.SetString("Txt", "");
    db.SetString("Memo", "");
    db.SetVariant("Blob", CVariant::Bytes({}));
    db.SetLong("L", 0);
    db.SetShort("S", 0);
    db.SetFloat("F", 0);
    db.SetVariant("D", CVariant::Double(0));
    db.SetVariant("B", CVariant::Bool(false));
    db.SetVariant("U8", CVariant::Byte(0));
    db.SetVariant("Money", CVariant::Currency(0));
    db.Update();
    // The empty text, memo and blob are listed as present, whereas the all-NULL row leaves them
    // out. When was not set, so it is missing here too.
    row({{"Txt", Str("")}, {"Memo", Str("")}, {"Blob", Bin({})}, {"L", Num(0)}, {"S", Num(0)}, {"F", Num(0)},
         {"D", Num(0)}, {"B", Num(0)}, {"U8", Num(0)}, {"Money", Num(0)}});
    // extremes, a 255-character non-ASCII text, one-byte long values
    db.AddNew();
    const std::string t255 = Letters(255, false);
    db.SetString("Txt", t255);
    db.SetString("Memo", "m");
    db.SetVariant("Blob", CVariant::Bytes({0xFF}));
    // The smallest 32-bit value, spelled as a subtraction because 2147483648 itself does not fit a
    // 32-bit int.
    db.SetLong("L", -2147483647 - 1);
    db.SetShort("S", -32768);
    db.SetFloat("F", 3.25e38f);
    db.SetVariant("D", CVariant::Double(-1.5e-300));
    double when = DateFromParts({2010, 4, 15, 14, 30, 5});
    db.SetDateTime("When", when, 3);
    db.SetVariant("B", CVariant::Bool(true));
    db.SetVariant("U8", CVariant::Byte(255));
    // Currency is passed as an integer count of ten-thousandths, so -123456789 is the -12345.6789
    // expected below.
    db.SetVariant("Money", CVariant::Currency(-123456789));
    db.Update();
    // F is expected as the double 3.25e38, which the stored float only approximates, so the
    // comparison has to allow for single precision.
    row({{"Txt", Str(t255)}, {"Memo", Str("m")}, {"Blob", Bin({0xFF})}, {"L", Num(-2147483648.0)}, {"S", Num(-32768)},
         {"F", Num(3.25e38)}, {"D", Num(-1.5e-300)}, {"When", Iso({2010, 4, 15, 14, 30, 5})}, {"B", Num(1)},
         {"U8", Num(255)}, {"Money", Num(-12345.6789)}});
    // long values just under and over a page, 64 KB and the largest profile block
    const size_t sizes[] = {4075, 4076, 4077, 8144, 8145, 65536, 8 * 65535};
    // Goes up by one per size, so each block has its own bytes. After the seven sizes it stands at
    // 8, and seed - 1 rebuilds the last block at the end of the test.
    unsigned seed = 1;
    for (size_t n : sizes) {
        std::vector<uint8_t> bytes = Pattern(n, seed++);
        // The memo grows with the blob at a quarter of its size in characters, ASCII for even n
        // and mixed letters for odd n: 4075 gives 1018 mixed characters, 524280 gives 131070 ASCII
        // ones.
        std::string memo = Letters(n / 4, n % 2 == 0);
        db.AddNew();
        db.SetVariant("Blob", CVariant::Bytes(bytes));
        db.SetString("Memo", memo);
        db.SetLong("L", long(n));
        db.Update();
        row({{"Memo", Str(memo)}, {"Blob", Bin(bytes)}, {"L", Num(double(n))}, {"B", Num(0)}});
    }
    // The exports open the file by its path, so the writer is closed first; the same object opens
    // it again further down.
    db.Close();
    ExpectReadersSee(path, "General", expected);

    // and once more through the access layer itself
    ASSERT_TRUE(db.OpenFile(path));
    db.OpenTable("General");
    EXPECT_EQ(db.GetRecordCount(), long(expected.size()));
    // Positions count from zero, so 2 is the row of extremes, the third one appended. Three rows
    // written by hand and seven sizes make 9 the last position.
    db.MoveTo(2);
    EXPECT_EQ(db.GetString("Txt"), t255);
    EXPECT_EQ(db.GetLong("L"), -2147483647 - 1);
    EXPECT_EQ(db.GetFloat("F"), 3.25e38f);
    db.MoveTo(long(expected.size()) - 1);
    CVariant v;
    db.GetVariant("Blob", v);
    EXPECT_EQ(v.BytesVal(), Pattern(8 * 65535, seed - 1));
}

TEST(DaoRoundTrip, DatesBeforeEighteenHundredNinetyNineFollowTheBytes)
{
    REQUIRE_ORACLES();
    TempDir tmp;
    const std::string path = tmp.File("dates.mdb");
    CDaoFile db;
    db.CreateFile(path);
    db.NewTable("T");
    db.AddField("When", dbDate, 8, dbFixedField);
    db.AppendTable();
    const DateParts dates[] = {{1899, 12, 29, 6, 0, 0}, {1850, 6, 1, 12, 0, 0}, {9999, 12, 31, 23, 59, 59}};
    std::vector<CJson> expected;
    for (const auto& p : dates) {
        double d = DateFromParts(p);
        db.AddNew();
        db.SetDateTime("When", d, 3);
        db.Update();
        CJson j;
        j.kind = CJson::Object;
        j.members = {{"When", Iso(p)}};
        expected.push_back(j);
    }
    // The stored values are automation dates: before 30 December 1899 the
    // day counts down while the fraction stays the time of day.
    db.OpenTable("T");
    // The first value is worked out by hand: 29 December 1899 is day -1 and 06:00 is a quarter
    // day, written behind the day as -1.25 and not added to it as -0.75.
    const double stored[] = {-1.25, DateFromParts(dates[1]), DateFromParts(dates[2])};
    EXPECT_DOUBLE_EQ(stored[1], -18109.5);
    // The variant and the plain getter must both hand back the stored number unchanged, negative
    // days included.
    for (int i = 0; i < 3; ++i) {
        db.MoveTo(i);
        CVariant v;
        db.GetVariant("When", v);
        EXPECT_EQ(v.Type(), VT_DATE);
        EXPECT_DOUBLE_EQ(v.DateVal(), stored[i]);
        EXPECT_DOUBLE_EQ(db.GetDateTime("When", 3), stored[i]);
    }
    db.Close();
    // Our own export follows the automation convention, so it has to return the dates exactly as
    // they were given.
    RunResult ours = OursExport(path, "T");
    std::vector<CJson> a = ParseLines(ours.out);
    ASSERT_EQ(a.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(CompareRows(a[size_t(i)], expected[size_t(i)]), "") << i;
    // mdb-reader (and mdbtools 1.0.0) read such values as a plain linear day
    // count; what they show is that linear reading of the same bytes.
    std::vector<CJson> b = ParseLines(MdbReaderExport(path, "T").out);
    ASSERT_EQ(b.size(), 3u);
    // Counted straight back from midnight on 30 December 1899, -1.25 is a day and six hours
    // earlier, 28 December 18:00. In the same way -18109.5 lands on 31 May instead of 1 June. The
    // date in 9999 is positive, where both readings agree.
    const DateParts linear[] = {{1899, 12, 28, 18, 0, 0}, {1850, 5, 31, 12, 0, 0}, {9999, 12, 31, 23, 59, 59}};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(b[size_t(i)].Find("When")->text, Iso(linear[i]).text) << i;
}

// The results database: "General" and a 117-column "Specific" whose
// definition spans pages, thousands of rows over many pages, profiles of 8n bytes.
TEST(DaoRoundTrip, ResultsTableOf117ColumnsAndThousandsOfRows)
{
    REQUIRE_ORACLES();
    TempDir tmp;
    const std::string path = tmp.File("results.mdb");
    CDaoFile db;
    db.CreateFile(path);
    db.NewTable("General");
    db.AddField("FileName", dbText, 255, dbVariableField);
    db.AddField("Location", dbText, 255, dbVariableField);
    db.AppendTable();
    db.AddNew();
    db.SetString("FileName", "LS1004#1.mdb");
    db.SetString("Location", "Station");
    db.Update();

    // Kept for each column because the type is used twice: to create the field, and later to
    // choose the setter and the expected value in each row.
    struct ColumnKind { short type; long size; long attributes; };
    std::vector<std::pair<std::string, ColumnKind>> cols;
    for (int i = 0; i < 117; ++i) {
        ColumnKind k;
        switch (i % 6) {
        case 0: k = {dbSingle, 4, dbFixedField}; break;
        case 1: k = {dbLong, 4, dbFixedField}; break;
        case 2: k = {dbInteger, 2, dbFixedField}; break;
        case 3: k = {dbTime, 8, dbFixedField}; break;
        case 4: k = {dbText, 255, dbVariableField}; break;
        default: k = {dbSingle, 4, dbFixedField}; break;
        }
        // The last two columns become long binaries in place of the dbLong and dbInteger that the
        // cycle of six gives them (115 % 6 is 1, 116 % 6 is 2).
        if (i == 115 || i == 116)
            k = {dbLongBinary, 0, dbVariableField};
        // The grep at the end counts the Field_ prefix. The column names of General do not contain
        // it, so the count covers Specific alone.
        cols.emplace_back(StrFormat("Field_%03d_%s", i, i % 2 ? "Value" : "Parameter"), k);
    }
    db.NewTable("Specific");
    for (const auto& [name, k] : cols)
        db.AddField(name, k.type, k.size, k.attributes);
    db.AppendTable();
    ASSERT_EQ(db.GetFieldCount(), 117);

    std::vector<CJson> expected;
    const int rows = 2500;
    for (int r = 0; r < rows; ++r) {
        db.AddNew();
        CJson j;
        j.kind = CJson::Object;
        for (size_t i = 0; i < cols.size(); ++i) {
            const auto& [name, k] = cols[i];
            // The gaps move one column to the left with each row: row 0 skips columns 0, 7, 14 and
            // so on, row 1 skips 6, 13, 20. Each column is thus NULL in every seventh row, and
            // neighbouring rows differ in which columns are set.
            if ((r + int(i)) % 7 == 0)
                continue;   // NULL
            switch (k.type) {
            case dbSingle: {
                // Halves up to about 1365 are exact in a float, so widening f to double for the
                // expected value changes nothing.
                float f = float(r) * 0.5f + float(i);
                db.SetFloat(name, f);
                j.members.emplace_back(name, Num(f));
                break;
            }
            case dbLong: db.SetLong(name, r * 1000 + long(i)); j.members.emplace_back(name, Num(r * 1000.0 + double(i))); break;
            // Runs from -1000 to 1499 and so fits the two-byte column.
            case dbInteger: db.SetShort(name, short(r - 1000)); j.members.emplace_back(name, Num(r - 1000)); break;
            case dbTime: {
                // Days stop at 28, so each month gets a valid date. Row 30, column 3 gives
                // 2020-07-03T06:03:07; the dbTime column has to keep the date as well as the time.
                DateParts p{2020, 1 + r % 12, 1 + r % 28, r % 24, int(i) % 60, 7};
                double d = DateFromParts(p);
                db.SetDateTime(name, d, 3);
                j.members.emplace_back(name, Iso(p));
                break;
            }
            case dbText: {
                std::string s = StrFormat("r%d c%zu", r, i);
                db.SetString(name, s);
                j.members.emplace_back(name, Str(s));
                break;
            }
            default: {
                // a profile block of 8n bytes on every 50th row, else short ones
                size_t n = r % 50 == 0 ? size_t(8 * (1 + r % 2000)) : size_t(8 * (r % 5));
                // i stays below 131, so no two cells share a seed. Other rows with r % 5 equal to
                // 0 store an empty blob, which is not a NULL, while the multiples of 50 reach
                // 15608 bytes at r = 1950.
                std::vector<uint8_t> b = Pattern(n, unsigned(r * 131 + int(i)));
                db.SetVariant(name, CVariant::Bytes(b));
                j.members.emplace_back(name, Bin(b));
            }
            }
        }
        db.Update();
        expected.push_back(std::move(j));
    }
    db.Close();
    ExpectReadersSee(path, "Specific", expected);
    // The output must match exactly, so a system table in the list would fail the test as surely
    // as a missing one.
    RunResult tables = jettest::Run("mdb-tables -1 " + Shell(path));
    EXPECT_EQ(tables.out, "General\nSpecific\n");
    RunResult schema = jettest::Run("mdb-schema " + Shell(path) + " | grep -c Field_");
    EXPECT_EQ(schema.out, "117\n");
}

// Appending to files that Access made: old rows stay as they were, new rows
// appear to every reader, autonumbers continue, indexes take the new keys.
TEST(DaoRoundTrip, AppendingToAccessMadeFiles)
{
    REQUIRE_ORACLES();
    const std::string corpus = CorpusDir();
    if (corpus.empty()) {
        // When the oracles are required, a missing corpus is a failure, so such a run cannot pass
        // by skipping.
        if (OraclesRequired())
            FAIL() << "the Access corpus is required but missing";
        GTEST_SKIP() << "the Access corpus is missing";
    }
    TempDir tmp;
    // key names a second column that gets 100 + i, different in each new row; with nullptr the
    // loop sets nothing but column.
    struct Case { const char* file; const char* table; const char* column; const char* key; };
    const Case cases[] = {{"testV2000.mdb", "Table1", "A", nullptr},
                          {"testUnicodeCompV2003.mdb", "Table", "Unicode", nullptr},
                          {"test2V2000.mdb", "MSP_PROJECTS", "PROJ_NAME", "PROJ_ID"},
                          {"delTestV2000.mdb", "Table", "a", nullptr},
                          {"overflowTestV2000.mdb", "Table1", "data1", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = tmp.File(c.file);
        // Work is done on a copy, which leaves the corpus unchanged. The copies stay in tmp after
        // the loop, and the blocks below build on the rows appended to them here.
        std::filesystem::copy_file(corpus + "/" + c.file, path);
        // Taken before our engine opens the file, as the reference for the old rows.
        std::vector<CJson> before = ParseLines(MdbReaderExport(path, c.table).out);
        CDaoFile db;
        ASSERT_TRUE(db.OpenFile(path));
        db.OpenTable(c.table);
        long count = db.GetRecordCount();
        for (int i = 0; i < 40; ++i) {
            db.AddNew();
            db.SetString(c.column, StrFormat("appended %02d", i));
            if (c.key)
                db.SetLong(c.key, 100 + i);   // the primary key takes no NULL and no duplicate
            db.Update();
        }
        EXPECT_EQ(db.GetRecordCount(), count + 40);
        db.Close();
        std::vector<CJson> after = ParseLines(MdbReaderExport(path, c.table).out);
        // The checks below go by position: the old rows must come first in their old order, with
        // appended row i at before.size() + i.
        ASSERT_EQ(after.size(), before.size() + 40);
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(CompareRows(before[i], after[i]), "") << "old row " << i;
        for (int i = 0; i < 40; ++i) {
            const CJson* v = after[before.size() + size_t(i)].Find(c.column);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->text, StrFormat("appended %02d", i));
        }
        std::vector<CJson> mj = ParseLines(MdbJsonExport(path, c.table).out, nullptr);
        EXPECT_EQ(mj.size(), after.size());

        // Every index of the table is still a sorted leaf with one entry per row.
        auto jdb = CJetDatabase::Open(path);
        auto table = jdb->OpenTable(c.table);
        for (const auto& idx : table->Def().physicalIndexes) {
            // Only the root page is read and it is taken as a leaf, so this check works while the
            // whole index fits on one page.
            auto entries = CJetIndexLeaf::Entries(*jdb->File().Page(idx.rootPage), jdb->Format(), "index");
            EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
            // Indexes with this bit set are checked for order alone; in the others the number of
            // entries must equal the number of rows.
            if (!(idx.flags & 0x02)) {
                EXPECT_EQ(entries.size(), table->RowCount());
            }
        }
    }
    // unique indexes refuse a duplicate (nothing is stored then) but take NULLs
    {
        // The block destroys db before mdb-reader opens the file. It needs the loop's rows, with
        // keys 100 to 139 and names "appended 00" to "appended 39".
        CDaoFile db;
        ASSERT_TRUE(db.OpenFile(tmp.File("test2V2000.mdb")));
        db.OpenTable("MSP_PROJECTS");
        db.AddNew();
        db.SetLong("PROJ_ID", 100);
        EXPECT_THROW(db.Update(), CDaoException);
        db.AddNew();
        // 500 is a free key, so the refusal comes from the name, which the loop's row 7 already
        // holds.
        db.SetLong("PROJ_ID", 500);
        db.SetString("PROJ_NAME", "appended 07");
        EXPECT_THROW(db.Update(), CDaoException);
        // One row from Access plus the loop's 40; neither refused row is counted.
        EXPECT_EQ(db.GetRecordCount(), 41);
        // Two rows without any value are both accepted, so their empty keys do not clash with each
        // other, and the count goes from 41 to 43.
        db.AddNew();
        db.Update();
        db.AddNew();
        db.Update();
        EXPECT_EQ(db.GetRecordCount(), 43);
    }
    EXPECT_EQ(ParseLines(MdbReaderExport(tmp.File("test2V2000.mdb"), "MSP_PROJECTS").out).size(), 43u);
    // The same in a group of appends under one sync: a refused row takes
    // back what it wrote, the rows around it stay held and reach the disk
    // with the group.
    {
        CDaoFile db;
        ASSERT_TRUE(db.OpenFile(tmp.File("test2V2000.mdb")));
        db.OpenTable("MSP_PROJECTS");
        db.DeferSyncs(true);
        // Accepted and refused rows alternate, so each undo happens with held rows before it, and
        // the next append has to work on what the undo left. Key 100 is still taken from the loop.
        for (int i = 0; i < 3; ++i) {
            db.AddNew();
            db.Update();
            db.AddNew();
            db.SetLong("PROJ_ID", 100);
            EXPECT_THROW(db.Update(), CDaoException);
        }
        // The three accepted rows count at once, 43 + 3, although Sync has not been called yet.
        EXPECT_EQ(db.GetRecordCount(), 46);
        db.Sync();
    }
    EXPECT_EQ(ParseLines(MdbReaderExport(tmp.File("test2V2000.mdb"), "MSP_PROJECTS").out).size(), 46u);
    EXPECT_EQ(ParseLines(MdbJsonExport(tmp.File("test2V2000.mdb"), "MSP_PROJECTS").out).size(), 46u);
    // autonumber continues after the last value Access handed out
    auto jdb = CJetDatabase::Open(tmp.File("testUnicodeCompV2003.mdb"));
    std::vector<CJson> rows = ParseLines(MdbReaderExport(tmp.File("testUnicodeCompV2003.mdb"), "Table").out);
    // Eight rows from Access plus the loop's 40. The loop never set ID, so a last value of 48
    // shows that the engine numbered the new rows itself, from 9 on.
    ASSERT_EQ(rows.size(), 48u);
    EXPECT_EQ(rows.back().Find("ID")->number, 48);
}
