#pragma once
// Forced first into every source of the DLLs' AVX variant of the solvers
// (with orvproc renamed orvproc_avx, so that none of its functions can be
// taken for the baseline's). The standard headers come first, under the
// baseline target: their out-of-line functions, which the linker shares
// between the two variants, then run on every processor. Everything after
// this header is compiled for AVX.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdint.h>
#include <type_traits>
#include <vector>

#pragma GCC target("avx")
