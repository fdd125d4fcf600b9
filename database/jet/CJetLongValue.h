#pragma once
// Memo and long-binary values. The row holds a 12-byte reference: the
// length (low 30 bits) and storage kind (top bits: 0x80 inline, 0x40 one
// row on a long-value page, 0x00 a chain of rows, each starting with the
// pointer to the next), the first row pointer, and 4 unused bytes.
#include "database/jet/CJetHeader.h"
#include "database/jet/CJetPageFile.h"

#include <cstdint>
#include <string>
#include <vector>

class CJetLongValue {
public:
    static constexpr uint32_t kInline = 0x80000000u;
    static constexpr uint32_t kSingle = 0x40000000u;
    static constexpr uint32_t kLengthMask = 0x3FFFFFFFu;
    static constexpr uint32_t kHeaderSize = 12;

    // The value's bytes. Throws CDaoException on a chain that loops, ends
    // early, points outside the file or declares more bytes than the file holds.
    static std::vector<uint8_t> Read(CJetPageFile& file, const JetFormat& fmt, const uint8_t* ref, uint32_t size,
                                     const std::string& where);
    // The same into out (replacing its contents, reusing its storage); out
    // is left in an unspecified state when it throws.
    static void ReadInto(CJetPageFile& file, const JetFormat& fmt, const uint8_t* ref, uint32_t size,
                         const std::string& where, std::vector<uint8_t>& out);

    // Reference of a value stored inline (the bytes follow the header).
    static std::vector<uint8_t> InlineRef(const std::vector<uint8_t>& bytes);
    // Reference of a value stored elsewhere, starting at the row pointer.
    static std::vector<uint8_t> Ref(uint32_t length, bool single, uint32_t firstPgRow);
};
