#pragma once
// The in-memory record of one marked measurement: its parameter block, its
// per-bin arrays (element i belongs to bin N1 + i, n = N2 - N1 + 1), the
// nine range values, its keys, notes and processed flag.
#include "retrieval/Param.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The heights that the atmosphere model of a prepared record covers: its
// workbook sheet's first and last row. A record prepared with the built-in
// standard atmosphere has no limits (limited false).
struct MODEL_HEIGHTS {
    bool limited = false;
    double low = 0, high = 0;  // m above sea level
    int lowRow = 0, highRow = 0; // sheet rows of low and high (1 = the header row)
    std::string sheet;
};

struct _PARAM_ENTRY {
    _PARAM param;
    double* pSignal = nullptr;     // not owned: the signal plot's value buffer
    double* pMolecular = nullptr;  // not owned: that series' divisor buffer
    std::vector<double> zenith;        // "ZenithArray" (joined), else zeros
    std::vector<double> signal;        // original signal minus background (joined), else zeros
    std::vector<int32_t> accumulation; // "AccumulationArray" (joined), else zeros
    std::vector<double> background;    // "BackgroundArray" (joined), else zeros
    std::vector<double> backscatter;   // output of the processing library
    std::vector<double> error;         // backscatter error, output of the library
    std::vector<double> range;         // nine values: three (N1, N2, P) triples; -1 unused
    std::vector<double> lidarRatio;    // lidar ratio per bin, output of the library
    int32_t nRecord = 0;               // record position in "Specific"
    int32_t nGridRow = 0;              // row in the record table; plot series identifier
    char notes[2000];                  // at most 1999 characters, NUL-terminated
    int32_t bProcessed = 0;            // 1 after a retrieval, 0 after saving
    int32_t nVersion = -1;             // GET_VERSION of the library that processed it
    MODEL_HEIGHTS modelHeights;        // what the model of its last preparation covers

    _PARAM_ENTRY() : range(9, -1.0)
    {
        std::memset(&param, 0, sizeof param);
        std::memset(notes, 0, sizeof notes);
    }
};
