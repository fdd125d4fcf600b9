// The grid kit, offscreen: fixed header row and column, cell attributes,
// the in-place editor and the two notifications.
#include "tests/support/QtWait.h"
#include "ui/kit/CGridCtrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Note {
    int code, row, col;
    QString textAtNotify;
};

class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid.resize(600, 300);
        grid.SetFixedRowCount(1);
        grid.SetRowCount(4);
        grid.SetColumnCount(4);
        grid.SetFixedColumnCount(1);
        grid.SetListMode(true);
        grid.SetSingleRowSelection(true);
        for (int c = 1; c < 4; ++c)
            grid.SetItemText(0, c, QString("H%1").arg(c));
        for (int r = 1; r < 4; ++r) {
            grid.SetItemText(r, 0, QString::number(r - 1));
            for (int c = 1; c < 4; ++c)
                grid.SetItemText(r, c, QString("%1.%2").arg(r).arg(c));
        }
        QObject::connect(&grid, &CGridCtrl::GridNotify, [this](int code, int r, int c) {
            notes.push_back({code, r, c, grid.GetItemText(r, c)});
        });
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }

    QLineEdit* OpenEditor(int row, int col)
    {
        if (!grid.EditCell(row, col))
            return nullptr;
        return grid.findChild<QLineEdit*>();
    }

    // A cell of the view, in table coordinates (the headers not counted).
    QModelIndex Cell(int tableRow, int tableCol) const { return grid.model()->index(tableRow, tableCol); }

    CGridCtrl grid;
    std::vector<Note> notes;
};

} // namespace

TEST_F(GridTest, FixedRowAndColumnAreTheHeaders)
{
    EXPECT_EQ(grid.GetRowCount(), 4);
    EXPECT_EQ(grid.GetColumnCount(), 4);
    EXPECT_EQ(grid.model()->rowCount(), 3);
    EXPECT_EQ(grid.model()->columnCount(), 3);
    EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal).toString(), "H2");
    EXPECT_EQ(grid.model()->headerData(2, Qt::Vertical).toString(), "2");
    EXPECT_EQ(Cell(0, 0).data().toString(), "1.1");
    EXPECT_EQ(grid.GetItemText(3, 3), "3.3");
    EXPECT_TRUE(grid.GetItemState(0, 2) & GVIS_FIXED);
    EXPECT_TRUE(grid.GetItemState(2, 0) & GVIS_FIXED);
    EXPECT_FALSE(grid.GetItemState(2, 2) & GVIS_FIXED);
    // Outside the grid nothing is stored and nothing breaks.
    grid.SetItemText(9, 9, "x");
    EXPECT_EQ(grid.GetItemText(9, 9), "");
    // Shrinking to the header row keeps the header.
    grid.SetRowCount(1);
    EXPECT_EQ(grid.model()->rowCount(), 0);
    EXPECT_EQ(grid.GetItemText(0, 3), "H3");
}

TEST_F(GridTest, FormatStateBackgroundAndModifiedFlags)
{
    grid.SetItemFormat(1, 2, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    EXPECT_EQ(grid.GetItemFormat(1, 2), unsigned(DT_RIGHT | DT_VCENTER | DT_SINGLELINE));
    EXPECT_EQ(Cell(0, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    grid.SetItemFormat(1, 3, DT_CENTER | DT_VCENTER);
    EXPECT_EQ(Cell(0, 2).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignHCenter | Qt::AlignVCenter));

    grid.SetItemBkColour(2, 1, QColor(230, 250, 250));
    EXPECT_EQ(grid.GetItemBkColour(2, 1), QColor(230, 250, 250));
    EXPECT_FALSE(grid.GetItemBkColour(2, 2).isValid());

    grid.SetItemState(2, 2, GVIS_READONLY);
    EXPECT_TRUE(grid.GetItemState(2, 2) & GVIS_READONLY);
    EXPECT_FALSE(grid.EditCell(2, 2));
    EXPECT_FALSE(grid.EditCell(0, 1)); // header cells never edit
    EXPECT_FALSE(grid.EditCell(1, 0));

    EXPECT_FALSE(grid.GetModified());
    grid.SetModified(true, 3, 1);
    EXPECT_TRUE(grid.GetModified(3, 1));
    EXPECT_TRUE(grid.GetModified());
    grid.SetModified(false);
    EXPECT_FALSE(grid.GetModified());
    EXPECT_TRUE(grid.GetItemState(2, 2) & GVIS_READONLY); // other state bits stay
}

TEST_F(GridTest, IntegerEditorTakesDigitsAndNotifiesAfterStoring)
{
    grid.SetIntegerCell(2, 1);
    grid.SetItemText(2, 1, "");
    QLineEdit* edit = OpenEditor(2, 1);
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->property("orvCellEditor").toBool());
    QTest::keyClicks(edit, "1a2-3 ");
    EXPECT_EQ(edit->text(), "123");
    QTest::keyClick(edit, Qt::Key_Return);
    ORV_TRY_EQ(grid.GetItemText(2, 1), QString("123"));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, GVN_ENDLABELEDIT);
    EXPECT_EQ(notes[0].row, 2);
    EXPECT_EQ(notes[0].col, 1);
    EXPECT_EQ(notes[0].textAtNotify, "123"); // stored before the owner heard of it
    EXPECT_TRUE(grid.GetModified(2, 1));

    // A plain cell takes any text.
    edit = OpenEditor(2, 3);
    ASSERT_TRUE(edit);
    edit->setText("7x");
    QTest::keyClick(edit, Qt::Key_Return);
    ORV_TRY_EQ(grid.GetItemText(2, 3), QString("7x"));
    EXPECT_EQ(notes.size(), 2u);
}

