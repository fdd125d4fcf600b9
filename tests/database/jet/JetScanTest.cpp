// Reading a large table: the page cache hands out the file's bytes whatever
// the order of reads, pages held by a reader keep their bytes when the cache
// reuses its buffers or a page is written, and a file that changes size
// under a scan ends the scan with an engine error.
#include "JetTestUtil.h"

#include "database/CDaoException.h"
#include "database/jet/CJetCursor.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetPageFile.h"
#include "database/jet/CJetTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>

using namespace jettest;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int kRows = 400;

Bytes Blob(int r)
{
    Bytes b(8192);
    for (size_t k = 0; k < b.size(); ++k)
        b[k] = uint8_t(k * 7 + size_t(r));
    return b;
}

// A table of kRows rows, each with a number, a text and an 8 KB long binary
// (over 800 pages: several times what the page cache holds).
void WriteTable(const std::string& path)
{
    auto db = CJetDatabase::Create(path);
    auto table = db->CreateTable("T", {{"N", JET_LONG, 4, 0x03, 0}, {"S", JET_TEXT, 510, 0x02, 1},
                                       {"Blob", JET_OLE, 0, 0x02, 0}});
    for (int r = 0; r < kRows; ++r)
        table->AppendRow({CJetValue::MakeInt(CJetValue::Long, r), CJetValue::MakeText("station " + std::to_string(r)),
                          CJetValue::MakeBinary(Blob(r))});
}

Bytes FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads row r of the cursor's table and checks its values.
void ExpectRow(CJetCursor& cur, int r)
{
    ASSERT_FALSE(cur.IsEOF()) << r;
    EXPECT_EQ(cur.Value(0).i, r);
    EXPECT_EQ(cur.Value(1).text, "station " + std::to_string(r));
    EXPECT_EQ(cur.Value(2).bytes, Blob(r)) << r;
}

} // namespace

TEST(JetPageFile, PagesEqualTheFileInAnyReadOrderAndHeldPagesKeepTheirBytes)
{
    TempDir tmp;
    const std::string path = tmp.File("pages.mdb");
    WriteTable(path);
    const Bytes raw = FileBytes(path);
    const uint32_t pageSize = 4096;
    const uint32_t count = uint32_t(raw.size() / pageSize);
    ASSERT_GT(count, 800u);

    struct Case {
        const char* name;
        std::function<std::vector<uint32_t>()> order;
    };
    const Case cases[] = {
        {"forward", [&] { std::vector<uint32_t> v; for (uint32_t n = 0; n < count; ++n) v.push_back(n); return v; }},
        {"backward", [&] { std::vector<uint32_t> v; for (uint32_t n = count; n-- > 0;) v.push_back(n); return v; }},
        {"stride 37, twice", [&] {
             std::vector<uint32_t> v;
             for (int pass = 0; pass < 2; ++pass)
                 for (uint32_t n = 0; n < count; ++n)
                     v.push_back(uint32_t((uint64_t(n) * 37) % count));
             return v;
         }},
        {"a page between each of the others", [&] {
             std::vector<uint32_t> v;
             for (uint32_t n = 0; n < count; ++n) {
                 v.push_back(n);
                 v.push_back(count / 2);
             }
             return v;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = CJetPageFile::Open(path);
        file->SetPageSize(pageSize);
        std::vector<std::pair<uint32_t, JetPagePtr>> held;   // every 50th page read stays held
        size_t k = 0;
        for (uint32_t n : c.order()) {
            const uint8_t* want = raw.data() + size_t(n) * pageSize;
            const bool byRef = k % 2 == 1;
            const uint8_t* got = byRef ? file->PageRef(n).data() : file->Page(n)->data();
            ASSERT_TRUE(std::equal(want, want + pageSize, got)) << "page " << n << (byRef ? " (by reference)" : "");
            if (k++ % 50 == 0)
                held.emplace_back(n, file->Page(n));
        }
        for (const auto& [n, page] : held)
            ASSERT_TRUE(std::equal(page->begin(), page->end(), raw.data() + size_t(n) * pageSize)) << "held page " << n;
    }

    // Writing a page: a reader holding it keeps the old bytes, the cache
    // and the file have the new ones, and so does a fresh opener.
    const uint32_t target = count / 3;
    JetPage changed(raw.begin() + std::ptrdiff_t(target) * pageSize, raw.begin() + std::ptrdiff_t(target + 1) * pageSize);
    changed[100] ^= 0xFF;
    {
        auto file = CJetPageFile::Open(path);
        file->SetPageSize(pageSize);
        JetPagePtr before = file->Page(target);
        file->WritePage(target, changed);
        EXPECT_TRUE(std::equal(before->begin(), before->end(), raw.data() + size_t(target) * pageSize));
        EXPECT_EQ(*file->Page(target), changed);
        for (uint32_t n = 0; n < count; ++n)   // evict it, then read it again
            file->PageRef(n);
        EXPECT_EQ(*file->Page(target), changed);
    }
    const Bytes after = FileBytes(path);
    EXPECT_TRUE(std::equal(changed.begin(), changed.end(), after.data() + size_t(target) * pageSize));
}

// Another program cuts or extends the file while our scan is half way
// (the lock is advisory, so nothing stops it): a cut shows as an engine
// error where the missing pages are needed; growth beyond the size seen at
// opening is not read, and the scan returns every row.
TEST(JetScan, FileChangingSizeUnderAScanFailsCleanlyOrReadsOn)
{
    TempDir tmp;
    const std::string master = tmp.File("master.mdb");
    WriteTable(master);
    const Bytes raw = FileBytes(master);
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        bool fails;
    };
    const Case cases[] = {
        {"cut to half its size", [&](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), off_t(raw.size() / 2)), 0); }, true},
        {"cut inside a page", [&](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), off_t(raw.size() - 4096 * 40 - 1000)), 0); }, true},
        {"cut to nothing", [&](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 0), 0); }, true},
        {"grown by 100 pages", [&](const std::string& p) {
             std::ofstream(p, std::ios::binary | std::ios::app) << std::string(4096 * 100, '\x5A');
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.File("scan.mdb");
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
        }
        auto db = CJetDatabase::Open(path);
        auto table = db->OpenTable("T");
        CJetCursor cur(*table);
        int r = 0;
        for (cur.MoveTo(0); r < kRows / 4; cur.MoveNext(), ++r)
            ExpectRow(cur, r);
        c.change(path);
        bool threw = false;
        try {
            for (; !cur.IsEOF(); cur.MoveNext(), ++r)
                ExpectRow(cur, r);
        } catch (const CDaoException& e) {
            threw = true;
            EXPECT_NE(std::string(e.what()).find("scan.mdb"), std::string::npos) << e.what();
        }
        EXPECT_EQ(threw, c.fails) << "stopped at row " << r;
        if (!c.fails) {
            EXPECT_EQ(r, kRows);
        }
    }
}
