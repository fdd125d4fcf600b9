#pragma once
// What a processing library hands back is checked before the program uses
// it. The library may write only the output fields of the parameter block
// (offsets 320 to 371: Integral ... ColourFlag2) and the three output
// arrays; the loader keeps the program's own input fields, and the run fails
// a record whose outputs are not finite numbers.
#include "retrieval/Param.h"
#include "retrieval/ParamEntry.h"

#include <string>
#include <vector>

// The byte range of the block that the library writes.
constexpr size_t kParamOutputBegin = offsetof(_PARAM, Integral);
constexpr size_t kParamOutputEnd = offsetof(_PARAM, pad372);

// The names of the input fields (everything outside the output range but
// the padding) whose bytes differ between what was sent and what came back,
// in the order of the block.
std::vector<std::string> ChangedInputFields(const _PARAM& sent, const _PARAM& back);

// Copies the output fields of back into block and nothing else.
void TakeOutputFields(_PARAM& block, const _PARAM& back);

// Empty when the entry's backscatter, error and lidar ratio are finite at
// every bin of Left ... Right and so are the block's floating-point output
// fields; otherwise the reason, "the library returned non-finite values in
// bins ..." naming the bins (runs of bins as "a ... b", the first few runs)
// and the fields. An interval outside the entry's arrays counts the bins
// that lie inside them.
std::string FindNonFiniteResults(const _PARAM_ENTRY& entry);

// Zeroes the library's outputs in the entry: its three output arrays and the
// output fields of its block (after a call whose outputs were refused).
void ClearLibraryOutputs(_PARAM_ENTRY& entry);
