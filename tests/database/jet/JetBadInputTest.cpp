// Damaged and foreign files end in a clear CDaoException naming the file,
// never in a crash, a hang or a read outside a buffer.
#include "JetTestUtil.h"

#include "database/CDaoFile.h"
#include "database/jet/CJetBytes.h"
#include "database/jet/CJetCatalog.h"
#include "database/jet/CJetCursor.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetTable.h"
#include "fuzz/common/JetPack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>

using namespace jettest;

namespace {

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

// A database with one table "Specific" of one row: a text and a long
// binary value of `blob` bytes (chained over pages when large).
std::vector<uint8_t> MakeFile(const std::string& path, size_t blob)
{
    CDaoFile db;
    db.CreateFile(path);
    db.NewTable("Specific");
    db.AddField("N1", dbLong, 4, dbFixedField);
    db.AddField("Name", dbText, 255, dbVariableField);
    db.AddField("Data", dbLongBinary, 0, dbVariableField);
    db.AppendTable();
    db.AddNew();
    db.SetLong("N1", 7);
    db.SetString("Name", "first");
    db.SetVariant("Data", CVariant::Bytes(std::vector<uint8_t>(blob, 0x5A)));
    db.Update();
    db.Close();
    return ReadBytes(path);
}

// Opens the file and reads every value of every table; returns the text of
// the CDaoException that ended it, or "" when everything read.
std::string ReadAll(const std::string& path)
{
    try {
        CDaoFile db;
        if (!db.OpenFile(path))
            return "not readable";
        for (short i = 0; i < db.GetTableCount(); ++i) {
            CDaoTableDefInfo info;
            db.GetTableInfo(i, info);
            db.OpenTable(info.m_strName);
            for (; !db.IsEOF(); db.MoveNext())
                for (int c = 0; c < db.GetFieldCount(); ++c) {
                    CDaoFieldInfo f;
                    db.GetFieldInfo(c, f);
                    CVariant v;
                    db.GetVariant(f.m_strName, v);
                }
        }
        return "";
    } catch (const CDaoException& e) {
        return e.what();
    }
}

// Long-value pages of the file, in file order.
std::vector<uint32_t> LvalPages(const std::vector<uint8_t>& b)
{
    std::vector<uint32_t> out;
    for (uint32_t p = 1; (p + 1) * 4096 <= b.size(); ++p)
        if (b[p * 4096] == 0x01 && std::memcmp(&b[p * 4096 + 4], "LVAL", 4) == 0)
            out.push_back(p);
    return out;
}

uint32_t RowStart(const std::vector<uint8_t>& b, uint32_t page, int row)
{
    return page * 4096 + (JetU16(b.data(), page * 4096 + 14 + 2 * size_t(row)) & 0x1FFF);
}

} // namespace

TEST(JetBadInput, DamagedFilesFailWithAClearMessage)
{
    TempDir tmp;
    const std::vector<uint8_t> good = MakeFile(tmp.File("good.mdb"), 9000);
    ASSERT_EQ(ReadAll(tmp.File("good.mdb")), "");
    const std::vector<uint32_t> lval = LvalPages(good);
    ASSERT_EQ(lval.size(), 3u);

    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> make;
        const char* message;   // part of the exception text
    };
    std::mt19937 rng(7);
    // The catalogue's definition continued over twenty more pages, the last
    // leading back to the fourth of them: the loop is named where it closes.
    const uint32_t added = uint32_t(good.size() / 4096);
    const std::string longLoop = "the chain of definition pages loops at page " + std::to_string(added + 3);
    const std::vector<Case> cases = {
        {"empty", [] { return std::vector<uint8_t>{}; }, "not an Access database"},
        {"text", [] { std::string s = "just some text\n"; return std::vector<uint8_t>(s.begin(), s.end()); },
         "not an Access database"},
        {"garbage", [&] { std::vector<uint8_t> b(65536); for (auto& x : b) x = uint8_t(rng()); return b; },
         "not an Access database"},
        {"header only", [&] { return std::vector<uint8_t>(good.begin(), good.begin() + 4096); }, "too short"},
        {"wrong version byte", [&] { auto b = good; b[0x14] = 0x09; return b; }, "unknown database format version 9"},
        {"truncated in the catalogue", [&] { return std::vector<uint8_t>(good.begin(), good.begin() + 10 * 4096); },
         "past the end of the file"},
        {"truncated in a long value", [&] { return std::vector<uint8_t>(good.begin(), good.begin() + lval[1] * 4096 + 100); },
         "past the end of the file"},
        {"long-value chain with a cycle", [&] {
             auto b = good;
             JetPutU32(b.data(), RowStart(b, lval[1], 0), JetPgRow(lval[0], 0));
             return b;
         }, "loops"},
        {"long-value chain to a page past the end", [&] {
             auto b = good;
             JetPutU32(b.data(), RowStart(b, lval[0], 0), JetPgRow(99999, 0));
             return b;
         }, "page 99999, past the end of the file"},
        {"long-value chain ends early", [&] {
             auto b = good;
             JetPutU32(b.data(), RowStart(b, lval[1], 0), 0);
             return b;
         }, "long value chain ends"},
        {"catalogue definition page not a definition", [&] { auto b = good; b[2 * 4096] = 0x01; return b; },
         "is not a table definition page"},
        {"long definition chain with a cycle", [&] {
             auto b = good;
             JetPutU32(b.data(), 2 * 4096 + 4, added);
             for (uint32_t k = 0; k < 20; ++k) {
                 std::vector<uint8_t> page(4096, 0);
                 page[0] = 0x02;
                 page[1] = 0x01;
                 JetPutU32(page.data(), 4, k + 1 < 20 ? added + k + 1 : added + 3);
                 b.insert(b.end(), page.begin(), page.end());
             }
             return b;
         }, longLoop.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.File("bad.mdb");
        WriteBytes(path, c.make());
        std::string msg = ReadAll(path);
        EXPECT_NE(msg.find(c.message), std::string::npos) << "[" << msg << "]";
        if (!msg.empty() && msg != "not readable") {
            EXPECT_NE(msg.find(path), std::string::npos) << msg;   // names the file
        }
        // the tool says so on stderr and exits with status 1, never with a signal
        RunResult r = jettest::Run(Shell(ToolPath()) + " export " + Shell(path) + " Specific 2>&1 >/dev/null");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("orv-mdb: "), std::string::npos);
    }
}

