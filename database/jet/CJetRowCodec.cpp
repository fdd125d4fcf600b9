/*
 * Turns row bytes into per-column slices and turns column values back into the bytes of a Jet 4
 * row. For cracking, a table definition is first reduced to a Layout with its cells sorted by
 * kind, and the public entry points end in CrackRow, which finds the null mask and offset table
 * from the row's end. The slices point into the caller's buffer, so they are valid only as long as
 * that buffer is. EncodeJet4 works from the definition directly and produces the trailer that the
 * Jet 4 branch of CrackRow reads.
 */
#include "database/jet/CJetRowCodec.h"

#include "database/CDaoException.h"
#include "database/jet/CJetBytes.h"

#include <algorithm>
#include <type_traits>

namespace {

[[noreturn]] void Corrupt(const std::string& where, const char* what)
{
    throw CDaoException(where + ": corrupt row (" + what + ")");
}

// Decides which fixed columns CrackLeavingNumbers may leave unset. A fixed column of another type
// becomes a Fixed cell, whose slice is filled for every row.
bool IsNumber(uint8_t type)
{
    switch (type) {
    case JET_BYTE: case JET_INT: case JET_LONG: case JET_COMPLEX: case JET_MONEY: case JET_BIGINT:
    case JET_FLOAT: case JET_DOUBLE: case JET_DATETIME:
        return true;
    default:
        return false;
    }
}

} // namespace

CJetRowCodec::Layout CJetRowCodec::LayoutOf(const CJetTableDef& def)
{
    Layout layout;
    layout.variable = def.numVarCols > 0;
    layout.cells.reserve(def.columns.size());
    for (size_t c = 0; c < def.columns.size(); ++c) {
        const JetColumn& col = def.columns[c];
        const uint32_t at = uint32_t(c);
        // Tested before IsFixed because a boolean has no bytes in the fixed area: its value is its
        // null-mask bit, hence offset and size 0.
        if (col.type == JET_BOOL)
            layout.cells.push_back({at, col.number, Layout::Bool, 0, 0});
        else if (col.IsFixed())
            layout.cells.push_back({at, col.number, IsNumber(col.type) ? Layout::Number : Layout::Fixed,
                                    col.fixedOffset, col.FixedSize()});
        else
            layout.cells.push_back({at, col.number, Layout::Variable, col.varIndex, 0});
    }
    // The order of the Kind enum is the order of the groups. The stable sort keeps the
    // definition's order within a group.
    std::stable_sort(layout.cells.begin(), layout.cells.end(),
                     [](const Layout::Cell& a, const Layout::Cell& b) { return a.kind < b.kind; });
    // The boundaries below are the last matching index plus one, which works only because the
    // cells are already sorted. An empty group ends where the group before it ends.
    layout.byColumn.resize(layout.cells.size());
    for (size_t k = 0; k < layout.cells.size(); ++k) {
        layout.byColumn[layout.cells[k].column] = uint32_t(k);
        layout.numberEnd = std::max<uint32_t>(layout.numberEnd, uint32_t(layout.cells[k].number) + 1);
        if (layout.cells[k].kind == Layout::Bool)
            layout.bools = k + 1;
        if (layout.cells[k].kind <= Layout::Number)
            layout.numbersEnd = k + 1;
        if (layout.cells[k].kind != Layout::Variable)
            layout.fixedEnd = k + 1;
        // Takes the furthest end, not a sum, since offsets may leave gaps: cells at 0 (4 bytes)
        // and 8 (8 bytes) give 16.
        if (layout.cells[k].kind == Layout::Fixed || layout.cells[k].kind == Layout::Number)
            layout.fixedSize = std::max<uint32_t>(layout.fixedSize, uint32_t(layout.cells[k].at) + layout.cells[k].size);
    }
    return layout;
}

// Builds the layout anew on each call; for many rows, make it once and use the overload below.
void CJetRowCodec::Crack(const JetFormat& fmt, const CJetTableDef& def, const uint8_t* row, uint32_t length,
                         std::vector<JetFieldSlice>& out, const std::string& where)
{
    Crack(fmt, LayoutOf(def), row, length, out, where);
}

void CJetRowCodec::Crack(const JetFormat& fmt, const Layout& layout, const uint8_t* row, uint32_t length,
                         std::vector<JetFieldSlice>& out, const std::string& where)
{
    CrackRow(fmt, layout, row, length, out, where, nullptr);
}

