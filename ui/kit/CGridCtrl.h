#pragma once
// The grid control of the record table and the parameters dialog: a
// QTableView over its own compact cell store (CGridModel), so that a grid of
// hundreds of thousands of cells fills and sizes itself quickly. Cells are
// addressed (row, column) in grid coordinates: the
// fixed rows come first (at most one, shown as the table's column header)
// and the fixed columns first in every row (at most one, shown as the row
// header), so cell (0, 0) is the corner and cell (1, 1) the first ordinary
// cell. A cell has a text, a text format (DT_* flags), a state (GVIS_*
// flags; a read-only cell opens no editor), a background colour, a type
// (an integer cell's editor accepts digits only) and a modified flag.
//
// The owner hears of the grid through GridNotify(code, row, column):
//   NM_CLICK          a click on a cell, a move of the current cell by the
//                     keyboard, or SelectCell with notification;
//   GVN_ENDLABELEDIT  the end of an in-place edit, sent only when the text
//                     changed and only after the new text was stored.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QTableView>
#include <cstdint>
#include <memory>
#include <vector>

class CGridModel;

// Text format flags of a cell.
enum : unsigned {
    DT_LEFT = 0x0000,
    DT_CENTER = 0x0001,
    DT_RIGHT = 0x0002,
    DT_VCENTER = 0x0004,
    DT_SINGLELINE = 0x0020,
    DT_NOPREFIX = 0x0800,
    DT_END_ELLIPSIS = 0x8000,
};

// Cell state flags.
enum : unsigned {
    GVIS_FOCUSED = 0x0001,
    GVIS_SELECTED = 0x0002,
    GVIS_READONLY = 0x0040,
    GVIS_FIXED = 0x0080,
    GVIS_MODIFIED = 0x0200,
};

// Auto-size styles: what a column's width is measured from.
enum { GVS_HEADER = 1, GVS_DATA = 2, GVS_BOTH = 3 };

// Notification codes.
enum { NM_CLICK = -2, GVN_ENDLABELEDIT = -106 };

class CGridCtrl : public QTableView {
    Q_OBJECT
public:
    explicit CGridCtrl(QWidget* parent = nullptr);
    ~CGridCtrl() override;

    // ---- size of the grid, in grid rows and columns (fixed ones included)
    void SetRowCount(int rows);
    void SetColumnCount(int columns);
    void SetFixedRowCount(int rows);    // 0 or 1
    void SetFixedColumnCount(int cols); // 0 or 1
    int GetRowCount() const;
    int GetColumnCount() const;
    int GetFixedRowCount() const;
    int GetFixedColumnCount() const;

    // ---- options
    void EnableDragAndDrop(bool enable);
    void EnableHiddenColUnhide(bool enable);
    void SetAutoSizeStyle(int style) { m_nAutoSizeStyle = style; }
    int GetAutoSizeStyle() const { return m_nAutoSizeStyle; }
    void SetRowResize(bool enable);
    void SetColumnResize(bool enable);
    bool GetColumnResize() const { return m_bColumnResize; }
    void SetListMode(bool enable);
    bool GetListMode() const { return m_bListMode; }
    void SetSingleRowSelection(bool enable);
    void SetFrameFocusCell(bool enable);
    void SetTrackFocusCell(bool enable) { m_bTrackFocus = enable; }
    void SetDoubleBuffering(bool enable) { m_bDoubleBuffer = enable; }
    void SetFixedRowSelection(bool enable) { m_bFixedRowSelection = enable; }
    void SetFixedColumnSelection(bool enable) { m_bFixedColumnSelection = enable; }

    // ---- default cells: the font of fixed-row, corner, fixed-column and
    // ordinary cells
    QFont GetDefaultCellFont(bool fixedRow, bool fixedColumn) const;
    void SetDefaultCellFont(bool fixedRow, bool fixedColumn, const QFont& font);
    // The grid's font in weight 700 for fixed cells (header row and column),
    // 400 for the others: the record table's and the parameters dialog's.
    void SetBoldFixedCellFonts();

    // ---- cells; a cell outside the grid reads as empty and ignores writes
    void SetItemText(int row, int col, const QString& text);
    QString GetItemText(int row, int col) const;
    void SetItemFormat(int row, int col, unsigned format);
    unsigned GetItemFormat(int row, int col) const;
    void SetItemState(int row, int col, unsigned state);
    unsigned GetItemState(int row, int col) const;
    void SetItemBkColour(int row, int col, const QColor& colour);
    QColor GetItemBkColour(int row, int col) const;
    void SetIntegerCell(int row, int col, bool integer = true);
    bool IsIntegerCell(int row, int col) const;
    // All of an ordinary cell at once (a fast path for filling large grids):
    // text, format, state, background (invalid: none) and integer type. A
    // text passed with std::move is taken over without a copy.
    void SetCell(int row, int col, QString text, unsigned format, unsigned state,
                 const QColor& background, bool integer);
    // Rows appended in bulk, for a fill whose row count is known only at
    // its end: each appended row lies after the last one (and the ones
    // appended before it) but stays outside the grid - unseen, not counted,
    // read as empty - until CommitAppendedRows adds them all at once.
    // Changing the row or column count drops rows not committed yet.
    // Appending to a grid of fixed rows only measures the texts as they
    // come, so that the next auto-size need not go over them again (unless
    // a cell, the shape or a font changed in between).
    // A row's cells are written as SetCell writes them (fixed cells take
    // only text and format): texts[c] (taken over) with looks[c], for
    // columns 0 ... count - 1 (the row's other cells stay empty).
    struct CellLook {
        uint16_t format = 0;
        uint16_t state = 0;
        uint16_t background = 0; // the grid's own colour handle
        bool integer = false;
    };
    CellLook MakeCellLook(unsigned format, unsigned state, const QColor& background, bool integer);
    void AppendRow(QString* texts, const CellLook* looks, int count);
    void CommitAppendedRows();

