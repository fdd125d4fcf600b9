/*
 * Converts between byte blobs and vectors of 32-bit values, assembling each element from four
 * bytes with shifts, so the result does not depend on the host's byte order. Unpacking sizes its
 * result by the caller's n and packing by its input, so unpacking a packed vector with its own
 * length gives back the same bits.
 */
#include "database/RawArrays.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

std::vector<float> UnpackFloats(const std::vector<uint8_t>& bytes, size_t n)
{
    std::vector<float> out(n, 0.0f);
    // A trailing fragment does not count: 10 bytes hold 2 elements, so with n = 4 the last two
    // stay zero.
    const size_t have = std::min(n, PackedCount(bytes));
    for (size_t i = 0; i < have; ++i) {
        const uint32_t bits = Le32(&bytes[4 * i]);
        // The bit pattern is copied, not converted: bytes 00 00 80 3F give 0x3F800000, which is
        // 1.0f.
        std::memcpy(&out[i], &bits, 4);
    }
    return out;
}

std::vector<int32_t> UnpackInt32s(const std::vector<uint8_t>& bytes, size_t n)
{
    std::vector<int32_t> out(n, 0);
    const size_t have = std::min(n, PackedCount(bytes));
    for (size_t i = 0; i < have; ++i)
        out[i] = static_cast<int32_t>(Le32(&bytes[4 * i]));
    return out;
}

std::vector<uint8_t> PackFloats(const std::vector<float>& values)
{
    std::vector<uint8_t> out(values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        PutLe32(&out[4 * i], bits);
    }
    return out;
}

std::vector<uint8_t> PackInt32s(const std::vector<int32_t>& values)
{
    std::vector<uint8_t> out(values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i)
        PutLe32(&out[4 * i], static_cast<uint32_t>(values[i]));
    return out;
}
