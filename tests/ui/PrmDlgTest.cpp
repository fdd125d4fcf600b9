// The retrieval parameters dialog, offscreen, with real grids and synthetic
// mouse and key events.
#include "retrieval/ParamEntry.h"
#include "ui/CFocusRecordTarget.h"
#include "ui/CPrmDlg.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Records the requests it gets; a QObject, as the main window is.
class FocusTarget : public QWidget, public CFocusRecordTarget {
public:
    // Keeps each request in calls and, if log is set, in that outside list too. calls goes away
    // with the target, so a test that destroys the target has to look at log to see whether a
    // request still came through.
    int OnFocusRecordRow(intptr_t wParam, intptr_t lParam) override
    {
        calls.emplace_back(wParam, lParam);
        if (log)
            log->emplace_back(wParam, lParam);
        return 0;
    }
    // Requests in the order of their arrival, as (wParam, lParam). The dialog sends the record's
    // number and 0, so a click on record 17 gives {17, 0}.
    std::vector<std::pair<intptr_t, intptr_t>> calls;
    std::vector<std::pair<intptr_t, intptr_t>>* log = nullptr; // outlives the target
};

// A target that is no QObject.
class PlainTarget : public CFocusRecordTarget {
public:
    int OnFocusRecordRow(intptr_t wParam, intptr_t) override
    {
        calls.push_back(wParam);
        return 0;
    }
    std::vector<intptr_t> calls;
};

// Builds the records that a dialog edits. The dialog gets plain pointers to them and OK writes
// through these, so the records have to outlive the dialog; the fixture owns them until the test
// ends.
class PrmDlgTest : public ::testing::Test {
protected:
    // Appends a record that has its number but default settings: the parameters read as zeros and
    // the nine range values as -1. The dialog lists records in the order of these calls, so after
    // Add(4) and Add(17) record 17 is in grid row 2, whatever its nGridRow says.
    _PARAM_ENTRY* Add(int position)
    {
        m_owned.push_back(std::make_unique<_PARAM_ENTRY>());
        _PARAM_ENTRY* e = m_owned.back().get();
        e->nRecord = position;
        e->nGridRow = position + 1;
        entries.push_back(e);
        return e;
    }
    // A record with settings of its own, as the defaults block gives them.
    _PARAM_ENTRY* AddWithSettings(int position)
    {
        _PARAM_ENTRY* e = Add(position);
        e->param.nr = 1500;
        e->param.p = 50.0;
        e->param.teta = 10.0;
        // Stored in plain units while the grid's captions carry the E-8: 1.5e-8 is shown as
        // 1.500000, and the 0.25e-8 below as 0.250000.
        e->param.br = 1.5e-8;
        e->param.dbr = 0.25e-8;
        e->param.fi = 0.3;
        return e;
    }

    // Whether an in-place editor of the grid is open (a closed one is
    // hidden until it is deleted).
    static bool EditorOpen(const CGridCtrl* g)
    {
        // The property tells a cell editor from other line edits in the grid; where it is not set,
        // toBool() gives false.
        for (const QLineEdit* e : g->findChildren<QLineEdit*>())
            if (e->property("orvCellEditor").toBool() && e->isVisible())
                return true;
        return false;
    }

    // Types text into a cell through its in-place editor and ends the edit
    // with a key (Enter unless told).
    static void TypeIntoCell(CGridCtrl* g, int row, int col, const QString& text, int endKey = Qt::Key_Return)
    {
        // A failed ASSERT leaves this helper and not the test that called it, so the test goes on
        // with the cell unedited. ASSERT also needs a function that returns void.
        ASSERT_TRUE(g->EditCell(row, col)) << row << "," << col;
        QLineEdit* edit = nullptr;
        for (QLineEdit* e : g->findChildren<QLineEdit*>())
            if (e->property("orvCellEditor").toBool() && e->isVisible())
                edit = e;
        ASSERT_NE(edit, nullptr);
        // With the old text selected, the first key replaces it. The text is sent as single key
        // presses, so a digits-only cell can refuse some of them: "-7x12" arrives there as "712".
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key(endKey));
        QApplication::processEvents();
        EXPECT_FALSE(EditorOpen(g));
    }

    // Grid rows and columns count the fixed ones and the model's do not: with one of each, grid
    // cell (2, 3) is model index (1, 2). A fixed cell would give an invalid index and an empty
    // rectangle, so header clicks have to go to the header views instead.
    static QPoint CellCentre(CGridCtrl* g, int row, int col)
    {
        return g->visualRect(g->model()->index(row - g->GetFixedRowCount(), col - g->GetFixedColumnCount()))
            .center();
    }

    // The table view gets its cell clicks through the viewport, and the point is in the viewport's
    // coordinates. A row that is scrolled out of view has to be scrolled in first.
    static void ClickCell(CGridCtrl* g, int row, int col)
    {
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, CellCentre(g, row, col));
    }

    static void Show(CPrmDlg& dlg)
    {
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }

    // What the dialog is given: entry i is shown in grid row i + 1 of both grids.
    std::vector<_PARAM_ENTRY*> entries;

