#pragma once
// Runs a sequence of writer operations, decoded from arbitrary bytes,
// against the Jet engine and checks after each step that the engine reads
// back exactly what was appended. Used by the writer fuzz target and by the
// engine tests (which also hand the finished file to the other readers).
//   operation byte % 4:
//     0  new table: 1 ... 8 columns of any type and size
//     1  append a row of values drawn from the bytes to one of the tables
//     2  close and reopen the database
//     3  read every table back
// A refused step (CDaoException) must leave every table as it was.
#include "database/CDaoException.h"
#include "database/jet/CJetCursor.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetTable.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace writerscript {

struct TableModel {
    std::string name;
    std::vector<JetColumnSpec> columns;
    std::vector<std::vector<CJetValue>> rows; // as the reader must return them
};

class Bytes {
public:
    Bytes(const uint8_t* d, size_t n) : m_d(d), m_n(n) {}
    bool More() const { return m_pos < m_n; }
    uint8_t U8() { return m_pos < m_n ? m_d[m_pos++] : 0; }
    uint64_t U(int bytes)
    {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint64_t(U8()) << (8 * i);
        return v;
    }

private:
    const uint8_t* m_d;
    size_t m_n, m_pos = 0;
};

inline const char* TypeName(uint8_t t)
{
    switch (t) {
    case JET_BOOL: return "bool";
    case JET_BYTE: return "byte";
    case JET_INT: return "int";
    case JET_LONG: return "long";
    case JET_MONEY: return "money";
    case JET_FLOAT: return "float";
    case JET_DOUBLE: return "double";
    case JET_DATETIME: return "date";
    case JET_BINARY: return "binary";
    case JET_TEXT: return "text";
    case JET_OLE: return "ole";
    case JET_MEMO: return "memo";
    case JET_GUID: return "guid";
    case JET_BIGINT: return "bigint";
    default: return "?";
    }
}

inline std::string Describe(const CJetValue& v)
{
    char buf[64];
    switch (v.kind) {
    case CJetValue::Null: return "NULL";
    case CJetValue::Float: case CJetValue::Double: case CJetValue::Date:
        std::snprintf(buf, sizeof buf, "%d:%.17g", int(v.kind), v.d);
        return buf;
    case CJetValue::Text: return "text(" + std::to_string(v.text.size()) + ")'" + v.text.substr(0, 40) + "'";
    case CJetValue::Binary: return "binary(" + std::to_string(v.bytes.size()) + ")";
    default:
        std::snprintf(buf, sizeof buf, "%d:%lld", int(v.kind), static_cast<long long>(v.i));
        return buf;
    }
}

inline bool Same(const CJetValue& a, const CJetValue& b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case CJetValue::Null: return true;
    case CJetValue::Float: case CJetValue::Double: case CJetValue::Date:
        return (std::isnan(a.d) && std::isnan(b.d)) || std::memcmp(&a.d, &b.d, sizeof a.d) == 0;
    case CJetValue::Text: return a.text.size() == b.text.size() && strncasecmp(a.text.c_str(), b.text.c_str(), a.text.size()) == 0;
    case CJetValue::Binary: return a.bytes == b.bytes;
    default: return a.i == b.i;
    }
}

// Reads every row of a table and compares it with the model; "" when equal.
inline std::string Check(CJetDatabase& db, const TableModel& m)
{
    auto t = db.OpenTable(m.name);
    if (t->Columns().size() != m.columns.size())
        return m.name + ": " + std::to_string(t->Columns().size()) + " columns read back";
    CJetCursor cur(*t);
    size_t r = 0;
    // MoveFirst refuses an empty table, as a recordset does.
    for (t->RowCount() ? cur.MoveFirst() : void(); t->RowCount() && !cur.IsEOF(); cur.MoveNext(), ++r) {
        if (r >= m.rows.size())
            return m.name + ": more rows than appended";
        for (size_t c = 0; c < m.columns.size(); ++c) {
            const CJetValue& got = cur.Value(c);
            if (!Same(got, m.rows[r][c]))
                return m.name + " row " + std::to_string(r) + " column " + m.columns[c].name + " (" +
                       TypeName(m.columns[c].type) + "): read " + Describe(got) + ", appended " + Describe(m.rows[r][c]);
        }
    }
    if (r != m.rows.size())
        return m.name + ": " + std::to_string(r) + " rows read, " + std::to_string(m.rows.size()) + " appended";
    if (t->RowCount() != m.rows.size())
        return m.name + ": RowCount " + std::to_string(t->RowCount());
    return "";
}

