// Saving processed records into a results database through the results
// writer (SaveResultRow), against the engine appending the same rows
// directly (CJetTable::AppendRow, which flushes each row the same way), in
// one run; then the same records into a file that already holds 20 000
// rows. The three run record by record in turns; each opens its file first
// (the row count is taken at open, timed apart) and saves 200 records of
// 4000 bins, five rounds.
// Ends with: RESULT save_ms_per_record=<ms> save_vs_append=<ratio> save_full_vs_new=<ratio>
//            open_new_ms=<ms> open_full_ms=<ms>
#include "database/CDaoFile.h"
#include "database/CPFieldCatalog.h"
#include "database/CRFieldCatalog.h"
#include "database/jet/CJetCursor.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetTable.h"
#include "retrieval/CStationList.h"
#include "retrieval/ResultsRow.h"
#include "tools/make-raw-sample/RawSample.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRecords = 200;
constexpr int kBins = 4000;
int kFullRows = 20000;   // a second argument may set another size (quick runs)
constexpr int kRepeats = 5;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

struct Inputs {
    CRFieldCatalog rawFields;
    CPFieldCatalog resultFields;
    std::unique_ptr<CStationList> stations;
    std::vector<std::unique_ptr<_PARAM_ENTRY>> entries;
    RESULTS_STATE state;
    CDaoFile raw;
};

void MakeEntries(Inputs& in)
{
    for (int r = 0; r < kRecords; ++r) {
        auto e = std::make_unique<_PARAM_ENTRY>();
        _PARAM& p = e->param;
        p.N1 = 0;
        p.N2 = kBins - 1;
        p.Left = 0;
        p.Right = kBins - 1;
        p.Lambda = r % 2 ? 1064 : 532;
        p.Step = 7.5;
        p.Flashes = 6000;
        p.p = 50;
        p.br = 1e-7;
        p.CalTau = r % 3 == 0 ? 0.2 : -1;
        p.Integral = 0.01 * r;
        e->nRecord = r;
        e->nVersion = 3;
        e->bProcessed = 1;
        e->backscatter.resize(kBins);
        e->error.resize(kBins);
        e->lidarRatio.resize(kBins);
        for (int i = 0; i < kBins; ++i) {
            e->backscatter[size_t(i)] = 1e-6 / (1 + i + r);
            e->error[size_t(i)] = 1e-8 * (1 + i % 17);
            e->lidarRatio[size_t(i)] = 40 + (i + r) % 30;
        }
        in.entries.push_back(std::move(e));
    }
}

struct Timing {
    double open = 0;   // opening the file; the row count is taken there
    double rows = 0;   // saving or appending every record
};

// Opens the results file (which holds the empty results tables or more)
// and saves every record through the writer.
Timing SaveAll(Inputs& in, const std::string& folder, const std::string& name)
{
    CDaoFile results;
    Timing t;
    const auto t0 = Clock::now();
    OpenResultsFile(results, folder, name, "MS", "Operator", in.resultFields);
    const auto t1 = Clock::now();
    for (const auto& e : in.entries)
        SaveResultRow(results, in.raw, in.rawFields, in.resultFields, *e, e->backscatter, e->error, in.state);
    const auto t2 = Clock::now();
    results.Close();
    t.open = Seconds(t0, t1);
    t.rows = Seconds(t1, t2);
    return t;
}

