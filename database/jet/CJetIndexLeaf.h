#pragma once
// Index keys and single-leaf index pages. Keys are big-endian byte strings
// that sort like the values: per column a flag byte (0x7F ascending value,
// 0x00 ascending NULL; 0x80 / 0xFF descending, value bytes inverted) and the
// value's code, then the row pointer (page 3 bytes, row 1 byte). A leaf page
// holds the sorted entries after a bitmask marking where each entry ends.
// This engine maintains indexes whose root is a single leaf page; larger
// indexes are refused before anything is written.
#include "database/jet/CJetHeader.h"
#include "database/jet/CJetPageFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CJetIndexLeaf {
public:
    static constexpr uint8_t kLeafType = 0x04;

    // The entries of a leaf page (prefix compression undone). Throws on a
    // page that is not a well-formed leaf.
    static std::vector<std::vector<uint8_t>> Entries(const JetPage& page, const JetFormat& fmt, const std::string& where);
    // A leaf page holding the entries, which must be sorted; nullopt when
    // they do not fit one page.
    static std::optional<JetPage> Build(const JetFormat& fmt, uint32_t ownerTdef,
                                        const std::vector<std::vector<uint8_t>>& entries);

    // Key codes of one column value (appended to key). Return false when the
    // value cannot be encoded (text with characters outside the simple set).
    static void AppendNull(std::vector<uint8_t>& key, bool ascending);
    static void AppendInteger(std::vector<uint8_t>& key, int64_t v, int bytes, bool ascending);
    static void AppendByte(std::vector<uint8_t>& key, uint8_t v, bool ascending);
    static void AppendBool(std::vector<uint8_t>& key, bool v, bool ascending);
    static void AppendReal(std::vector<uint8_t>& key, double v, bool isFloat, bool ascending);
    static bool AppendText(std::vector<uint8_t>& key, const std::string& utf8, bool ascending);
    static bool TextIndexable(const std::string& utf8);
    static void AppendRowPointer(std::vector<uint8_t>& entry, uint32_t page, uint8_t row);

private:
    static void Finish(std::vector<uint8_t>& key, size_t from, bool ascending);
};
