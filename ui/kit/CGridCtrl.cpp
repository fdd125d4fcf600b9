#include "ui/kit/CGridCtrl.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {

constexpr int kFormatRole = Qt::UserRole + 1;
constexpr int kStateRole = Qt::UserRole + 2;
constexpr int kIntegerRole = Qt::UserRole + 3;
constexpr int kCellMargin = 8; // pixels added to a measured text width

Qt::Alignment AlignmentOf(unsigned format)
{
    Qt::Alignment a = (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    a |= (format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
    return a;
}

} // namespace

// The in-place editor: a line edit that takes digits only on integer cells;
// the grid hears of the edit after the new text is stored, and only when it
// differs from the old one.
class CGridItemDelegate : public QStyledItemDelegate {
public:
    explicit CGridItemDelegate(CGridCtrl* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        // The main window's key filter leaves Enter and Esc to this editor.
        edit->setProperty("orvCellEditor", true);
        if (index.data(kIntegerRole).toBool())
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        edit->setAlignment(AlignmentOf(index.data(kFormatRole).toUInt()));
        return edit;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        static_cast<QLineEdit*>(editor)->setText(index.data(Qt::DisplayRole).toString());
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        const QString before = index.data(Qt::DisplayRole).toString();
        const QString after = static_cast<QLineEdit*>(editor)->text();
        if (after == before)
            return;
        model->setData(index, after, Qt::DisplayRole);
        m_grid->EditorClosedWithText(index, before);
    }

private:
    CGridCtrl* m_grid;
};

CGridCtrl::CGridCtrl(QWidget* parent) : QTableWidget(parent)
{
    setItemDelegate(new CGridItemDelegate(this));
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setTextElideMode(Qt::ElideRight);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setHighlightSections(false);
    horizontalHeader()->setVisible(false);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    const QFont f = font();
    for (QFont& x : m_fonts)
        x = f;
    connect(this, &QTableWidget::cellClicked, this, &CGridCtrl::OnCellClicked);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int s) { OnHeaderClicked(false, s); });
    connect(verticalHeader(), &QHeaderView::sectionClicked, this,
            [this](int s) { OnHeaderClicked(true, s); });
}

// ---- size

void CGridCtrl::SetRowCount(int rows)
{
    const int old = rowCount();
    setRowCount(std::max(rows - m_nFixedRows, 0));
    // Row headers show only what the program writes into the fixed column.
    for (int r = old; r < rowCount(); ++r)
        setVerticalHeaderItem(r, new QTableWidgetItem(QString()));
    if (m_nFocusRow >= GetRowCount())
        m_nFocusRow = m_nFocusCol = -1;
}

void CGridCtrl::SetColumnCount(int columns)
{
    const int old = columnCount();
    setColumnCount(std::max(columns - m_nFixedCols, 0));
    for (int c = old; c < columnCount(); ++c)
        setHorizontalHeaderItem(c, new QTableWidgetItem(QString()));
}

void CGridCtrl::SetFixedRowCount(int rows)
{
    const int total = GetRowCount();
    m_nFixedRows = std::clamp(rows, 0, 1);
    horizontalHeader()->setVisible(m_nFixedRows > 0);
    SetRowCount(std::max(total, m_nFixedRows));
}

void CGridCtrl::SetFixedColumnCount(int cols)
{
    const int total = GetColumnCount();
    m_nFixedCols = std::clamp(cols, 0, 1);
    verticalHeader()->setVisible(m_nFixedCols > 0);
    SetColumnCount(std::max(total, m_nFixedCols));
    UpdateFixedColumnWidth();
}

// ---- options

void CGridCtrl::EnableDragAndDrop(bool enable)
{
    setDragEnabled(enable);
    setDragDropMode(enable ? QAbstractItemView::DragDrop : QAbstractItemView::NoDragDrop);
}

void CGridCtrl::EnableHiddenColUnhide(bool enable)
{
    // Without unhiding, a column dragged to zero width stays hidden.
    horizontalHeader()->setMinimumSectionSize(enable ? 4 : 0);
}

void CGridCtrl::SetRowResize(bool enable)
{
    verticalHeader()->setSectionResizeMode(enable ? QHeaderView::Interactive : QHeaderView::Fixed);
}

void CGridCtrl::SetColumnResize(bool enable)
{
    m_bColumnResize = enable;
    horizontalHeader()->setSectionResizeMode(enable ? QHeaderView::Interactive : QHeaderView::Fixed);
}

