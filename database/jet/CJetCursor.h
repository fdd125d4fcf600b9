#pragma once
// A cursor over a table's rows in storage order: the order of a table-type
// recordset. Row values are decoded on demand and kept until the cursor moves.
#include "database/jet/CJetTable.h"

#include <cstddef>
#include <vector>

class CJetCursor {
public:
    explicit CJetCursor(CJetTable& table);

    // To the first row; throws CDaoException when the table has no rows.
    void MoveFirst();
    // To the next row; at the end nothing happens.
    void MoveNext();
    // The row at 0-based position n, or the end when there are fewer rows.
    void MoveTo(size_t n);
    bool IsEOF() { return m_known ? m_eof : Locate(); }
    size_t Position() const { return m_pos; }

    // The value of column i of the current row; throws at the end.
    const CJetValue& Value(size_t column)
    {
        // m_decoded is all zero while the row is not cracked.
        if (column < m_decoded.size() && m_decoded[column])
            return m_values[column];
        return Decode(column);
    }

private:
    void Invalidate();
    void Crack();   // reads the current row; throws at the end
    const CJetValue& Decode(size_t column);
    [[noreturn]] void NoColumn(size_t column) const;
    bool Locate();

    CJetTable& m_table;
    size_t m_pos = 0;
    bool m_eof = false;
    bool m_known = false;       // m_eof / m_ref are valid for m_pos
    JetRowRef m_ref;
    bool m_cracked = false;
    CJetTable::RowData m_data;
    // One value per column: fixed-size numbers when the row is first read,
    // the others on first access; the values (and their text and byte
    // storage) are reused from row to row.
    std::vector<CJetValue> m_values;
    std::vector<uint8_t> m_decoded;
};
