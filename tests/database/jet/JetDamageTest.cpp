// A damaged place in the middle of a table costs that row only: the reader
// returns the rows before and after it and names it, `orv-mdb export` and
// `orv-mdb check` name it and exit with status 1, and no row is appended to
// the table.
#include "JetTestUtil.h"

#include "base/StrFormat.h"
#include "database/CDaoException.h"
#include "database/CDaoFile.h"
#include "database/jet/CJetBytes.h"
#include "database/jet/CJetCursor.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

using namespace jettest;

namespace {

constexpr size_t kPage = 4096;
constexpr int kRows = 9;
constexpr int kBroken = 4;   // the row whose long value is broken

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

std::vector<CJetValue> Row(int k, size_t blob)
{
    return {CJetValue::MakeInt(CJetValue::Long, k), CJetValue::MakeText(StrFormat("row %d", k)),
            CJetValue::MakeBinary(std::vector<uint8_t>(blob, uint8_t(k)))};
}

// kRows rows; row kBroken's long binary is chained over four pages, the
// others each fill one long-value page of their own.
std::vector<uint8_t> MakeFile(const std::string& path)
{
    auto db = CJetDatabase::Create(path);
    auto t = db->CreateTable("Data", {{"ID", JET_LONG, 4, 0x01, 0}, {"Name", JET_TEXT, 100, 0x02, 0x01},
                                      {"Blob", JET_OLE, 0, 0x02, 0}});
    for (int k = 0; k < kRows; ++k)
        t->AppendRow(Row(k, k == kBroken ? 14000 : 3000));
    t.reset();
    db.reset();
    return ReadBytes(path);
}

// Long-value pages in file order.
std::vector<size_t> LvalPages(const std::vector<uint8_t>& b)
{
    std::vector<size_t> out;
    for (size_t p = 1; (p + 1) * kPage <= b.size(); ++p)
        if (b[p * kPage] == 0x01 && std::memcmp(&b[p * kPage + 4], "LVAL", 4) == 0)
            out.push_back(p);
    return out;
}

struct Read {
    std::vector<int> ids;             // rows read whole
    std::vector<std::string> errors;  // what the rows that failed said
};

Read ReadAllRows(CJetTable& table)
{
    Read r;
    CJetCursor cur(table);
    for (cur.MoveTo(0); !cur.IsEOF(); cur.MoveNext()) {
        try {
            const CJetValue& id = cur.Value(0);
            const CJetValue& name = cur.Value(1);
            const CJetValue& blob = cur.Value(2);
            EXPECT_EQ(name.text, StrFormat("row %d", int(id.i)));
            EXPECT_TRUE(!blob.bytes.empty() && blob.bytes.front() == uint8_t(id.i) && blob.bytes.back() == uint8_t(id.i));
            r.ids.push_back(int(id.i));
        } catch (const CDaoException& e) {
            r.errors.push_back(e.what());
        }
    }
    return r;
}

} // namespace

