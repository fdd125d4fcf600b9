// orv-mdb: lists, describes, exports, creates and appends to Access
// databases with the program's own engine, so that what it reads and writes
// can be compared with other readers.
//
//   orv-mdb tables FILE              user tables, one per line
//   orv-mdb schema FILE TABLE        name, type code, size, attributes (tab-separated)
//   orv-mdb export FILE TABLE        rows as JSON lines (damaged rows named on stderr, left out)
//   orv-mdb check FILE               what cannot be read: table, page, row, column, why
//   orv-mdb create FILE SCHEMA.json  a new database with the tables of the schema
//   orv-mdb append FILE TABLE        rows (JSON lines on standard input) appended
#include "CJson.h"

#include "base/DateValue.h"
#include "base/StrFormat.h"
#include "database/CDaoFile.h"
#include "database/jet/CJetCursor.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetTable.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <unistd.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

const char kUsage[] = "usage: orv-mdb tables FILE\n"
                      "       orv-mdb schema FILE TABLE\n"
                      "       orv-mdb export FILE TABLE\n"
                      "       orv-mdb check FILE\n"
                      "       orv-mdb create FILE SCHEMA.json\n"
                      "       orv-mdb append FILE TABLE < ROWS.jsonl\n"
                      "       orv-mdb --help\n";

// Returns 2 so that scripts can tell a wrong command line from a command that failed, for which
// main returns 1.
int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// The fewest significant digits (at least `from`) that give v back, in the
// form of printf's %g. The nearest decimal of P digits gives v back exactly
// when some decimal of P digits does, so the count is that of the shortest
// representation (to_chars), raised to `from`.
template <class T>
std::string ShortestG(T v, int from)
{
    char digits[64];
    const auto r = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::scientific);
    int count = 0;
    for (const char* p = digits; p < r.ptr && *p != 'e'; ++p)
        count += *p >= '0' && *p <= '9';
    return StrFormat("%.*g", std::max(count, from), double(v));
}

std::string ShortestFloat(float v)
{
    return ShortestG(v, 6);
}

