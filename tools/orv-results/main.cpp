// orv-results: lists, exports (CSV, netCDF) and merges results databases.
#include "tools/orv-results/ResultsNetcdf.h"
#include "tools/orv-results/ResultsTool.h"
#include "tools/orv-results/ResultsToolOptions.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    RESULTS_OPTIONS options;
    std::string why;
    if (!ParseResultsOptions(argc, argv, options, why)) {
        std::fprintf(stderr, "orv-results: %s\n%s", why.c_str(), ResultsUsage().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(ResultsUsage().c_str(), stdout);
        return 0;
    }
    // Goes into the netCDF history. Arguments are joined without quoting, so one containing spaces
    // cannot be told apart from several.
    std::string commandLine = "orv-results";
    for (int i = 1; i < argc; ++i)
        commandLine += std::string(" ") + argv[i];
    const int status = RunResultsTool(options, commandLine, stdout, stderr);
    // _exit skips the exit handlers and static destructors that a return from main would run after
    // the failed write. It also skips stdio's own flushing, hence the two calls first.
    if (NetcdfWriteFailed()) {
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(status);
    }
    return status;
}
