// Writes the seeds of the Jet fuzzer: small databases made by the engine,
// one table each, in the packed form of fuzz/common/JetPack.h:
//   types     - every column type the engine writes, with NULLs and extremes
//   longs     - memo and long binary values inline, on one page and chained
//   widedef   - a definition of many long-named columns spread over pages
//   relocated - rows on two data pages, one deleted, one relocated to the
//               other page (the slot holds a pointer, the copy is hidden)
// Each is written twice: NAME.orvp to be read, NAME-write.orvp to be read
// and then written to (the target appends a row and creates a table).
//   make-seeds FOLDER          write the seeds
//   make-seeds --pack IN OUT   pack a database file
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetTable.h"
#include "fuzz/common/JetPack.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

CJetValue Int(CJetValue::Kind k, int64_t v) { return CJetValue::MakeInt(k, v); }
CJetValue Real(CJetValue::Kind k, double v) { return CJetValue::MakeReal(k, v); }
CJetValue Text(const std::string& s) { return CJetValue::MakeText(s); }
CJetValue Bytes(size_t n, uint8_t seed)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed + i * 7);
    return CJetValue::MakeBinary(std::move(b));
}

void Types(const std::string& path)
{
    auto db = CJetDatabase::Create(path);
    std::vector<JetColumnSpec> cols = {
        {"ID", JET_LONG, 4, 0x01 | 0x04, 0},  {"B", JET_BOOL, 1, 0x01, 0},    {"Y", JET_BYTE, 1, 0x03, 0},
        {"S", JET_INT, 2, 0x03, 0},           {"L", JET_LONG, 4, 0x03, 0},    {"C", JET_MONEY, 8, 0x03, 0},
        {"F", JET_FLOAT, 4, 0x03, 0},         {"G", JET_DOUBLE, 8, 0x03, 0},  {"D", JET_DATETIME, 8, 0x03, 0},
        {"U", JET_GUID, 16, 0x03, 0},         {"I", JET_BIGINT, 8, 0x03, 0},  {"T", JET_TEXT, 100, 0x02, 0x01},
        {"W", JET_TEXT, 40, 0x02, 0x00},      {"N", JET_BINARY, 20, 0x02, 0}, {"M", JET_MEMO, 0, 0x02, 0x01},
        {"O", JET_OLE, 0, 0x02, 0}};
    auto t = db->CreateTable("Specific", cols);
    const std::vector<std::vector<CJetValue>> rows = {
        {{}, Int(CJetValue::Bool, 1), Int(CJetValue::Byte, 255), Int(CJetValue::Int, -32768),
         Int(CJetValue::Long, 2147483647), Int(CJetValue::Money, -123456789), Real(CJetValue::Float, 1.5e-30),
         Real(CJetValue::Double, -2.5e300), Real(CJetValue::Date, 45000.75),
         Text("{12345678-9ABC-DEF0-1234-56789ABCDEF0}"), Int(CJetValue::BigInt, -9000000000000000000LL),
         Text("plain ascii"), Text("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe2\x82\xac"), Bytes(20, 1),
         Text("short memo"), Bytes(10, 2)},
        {{}, Int(CJetValue::Bool, 0), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}},
        {{}, Int(CJetValue::Bool, 1), Int(CJetValue::Byte, 0), Int(CJetValue::Int, 32767),
         Int(CJetValue::Long, -2147483647 - 1), Int(CJetValue::Money, 0), Real(CJetValue::Float, -0.0),
         Real(CJetValue::Double, 1e-310), Real(CJetValue::Date, -657434.5),
         Text("{00000000-0000-0000-0000-000000000000}"), Int(CJetValue::BigInt, 1), Text(""), Text("x"),
         Bytes(0, 0), Text(""), Bytes(0, 0)},
    };
    for (const auto& r : rows)
        t->AppendRow(r);
}

void Longs(const std::string& path)
{
    auto db = CJetDatabase::Create(path);
    std::vector<JetColumnSpec> cols = {{"K", JET_INT, 2, 0x03, 0},
                                       {"M", JET_MEMO, 0, 0x02, 0x01},
                                       {"O", JET_OLE, 0, 0x02, 0}};
    auto t = db->CreateTable("Longs", cols);
    // Inline, on one page, and chained over two pages (the memo of the
    // last row, two bytes a character; the binary of the first row, which
    // write mode appends again): every kind with few pages.
    const size_t memo[] = {40, 1500, 2100}, binary[] = {4100, 1500, 40};
    for (int r = 0; r < 3; ++r)
        t->AppendRow({Int(CJetValue::Int, r), Text(std::string(memo[r], char('a' + r))), Bytes(binary[r], uint8_t(r))});
}

