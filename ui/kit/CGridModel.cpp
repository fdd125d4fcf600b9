/*
 * Holds the cells in blocks of rows and translates between grid coordinates and the model
 * coordinates the view uses, which exclude the fixed row and column. Shape changes pass through
 * Resize, SetFixed or CommitStagedRows, which wrap the change in the matching Qt begin and end
 * calls; the storage helpers beneath them emit nothing themselves. Two row counts steer
 * everything: the stored count says what the chunks hold, while the shown count limits what cell
 * lookup and the view can reach, and they differ only while staged rows wait.
 */
#include "ui/kit/CGridModel.h"

#include "ui/kit/CGridCtrl.h"

#include <algorithm>

namespace {

// Centre wins over right when both flags are set, and without DT_VCENTER the text goes to the top.
// For example, 0x0006 (DT_RIGHT and DT_VCENTER) gives right-aligned, vertically centred text.
Qt::Alignment AlignmentOf(unsigned format)
{
    Qt::Alignment a = (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    a |= (format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
    return a;
}

} // namespace

// Chunk memory scales with this size: 1024 rows of 10 columns at 32 bytes take 320 KiB.
static_assert(sizeof(CGridModel::Cell) <= 32, "a cell fits in 32 bytes");

// The palette starts with one invalid colour in slot 0, so a cell's default background index of 0
// means none.
CGridModel::CGridModel(QObject* parent) : QAbstractTableModel(parent), m_palette(1) {}

// ---- shape

std::vector<CGridModel::Cell> CGridModel::TakeChunk()
{
    if (m_spare.empty())
        return {};
    std::vector<Cell> c = std::move(m_spare.back());
    m_spare.pop_back();
    // Moving a vector keeps its capacity, so this subtracts exactly what SetStoredRows added when
    // it put the chunk aside.
    m_spareBytes -= c.capacity() * sizeof(Cell);
    return c;
}

void CGridModel::SetStoredRows(int rows)
{
    ++m_generation;
    const size_t cols = size_t(m_nCols);
    // Rounds up, so 1024 rows need one chunk, 1025 need two and 0 need none.
    const size_t chunks = (size_t(rows) + kChunkRows - 1) / kChunkRows;
    // Chunks past the new end are emptied; their memory is kept while the
    // spare chunks stay within their bound.
    while (m_chunks.size() > chunks) {
        std::vector<Cell>& last = m_chunks.back();
        last.clear();
        const size_t bytes = last.capacity() * sizeof(Cell);
        // Chunks without memory are not worth keeping. With 320 KiB chunks the 32 MiB bound admits
        // 102 spares; further ones are freed by the pop_back below.
        if (bytes > 0 && m_spareBytes + bytes <= kSpareBytes) {
            m_spareBytes += bytes;
            m_spare.push_back(std::move(last));
        }
        m_chunks.pop_back();
    }
    while (m_chunks.size() < chunks)
        m_chunks.push_back(TakeChunk());
    // Every chunk is resized, not just new ones, because the formerly last one may have been
    // partly filled. Growing from 1500 to 2500 rows turns sizes of 1024 and 476 rows into 1024,
    // 1024 and 452.
    for (size_t k = 0; k < chunks; ++k) {
        const size_t inChunk = std::min<size_t>(kChunkRows, size_t(rows) - k * kChunkRows);
        m_chunks[k].resize(inChunk * cols);
    }
    m_nStored = rows;
}

CGridModel::Cell* CGridModel::AppendStagedRow()
{
    ++m_generation;
    const size_t cols = size_t(m_nCols);
    const size_t k = size_t(m_nStored) / kChunkRows;
    // True when there are no rows yet or the last chunk is full: with 1024 rows stored, k is 1
    // while only chunk 0 exists.
    if (k == m_chunks.size())
        m_chunks.push_back(TakeChunk());
    std::vector<Cell>& c = m_chunks[k];
    // Reserving up front keeps later appends to this chunk from reallocating and moving its cells
    // row by row.
    if (c.capacity() < size_t(kChunkRows) * cols)
        c.reserve(size_t(kChunkRows) * cols); // a full chunk's room at once
    c.resize(c.size() + cols);
    ++m_nStored;
    return c.data() + c.size() - cols;
}

void CGridModel::CommitStagedRows()
{
    if (m_nStored == m_nRows)
        return;
    ++m_generation;
    // Must be read before m_nRows changes, since rowCount() derives from it. With one fixed row
    // and three staged, before is 0 and after is 3, so model rows 0 to 2 are announced. If only
    // fixed rows were added, the two are equal and no insertion is signalled.
    const int before = rowCount();
    const int after = std::max(m_nStored - m_nFixedRows, 0);
    if (after > before)
        beginInsertRows(QModelIndex(), before, after - 1);
    m_nRows = m_nStored;
    if (after > before)
        endInsertRows();
}

// A new column count changes the offset of every row within its chunk, so the cells are moved into
// newly laid out chunks. The caller must have dropped staged rows and opened the column change
// already.
void CGridModel::Relayout(int rows, int columns)
{
    std::vector<std::vector<Cell>> old;
    // Taking the old chunks away first makes SetStoredRows build from zero, so it cannot resize
    // them in place under the wrong row width.
    old.swap(m_chunks);
    const int oldCols = m_nCols;
    m_nCols = columns;
    m_nStored = 0;
    SetStoredRows(rows);
    const int keepRows = std::min(rows, m_nRows);
    const int keepCols = std::min(columns, oldCols);
    for (int r = 0; r < keepRows; ++r)
        for (int c = 0; c < keepCols; ++c)
            m_chunks[size_t(r) / kChunkRows][size_t(r % kChunkRows) * size_t(columns) + size_t(c)] =
                std::move(old[size_t(r) / kChunkRows][size_t(r % kChunkRows) * size_t(oldCols) + size_t(c)]);
    m_nRows = rows;
}

void CGridModel::Resize(int rows, int columns)
{
    rows = std::max(rows, 0);
    columns = std::max(columns, 0);
    // This happens even if the requested shape equals the current one, and it must precede the
    // steps below, which assume that stored and shown rows agree.
    if (m_nStored != m_nRows)
        SetStoredRows(m_nRows); // staged rows that were never shown go
    if (columns != m_nCols) {
        const int before = columnCount();
        const int after = std::max(columns - m_nFixedCols, 0);
        if (after > before)
            beginInsertColumns(QModelIndex(), before, after - 1);
        else if (after < before)
            beginRemoveColumns(QModelIndex(), after, before - 1);
        // Columns change with the old row count, and rows follow separately, so each begin and end
        // pair describes a single change to the view.
        Relayout(m_nRows, columns);
        if (after > before)
            endInsertColumns();
        else if (after < before)
            endRemoveColumns();
    }
    if (rows != m_nRows) {
        const int before = rowCount();
        const int after = std::max(rows - m_nFixedRows, 0);
        if (after > before)
            beginInsertRows(QModelIndex(), before, after - 1);
        else if (after < before)
            beginRemoveRows(QModelIndex(), after, before - 1);
        // Rows are whole stretches of the chunks: growing or shrinking keeps
        // the cells before the end where they are.
        SetStoredRows(rows);
        m_nRows = rows;
        if (after > before)
            endInsertRows();
        else if (after < before)
            endRemoveRows();
    }
}

void CGridModel::SetFixed(int rows, int columns)
{
    if (rows == m_nFixedRows && columns == m_nFixedCols)
        return;
    // Moving the fixed boundary shifts which grid cell each model index refers to, so a full reset
    // is signalled. The stored cells stay where they are.
    beginResetModel();
    ++m_generation;
    m_nFixedRows = rows;
    m_nFixedCols = columns;
    endResetModel();
}

// Picks the signal by where the cell lies, because fixed cells reach the view as header sections
// and have no model index. Staged rows are outside the grid here and signal nothing.
void CGridModel::CellChanged(int row, int col)
{
    if (!Contains(row, col))
        return;
    const bool fixedRow = row < m_nFixedRows;
    const bool fixedCol = col < m_nFixedCols;
    if (fixedRow && fixedCol)
        return; // the corner is no section of either header
    if (fixedRow)
        emit headerDataChanged(Qt::Horizontal, col - m_nFixedCols, col - m_nFixedCols);
    else if (fixedCol)
        emit headerDataChanged(Qt::Vertical, row - m_nFixedRows, row - m_nFixedRows);
    else {
        const QModelIndex i = IndexOf(row, col);
        emit dataChanged(i, i);
    }
}

uint16_t CGridModel::PaletteIndex(const QColor& colour)
{
    if (!colour.isValid())
        return 0;
    // A linear search from slot 1 reuses the index of an equal colour, so lookups slow down as
    // distinct colours accumulate.
    for (size_t i = 1; i < m_palette.size(); ++i)
        if (m_palette[i] == colour)
            return uint16_t(i);
    if (m_palette.size() > 0xFFFF)
        return 0; // a grid of 65535 colours: the rest show none
    m_palette.push_back(colour);
    return uint16_t(m_palette.size() - 1);
}

// ---- the model the view sees

int CGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : std::max(m_nRows - m_nFixedRows, 0);
}

int CGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : std::max(m_nCols - m_nFixedCols, 0);
}

