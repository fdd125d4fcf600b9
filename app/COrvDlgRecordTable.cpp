// The record table of the main window: one row per record of the loaded raw
// database, one column per visible field of the raw catalogue. The cells are
// also where the preparation reads a record's parameters from.
#include "app/COrvDlg.h"

#include "base/DateValue.h"
#include "database/RawCellText.h"
#include "retrieval/RecordCellEdit.h"
#include "retrieval/RecordPreparation.h"
#include "ui/RecordTableText.h"

#include <QApplication>
#include <array>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>
#include <vector>

namespace {
const QColor kEditableBackground(230, 250, 250);
constexpr unsigned kCellFormat = DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
constexpr unsigned kHeaderFormat = DT_CENTER | kCellFormat;

unsigned AlignmentFormat(long alignment)
{
    return alignment == 2 ? DT_RIGHT : alignment == 1 ? DT_CENTER : DT_LEFT;
}
} // namespace

void COrvDlg::ShowEngineError(const std::exception& e)
{
    ShowMessage("Error", "Can't perform operation:", QString::fromStdString(e.what()), MB_ICONHAND, 5);
}

void COrvDlg::SetupRecordTable()
{
    CGridCtrl& g = m_recordTable;
    g.EnableDragAndDrop(false);
    g.EnableHiddenColUnhide(false);
    g.SetAutoSizeStyle(GVS_BOTH);
    g.SetRowResize(false);
    g.SetColumnResize(true);
    g.SetListMode(true);
    g.SetSingleRowSelection(true);
    g.SetFrameFocusCell(true);
    g.SetTrackFocusCell(true);
    g.SetDoubleBuffering(true);
    g.SetRowCount(1);
    g.SetFixedRowCount(1);
    g.SetRowResize(false);
    g.SetFixedRowSelection(true);
    int visible = 0;
    for (int i = 0; i < m_rawFields.GetSpecificCount(); ++i)
        visible += m_rawFields.IsSpecificVisible(i);
    g.SetColumnCount(1 + visible);
    g.SetFixedColumnCount(1);
    g.SetColumnResize(false);
    g.SetFixedColumnSelection(false);

    // Bold fixed cells, normal ordinary cells, in the dialog's font.
    g.SetBoldFixedCellFonts();

    int col = 1;
    for (int i = 0; i < m_rawFields.GetSpecificCount(); ++i) {
        if (!m_rawFields.IsSpecificVisible(i))
            continue;
        g.SetItemText(0, col, QString::fromStdString(m_rawFields.GetSpecificDisplayName(i)));
        g.SetItemFormat(0, col, kHeaderFormat);
        ++col;
    }
    FitFirstColumn();

    // The grid's two notifications; engine errors end the handler with a message.
    connect(&g, &CGridCtrl::GridNotify, this, [this](int code, int row, int column) {
        try {
            if (code == NM_CLICK)
                OnRecordTableClick(row, column);
            else if (code == GVN_ENDLABELEDIT)
                OnRecordTableEndEdit(row, column);
        } catch (const std::exception& e) {
            ShowEngineError(e);
        }
    });
}

void COrvDlg::FitFirstColumn()
{
    CGridCtrl& g = m_recordTable;
    g.AutoSizeColumns();
    int sum = 4;
    for (int c = 1; c < g.GetColumnCount(); ++c)
        sum += g.GetColumnWidth(c);
    if (sum < g.width())
        g.SetColumnWidth(0, g.width() - sum);
}

void COrvDlg::ClearRecordTable()
{
    m_recordTable.SetRowCount(1);
    FitFirstColumn();
    m_nSelRow = 0;
}

QString COrvDlg::FormatFieldCell(int i)
{
    const std::string column = m_rawFields.GetSpecificColumnName(i);
    const long decimals = m_rawFields.GetSpecificDecimals(i);
    std::string text;
    switch (m_rawFields.GetSpecificType(i)) {
    case dbBoolean: {
        CVariant v;
        m_rawDb.GetVariant(column, v);
        text = v.BoolVal() != 0 && !v.IsNull() ? "TRUE" : "FALSE";
        break;
    }
    case dbInteger:
        text = std::to_string(m_rawDb.GetShort(column));
        break;
    case dbLong:
        text = std::to_string(m_rawDb.GetLong(column));
        break;
    case dbSingle:
        text = FormatRawReal(m_rawDb.GetFloat(column), decimals);
        break;
    case dbDate:
        text = FormatRawDate(m_rawDb.GetDateTime(column, DATE_PART_ALL));
        break;
    case dbText:
    case dbMemo:
        text = FormatRawText(m_rawDb.GetString(column));
        break;
    case dbTime:
        text = FormatRawTime(m_rawDb.GetDateTime(column, DATE_PART_ALL));
        break;
    default:
        break;
    }
    return QString::fromStdString(text);
}

