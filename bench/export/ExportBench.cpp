// `orv-mdb export` of a generated raw database of about 1 GB (the table
// "Specific", whose signal arrays go out as base64) to /dev/null, against
// `cat` of the same file to /dev/null: both read the file from the page
// cache, so the ratio is what building the JSON costs over reading the
// bytes. Each is the best of three runs, in turns, after one warm-up read.
// Ends with: RESULT export_vs_cat=<ratio> export_ms=<ms> cat_ms=<ms> file_mb=<n> json_mb=<n>
#include "tools/make-raw-sample/RawSample.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

double RunMs(const std::string& command)
{
    const auto t0 = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const auto t1 = std::chrono::steady_clock::now();
    if (status != 0) {
        std::fprintf(stderr, "bench_export: '%s' failed (%d)\n", command.c_str(), status);
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

std::string Quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace

int main(int argc, char** argv)
{
    RAW_SAMPLE_OPTIONS o;
    o.records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 45000;   // about 23 KB each
    o.maxBins = 4000;
    o.withRealSignals = false;
    const fs::path dir = fs::temp_directory_path() / ("orv_bench_export_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "MS1004#export.mdb").string();
    std::printf("writing %d records ...\n", o.records);
    std::fflush(stdout);
    WriteRawSample(path, o);
    const double fileMb = double(fs::file_size(path)) / (1024.0 * 1024.0);

    const std::string file = Quoted(path);
    const std::string exportCmd = Quoted(ORV_MDB_TOOL) + " export " + file + " Specific > /dev/null";
    const std::string catCmd = "cat " + file + " > /dev/null";
    RunMs(catCmd);   // the file into the page cache
    const std::string sizeCmd = Quoted(ORV_MDB_TOOL) + " export " + file + " Specific | wc -c > " + Quoted((dir / "n").string());
    RunMs(sizeCmd);
    double jsonMb = 0;
    if (FILE* f = std::fopen((dir / "n").c_str(), "r")) {
        if (std::fscanf(f, "%lf", &jsonMb) != 1)
            jsonMb = 0;
        std::fclose(f);
        jsonMb /= 1024.0 * 1024.0;
    }
    double exportMs = 1e300, catMs = 1e300;
    for (int round = 0; round < 3; ++round) {
        catMs = std::min(catMs, RunMs(catCmd));
        exportMs = std::min(exportMs, RunMs(exportCmd));
    }
    fs::remove_all(dir);
    std::printf("export of %.0f MB (%.0f MB of JSON): %.0f ms; cat: %.0f ms\n", fileMb, jsonMb, exportMs, catMs);
    std::printf("RESULT export_vs_cat=%.2f export_ms=%.0f cat_ms=%.0f file_mb=%.0f json_mb=%.0f\n", exportMs / catMs,
                exportMs, catMs, fileMb, jsonMb);
    return 0;
}