private:
    // The records are held by pointer, so their addresses stay the same as the vector grows.
    // Clearing entries frees none of them.
    std::vector<std::unique_ptr<_PARAM_ENTRY>> m_owned;
};

// Column 0, the record's number, is included, so a row of the upper grid gives 7 texts and one of
// the lower grid 10.
std::vector<QString> RowTexts(const CGridCtrl* g, int row)
{
    std::vector<QString> t;
    for (int c = 0; c < g->GetColumnCount(); ++c)
        t.push_back(g->GetItemText(row, c));
    return t;
}

TEST_F(PrmDlgTest, OpensWithTemplateGridsHeadersAndFormats)
{
    AddWithSettings(4);
    Add(17);
    CPrmDlg dlg(entries);
    EXPECT_EQ(dlg.GetDlgItem(1047), dlg.UpperGrid());
    EXPECT_EQ(dlg.GetDlgItem(1048), dlg.LowerGrid());
    EXPECT_EQ(dlg.GetDlgItem(1), dlg.OkButton());
    EXPECT_EQ(dlg.GetDlgItem(2), dlg.CancelButton());
    EXPECT_EQ(dlg.OkButton()->text(), "OK");
    EXPECT_EQ(dlg.CancelButton()->text(), "Cancel");

    CGridCtrl* up = dlg.UpperGrid();
    CGridCtrl* low = dlg.LowerGrid();
    EXPECT_EQ(up->GetRowCount(), 3);
    EXPECT_EQ(low->GetRowCount(), 3);
    EXPECT_EQ(up->GetColumnCount(), 7);
    EXPECT_EQ(low->GetColumnCount(), 10);
    for (CGridCtrl* g : {up, low}) {
        EXPECT_EQ(g->GetFixedRowCount(), 1);
        EXPECT_EQ(g->GetFixedColumnCount(), 1);
        EXPECT_TRUE(g->GetListMode());
        EXPECT_FALSE(g->GetColumnResize());
        EXPECT_EQ(g->GetAutoSizeStyle(), GVS_BOTH);
        EXPECT_EQ(g->selectionMode(), QAbstractItemView::SingleSelection);
        // The arguments say whether the row and the column are fixed. Either one makes the font
        // bold, so the record numbers in column 0 are bold like the captions.
        EXPECT_EQ(g->GetDefaultCellFont(true, false).weight(), QFont::Bold);
        EXPECT_EQ(g->GetDefaultCellFont(true, true).weight(), QFont::Bold);
        EXPECT_EQ(g->GetDefaultCellFont(false, true).weight(), QFont::Bold);
        EXPECT_EQ(g->GetDefaultCellFont(false, false).weight(), QFont::Normal);
        EXPECT_EQ(g->GetItemText(0, 0), "");
        EXPECT_EQ(g->GetItemText(1, 0), "4");
        EXPECT_EQ(g->GetItemText(2, 0), "17");
        for (int c = 1; c < g->GetColumnCount(); ++c)
            EXPECT_EQ(g->GetItemFormat(0, c), unsigned(DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX |
                                                       DT_END_ELLIPSIS))
                << c;
        for (int r = 1; r < 3; ++r)
            for (int c = 0; c < g->GetColumnCount(); ++c) {
                EXPECT_EQ(g->GetItemFormat(r, c),
                          unsigned(DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS));
                // Tests the one bit, so other state flags of the cell do not matter. Column 0 is
                // part of the loop and is not marked read-only either.
                EXPECT_EQ(g->GetItemState(r, c) & GVIS_READONLY, 0u);
            }
    }
    EXPECT_EQ(RowTexts(up, 0), (std::vector<QString>{"", " Ref Point ", " Lidar Ratio ", " LR Error ",
                                                     " Ref Backs (E-8) ", " RB RMS (E-8) ", " MS Error "}));
    EXPECT_EQ(RowTexts(low, 0), (std::vector<QString>{"", "  N1  ", "  N2  ", "   P   ", "  N1  ", "  N2  ",
                                                      "   P   ", "  N1  ", "  N2  ", "   P   "}));
    EXPECT_EQ(RowTexts(up, 1), (std::vector<QString>{"4", "1500", "50.000000", "10.000000", "1.500000",
                                                     "0.250000", "0.300000"}));
    // A fresh entry's block is all zeros.
    EXPECT_EQ(RowTexts(up, 2), (std::vector<QString>{"17", "0", "0.000000", "0.000000", "0.000000",
                                                     "0.000000", "0.000000"}));

    // The three triples: own backgrounds, N1 and N2 digits-only cells.
    const QColor backgrounds[3] = {QColor(250, 250, 200), QColor(200, 250, 250), QColor(250, 200, 200)};
    for (int c = 1; c < 10; ++c) {
        // (c - 1) / 3 gives the triple: columns 1 to 3 have colour 0, 4 to 6 colour 1 and 7 to 9
        // colour 2. (c - 1) % 3 is 2 for columns 3, 6 and 9, the P cells, which accept more than
        // digits.
        EXPECT_EQ(low->GetItemBkColour(1, c), backgrounds[(c - 1) / 3]) << c;
        EXPECT_EQ(low->IsIntegerCell(1, c), (c - 1) % 3 != 2) << c;
    }
    for (int c = 1; c < 7; ++c)
        EXPECT_FALSE(up->IsIntegerCell(1, c)) << c;

    for (CShadeButtonST* b : {dlg.OkButton(), dlg.CancelButton()}) {
        EXPECT_TRUE(b->HasShade());
        EXPECT_EQ(b->GetShadeType(), 8);
        EXPECT_EQ(b->GetGranularity(), 0);
        EXPECT_EQ(b->GetHighlight(), 25);
        EXPECT_EQ(b->GetColoring(), 5);
        EXPECT_EQ(b->GetShadeColor(), QColor(55, 55, 255));
    }
    EXPECT_EQ(dlg.OkButton()->GetIconId(), 136);
    EXPECT_EQ(dlg.CancelButton()->GetIconId(), 135);

    // Auto-sized: every column holds its widest text.
    const QFontMetrics bold(up->GetDefaultCellFont(true, false));
    // The caption has to be measured in the bold header font, as the normal one could come out
    // narrower and let a clipped caption pass.
    EXPECT_GE(up->GetColumnWidth(4), bold.horizontalAdvance(" Ref Backs (E-8) "));
}

