#pragma once
// Little-endian field access inside page buffers. Callers check bounds
// before reading (see CJetSpan for checked access to untrusted bytes).
#include <cstdint>
#include <cstring>

inline uint16_t JetU16(const uint8_t* p, size_t off) { return uint16_t(p[off] | (p[off + 1] << 8)); }
inline uint32_t JetU24(const uint8_t* p, size_t off) { return uint32_t(p[off] | (p[off + 1] << 8) | (p[off + 2] << 16)); }
inline uint32_t JetU32(const uint8_t* p, size_t off)
{
    return uint32_t(p[off]) | (uint32_t(p[off + 1]) << 8) | (uint32_t(p[off + 2]) << 16) | (uint32_t(p[off + 3]) << 24);
}
inline void JetPutU16(uint8_t* p, size_t off, uint32_t v) { p[off] = uint8_t(v); p[off + 1] = uint8_t(v >> 8); }
inline void JetPutU32(uint8_t* p, size_t off, uint32_t v)
{
    p[off] = uint8_t(v); p[off + 1] = uint8_t(v >> 8); p[off + 2] = uint8_t(v >> 16); p[off + 3] = uint8_t(v >> 24);
}
// A row pointer: page number in the upper 24 bits, row number in the low byte.
inline uint32_t JetPgRowPage(uint32_t v) { return v >> 8; }
inline uint32_t JetPgRowRow(uint32_t v) { return v & 0xFF; }
constexpr uint32_t JetPgRow(uint32_t page, uint32_t row) { return (page << 8) | (row & 0xFF); }