TEST_F(GridTest, UnchangedOrCancelledEditSendsNothing)
{
    QLineEdit* edit = OpenEditor(1, 1);
    ASSERT_TRUE(edit);
    QTest::keyClick(edit, Qt::Key_Return); // same text
    QTest::qWait(20);
    edit = OpenEditor(1, 2);
    ASSERT_TRUE(edit);
    edit->setText("changed");
    QTest::keyClick(edit, Qt::Key_Escape); // cancelled
    QTest::qWait(20);
    EXPECT_EQ(grid.GetItemText(1, 2), "1.2");
    EXPECT_TRUE(notes.empty());
    EXPECT_FALSE(grid.GetModified());
}

TEST_F(GridTest, ClicksAndSelectionNotifyInGridCoordinates)
{
    grid.SelectCell(2, 0, true);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, NM_CLICK);
    EXPECT_EQ(notes[0].row, 2);
    EXPECT_EQ(notes[0].col, 0);
    EXPECT_EQ(grid.GetFocusRow(), 2);
    EXPECT_EQ(grid.currentIndex().row(), 1);
    EXPECT_TRUE(grid.selectionModel()->isSelected(Cell(1, 2))); // list mode selects the row

    grid.SelectCell(3, 0, false);
    EXPECT_EQ(notes.size(), 1u);
    EXPECT_EQ(grid.GetFocusRow(), 3);

    const QRect r = grid.visualRect(Cell(0, 1));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].row, 1);
    EXPECT_EQ(notes[1].col, 2);
}

TEST_F(GridTest, AutoSizeAndLastColumnWidening)
{
    grid.SetItemText(2, 2, "a much longer text than the others");
    grid.SetAutoSizeStyle(GVS_BOTH);
    grid.AutoSizeColumns();
    const QFontMetrics fm(grid.font());
    EXPECT_GE(grid.GetColumnWidth(2), fm.horizontalAdvance("a much longer text than the others"));
    EXPECT_LT(grid.GetColumnWidth(1), grid.GetColumnWidth(2));
    EXPECT_GT(grid.GetColumnWidth(0), 0);
    const int before = grid.GetVirtualWidth();
    ASSERT_LT(before, 560);
    grid.SetColumnWidth(3, 0); // a hidden last column: the one before it widens
    const int w2 = grid.GetColumnWidth(2);
    grid.ExpandLastColumn();
    EXPECT_EQ(grid.GetColumnWidth(3), 0);
    EXPECT_GT(grid.GetColumnWidth(2), w2);
    EXPECT_EQ(grid.GetVirtualWidth(), grid.width() - 2 * grid.frameWidth() -
                                          (grid.verticalScrollBar()->isVisible() ? grid.verticalScrollBar()->width() : 0));
    // Header-only measuring ignores the long data text.
    grid.SetAutoSizeStyle(GVS_HEADER);
    grid.AutoSizeColumn(2);
    EXPECT_LT(grid.GetColumnWidth(2), fm.horizontalAdvance("a much longer text than the others"));
}