// Always writes the time, also at midnight, in the layout that ParseIsoDate reads back with all
// six parts.
std::string IsoDate(double v)
{
    DateParts p = DateToParts(v);
    return StrFormat("%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

// The JSON text of a value; empty for NULL (the field is left out).
std::string JsonValue(const CVariant& v)
{
    switch (v.Type()) {
    case VT_NULL: case VT_EMPTY: return {};
    case VT_BOOL: return v.BoolVal() ? "1" : "0";
    case VT_UI1: return std::to_string(v.ByteVal());
    case VT_I2: return std::to_string(v.ShortVal());
    case VT_I4: return std::to_string(v.LongVal());
    case VT_R4: return std::isfinite(v.FloatVal()) ? ShortestFloat(v.FloatVal()) : "null";
    case VT_R8: return std::isfinite(v.DoubleVal()) ? ShortestG(v.DoubleVal(), 15) : "null";
    case VT_CY: {
        int64_t c = v.CurrencyVal();
        uint64_t a = c < 0 ? uint64_t(0) - uint64_t(c) : uint64_t(c);
        return StrFormat("%s%llu.%04llu", c < 0 ? "-" : "", (unsigned long long)(a / 10000), (unsigned long long)(a % 10000));
    }
    case VT_DATE: return CJson::Quote(IsoDate(v.DateVal()));
    case VT_BSTR: return CJson::Quote(v.TextVal());
    case VT_ARRAY | VT_UI1: return "{\"$binary\":" + CJson::Quote(CJson::Base64(v.BytesVal())) + "}";
    default: return CJson::Quote(v.ToString());
    }
}

int Tables(const std::string& file)
{
    auto db = CJetDatabase::Open(file);
    for (const auto& name : db->UserTableNames())
        std::printf("%s\n", name.c_str());
    return 0;
}

// Prints the type code, size and attributes as plain numbers, the same kind of values that Create
// takes from a schema file.
int Schema(const std::string& file, const std::string& table)
{
    CDaoFile db;
    if (!db.OpenFile(file))
        throw CDaoException("'" + file + "': cannot open the file for reading");
    db.OpenTable(table);
    for (int i = 0; i < db.GetFieldCount(); ++i) {
        CDaoFieldInfo info;
        db.GetFieldInfo(i, info);
        std::printf("%s\t%d\t%ld\t%ld\n", info.m_strName.c_str(), info.m_nType, info.m_lSize, info.m_lAttributes);
    }
    return 0;
}

// Standard output in blocks: text is appended to a buffer that goes out
// when it holds a megabyte, and values are encoded straight into it.
class COutBlock {
public:
    COutBlock() : m_cap(kBlock + 65536), m_buf(new char[m_cap]) {}
    ~COutBlock()
    {
        try {
            Flush();
        } catch (const std::exception&) {
        }
    }
    COutBlock(const COutBlock&) = delete;
    COutBlock& operator=(const COutBlock&) = delete;
    void Append(const char* s, size_t n) { std::memcpy(Grow(n), s, n); }
    void Append(const std::string& s) { Append(s.data(), s.size()); }
    void Put(char c) { *Grow(1) = c; }
    size_t Size() const { return m_size; }
    void CutTo(size_t n) { m_size = n; }
    // n more bytes at the end, to be written through the pointer.
    char* Grow(size_t n)
    {
        if (m_size + n > m_cap)
            Reserve(m_size + n);
        char* p = m_buf.get() + m_size;
        m_size += n;
        return p;
    }
    void FlushIfFull()
    {
        if (m_size >= kBlock)
            Flush();
    }
    void Flush()
    {
        std::fflush(stdout);   // whatever went out through stdio first
        size_t done = 0;
        while (done < m_size) {
            const ssize_t r = ::write(STDOUT_FILENO, m_buf.get() + done, m_size - done);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                throw std::runtime_error(std::string("cannot write the export: ") + std::strerror(errno));
            done += size_t(r);
        }
        m_size = 0;
    }

private:
    void Reserve(size_t need)
    {
        size_t cap = m_cap;
        while (cap < need)
            cap *= 2;
        std::unique_ptr<char[]> b(new char[cap]);
        std::memcpy(b.get(), m_buf.get(), m_size);
        m_buf = std::move(b);
        m_cap = cap;
    }
    static constexpr size_t kBlock = 1 << 20;
    size_t m_size = 0;
    size_t m_cap;
    std::unique_ptr<char[]> m_buf;
};

// A JSON string: runs of bytes that need no escape are copied whole.
void QuoteInto(COutBlock& out, const std::string& s)
{
    out.Put('"');
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* run = p;
        while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\')
            ++p;
        out.Append(run, size_t(p - run));
        if (p == end)
            break;
        const unsigned char c = static_cast<unsigned char>(*p++);
        switch (c) {
        case '"': out.Append("\\\"", 2); break;
        case '\\': out.Append("\\\\", 2); break;
        case '\n': out.Append("\\n", 2); break;
        case '\r': out.Append("\\r", 2); break;
        case '\t': out.Append("\\t", 2); break;
        case '\b': out.Append("\\b", 2); break;
        case '\f': out.Append("\\f", 2); break;
        default: {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out.Append(buf, 6);
        }
        }
    }
    out.Put('"');
}

#if defined(__x86_64__)
// Twelve bytes to sixteen base64 characters at a time with SSSE3: each group
// of three bytes is spread over a 32-bit lane, its four 6-bit values moved to
// the lane's bytes with two multiplies, and each value turned into its
// character by adding the offset of its range ('A', 'a', '0', '+', '/').
// Returns the number of input bytes done; stops while 16 bytes remain
// readable.
__attribute__((target("ssse3"))) size_t Base64Blocks(const uint8_t* in, size_t n, char* out)
{
    const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
    const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    size_t i = 0;
    for (; i + 16 <= n; i += 12, out += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        v = _mm_shuffle_epi8(v, spread);
        const __m128i s02 = _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
        const __m128i s13 = _mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
        const __m128i values = _mm_or_si128(s02, s13);
        // 0..25 -> 13, 26..51 -> 0, 52..61 -> 1..10, 62 -> 11, 63 -> 12
        __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
        range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
        const __m128i chars = _mm_add_epi8(_mm_shuffle_epi8(offsets, range), values);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chars);
    }
    return i;
}