bool CJetRowCodec::CrackLeavingNumbers(const JetFormat& fmt, const Layout& layout, const uint8_t* row, uint32_t length,
                                       std::vector<JetFieldSlice>& out, const std::string& where, JetRowNumbers& numbers)
{
    return CrackRow(fmt, layout, row, length, out, where, &numbers);
}

// Parses the trailer backwards from the row's end, then fills the slices in one of two modes.
// Overruns are collected in one flag while filling, and only a bad row pays for the search that
// names the column.
bool CJetRowCodec::CrackRow(const JetFormat& fmt, const Layout& layout, const uint8_t* row, uint32_t length,
                            std::vector<JetFieldSlice>& out, const std::string& where, JetRowNumbers* numbers)
{
    const size_t nc = layout.cells.size();
    out.resize(nc);
    // Signed 64-bit, so that the subtractions below go negative on a short row and are caught by
    // the checks instead of wrapping.
    const int64_t L = length;
    const int cnt = fmt.jet3 ? 1 : 2;
    if (L < cnt)
        Corrupt(where, "too short");
    const uint32_t n = fmt.jet3 ? row[0] : JetU16(row, 0);
    // One bit per column, rounded up to whole bytes: 9 columns take (9 + 7) / 8 = 2.
    const int64_t nb = (int64_t(n) + 7) / 8;
    if (L < cnt + nb)
        Corrupt(where, "null mask outside the row");
    const uint8_t* mask = row + (L - nb);

    // Variable-offset table.
    // V + 1 entries; rows of up to 255 variable columns use the stack buffer.
    uint32_t smallOffsets[256];
    std::vector<uint32_t> bigOffsets;
    uint32_t* offsets = smallOffsets;
    size_t offsetCount = 0;
    auto sizeOffsets = [&](int64_t count) {
        offsetCount = size_t(count);
        if (offsetCount > 256) {
            bigOffsets.resize(offsetCount);
            offsets = bigOffsets.data();
        }
    };
    int64_t fixedEnd = L - nb;       // fixed area must end before the trailer
    if (layout.variable) {
        if (fmt.jet3) {
            // Reading back from the mask: the variable count V, then J jump bytes, then V + 1
            // one-byte offsets with entry 0 at P and later entries below it. With L = 300, nb = 1
            // and V = 2, J is 1, the jump byte is at 297 and the offsets are at 296, 295 and 294.
            int64_t vpos = L - 1 - nb;
            if (vpos < 1)
                Corrupt(where, "variable count outside the row");
            const int64_t V = row[vpos];
            int64_t J = (L - 1) / 256;
            const int64_t P = L - 2 - nb - J;
            if (P - V < 1)
                Corrupt(where, "offset table outside the row");
            // J was estimated from the whole row length, and the data in front of the table may
            // need one jump fewer. L = 260, nb = 1, V = 3 gives J = 1 and P = 256, but 253 / 256
            // is 0, so J becomes 0 while P stays.
            if ((P - V) / 256 < J)
                --J;
            sizeOffsets(V + 1);
            int64_t h = 0;
            for (int64_t i = 0; i <= V; ++i) {
                // A jump byte names the first entry that lies 256 bytes further on. It is a loop
                // because one long value can cross several such boundaries, and h carries over to
                // the later entries.
                while (h < J && row[L - 2 - nb - h] == i)
                    ++h;
                offsets[size_t(i)] = uint32_t(row[P - i] + 256 * h);
            }
            fixedEnd = P - V;
        } else {
            // Two-byte count before the mask, with the offsets running downwards from it. L = 30,
            // nb = 1, V = 2 puts the count at 27, entries 0 to 2 at 25, 23 and 21, and the end of
            // the data at 21.
            int64_t vpos = L - nb - 2;
            if (vpos < 2)
                Corrupt(where, "variable count outside the row");
            const int64_t V = JetU16(row, size_t(vpos));
            int64_t first = L - nb - 4 - 2 * V;
            if (first < 2)
                Corrupt(where, "offset table outside the row");
            sizeOffsets(V + 1);
            for (int64_t i = 0; i <= V; ++i)
                offsets[size_t(i)] = JetU16(row, size_t(L - nb - 4 - 2 * i));
            fixedEnd = first;
        }
    }

    // Every slice is written exactly once below: a NULL slice is the default.
    const Layout::Cell* cells = layout.cells.data();
    JetFieldSlice* slices = out.data();
    // A column numbered at or past the row's own column count has no mask bit and reads as NULL.
    auto present = [&](const Layout::Cell& cell) {
        const uint32_t number = cell.number;
        return number < n && ((mask[number >> 3] >> (number & 7)) & 1) != 0;
    };
    auto fixedOk = [&](const Layout::Cell& cell) { return int64_t(cnt) + cell.at + int64_t(cell.size) <= fixedEnd; };
    auto variableOk = [&](const Layout::Cell& cell) {
        if (size_t(cell.at) + 1 >= offsetCount)
            return true;   // written before the column existed: NULL
        // Entry i + 1 is the end of value i. Requiring a <= b keeps the size b - a from wrapping.
        const uint32_t a = offsets[cell.at], b = offsets[cell.at + 1];
        return a <= b && b <= fixedEnd && a >= uint32_t(cnt);
    };
    // Fixed columns: checked one by one only when the fixed area is shorter
    // than the definition's, which a present column may then overrun.
    const bool fixedFits = int64_t(cnt) + int64_t(layout.fixedSize) <= fixedEnd;
    const uint8_t* fixedArea = row + cnt;
    bool bad = false;
    // The usual row carries a null-mask bit for every column and a whole
    // fixed area: its cells are cracked without those two checks.
    auto crackCells = [&](auto wholeMask, auto wholeFixed, size_t numbersEnd) {
        auto has = [&](const Layout::Cell& cell) {
            if constexpr (decltype(wholeMask)::value) {
                const uint32_t number = cell.number;
                return ((mask[number >> 3] >> (number & 7)) & 1) != 0;
            } else {
                return present(cell);
            }
        };
        size_t c = 0;
        for (; c < layout.bools; ++c)
            slices[cells[c].column] = JetFieldSlice{has(cells[c]), nullptr, 0};
        // With 2 booleans and numbersEnd 5, c jumps from 2 to 5 and three slices stay as they
        // were; with 0 nothing is skipped.
        c = std::max(c, numbersEnd);   // Number cells left to the caller
        for (; c < layout.fixedEnd; ++c) {
            const Layout::Cell& cell = cells[c];
            const bool p = has(cell);
            if constexpr (!decltype(wholeFixed)::value)
                bad |= p && !fixedOk(cell);
            // written without a branch: NULL is {false, nullptr, 0}
            slices[cell.column] = JetFieldSlice{p, p ? fixedArea + cell.at : nullptr, p ? cell.size : 0u};
        }
        for (; c < nc; ++c) {
            const Layout::Cell& cell = cells[c];
            if (!has(cell) || size_t(cell.at) + 1 >= offsetCount) {
                slices[cell.column] = JetFieldSlice{};
                continue;
            }
            bad |= !variableOk(cell);
            const uint32_t a = offsets[cell.at], b = offsets[cell.at + 1];
            slices[cell.column] = JetFieldSlice{true, row + a, b - a};
        }
    };
    // numberEnd <= n is what allows has() to read the mask without comparing the column number
    // with n.
    const bool usual = layout.numberEnd <= n && fixedFits;
    const bool leaveNumbers = usual && numbers;
    if (usual)
        crackCells(std::true_type{}, std::true_type{}, leaveNumbers ? layout.numbersEnd : 0);
    else
        crackCells(std::false_type{}, std::false_type{}, 0);
    // Filled only when true is returned, so the caller must check the result before using it.
    if (leaveNumbers) {
        numbers->mask = mask;
        numbers->fixedArea = fixedArea;
    }
    // The same tests are repeated in definition order, so the column reported does not depend on
    // the grouping by kind. A cell that set the flag fails again here and throws.
    if (!bad)
        return leaveNumbers;
    // The first column (in the definition's order) that lies outside the row.
    for (uint32_t k : layout.byColumn) {
        const Layout::Cell& cell = cells[k];
        if (cell.kind == Layout::Bool || !present(cell))
            continue;
        if ((cell.kind == Layout::Fixed || cell.kind == Layout::Number) && !fixedOk(cell))
            Corrupt(where, "fixed column outside the row");
        if (cell.kind == Layout::Variable && !variableOk(cell))
            Corrupt(where, "variable column outside the row");
    }
    return leaveNumbers;
}

