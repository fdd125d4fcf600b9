#pragma once
// The cell store of CGridCtrl: every cell of the grid, fixed ones included,
// row-major in chunks of kChunkRows rows (each row's cells lie side by
// side), shown to the table view as a model whose rows and columns are the
// ordinary ones and whose header sections are the fixed row and column.
//
// Chunks emptied by a shrinking grid keep their memory for the rows of the
// next fill, up to kSpareBytes: a grid filled again and again (a database
// loaded after another) writes into memory it has touched before instead of
// faulting in fresh pages each time. An emptied chunk holds no cells, so a
// smaller fill shows nothing of a larger one before it.
//
// Rows can also be appended unseen (AppendStagedRow) and shown all at once
// (CommitStagedRows): a fill whose row count is known only at its end then
// writes every cell once, where it stays.
//
// The grid writes cells directly (At) and tells the model afterwards
// (CellChanged), so that a large fill costs one array store per cell and no
// signal unless the view is listening; the view reads texts, alignment,
// backgrounds and edit flags through data(), headerData() and flags().
#include <QAbstractTableModel>
#include <QHash>
#include <QColor>
#include <QString>
#include <cstdint>
#include <vector>

class CGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Roles beyond Qt's own: a cell's DT_* format and its integer type.
    enum { FormatRole = Qt::UserRole + 1, IntegerRole = Qt::UserRole + 3 };

    // 32 bytes: every DT_* and GVIS_* flag lies in the low 16 bits.
    struct Cell {
        QString text;
        uint16_t format = 0;     // DT_* flags; 0 leaves the view's alignment
        uint16_t state = 0;      // GVIS_* flags as stored (focus and fixed are the grid's)
        uint16_t background = 0; // index into the palette; 0: no background of its own
        bool integer = false;    // the editor takes digits only
    };

    explicit CGridModel(QObject* parent = nullptr);

    // ---- shape, in grid rows and columns (fixed ones included)
    int Rows() const { return m_nRows; }
    int Columns() const { return m_nCols; }
    int FixedRows() const { return m_nFixedRows; }
    int FixedColumns() const { return m_nFixedCols; }
    // Keeps every cell inside both the old and the new shape; staged rows
    // are dropped first.
    void Resize(int rows, int columns);
    void SetFixed(int rows, int columns);

    // ---- rows appended unseen: a staged row lies after the last row and
    // after the rows staged before it; it is outside the grid (At gives
    // null, the view knows nothing of it) until CommitStagedRows makes the
    // staged rows the grid's last rows at once. Its cells start empty.
    Cell* AppendStagedRow();
    int StagedRows() const { return m_nStored - m_nRows; }
    void CommitStagedRows();

    static constexpr int kChunkRows = 1024;
    static constexpr size_t kSpareBytes = size_t(32) << 20;

    // ---- cells; null outside the grid. Every cell handed out for writing
    // (and every change of the shape) advances Generation().
    Cell* At(int row, int col)
    {
        ++m_generation;
        return const_cast<Cell*>(CellAt(row, col));
    }
    const Cell* At(int row, int col) const { return CellAt(row, col); }
    uint64_t Generation() const { return m_generation; }
    bool Contains(int row, int col) const { return row >= 0 && col >= 0 && row < m_nRows && col < m_nCols; }
    bool IsFixed(int row, int col) const { return row < m_nFixedRows || col < m_nFixedCols; }
    // Tells the views that a cell was written.
    void CellChanged(int row, int col);

    // ---- backgrounds: a small palette shared by all cells
    uint16_t PaletteIndex(const QColor& colour); // 0 for an invalid colour
    QColor PaletteColour(uint16_t index) const
    {
        return index < m_palette.size() ? m_palette[index] : QColor();
    }

    // ---- the model the view sees
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Tooltips of the column headers, by header text.
    void SetHeaderToolTips(const QHash<QString, QString>& byCaption) { m_headerTips = byCaption; }
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // The grid cell of a model index, and back.
    int GridRow(const QModelIndex& index) const { return index.row() + m_nFixedRows; }
    int GridColumn(const QModelIndex& index) const { return index.column() + m_nFixedCols; }
    QModelIndex IndexOf(int row, int col) const { return index(row - m_nFixedRows, col - m_nFixedCols); }

private:
    QVariant CellData(const Cell& cell, int role) const;
    const Cell* CellAt(int row, int col) const
    {
        return Contains(row, col) ? &m_chunks[size_t(row) / kChunkRows][size_t(row % kChunkRows) * size_t(m_nCols) + size_t(col)]
                                  : nullptr;
    }
    void Relayout(int rows, int columns);
    // Stores rows (staged ones included) as the rows of the chunks: cells
    // past the old count start empty, cells past the new one go.
    void SetStoredRows(int rows);
    std::vector<Cell> TakeChunk();

    uint64_t m_generation = 0;
    int m_nRows = 0;
    int m_nStored = 0; // rows held by the chunks: m_nRows and the staged ones
    int m_nCols = 0;
    int m_nFixedRows = 0;
    int m_nFixedCols = 0;
    // Chunk k holds rows [k * kChunkRows, ...) of the m_nStored rows, each
    // of m_nCols cells; only the last one is partly filled.
    std::vector<std::vector<Cell>> m_chunks;
    std::vector<std::vector<Cell>> m_spare; // emptied chunks, their memory kept
    size_t m_spareBytes = 0;
    std::vector<QColor> m_palette; // [0] is "none"
    QHash<QString, QString> m_headerTips;
};
