#pragma once
// Appending to a damaged database, for the fuzz target and the engine tests.
// A database made by the engine (one table of numbers, text and long values,
// some chained) is damaged by the input's bytes, then one row is appended to
// it. Either the append succeeds and every row that could be read before
// still reads the same, or it is refused (CDaoException) and the file is
// byte for byte what it was.
//   input: byte 0 picks the row; then patches of 4 bytes, a 24-bit position
//   (modulo the file size) and the byte to store there.
#include "database/CDaoException.h"
#include "database/jet/CJetCursor.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetTable.h"
#include "fuzz/common/WriterScript.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace damagedappend {


inline std::string ScratchBase()
{
    const char* base = std::getenv("ORV_FUZZ_SCRATCH");
    std::string dir = base && *base ? base : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    return dir + "/orv-append-base-" + std::to_string(getpid()) + ".mdb";
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline std::vector<CJetValue> Row(int variant)
{
    const size_t sizes[] = {0, 30, 1500, 6000};
    const size_t n = sizes[variant % 4];
    std::vector<uint8_t> blob(n);
    for (size_t i = 0; i < n; ++i)
        blob[i] = uint8_t(i * 13 + variant);
    return {CJetValue::MakeInt(CJetValue::Long, 1000 + variant), CJetValue::MakeText("row " + std::to_string(variant)),
            CJetValue::MakeReal(CJetValue::Double, variant / 7.0), CJetValue::MakeText(std::string(n / 2, 'q')),
            CJetValue::MakeBinary(blob)};
}

inline const std::vector<uint8_t>& BaseFile()
{
    static const std::vector<uint8_t> bytes = [] {
        const std::string path = ScratchBase();
        std::remove(path.c_str());
        {
            auto db = CJetDatabase::Create(path);
            auto t = db->CreateTable("Specific", {{"N", JET_LONG, 4, 0x03, 0},
                                                  {"Name", JET_TEXT, 100, 0x02, 0x01},
                                                  {"X", JET_DOUBLE, 8, 0x03, 0},
                                                  {"Notes", JET_MEMO, 0, 0x02, 0x01},
                                                  {"Data", JET_OLE, 0, 0x02, 0}});
            for (int r = 0; r < 8; ++r)
                t->AppendRow(Row(r));
        }
        std::vector<uint8_t> b = ReadFile(path);
        std::remove(path.c_str());
        return b;
    }();
    return bytes;
}

// The rows of every table that read, each table up to its first failure.
inline std::vector<std::pair<std::string, std::vector<std::vector<CJetValue>>>> Readable(CJetDatabase& db)
{
    std::vector<std::pair<std::string, std::vector<std::vector<CJetValue>>>> out;
    for (const std::string& name : db.UserTableNames()) {
        out.push_back({name, {}});
        try {
            auto t = db.OpenTable(name);
            for (size_t r = 0; r < 1000; ++r) {
                JetRowRef ref;
                if (!t->RowAt(r, ref))
                    break;
                CJetTable::RowData data;
                t->Read(ref, data);
                std::vector<CJetValue> row;
                for (size_t c = 0; c < t->Columns().size() && c < data.fields.size(); ++c)
                    row.push_back(t->Decode(c, data.fields[c], ref));
                out.back().second.push_back(std::move(row));
            }
        } catch (const CDaoException&) {
        }
    }
    return out;
}



// Runs one input against the file at path (overwritten); "" when the
// outcome was one of the two allowed, else what went wrong.
inline std::string Run(const uint8_t* data, size_t size, const std::string& path)
{
    std::vector<uint8_t> damaged = BaseFile();
    for (size_t k = 1; k + 4 <= size && k < 1 + 4 * 16; k += 4) {
        const size_t pos = (size_t(data[k]) | size_t(data[k + 1]) << 8 | size_t(data[k + 2]) << 16) % damaged.size();
        damaged[pos] = data[k + 3];
    }
    WriteFile(path, damaged);
    const int variant = size ? data[0] : 0;

    std::vector<std::pair<std::string, std::vector<std::vector<CJetValue>>>> before;
    bool appended = false;
    std::string refusal;
    try {
        auto db = CJetDatabase::Open(path);
        before = Readable(*db);
        auto t = db->OpenTable("Specific");
        std::vector<CJetValue> row = Row(variant);
        row.resize(t->Columns().size());
        t->AppendRow(row);
        appended = true;
    } catch (const CDaoException& e) {
        refusal = e.what();
    }
    const std::vector<uint8_t> after = ReadFile(path);
    if (!appended) {
        if (after != damaged)
            return ("refused append changed the file (" + refusal + ")");
        return "";
    }
    std::vector<std::pair<std::string, std::vector<std::vector<CJetValue>>>> now;
    try {
        auto db = CJetDatabase::Open(path);
        now = Readable(*db);
    } catch (const CDaoException& e) {
        return (std::string("the database no longer opens after an append: ") + e.what());
    }
    for (const auto& [name, rows] : before) {
        const std::vector<std::vector<CJetValue>>* later = nullptr;
        for (const auto& t : now)
            if (t.first == name)
                later = &t.second;
        if (!later || later->size() < rows.size())
            return ("table '" + name + "' lost readable rows after an append (" + std::to_string(rows.size()) + " before, " +
                 std::to_string(later ? later->size() : 0) + " after)");
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                if (c >= (*later)[r].size() || !writerscript::Same(rows[r][c], (*later)[r][c]))
                    return ("table '" + name + "' row " + std::to_string(r) + " column " + std::to_string(c) +
                         " changed after an append");
    }
    return "";
}

} // namespace damagedappend