void WideDefinition(const std::string& path)
{
    auto db = CJetDatabase::Create(path);
    std::vector<JetColumnSpec> cols;
    // Enough columns for two definition pages.
    for (int i = 0; i < 48; ++i) {
        std::string name = "Column_with_a_rather_long_name_number_" + std::to_string(i);
        if (i % 3 == 0)
            cols.push_back({name, JET_TEXT, 20, 0x02, 0x01});
        else
            cols.push_back({name, i % 3 == 1 ? uint8_t(JET_LONG) : uint8_t(JET_DOUBLE), uint16_t(i % 3 == 1 ? 4 : 8), 0x03, 0});
    }
    auto t = db->CreateTable("Wide", cols);
    std::vector<CJetValue> v(cols.size());
    for (size_t i = 0; i < cols.size(); ++i)
        if (i % 5)
            v[i] = i % 3 == 0 ? Text("v" + std::to_string(i)) : i % 3 == 1 ? Int(CJetValue::Long, int64_t(i)) : Real(CJetValue::Double, i / 4.0);
    t->AppendRow(v);
}

void Relocated(const std::string& path)
{
    {
        auto db = CJetDatabase::Create(path);
        std::vector<JetColumnSpec> cols = {{"K", JET_LONG, 4, 0x03, 0}, {"T", JET_TEXT, 510, 0x02, 0x00}};
        auto t = db->CreateTable("Moved", cols);
        for (int r = 0; r < 12; ++r)
            t->AppendRow({Int(CJetValue::Long, r), Text(std::string(240, char('A' + r)))});
    }
    // Rows 0 ... 7 fill the first data page, the rest lie on the second.
    std::vector<uint8_t> b = ReadFile(path);
    auto db = CJetDatabase::FromBytes("seed", b.data(), b.size());
    auto t = db->OpenTable("Moved");
    JetRowRef first, deleted, moved, copy;
    if (!t->RowAt(0, first) || !t->RowAt(1, deleted) || !t->RowAt(2, moved) || !t->RowAt(11, copy) ||
        copy.page == moved.page)
        throw std::runtime_error("unexpected row layout");
    auto slot = [&](const JetRowRef& r) { return size_t(r.page) * 4096 + 14 + 2 * size_t(r.row); };
    // Row 1 deleted the way Access does it: both flags.
    b[slot(deleted) + 1] |= 0xC0;
    // Row 2 relocated: its slot points to the last row, which is hidden from
    // plain scans. The table reads K = 0, 11, 3, 4, ... 10.
    const size_t start = size_t(moved.page) * 4096 + (size_t(b[slot(moved)] | (b[slot(moved) + 1] << 8)) & 0x1FFF);
    b[start] = uint8_t(copy.row);
    b[start + 1] = uint8_t(copy.page);
    b[start + 2] = uint8_t(copy.page >> 8);
    b[start + 3] = uint8_t(copy.page >> 16);
    b[slot(moved) + 1] |= 0x40;
    b[slot(copy) + 1] |= 0x80;
    WriteFile(path, b);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--pack") {
        WriteFile(argv[3], jetpack::Pack(ReadFile(argv[2])));
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: make-seeds FOLDER | make-seeds --pack IN OUT\n");
        return argc == 2 && std::string(argv[1]) == "--help" ? 0 : 2;
    }
    const std::string dir = argv[1];
    const struct {
        const char* name;
        void (*make)(const std::string&);
    } seeds[] = {{"types", Types}, {"longs", Longs}, {"widedef", WideDefinition}, {"relocated", Relocated}};
    try {
        for (const auto& s : seeds) {
            const std::string mdb = dir + "/" + s.name + ".mdb";
            std::remove(mdb.c_str());
            s.make(mdb);
            const std::vector<uint8_t> bytes = ReadFile(mdb);
            WriteFile(dir + "/" + s.name + ".orvp", jetpack::Pack(bytes));
            WriteFile(dir + "/" + s.name + "-write.orvp", jetpack::Pack(bytes, jetpack::kModeWrite));
            std::remove(mdb.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
