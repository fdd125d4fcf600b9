// libFuzzer target: open a database from bytes, list its tables, and read
// the user tables the way the program does: values of the first rows of
// every column, positioning past the end, row counts and the index leaves.
// Inputs in write mode (fuzz/common/JetPack.h) then go on with a copy of
// the file: the first row read is appended again to its table, and a new
// table is created and gets a row. A refused append must leave the file as
// it was. Any failure must be a CDaoException.
// Inputs are mostly in the packed form of fuzz/common/JetPack.h; a custom
// mutator changes one page at a time, so the header page (whose format and
// key the engine checks first) stays valid in most of the inputs.
#include "database/CDaoException.h"
#include "database/CVariant.h"
#include "database/jet/CJetBytes.h"
#include "database/jet/CJetCursor.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetIndexLeaf.h"
#include "database/jet/CJetTable.h"
#include "database/jet/CJetUsageMap.h"
#include "fuzz/common/JetPack.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

// Rows past the first few hundred of a table go through the same code as
// the first ones; reading them only makes every input slower.
constexpr size_t kMaxRows = 256;
// Likewise for tables: a file with many tables repeats the same paths.
constexpr size_t kMaxTables = 8;

void ReadUsageMap(CJetDatabase& db, uint32_t pgRow, bool pastEndAllowed)
{
    if (pgRow == 0)
        return;
    try {
        CJetUsageMap map(db.File(), db.Format(), pgRow, "fuzz");
        map.Type();
        map.Pages(pastEndAllowed);
    } catch (const CDaoException&) {
    }
}

// Reads a table; firstRow gets the values of its first row (NULL where a
// value does not read).
void ReadTable(CJetDatabase& db, const std::string& name, std::vector<CJetValue>& firstRow)
{
    auto table = db.OpenTable(name);
    const CJetTableDef& def = table->Def();
    const size_t columns = table->Columns().size();

    firstRow.assign(columns, CJetValue());
    CJetCursor cursor(*table);
    try {
        size_t rows = 0;
        for (cursor.MoveTo(0); !cursor.IsEOF() && rows < kMaxRows; cursor.MoveNext(), ++rows)
            for (size_t c = 0; c < columns; ++c) {
                try {
                    const CJetValue& v = cursor.Value(c);
                    if (rows == 0)
                        firstRow[c] = v;
                } catch (const CDaoException&) {
                }
            }
    } catch (const CDaoException&) {
    }
    // Positioning: a row in the middle again, then past the last row, where
    // values are refused.
    try {
        cursor.MoveTo(1);
        if (!cursor.IsEOF() && columns)
            (void)cursor.Value(columns - 1);
        cursor.MoveTo(size_t(1) << 20);
        (void)cursor.Value(0);
    } catch (const CDaoException&) {
    }
    try {
        table->RowCount();
    } catch (const CDaoException&) {
    }

    for (const auto& idx : def.physicalIndexes) {
        if (idx.rootPage == 0 || idx.rootPage >= db.File().PageCount())
            continue;
        try {
            JetPagePtr page = db.File().Page(idx.rootPage);
            if (!page->empty() && (*page)[0] == CJetIndexLeaf::kLeafType)
                CJetIndexLeaf::Entries(*page, db.Format(), "fuzz");
        } catch (const CDaoException&) {
        }
    }
}

const std::string& ScratchPath()
{
    static const std::string path = [] {
        const char* base = std::getenv("ORV_FUZZ_SCRATCH");
        std::string dir = base && *base ? base : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        return dir + "/orv-fuzz-jet-" + std::to_string(getpid()) + ".mdb";
    }();
    return path;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& b)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::vector<uint8_t> b;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            b.insert(b.end(), buf, buf + n);
        std::fclose(f);
    }
    return b;
}

