#pragma once
// Decoding of the packed per-bin arrays of a raw database's long-binary
// columns: little-endian values with no header, count or padding; element 0
// belongs to bin N1. A value that holds fewer elements than asked for is
// never read past its end: the missing elements are zero. Bytes beyond the
// elements asked for are ignored.
#include <cstddef>
#include <cstdint>
#include <vector>

// n 32-bit IEEE reals from bytes.
std::vector<float> UnpackFloats(const std::vector<uint8_t>& bytes, size_t n);
// n 32-bit signed integers from bytes.
std::vector<int32_t> UnpackInt32s(const std::vector<uint8_t>& bytes, size_t n);
// How many whole 4-byte elements bytes holds.
inline size_t PackedCount(const std::vector<uint8_t>& bytes) { return bytes.size() / 4; }

// The packed form of values (used by the sample generator and the tests).
std::vector<uint8_t> PackFloats(const std::vector<float>& values);
std::vector<uint8_t> PackInt32s(const std::vector<int32_t>& values);