// The rows of a results file's "Specific", as the engine reads them.
std::vector<std::vector<CJetValue>> ReadRows(const std::string& path)
{
    auto db = CJetDatabase::Open(path);
    auto table = db->OpenTable("Specific");
    CJetCursor cur(*table);
    std::vector<std::vector<CJetValue>> rows;
    for (cur.MoveTo(0); !cur.IsEOF(); cur.MoveNext()) {
        std::vector<CJetValue> row;
        for (size_t c = 0; c < table->Columns().size(); ++c)
            row.push_back(cur.Value(c));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Opens path and appends the rows with the engine alone, counting the
// rows at open as the writer does.
Timing AppendAll(const std::string& path, const std::vector<std::vector<CJetValue>>& rows, size_t count)
{
    Timing t;
    const auto t0 = Clock::now();
    auto db = CJetDatabase::Open(path);
    auto table = db->OpenTable("Specific");
    table->RowCount();
    const auto t1 = Clock::now();
    for (size_t i = 0; i < count; ++i)
        table->AppendRow(rows[i % rows.size()]);
    t.open = Seconds(t0, t1);
    t.rows = Seconds(t1, Clock::now());
    return t;
}

// A results file with its tables and no row.
void MakeEmptyResults(Inputs& in, const std::string& folder, const std::string& name)
{
    CDaoFile results;
    OpenResultsFile(results, folder, name, "MS", "Operator", in.resultFields);
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir;
    bool own = false;
    if (argc > 1) {
        dir = argv[1];
        std::filesystem::create_directories(dir);
    } else {
        char tmpl[] = "/tmp/orv-bench-save-XXXXXX";
        if (!mkdtemp(tmpl))
            return 1;
        dir = tmpl;
        own = true;
    }
    if (argc > 2)
        kFullRows = std::max(1, std::atoi(argv[2]));
    try {
        Inputs in;
        MakeEntries(in);
        in.stations = std::make_unique<CStationList>(dir + "/stations.ini");
        in.state.resultsName = FormatResultsName("MS", 2010, 4, 1);
        in.state.timePoint = 40283;
        in.state.system = "Two-wavelength elastic lidar";
        in.state.atmosphereMode = 0;
        in.state.stations = in.stations.get();

        const std::string rawPath = dir + "/" + kSampleFileName;
        std::filesystem::remove(rawPath);
        RAW_SAMPLE_OPTIONS o;
        o.records = kRecords;
        o.withRealSignals = false;
        WriteRawSample(rawPath, o);
        if (!in.raw.OpenFile(rawPath))
            throw std::runtime_error("cannot open " + rawPath);
        in.raw.OpenTable("Specific");

        // The rows the writer makes, for the engine to append as they are.
        MakeEmptyResults(in, dir, "ROWS");
        SaveAll(in, dir, "ROWS");
        const std::vector<std::vector<CJetValue>> rows = ReadRows(dir + "/ROWS.mdb");
        std::filesystem::remove(dir + "/ROWS.mdb");

        // A file of 20 000 such rows, filled by the engine.
        MakeEmptyResults(in, dir, "FULL");
        const double fill = AppendAll(dir + "/FULL.mdb", rows, kFullRows).rows;
        std::printf("filled %d rows in %.1f s (%.1f MB)\n", kFullRows, fill,
                    double(std::filesystem::file_size(dir + "/FULL.mdb")) / 1e6);

        // Three streams record by record, so that the machine's ups and
        // downs (fsync times vary widely) fall on all of them alike: the
        // writer into a new file, the engine into a new file, the writer
        // into the full file.
        double save = 0, append = 0, saveFull = 0, openNew = 0, openFull = 0, openAppend = 0;
        for (int round = 0; round < kRepeats; ++round) {
            const std::string a = "SAVE" + std::to_string(round), b = "APPEND" + std::to_string(round);
            MakeEmptyResults(in, dir, a);
            MakeEmptyResults(in, dir, b);
            CDaoFile newFile, fullFile;
            auto t0 = Clock::now();
            OpenResultsFile(newFile, dir, a, "MS", "Operator", in.resultFields);
            auto t1 = Clock::now();
            openNew += Seconds(t0, t1);
            auto db = CJetDatabase::Open(dir + "/" + b + ".mdb");
            auto table = db->OpenTable("Specific");
            table->RowCount();
            auto t2 = Clock::now();
            openAppend += Seconds(t1, t2);
            OpenResultsFile(fullFile, dir, "FULL", "MS", "Operator", in.resultFields);
            openFull += Seconds(t2, Clock::now());
            for (size_t i = 0; i < in.entries.size(); ++i) {
                const _PARAM_ENTRY& e = *in.entries[i];
                t0 = Clock::now();
                SaveResultRow(newFile, in.raw, in.rawFields, in.resultFields, e, e.backscatter, e.error, in.state);
                t1 = Clock::now();
                table->AppendRow(rows[i]);
                t2 = Clock::now();
                SaveResultRow(fullFile, in.raw, in.rawFields, in.resultFields, e, e.backscatter, e.error, in.state);
                const auto t3 = Clock::now();
                save += Seconds(t0, t1);
                append += Seconds(t1, t2);
                saveFull += Seconds(t2, t3);
            }
            newFile.Close();
            table.reset();
            db.reset();
            std::filesystem::remove(dir + "/" + a + ".mdb");
            std::filesystem::remove(dir + "/" + b + ".mdb");
        }
        in.raw.Close();
        const double n = double(kRepeats) * kRecords;
        std::printf("per record: writer into a new file %.3f ms, engine %.3f ms, writer into the full file %.3f ms\n",
                    save / n * 1e3, append / n * 1e3, saveFull / n * 1e3);
        std::printf("open: new %.1f ms, engine %.1f ms, full file (with the row count of %d+ rows) %.1f ms\n",
                    openNew / kRepeats * 1e3, openAppend / kRepeats * 1e3, kFullRows, openFull / kRepeats * 1e3);
        std::printf("RESULT save_ms_per_record=%.3f save_vs_append=%.3f save_full_vs_new=%.3f open_new_ms=%.1f "
                    "open_full_ms=%.1f\n",
                    save / n * 1e3, save / append, saveFull / save, openNew / kRepeats * 1e3,
                    openFull / kRepeats * 1e3);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_save: %s\n", e.what());
        if (own)
            std::filesystem::remove_all(dir);
        return 1;
    }
    if (own)
        std::filesystem::remove_all(dir);
    return 0;
}