// Appends row to the table of a copy of file, then creates a table in it.
void WriteToCopy(const std::vector<uint8_t>& file, const std::string& table, std::vector<CJetValue> row)
{
    const std::string& path = ScratchPath();
    std::remove(path.c_str());
    if (!WriteBytes(path, file)) {
        std::fprintf(stderr, "jet fuzz: cannot write the scratch file %s\n", path.c_str());
        std::abort();
    }
    bool appended = false, tried = false;
    std::string refusal;
    auto unchangedWhenRefused = [&] {
        tried = true;
        if (!appended && ReadBytes(path) != file) {
            std::fprintf(stderr, "jet fuzz: a refused append changed the file (%s)\n", refusal.c_str());
            std::abort();
        }
    };
    try {
        auto db = CJetDatabase::Open(path);
        try {
            auto t = db->OpenTable(table);
            row.resize(t->Columns().size());
            t->AppendRow(row);
            appended = true;
        } catch (const CDaoException& e) {
            refusal = e.what();
        }
        unchangedWhenRefused();
        // The same session goes on, as the program's would after a refusal.
        auto t = db->CreateTable("Fuzz added", {{"N", JET_LONG, 4, 0x03, 0},
                                                {"T", JET_TEXT, 40, 0x02, 0x01},
                                                {"M", JET_MEMO, 0, 0x02, 0x01}});
        t->AppendRow({CJetValue::MakeInt(CJetValue::Long, 7), CJetValue::MakeText("added"),
                      CJetValue::MakeText(std::string(300, 'm'))});
    } catch (const CDaoException& e) {
        // The database did not open: nothing may have been written either.
        if (!tried) {
            refusal = e.what();
            unchangedWhenRefused();
        }
    }
    std::remove(path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The expanded file's buffer is kept from input to input: a new one of
    // a few hundred KB each time would be mapped and faulted in afresh. The
    // database takes it without a copy and hands it back when done.
    static std::vector<uint8_t> file;
    jetpack::ExpandInto(data, size, file);
    std::unique_ptr<CJetDatabase> db;
    struct GiveBack {
        std::unique_ptr<CJetDatabase>& db;
        ~GiveBack()
        {
            if (db)
                file = db->TakeBytes();
        }
    } giveBack{db};
    try {
        db = CJetDatabase::FromBytes("fuzz.mdb", std::move(file));
        // The user tables: the system tables are tables like any other, and
        // reading them too would double the cost of every input.
        size_t tables = 0;
        std::string first;
        std::vector<CJetValue> firstRow, values;
        for (const std::string& name : db->UserTableNames()) {
            if (tables++ == kMaxTables)
                break;
            try {
                ReadTable(*db, name, values);
            } catch (const CDaoException&) {
            }
            if (tables == 1) {
                first = name;
                firstRow.swap(values);
            }
        }
        if (!first.empty() && jetpack::Mode(data, size) == jetpack::kModeWrite) {
            file = db->TakeBytes();
            db.reset();
            WriteToCopy(file, first, std::move(firstRow));
        }
    } catch (const CDaoException&) {
    }
    return 0;
}

// Mutates one page record of a packed input: its head or its tail bytes,
// or its page number, or copies another record over it; or the page count,
// or it sets write mode. Page 0 is chosen
// rarely. An unpacked input, and one mutation in eight, gets libFuzzer's
// own mutation of the whole input.
// The records are handled where they lie in the input (jetpack::ParseViews),
// and the buffers are kept from call to call: only the part being mutated
// is copied out.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand rng(seed);
    static jetpack::Packed p;
    static std::vector<jetpack::RecordView> records;
    static std::vector<uint8_t> part, out;
    if (rng() % 8 == 0 || !jetpack::ParseViews(data, size, p, records) || records.empty())
        return LLVMFuzzerMutate(data, size, maxSize);
    // Writing costs several times what reading does: most children of an
    // input in write mode only read, so the run stays fast while the
    // inputs in write mode still get mutated.
    if (p.mode == jetpack::kModeWrite && rng() % 8 != 0)
        p.mode = jetpack::kModeRead;
    size_t r = rng() % records.size();
    if (records[r].page == 0 && records.size() > 1 && rng() % 16 != 0)
        r = 1 + rng() % (records.size() - 1);
    jetpack::RecordView& rec = records[r];
    switch (rng() % 16) {
    case 0:
        rec.page = uint16_t(rng() % (p.pages + 1u));
        break;
    case 1: {
        const uint16_t page = rec.page;
        rec = records[rng() % records.size()];
        rec.page = page;
        break;
    }
    case 2:
        p.pages = uint16_t(p.pages + (rng() % 2 ? 1 : -1));
        break;
    case 3:
        p.mode = jetpack::kModeWrite;
        break;
    default: {
        const bool head = rec.tailSize == 0 || (rng() % 2 && rec.headSize != 0);
        const uint8_t* bytes = head ? rec.head : rec.tail;
        const size_t old = head ? rec.headSize : rec.tailSize;
        const size_t room = old + 64;
        // Zero-filled past the old bytes, an empty part mutates one zero byte.
        part.assign(room, 0);
        if (old)
            std::memcpy(part.data(), bytes, old);
        part.resize(LLVMFuzzerMutate(part.data(), old ? old : 1, room));
        (head ? rec.head : rec.tail) = part.data();
        (head ? rec.headSize : rec.tailSize) = part.size();
        break;
    }
    }
    jetpack::SerializeViews(p, records, out);
    if (out.size() > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}