TEST(JetBadInput, MappedPageOfAnotherOwnerIsNamed)
{
    TempDir tmp;
    std::vector<uint8_t> b = MakeFile(tmp.File("good.mdb"), 10);
    // the one data page of "Specific": type 1, owner = its definition page
    auto db = CJetDatabase::Open(tmp.File("good.mdb"));
    auto table = db->OpenTable("Specific");
    JetRowRef ref;
    ASSERT_TRUE(table->RowAt(0, ref));
    uint32_t dataPage = ref.page;
    table.reset();
    db.reset();
    JetPutU32(b.data(), dataPage * 4096 + 4, 2);
    WriteBytes(tmp.File("bad.mdb"), b);
    EXPECT_NE(ReadAll(tmp.File("bad.mdb")).find("page " + std::to_string(dataPage) + " is not a data page of table 'Specific'"),
              std::string::npos);
}

// Every byte flipped in turn in the pages of a small file: reading ends in
// success or a CDaoException, nothing else (the sanitizer build checks reads).
TEST(JetBadInput, SingleByteDamageNeverEscapes)
{
    TempDir tmp;
    const std::vector<uint8_t> good = MakeFile(tmp.File("good.mdb"), 5000);
    std::mt19937 rng(11);
    int failures = 0;
    for (int k = 0; k < 400; ++k) {
        std::vector<uint8_t> b = good;
        size_t pos = rng() % b.size();
        b[pos] ^= uint8_t(1 + rng() % 255);
        try {
            auto db = CJetDatabase::FromBytes("damaged.mdb", b.data(), b.size());
            for (const auto& e : db->Tables()) {
                auto t = db->OpenTable(e.name);
                CJetCursor cur(*t);
                for (size_t i = 0; !cur.IsEOF() && i < 1000; cur.MoveNext(), ++i)
                    for (size_t c = 0; c < t->Columns().size(); ++c)
                        cur.Value(c);
            }
        } catch (const CDaoException& e) {
            EXPECT_NE(std::string(e.what()).find("damaged.mdb"), std::string::npos) << e.what();
            ++failures;
        }
    }
    EXPECT_GT(failures, 0);
}

// Inputs the fuzzer once stopped at are replayed here.
TEST(JetBadInput, FuzzerRegressionsReadCleanly)
{
    const std::string dir = std::string(ORV_SOURCE_DIR) + "/fuzz/jet/regressions";
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // The fuzzer's inputs are mostly packed: expanded as the target
        // expands them, and every value of every table read as it reads them.
        const std::vector<uint8_t> packed = ReadBytes(entry.path().string());
        std::vector<uint8_t> b;
        jetpack::ExpandInto(packed.data(), packed.size(), b);
        try {
            auto db = CJetDatabase::FromBytes(entry.path().filename().string(), b.data(), b.size());
            for (const auto& e : db->Tables()) {
                try {
                    auto t = db->OpenTable(e.name);
                    t->RowCount();
                    CJetCursor cursor(*t);
                    size_t rows = 0;
                    for (cursor.MoveTo(0); !cursor.IsEOF() && rows < 100000; cursor.MoveNext(), ++rows)
                        for (size_t c = 0; c < t->Columns().size(); ++c) {
                            try {
                                (void)cursor.Value(c);
                            } catch (const CDaoException&) {
                            }
                        }
                } catch (const CDaoException&) {
                }
            }
        } catch (const CDaoException&) {
        }
        ++n;
    }
    EXPECT_GE(n, 1);
}

