#pragma once
// A table row's bytes: the column count, the fixed area, the variable area
// with its offset table at the row's end (Jet 3: one-byte offsets with a
// jump table), and the null mask, in which booleans keep their value.
// Cracking yields each column's slice of the row; encoding builds a Jet 4 row.
#include "database/jet/CJetHeader.h"
#include "database/jet/CJetTableDef.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct JetFieldSlice {
    bool present = false;      // false: NULL (booleans: false)
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// Where a row's null mask and fixed area lie, for reading its fixed-size
// numbers straight from the row.
struct JetRowNumbers {
    const uint8_t* mask = nullptr;
    const uint8_t* fixedArea = nullptr;
};

class CJetRowCodec {
public:
    // Where the columns of a definition lie in its rows, one compact cell per
    // column, made once for cracking many rows. The cells are grouped by
    // kind (each names its column), so that cracking a row takes the same
    // branches for every column of a group.
    struct Layout {
        // Number: a fixed-size number or date column (the rest of Fixed).
        enum Kind : uint8_t { Bool, Number, Fixed, Variable };
        struct Cell {
            uint32_t column;   // position in the definition's columns
            uint16_t number;   // null-mask bit
            Kind kind;
            uint16_t at;       // fixed: offset in the fixed area; variable: slot
            uint32_t size;     // fixed: bytes
        };
        std::vector<Cell> cells;
        size_t bools = 0;        // cells[0, bools) are booleans,
        size_t numbersEnd = 0;   // cells[bools, numbersEnd) numbers,
        size_t fixedEnd = 0;     // cells[numbersEnd, fixedEnd) other fixed columns, the rest variable
        std::vector<uint32_t> byColumn;   // column -> its cell
        uint32_t fixedSize = 0;  // bytes of the fixed area the fixed columns span
        uint32_t numberEnd = 0;  // one past the largest null-mask bit of any cell
        bool variable = false;   // the rows carry a variable-offset table
    };
    static Layout LayoutOf(const CJetTableDef& def);

    // Fills out[i] for def.columns[i]; throws CDaoException (with where) when
    // the row's structure contradicts its length (out is then unspecified).
    static void Crack(const JetFormat& fmt, const CJetTableDef& def, const uint8_t* row, uint32_t length,
                      std::vector<JetFieldSlice>& out, const std::string& where);
    // The same with the layout of the definition.
    static void Crack(const JetFormat& fmt, const Layout& layout, const uint8_t* row, uint32_t length,
                      std::vector<JetFieldSlice>& out, const std::string& where);
    // The same, except that a row whose null mask covers every column and
    // whose fixed area is whole leaves the slices of its Number cells as they
    // were (the caller reads those numbers from the row through `numbers`)
    // and returns true; any other row is cracked whole and gives false.
    static bool CrackLeavingNumbers(const JetFormat& fmt, const Layout& layout, const uint8_t* row, uint32_t length,
                                    std::vector<JetFieldSlice>& out, const std::string& where, JetRowNumbers& numbers);

private:
    static bool CrackRow(const JetFormat& fmt, const Layout& layout, const uint8_t* row, uint32_t length,
                         std::vector<JetFieldSlice>& out, const std::string& where, JetRowNumbers* numbers);

public:

    // A Jet 4 row from per-column values: bytes of fixed and variable columns,
    // nullopt for NULL; booleans are present (true) or absent (false).
    static std::vector<uint8_t> EncodeJet4(const CJetTableDef& def, const std::vector<std::optional<std::vector<uint8_t>>>& values);
};
