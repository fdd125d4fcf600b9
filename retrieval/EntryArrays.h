#pragma once
// The per-bin arrays of a marked record's entry, filled from its raw row.
#include "retrieval/ParamEntry.h"

#include <cstdint>
#include <vector>

// The number of bins N2 - N1 + 1 of a block; 0 when N2 < N1.
size_t BinCount(const _PARAM& p);

// Gives the entry seven fresh zero-filled per-bin arrays of BinCount
// elements (zenith, signal, accumulation, background, backscatter, error,
// lidar ratio). The nine range values are left as they are.
void AllocateEntryArrays(_PARAM_ENTRY& e);

// Fills the arrays of a joined record from its four packed array values:
//   background[i] = B[i], signal[i] = O[i] - B[i] (in double),
//   zenith[i] = Z[i], accumulation[i] = A[i].
// A value shorter than the entry's bins supplies zeros for the missing
// elements; nothing is read past its end. The arrays must be allocated.
void FillJoinedEntryArrays(_PARAM_ENTRY& e, const std::vector<uint8_t>& background,
                           const std::vector<uint8_t>& original, const std::vector<uint8_t>& zenith,
                           const std::vector<uint8_t>& accumulation);