// tame: no characters outside the basic plane (mdbtools prints them as "??").
inline std::string Utf8Text(Bytes& in, size_t maxUnits, bool tame = false)
{
    static const char* const kPieces[] = {"a", "Z", "0", " ", "\xc3\xa9", "\xe2\x82\xac", "\xd1\x8f", "~", "_", "\xf0\x9d\x84\x9e"};
    size_t units = in.U8() % (maxUnits + 3); // a little past the column's size at times
    std::string s;
    const uint8_t seed = in.U8();
    for (size_t i = 0; i < units; ++i)
        s += kPieces[(seed + i * (seed | 1) / 3) % (tame ? 9 : 10)];
    return s;
}

inline size_t LongSize(Bytes& in)
{
    static const size_t kSizes[] = {0, 1, 63, 64, 65, 200, 2000, 4076, 4077, 4072 * 2, 4072 * 2 + 1, 12000};
    const uint8_t b = in.U8();
    return b < 192 ? kSizes[b % 12] : size_t(in.U(2)) % 20000;
}

// The value to append and the value the reader must give back for it
// (a refused value gives none).
// tame: reals and dates are ordinary numbers (for readers that print them),
// not any bit pattern, and texts stay in the basic plane.
inline void DrawValue(Bytes& in, const JetColumnSpec& col, CJetValue& put, CJetValue& expect, bool tame = false)
{
    const uint8_t how = in.U8();
    const bool null = how % 7 == 0;
    put = CJetValue::MakeNull();
    if (col.type == JET_BOOL) {
        if (!null)
            put = CJetValue::MakeInt(CJetValue::Bool, how & 0x10 ? 1 : 0);
        expect = CJetValue::MakeInt(CJetValue::Bool, !null && (how & 0x10) ? 1 : 0);
        return;
    }
    if (null) {
        expect = put;
        return;
    }
    switch (col.type) {
    case JET_BYTE: put = expect = CJetValue::MakeInt(CJetValue::Byte, int64_t(in.U8())); break;
    case JET_INT: put = expect = CJetValue::MakeInt(CJetValue::Int, int16_t(in.U(2))); break;
    case JET_LONG: put = expect = CJetValue::MakeInt(CJetValue::Long, int32_t(in.U(4))); break;
    case JET_MONEY: put = expect = CJetValue::MakeInt(CJetValue::Money, int64_t(in.U(8))); break;
    case JET_BIGINT: put = expect = CJetValue::MakeInt(CJetValue::BigInt, int64_t(in.U(8))); break;
    case JET_FLOAT: {
        uint32_t bits = uint32_t(in.U(4));
        float f;
        std::memcpy(&f, &bits, 4);
        if (tame)
            f = float(int16_t(bits)) / 8.0f;
        put = CJetValue::MakeReal(CJetValue::Float, f);
        expect = put;
        break;
    }
    case JET_DOUBLE: case JET_DATETIME: {
        uint64_t bits = in.U(8);
        double d;
        std::memcpy(&d, &bits, 8);
        if (tame) // whole seconds of the years 1900 ... 2079
            d = col.type == JET_DOUBLE ? double(int32_t(bits)) / 1024.0 : double(bits % 65000) + double((bits >> 20) % 86400) / 86400.0;
        put = expect = CJetValue::MakeReal(col.type == JET_DOUBLE ? CJetValue::Double : CJetValue::Date, d);
        break;
    }
    case JET_GUID: {
        char s[40];
        const uint64_t a = in.U(8), b = in.U(8);
        std::snprintf(s, sizeof s, "{%08X-%04X-%04X-%04X-%012llX}", unsigned(a), unsigned(a >> 32) & 0xFFFF,
                      unsigned(a >> 48), unsigned(b & 0xFFFF), static_cast<unsigned long long>(b >> 16));
        put = expect = CJetValue::MakeText(s);
        // The stored bytes of the fourth group read back as two bytes in order.
        break;
    }
    case JET_TEXT: put = expect = CJetValue::MakeText(Utf8Text(in, col.length / 2u, tame)); break;
    case JET_MEMO: {
        const size_t n = LongSize(in);
        std::string s(n, 'm');
        const uint8_t k = in.U8();
        for (size_t i = 0; i < n; ++i)
            s[i] = char('A' + (i * 7 + k) % 26);
        if (k & 1 && n >= 2)
            s.replace(0, 2, "\xc3\xa9"); // a character outside one byte
        put = expect = CJetValue::MakeText(s);
        break;
    }
    case JET_BINARY: case JET_OLE: {
        const size_t n = col.type == JET_BINARY ? in.U8() % (col.length + 3u) : LongSize(in);
        std::vector<uint8_t> b(n);
        const uint8_t k = in.U8();
        // tame: no zero bytes in fixed-size binaries (mdbtools ends them there)
        for (size_t i = 0; i < n; ++i)
            b[i] = tame && col.type == JET_BINARY ? uint8_t(1 + (i * 31 + k) % 255) : uint8_t(i * 31 + k);
        put = expect = CJetValue::MakeBinary(std::move(b));
        break;
    }
    default: break;
    }
}

