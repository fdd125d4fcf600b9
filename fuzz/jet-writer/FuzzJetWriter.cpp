// libFuzzer target: the fuzzer's bytes are a sequence of writer operations
// (new table, append row, reopen, read back; see fuzz/common/WriterScript.h)
// run against a fresh database. Reading back anything but what was appended
// is a finding: the target aborts with the difference.
#include "fuzz/common/WriterScript.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
std::string ScratchFile()
{
    const char* base = std::getenv("ORV_FUZZ_SCRATCH");
    std::string dir = base && *base ? base : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    return dir + "/orv-fuzz-writer-" + std::to_string(getpid()) + ".mdb";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = ScratchFile();
    std::string bad;
    try {
        writerscript::Runner runner(path);
        bad = runner.Run(data, size);
    } catch (const CDaoException& e) {
        bad = std::string("engine error outside a checked step: ") + e.what();
    }
    std::remove(path.c_str());
    if (!bad.empty()) {
        std::fprintf(stderr, "writer fuzz: %s\n", bad.c_str());
        std::abort();
    }
    return 0;
}
