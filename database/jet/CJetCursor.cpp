#include "database/jet/CJetCursor.h"

#include "database/CDaoException.h"

CJetCursor::CJetCursor(CJetTable& table) : m_table(table)
{
}

void CJetCursor::Invalidate()
{
    m_known = false;
    m_cracked = false;
    m_data.page.reset();
    m_values.clear();
}

bool CJetCursor::IsEOF()
{
    if (!m_known) {
        m_eof = !m_table.RowAt(m_pos, m_ref);
        m_known = true;
    }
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
    MoveFirst();
    Invalidate();
    m_pos = n;
    if (IsEOF()) {
        // Past the last row: the cursor rests at the end, as after the last MoveNext.
        m_pos = m_table.RowCount();
        Invalidate();
        IsEOF();
    }
}

const CJetValue& CJetCursor::Value(size_t column)
{
    if (IsEOF())
        throw CDaoException("table '" + m_table.Name() + "': no current record");
    if (!m_cracked) {
        m_table.Read(m_ref, m_data);
        m_values.assign(m_table.Columns().size(), std::nullopt);
        m_cracked = true;
    }
    if (column >= m_values.size())
        throw CDaoException("table '" + m_table.Name() + "': no column " + std::to_string(column));
    auto& v = m_values[column];
    if (!v)
        v = m_table.Decode(column, m_data.fields[column], m_ref);
    return *v;
}
