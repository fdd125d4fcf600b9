// libFuzzer target: appending to a damaged database (fuzz/common/DamagedAppend.h).
// An outcome other than "appended, earlier rows intact" or "refused, file
// unchanged" aborts with what went wrong.
#include "fuzz/common/DamagedAppend.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        const char* base = std::getenv("ORV_FUZZ_SCRATCH");
        std::string dir = base && *base ? base : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        return dir + "/orv-fuzz-append-" + std::to_string(getpid()) + ".mdb";
    }();
    const std::string bad = damagedappend::Run(data, size, path);
    std::remove(path.c_str());
    if (!bad.empty()) {
        std::fprintf(stderr, "append fuzz: %s\n", bad.c_str());
        std::abort();
    }
    return 0;
}