bool HaveSsse3()
{
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

// Base64 of the bytes: six bytes to eight characters at a time, each
// 12-bit group looked up as a pair of characters, stored in one write.
void Base64Into(COutBlock& out, const std::vector<uint8_t>& b)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const auto kPairs = [] {
        std::vector<uint16_t> t(4096);
        for (int i = 0; i < 4096; ++i)   // first character in the low byte: memory order on little-endian
            t[size_t(i)] = uint16_t(uint8_t(kDigits[i >> 6]) | (uint16_t(uint8_t(kDigits[i & 63])) << 8));
        return t;
    }();
    static_assert(std::endian::native == std::endian::little, "the pair table is laid out for little-endian stores");
    const size_t n = b.size();
    char* o = out.Grow((n + 2) / 3 * 4);
    const uint8_t* p = b.data();
    const uint16_t* pairs = kPairs.data();
    size_t i = 0;
#if defined(__x86_64__)
    if (HaveSsse3()) {
        i = Base64Blocks(p, n, o);
        o += i / 3 * 4;
    }
#endif
    // Eight bytes are loaded for each six used: stop while eight remain.
    for (; i + 8 <= n; i += 6, o += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        v = __builtin_bswap64(v) >> 16;   // the six bytes, first one highest
        const uint64_t w = uint64_t(pairs[(v >> 36) & 0xFFF]) | (uint64_t(pairs[(v >> 24) & 0xFFF]) << 16) |
                           (uint64_t(pairs[(v >> 12) & 0xFFF]) << 32) | (uint64_t(pairs[v & 0xFFF]) << 48);
        std::memcpy(o, &w, 8);
    }
    for (; i + 3 <= n; i += 3, o += 4) {
        const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        std::memcpy(o, pairs + (v >> 12), 2);
        std::memcpy(o + 2, pairs + (v & 0xFFF), 2);
    }
    const size_t rest = n - i;
    if (rest == 1) {
        const uint32_t v = uint32_t(p[i]) << 16;
        o[0] = kDigits[v >> 18];
        o[1] = kDigits[(v >> 12) & 63];
        o[2] = '=';
        o[3] = '=';
    } else if (rest == 2) {
        const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
        o[0] = kDigits[v >> 18];
        o[1] = kDigits[(v >> 12) & 63];
        o[2] = kDigits[(v >> 6) & 63];
        o[3] = '=';
    }
}

void NumberInto(COutBlock& out, int64_t v)
{
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    out.Append(buf, size_t(n));
}

// The JSON text of a value as the engine reads it, in the same forms as
// JsonValue gives for the variant the database layer makes of it; false for
// NULL (the field is left out).
bool JetJsonInto(COutBlock& out, const CJetValue& v)
{
    switch (v.kind) {
    case CJetValue::Null: return false;
    case CJetValue::Bool: out.Put(v.i ? '1' : '0'); return true;
    case CJetValue::Byte: NumberInto(out, int64_t(uint8_t(v.i))); return true;
    case CJetValue::Int: NumberInto(out, int64_t(int16_t(v.i))); return true;
    case CJetValue::Long: NumberInto(out, int64_t(int32_t(v.i))); return true;
    case CJetValue::Money: out.Append(JsonValue(CVariant::Currency(v.i))); return true;
    case CJetValue::Float: out.Append(JsonValue(CVariant::Float(float(v.d)))); return true;
    case CJetValue::Double: out.Append(JsonValue(CVariant::Double(v.d))); return true;
    case CJetValue::BigInt: out.Append(JsonValue(CVariant::Double(double(v.i)))); return true;
    case CJetValue::Date: QuoteInto(out, IsoDate(v.d)); return true;
    case CJetValue::Text: QuoteInto(out, v.text); return true;
    case CJetValue::Binary:
        out.Append("{\"$binary\":\"", 12);
        Base64Into(out, v.bytes);
        out.Append("\"}", 2);
        return true;
    }
    return false;
}