TEST_F(GridTest, AutoSizeFindsTheWidestTextNotTheLongest)
{
    // Each column's texts, among many repeats of a short one; the width is
    // the widest text's own measure plus the margin, however the widest
    // compares in characters (a narrow long text, a wide short one, text
    // outside ASCII that is measured whole).
    const std::vector<std::vector<QString>> columns = {
        {"iiiiiiiiii", "WWWWWW", "1.0"},
        {"WWWWWW", "iiiiiiiiii", "llllllllllll"},
        {QString::fromUtf8("\u00c4\u00d6\u00dc\u00c4\u00d6\u00dc\u00c4\u00d6"), "abc"},
        {QString::fromUtf8("\u6e2c\u5b9a\u5024"), "0"},
        {"", ""},
    };
    grid.SetAutoSizeStyle(GVS_DATA);
    grid.SetColumnCount(1 + int(columns.size()));
    grid.SetRowCount(1 + 200);
    const QFontMetrics fm(grid.font());
    for (size_t c = 0; c < columns.size(); ++c) {
        int widest = 0;
        for (int r = 1; r <= 200; ++r) {
            const QString& t = size_t(r) <= columns[c].size() ? columns[c][size_t(r - 1)] : columns[c].back();
            grid.SetItemText(r, int(c) + 1, t);
            widest = std::max(widest, fm.horizontalAdvance(t));
        }
        grid.AutoSizeColumn(int(c) + 1);
        const int w = grid.GetColumnWidth(int(c) + 1);
        EXPECT_GE(w, widest + 8) << c;
        EXPECT_LE(w, widest + 8 + 2) << c; // per-character advances may round up a pixel
    }
}

TEST_F(GridTest, AutoSizeCountsTextsAmongTwoTakingTurns)
{
    // Two texts taking turns down a column (each cell sharing its text's
    // characters), then a wider one of the same length met only late, and
    // again among the turns: the column is as wide as that one.
    const QString a = "ab", b = "cd", wide = "WW";
    grid.SetAutoSizeStyle(GVS_DATA);
    grid.SetRowCount(1 + 300);
    for (int r = 1; r <= 300; ++r)
        grid.SetItemText(r, 1, r == 250 ? QString("W") + QString("W") : (r % 2 ? a : b));
    const QFontMetrics fm(grid.font());
    const int widest = std::max({fm.horizontalAdvance(a), fm.horizontalAdvance(b), fm.horizontalAdvance(wide)});
    ASSERT_GT(fm.horizontalAdvance(wide), std::max(fm.horizontalAdvance(a), fm.horizontalAdvance(b)));
    grid.AutoSizeColumn(1);
    EXPECT_GE(grid.GetColumnWidth(1), widest + 8);
    EXPECT_LE(grid.GetColumnWidth(1), widest + 8 + 2);
}

TEST_F(GridTest, EveryFormatAndStateFlagIsKept)
{
    // Each text format and stored state flag, alone and all together,
    // through the single setters and through SetCell.
    const unsigned allFormats = DT_CENTER | DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
    const std::vector<unsigned> formats = {DT_LEFT,     DT_CENTER,       DT_RIGHT, DT_VCENTER, DT_SINGLELINE,
                                           DT_NOPREFIX, DT_END_ELLIPSIS, allFormats};
    const std::vector<unsigned> states = {0u, unsigned(GVIS_SELECTED), unsigned(GVIS_READONLY),
                                          unsigned(GVIS_MODIFIED),
                                          unsigned(GVIS_SELECTED | GVIS_READONLY | GVIS_MODIFIED)};
    for (const unsigned f : formats) {
        grid.SetItemFormat(1, 1, f);
        EXPECT_EQ(grid.GetItemFormat(1, 1), f) << f;
        grid.SetCell(2, 2, "x", f, 0, QColor(), false);
        EXPECT_EQ(grid.GetItemFormat(2, 2), f) << f;
        grid.SetItemFormat(0, 2, f); // a header cell
        EXPECT_EQ(grid.GetItemFormat(0, 2), f) << f;
    }
    for (const unsigned s : states) {
        grid.SetItemState(1, 2, s);
        EXPECT_EQ(grid.GetItemState(1, 2), s) << s;
        grid.SetCell(3, 3, "y", DT_RIGHT, s, QColor(1, 2, 3), true);
        EXPECT_EQ(grid.GetItemState(3, 3), s) << s;
        EXPECT_EQ(grid.GetItemFormat(3, 3), unsigned(DT_RIGHT)) << s;
        EXPECT_EQ(grid.GetItemBkColour(3, 3), QColor(1, 2, 3)) << s;
        EXPECT_TRUE(grid.IsIntegerCell(3, 3)) << s;
        EXPECT_EQ(grid.GetModified(3, 3), (s & GVIS_MODIFIED) != 0) << s;
    }
}

