#include "database/jet/CJetCursor.h"

#include "database/CDaoException.h"

#include <algorithm>

CJetCursor::CJetCursor(CJetTable& table) : m_table(table)
{
}

void CJetCursor::Invalidate()
{
    m_known = false;
    if (m_cracked)
        std::fill(m_decoded.begin(), m_decoded.end(), uint8_t(0));
    m_cracked = false;
    m_data.page.reset();
}

bool CJetCursor::Locate()
{
    m_eof = !m_table.RowAt(m_pos, m_ref);
    m_known = true;
    return m_eof;
}

void CJetCursor::MoveFirst()
{
    Invalidate();
    m_pos = 0;
    if (IsEOF())
        throw CDaoException("table '" + m_table.Name() + "' has no rows (no current record)");
}

void CJetCursor::MoveNext()
{
    if (IsEOF())
        return;
    Invalidate();
    ++m_pos;
}

void CJetCursor::MoveTo(size_t n)
{
    // Unlike MoveFirst, an empty table is no error here: the cursor rests
    // at its end, so that a reader's loop over no rows simply ends.
    Invalidate();
    m_pos = n;
    if (IsEOF()) {
        // Past the last row: the cursor rests at the end, as after the last MoveNext.
        m_pos = m_table.RowCount();
        Invalidate();
        IsEOF();
    }
}

void CJetCursor::Crack()
{
    if (IsEOF())
        throw CDaoException("table '" + m_table.Name() + "': no current record");
    m_table.Read(m_ref, m_data, true);
    const size_t n = m_table.Columns().size();
    if (m_values.size() != n)
        m_values.resize(n);
    m_decoded.assign(n, 0);
    m_table.DecodeFixed(m_data, m_values, m_decoded);
    m_cracked = true;
}

void CJetCursor::NoColumn(size_t column) const
{
    throw CDaoException("table '" + m_table.Name() + "': no column " + std::to_string(column));
}

const CJetValue& CJetCursor::Decode(size_t column)
{
    // Cracked only while the cursor stands on a row (moving resets it).
    if (!m_cracked)
        Crack();
    // Checked after Crack, since m_values has no size before the first row is read.
    if (column >= m_values.size())
        NoColumn(column);
    CJetValue& v = m_values[column];
    if (!m_decoded[column]) {
        m_table.DecodeInto(column, m_data.fields[column], m_ref, v);
        m_decoded[column] = 1;
    }
    // The reference leads into m_values, so reading another row overwrites what it shows.
    return v;
}