namespace {

// A table "Counted" of an autonumber LONG column and a text, with one row,
// whose definition is then damaged: the autonumber column loses its fixed
// length flag. Returns the damaged file's bytes.
std::vector<uint8_t> MakeVariableLengthAutonumber(const std::string& path)
{
    uint32_t tdefPage = 0;
    {
        auto db = CJetDatabase::Create(path);
        auto t = db->CreateTable("Counted", {{"Id", JET_LONG, 4, 0x01 | 0x04, 0}, {"Name", JET_TEXT, 40, 0x02, 0x01}});
        t->AppendRow({CJetValue::MakeNull(), CJetValue::MakeText("first")});
        tdefPage = t->Def().pages.at(0);
    }
    std::vector<uint8_t> b = ReadBytes(path);
    const JetFormat fmt = JetFormat::Jet4();
    const size_t base = size_t(tdefPage) * fmt.pageSize;
    const size_t realIdx = JetU32(b.data(), base + fmt.tdNumRealIdx);
    const size_t descs = base + fmt.tdVarStart + realIdx * fmt.idxStatSize;
    const uint16_t numCols = JetU16(b.data(), base + fmt.tdNumCols);
    bool damaged = false;
    for (size_t i = 0; i < numCols; ++i) {
        const size_t d = descs + i * fmt.colDescSize;
        if (b[d + fmt.cdType] == JET_LONG && (b[d + fmt.cdFlags] & 0x04)) {
            b[d + fmt.cdFlags] &= uint8_t(~0x01);
            damaged = true;
        }
    }
    EXPECT_TRUE(damaged) << "no autonumber column in the definition";
    WriteBytes(path, b);
    return b;
}

std::vector<uint8_t> ExpandedRegression(const std::string& name, const std::string& path)
{
    const std::vector<uint8_t> packed = ReadBytes(std::string(ORV_SOURCE_DIR) + "/fuzz/jet/regressions/" + name);
    std::vector<uint8_t> b;
    jetpack::ExpandInto(packed.data(), packed.size(), b);
    WriteBytes(path, b);
    return b;
}

} // namespace