TEST_F(PrmDlgTest, FreshlyMarkedRecordShowsMinusOneInEveryTriple)
{
    Add(0);
    Add(9);
    CPrmDlg dlg(entries);
    // The nine -1 defaults come out in two formats: N1 and N2 as whole numbers, P with one
    // decimal.
    for (int r = 1; r <= 2; ++r)
        EXPECT_EQ(RowTexts(dlg.LowerGrid(), r),
                  (std::vector<QString>{r == 1 ? "0" : "9", "-1", "-1", "-1.0", "-1", "-1", "-1.0", "-1", "-1",
                                        "-1.0"}));
}

TEST_F(PrmDlgTest, LowerCellTextsTruncateTowardZero)
{
    _PARAM_ENTRY e;
    e.range = {12.9, -3.7, 12.75, 0.0, 1e12, -2.25, std::nan(""), -1e12, 3.04};
    // N1 and N2 lose their fraction, so 12.9 gives 12 and -3.7 gives -3. Values beyond an int stop
    // at its limits, as 1e12 does at 2147483647, and NaN becomes 0. P is rounded to one decimal
    // instead; 12.75 and -2.25 are exact halves in binary and go to the even digit, 12.8 and -2.2.
    EXPECT_EQ(CPrmDlg::LowerCellTexts(e),
              (std::vector<QString>{"12", "-3", "12.8", "0", "2147483647", "-2.2", "0", "-2147483648", "3.0"}));
    // Range values cut short read as unused.
    e.range.resize(2);
    // Two values are left, so the ninth text has no value behind it and shows the default.
    EXPECT_EQ(CPrmDlg::LowerCellTexts(e)[8], "-1.0");
    CPrmDlg::StoreLowerCellTexts(std::vector<QString>(9, "5"), e);
    // Storing nine texts brings the shortened vector back to nine values.
    EXPECT_EQ(e.range, std::vector<double>(9, 5.0));
}

// Typed text -> what OK stores -> what reopening shows.
struct CellCase {
    bool upper;
    int col;
    const char* typed;
    const char* shownAfterEdit; // what the cell holds once the editor closed
    // In the record's own units, so columns 4 and 5 of the upper grid expect the typed number
    // times 1e-8.
    double stored;
    const char* reopened;
};

// Finds the field behind a grid column, so that one table of cases can serve both grids. Column 0
// has no field: in the lower grid it would index before the start of range. In the upper grid a
// column outside 1 to 5 reads fi.
double StoredValue(const _PARAM_ENTRY& e, bool upper, int col)
{
    if (!upper)
        return e.range[size_t(col - 1)];
    switch (col) {
    case 1: return e.param.nr;
    case 2: return e.param.p;
    case 3: return e.param.teta;
    case 4: return e.param.br;
    case 5: return e.param.dbr;
    default: return e.param.fi;
    }
}