    // Modified flag of a cell, or of every cell when row and col are -1.
    void SetModified(bool modified = true, int row = -1, int col = -1);
    bool GetModified(int row = -1, int col = -1) const;

    // ---- column sizes
    int GetColumnWidth(int col) const;
    void SetColumnWidth(int col, int width);
    // A column's width from its widest text (by the auto-size style), plus a
    // margin. Every text counts: the widest one is found from per-character
    // advances and then measured whole.
    void AutoSizeColumn(int col);
    void AutoSizeColumns();
    // Widens the last column of non-zero width so that the columns fill the
    // client width (without the vertical scroll bar when the rows need one).
    // The grid keeps filling its width from then on: a later auto-size and a
    // change of the grid's size widen the last column again, until the row
    // count changes.
    void ExpandLastColumn();
    // Tooltips of the column headers, by header text.
    void SetHeaderToolTips(const QHash<QString, QString>& byCaption);
    int GetVirtualWidth() const;  // sum of the column widths
    int GetVirtualHeight() const; // sum of the row heights

    // ---- focus and selection
    // Makes (row, col) the focus cell (its row selected in list mode); with
    // notify the owner gets the NM_CLICK a mouse click would send.
    void SelectCell(int row, int col, bool notify);
    int GetFocusRow() const { return m_nFocusRow; }
    int GetFocusColumn() const { return m_nFocusCol; }
    void Invalidate();

    // ---- in-place editing (tests and the keyboard go through the view;
    // this opens the editor of a cell as a double click would)
    bool EditCell(int row, int col);
    // While the end-of-edit notification runs: the cell's text before the
    // edit (the cell already holds the new one).
    QString GetTextBeforeEdit() const { return m_textBeforeEdit; }

signals:
    void GridNotify(int code, int row, int column);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The cells as the view paints them, then the solid grid lines (see
    // DrawGridLines).
    void paintEvent(QPaintEvent* event) override;
    // A row reached by the keyboard (arrows, page keys, Home/End) is the
    // focus row exactly as a clicked one: the owner gets the same NM_CLICK.
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class CGridItemDelegate;
    bool IsFixed(int row, int col) const;
    // Repaints a written cell, unless updates are off (a bulk fill then
    // repaints once when they come back on).
    void Touched(int row, int col);
    // The auto-size widths of columns first ... last, margin included; one
    // pass over the rows measures them all.
    std::vector<int> MeasureColumns(int first, int last) const;
    void OnCellClicked(const QModelIndex& index);
    void OnHeaderClicked(bool rowHeader, int section);
    void EditorClosedWithText(const QModelIndex& index, const QString& before);
    QString m_textBeforeEdit; // the edited cell's text before the last edit
    void UpdateFixedColumnWidth();
    // The lines the view draws with a solid grid style, at the same places
    // and in the same order, as one-pixel fills: the view's own lines go
    // through the painter's line stroker, a few dozen for every row
    // repainted. The view is given no pen for them (it keeps their space).
    void DrawGridLines(const QRegion& region);
    // Whether the lines of a region can be drawn so: false when an area of
    // it is one pixel wide or high.
    bool GridLinesFit(const QRegion& region) const;
    // A repainted area cut to the cells' extent, where the lines lie.
    QRect GridLineArea(const QRect& area) const;

    CGridModel* m_model;
    // The auto-size measure of rows appended to a grid of fixed rows only.
    struct AppendedWidths;
    std::unique_ptr<AppendedWidths> m_appended;
    int m_nAutoSizeStyle = GVS_BOTH;
    int m_nFixedColWidth = 0;
    bool m_bColumnResize = true;
    bool m_bListMode = false;
    bool m_bTrackFocus = true;
    bool m_bDoubleBuffer = true;
    bool m_bFixedRowSelection = false;
    bool m_bFixedColumnSelection = false;
    // False while no cell can have its modified flag: clearing and asking
    // for the whole grid then skip the walk over every cell.
    bool m_bMaybeModified = false;
    bool m_bFillLast = false;  // the last column fills the width (ExpandLastColumn)
    int m_nLastNatural = 0;    // that column's width before it was widened
    int m_nFocusRow = -1;
    int m_nFocusCol = -1;
    QFont m_fonts[4]; // [fixedRow * 2 + fixedColumn]
};
