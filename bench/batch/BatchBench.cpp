// orv-process over a generated raw database of 2000 records (up to 4000
// bins: the sample's mix of 4000, 3000 and 2000), with the calibrated Klett
// library (CTau from d_tau > 0), against the sum of its parts measured alone
// in the same run on the same records:
//   scan     the engine's plain scan of "Specific" (every column of every row);
//   prepare  the preparation of each record from values already in memory
//            (parameter block, filter width from the workbook, unpacking,
//            raw smoothing, atmosphere model, molecular optics, joined arrays);
//   library  the library calls through the isolated runner (ProcessEntry);
//   append   the engine's plain append of the rows the tool wrote
//            (CJetTable::AppendRow, which flushes each row as a save does).
// Ends with: RESULT batch_records_per_s=<n> batch_vs_parts=<ratio>
#include "retrieval/CConfigWorkbook.h"
#include "retrieval/SettingsFile.h"
#include "base/CIniEx.h"
#include "base/DateValue.h"
#include "database/CDaoFile.h"
#include "database/CPFieldCatalog.h"
#include "database/CRFieldCatalog.h"
#include "database/RawArrays.h"
#include "database/jet/CJetCursor.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetTable.h"
#include "retrieval/CAtm.h"
#include "retrieval/CFortDLL.h"
#include "retrieval/EntryArrays.h"
#include "retrieval/RecordPreparation.h"
#include "retrieval/ResultsRow.h"
#include "retrieval/RetrievalRun.h"
#include "tools/make-raw-sample/RawSample.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

int kRecords = 2000;
int kRounds = 3;
constexpr int kMaxBins = 4000;
const char* const kSettings = "--set d_tau=0.15 --set nr=1600";

// What the preparation of one record starts from, read before timing.
struct RecordInput {
    RAW_RECORD_FIELDS fields;
    std::map<std::string, std::string> cells;
    std::vector<uint8_t> data, background, original, zenith, accumulation;
    double latitude = 0, date = 0;
};