TEST_F(PrmDlgTest, OkStoresTypedCellsByTheirLeadingDigitsAndReopeningShowsThem)
{
    // Two steps can change a text. N1 and N2 cells drop characters while they are typed, so "9.5"
    // is 95 even before OK. The other cells keep the text, and OK reads the number at its start:
    // "123.9abc" is stored as 123, and "abc" as 0.
    const CellCase cases[] = {
        {true, 4, "2.5", "2.5", 2.5e-8, "2.500000"},            // " Ref Backs (E-8) "
        {true, 5, "0.75", "0.75", 0.75e-8, "0.750000"},         // " RB RMS (E-8) "
        {true, 1, "123.9abc", "123.9abc", 123, "123"},          // " Ref Point ", as an integer
        {true, 2, "abc", "abc", 0, "0.000000"},                 // no number: 0
        {true, 3, "1.5e1", "1.5e1", 15, "15.000000"},
        {true, 6, "-0.125x", "-0.125x", -0.125, "-0.125000"},
        {false, 1, "-7x12", "712", 712, "712"},                 // N1: digits only
        {false, 2, "450", "450", 450, "450"},
        {false, 3, "12.7", "12.7", 12.7, "12.7"},               // P keeps its decimal
        {false, 5, "9.5", "95", 95, "95"},                      // N2 of the second triple
        {false, 9, "abc", "abc", 0, "0.0"},
    };
    for (const CellCase& k : cases) {
        SCOPED_TRACE(std::string(k.upper ? "upper " : "lower ") + std::to_string(k.col) + " '" + k.typed + "'");
        // Each case starts with fresh records, so a value stored by the case before cannot make
        // this one pass. The old records stay alive in m_owned.
        entries.clear();
        AddWithSettings(3);
        _PARAM_ENTRY* e = AddWithSettings(8);
        {
            CPrmDlg dlg(entries);
            Show(dlg);
            CGridCtrl* g = k.upper ? dlg.UpperGrid() : dlg.LowerGrid();
            // Row 2 is record 8, the second entry; record 3 in row 1 is left alone and checked
            // afterwards.
            TypeIntoCell(g, 2, k.col, k.typed);
            EXPECT_EQ(g->GetItemText(2, k.col), k.shownAfterEdit);
            EXPECT_TRUE(dlg.isVisible()); // Enter ended the edit, not the dialog
            QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            EXPECT_FALSE(dlg.isVisible());
        }
        EXPECT_DOUBLE_EQ(StoredValue(*e, k.upper, k.col), k.stored);
        // The other record was stored from its unchanged cells.
        EXPECT_DOUBLE_EQ(entries[0]->param.br, 1.5e-8);
        // OK wrote this record as well. Its -1 and -1.0 texts read back to exactly -1, so an
        // untouched record does not change.
        EXPECT_EQ(entries[0]->range, std::vector<double>(9, -1.0));
        // A new dialog formats the stored numbers and knows nothing of the typed text: "2.5" comes
        // back as "2.500000".
        CPrmDlg again(entries);
        EXPECT_EQ((k.upper ? again.UpperGrid() : again.LowerGrid())->GetItemText(2, k.col), k.reopened);
    }
}

TEST_F(PrmDlgTest, OkStoresEveryCellAsShown)
{
    // OK writes every cell back, so a value with more decimals than "%f"
    // shows is stored as shown.
    _PARAM_ENTRY* e = AddWithSettings(1);
    e->param.p = 1.23456789;
    // Shown in units of E-8 this is 0.33333333, cut to six decimals as 0.333333, and that is what
    // OK reads back. In the same way 7.77 below is shown and stored as 7.8.
    e->param.br = 3.3333333e-9;
    e->range[2] = 7.77;
    CPrmDlg dlg(entries);
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(e->param.p, 1.234568);
    EXPECT_DOUBLE_EQ(e->param.br, 0.333333e-8);
    EXPECT_DOUBLE_EQ(e->range[2], 7.8);
    EXPECT_EQ(e->param.nr, 1500);
    EXPECT_DOUBLE_EQ(e->param.fi, 0.3);
    EXPECT_DOUBLE_EQ(e->range[0], -1.0);
}