TEST(JetDamage, OneBrokenLongValueCostsItsRowOnlyAndStopsAppends)
{
    TempDir tmp;
    const std::string goodPath = tmp.File("good.mdb");
    const std::vector<uint8_t> good = MakeFile(goodPath);
    const std::vector<size_t> lval = LvalPages(good);
    // rows 0-3 one page each, row 4 a chain of four, rows 5-8 one each
    ASSERT_EQ(lval.size(), size_t(kRows - 1 + 4));
    JetRowRef brokenRow;
    {
        auto db = CJetDatabase::Open(goodPath);
        auto t = db->OpenTable("Data");
        ASSERT_TRUE(t->RowAt(kBroken, brokenRow));
    }
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* why;   // part of the message
    };
    // The chain's pages in file order: the tail (written first, on its own
    // page), then the three full pages.
    const size_t chainFirst = lval[size_t(kBroken) + 1];
    const Case cases[] = {
        {"chain page zeroed, as after a power cut", [&](std::vector<uint8_t>& b) {
             std::memset(&b[(chainFirst + 1) * kPage], 0, kPage);
         }, "which is not a data page"},
        {"chain pointer past the end", [&](std::vector<uint8_t>& b) {
             const size_t row0 = chainFirst * kPage + (JetU16(b.data(), chainFirst * kPage + 14) & 0x1FFF);
             JetPutU32(b.data(), row0, JetPgRow(99999, 0));
         }, "past the end of the file"},
        {"chain's tail page gone", [&](std::vector<uint8_t>& b) {
             std::memset(&b[lval[size_t(kBroken)] * kPage], 0, kPage);
         }, "which is not a data page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = good;
        c.damage(b);
        const std::string path = tmp.File("bad.mdb");
        WriteBytes(path, b);
        const std::string place = StrFormat("page %u, row %u, column 'Blob'", brokenRow.page, unsigned(brokenRow.row));
        {
            auto db = CJetDatabase::Open(path);
            auto t = db->OpenTable("Data");
            Read r = ReadAllRows(*t);
            EXPECT_EQ(r.ids, (std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8}));
            ASSERT_EQ(r.errors.size(), 1u);
            EXPECT_NE(r.errors[0].find(place), std::string::npos) << r.errors[0];
            EXPECT_NE(r.errors[0].find(c.why), std::string::npos) << r.errors[0];
            // The table is known to be damaged now: no row is added to it.
            const size_t before = ReadBytes(path).size();
            try {
                t->AppendRow(Row(9, 10));
                ADD_FAILURE() << "the append was not refused";
            } catch (const CDaoException& e) {
                EXPECT_NE(std::string(e.what()).find("is damaged"), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(place), std::string::npos) << e.what();
            }
            EXPECT_EQ(ReadBytes(path).size(), before);
        }
        // Through the database layer the program uses: the same rows.
        {
            CDaoFile dao;
            ASSERT_TRUE(dao.OpenFile(path));
            dao.OpenTable("Data");
            std::vector<int> ids;
            int failed = 0;
            for (; !dao.IsEOF(); dao.MoveNext()) {
                try {
                    CVariant blob;
                    dao.GetVariant("Blob", blob);
                    ids.push_back(int(dao.GetLong("ID")));
                } catch (const CDaoException&) {
                    ++failed;
                }
            }
            EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8}));
            EXPECT_EQ(failed, 1);
        }
        // The tool: export gives the other rows and names the damaged one.
        RunResult ex = jettest::Run(Shell(ToolPath()) + " export " + Shell(path) + " Data 2>" + Shell(tmp.File("err")));
        const std::string err = ReadBytes(tmp.File("err")).empty() ? "" : [&] {
            auto e = ReadBytes(tmp.File("err"));
            return std::string(e.begin(), e.end());
        }();
        EXPECT_EQ(ex.status, 1) << err;
        std::vector<CJson> rows = ParseLines(ex.out);
        std::vector<int> ids;
        for (const CJson& row : rows)
            ids.push_back(int(row.Find("ID")->number));
        EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8}));
        EXPECT_NE(err.find("row 5 (in storage order) left out"), std::string::npos) << err;
        EXPECT_NE(err.find(place), std::string::npos) << err;
        // check: one line, table / page / row / column / why, status 1.
        RunResult ck = jettest::Run(Shell(ToolPath()) + " check " + Shell(path) + " 2>/dev/null");
        EXPECT_EQ(ck.status, 1);
        EXPECT_EQ(ck.out.rfind(StrFormat("Data\t%u\t%u\tBlob\t", brokenRow.page, unsigned(brokenRow.row)), 0), 0u) << ck.out;
        EXPECT_EQ(std::count(ck.out.begin(), ck.out.end(), '\n'), 1) << ck.out;
        // append through the tool reads the table first and refuses.
        RunResult ap = jettest::Run("echo '{\"ID\":9}' | " + Shell(ToolPath()) + " append " + Shell(path) + " Data 2>&1");
        EXPECT_EQ(ap.status, 1) << ap.out;
        EXPECT_NE(ap.out.find("is damaged"), std::string::npos) << ap.out;
    }
    // The undamaged file checks clean.
    RunResult ck = jettest::Run(Shell(ToolPath()) + " check " + Shell(goodPath) + " 2>&1");
    EXPECT_EQ(ck.status, 0) << ck.out;
    EXPECT_NE(ck.out.find("nothing damaged"), std::string::npos) << ck.out;
}

// A data page in the middle of a table that is no longer one of its data
// pages: the rows of the other pages are read, the page is one damaged row,
// and an append refuses the table at once (the append visits every page).
TEST(JetDamage, ADamagedDataPageCostsItsRowsOnly)
{
    TempDir tmp;
    const std::string path = tmp.File("pages.mdb");
    std::vector<uint32_t> pages;
    int perPage0 = 0;
    {
        auto db = CJetDatabase::Create(path);
        auto t = db->CreateTable("Data", {{"ID", JET_LONG, 4, 0x01, 0}, {"Name", JET_TEXT, 100, 0x02, 0x01},
                                          {"Blob", JET_OLE, 0, 0x02, 0}});
        db->SetSyncGrouped(true);
        for (int k = 0; k < 120; ++k)
            t->AppendRow(Row(k, 60));   // inline long values: about 170 bytes a row
        db->Sync();
        JetRowRef ref;
        for (int k = 0; t->RowAt(size_t(k), ref); ++k) {
            if (pages.empty() || pages.back() != ref.page)
                pages.push_back(ref.page);
            if (ref.page == pages.front())
                ++perPage0;
        }
    }
    ASSERT_GE(pages.size(), 3u);
    std::vector<uint8_t> b = ReadBytes(path);
    b[pages[1] * kPage] = 0x00;   // the second data page
    WriteBytes(path, b);
    auto db = CJetDatabase::Open(path);
    auto t = db->OpenTable("Data");
    Read r = ReadAllRows(*t);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find(StrFormat("page %u is not a data page of table 'Data'", pages[1])), std::string::npos)
        << r.errors[0];
    ASSERT_FALSE(r.ids.empty());
    EXPECT_EQ(r.ids.back(), 119);   // the rows after the damaged page are there
    EXPECT_EQ(r.ids[size_t(perPage0) - 1], perPage0 - 1);
    EXPECT_GT(r.ids[size_t(perPage0)], perPage0);   // those of the damaged page are not
    db.reset();
    auto again = CJetDatabase::Open(path);
    auto t2 = again->OpenTable("Data");
    EXPECT_THROW(t2->AppendRow(Row(120, 10)), CDaoException);
    t2.reset();
    again.reset();
    RunResult ck = jettest::Run(Shell(ToolPath()) + " check " + Shell(path) + " 2>&1");
    EXPECT_EQ(ck.status, 1);
    EXPECT_EQ(ck.out.rfind(StrFormat("Data\t%u\t-\t-\t", pages[1]), 0), 0u) << ck.out;
}
