// Access-made files read by our engine, compared with two independent
// readers (mdb-reader and mdbtools) and with known values.
#include "JetTestUtil.h"

#include "database/CDaoFile.h"
#include "database/jet/CJetCatalog.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace jettest;

namespace {

// ExportEqualsReaders depends on this list twice: it sums the tables of all these files to a fixed
// total, and it makes exceptions for two of the files by name. Adding, removing or renaming an
// entry means adjusting that test too.
const char* const kCorpusFiles[] = {"delTestV2000.mdb", "overflowTestV2000.mdb", "test2V1997.mdb", "test2V2000.mdb",
                                    "testUnicodeCompV2003.mdb", "testV1997.mdb", "testV2000.mdb"};

// Only looks the directory up. The skip itself has to happen in the macro below, because
// GTEST_SKIP and FAIL return from the function they stand in, and from here that would not end the
// test.
std::string CorpusOrSkip()
{
    return CorpusDir();
}

// Declares `dir` in the test's own scope, outside the do-while, so the rest of the test can use
// it. It therefore expands to two statements and cannot be the body of an unbraced if. An empty
// directory name means no corpus: a failure when the oracles are required, a skip otherwise.
#define CORPUS_OR_SKIP(dir)                                                       \
    std::string dir = CorpusOrSkip();                                             \
    do {                                                                          \
        if (dir.empty()) {                                                        \
            if (OraclesRequired())                                                \
                FAIL() << "the Access corpus is required but missing";            \
            GTEST_SKIP() << "the Access corpus is missing";                       \
        }                                                                         \
    } while (0)

// A file that cannot be opened gives an empty vector and no error, so callers notice a missing
// file only through the size or content they check afterwards.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> OurTables(const std::string& path)
{
    auto db = CJetDatabase::Open(path);
    return db->UserTableNames();
}

} // namespace

TEST(JetCorpus, UserTablesMatchBothReaders)
{
    CORPUS_OR_SKIP(dir);
    ORACLE_OR_SKIP(HaveMdbTools(), "mdbtools");
    ORACLE_OR_SKIP(HaveMdbReader(), "mdb-reader");
    for (const char* name : kCorpusFiles) {
        std::string path = dir + "/" + name;
        std::vector<std::string> ours = OurTables(path);
        // Without this, a file in which all three readers found nothing would pass, since empty
        // lists compare equal. The two comparisons after it also require the same order of names.
        EXPECT_FALSE(ours.empty()) << name;
        EXPECT_EQ(ours, MdbToolsTables(path)) << name;
        EXPECT_EQ(ours, MdbReaderTables(path)) << name;
    }
}

// Every table of every file: the tool's export equals mdb-reader's values
// row by row, and equals mdbtools' values where mdbtools reads them right.
TEST(JetCorpus, ExportEqualsReaders)
{
    CORPUS_OR_SKIP(dir);
    ORACLE_OR_SKIP(HaveMdbTools(), "mdbtools");
    ORACLE_OR_SKIP(HaveMdbReader(), "mdb-reader");
    // Totals over all files, checked at the end so that the test cannot pass by having compared
    // nothing.
    int tables = 0, rows = 0;
    for (const char* name : kCorpusFiles) {
        std::string path = dir + "/" + name;
        for (const std::string& table : OurTables(path)) {
            SCOPED_TRACE(std::string(name) + " " + table);
            RunResult ours = OursExport(path, table);
            ASSERT_EQ(ours.status, 0);
            RunResult mr = MdbReaderExport(path, table);
            ASSERT_EQ(mr.status, 0);
            RunResult mj = MdbJsonExport(path, table);
            ASSERT_EQ(mj.status, 0);
            std::vector<CJson> a = ParseLines(ours.out);
            std::vector<CJson> b = ParseLines(mr.out);
            int unreadable = 0;
            std::vector<CJson> c = ParseLines(mj.out, &unreadable);
            ASSERT_EQ(a.size(), b.size());
            // Every line of mdbtools' output has to be accounted for: with 5 rows of ours, 4
            // parsed lines and 1 unreadable one agree, while 4 parsed lines alone mean a row was
            // lost.
            ASSERT_EQ(a.size(), c.size() + size_t(unreadable));
            // mdbtools 1.0.0 cuts long non-ASCII texts and then writes broken
            // JSON: only the 255-character row of the Unicode file does that.
            EXPECT_LE(unreadable, std::string(name) == "testUnicodeCompV2003.mdb" ? 1 : 0);
            // The std::string matters: comparing the two char pointers directly would compare
            // addresses, not names.
            const bool relocated = std::string(name) == "overflowTestV2000.mdb";
            for (size_t i = 0; i < a.size(); ++i) {
                if (!relocated) {
                    // CompareRows returns an empty string for equal rows and otherwise a text,
                    // which the failure message then shows.
                    EXPECT_EQ(CompareRows(a[i], b[i]), "") << "row " << i << " vs mdb-reader";
                    continue;
                }
                // Relocated rows: the other readers meet the moved copy where it
                // lies; we read it at its home slot. Same rows, other order.
                bool found = false;
                // Two equal rows of ours could both match the same row here; the number of rows is
                // covered only by the size check above.
                for (const auto& r : b)
                    found = found || CompareRows(a[i], r).empty();
                EXPECT_TRUE(found) << "row " << i << " missing in mdb-reader";
            }
            // The search runs from mdbtools' rows to ours and not the other way, because a row
            // whose JSON was unreadable is absent from `c` and would otherwise be reported as
            // missing.
            for (const auto& r : c) {
                bool found = false;
                for (const auto& o : a)
                    found = found || CompareRows(o, r, true).empty();
                EXPECT_TRUE(found) << "an mdbtools row is not among ours";
            }
            ++tables;
            rows += int(a.size());
        }
    }
    EXPECT_EQ(tables, 13);
    // Tables without rows pass the comparisons trivially, so the table count alone would not show
    // that any values were compared.
    EXPECT_GT(rows, 20);
}