// An autonumber column whose definition says it is of variable length has
// no place in the row for its number: appending to its table is refused and
// leaves the file byte for byte as it was; the rows already there still read.
TEST(JetBadInput, AutonumberOfVariableLengthRefusesTheAppend)
{
    TempDir tmp;
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>(const std::string&)> make;
    };
    const Case cases[] = {
        {"damaged definition", MakeVariableLengthAutonumber},
        {"fuzzer regression",
         [](const std::string& path) { return ExpandedRegression("append-variable-length-autonumber.orvp", path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = tmp.File(std::string(c.what) + ".mdb");
        const std::vector<uint8_t> before = c.make(path);
        ASSERT_FALSE(before.empty());
        {
            auto db = CJetDatabase::Open(path);
            const std::vector<std::string> names = db->UserTableNames();
            ASSERT_FALSE(names.empty());
            auto t = db->OpenTable(names.front());
            const size_t rowsBefore = t->RowCount();
            // NULL everywhere: the autonumber column asks for a new number.
            const std::vector<CJetValue> row(t->Columns().size());
            try {
                t->AppendRow(row);
                ADD_FAILURE() << "the append was not refused";
            } catch (const CDaoException& e) {
                EXPECT_NE(std::string(e.what()).find("autonumber"), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("not of fixed length"), std::string::npos) << e.what();
            }
            EXPECT_EQ(t->RowCount(), rowsBefore);
        }
        EXPECT_EQ(ReadBytes(path), before);
    }
}

// The catalogue's Name or Owner column given a type whose values do not
// decode from the bytes stored: the open fails at the first row of the
// catalogue, whatever kind of object that row is (here a container).
TEST(JetBadInput, CatalogueColumnOfAnotherTypeFailsAtItsFirstRow)
{
    TempDir tmp;
    const std::vector<uint8_t> good = MakeFile(tmp.File("good.mdb"), 10);
    std::vector<uint8_t> descs;   // the catalogue's column descriptors, page 2
    const JetFormat fmt = JetFormat::Jet4();
    size_t first = 0, numCols = 0;
    int firstType = -1;
    {
        auto db = CJetDatabase::FromBytes("good.mdb", good.data(), good.size());
        CJetTable objects(*db, CJetCatalog::kCatalogPage, "MSysObjects");
        first = 2 * 4096 + fmt.tdVarStart + objects.Def().physicalIndexes.size() * fmt.idxStatSize;
        numCols = objects.Columns().size();
        JetRowRef ref;
        ASSERT_TRUE(objects.RowAt(0, ref));
        CJetTable::RowData data;
        objects.Read(ref, data);
        const int cType = objects.FindColumn("Type");
        firstType = int(objects.Decode(size_t(cType), data.fields[size_t(cType)], ref).i);
    }
    // Neither a table nor the databases container: a reader that skipped
    // the column for such rows would fail later or not at all.
    ASSERT_NE(firstType & 0x7F, 1);
    ASSERT_NE(firstType, 2);
    struct Case {
        const char* column;
        uint8_t type;
        const char* message;
    } cases[] = {
        {"Name", 0x0C, "column 'Name'"},    // a memo: the text bytes are no long-value reference
        {"Owner", 0x04, "column 'Owner' holds 2 bytes, too few for its type"},   // a long integer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        // The descriptor of the column: the one whose number is the column's.
        std::vector<uint8_t> bad = good;
        auto db = CJetDatabase::FromBytes("good.mdb", good.data(), good.size());
        CJetTable objects(*db, CJetCatalog::kCatalogPage, "MSysObjects");
        const uint16_t number = objects.Columns()[size_t(objects.FindColumn(c.column))].number;
        bool found = false;
        for (size_t k = 0; k < numCols; ++k) {
            uint8_t* d = bad.data() + first + k * fmt.colDescSize;
            if (JetU16(d, fmt.cdNumber) == number) {
                d[fmt.cdType] = c.type;
                found = true;
            }
        }
        ASSERT_TRUE(found);
        std::string msg;
        try {
            CJetDatabase::FromBytes("bad.mdb", bad.data(), bad.size());
        } catch (const CDaoException& e) {
            msg = e.what();
        }
        EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
        EXPECT_TRUE(msg.find(", row 0,") != std::string::npos || msg.find(", row 0:") != std::string::npos) << msg;
        EXPECT_NE(msg.find("while reading the catalogue"), std::string::npos) << msg;
    }
}

// The fuzz targets' expansion of packed inputs into a buffer kept from input
// to input: the same bytes as zero-filled pages with every record's head
// and tail written over them in order, whatever the buffer held before.
// Inputs of random records: repeated and out-of-range page numbers, heads
// and tails longer than a page or meeting, a truncated last record.
TEST(JetBadInput, PackedInputsExpandAsZerosWithTheRecordsOverThem)
{
    std::mt19937 rng(11);
    std::vector<uint8_t> kept(3 * 4096, 0xEE);   // as a previous input left it
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        jetpack::Packed p;
        p.shift = rng() % 4 == 0 ? 11 : 12;
        const size_t pageSize = size_t(1) << p.shift;
        p.pages = uint16_t(rng() % 8 == 0 ? jetpack::kMaxPages + rng() % 4 : 1 + rng() % 6);
        const size_t records = rng() % 6;
        for (size_t r = 0; r < records; ++r) {
            jetpack::Record rec;
            rec.page = uint16_t(rng() % (p.pages + 2u));
            auto bytes = [&](std::vector<uint8_t>& v) {
                const uint32_t kind = rng() % 4;
                const size_t n = kind == 0 ? 0 : kind == 1 ? pageSize / 2 + rng() % pageSize : rng() % 40;
                v.resize(n);
                for (auto& x : v)
                    x = uint8_t(1 + rng() % 255);
            };
            bytes(rec.head);
            bytes(rec.tail);
            p.records.push_back(std::move(rec));
        }
        std::vector<uint8_t> packed = jetpack::Serialize(p);
        if (rng() % 4 == 0 && packed.size() > 9)
            packed.resize(packed.size() - 1 - rng() % 8);

        // The reference: the records as Parse splits them over zero pages.
        jetpack::Packed parsed;
        ASSERT_TRUE(jetpack::Parse(packed.data(), packed.size(), parsed));
        const size_t pages = std::min<size_t>(parsed.pages, jetpack::kMaxPages);
        std::vector<uint8_t> expected(pages * pageSize, 0);
        for (const auto& rec : parsed.records) {
            if (rec.page >= pages)
                continue;
            uint8_t* page = expected.data() + rec.page * pageSize;
            const size_t h = std::min(rec.head.size(), pageSize), t = std::min(rec.tail.size(), pageSize);
            std::copy(rec.head.begin(), rec.head.begin() + long(h), page);
            std::copy(rec.tail.end() - long(t), rec.tail.end(), page + pageSize - t);
        }
        if (rng() % 3 == 0)
            kept.assign(kept.size() + rng() % 8192, uint8_t(rng()));
        jetpack::ExpandInto(packed.data(), packed.size(), kept);
        ASSERT_EQ(kept.size(), expected.size());
        EXPECT_TRUE(kept == expected);
    }
}