QVariant CGridModel::CellData(const Cell& cell, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cell.text;
    case Qt::TextAlignmentRole:
        // An invalid QVariant for format 0 lets the view apply its default, whereas AlignmentOf(0)
        // would force left and top.
        return cell.format ? QVariant(int(AlignmentOf(cell.format))) : QVariant();
    case Qt::BackgroundRole:
        return cell.background ? QVariant(PaletteColour(cell.background)) : QVariant();
    case FormatRole:
        return cell.format;
    case IntegerRole:
        return cell.integer;
    default:
        return QVariant();
    }
}

QVariant CGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const Cell* cell = At(GridRow(index), GridColumn(index));
    return cell ? CellData(*cell, role) : QVariant();
}

QVariant CGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Sections count ordinary rows or columns, so the fixed count is added: with one fixed column,
    // horizontal section 2 reads grid cell (0, 3).
    const Cell* cell = orientation == Qt::Horizontal
                           ? (m_nFixedRows > 0 ? At(0, section + m_nFixedCols) : nullptr)
                           : (m_nFixedCols > 0 ? At(section + m_nFixedRows, 0) : nullptr);
    if (!cell) // headers without a fixed cell show nothing, not section numbers
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    if (role == Qt::ToolTipRole && orientation == Qt::Horizontal) {
        // The lookup key is the header's current text, so columns with the same caption share a
        // tooltip and a renamed header looks up a different one.
        const auto tip = m_headerTips.constFind(cell->text);
        return tip != m_headerTips.constEnd() ? QVariant(*tip) : QVariant();
    }
    return CellData(*cell, role);
}

Qt::ItemFlags CGridModel::flags(const QModelIndex& index) const
{
    const Cell* cell = index.isValid() ? At(GridRow(index), GridColumn(index)) : nullptr;
    if (!cell)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Withholding the editable flag is how GVIS_READONLY takes effect, since setData does not look
    // at the state.
    if (!(cell->state & GVIS_READONLY))
        f |= Qt::ItemIsEditable;
    return f;
}

bool CGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The non-const At advances the generation even when the role is then refused, which at worst
    // makes a cached measure look outdated.
    Cell* cell = index.isValid() ? At(GridRow(index), GridColumn(index)) : nullptr;
    if (!cell || (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    cell->text = value.toString();
    emit dataChanged(index, index);
    return true;
}