TEST_F(GridTest, LargeFillKeepsEveryCellAndCostsNoSignals)
{
    const int rows = 5000, cols = 33;
    grid.SetColumnCount(cols + 1);
    grid.SetColumnWidth(5, 77);
    QSignalSpy changed(grid.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy headerChanged(grid.model(), &QAbstractItemModel::headerDataChanged);
    grid.setUpdatesEnabled(false);
    grid.SetRowCount(rows + 1);
    const QColor blue(0, 0, 255), green(0, 255, 0);
    for (int r = 1; r <= rows; ++r) {
        grid.SetItemText(r, 0, QString::number(r - 1));
        for (int c = 1; c <= cols; ++c)
            grid.SetCell(r, c, QString("%1:%2").arg(r).arg(c), c % 2 ? DT_RIGHT : DT_CENTER,
                         c % 3 ? 0u : unsigned(GVIS_READONLY), c % 4 ? QColor() : (c % 8 ? blue : green), c == 7);
    }
    grid.setUpdatesEnabled(true);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(headerChanged.count(), 0);

    EXPECT_EQ(grid.model()->rowCount(), rows);
    EXPECT_EQ(grid.model()->columnCount(), cols);
    EXPECT_EQ(grid.model()->headerData(rows - 1, Qt::Vertical).toString(), QString::number(rows - 1));
    EXPECT_EQ(grid.GetItemText(4321, 17), "4321:17");
    EXPECT_EQ(Cell(4320, 16).data().toString(), "4321:17");
    EXPECT_EQ(grid.GetItemFormat(10, 3), unsigned(DT_RIGHT));
    EXPECT_EQ(grid.GetItemFormat(10, 4), unsigned(DT_CENTER));
    EXPECT_TRUE(grid.GetItemState(99, 6) & GVIS_READONLY);
    EXPECT_FALSE(grid.model()->flags(Cell(98, 5)) & Qt::ItemIsEditable);
    EXPECT_TRUE(grid.model()->flags(Cell(98, 4)) & Qt::ItemIsEditable);
    EXPECT_EQ(grid.GetItemBkColour(5, 4), blue);
    EXPECT_EQ(grid.GetItemBkColour(5, 8), green);
    EXPECT_EQ(Cell(4, 7).data(Qt::BackgroundRole).value<QColor>(), green);
    EXPECT_FALSE(grid.GetItemBkColour(5, 5).isValid());
    EXPECT_TRUE(grid.IsIntegerCell(3000, 7));
    EXPECT_FALSE(grid.IsIntegerCell(3000, 8));

    // A write with updates on reaches the view.
    grid.SetItemText(2, 2, "seen");
    EXPECT_EQ(changed.count(), 1);
    grid.SetItemText(2, 0, "row");
    EXPECT_EQ(headerChanged.count(), 1);

    // Shrinking and growing again: widths stay, the new rows are empty.
    grid.SetRowCount(3);
    EXPECT_EQ(grid.GetColumnWidth(5), 77);
    EXPECT_EQ(grid.GetItemText(2, 2), "seen");
    grid.SetRowCount(10);
    EXPECT_EQ(grid.GetItemText(5, 5), "");
    EXPECT_EQ(grid.GetItemState(5, 6), 0u);
    EXPECT_FALSE(grid.IsIntegerCell(5, 7));
    EXPECT_EQ(grid.GetColumnWidth(5), 77);
}

// The look of column c of the bulk-fill tests: formats, states,
// backgrounds and integer types that differ between neighbouring columns.
struct LookOf {
    unsigned format;
    unsigned state;
    QColor background;
    bool integer;
};
LookOf TestLook(int c)
{
    return {c % 2 ? unsigned(DT_RIGHT | DT_VCENTER) : unsigned(DT_CENTER), c % 3 ? 0u : unsigned(GVIS_READONLY),
            c % 4 ? QColor() : (c % 8 ? QColor(0, 0, 255) : QColor(0, 255, 0)), c == 5};
}

// Appends rows first ... first + count - 1 with texts "<tag><row>:<col>".
void AppendTestRows(CGridCtrl& g, int first, int count, const QString& tag)
{
    std::vector<CGridCtrl::CellLook> looks;
    for (int c = 0; c < g.GetColumnCount(); ++c) {
        const LookOf l = TestLook(c);
        looks.push_back(g.MakeCellLook(l.format, l.state, l.background, l.integer));
    }
    std::vector<QString> texts(looks.size());
    for (int r = first; r < first + count; ++r) {
        for (int c = 0; c < g.GetColumnCount(); ++c)
            texts[size_t(c)] = QString("%1%2:%3").arg(tag).arg(r).arg(c);
        g.AppendRow(texts.data(), looks.data(), int(looks.size()));
    }
}

// Every attribute of a cell, to compare two grids cell by cell.
QString Describe(const CGridCtrl& g, int r, int c)
{
    return QString("%1|%2|%3|%4|%5")
        .arg(g.GetItemText(r, c))
        .arg(g.GetItemFormat(r, c))
        .arg(g.GetItemState(r, c))
        .arg(g.GetItemBkColour(r, c).isValid() ? g.GetItemBkColour(r, c).name() : QString("none"))
        .arg(g.IsIntegerCell(r, c));
}

void ExpectEmptyRows(const CGridCtrl& g, int first, int last)
{
    for (int r = first; r <= last; ++r)
        for (int c = 0; c < g.GetColumnCount(); ++c)
            if (Describe(g, r, c) != QString("|0|%1|none|0").arg(c < g.GetFixedColumnCount() ? unsigned(GVIS_FIXED) : 0u)) {
                ADD_FAILURE() << "row " << r << ", column " << c << ": " << Describe(g, r, c).toStdString();
                return;
            }
}

TEST_F(GridTest, AppendedRowsAreUnseenUntilCommittedAndThenTheCellsSetCellWrites)
{
    // Across several chunks of the cell store, fixed column included.
    const int rows = 2600, cols = 9;
    grid.SetColumnCount(cols);
    CGridCtrl reference;
    reference.SetFixedRowCount(1);
    reference.SetColumnCount(cols);
    reference.SetFixedColumnCount(1);
    reference.SetRowCount(1 + rows);
    for (int r = 1; r <= rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const LookOf l = TestLook(c);
            reference.SetCell(r, c, QString("a%1:%2").arg(r).arg(c), l.format, l.state, l.background, l.integer);
        }

    grid.SetRowCount(1);
    QSignalSpy inserted(grid.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(grid.model(), &QAbstractItemModel::dataChanged);
    AppendTestRows(grid, 1, rows, "a");
    EXPECT_EQ(grid.GetRowCount(), 1);
    EXPECT_EQ(grid.model()->rowCount(), 0);
    EXPECT_EQ(grid.GetItemText(1, 1), "");
    EXPECT_EQ(inserted.count(), 0);
    grid.CommitAppendedRows();
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    ASSERT_EQ(grid.GetRowCount(), 1 + rows);
    EXPECT_EQ(grid.model()->rowCount(), rows);
    for (int r = 1; r <= rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (Describe(grid, r, c) != Describe(reference, r, c)) {
                FAIL() << "row " << r << ", column " << c << ": " << Describe(grid, r, c).toStdString() << " against "
                       << Describe(reference, r, c).toStdString();
            }
    EXPECT_EQ(Cell(2047, 2).data().toString(), "a2048:3");
    EXPECT_EQ(grid.model()->headerData(1023, Qt::Vertical).toString(), "a1024:0");
    EXPECT_EQ(grid.GetItemText(0, 1), "H1"); // the header row is left alone
    // Committing again adds nothing.
    grid.CommitAppendedRows();
    EXPECT_EQ(grid.GetRowCount(), 1 + rows);
    EXPECT_EQ(inserted.count(), 1);
}

TEST_F(GridTest, AFillAfterALargerOneShowsNothingOfIt)
{
    // The memory of the larger fill's cells is kept for the next one.
    grid.SetColumnCount(7);
    grid.SetRowCount(1);
    AppendTestRows(grid, 1, 3100, "old");
    grid.CommitAppendedRows();
    grid.SetModified(false);
    ASSERT_EQ(grid.GetItemText(3000, 2), "old3000:2");

    // As a new database is loaded: cleared, then fewer rows appended.
    grid.SetRowCount(1);
    AppendTestRows(grid, 1, 700, "new");
    grid.CommitAppendedRows();
    ASSERT_EQ(grid.GetRowCount(), 701);
    EXPECT_EQ(grid.GetItemText(700, 6), "new700:6");
    EXPECT_EQ(grid.GetItemText(1, 0), "new1:0");
    // Rows the grid grows by afterwards are empty in every attribute, in the
    // chunk the new rows end in and in the ones after it.
    grid.SetRowCount(3200);
    ExpectEmptyRows(grid, 701, 3199);
    // And when the grid grows straight after being cleared.
    grid.SetRowCount(1);
    grid.SetRowCount(3200);
    ExpectEmptyRows(grid, 1, 3199);
    EXPECT_FALSE(grid.GetModified());
}

TEST_F(GridTest, RowsNotCommittedAreNeverShown)
{
    grid.SetRowCount(1);
    AppendTestRows(grid, 1, 1500, "x");
    // A change of the row count first: the appended rows go, unseen.
    grid.SetRowCount(1600);
    ExpectEmptyRows(grid, 1, 1599);
    grid.CommitAppendedRows();
    EXPECT_EQ(grid.GetRowCount(), 1600);
    // A change of the column count drops them too.
    AppendTestRows(grid, 1600, 10, "y");
    grid.SetColumnCount(5);
    grid.CommitAppendedRows();
    EXPECT_EQ(grid.GetRowCount(), 1600);
    EXPECT_EQ(grid.GetItemText(1599, 1), "");
    // Appended after the rows there are.
    AppendTestRows(grid, 1600, 2, "z");
    grid.CommitAppendedRows();
    EXPECT_EQ(grid.GetRowCount(), 1602);
    EXPECT_EQ(grid.GetItemText(1601, 4), "z1601:4");
    EXPECT_EQ(grid.GetItemText(1599, 4), "");
}

// Texts of column c of row r for the auto-size tests: repeated values,
// two taking turns, a wider one late in the column, non-ASCII texts.
QString SizeText(int r, int c)
{
    switch (c) {
    case 0: return QString::number(r);
    case 1: return r == 1700 ? QString("WWWWWWW") : QString("MS-0117");
    case 2: return r % 2 ? QString("532") : QString("1064");
    case 3: return QString("%1.%2").arg(r % 7).arg(r % 100);
    case 4: return r % 500 == 3 ? QString::fromUtf8("Zürich ÄÖÜ") : QString();
    default: return r == 2 ? QString("iiiiiiiiiiiiiiiiiiii") : QString("mmmm");
    }
}

// Auto-sized widths of a grid filled one way or the other.
std::vector<int> SizedWidths(bool appended, bool boldFixed, int rows)
{
    CGridCtrl g;
    g.SetFixedRowCount(1);
    g.SetColumnCount(6);
    g.SetFixedColumnCount(1);
    if (boldFixed)
        g.SetBoldFixedCellFonts();
    for (int c = 1; c < 6; ++c)
        g.SetItemText(0, c, QString("H%1").arg(c));
    std::vector<QString> texts(6);
    std::vector<CGridCtrl::CellLook> looks(6);
    if (!appended)
        g.SetRowCount(1 + rows);
    for (int r = 1; r <= rows; ++r) {
        for (int c = 0; c < 6; ++c) {
            texts[size_t(c)] = SizeText(r, c);
            if (!appended)
                g.SetCell(r, c, texts[size_t(c)], 0, 0, QColor(), false);
        }
        if (appended)
            g.AppendRow(texts.data(), looks.data(), 6);
    }
    g.CommitAppendedRows();
    g.AutoSizeColumns();
    std::vector<int> w;
    for (int c = 0; c < 6; ++c)
        w.push_back(g.GetColumnWidth(c));
    return w;
}

TEST_F(GridTest, AutoSizeOfAppendedRowsIsTheMeasureOfTheirCells)
{
    for (bool bold : {false, true})
        for (int rows : {1, 3, 2000}) {
            SCOPED_TRACE(testing::Message() << "bold fixed " << bold << ", rows " << rows);
            EXPECT_EQ(SizedWidths(true, bold, rows), SizedWidths(false, bold, rows));
        }
}

TEST_F(GridTest, AutoSizeAfterAppendingMeasuresAgainWhatChanged)
{
    grid.SetColumnCount(4);
    grid.SetRowCount(1);
    AppendTestRows(grid, 1, 300, "a");
    grid.CommitAppendedRows();
    grid.AutoSizeColumns();
    const int before = grid.GetColumnWidth(2);
    const QString wide("a much wider text than any other of the column");
    const int wideWidth = QFontMetrics(grid.GetDefaultCellFont(false, false)).horizontalAdvance(wide) + 8;
    ASSERT_GT(wideWidth, before);

    // A cell written through the grid.
    grid.SetItemText(17, 2, wide);
    grid.AutoSizeColumns();
    EXPECT_EQ(grid.GetColumnWidth(2), wideWidth);
    // A cell written through the view's editor, after a fresh fill.
    grid.SetRowCount(1);
    AppendTestRows(grid, 1, 300, "a");
    grid.CommitAppendedRows();
    grid.AutoSizeColumns();
    EXPECT_EQ(grid.GetColumnWidth(2), before);
    ASSERT_TRUE(grid.model()->setData(Cell(40, 1), wide));
    grid.AutoSizeColumns();
    EXPECT_EQ(grid.GetColumnWidth(2), wideWidth);
    // A larger data font.
    grid.SetRowCount(1);
    AppendTestRows(grid, 1, 300, "a");
    grid.CommitAppendedRows();
    const QFont normal = grid.GetDefaultCellFont(false, false);
    QFont big = normal;
    big.setPointSizeF(big.pointSizeF() * 2);
    grid.SetDefaultCellFont(false, false, big);
    grid.AutoSizeColumns();
    EXPECT_EQ(grid.GetColumnWidth(2),
              QFontMetrics(big).horizontalAdvance(grid.GetItemText(300, 2)) + 8);
    // Rows appended after rows there were: the earlier ones count too.
    grid.SetDefaultCellFont(false, false, normal);
    grid.SetRowCount(1);
    grid.SetRowCount(2);
    grid.SetItemText(1, 3, wide);
    AppendTestRows(grid, 2, 5, "b");
    grid.CommitAppendedRows();
    grid.AutoSizeColumns();
    EXPECT_EQ(grid.GetColumnWidth(3), QFontMetrics(grid.GetDefaultCellFont(false, false)).horizontalAdvance(wide) + 8);
}

TEST_F(GridTest, HeaderCellsTakeTextAndFormatOnly)
{
    grid.SetCell(0, 2, "Top", DT_CENTER | DT_VCENTER, GVIS_READONLY, QColor(1, 2, 3), true);
    EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal).toString(), "Top");
    EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignHCenter | Qt::AlignVCenter));
    EXPECT_FALSE(grid.IsIntegerCell(0, 2));
    EXPECT_FALSE(grid.GetItemBkColour(0, 2).isValid());
    // The corner keeps a text but is no section of either header.
    grid.SetItemText(0, 0, "corner");
    EXPECT_EQ(grid.GetItemText(0, 0), "corner");
    EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal).toString(), "H1");
    EXPECT_EQ(grid.model()->headerData(0, Qt::Vertical).toString(), "0");
    // Cells outside the grid are neither written nor selected.
    grid.SetCell(-1, 2, "x", 0, 0, QColor(), false);
    grid.SetCell(2, 9, "x", 0, 0, QColor(), false);
    grid.SelectCell(9, 1, true);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(grid.GetItemState(9, 1), 0u);
}