class Runner {
public:
    // path: a file that does not exist yet. maxSteps bounds the work of one input.
    explicit Runner(std::string path, size_t maxSteps = 24, bool tame = false)
        : m_path(std::move(path)), m_maxSteps(maxSteps), m_tame(tame)
    {
    }

    // Returns "" when every step read back as appended, else what differed.
    std::string Run(const uint8_t* data, size_t size)
    {
        Bytes in(data, size);
        std::remove(m_path.c_str());
        m_db = CJetDatabase::Create(m_path);
        for (size_t step = 0; step < m_maxSteps && in.More(); ++step) {
            std::string bad;
            switch (in.U8() % 4) {
            case 0: bad = NewTable(in); break;
            case 1: bad = Append(in); break;
            case 2:
                m_db.reset();
                m_db = CJetDatabase::Open(m_path);
                bad = CheckAll();
                break;
            default: bad = CheckAll(); break;
            }
            if (!bad.empty())
                return "step " + std::to_string(step) + ": " + bad;
        }
        std::string bad = CheckAll();
        m_db.reset();
        if (bad.empty()) {
            m_db = CJetDatabase::Open(m_path);
            bad = CheckAll();
            m_db.reset();
        }
        return bad;
    }

    const std::vector<TableModel>& Tables() const { return m_tables; }

private:
    std::string CheckAll()
    {
        for (const TableModel& m : m_tables) {
            std::string bad;
            try {
                bad = Check(*m_db, m);
            } catch (const CDaoException& e) {
                bad = m.name + ": " + e.what();
            }
            if (!bad.empty())
                return bad;
        }
        return "";
    }

    std::string NewTable(Bytes& in)
    {
        static const uint8_t kTypes[] = {JET_BOOL, JET_BYTE,   JET_INT,  JET_LONG, JET_MONEY, JET_FLOAT, JET_DOUBLE,
                                         JET_DATETIME, JET_TEXT, JET_BINARY, JET_MEMO, JET_OLE, JET_GUID, JET_BIGINT};
        TableModel m;
        m.name = "T" + std::to_string(m_tables.size());
        const size_t n = 1 + in.U8() % 8;
        for (size_t c = 0; c < n; ++c) {
            uint8_t t = kTypes[in.U8() % 14];
            // mdbtools knows no 64-bit integers and prints GUIDs as bytes.
            if (m_tame && (t == JET_GUID || t == JET_BIGINT))
                t = JET_LONG;
            const uint8_t size = in.U8();
            JetColumnSpec s;
            s.name = "c" + std::to_string(c) + TypeName(t);
            s.type = t;
            switch (t) {
            case JET_BOOL: case JET_BYTE: s.length = 1; break;
            case JET_INT: s.length = 2; break;
            case JET_LONG: case JET_FLOAT: s.length = 4; break;
            case JET_GUID: s.length = 16; break;
            case JET_TEXT: s.length = uint16_t(2 * (1 + size % 255)); break;
            case JET_BINARY: s.length = uint16_t(1 + size % 255); break;
            case JET_MEMO: case JET_OLE: s.length = 0; break;
            default: s.length = 8; break;
            }
            const bool variable = t == JET_TEXT || t == JET_BINARY || t == JET_MEMO || t == JET_OLE;
            s.flags = variable ? 0x02 : (size & 0x80 ? 0x01 : 0x03);
            s.extFlags = (t == JET_TEXT || t == JET_MEMO) && (size & 0x40) ? 0x01 : 0x00;
            m.columns.push_back(s);
        }
        try {
            m_db->CreateTable(m.name, m.columns);
        } catch (const CDaoException&) {
            // Refused: the tables made so far must still read as before.
            return CheckAll();
        }
        m_tables.push_back(std::move(m));
        return Check(*m_db, m_tables.back());
    }

    std::string Append(Bytes& in)
    {
        if (m_tables.empty())
            return "";
        TableModel& m = m_tables[in.U8() % m_tables.size()];
        std::vector<CJetValue> put(m.columns.size()), expect(m.columns.size());
        for (size_t c = 0; c < m.columns.size(); ++c)
            DrawValue(in, m.columns[c], put[c], expect[c], m_tame);
        bool appended = false;
        try {
            auto t = m_db->OpenTable(m.name);
            t->AppendRow(put);
            appended = true;
        } catch (const CDaoException&) {
        }
        if (appended)
            m.rows.push_back(expect);
        return appended ? Check(*m_db, m) : CheckAll();
    }

    std::string m_path;
    size_t m_maxSteps;
    bool m_tame;
    std::unique_ptr<CJetDatabase> m_db;
    std::vector<TableModel> m_tables;
};

} // namespace writerscript