TEST(JetCorpus, RelocatedRowsReadAtTheirHomeSlot)
{
    CORPUS_OR_SKIP(dir);
    CDaoFile db;
    ASSERT_TRUE(db.OpenFile(dir + "/overflowTestV2000.mdb"));
    db.OpenTable("Table1");
    std::vector<std::string> seen;
    for (; !db.IsEOF(); db.MoveNext()) {
        std::string v = db.GetString("data1");
        // A null field reads as the text "NULL", so a row without data1 is identified by its data3
        // instead.
        if (v == "NULL")
            v = db.GetString("data3");
        seen.push_back(v);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"row1col1", "row2col1", "row3col3", "row4col1", "row5col2", "row6col2",
                                              "row7col1"}));
    // A relocated row counts once: neither its home slot nor its moved copy adds an extra record.
    EXPECT_EQ(db.GetRecordCount(), 7);
}

TEST(JetCorpus, ChainedOleValueEqualsReferenceBytes)
{
    CORPUS_OR_SKIP(dir);
    const std::vector<uint8_t> expected = ReadBytes(dir + "/test2BinData.dat");
    // Stops here if the reference file is missing or cut, before its bytes are used as the
    // expected value. At 22970 bytes the value cannot fit on one 4096-byte page, so reading it
    // means following the chain over at least six.
    ASSERT_EQ(expected.size(), 22970u);
    for (const char* name : {"test2V1997.mdb", "test2V2000.mdb"}) {
        SCOPED_TRACE(name);
        CDaoFile db;
        ASSERT_TRUE(db.OpenFile(dir + "/" + name));
        db.OpenTable("MSP_PROJECTS");
        CVariant v;
        db.GetVariant("RESERVED_BINARY_DATA", v);
        EXPECT_EQ(v.Type(), VT_ARRAY | VT_UI1);
        EXPECT_EQ(v.BytesVal(), expected);
        EXPECT_EQ(v.ToString(), "Array of VT_UI1");
        // memo columns, inline and on a long-value page
        EXPECT_EQ(db.GetString("PROJ_INFO_CAL_NAME"), "Standard");
        EXPECT_EQ(db.GetString("PROJ_PROP_AUTHOR").substr(0, 16), "Jon Iles this is");
        // The prefix alone would also match a truncated memo; the full length shows that the whole
        // text was read.
        EXPECT_EQ(db.GetString("PROJ_PROP_AUTHOR").size(), 348u);
    }
}