// values runs parallel to def.columns and must have an entry for each. The row is built front to
// back: count, fixed area, variable data, offsets, variable count, mask.
std::vector<uint8_t> CJetRowCodec::EncodeJet4(const CJetTableDef& def,
                                              const std::vector<std::optional<std::vector<uint8_t>>>& values)
{
    uint32_t fixedSize = 0;
    for (const auto& col : def.columns)
        if (col.IsFixed() && col.type != JET_BOOL)
            fixedSize = std::max<uint32_t>(fixedSize, col.fixedOffset + col.FixedSize());
    const uint32_t n = def.maxCols;
    const uint32_t nb = (n + 7) / 8;
    // A damaged definition can number a column past the null mask, or give
    // a variable column no slot: its value would be written out of place or
    // lost, so such a row is not written at all.
    for (const auto& col : def.columns)
        if (col.number >= n || (!col.IsFixed() && col.type != JET_BOOL && col.varIndex >= def.numVarCols))
            throw CDaoException("table '" + def.tableName + "': the definition of column '" + col.name +
                                "' is damaged (column number " + std::to_string(col.number) + " of " +
                                std::to_string(n) + ")");
    // The fixed area has its full size from the start, so a NULL fixed column simply leaves zeros
    // and a clear mask bit.
    std::vector<uint8_t> row(2 + fixedSize, 0);
    JetPutU16(row.data(), 0, n);
    std::vector<uint8_t> mask(nb, 0);
    // variable columns in var-index order
    std::vector<const JetColumn*> vars;
    std::vector<size_t> varPos;
    for (size_t c = 0; c < def.columns.size(); ++c) {
        const JetColumn& col = def.columns[c];
        const auto& v = values[c];
        if (col.type == JET_BOOL) {
            // Only presence counts for a boolean; the bytes in the value are not looked at.
            if (v)
                mask[col.number / 8] |= uint8_t(1 << (col.number % 8));
            continue;
        }
        if (col.IsFixed()) {
            if (!v)
                continue;
            // Copies at most the column's size: a longer value is cut and a shorter one keeps
            // zeros behind it.
            std::copy_n(v->begin(), std::min<size_t>(v->size(), col.FixedSize()), row.begin() + 2 + col.fixedOffset);
            mask[col.number / 8] |= uint8_t(1 << (col.number % 8));
        } else {
            vars.push_back(&col);
            varPos.push_back(c);
        }
    }
    std::vector<uint16_t> offsets(def.numVarCols + 1, 0);
    std::vector<size_t> order(vars.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return vars[a]->varIndex < vars[b]->varIndex; });
    // Maps a slot to its entry in vars, -1 for a slot no column uses. Columns at slots 0 and 2 of
    // 3 give 0, -1, 1.
    std::vector<int> slotOf(def.numVarCols, -1);
    for (size_t k : order)
        if (vars[k]->varIndex < def.numVarCols)
            slotOf[vars[k]->varIndex] = int(k);
    for (uint32_t slot = 0; slot < def.numVarCols; ++slot) {
        // Recorded before the NULL check, so that an empty slot or a NULL still gets a start equal
        // to the next one, a length of zero.
        offsets[slot] = uint16_t(row.size());
        int k = slotOf[slot];
        if (k < 0)
            continue;
        const auto& v = values[varPos[size_t(k)]];
        if (!v)
            continue;
        row.insert(row.end(), v->begin(), v->end());
        mask[vars[size_t(k)]->number / 8] |= uint8_t(1 << (vars[size_t(k)]->number % 8));
    }
    offsets[def.numVarCols] = uint16_t(row.size());
    if (def.numVarCols > 0) {
        // Written last entry first, which puts entry 0 next to the count, where CrackRow expects
        // it. A 4-byte fixed column and a 6-byte text give offsets 6 and 12, stored as 12 then 6.
        for (int i = int(def.numVarCols); i >= 0; --i) {
            row.push_back(uint8_t(offsets[size_t(i)]));
            row.push_back(uint8_t(offsets[size_t(i)] >> 8));
        }
        row.push_back(uint8_t(def.numVarCols));
        row.push_back(uint8_t(def.numVarCols >> 8));
    }
    row.insert(row.end(), mask.begin(), mask.end());
    return row;
}
