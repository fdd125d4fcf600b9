#pragma once
// The reference implementation the optimised processing libraries are
// compared with (ReferenceSolver.cpp): FORT_DLL's arguments, with the
// method (1 iteration, 2 Fernald, 3 Klett) given.
#include "retrieval/Param.h"

#include <cstdint>

namespace orvtest {

void ReferenceFortDll(int method, double* signal, double* molecular, double* backscatter,
                      double* error, _PARAM* block, double* zenith, double* joinedSignal,
                      int32_t* accumulation, double* joinedBackground, double* ranges,
                      double* lidarRatio);

} // namespace orvtest