namespace {

// What the fill writes into one visible column, worked out once per load:
// the cell attributes, and for a stored field its engine column index, so
// that no row looks a column up by name.
struct FillColumn {
    enum Computed { kStored, kLeft, kRight, kEmpty, kZero };
    int col = 0;         // grid column
    Computed computed = kStored;
    short type = 0;      // DAO type of a stored field
    long decimals = 0;
    int slot = -1;       // position of a stored field's value in the row buffer
    unsigned format = 0;
    unsigned state = 0;
    QColor background;
    bool integer = false;
    bool regNumber = false;
};

// The last two texts of a stored column with the values they were made
// from. Raw databases repeat values down a column (the same zenith, step,
// wavelengths taking turns), and a repeated value then costs a compare and
// shares the text instead of formatting and allocating a new one. The key is
// the whole variant: its type, its eight value bytes and its text.
class CCellTextCache {
public:
    const QString& Text(const CVariant& v, short type, long decimals)
    {
        const double bits = v.DoubleVal();
        for (Entry& e : m_entries)
            if (e.valid && e.vt == v.Type() && std::memcmp(&e.bits, &bits, sizeof bits) == 0 &&
                e.source == v.TextVal())
                return e.text;
        Entry& e = m_entries[m_next];
        m_next = (m_next + 1) % m_entries.size();
        e.valid = true;
        e.vt = v.Type();
        e.bits = bits;
        e.source = v.TextVal();
        e.text = RecordCellText(v, type, decimals);
        return e.text;
    }

private:
    struct Entry {
        bool valid = false;
        unsigned short vt = 0;
        double bits = 0;
        std::string source;
        QString text;
    };
    std::array<Entry, 2> m_entries;
    size_t m_next = 0;
};

// The texts of the last two bin numbers met (QString::number's).
class CBinTextCache {
public:
    const QString& Text(int bin)
    {
        for (Entry& e : m_entries)
            if (!e.text.isNull() && e.bin == bin)
                return e.text;
        Entry& e = m_entries[m_next];
        m_next ^= 1;
        e.bin = bin;
        e.text = RecordNumberText(bin);
        return e.text;
    }

private:
    struct Entry {
        int bin = 0;
        QString text;
    };
    std::array<Entry, 2> m_entries;
    size_t m_next = 0;
};

bool IsShownType(short type)
{
    switch (type) {
    case dbBoolean: case dbInteger: case dbLong: case dbSingle: case dbDate: case dbText: case dbMemo: case dbTime:
        return true;
    default:
        return false;
    }
}

} // namespace