// Rows as JSON lines. A row that cannot be read is named on stderr and left
// out, and the rows after it are still exported; the exit status is then 1.
int Export(const std::string& file, const std::string& tableName)
{
    auto db = CJetDatabase::Open(file);
    auto table = db->OpenTable(tableName);
    const auto& columns = table->Columns();
    std::vector<std::string> keys;   // "name": for each column
    for (const auto& c : columns)
        keys.push_back(CJson::Quote(c.name) + ":");
    COutBlock out;
    JetRowRef firstRow;
    if (!table->RowAt(0, firstRow))
        return 0;   // no rows
    CJetCursor cur(*table);
    long damaged = 0;
    for (cur.MoveTo(0); !cur.IsEOF(); cur.MoveNext()) {
        const size_t start = out.Size();
        try {
            out.Put('{');
            bool first = true;
            for (size_t i = 0; i < columns.size(); ++i) {
                const size_t at = out.Size();
                if (!first)
                    out.Put(',');
                out.Append(keys[i]);
                if (JetJsonInto(out, cur.Value(i)))
                    first = false;
                else
                    out.CutTo(at);
            }
            out.Append("}\n", 2);
        } catch (const CDaoException& e) {
            out.CutTo(start);
            out.Flush();
            std::fflush(stdout);
            std::fprintf(stderr, "orv-mdb: row %zu (in storage order) left out: %s\n", cur.Position() + 1, e.what());
            ++damaged;
            continue;
        }
        out.FlushIfFull();
    }
    out.Flush();
    if (damaged) {
        std::fflush(stdout);
        std::fprintf(stderr, "orv-mdb: %ld damaged row%s of table '%s' left out\n", damaged, damaged == 1 ? "" : "s",
                     table->Name().c_str());
        return 1;
    }
    return 0;
}

// Lists what cannot be read in every user table, one line each:
// TABLE <tab> PAGE <tab> ROW (- for a whole page) <tab> COLUMN (- for the
// whole row) <tab> WHY. Exit status 1 when anything is damaged.
int Check(const std::string& file)
{
    auto db = CJetDatabase::Open(file);
    size_t damaged = 0;
    const auto names = db->UserTableNames();
    for (const auto& name : names) {
        std::unique_ptr<CJetTable> table;
        try {
            table = db->OpenTable(name);
        } catch (const CDaoException& e) {
            const JetCatalogEntry* entry = db->FindTable(name);
            std::printf("%s\t%u\t-\t-\t%s\n", name.c_str(), entry ? entry->TdefPage() : 0u, e.what());
            ++damaged;
            continue;
        }
        for (const JetDamage& d : table->Check()) {
            std::printf("%s\t%u\t%s\t%s\t%s\n", name.c_str(), d.page, d.row < 0 ? "-" : std::to_string(d.row).c_str(),
                        d.column.empty() ? "-" : d.column.c_str(), d.why.c_str());
            ++damaged;
        }
    }
    std::fflush(stdout);
    if (damaged) {
        std::fprintf(stderr, "orv-mdb: '%s': %zu damaged place%s\n", file.c_str(), damaged, damaged == 1 ? "" : "s");
        return 1;
    }
    std::fprintf(stderr, "orv-mdb: '%s': %zu table%s read whole, nothing damaged\n", file.c_str(), names.size(),
                 names.size() == 1 ? "" : "s");
    return 0;
}

// Opened in binary so the bytes arrive unchanged. An empty file gives an empty string, which the
// JSON parser then refuses as an unexpected end.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read '" + path + "'");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int Create(const std::string& file, const std::string& schemaPath)
{
    // The schema is read and its "tables" array checked before CreateFile, so a missing or
    // malformed schema file stops the command before the database is touched.
    CJson schema = CJson::Parse(ReadAll(schemaPath));
    const CJson* tables = schema.Find("tables");
    if (!tables || tables->kind != CJson::Array)
        throw std::runtime_error("the schema has no \"tables\" array");
    CDaoFile db;
    db.CreateFile(file);
    for (const auto& t : tables->items) {
        const CJson* name = t.Find("name");
        const CJson* fields = t.Find("fields");
        if (!name || name->kind != CJson::String || !fields || fields->kind != CJson::Array)
            throw std::runtime_error("a table of the schema lacks \"name\" or \"fields\"");
        // NewTable starts a definition, AddField fills it and AppendTable completes it, so the
        // calls must stay in this order for each table.
        db.NewTable(name->text);
        for (const auto& f : fields->items) {
            const CJson* fn = f.Find("name");
            const CJson* type = f.Find("type");
            const CJson* size = f.Find("size");
            const CJson* attr = f.Find("attributes");
            if (!fn || fn->kind != CJson::String || !type || type->kind != CJson::Number)
                throw std::runtime_error("a field of table '" + name->text + "' lacks \"name\" or \"type\"");
            // Size and attributes are optional: when absent or not a number they are passed as 0.
            // Name and type were checked just above.
            db.AddField(fn->text, short(type->number), size && size->kind == CJson::Number ? long(size->number) : 0,
                        attr && attr->kind == CJson::Number ? long(attr->number) : 0);
        }
        db.AppendTable();
    }
    db.Close();
    return 0;
}