void CGridCtrl::SetListMode(bool enable)
{
    m_bListMode = enable;
    setSelectionBehavior(enable ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void CGridCtrl::SetSingleRowSelection(bool enable)
{
    setSelectionMode(enable ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
}

void CGridCtrl::SetFrameFocusCell(bool enable)
{
    setStyleSheet(enable ? QString() : QString("QTableView { outline: 0; }"));
}

// ---- default cells

QFont CGridCtrl::GetDefaultCellFont(bool fixedRow, bool fixedColumn) const
{
    return m_fonts[int(fixedRow) * 2 + int(fixedColumn)];
}

void CGridCtrl::SetDefaultCellFont(bool fixedRow, bool fixedColumn, const QFont& font)
{
    m_fonts[int(fixedRow) * 2 + int(fixedColumn)] = font;
    if (fixedRow && !fixedColumn)
        horizontalHeader()->setFont(font);
    else if (fixedColumn && !fixedRow)
        verticalHeader()->setFont(font);
    else if (!fixedRow && !fixedColumn)
        setFont(font);
}

// ---- cells

bool CGridCtrl::IsFixed(int row, int col) const { return m_model->IsFixed(row, col); }

void CGridCtrl::Touched(int row, int col)
{
    if (updatesEnabled())
        m_model->CellChanged(row, col);
}

void CGridCtrl::SetCell(int row, int col, const QString& text, unsigned format, unsigned state,
                        const QColor& background, bool integer)
{
    CGridModel::Cell* cell = m_model->At(row, col);
    if (!cell)
        return;
    if (IsFixed(row, col)) {
        // Header cells keep their state, background and type.
        cell->text = text;
        cell->format = format;
    } else {
        cell->text = text;
        cell->format = format;
        cell->state = state;
        cell->background = m_model->PaletteIndex(background);
        cell->integer = integer;
    }
    Touched(row, col);
}

void CGridCtrl::SetItemText(int row, int col, const QString& text)
{
    if (CGridModel::Cell* cell = m_model->At(row, col)) {
        cell->text = text;
        Touched(row, col);
    }
}

QString CGridCtrl::GetItemText(int row, int col) const
{
    const CGridModel::Cell* cell = m_model->At(row, col);
    return cell ? cell->text : QString();
}

void CGridCtrl::SetItemFormat(int row, int col, unsigned format)
{
    if (CGridModel::Cell* cell = m_model->At(row, col)) {
        cell->format = format;
        Touched(row, col);
    }
}

unsigned CGridCtrl::GetItemFormat(int row, int col) const
{
    const CGridModel::Cell* cell = m_model->At(row, col);
    return cell ? cell->format : 0u;
}

void CGridCtrl::SetItemState(int row, int col, unsigned state)
{
    // Focus and fixed are the grid's own: they are not stored.
    if (CGridModel::Cell* cell = m_model->At(row, col)) {
        cell->state = state & ~unsigned(GVIS_FOCUSED | GVIS_FIXED);
        Touched(row, col);
    }
}

unsigned CGridCtrl::GetItemState(int row, int col) const
{
    const CGridModel::Cell* cell = m_model->At(row, col);
    if (!cell)
        return 0u;
    unsigned s = cell->state;
    if (IsFixed(row, col))
        s |= GVIS_FIXED;
    if (row == m_nFocusRow && col == m_nFocusCol)
        s |= GVIS_FOCUSED;
    return s;
}

void CGridCtrl::SetItemBkColour(int row, int col, const QColor& colour)
{
    if (CGridModel::Cell* cell = m_model->At(row, col)) {
        cell->background = m_model->PaletteIndex(colour);
        Touched(row, col);
    }
}

QColor CGridCtrl::GetItemBkColour(int row, int col) const
{
    const CGridModel::Cell* cell = m_model->At(row, col);
    return cell ? m_model->PaletteColour(cell->background) : QColor();
}

void CGridCtrl::SetIntegerCell(int row, int col, bool integer)
{
    if (CGridModel::Cell* cell = m_model->At(row, col))
        cell->integer = integer;
}

bool CGridCtrl::IsIntegerCell(int row, int col) const
{
    const CGridModel::Cell* cell = m_model->At(row, col);
    return cell && cell->integer;
}

void CGridCtrl::SetModified(bool modified, int row, int col)
{
    auto mark = [modified](CGridModel::Cell* cell) {
        if (cell)
            cell->state = modified ? (cell->state | GVIS_MODIFIED) : (cell->state & ~unsigned(GVIS_MODIFIED));
    };
    if (row >= 0 && col >= 0) {
        mark(m_model->At(row, col));
        return;
    }
    for (int r = 0; r < GetRowCount(); ++r)
        for (int c = 0; c < GetColumnCount(); ++c)
            mark(m_model->At(r, c));
}

bool CGridCtrl::GetModified(int row, int col) const
{
    if (row >= 0 && col >= 0)
        return GetItemState(row, col) & GVIS_MODIFIED;
    for (int r = 0; r < GetRowCount(); ++r)
        for (int c = 0; c < GetColumnCount(); ++c)
            if (m_model->At(r, c)->state & GVIS_MODIFIED)
                return true;
    return false;
}

// ---- column sizes

void CGridCtrl::UpdateFixedColumnWidth()
{
    if (m_nFixedCols > 0) {
        verticalHeader()->setFixedWidth(m_nFixedColWidth);
        verticalHeader()->setVisible(m_nFixedColWidth > 0);
    }
}

int CGridCtrl::GetColumnWidth(int col) const
{
    if (col < 0 || col >= GetColumnCount())
        return 0;
    if (col < m_nFixedCols)
        return m_nFixedColWidth;
    return columnWidth(col - m_nFixedCols);
}

void CGridCtrl::SetColumnWidth(int col, int width)
{
    if (col < 0 || col >= GetColumnCount())
        return;
    width = std::max(width, 0);
    if (col < m_nFixedCols) {
        m_nFixedColWidth = width;
        UpdateFixedColumnWidth();
    } else {
        setColumnWidth(col - m_nFixedCols, width);
    }
}

int CGridCtrl::MeasureColumn(int col) const
{
    int w = 0;
    const bool fixedCol = col < m_nFixedCols;
    if (m_nAutoSizeStyle & GVS_HEADER) {
        const QFontMetrics fm(GetDefaultCellFont(true, fixedCol));
        for (int r = 0; r < m_nFixedRows; ++r)
            w = std::max(w, fm.horizontalAdvance(GetItemText(r, col)));
    }
    if (m_nAutoSizeStyle & GVS_DATA) {
        const QFontMetrics fm(GetDefaultCellFont(false, fixedCol));
        for (int r = m_nFixedRows; r < GetRowCount(); ++r)
            w = std::max(w, fm.horizontalAdvance(GetItemText(r, col)));
    }
    return w + kCellMargin;
}

void CGridCtrl::AutoSizeColumn(int col) { SetColumnWidth(col, MeasureColumn(col)); }

void CGridCtrl::AutoSizeColumns()
{
    for (int c = 0; c < GetColumnCount(); ++c)
        AutoSizeColumn(c);
}

void CGridCtrl::ExpandLastColumn()
{
    int last = GetColumnCount() - 1;
    while (last >= 0 && GetColumnWidth(last) == 0)
        --last;
    if (last < 0)
        return;
    // The client width: the view without its frame and vertical scroll bar.
    int client = width() - 2 * frameWidth();
    if (verticalScrollBar()->isVisible())
        client -= verticalScrollBar()->width();
    const int total = GetVirtualWidth();
    if (total < client)
        SetColumnWidth(last, GetColumnWidth(last) + client - total);
}

int CGridCtrl::GetVirtualWidth() const
{
    int w = 0;
    for (int c = 0; c < GetColumnCount(); ++c)
        w += GetColumnWidth(c);
    return w;
}

int CGridCtrl::GetVirtualHeight() const
{
    int h = m_nFixedRows > 0 ? horizontalHeader()->sizeHint().height() : 0;
    for (int r = 0; r < rowCount(); ++r)
        h += rowHeight(r);
    return h;
}

// ---- focus, selection and notifications

void CGridCtrl::SelectCell(int row, int col, bool notify)
{
    if (row < 0 || row >= GetRowCount() || col < 0 || col >= GetColumnCount())
        return;
    m_nFocusRow = row;
    m_nFocusCol = col;
    if (row >= m_nFixedRows && rowCount() > 0 && columnCount() > 0) {
        const int tr = row - m_nFixedRows;
        const int tc = std::max(col - m_nFixedCols, 0);
        setCurrentCell(tr, tc, m_bListMode ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                           : QItemSelectionModel::ClearAndSelect);
    }
    if (notify)
        emit GridNotify(NM_CLICK, row, col);
}

void CGridCtrl::OnCellClicked(int tableRow, int tableCol)
{
    m_nFocusRow = tableRow + m_nFixedRows;
    m_nFocusCol = tableCol + m_nFixedCols;
    emit GridNotify(NM_CLICK, m_nFocusRow, m_nFocusCol);
}

void CGridCtrl::OnHeaderClicked(bool rowHeader, int section)
{
    if (rowHeader) {
        // A click on the fixed column of a row: that row becomes the focus
        // row (fixed-column selection only decides whether it highlights).
        SelectCell(section + m_nFixedRows, 0, false);
        if (!m_bFixedColumnSelection && m_bListMode)
            selectRow(section);
        emit GridNotify(NM_CLICK, section + m_nFixedRows, 0);
    } else {
        emit GridNotify(NM_CLICK, 0, section + m_nFixedCols);
    }
}

void CGridCtrl::EditorClosedWithText(const QModelIndex& index, const QString& /*before*/)
{
    const int row = index.row() + m_nFixedRows;
    const int col = index.column() + m_nFixedCols;
    SetModified(true, row, col);
    emit GridNotify(GVN_ENDLABELEDIT, row, col);
}

bool CGridCtrl::EditCell(int row, int col)
{
    QTableWidgetItem* it = Item(row, col, false);
    if (!it || IsFixed(row, col) || !(it->flags() & Qt::ItemIsEditable))
        return false;
    setCurrentItem(it);
    editItem(it);
    return state() == QAbstractItemView::EditingState;
}

void CGridCtrl::Invalidate() { viewport()->update(); }