TEST_F(GridTest, ModifiedFlagsFromEveryWriter)
{
    // However a cell got its flag, the whole-grid question sees it and the
    // whole-grid clear removes it.
    grid.SetItemState(2, 2, GVIS_MODIFIED | GVIS_READONLY);
    EXPECT_TRUE(grid.GetModified());
    grid.SetModified(false);
    EXPECT_FALSE(grid.GetModified(2, 2));
    EXPECT_TRUE(grid.GetItemState(2, 2) & GVIS_READONLY);

    grid.SetCell(3, 3, "x", 0, GVIS_MODIFIED, QColor(), false);
    EXPECT_TRUE(grid.GetModified());
    grid.SetModified(false);
    EXPECT_FALSE(grid.GetModified());

    grid.SetModified(true); // every cell
    EXPECT_TRUE(grid.GetModified(1, 3));
    EXPECT_TRUE(grid.GetModified(0, 1));
    grid.SetModified(false, 1, 3);
    EXPECT_TRUE(grid.GetModified());
    grid.SetModified(false);
    EXPECT_FALSE(grid.GetModified());
}

namespace {
// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};
} // namespace

TEST_F(GridTest, SelectingARowRepaintsNoHeaderAndLeavesItsPixels)
{
    // The headers draw no selection: a one-row grid (its row selects every
    // column whole) and a grid of several rows; the row header is shown.
    grid.SetColumnWidth(0, 40);
    for (const int rows : {2, 4}) {
        SCOPED_TRACE(rows);
        grid.SetRowCount(rows);
        grid.SelectCell(1, 0, false);
        QApplication::processEvents();
        // The column header and the row header (the current row moves too).
        for (QHeaderView* header : {grid.horizontalHeader(), grid.verticalHeader()}) {
            SCOPED_TRACE(header->orientation());
            ASSERT_TRUE(header->isVisible());
            const QImage before = header->grab().toImage();
            PaintCounter counter(header->viewport());
            grid.SelectCell(rows - 1, 0, false);
            grid.SelectCell(1, 0, false);
            QApplication::processEvents();
            EXPECT_EQ(counter.paints, 0);
            EXPECT_EQ(header->grab().toImage(), before);
            grid.selectionModel()->clearSelection();
            EXPECT_EQ(header->grab().toImage(), before);
        }
    }
    // The headers still take clicks.
    notes.clear();
    QHeaderView* header = grid.horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].row, 0);
    EXPECT_EQ(notes[0].col, 2);
}