void COrvDlg::FillRecordTable()
{
    CGridCtrl& g = m_recordTable;
    // The rows are read in one pass that counts them as it goes: counting
    // them first would read every page of the file once more.
    const bool any = m_rawDb.MoveFirstIfAny();

    // The plan of the columns, and the engine columns of the stored fields
    // (resolved only when there are rows to read, as reading by name would).
    std::vector<FillColumn> plan;
    std::vector<int> fieldIndex; // per slot
    int slotN1 = -1, slotN2 = -1;
    int hidden = 0;
    for (int i = 0; i < m_rawFields.GetSpecificCount(); ++i) {
        const CRField& f = m_rawFields.GetSpecific(i);
        if (!f.IsVisible()) {
            ++hidden;
            continue;
        }
        FillColumn c;
        c.col = 1 + i - hidden;
        c.type = f.GetType();
        c.decimals = f.GetDecimals();
        c.integer = f.IsInteger();
        c.format = AlignmentFormat(f.GetAlignment()) | kCellFormat;
        c.state = f.IsEditable() ? 0u : unsigned(GVIS_READONLY);
        c.background = f.IsEditable() ? kEditableBackground : QColor();
        const std::string& name = f.GetDisplayName();
        c.regNumber = name == "Reg Number";
        if (c.type != 0 && !IsShownType(c.type)) {
            c.computed = FillColumn::kEmpty; // a stored type the table has no text for
        } else if (c.type != 0) {
            c.slot = static_cast<int>(fieldIndex.size());
            fieldIndex.push_back(any ? m_rawDb.GetFieldIndex(f.GetColumnName()) : -1);
            if (strcasecmp(name.c_str(), "N1") == 0)
                slotN1 = c.slot;
            else if (strcasecmp(name.c_str(), "N2") == 0)
                slotN2 = c.slot;
        } else if (name == "Left" || name == "RD1") {
            c.computed = FillColumn::kLeft;
            c.integer = true;
        } else if (name == "Right" || name == "RD2") {
            c.computed = FillColumn::kRight;
            c.integer = true;
        } else {
            c.computed = name == "Mark" ? FillColumn::kEmpty : FillColumn::kZero;
            if (name == "BckSc")
                m_nColBckSc = c.col;
            else if (name == "Integral")
                m_nColIntegral = c.col;
        }
        plan.push_back(c);
    }
    // N1 and N2 set Left, Right, RD1 and RD2; when the table shows them they
    // are read once with the rest of the row.
    if (any && slotN1 < 0) {
        slotN1 = static_cast<int>(fieldIndex.size());
        fieldIndex.push_back(m_rawDb.GetFieldIndex(m_rawFields.GetSpecificColumn("N1")));
    }
    if (any && slotN2 < 0) {
        slotN2 = static_cast<int>(fieldIndex.size());
        fieldIndex.push_back(m_rawDb.GetFieldIndex(m_rawFields.GetSpecificColumn("N2")));
    }

    // Each row goes into the grid as it is read, unseen until the last one
    // is read: the grid gets all of them at once, each cell written once.
    // The look of a column's cells is worked out once.
    const int nCols = g.GetColumnCount();
    std::vector<CGridCtrl::CellLook> looks(size_t(std::max(nCols, 1)));
    for (const FillColumn& c : plan)
        if (c.col < nCols)
            looks[size_t(c.col)] = g.MakeCellLook(c.format, c.state, c.background, c.integer);
    std::vector<QString> row(looks.size());
    std::vector<CVariant> values(fieldIndex.size());
    std::vector<CCellTextCache> texts(fieldIndex.size());
    const QString zero = QStringLiteral("0");
    const QString notAvailable = QStringLiteral("N/A");
    // Left and Right repeat down the rows as N1 and N2 do (two wavelengths
    // taking turns): a row with the bins of one of the two rows before
    // shares their texts.
    CBinTextCache leftTexts, rightTexts;
    int maxN2 = 0;
    long N = 0;
    for (; any && !m_rawDb.IsEOF(); ++N) {
        for (size_t k = 0; k < fieldIndex.size(); ++k)
            m_rawDb.GetVariantAt(fieldIndex[k], values[k]);
        const short n1 = values[size_t(slotN1)].ShortVal();
        const short n2 = values[size_t(slotN2)].ShortVal();
        // The x range of the plots reaches the last bin of the longest record.
        if (N == 0 || n2 > maxN2)
            maxN2 = n2;
        const QString& left = leftTexts.Text(n1 < 0 ? 0 : int(n1));
        const QString& right = rightTexts.Text(int(n2));
        row[0] = RecordNumberText(N);
        for (const FillColumn& c : plan) {
            if (c.col >= nCols)
                continue;
            QString& text = row[size_t(c.col)];
            switch (c.computed) {
            case FillColumn::kStored: text = texts[size_t(c.slot)].Text(values[size_t(c.slot)], c.type, c.decimals); break;
            case FillColumn::kLeft: text = left; break;
            case FillColumn::kRight: text = right; break;
            case FillColumn::kEmpty: text = QString(); break;
            case FillColumn::kZero: text = zero; break;
            }
            if (c.regNumber && text.isEmpty())
                text = notAvailable;
        }
        g.AppendRow(row.data(), looks.data(), nCols);
        m_rawDb.MoveNext();
    }
    g.CommitAppendedRows();
    g.Invalidate();

    for (CPlotter* plot : {&m_plotSignal, &m_plotBackscatter}) {
        plot->SetXDataRange(PlotRangeInt(0, maxN2), 0);
        plot->SetYDataRange(PlotRangeReal(-1.0, 9.0));
    }
    for (CPlotter* plot : {&m_plotSignal, &m_plotBackscatter}) {
        plot->SetXViewRange(PlotRangeInt(0, maxN2), true);
        plot->SetYViewRange(PlotRangeReal(-1.0, 9.0), true);
    }

    g.AutoSizeColumns();
    g.ExpandLastColumn();
    if (N > 0)
        g.SelectCell(1, 0, true);
}

void COrvDlg::OnRecordTableClick(int row, int /*col*/)
{
    // Clicks on the header row or outside the record rows select nothing.
    if (!m_rawDb.IsOpen() || row == m_nSelRow || row < 1 || row >= m_recordTable.GetRowCount())
        return;
    DimSelectedSeries();
    m_nSelRow = row;
    m_nSelRecord = static_cast<int>(std::atol(m_recordTable.GetItemText(row, 0).toUtf8().constData()));
    m_rawDb.MoveTo(m_nSelRecord);
    HighlightSelectedSeries();
    // A record with a number no measurement can have is shown in the table
    // but prepared from nothing: its message, and the previous record's
    // curve and readouts go.
    const RECORD_CHECK check = CheckRecordNumbers(m_rawDb, m_rawFields);
    if (!check.impossible.empty()) {
        ClearSelectedRecordView();
        ShowMessage("Error", QString::asprintf("Can't prepare record %d:", m_nSelRecord),
                    QString::fromStdString(check.impossible).toHtmlEscaped(), MB_ICONHAND, 5);
        return;
    }
    ReadRecordParameters();
    PrepareSignal();
    UpdateStatisticsPanel();
    // Bins before the first gate were dropped: say which are shown.
    if (!check.bins.empty())
        ShowMessage("Warning", QString::asprintf("Record %d:", m_nSelRecord),
                    QString::fromStdString(check.bins).toHtmlEscaped(), MB_ICONEXCLAMATION, 3);
}

