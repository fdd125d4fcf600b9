#pragma once
// Text as Jet stores it, to and from UTF-8: Jet 4 UCS-2 little-endian,
// plain or in its compressed form (marker FF FE, one byte per character,
// a zero byte toggling to two-byte characters and back); Jet 3 bytes in the
// database's code page (1252 and its Latin-1 relatives).
#include <cstdint>
#include <string>
#include <vector>

class CJetTextCodec {
public:
    // Jet 4 value bytes (plain or compressed) to UTF-8.
    static std::string DecodeJet4(const uint8_t* data, size_t size);
    // The same into out (replacing its contents, reusing its storage).
    static void DecodeJet4(const uint8_t* data, size_t size, std::string& out);
    // UTF-8 to Jet 4 bytes; compressed when allowed and every character fits
    // one byte (U+0001..U+00FF) and the text has 3 to 1024 characters.
    static std::vector<uint8_t> EncodeJet4(const std::string& utf8, bool allowCompression);
    // Plain UCS-2 (column and index names).
    static std::vector<uint8_t> EncodeUcs2(const std::string& utf8);
    // Jet 3 bytes in a code page to UTF-8.
    static std::string DecodeCodePage(const uint8_t* data, size_t size, uint16_t codePage);

    // UTF-8 <-> UTF-16 code units; invalid UTF-8 bytes become U+FFFD.
    static std::u16string Utf8ToUtf16(const std::string& s);
    static std::string Utf16ToUtf8(const std::u16string& s);
    static size_t Utf16Length(const std::string& utf8) { return Utf8ToUtf16(utf8).size(); }
};
