// Full scan of a generated "Specific"-like table (10 000 rows, 45 scalar
// columns and an 8 KB long binary per row) with our engine, against
// mdb-export of the same file and against a plain `cat` of it (the I/O
// limit), all in one run; and appending 1 000 such rows.
// Ends with: RESULT scan_vs_mdbexport=<speed-up> scan_vs_cat=<ours / cat> append_rows_per_s=<n>
#include "database/jet/CJetCursor.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetTable.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Cycles through five types by i % 5, so the 45 scalar columns hold nine of each, and puts the one
// long binary column last. Flag 0x03 goes with the fixed-size types, 0x02 with text and binary.
std::vector<JetColumnSpec> Columns()
{
    std::vector<JetColumnSpec> cols;
    for (int i = 0; i < 45; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Field%02d", i);
        switch (i % 5) {
        case 0: cols.push_back({name, JET_FLOAT, 4, 0x03, 0}); break;
        case 1: cols.push_back({name, JET_LONG, 4, 0x03, 0}); break;
        case 2: cols.push_back({name, JET_INT, 2, 0x03, 0}); break;
        case 3: cols.push_back({name, JET_DATETIME, 8, 0x03, 0}); break;
        default: cols.push_back({name, JET_TEXT, 510, 0x02, 0x01}); break;
        }
    }
    cols.push_back({"OriginalSignalArray", JET_OLE, 0, 0x02, 0});
    return cols;
}

// Builds one value per column, in column order, choosing the kind by the column's type and not its
// position. The values depend on the row number and the column index alone, so every run writes
// the same data.
std::vector<CJetValue> Row(int r, const std::vector<JetColumnSpec>& cols)
{
    std::vector<CJetValue> v(cols.size());
    for (size_t i = 0; i < cols.size(); ++i) {
        switch (cols[i].type) {
        case JET_FLOAT: v[i] = CJetValue::MakeReal(CJetValue::Float, r * 0.25 + double(i)); break;
        case JET_LONG: v[i] = CJetValue::MakeInt(CJetValue::Long, r * 100 + long(i)); break;
        // The remainder keeps the value inside a 16-bit integer, whose largest value is 32767.
        case JET_INT: v[i] = CJetValue::MakeInt(CJetValue::Int, (r + long(i)) % 30000); break;
        // Dates count in days with the time as the fraction: row 250 gives 40002.5, noon two days
        // after the first row's date.
        case JET_DATETIME: v[i] = CJetValue::MakeReal(CJetValue::Date, 40000.0 + r / 100.0); break;
        case JET_TEXT: v[i] = CJetValue::MakeText("station " + std::to_string(r % 97)); break;
        default: {
            // The 8192 bytes step by 7, so all 256 byte values occur before the pattern repeats;
            // row 1 starts 1, 8, 15. Each next row shifts the pattern by one.
            std::vector<uint8_t> b(8192);
            for (size_t k = 0; k < b.size(); ++k)
                b[k] = uint8_t(k * 7 + size_t(r));
            v[i] = CJetValue::MakeBinary(std::move(b));
        }
        }
    }
    return v;
}

// The time covers opening the file and the table as well as reading, but not closing them, since
// the clock is read before the locals are destroyed.
double Scan(const std::string& path, size_t& bytes)
{
    auto t0 = Clock::now();
    auto db = CJetDatabase::Open(path);
    auto table = db->OpenTable("Specific");
    CJetCursor cur(*table);
    bytes = 0;
    for (cur.MoveTo(0); !cur.IsEOF(); cur.MoveNext())
        for (size_t c = 0; c < table->Columns().size(); ++c) {
            // Every column is fetched, the long binary included. The extra 1 counts a value even
            // when it holds neither bytes nor text, and main prints the sum, so the reads have a
            // visible result.
            const CJetValue& v = cur.Value(c);
            bytes += v.bytes.size() + v.text.size() + 1;
        }
    return Seconds(t0, Clock::now());
}

// Wall time of a shell command, the start of the shell included. A failed command would yield a
// meaningless time, so the process ends here and main's handler is not reached.
double Command(const std::string& cmd)
{
    auto t0 = Clock::now();
    int rc = std::system(cmd.c_str());
    double s = Seconds(t0, Clock::now());
    if (rc != 0) {
        std::fprintf(stderr, "command failed: %s\n", cmd.c_str());
        std::exit(1);
    }
    return s;
}

} // namespace

int main()
{
    // mkdtemp replaces the X's in place, so this must be a writable array; dir points into it.
    char tmpl[] = "/tmp/orv-jet-bench-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir)
        return 1;
    const std::string scanFile = std::string(dir) + "/scan.mdb";
    const std::string appendFile = std::string(dir) + "/append.mdb";
    const auto cols = Columns();
    int status = 0;
    try {
        {
            // The inner block destroys the table and database objects before the scans and the
            // external tools read the file.
            auto db = CJetDatabase::Create(scanFile);
            auto table = db->CreateTable("Specific", cols);
            for (int r = 0; r < 10000; ++r)
                table->AppendRow(Row(r, cols));
        }
        // Appending 1000 rows to a fresh file, each row flushed to disk.
        double appendSecs;
        {
            auto db = CJetDatabase::Create(appendFile);
            auto table = db->CreateTable("Specific", cols);
            // The rows are built before the clock starts, so that only AppendRow is timed.
            std::vector<std::vector<CJetValue>> rows;
            for (int r = 0; r < 1000; ++r)
                rows.push_back(Row(r, cols));
            auto t0 = Clock::now();
            for (const auto& row : rows)
                table->AppendRow(row);
            appendSecs = Seconds(t0, Clock::now());
        }
        const std::string q = "'" + scanFile + "'";
        Command("cat " + q + " > /dev/null");   // warm the page cache
        double ours = 1e9, cat = 1e9, mdb = 1e9;
        size_t bytes = 0;
        // Our scan and cat take turns, so a slow spell of the machine tends to touch both, and the
        // minimum keeps the least disturbed run of each.
        for (int k = 0; k < 5; ++k) {
            ours = std::min(ours, Scan(scanFile, bytes));
            cat = std::min(cat, Command("cat " + q + " > /dev/null"));
        }
        for (int k = 0; k < 2; ++k)
            mdb = std::min(mdb, Command("mdb-export " + q + " Specific > /dev/null"));
        const double size = double(std::filesystem::file_size(scanFile));
        std::printf("file %.1f MB; our scan %.3f s (%zu value bytes), mdb-export %.3f s, cat %.3f s; append %.3f s for 1000 rows\n",
                    size / 1e6, ours, bytes, mdb, cat, appendSecs);
        // The two ratios point opposite ways: mdb-export at 2.0 s against ours at 0.5 s prints
        // 4.0, where higher is better, while ours / cat is better when lower.
        std::printf("RESULT scan_vs_mdbexport=%.1f scan_vs_cat=%.2f append_rows_per_s=%.0f\n", mdb / ours, ours / cat,
                    1000.0 / appendSecs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_jet_scan: %s\n", e.what());
        status = 1;
    }
    // Only the presence of the variable counts; even an empty value keeps the files. This runs
    // after a caught exception too.
    if (!std::getenv("ORV_BENCH_KEEP"))
        std::filesystem::remove_all(dir);
    else
        std::printf("kept %s\n", dir);
    return status;
}
