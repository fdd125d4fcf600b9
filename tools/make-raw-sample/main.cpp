// make-raw-sample: writes the sample raw database of the sample station.
//
//   make_raw_sample OUTPUT [--records N] [--bins N] [--day N] [--flat] [--force]
//
// OUTPUT is a folder (the file gets the sample's name in it) or a file path
// ending in ".mdb". --flat writes simple signals quickly (for benchmarks);
// --force replaces an existing file.
#include "database/CDaoException.h"
#include "tools/make-raw-sample/RawSample.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {
const char kUsage[] =
    "usage: make_raw_sample OUTPUT [--records N] [--bins N] [--day N] [--flat] [--force]\n"
    "  OUTPUT     a folder (the sample's file name is added) or a path ending in .mdb\n"
    "  --records  number of records (default: the sample's)\n"
    "  --bins     bins of the longest record, 1 ... 32000\n"
    "  --day      day of April 2010 of the measurements, 1 ... 30 (default 15)\n"
    "  --flat     simple signals, quick to write\n"
    "  --force    replace an existing file\n"
    "  --help     show this text\n";
} // namespace

int main(int argc, char** argv)
{
    // Options are read before anything is created: "--help" or a mistyped
    // option must never become the name of the output folder.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    // OUTPUT comes first; an option in its place is never taken for a path.
    if (argc < 2 || argv[1][0] == '-') {
        if (argc >= 2)
            std::fprintf(stderr, "make_raw_sample: OUTPUT expected before the options, not %s\n", argv[1]);
        std::fputs(kUsage, stderr);
        return 2;
    }
    RAW_SAMPLE_OPTIONS o;
    bool force = false;
    fs::path out = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--records" && i + 1 < argc)
            o.records = std::atoi(argv[++i]);
        else if (a == "--bins" && i + 1 < argc)
            o.maxBins = std::atoi(argv[++i]);
        else if (a == "--day" && i + 1 < argc)
            o.day = std::atoi(argv[++i]);
        else if (a == "--flat")
            o.withRealSignals = false;
        else if (a == "--force")
            force = true;
        else {
            std::fprintf(stderr, "make_raw_sample: unknown argument %s\n", a.c_str());
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (o.records < 0 || o.maxBins < 1 || o.maxBins > 32000 || o.day < 1 || o.day > 30) {
        std::fprintf(stderr, "make_raw_sample: records must be >= 0, bins 1 ... 32000 and day 1 ... 30\n");
        return 2;
    }
    if (out.extension() != ".mdb") {
        fs::create_directories(out);
        out /= kSampleFileName;
    }
    std::error_code ec;
    if (fs::exists(out, ec)) {
        if (!force) {
            std::fprintf(stderr, "make_raw_sample: %s exists (use --force)\n", out.c_str());
            return 1;
        }
        fs::remove(out, ec);
    }
    try {
        WriteRawSample(out.string(), o);
    } catch (const CDaoException& e) {
        std::fprintf(stderr, "make_raw_sample: %s\n", e.what());
        fs::remove(out, ec);
        return 1;
    }
    std::printf("%s\n", out.c_str());
    return 0;
}