std::string Shell(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir;
    bool own = false;
    if (argc > 1 && argv[1][0]) {
        dir = argv[1];
        std::filesystem::create_directories(dir);
    } else {
        char tmpl[] = "/tmp/orv-bench-batch-XXXXXX";
        if (!mkdtemp(tmpl))
            return 1;
        dir = tmpl;
        own = true;
    }
    if (argc > 2)
        kRecords = std::max(10, std::atoi(argv[2]));
    if (argc > 3)
        kRounds = std::max(1, std::atoi(argv[3]));
    const std::string program = ORV_PROGRAM_DIR "/";
    const std::string library = program + "lib/orvproc_klett.so";
    int status = 0;
    try {
        std::filesystem::copy_file(program + "Config_ID.xls", dir + "/Config_ID.xls",
                                   std::filesystem::copy_options::overwrite_existing);
        const std::string raw = dir + "/" + kSampleFileName;
        std::filesystem::remove(raw);
        RAW_SAMPLE_OPTIONS o;
        o.records = kRecords;
        o.maxBins = kMaxBins;
        WriteRawSample(raw, o);
        std::printf("raw database: %d records, %.1f MB\n", kRecords, double(std::filesystem::file_size(raw)) / 1e6);

        // 1. The tool, as a user runs it, into a new results file.
        const std::string toolResults = dir + "/tool.mdb";
        auto runTool = [&]() {
            std::filesystem::remove(toolResults);
            const std::string command = Shell(program + "orv-process") + " --quiet --program-dir " + Shell(dir) +
                                        " --lib " + Shell(library) + " " + kSettings + " --results " +
                                        Shell(toolResults) + " " + Shell(raw) + " > " + Shell(dir + "/tool.out");
            const auto t0 = Clock::now();
            const int rc = std::system(command.c_str());
            const double t = Seconds(t0, Clock::now());
            if (rc != 0)
                std::printf("orv-process exited with %d (see %s/tool.out)\n", WEXITSTATUS(rc), dir.c_str());
            return t;
        };
        std::vector<double> tools{runTool()};

        // The state the tool starts from: settings with the same overrides,
        // the workbook, the standard atmosphere, the library.
        CRFieldCatalog rawFields;
        CPFieldCatalog resultFields;
        CIniEx ini;
        ini.Open(dir + "/prm.ini");
        ORV_SETTINGS settings;
        _PARAM defaults;
        std::memset(&defaults, 0, sizeof defaults);
        ReadSettings(ini, settings, defaults);
        defaults.d_tau = defaults.CTau = 0.15;
        defaults.nr = 1600;
        CDaoFile book(true);
        std::vector<std::string> ids;
        CConfigWorkbook::Load(book, dir + "/Config_ID.xls", ids);
        CConfigWorkbook::SelectSheet(book, ids, raw);
        CAtm atm;
        CFortDLL lib;
        lib.SetRunnerPath(program + "orv-procrunner");
        if (!lib.Load(library))
            throw std::runtime_error(lib.TakeMessage());
        const int version = lib.GetVersion();

        // Inputs of the preparation, read untimed.
        std::vector<RecordInput> inputs(static_cast<size_t>(kRecords));
        {
            CDaoFile db;
            db.OpenFile(raw);
            db.OpenTable("Specific");
            const char* captions[] = {"Left", "Right", "RD1", "RD2", "RG1", "RG2", "RG3", "PD",
                                      "PG", "Nonlinear", "Nonsync", "Sync", "Base", "Reg Number"};
            db.MoveFirst();
            for (RecordInput& in : inputs) {
                in.fields = ReadRawRecordFields(db, rawFields);
                for (const char* c : captions)
                    in.cells[c] = InitialRecordCellText(db, rawFields, c);
                CVariant v;
                db.GetVariant(rawFields.GetSpecificColumn("Data"), v);
                in.data = v.BytesVal();
                in.latitude = db.GetFloat(rawFields.GetSpecificColumn("Latitude"));
                in.date = db.GetDateTime(rawFields.GetSpecificColumn("Date"), DATE_PART_DATE);
                if (JoinedFlag(in.fields.joined)) {
                    db.GetVariant(rawFields.GetArrayColumn("BackgroundArray"), v);
                    in.background = v.BytesVal();
                    db.GetVariant(rawFields.GetArrayColumn("OriginalSignalArray"), v);
                    in.original = v.BytesVal();
                    db.GetVariant(rawFields.GetArrayColumn("ZenithArray"), v);
                    in.zenith = v.BytesVal();
                    db.GetVariant(rawFields.GetArrayColumn("AccumulationArray"), v);
                    in.accumulation = v.BytesVal();
                }
                db.MoveNext();
            }
        }

        // The rows the tool wrote, for the engine to append as they are.
        std::vector<std::vector<CJetValue>> rows;
        {
            auto db = CJetDatabase::Open(toolResults);
            auto table = db->OpenTable("Specific");
            CJetCursor cur(*table);
            for (cur.MoveTo(0); !cur.IsEOF(); cur.MoveNext()) {
                std::vector<CJetValue> row;
                for (size_t c = 0; c < table->Columns().size(); ++c)
                    row.push_back(cur.Value(c));
                rows.push_back(std::move(row));
            }
        }

        struct Parts {
            double scan = 0, prepare = 0, call = 0, append = 0;
            double Sum() const { return scan + prepare + call + append; }
        };
        long processed = 0;
        size_t scanned = 0;
        auto runParts = [&]() {
            Parts t;
            // 2. The engine's plain scan.
            {
                const auto s0 = Clock::now();
                auto db = CJetDatabase::Open(raw);
                auto table = db->OpenTable("Specific");
                CJetCursor cur(*table);
                for (cur.MoveTo(0); !cur.IsEOF(); cur.MoveNext()) {
                    for (size_t c = 0; c < table->Columns().size(); ++c)
                        scanned += cur.Value(c).bytes.size();
                    ++scanned;
                }
                t.scan = Seconds(s0, Clock::now());
            }
            // 3., 4. The preparation and the library call of every record,
            // each timed on its own.
            processed = 0;
            _PARAM current;
            std::memset(&current, 0, sizeof current);
            std::vector<double> values, divisors;
            for (const RecordInput& in : inputs) {
                const auto p0 = Clock::now();
                _PARAM_ENTRY e;
                FillRecordParams(current, defaults, in.fields,
                                 [&in](const char* caption) { return in.cells.at(caption); });
                CConfigWorkbook::ReadValue(book, current.RegNumber, current.FilterWidth);
                std::memcpy(&e.param, &current, sizeof e.param);
                _PARAM& p = e.param;
                const size_t n = BinCount(p);
                values.assign(n, 0.0);
                divisors.assign(n, 0.0);
                std::vector<float> D = UnpackFloats(in.data, n);
                SmoothRawData(D, SmoothingOf(p));
                atm.Select(in.date, in.latitude);
                ComputePreparedSeries(p, D, values, divisors, [&atm](double h) { return atm.Density(h); });
                e.pSignal = values.data();
                e.pMolecular = divisors.data();
                AllocateEntryArrays(e);
                if (p.Joined)
                    FillJoinedEntryArrays(e, in.background, in.original, in.zenith, in.accumulation);
                const auto p1 = Clock::now();
                processed += ProcessEntry(lib, e);
                e.nVersion = version;
                const auto p2 = Clock::now();
                t.prepare += Seconds(p0, p1);
                t.call += Seconds(p1, p2);
            }
            // 5. The engine's plain append of the rows the tool wrote, into
            // a new results file (the row count taken at open, as a save).
            {
                const std::string name = "APPEND";
                std::filesystem::remove(dir + "/" + name + ".mdb");
                CDaoFile empty;
                OpenResultsFile(empty, dir, name, "zu", "pux", resultFields);
                empty.Close();
                const auto a0 = Clock::now();
                auto db = CJetDatabase::Open(dir + "/" + name + ".mdb");
                auto table = db->OpenTable("Specific");
                table->RowCount();
                for (const auto& row : rows)
                    table->AppendRow(row);
                t.append = Seconds(a0, Clock::now());
            }
            return t;
        };

        // Rounds of the tool and its parts in turns, so that the machine's
        // ups and downs (fsync times vary widely) fall on both alike; the
        // median round of each is compared.
        std::vector<double> sums;
        for (int round = 0; round < kRounds; ++round) {
            if (round > 0)
                tools.push_back(runTool());
            const Parts p = runParts();
            sums.push_back(p.Sum());
            std::printf("round %d: tool %.2f s; parts: scan %.2f s, prepare %.2f s, library %.2f s, append %.2f s, "
                        "sum %.2f s\n",
                        round + 1, tools.back(), p.scan, p.prepare, p.call, p.append, p.Sum());
        }
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const double tool = median(tools), sum = median(sums);
        std::printf("%zu rows saved by the tool, %ld records processed alone (%zu bytes scanned)\n", rows.size(),
                    processed, scanned);
        std::printf("RESULT batch_records_per_s=%.1f batch_vs_parts=%.3f\n", double(kRecords) / tool, tool / sum);
        if (rows.size() != size_t(kRecords))
            status = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_batch: %s\n", e.what());
        status = 1;
    }
    if (own)
        std::filesystem::remove_all(dir);
    return status;
}