void COrvDlg::ClearSelectedRecordView()
{
    std::memset(&m_currentParams, 0, sizeof m_currentParams);
    m_plotSignal.RemoveSeries(0);
    m_plotSignal.Redraw(false);
    ResetStatisticsReadouts();
}

int COrvDlg::OnRecordTableEndEdit(int row, int col)
{
    CGridCtrl& g = m_recordTable;
    const QString caption = g.GetItemText(0, col);
    const QString text = g.GetItemText(m_nSelRow, col);
    _PARAM_ENTRY* entry = FindEntryByRow(m_nSelRow);

    if (caption != "Mark") {
        _PARAM& p = entry ? entry->param : m_currentParams;
        const double bckgr = m_rawDb.IsOpen() ? m_rawDb.GetFloat(m_rawFields.GetSpecificColumn("BckGr")) : 0.0;
        // A text that gives no number is refused: the text before the edit
        // comes back and the operator is told why.
        const RECORD_CELL_EDIT r = ApplyRecordCellEdit(caption.toStdString(), text.toStdString(), p, bckgr,
                                                       g.GetTextBeforeEdit().toStdString());
        if (r.refused) {
            g.SetItemText(m_nSelRow, col, QString::fromStdString(r.text));
            ShowMessage("Warning", "Can't use the value:", QString::fromStdString(r.message).toHtmlEscaped(),
                        MB_ICONEXCLAMATION, 3);
            return 0;
        }
        if (r.reprepare) {
            if (entry) {
                std::memcpy(&m_currentParams, &entry->param, sizeof m_currentParams);
                PrepareSignal(entry);
            }
            PrepareSignal();
        }
        g.SetItemText(m_nSelRow, col, QString::fromStdString(r.text));
        g.AutoSizeColumns();
        return 0;
    }

    const int record = static_cast<int>(std::atol(g.GetItemText(row, 0).toUtf8().constData()));
    if (text.isEmpty()) {
        // Unmarking: the record's curves and entry go.
        m_plotSignal.RemoveSeries(m_nSelRow);
        g.SetItemText(row, m_nColBckSc, "0");
        g.SetItemText(row, m_nColIntegral, "0");
        g.Invalidate();
        if (entry) {
            m_plotBackscatter.RemoveSeries(m_nSelRow + kFirstResultSeriesId);
            m_plotBackscatter.RemoveSeries(m_nSelRow + kErrorSeriesOffset);
            DeleteEntry(entry);
        }
        return 0;
    }
    if (entry) {
        // Re-keying an entry that exists already.
        m_nSelRow = row;
        entry->nGridRow = row;
        m_nSelRecord = record;
        entry->nRecord = record;
        return 0;
    }
    // A record with impossible numbers is never marked, so never processed.
    m_rawDb.MoveTo(record);
    const std::string impossible = CheckRecordNumbers(m_rawDb, m_rawFields).impossible;
    if (m_nSelRecord >= 0)
        m_rawDb.MoveTo(m_nSelRecord);
    if (!impossible.empty()) {
        g.SetItemText(row, col, QString());
        g.Invalidate();
        ShowMessage("Error", QString::asprintf("Can't mark record %d:", record),
                    QString::fromStdString(impossible).toHtmlEscaped(), MB_ICONHAND, 5);
        return 0;
    }
    // Marking: a new entry with the current parameters and its own curve.
    auto* e = new _PARAM_ENTRY;
    m_nSelRow = row;
    e->nGridRow = row;
    m_nSelRecord = record;
    e->nRecord = record;
    ReadRecordParameters(e);
    m_entries.push_back(e);
    PrepareSignal(e);
    return 0;
}

int COrvDlg::FindColumnByCaption(const QString& caption) const
{
    for (int c = 0; c < m_recordTable.GetColumnCount(); ++c)
        if (m_recordTable.GetItemText(0, c) == caption)
            return c;
    return -1;
}

QString COrvDlg::GetSelectedCellText(const QString& caption) const
{
    const int c = FindColumnByCaption(caption);
    return c < 0 ? QString() : m_recordTable.GetItemText(m_nSelRow, c);
}

int COrvDlg::OnFocusRecordRow(intptr_t wParam, intptr_t /*lParam*/)
{
    // The parameters dialog asks for record position wParam: select its
    // row exactly as a click would.
    m_recordTable.SelectCell(static_cast<int>(wParam) + 1, 0, true);
    return 0;
}
