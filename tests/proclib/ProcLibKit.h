#pragma once
// Loads the built processing libraries at run time, as the program does, and
// prepares the arrays of one call the way the retrieval run lays them out:
// every per-bin array covers bins N1 ... N2 and is passed from bin Left.
#include "retrieval/Param.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvtest {

using FortDllFn = void (*)(double*, double*, double*, double*, _PARAM*, double*, double*, int32_t*,
                           double*, double*, double*);
using GetVersionFn = int32_t (*)();

// One loaded library; the module stays loaded for the test program's life.
struct ProcLib {
    std::string path;
    void* handle = nullptr;
    FortDllFn fortDll = nullptr;
    GetVersionFn getVersion = nullptr;
    bool Ok() const { return handle && fortDll && getVersion; }
};

// name: "iteration", "fernald" or "klett".
const ProcLib& LoadProcLib(const std::string& name);

// One record's inputs and outputs for a call.
struct Call {
    _PARAM prm{};
    std::vector<double> signal, molecular, backscatter, error, zenith, joinedSignal,
        joinedBackground, lidarRatio;
    std::vector<int32_t> accumulation;
    double ranges[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};

    // Sizes every array for bins N1 ... N2 of prm (zeros).
    void Allocate();
    // Runs FORT_DLL of lib with the arrays offset to bin Left.
    void Run(const ProcLib& lib);
    int Offset() const { return prm.Left - prm.N1; }
    double Backscatter(int bin) const { return backscatter[size_t(bin - prm.N1)]; }
    double Error(int bin) const { return error[size_t(bin - prm.N1)]; }
    double LidarRatio(int bin) const { return lidarRatio[size_t(bin - prm.N1)]; }
};

// A block with the settings' defaults for the tests: wavelength, step,
// bins and reference given; everything else as the settings file starts.
_PARAM DefaultBlock();

} // namespace orvtest