// The scalar types of Table1 in both formats, through CDaoFile's getters.
TEST(JetCorpus, ScalarTypesThroughTheAccessLayer)
{
    CORPUS_OR_SKIP(dir);
    for (const char* name : {"testV1997.mdb", "testV2000.mdb"}) {
        SCOPED_TRACE(name);
        CDaoFile db;
        ASSERT_TRUE(db.OpenFile(dir + "/" + name));
        db.OpenTable("Table1");
        // The row positions below rely on exactly two rows: `full` is 0 or 1, and 1 - full is then
        // the other one.
        ASSERT_EQ(db.GetRecordCount(), 2);
        // the row order differs between the two files; take the full row first
        const long full = db.GetString("A") == "abcdefg" ? 0 : 1;
        db.MoveTo(full);
        EXPECT_EQ(db.GetString("A"), "abcdefg");
        EXPECT_EQ(db.GetString("B"), "hijklmnop");
        CVariant v;
        db.GetVariant("C", v);
        EXPECT_EQ(v.Type(), VT_UI1);
        EXPECT_EQ(v.ByteVal(), 2);
        EXPECT_EQ(db.GetString("C"), "0x02");
        EXPECT_EQ(db.GetShort("D"), 222);
        EXPECT_EQ(db.GetLong("E"), 333333333);
        db.GetVariant("F", v);
        EXPECT_EQ(v.Type(), VT_R8);
        EXPECT_DOUBLE_EQ(v.DoubleVal(), 444.555);
        // The string form keeps six decimals in exponent notation, so the value itself is checked
        // through the variant above.
        EXPECT_EQ(db.GetString("F"), "4.445550e+02");
        EXPECT_EQ(db.GetString("G"), "09 21 74");
        db.GetVariant("H", v);
        EXPECT_EQ(v.Type(), VT_CY);
        // Currency is an integer scaled by 10000: 3.5 * 10000 = 35000.
        EXPECT_EQ(v.CurrencyVal(), 35000);
        EXPECT_EQ(db.GetString("H"), "3.5");
        EXPECT_NE(db.GetShort("I"), 0);
        EXPECT_EQ(db.GetString("I"), "TRUE");
        db.MoveTo(1 - full);
        EXPECT_EQ(db.GetString("A"), "a");
        EXPECT_EQ(db.GetString("I"), "FALSE");
        EXPECT_EQ(db.GetShort("I"), 0);
        // Positions are zero-based, so 2 is one past the last row. Moving there gives EOF instead
        // of an exception, and a further MoveNext stays at EOF.
        db.MoveTo(2);
        EXPECT_TRUE(db.IsEOF());
        db.MoveNext();
        EXPECT_TRUE(db.IsEOF());
    }
}

TEST(JetCorpus, MultiPageDefinitionHasAllColumns)
{
    CORPUS_OR_SKIP(dir);
    for (const char* name : {"testV1997.mdb", "testV2000.mdb"}) {
        SCOPED_TRACE(name);
        CDaoFile db;
        ASSERT_TRUE(db.OpenFile(dir + "/" + name));
        db.OpenTable("Table2");
        // Fatal on a mismatch, so that the loop never asks for a field index the table does not
        // have.
        ASSERT_EQ(db.GetFieldCount(), 89);
        for (int i = 0; i < 89; ++i) {
            CDaoFieldInfo info;
            db.GetFieldInfo(i, info);
            // Index 0 is "column1" and index 88 is "column89", which checks the order of the
            // columns as well as their names.
            EXPECT_EQ(info.m_strName, "column" + std::to_string(i + 1));
            EXPECT_EQ(info.m_nType, dbText);
            EXPECT_EQ(info.m_lSize, 50);
        }
        EXPECT_EQ(db.GetRecordCount(), 0);
        EXPECT_TRUE(db.IsEOF());
        // Opening an empty table succeeds and stands at EOF, but MoveFirst on it throws.
        EXPECT_THROW(db.MoveFirst(), CDaoException);
    }
}

TEST(JetCorpus, CompressedAndPlainUnicodeText)
{
    CORPUS_OR_SKIP(dir);
    CDaoFile db;
    ASSERT_TRUE(db.OpenFile(dir + "/testUnicodeCompV2003.mdb"));
    db.OpenTable("Table");
    const std::vector<std::string> expected = {"only ascii chars", "ääkkösiä", "Мир", "漢字仮名交じり文"};
    // Must stay as long as `expected`, which bounds the loop. ID 4 is left out; ID 5 is read at
    // position 4, and the ID check in the loop confirms that position and ID still correspond.
    const long ids[] = {1, 2, 3, 5};
    for (size_t i = 0; i < expected.size(); ++i) {
        db.MoveTo(ids[i] - 1);
        EXPECT_EQ(db.GetString("Unicode"), expected[i]);
        EXPECT_EQ(db.GetLong("ID"), ids[i]);
    }
}