// Accepts a date alone or a date with a full time, told apart by how many numbers sscanf filled.
// "2024-05-17" gives 3 and passes, "2024-05-17T10:30" gives 5 and is refused. out is written only
// when the result is true.
bool ParseIsoDate(const std::string& s, double& out)
{
    DateParts p;
    int n = std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d", &p.year, &p.month, &p.day, &p.hour, &p.minute, &p.second);
    if (n != 3 && n != 6)
        return false;
    out = DateFromParts(p);
    return true;
}

int Append(const std::string& file, const std::string& table)
{
    // The whole table is read first: rows are not added to a table that
    // readers cannot read whole.
    {
        auto jet = CJetDatabase::Open(file);
        auto t = jet->OpenTable(table);
        const auto& damage = t->Check();
        if (!damage.empty())
            throw CDaoException("'" + file + "': table '" + t->Name() + "' is damaged (" + damage.front().why +
                                (damage.size() > 1 ? ", and more" : "") +
                                "); no row is appended to it. 'orv-mdb check' lists the damage");
    }
    CDaoFile db;
    if (!db.OpenFile(file))
        throw CDaoException("'" + file + "': cannot open the file for reading");
    db.OpenTable(table);
    std::map<std::string, short> types;
    for (int i = 0; i < db.GetFieldCount(); ++i) {
        CDaoFieldInfo info;
        db.GetFieldInfo(i, info);
        types[info.m_strName] = info.m_nType;
    }
    std::string line;
    long lineNo = 0;
    while (std::getline(std::cin, line)) {
        ++lineNo;
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        CJson row = CJson::Parse(line);
        if (row.kind != CJson::Object)
            throw std::runtime_error("line " + std::to_string(lineNo) + " is not a JSON object");
        db.AddNew();
        for (const auto& [name, value] : row.members) {
            auto it = types.find(name);
            if (it == types.end())
                throw CDaoException("'" + file + "': no column '" + name + "' in table '" + table + "'");
            short type = it->second;
            CVariant v;
            if (value.kind == CJson::Null)
                v = CVariant::Null();
            else if (value.kind == CJson::Object) {
                const CJson* b = value.Find("$binary");
                if (!b || b->kind != CJson::String)
                    throw std::runtime_error("line " + std::to_string(lineNo) + ": unknown object value");
                v = CVariant::Bytes(CJson::FromBase64(b->text));
            } else if (value.kind == CJson::Bool) {
                v = CVariant::Bool(value.boolean);
            } else if (value.kind == CJson::String) {
                double d;
                if (type == dbDate && ParseIsoDate(value.text, d))
                    v = CVariant::Date(d);
                else
                    v = CVariant::Text(value.text);
            } else {
                double d = value.number;
                switch (type) {
                case dbBoolean: v = CVariant::Bool(d != 0); break;
                case dbByte: v = CVariant::Byte(uint8_t(d)); break;
                case dbInteger: v = CVariant::Short(int16_t(d)); break;
                case dbLong: v = CVariant::Long(int32_t(d)); break;
                case dbSingle: v = CVariant::Float(float(d)); break;
                case dbCurrency: v = CVariant::Currency(std::llround(d * 10000.0)); break;
                case dbDate: v = CVariant::Date(d); break;
                default: v = CVariant::Double(d); break;
                }
            }
            db.SetVariant(name, v);
        }
        db.Update();
    }
    db.Close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "orv-mdb: unknown option %s\n", a.c_str());
            return Usage();
        }
    }
    if (argc < 3)
        return Usage();
    std::string cmd = argv[1];
    std::ios::sync_with_stdio(false);
    try {
        if (cmd == "tables" && argc == 3)
            return Tables(argv[2]);
        if (cmd == "schema" && argc == 4)
            return Schema(argv[2], argv[3]);
        if (cmd == "export" && argc == 4)
            return Export(argv[2], argv[3]);
        if (cmd == "check" && argc == 3)
            return Check(argv[2]);
        if (cmd == "create" && argc == 4)
            return Create(argv[2], argv[3]);
        if (cmd == "append" && argc == 4)
            return Append(argv[2], argv[3]);
        return Usage();
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "orv-mdb: %s\n", e.what());
        return 1;
    }
}