TEST_F(PrmDlgTest, EscEnterAndDeleteNeitherCloseTheDialogNorClearCells)
{
    AddWithSettings(2);
    Add(5);
    CPrmDlg dlg(entries);
    Show(dlg);
    CGridCtrl* up = dlg.UpperGrid();
    // Puts the focus on a filled cell, so that Delete would have something to clear and Enter
    // something to open.
    ClickCell(up, 1, 2);
    up->setFocus();
    // Each key goes to the grids, the buttons and the dialog itself, since any of them could
    // handle it or pass it on to its parent.
    for (QWidget* w : std::vector<QWidget*>{up, dlg.LowerGrid(), dlg.OkButton(), dlg.CancelButton(), &dlg}) {
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Delete}) {
            QTest::keyClick(w, key);
            QApplication::processEvents();
            EXPECT_TRUE(dlg.isVisible()) << w->metaObject()->className() << " key " << key;
            EXPECT_FALSE(EditorOpen(up)) << key;
        }
    }
    EXPECT_EQ(up->GetItemText(1, 2), "50.000000");
    EXPECT_EQ(up->GetItemText(1, 1), "1500");

    // Digits typed after the -1 an N1 cell starts with: the edit ends with
    // Enter and keeps the sign (only typed characters are restricted).
    CGridCtrl* low = dlg.LowerGrid();
    ASSERT_TRUE(low->EditCell(2, 4));
    QLineEdit* n1 = nullptr;
    for (QLineEdit* e : low->findChildren<QLineEdit*>())
        if (e->isVisible())
            n1 = e;
    ASSERT_NE(n1, nullptr);
    // Placing the cursor also drops a selection; with the text selected, the first digit would
    // replace the -1. At the end, 5 is added and the typed minus and point are refused, which
    // gives -15.
    n1->setCursorPosition(n1->text().size());
    QTest::keyClicks(n1, "5-.");
    QTest::keyClick(n1, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(EditorOpen(low));
    EXPECT_EQ(low->GetItemText(2, 4), "-15");
    EXPECT_TRUE(dlg.isVisible());

    // Esc in the editor cancels the edit; the dialog stays.
    TypeIntoCell(up, 1, 2, "77", Qt::Key_Escape);
    EXPECT_EQ(up->GetItemText(1, 2), "50.000000");
    EXPECT_TRUE(dlg.isVisible());
    // Delete inside the editor edits its text.
    ASSERT_TRUE(up->EditCell(1, 1));
    QLineEdit* edit = nullptr;
    for (QLineEdit* e : up->findChildren<QLineEdit*>())
        if (e->isVisible())
            edit = e;
    ASSERT_NE(edit, nullptr);
    // Again no selection may be left: Delete then removes just the leading 1, and 1500 becomes
    // 500.
    edit->setCursorPosition(0);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(up->GetItemText(1, 1), "500");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(entries[0]->param.nr, 1500); // nothing stored before OK
}

TEST_F(PrmDlgTest, CancelAfterEditsChangesNoRecord)
{
    AddWithSettings(2);
    AddWithSettings(6);
    // Copies taken before the dialog exists, because entries points at the very records it could
    // change.
    std::vector<_PARAM> blocks;
    std::vector<std::vector<double>> ranges;
    for (const _PARAM_ENTRY* e : entries) {
        blocks.push_back(e->param);
        ranges.push_back(e->range);
    }
    {
        CPrmDlg dlg(entries);
        Show(dlg);
        // The four edits cover both grids and both records, so an edit that wrote straight into a
        // record would show up below.
        TypeIntoCell(dlg.UpperGrid(), 1, 1, "99");
        TypeIntoCell(dlg.UpperGrid(), 2, 4, "7.5");
        TypeIntoCell(dlg.LowerGrid(), 2, 3, "3.3");
        TypeIntoCell(dlg.LowerGrid(), 1, 7, "40");
        EXPECT_EQ(dlg.UpperGrid()->GetItemText(1, 1), "99");
        QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_FALSE(dlg.isVisible());
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        // Compares the whole block byte by byte, so a field that the test does not name is covered
        // too.
        EXPECT_EQ(std::memcmp(&entries[i]->param, &blocks[i], sizeof(_PARAM)), 0) << i;
        EXPECT_EQ(entries[i]->range, ranges[i]) << i;
    }
    CPrmDlg again(entries);
    EXPECT_EQ(again.UpperGrid()->GetItemText(1, 1), "1500");
    EXPECT_EQ(again.LowerGrid()->GetItemText(2, 3), "-1.0");
}

TEST_F(PrmDlgTest, RowClickMovesTheLowerFocusAndPostsThePosition)
{
    // Numbers that differ from the grid rows 1 to 3, so a request that carries the row instead of
    // the number fails.
    Add(4);
    Add(17);
    Add(250);
    FocusTarget target;
    CPrmDlg dlg(entries, nullptr, &target);
    Show(dlg);

    ClickCell(dlg.UpperGrid(), 2, 3);
    // The lower grid's focus moves within the click itself, while the request waits for the event
    // loop.
    EXPECT_EQ(dlg.LowerGrid()->GetFocusRow(), 2);
    EXPECT_TRUE(target.calls.empty()); // posted: not before the event loop runs
    QApplication::processEvents();
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0], (std::pair<intptr_t, intptr_t>{17, 0}));

    // The record's number, not its row: a click on row 3's fixed cell.
    QHeaderView* rows = dlg.UpperGrid()->verticalHeader();
    // The fixed column is the vertical header, with a viewport of its own. Its sections count
    // without the header row, so section 2 is grid row 3, record 250.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                      QPoint(rows->width() / 2, rows->sectionViewportPosition(2) + rows->sectionSize(2) / 2));
    QApplication::processEvents();
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[1].first, 250);
    EXPECT_EQ(dlg.LowerGrid()->GetFocusRow(), 3);

    // The header row asks for nothing.
    QHeaderView* cols = dlg.UpperGrid()->horizontalHeader();
    QTest::mouseClick(cols->viewport(), Qt::LeftButton, {},
                      QPoint(cols->sectionViewportPosition(1) + 5, cols->height() / 2));
    // Without this, a request that was wrongly posted would still be waiting and the unchanged
    // count would prove nothing.
    QApplication::processEvents();
    EXPECT_EQ(target.calls.size(), 2u);

    // A click on the lower grid asks for nothing either.
    ClickCell(dlg.LowerGrid(), 1, 1);
    QApplication::processEvents();
    EXPECT_EQ(target.calls.size(), 2u);
}