TEST_F(GridTest, ScrollBarsPaintEveryPixelOfTheirOwn)
{
    // The bars are painted without the window behind them: whatever lay
    // under them must not show through, at either end and in between.
    grid.SetRowCount(200);
    grid.SetColumnWidth(3, 2000);
    QApplication::processEvents();
    for (QScrollBar* bar : {grid.verticalScrollBar(), grid.horizontalScrollBar()}) {
        ASSERT_TRUE(bar->isVisible());
        for (const int value : {bar->minimum(), (bar->minimum() + bar->maximum()) / 2, bar->maximum()}) {
            SCOPED_TRACE(value);
            bar->setValue(value);
            // Drawn over two different grounds, the pixels are the same:
            // none is left out and none lets the ground through.
            const auto over = [bar](QColor ground) {
                QImage img(bar->size(), QImage::Format_RGB32);
                img.fill(ground);
                bar->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
                return img;
            };
            EXPECT_EQ(over(QColor(255, 0, 255)), over(Qt::black));
        }
    }
}

TEST_F(GridTest, TheVerticalBarShowsWhatTheApplicationStyleDraws)
{
    // The grid draws its tall bar in pieces; the pixels must be those the
    // application's style draws in one go, with and without the focus
    // frame's style sheet, at either end and in between.
    grid.SetRowCount(400);
    grid.resize(600, 420);
    QApplication::processEvents();
    QScrollBar* bar = grid.verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_GT(bar->height(), 200);
    const auto shot = [bar] {
        QImage img(bar->size(), QImage::Format_RGB32);
        img.fill(Qt::black);
        bar->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return img;
    };
    for (const bool frameFocus : {true, false}) {
        grid.SetFrameFocusCell(frameFocus);
        QApplication::processEvents();
        for (const int value : {bar->minimum(), bar->maximum() / 3, bar->maximum()}) {
            SCOPED_TRACE(::testing::Message() << "frame focus " << frameFocus << ", value " << value);
            bar->setValue(value);
            // The bar's own style (under a style sheet, style() is the
            // sheet's wrapper of it).
            QStyle* own = bar->findChild<QStyle*>();
            ASSERT_NE(own, nullptr);
            const QImage banded = shot();
            bar->setStyle(QApplication::style());
            const QImage whole = shot();
            bar->setStyle(own);
            EXPECT_EQ(banded, whole);
            EXPECT_EQ(shot(), banded);
        }
    }
}