TEST(JetCorpus, SystemTablesCountAsTableDefinitions)
{
    CORPUS_OR_SKIP(dir);
    CDaoFile db;
    ASSERT_TRUE(db.OpenFile(dir + "/testV2000.mdb"));
    short n = db.GetTableCount();
    std::vector<std::string> names;
    for (short i = 0; i < n; ++i)
        names.push_back(db.GetTableName(i));
    EXPECT_NE(std::find(names.begin(), names.end(), "MSysObjects"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Table3"), names.end());
    // The lookup ignores case and returns the name as the file spells it. An unknown name gives an
    // empty string, which OpenTable rejects with an exception.
    EXPECT_EQ(db.FindTable("table3"), "Table3");
    EXPECT_EQ(db.FindTable("nothing"), "");
    EXPECT_THROW(db.OpenTable(db.FindTable("nothing")), CDaoException);
}

// The tables the catalogue lists are the table rows of MSysObjects, every
// field as a full read of its rows decodes it; a table created in a copy
// gets the owner of the databases container (type 2), which in these files
// is not the one a new database of ours has.
TEST(JetCorpus, CatalogueTablesAreTheTableRowsOfMSysObjects)
{
    CORPUS_OR_SKIP(dir);
    struct Row {
        int32_t id, parentId;
        std::string name;
        int16_t type;
        uint32_t flags;
        std::vector<uint8_t> owner;
        bool operator==(const Row& o) const
        {
            return id == o.id && parentId == o.parentId && name == o.name && type == o.type && flags == o.flags &&
                   owner == o.owner;
        }
    };
    // Reads MSysObjects as an ordinary table, row by row in storage order until RowAt returns
    // false, so the result does not come from the Tables() list it is compared with.
    auto rowsOf = [](CJetDatabase& db) {
        std::vector<Row> rows;
        CJetTable objects(db, CJetCatalog::kCatalogPage, "MSysObjects");
        CJetTable::RowData data;
        for (size_t i = 0;; ++i) {
            JetRowRef ref;
            if (!objects.RowAt(i, ref))
                break;
            objects.Read(ref, data);
            auto get = [&](const char* col) {
                const int c = objects.FindColumn(col);
                return objects.Decode(size_t(c), data.fields[size_t(c)], ref);
            };
            rows.push_back({int32_t(get("Id").i), int32_t(get("ParentId").i), get("Name").text, int16_t(get("Type").i),
                            uint32_t(get("Flags").i), get("Owner").bytes});
        }
        return rows;
    };
    for (const char* name : kCorpusFiles) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = ReadBytes(dir + "/" + name);
        // `bytes` is declared before `db` and so outlives it.
        auto db = CJetDatabase::FromBytes(name, bytes.data(), bytes.size());
        std::vector<Row> expected;
        // The mask ignores the higher bits of the type, so 0x81 counts as a table just like 1.
        // Rows without a name are dropped. The rows belong to a temporary vector that lives as
        // long as the loop, so they can be moved out.
        for (Row& r : rowsOf(*db))
            if ((r.type & 0x7F) == 1 && !r.name.empty())
                expected.push_back(std::move(r));
        std::vector<Row> tables;
        for (const JetCatalogEntry& e : db->Tables())
            tables.push_back({e.id, e.parentId, e.name, e.type, e.flags, e.owner});
        EXPECT_EQ(tables.size(), expected.size());
        // The order has to match too, not only the set of tables.
        EXPECT_TRUE(tables == expected);
        ASSERT_NE(db->FindTable("MSysObjects"), nullptr);
    }

    // The test adds a table, so it works on a copy and leaves the corpus file as it is.
    TempDir tmp;
    const std::string copy = tmp.File("copy.mdb");
    {
        const std::vector<uint8_t> bytes = ReadBytes(dir + "/testV2000.mdb");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is opened below.
        std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    auto db = CJetDatabase::Open(copy);
    db->CreateTable("Added here", {{"N", JET_LONG, 4, 0x03, 0}});
    std::vector<uint8_t> containerOwner, addedOwner;
    for (const Row& r : rowsOf(*db)) {
        if (r.type == 2)
            containerOwner = r.owner;
        if (r.name == "Added here")
            addedOwner = r.owner;
    }
    // If no container row were found, two empty owners would compare equal and the last check
    // would prove nothing.
    ASSERT_FALSE(containerOwner.empty());
    // If the container had the owner that our new databases get, the next check could not tell an
    // owner taken from this file from a fixed default.
    EXPECT_NE(containerOwner, (std::vector<uint8_t>{0xA6, 0x33}));
    EXPECT_EQ(addedOwner, containerOwner);
}