TEST_F(PrmDlgTest, RequestToAVanishedTargetIsDropped)
{
    Add(4);
    Add(17);
    std::vector<std::pair<intptr_t, intptr_t>> log;
    auto target = std::make_unique<FocusTarget>();
    // The target's own list is destroyed with it, so this outside one has to show that nothing was
    // delivered.
    target->log = &log;
    CPrmDlg dlg(entries, nullptr, target.get());
    Show(dlg);
    ClickCell(dlg.UpperGrid(), 1, 1);
    // The click has already posted the request, so it is pending while its receiver goes away.
    target.reset(); // gone before the event loop delivers the request
    QApplication::processEvents();
    EXPECT_TRUE(log.empty());
    // and the dialog goes on working
    ClickCell(dlg.UpperGrid(), 2, 1);
    QApplication::processEvents();
    EXPECT_TRUE(log.empty());
    // The target is gone, but the part of the click that stays inside the dialog still works.
    EXPECT_EQ(dlg.LowerGrid()->GetFocusRow(), 2);
}

TEST_F(PrmDlgTest, ParentOrPlainTargetGetsTheRequest)
{
    Add(33);
    {
        FocusTarget parent;
        // With no target given, the parent takes the requests if it is one. It is declared before
        // the dialog so that the dialog is destroyed first; a parent that ended first would delete
        // a child that lives on the stack.
        CPrmDlg dlg(entries, &parent);
        Show(dlg);
        ClickCell(dlg.UpperGrid(), 1, 2);
        EXPECT_TRUE(parent.calls.empty());
        QApplication::processEvents();
        ASSERT_EQ(parent.calls.size(), 1u);
        EXPECT_EQ(parent.calls[0].first, 33);
    }
    // Without QObject there is no sign when the target ends, so it is declared first and outlives
    // the dialog.
    PlainTarget plain;
    CPrmDlg dlg(entries, nullptr, &plain);
    Show(dlg);
    ClickCell(dlg.UpperGrid(), 1, 2);
    // A plain target is also called from the event loop and not from within the click.
    EXPECT_TRUE(plain.calls.empty());
    QApplication::processEvents();
    EXPECT_EQ(plain.calls, std::vector<intptr_t>{33});
}

TEST(PrmDlgLayout, Arithmetic)
{
    const QRect work(0, 0, 1600, 1000);
    // The sizes are those of the upper grid, the lower grid and a button. The 4 is the frame at
    // each side, the 30 the part of the window above the client area, and the 17 the thickness of
    // a scroll bar.
    const PRMDLG_LAYOUT l = CPrmDlg::ComputeLayout(QSize(500, 100), QSize(400, 90), QSize(92, 44), 4, 30, work, 17);
    EXPECT_EQ(l.upper, QRect(10, 10, 500, 100));
    // The gaps are 10: the lower grid starts at 10 + 100 + 10 = 120, and the second button at 10 +
    // 44 + 10 = 64. The buttons start 24 right of the wider grid's width, at 524.
    EXPECT_EQ(l.lower, QRect(10, 120, 400, 90));
    EXPECT_EQ(l.ok, QRect(524, 10, 92, 44));
    EXPECT_EQ(l.cancel, QRect(524, 64, 92, 44));
    // window 500 + 8 + 30 + 92 + 4 = 634 wide, 30 + 100 + 30 + 90 + 8 = 258 high
    EXPECT_EQ(l.frame.size(), QSize(634, 258));
    // The window less its frame: 634 - 2 * 4 = 626 and 258 - 30 - 4 = 224.
    EXPECT_EQ(l.client, QSize(626, 224));
    EXPECT_EQ(l.frame.center(), work.center());
    EXPECT_FALSE(l.upperScrolls);
    EXPECT_FALSE(l.lowerScrolls);

    // Without a frame (offscreen) the client area is the whole window.
    const PRMDLG_LAYOUT bare = CPrmDlg::ComputeLayout(QSize(500, 100), QSize(400, 90), QSize(92, 44), 0, 0,
                                                      QRect(100, 50, 800, 600), 17);
    // The same width as with a frame, but 4 more in height: the 8 below the lower grid is part of
    // the window's height, and the frame's lower edge is taken out of it.
    EXPECT_EQ(bare.client, QSize(626, 228));
    EXPECT_EQ(bare.frame.size(), QSize(626, 228));
    EXPECT_EQ(bare.frame.center(), QRect(100, 50, 800, 600).center());

    // A lower grid wider than the upper one keeps the buttons clear of it.
    const PRMDLG_LAYOUT wide = CPrmDlg::ComputeLayout(QSize(300, 60), QSize(450, 60), QSize(92, 44), 4, 30, work, 17);
    EXPECT_EQ(wide.ok.left(), 450 + 24);
    // QRect::right() is the last column inside the rectangle, so the first free one is right() +
    // 1. The same holds for bottom() below.
    EXPECT_GE(wide.ok.left(), wide.lower.right() + 1);
    EXPECT_EQ(wide.client.width(), 450 + 30 + 92 + 4);
    // and the client area always holds both buttons
    EXPECT_GE(wide.client.height(), wide.cancel.bottom() + 1);
}

