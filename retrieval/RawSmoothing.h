#pragma once
// The raw-signal smoothing: a running mean, in place and in increasing bin
// order (each mean already contains the smoothed values below it), whose
// half-width changes piecewise linearly along the profile. The three
// segments, with k = RD1 - N1, m = RD2 - N1 and last = N2 - N1:
//   from bin 0:  start 0, end k,    half-width 0   rising by RG1
//   from bin k:  start k, end m,    half-width RG1 rising by RG2 - RG1
//   from bin m:  start k, end last, half-width RG2 rising by RG3 - RG2
// (the third segment is measured from k). At bin i of a segment the
// half-width is w = base + (i - start) * rise / (end - start), the integer
// quotient truncated toward zero. A bin whose window would leave the stored
// range keeps its value.
#include <cstdint>
#include <span>

struct RAW_SMOOTHING {
    int32_t N1 = 0, N2 = 0;   // first and last stored bin
    int32_t RD1 = 0, RD2 = 0; // break bins of the window
    int32_t RG1 = 0, RG2 = 0, RG3 = 0; // half-widths reached at RD1, RD2, N2
};

// The half-width used at every bin of the profile (bins 0 ... N2 - N1), as
// the smoothing applies it. Guards, so that bad cells never divide by zero
// or build an empty window: break bins outside N1 ... N2 are clamped into
// it (and RD2 to at least RD1); a segment of length zero uses its base half-
// width; a negative half-width means no smoothing at that bin.
int32_t RawSmoothingHalfWidth(const RAW_SMOOTHING& w, int32_t i);

// Smooths data (element 0 = bin N1) in place. Sums are formed in single
// precision. Only the first N2 - N1 + 1 elements are touched; a shorter
// span is smoothed as far as it goes.
void SmoothRawData(std::span<float> data, const RAW_SMOOTHING& w);
