// How loading stations.ini grows with its size: a file of N distinct codes,
// each given twice (the second occurrence is ignored), and one of 10 N, both
// loaded into a station list in this one process; each is timed three
// times and the fastest taken. A store that parses in linear time loads the
// larger file in about 10 times the time of the smaller (growth near 1); one
// that looks keys up linearly needs about 100 times (growth near 10). As a
// peer, the same bytes are split into lines and "=" without any store.
//   bench_ini [N]   (default 17000 codes: files of about 1 and 10 MB)
#include "retrieval/CStationList.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string StationsText(long codes)
{
    std::string text = "[STATIONS]\n";
    for (int pass = 0; pass < 2; ++pass)
        for (long i = 0; i < codes; ++i)
            text += "c" + std::to_string(i) + "=Station " + std::to_string(i) + ", Land\n";
    return text;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The fastest of three loads of the file at path; count: the stations read.
double TimeLoad(const std::string& path, int& count)
{
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        CStationList list(path);
        best = std::min(best, Seconds(Clock::now() - t0));
        count = list.GetCount();
    }
    return best;
}

// The peer: the file's bytes read and split into lines and key/value.
double TimeSplit(const std::string& path, long& pairs)
{
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        std::ifstream in(path, std::ios::binary);
        std::string line;
        pairs = 0;
        while (std::getline(in, line)) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) {
                const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
                pairs += !key.empty() && !value.empty();
            }
        }
        best = std::min(best, Seconds(Clock::now() - t0));
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const long n = argc > 1 ? std::max(1000L, std::atol(argv[1])) : 17000L;
    const fs::path dir = fs::temp_directory_path() / ("orv_bench_ini_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string small = (dir / "small.ini").string(), large = (dir / "large.ini").string();
    std::ofstream(small, std::ios::binary) << StationsText(n);
    std::ofstream(large, std::ios::binary) << StationsText(10 * n);
    const auto largeBytes = fs::file_size(large);

    int smallCount = 0, largeCount = 0;
    long pairs = 0;
    const double tSmall = TimeLoad(small, smallCount);
    const double tLarge = TimeLoad(large, largeCount);
    const double tSplit = TimeSplit(large, pairs);
    fs::remove_all(dir);
    const int builtIns = static_cast<int>(CStationList::BuiltIns().size());
    if (smallCount != n + builtIns || largeCount != 10 * n + builtIns) {
        std::fprintf(stderr, "bench_ini: %d and %d stations read, expected %ld and %ld\n", smallCount, largeCount,
                     n + builtIns, 10 * n + builtIns);
        return 1;
    }
    std::printf("stations.ini of %ld codes: %.3f s; of %ld codes (%.1f MB): %.3f s; line split of the larger: %.3f s\n",
                n, tSmall, 10 * n, double(largeBytes) / 1e6, tLarge, tSplit);
    std::printf("RESULT growth=%.2f large_s=%.3f vs_line_split=%.1f\n", tLarge / (10 * tSmall), tLarge,
                tLarge / tSplit);
    return 0;
}