TEST(PrmDlgLayout, GridsThatDoNotFitAreCutToTheWorkAreaAndScroll)
{
    const QRect work(0, 0, 1280, 800);
    const PRMDLG_LAYOUT l =
        CPrmDlg::ComputeLayout(QSize(600, 4024), QSize(500, 4024), QSize(92, 44), 4, 30, work, 17);
    EXPECT_TRUE(l.upperScrolls);
    EXPECT_TRUE(l.lowerScrolls);
    EXPECT_EQ(l.frame.height(), 800); // stops at the work area's height
    EXPECT_TRUE(work.contains(l.frame));
    // What is left for the two grids together: 800 less the 30 on top and the 38 of gaps makes
    // 732, against the 8048 they ask for.
    EXPECT_EQ(l.upper.height() + l.lower.height(), 800 - 30 - 38);
    EXPECT_EQ(l.upper.width(), 600 + 17); // room for the vertical scroll bar
    EXPECT_EQ(l.lower.top(), l.upper.height() + 20);
    // The buttons move along with the scroll bar: 600 + 17 = 617, and 24 more.
    EXPECT_EQ(l.ok.left(), 617 + 24);

    // Too wide for the work area: cut to it, with a horizontal scroll bar.
    const PRMDLG_LAYOUT w = CPrmDlg::ComputeLayout(QSize(3000, 100), QSize(400, 90), QSize(92, 44), 4, 30, work, 17);
    // The flag covers both directions: here the width is cut, and the 17 goes to the height for
    // the horizontal bar. The lower grid fits and keeps its size.
    EXPECT_TRUE(w.upperScrolls);
    EXPECT_FALSE(w.lowerScrolls);
    EXPECT_EQ(w.frame.width(), 1280);
    EXPECT_EQ(w.upper.height(), 100 + 17);
    EXPECT_TRUE(work.contains(w.frame));
}

TEST_F(PrmDlgTest, LayoutOfTheDialogAtAGivenWorkArea)
{
    AddWithSettings(4);
    Add(17);
    Add(250);
    CPrmDlg dlg(entries);
    const QRect work(0, 0, 1600, 1000);
    // Passes the frame's measures in, so the result does not depend on the frame of the platform
    // the test runs on.
    dlg.ArrangeControls(work, 4, 30);
    CGridCtrl* up = dlg.UpperGrid();
    CGridCtrl* low = dlg.LowerGrid();
    // A grid needs 4 more than its contents in each direction. The sizes are read from the grids
    // because they depend on the fonts installed.
    const int wu = up->GetVirtualWidth() + 4, hu = up->GetVirtualHeight() + 4;
    const int wl = low->GetVirtualWidth() + 4, hl = low->GetVirtualHeight() + 4;
    // The positions below use wu as the wider of the two, so with another shape they would be
    // wrong and the test has to stop here.
    ASSERT_GE(wu, wl); // the usual shape: the six settings are wider than the triples
    EXPECT_EQ(up->geometry(), QRect(10, 10, wu, hu));
    EXPECT_EQ(low->geometry(), QRect(10, hu + 20, wl, hl));
    const QSize button = dlg.OkButton()->size();
    EXPECT_EQ(dlg.OkButton()->pos(), QPoint(wu + 24, 10));
    EXPECT_EQ(dlg.CancelButton()->pos(), QPoint(wu + 24, button.height() + 20));
    EXPECT_EQ(dlg.CancelButton()->size(), button);
    // The window's size less its frame, 8 in width and 34 in height. The 4 in the width and the 8
    // in the height are the margins at the far edges.
    EXPECT_EQ(dlg.size(), QSize(wu + 30 + button.width() + 4, 30 + hu + 30 + hl + 8 - 30 - 4));
    QRect frame(QPoint(0, 0), dlg.size() + QSize(8, 34));
    frame.moveCenter(work.center());
    EXPECT_EQ(dlg.pos(), frame.topLeft()); // the window, frame included, is centred
}

