// Power cuts during appends. The writes and fsyncs of an append (or of a
// group of appends) are captured through the page file's I/O log and
// replayed at every point where the power could fail: what went out before
// the last completed fsync is on disk, and of each page written after it any
// one version, or none, has landed (whole pages; a page is the unit the
// engine writes). Every such state must open in our reader, in mdbtools and
// in mdb-reader, show every acknowledged row, and show only rows that were
// appended, each with its values.
#include "JetTestUtil.h"

#include "base/StrFormat.h"
#include "database/CDaoException.h"
#include "database/jet/CJetCursor.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>

using namespace jettest;

namespace {

constexpr uint32_t kPage = 4096;

std::vector<JetColumnSpec> Columns()
{
    return {{"ID", JET_LONG, 4, 0x01, 0},
            {"Name", JET_TEXT, 100, 0x02, 0x01},
            {"Notes", JET_MEMO, 0, 0x02, 0x01},
            {"Blob", JET_OLE, 0, 0x02, 0}};
}

// The values of row k; blobSize(k) bytes of binary.
std::vector<CJetValue> RowValues(int k, size_t blobSize)
{
    std::vector<uint8_t> blob(blobSize);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = uint8_t(i * 31 + size_t(k) * 7);
    return {CJetValue::MakeInt(CJetValue::Long, k), CJetValue::MakeText(StrFormat("row %d", k)),
            CJetValue::MakeText(std::string(size_t(k * 37 % 300), char('a' + k % 26))), CJetValue::MakeBinary(blob)};
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void Apply(std::vector<uint8_t>& image, uint64_t offset, const std::vector<uint8_t>& bytes)
{
    if (image.size() < offset + bytes.size())
        image.resize(offset + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), image.begin() + std::ptrdiff_t(offset));
}

struct Workload {
    const char* name;
    int baseRows;                         // rows in the file before the append
    std::function<size_t(int)> blobSize;  // bytes of row k's long binary
    int appendRows;
    bool grouped;                         // one Sync for all appended rows
    size_t maxStatesPerCut;               // all states when fewer, else this many drawn
};

struct Capture {
    std::vector<uint8_t> base;
    std::vector<CJetPageFile::IoEvent> events;
    std::vector<std::pair<size_t, int>> acks;   // after event count, rows acknowledged in total
};

Capture Append(const Workload& w, const TempDir& tmp)
{
    const std::string path = tmp.File(std::string(w.name) + ".mdb");
    {
        auto db = CJetDatabase::Create(path);
        auto table = db->CreateTable("Data", Columns());
        db->SetSyncGrouped(true);
        for (int k = 0; k < w.baseRows; ++k)
            table->AppendRow(RowValues(k, w.blobSize(k)));
        db->Sync();
    }
    Capture c;
    c.base = ReadFile(path);
    auto db = CJetDatabase::Open(path);
    db->File().SetIoLog([&](const CJetPageFile::IoEvent& e) { c.events.push_back(e); });
    db->SetSyncGrouped(w.grouped);
    auto table = db->OpenTable("Data");
    for (int k = w.baseRows; k < w.baseRows + w.appendRows; ++k) {
        table->AppendRow(RowValues(k, w.blobSize(k)));
        if (!w.grouped)
            c.acks.emplace_back(c.events.size(), k + 1);
    }
    if (w.grouped) {
        db->Sync();
        c.acks.emplace_back(c.events.size(), w.baseRows + w.appendRows);
    }
    db->File().SetIoLog(nullptr);
    return c;
}

// Rows our reader returns; throws CDaoException when the file cannot be read.
std::vector<std::vector<CJetValue>> OurRows(const std::string& path)
{
    auto db = CJetDatabase::Open(path);
    auto table = db->OpenTable("Data");
    CJetCursor cur(*table);
    std::vector<std::vector<CJetValue>> rows;
    for (cur.MoveTo(0); !cur.IsEOF(); cur.MoveNext()) {
        std::vector<CJetValue> r;
        for (size_t i = 0; i < table->Columns().size(); ++i)
            r.push_back(cur.Value(i));
        rows.push_back(r);
    }
    return rows;
}

bool SameRow(const std::vector<CJetValue>& got, const std::vector<CJetValue>& want)
{
    return got.size() == want.size() && got[0].i == want[0].i && got[1].text == want[1].text &&
           got[2].text == want[2].text && got[3].bytes == want[3].bytes;
}

struct Counts {
    size_t cutPoints = 0, states = 0;
    size_t unreadableOurs = 0, unreadableMdbTools = 0, unreadableMdbReader = 0;
    size_t wrongRows = 0, rowsLost = 0;
    std::vector<std::string> firstFaults;
};

void Fault(Counts& n, const std::string& what)
{
    if (n.firstFaults.size() < 5)
        n.firstFaults.push_back(what);
}

// The IDs of the rows mdbtools and mdb-reader read from each state file.
void CheckOthers(const std::vector<std::pair<std::string, int>>& files, const Workload& w, Counts& n)
{
    // mdbtools: one export per file.
    for (const auto& [file, acked] : files) {
        RunResult r = MdbJsonExport(file, "Data");
        int bad = 0;
        std::vector<CJson> rows = ParseLines(r.out, &bad);
        std::vector<int> ids;
        bool inOrder = true;
        for (const CJson& row : rows) {
            const CJson* id = row.Find("ID");
            const CJson* blob = row.Find("Blob");
            const int k = int(ids.size());
            inOrder = inOrder && id && int(id->number) == k && blob && blob->Find("$binary") &&
                      blob->Find("$binary")->text == CJson::Base64(RowValues(k, w.blobSize(k))[3].bytes);
            ids.push_back(k);
        }
        if (r.status != 0 || bad != 0 || !inOrder) {
            ++n.unreadableMdbTools;
            Fault(n, file + ": mdbtools: status " + std::to_string(r.status) + ", " + std::to_string(ids.size()) + " rows");
        } else if (int(ids.size()) < acked) {
            n.rowsLost += size_t(acked - int(ids.size()));
            Fault(n, file + ": mdbtools reads " + std::to_string(ids.size()) + " rows of " + std::to_string(acked));
        }
    }
    // mdb-reader: one node process for all files.
    std::string list;
    for (const auto& f : files)
        list += " " + Shell(f.first);
    RunResult r = jettest::Run("node " + Shell(std::string(ORV_SOURCE_DIR) + "/tests/database/jet/mdbreader_ids.js") + " " +
                               Shell(NodeModules()) + " Data" + list + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    std::map<std::string, std::string> byFile;
    size_t pos = 0;
    while (pos < r.out.size()) {
        size_t end = r.out.find('\n', pos);
        if (end == std::string::npos)
            end = r.out.size();
        std::string line = r.out.substr(pos, end - pos);
        pos = end + 1;
        size_t tab = line.find('\t');
        if (tab != std::string::npos)
            byFile[line.substr(0, tab)] = line.substr(tab + 1);
    }
    for (const auto& [file, acked] : files) {
        auto it = byFile.find(file);
        if (it == byFile.end() || it->second.rfind("rows ", 0) != 0) {
            ++n.unreadableMdbReader;
            Fault(n, file + ": mdb-reader: " + (it == byFile.end() ? std::string("no answer") : it->second));
            continue;
        }
        // "rows N" with the IDs 0..N-1 in order, as the script checks
        const int count = std::atoi(it->second.c_str() + 5);
        if (count < acked) {
            n.rowsLost += size_t(acked - count);
            Fault(n, file + ": mdb-reader reads " + std::to_string(count) + " rows of " + std::to_string(acked));
        }
    }
}

Counts Replay(const Workload& w, const Capture& c, const TempDir& tmp)
{
    Counts n;
    std::vector<std::vector<CJetValue>> expected;
    for (int k = 0; k < w.baseRows + w.appendRows; ++k)
        expected.push_back(RowValues(k, w.blobSize(k)));
    std::mt19937 rng(12345);
    std::vector<std::pair<std::string, int>> stateFiles;
    for (size_t cut = 0; cut <= c.events.size(); ++cut) {
        ++n.cutPoints;
        // Durable: everything up to the last fsync before the cut.
        size_t lastSync = 0;
        for (size_t i = 0; i < cut; ++i)
            if (c.events[i].kind == CJetPageFile::IoEvent::Sync)
                lastSync = i + 1;
        std::vector<uint8_t> durable = c.base;
        for (size_t i = 0; i < lastSync; ++i) {
            const auto& e = c.events[i];
            if (e.kind == CJetPageFile::IoEvent::Write)
                Apply(durable, e.offset, e.bytes);
            else if (e.kind == CJetPageFile::IoEvent::Truncate)
                durable.resize(e.offset);
        }
        // Pending: the versions each page was written in since.
        std::map<uint64_t, std::vector<const std::vector<uint8_t>*>> pending;
        for (size_t i = lastSync; i < cut; ++i) {
            const auto& e = c.events[i];
            if (e.kind == CJetPageFile::IoEvent::Truncate) {
                ADD_FAILURE() << "the workloads never take an append back";
                return n;
            }
            if (e.kind == CJetPageFile::IoEvent::Write)
                pending[e.offset].push_back(&e.bytes);
        }
        int acked = w.baseRows;
        for (const auto& [after, rows] : c.acks)
            if (after <= cut)
                acked = rows;
        // The states: for each pending page, none or one of its versions.
        std::vector<std::pair<uint64_t, std::vector<const std::vector<uint8_t>*>>> pages(pending.begin(), pending.end());
        double total = 1;
        for (const auto& p : pages)
            total *= double(p.second.size() + 1);
        std::vector<std::vector<size_t>> choices;   // 0 = none, v = version v-1
        if (total <= double(w.maxStatesPerCut)) {
            std::vector<size_t> pick(pages.size(), 0);
            for (;;) {
                choices.push_back(pick);
                size_t i = 0;
                while (i < pick.size() && ++pick[i] > pages[i].second.size())
                    pick[i++] = 0;
                if (i == pick.size())
                    break;
            }
        } else {
            // Nothing landed, everything landed, and a drawn set between.
            choices.push_back(std::vector<size_t>(pages.size(), 0));
            std::vector<size_t> all;
            for (const auto& p : pages)
                all.push_back(p.second.size());
            choices.push_back(all);
            while (choices.size() < w.maxStatesPerCut) {
                std::vector<size_t> pick;
                for (const auto& p : pages)
                    pick.push_back(std::uniform_int_distribution<size_t>(0, p.second.size())(rng));
                choices.push_back(pick);
            }
        }
        for (const auto& pick : choices) {
            std::vector<uint8_t> image = durable;
            for (size_t i = 0; i < pages.size(); ++i)
                if (pick[i])
                    Apply(image, pages[i].first, *pages[i].second[pick[i] - 1]);
            const std::string file = tmp.File(StrFormat("%s-state%zu.mdb", w.name, n.states));
            ++n.states;
            WriteFile(file, image);
            try {
                auto rows = OurRows(file);
                bool ok = rows.size() <= expected.size();
                for (size_t k = 0; ok && k < rows.size(); ++k)
                    ok = SameRow(rows[k], expected[k]);
                if (!ok) {
                    ++n.wrongRows;
                    Fault(n, file + ": our reader returns rows that were not appended");
                } else if (int(rows.size()) < acked) {
                    n.rowsLost += size_t(acked - int(rows.size()));
                    Fault(n, file + ": " + std::to_string(rows.size()) + " rows of " + std::to_string(acked) + " acknowledged");
                }
            } catch (const CDaoException& e) {
                ++n.unreadableOurs;
                Fault(n, file + ": " + e.what());
            }
            stateFiles.emplace_back(file, acked);
            if (stateFiles.size() >= 200) {
                CheckOthers(stateFiles, w, n);
                for (const auto& f : stateFiles)
                    std::remove(f.first.c_str());
                stateFiles.clear();
            }
        }
    }
    if (!stateFiles.empty()) {
        CheckOthers(stateFiles, w, n);
        for (const auto& f : stateFiles)
            std::remove(f.first.c_str());
    }
    return n;
}

} // namespace

TEST(JetPowerCut, EveryStateOfAnInterruptedAppendOpensInEveryReaderWithEveryAcknowledgedRow)
{
    ORACLE_OR_SKIP(HaveMdbTools(), "mdbtools");
    ORACLE_OR_SKIP(HaveMdbReader(), "mdb-reader");
    const auto small = [](int) { return size_t(40); };                        // inline long values
    const auto page = [](int k) { return size_t(2500 + k % 3 * 300); };       // one long-value page each
    const auto chain = [](int k) { return k >= 3 ? size_t(14000) : size_t(100); };  // a chain of four pages
    const auto mixed = [](int k) { return size_t(k % 3 == 0 ? 9000 : k % 3 == 1 ? 1500 : 30); };
    const auto fill = [](int) { return size_t(9000); };   // three long-value pages each
    const Workload cases[] = {
        // name, base rows, blob sizes, appended rows, grouped, states per cut point
        {"inline", 3, small, 1, false, 4096},
        {"longvalue", 3, page, 1, false, 4096},
        {"chain", 3, chain, 1, false, 4096},
        {"rows", 2, mixed, 4, false, 4096},
        {"group", 2, mixed, 8, true, 300},
        // A file of a few hundred pages over several data pages, whose
        // appends write more bitmap pages of the usage maps.
        {"newpages", 192, fill, 3, false, 20},
        {"groupnewpages", 192, fill, 8, true, 20},
    };
    TempDir tmp;
    std::string table = "case\tpages before/after\tbitmap page writes\tfsyncs\tcut points\tstates\tunreadable (ours/mdbtools/mdb-reader)\twrong rows\trows lost\n";
    for (const Workload& w : cases) {
        SCOPED_TRACE(w.name);
        Capture c = Append(w, tmp);
        ASSERT_FALSE(c.events.empty());
        Counts n = Replay(w, c, tmp);
        uint64_t after = c.base.size();
        size_t bitmapPages = 0;   // writes of usage-map bitmap pages
        size_t syncs = 0;
        for (const auto& e : c.events) {
            if (e.kind == CJetPageFile::IoEvent::Write) {
                after = std::max<uint64_t>(after, e.offset + e.bytes.size());
                bitmapPages += e.bytes[0] == 0x05;
            }
            syncs += e.kind == CJetPageFile::IoEvent::Sync;
        }
        // Three fsyncs at most per sync point: before the row pages, before
        // the maps and counters, after them.
        EXPECT_LE(syncs, size_t(w.grouped ? 3 : 3 * w.appendRows)) << w.name;
        table += StrFormat("%s\t%zu/%zu\t%zu\t%zu\t%zu\t%zu\t%zu/%zu/%zu\t%zu\t%zu\n", w.name, c.base.size() / kPage,
                           size_t(after / kPage), bitmapPages, syncs, n.cutPoints, n.states, n.unreadableOurs,
                           n.unreadableMdbTools, n.unreadableMdbReader, n.wrongRows, n.rowsLost);
        std::string faults;
        for (const auto& f : n.firstFaults)
            faults += "\n  " + f;
        EXPECT_EQ(n.unreadableOurs + n.unreadableMdbTools + n.unreadableMdbReader + n.wrongRows + n.rowsLost, 0u)
            << w.name << faults;
        EXPECT_GT(n.states, n.cutPoints) << "after an fsync some pages are pending in every case";
    }
    std::printf("%s", table.c_str());
}
