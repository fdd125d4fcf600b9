// orv-results export --netcdf of a results database of 20 000 saved
// profiles (1000 levels each: 7.5 km at 7.5 m, cut from the profiles that
// orv-process makes of the sample) against reading the same rows with the
// engine alone (a cursor over "Specific" decoding every column of every
// row, the profiles' long values included), in the same run on the same
// file, each the best of three after a first scan has warmed the cache.
// Ends with: RESULT results_netcdf_vs_scan=<ratio> results_export_s=<s> results_scan_s=<s>
#include "database/CDaoFile.h"
#include "database/CPFieldCatalog.h"
#include "database/jet/CJetCursor.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetTable.h"
#include "retrieval/ResultsRow.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string Shell(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int Run(const std::string& command)
{
    const int st = std::system(command.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
}

// The rows of a results file made by orv-process from the sample, every
// column as stored.
std::vector<std::vector<CVariant>> TemplateRows(const std::string& path, std::vector<std::string>& columns)
{
    CDaoFile db;
    if (!db.OpenFile(path))
        throw CDaoException("cannot open " + path);
    db.OpenTable("Specific");
    columns.clear();
    for (short i = 0; i < db.GetFieldCount(); ++i) {
        CDaoFieldInfo info;
        db.GetFieldInfo(i, info);
        columns.push_back(info.m_strName);
    }
    std::vector<std::vector<CVariant>> rows;
    if (!db.MoveFirstIfAny())
        return rows;
    for (; !db.IsEOF(); db.MoveNext()) {
        std::vector<CVariant> row(columns.size());
        for (size_t c = 0; c < columns.size(); ++c)
            db.GetVariant(columns[c], row[c]);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Appends n rows made from the template rows to the results file: each
// profile cut to its first `levels` elements (Right = Left + levels - 1),
// Source and Local numbered so that every row differs.
void WriteRows(const std::string& path, const std::vector<std::string>& columns,
               const std::vector<std::vector<CVariant>>& templates, int n, int levels)
{
    const CPFieldCatalog fields;
    const std::string cRight = fields.GetSpecificColumn("Right"), cLeft = fields.GetSpecificColumn("Left");
    const std::string cData = fields.GetSpecificColumn("Data"), cRatio = fields.GetSpecificColumn("LidarRatio");
    const std::string cSource = fields.GetSpecificColumn("Source"), cLocal = fields.GetSpecificColumn("Local");
    CDaoFile db;
    if (!db.OpenFile(path))
        throw CDaoException("cannot open " + path);
    db.OpenTable("Specific");
    std::vector<std::vector<CVariant>> cut = templates;
    for (auto& row : cut) {
        for (size_t c = 0; c < columns.size(); ++c) {
            std::vector<uint8_t>& b = row[c].BytesVal();
            if (columns[c] == cData) {
                const size_t full = b.size() / 8;
                std::vector<uint8_t> d(size_t(8 * levels));
                std::copy_n(b.begin(), 4 * levels, d.begin());
                std::copy_n(b.begin() + long(4 * full), 4 * levels, d.begin() + 4 * levels);
                b = std::move(d);
            } else if (columns[c] == cRatio) {
                b.resize(size_t(4 * levels));
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        const std::vector<CVariant>& row = cut[size_t(i) % cut.size()];
        db.AddNew();
        for (size_t c = 0; c < columns.size(); ++c) {
            if (row[c].IsNull())
                continue;
            if (columns[c] == cRight)
                db.SetShort(cRight, short(levels - 1));
            else if (columns[c] == cLeft)
                db.SetShort(cLeft, 0);
            else if (columns[c] == cSource)
                db.SetString(cSource, row[c].TextVal() + "-" + std::to_string(i));
            else if (columns[c] == cLocal)
                db.SetString(cLocal, "bench." + std::to_string(i));
            else
                db.SetVariant(columns[c], row[c]);
        }
        db.Update();
    }
}

// The engine alone: every column of every row of "Specific".
double Scan(const std::string& path, size_t& rows, size_t& bytes)
{
    const auto t0 = Clock::now();
    std::unique_ptr<CJetDatabase> db = CJetDatabase::Open(path);
    std::unique_ptr<CJetTable> table = db->OpenTable("Specific");
    CJetCursor cursor(*table);
    const size_t columns = table->Columns().size();
    rows = bytes = 0;
    for (cursor.MoveTo(0); !cursor.IsEOF(); cursor.MoveNext()) {
        for (size_t c = 0; c < columns; ++c)
            bytes += cursor.Value(c).bytes.size();
        ++rows;
    }
    return Seconds(t0, Clock::now());
}

} // namespace

int main(int argc, char** argv)
{
    const int kProfiles = argc > 2 ? std::atoi(argv[2]) : 20000;
    const int kLevels = 1000;
    std::string dir;
    bool own = false;
    if (argc > 1 && argv[1][0]) {
        dir = argv[1];
        std::filesystem::create_directories(dir);
    } else {
        char tmpl[] = "/tmp/orv-bench-results-XXXXXX";
        if (!mkdtemp(tmpl))
            return 1;
        dir = tmpl;
        own = true;
    }
    const std::string program = ORV_PROGRAM_DIR;
    const std::string sample = dir + "/sample.mdb", results = dir + "/season.mdb", nc = dir + "/season.nc";
    std::filesystem::remove(sample);
    std::filesystem::remove(results);
    try {
        // A results file from the sample, then its rows many times over.
        if (Run(Shell(program + "/orv-process") + " --quiet --set nr=600 --results " + Shell(sample) + " " +
                Shell(program + "/samples/MS1004#15.mdb") + " >/dev/null") != 0)
            throw CDaoException("orv-process failed on the sample");
        std::vector<std::string> columns;
        const auto templates = TemplateRows(sample, columns);
        if (templates.empty())
            throw CDaoException("the sample gave no rows");
        {
            CDaoFile db;
            OpenResultsFile(db, dir, "season", "zu", "bench", CPFieldCatalog());
        }
        std::fprintf(stderr, "writing %d profiles of %d levels...\n", kProfiles, kLevels);
        WriteRows(results, columns, templates, kProfiles, kLevels);
        size_t rows = 0, bytes = 0;
        Scan(results, rows, bytes);   // warms the page cache
        double scan = 1e30, exportTime = 1e30;
        for (int round = 0; round < 3; ++round) {
            scan = std::min(scan, Scan(results, rows, bytes));
            std::filesystem::remove(nc);
            const auto t0 = Clock::now();
            if (Run(Shell(program + "/orv-results") + " export --netcdf " + Shell(nc) + " " + Shell(results) +
                    " >/dev/null") != 0)
                throw CDaoException("orv-results export failed");
            exportTime = std::min(exportTime, Seconds(t0, Clock::now()));
        }
        std::fprintf(stderr, "%zu rows, %.0f MB of long values; file %.0f MB, netCDF %.0f MB\n", rows, bytes / 1e6,
                     std::filesystem::file_size(results) / 1e6, std::filesystem::file_size(nc) / 1e6);
        std::printf("RESULT results_netcdf_vs_scan=%.2f results_export_s=%.3f results_scan_s=%.3f\n",
                    exportTime / scan, exportTime, scan);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_results: %s\n", e.what());
        if (own)
            std::filesystem::remove_all(dir);
        return 1;
    }
    if (own)
        std::filesystem::remove_all(dir);
    return 0;
}