TEST_F(PrmDlgTest, ThreeRecordsShowWholeAndSaveAPicture)
{
    // Values of up to four digits and with decimals make the lower columns wider than the -1
    // defaults would, while the second record keeps those defaults.
    AddWithSettings(4)->range = {120, 480, 30.5, 500, 900, 45, 1000, 1800, 60.2};
    AddWithSettings(17);
    Add(250);
    CPrmDlg dlg(entries);
    Show(dlg);
    const QRect client = dlg.rect();
    for (CGridCtrl* g : {dlg.UpperGrid(), dlg.LowerGrid()}) {
        EXPECT_FALSE(g->verticalScrollBar()->isVisible());
        EXPECT_FALSE(g->horizontalScrollBar()->isVisible());
        const int lastCol = g->GetColumnCount() - 2; // model columns: without the fixed one
        EXPECT_LE(g->columnViewportPosition(lastCol) + g->columnWidth(lastCol), g->viewport()->width());
        EXPECT_LE(g->rowViewportPosition(2) + g->rowHeight(2), g->viewport()->height());
        EXPECT_TRUE(client.contains(g->geometry()));
        // every text fits its column
        for (int r = 0; r < g->GetRowCount(); ++r)
            for (int c = 0; c < g->GetColumnCount(); ++c) {
                // Row 0 and column 0 are drawn bold, so each text is measured in the font of its
                // own cell.
                const QFontMetrics fm(g->GetDefaultCellFont(r == 0, c == 0));
                EXPECT_LE(fm.horizontalAdvance(g->GetItemText(r, c)), g->GetColumnWidth(c)) << r << "," << c;
            }
    }
    for (QWidget* b : {static_cast<QWidget*>(dlg.OkButton()), static_cast<QWidget*>(dlg.CancelButton())}) {
        EXPECT_TRUE(client.contains(b->geometry()));
        EXPECT_FALSE(b->geometry().intersects(dlg.UpperGrid()->geometry()));
        EXPECT_FALSE(b->geometry().intersects(dlg.LowerGrid()->geometry()));
    }
    const QByteArray dir = qgetenv("ORV_SHOT_DIR");
    // The picture is written when the variable names a folder; a run without it leaves no file
    // behind.
    if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        EXPECT_TRUE(dlg.grab().save(QString::fromLocal8Bit(dir) + "/prmdlg.png"));
    }
}

TEST_F(PrmDlgTest, ManyRecordsFitTheWorkAreaAndTheLastIsReachable)
{
    // Grid row r holds record 3 * (r - 1), so row 200 is record 597 and a row number cannot pass
    // for a record number.
    for (int i = 0; i < 200; ++i)
        Add(i * 3);
    FocusTarget target;
    CPrmDlg dlg(entries, nullptr, &target);
    const QRect work(0, 0, 1280, 800);
    dlg.ArrangeControls(work, 4, 30);
    EXPECT_LE(dlg.height() + 34, 800);
    EXPECT_TRUE(work.contains(QRect(dlg.pos(), dlg.size() + QSize(8, 34))));
    Show(dlg);
    CGridCtrl* up = dlg.UpperGrid();
    CGridCtrl* low = dlg.LowerGrid();
    EXPECT_LT(up->height(), up->GetVirtualHeight());
    EXPECT_TRUE(up->verticalScrollBar()->isVisible());
    // The grid was widened by the vertical bar. Had the bar taken its space from the columns, a
    // horizontal one would appear as well.
    EXPECT_FALSE(up->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(low->verticalScrollBar()->isVisible());

    // Scrolled to the end, the upper grid shows the last record; a click on
    // it brings the lower grid's row of that record into view.
    up->verticalScrollBar()->setValue(up->verticalScrollBar()->maximum());
    QApplication::processEvents();
    const int last = 199; // model row of grid row 200
    EXPECT_GE(up->rowViewportPosition(last), 0);
    EXPECT_LE(up->rowViewportPosition(last) + up->rowHeight(last), up->viewport()->height());
    // Scrolling the upper grid leaves the lower one where it was. This has to hold before the
    // click, or the checks after it would not show that the click did the scrolling.
    EXPECT_GE(low->rowViewportPosition(last), low->viewport()->height()); // below the lower grid's view
    EXPECT_EQ(up->GetItemText(200, 0), "597");
    ClickCell(up, 200, 2);
    QApplication::processEvents();
    EXPECT_EQ(low->GetFocusRow(), 200);
    // Both edges are checked: the row is neither above the view nor cut off at its bottom.
    EXPECT_GE(low->rowViewportPosition(last), 0);
    EXPECT_LE(low->rowViewportPosition(last) + low->rowHeight(last), low->viewport()->height());
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].first, 597);
    const QByteArray dir = qgetenv("ORV_SHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        EXPECT_TRUE(dlg.grab().save(QString::fromLocal8Bit(dir) + "/prmdlg_many.png"));
    }
}

TEST_F(PrmDlgTest, OpensInsideTheScreenWorkArea)
{
    for (int i = 0; i < 120; ++i)
        Add(i);
    // Neither ArrangeControls nor show() is called here, so the constructor alone has to size and
    // place the dialog within the real screen.
    CPrmDlg dlg(entries);
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(work.contains(dlg.frameGeometry())) << work.width() << "x" << work.height();
}

} // namespace
