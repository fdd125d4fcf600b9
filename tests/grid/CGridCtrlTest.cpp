// The grid kit, offscreen: fixed header row and column, cell attributes,
// the in-place editor and the two notifications.
#include "ui/kit/CGridCtrl.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The text is read back from the grid while the notification is being handled, so a test can tell
// whether the cell already held its new value at that moment.
struct Note {
    int code, row, col;
    QString textAtNotify;
};

// Each test starts with a fresh 4 by 4 grid whose first row and column are fixed. Grid coordinates
// count those headers and model coordinates do not, so grid cell (r, c) is model cell (r - 1, c -
// 1). A data cell holds its own grid position as text: "2.3" sits at row 2, column 3. Tests drive
// the grid and then look at the stored text and at the notes collected on the way.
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
        // Row labels start at 0, so grid row 3 is labelled "2", the same number as its model row.
        for (int r = 1; r < 4; ++r) {
            grid.SetItemText(r, 0, QString::number(r - 1));
            for (int c = 1; c < 4; ++c)
                grid.SetItemText(r, c, QString("%1.%2").arg(r).arg(c));
        }
        // Connected after the cells are filled, so nothing the setup writes can end up in notes
        // and the tests can count from zero.
        QObject::connect(&grid, &CGridCtrl::GridNotify, [this](int code, int r, int c) {
            notes.push_back({code, r, c, grid.GetItemText(r, c)});
        });
        grid.show();
        // Clicks and cell rectangles need a window that is really up. A failed assertion here also
        // keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }

    // Gives null when the grid refuses to edit the cell. Otherwise it returns the first line edit
    // found under the grid, so an earlier editor has to be gone before the next one is opened.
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
    // Header sections follow the model: horizontal section 1 is grid column 2, hence "H2", and
    // vertical section 2 is grid row 3, labelled 3 - 1 = "2".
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
    // The one row left is the fixed one, which the model does not count.
    EXPECT_EQ(grid.model()->rowCount(), 0);
    EXPECT_EQ(grid.GetItemText(0, 3), "H3");
}

TEST_F(GridTest, FormatStateBackgroundAndModifiedFlags)
{
    // The format is kept as given, while the view gets it translated into a Qt alignment.
    // DT_SINGLELINE has no part in that alignment.
    grid.SetItemFormat(1, 2, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    EXPECT_EQ(grid.GetItemFormat(1, 2), unsigned(DT_RIGHT | DT_VCENTER | DT_SINGLELINE));
    EXPECT_EQ(Cell(0, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    grid.SetItemFormat(1, 3, DT_CENTER | DT_VCENTER);
    EXPECT_EQ(Cell(0, 2).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignHCenter | Qt::AlignVCenter));

    grid.SetItemBkColour(2, 1, QColor(230, 250, 250));
    EXPECT_EQ(grid.GetItemBkColour(2, 1), QColor(230, 250, 250));
    // An invalid colour means that the cell has no background of its own.
    EXPECT_FALSE(grid.GetItemBkColour(2, 2).isValid());

    grid.SetItemState(2, 2, GVIS_READONLY);
    EXPECT_TRUE(grid.GetItemState(2, 2) & GVIS_READONLY);
    EXPECT_FALSE(grid.EditCell(2, 2));
    EXPECT_FALSE(grid.EditCell(0, 1)); // header cells never edit
    EXPECT_FALSE(grid.EditCell(1, 0));

    EXPECT_FALSE(grid.GetModified());
    grid.SetModified(true, 3, 1);
    // The flag belongs to one cell; asked without a cell, the grid answers true as soon as one is
    // flagged.
    EXPECT_TRUE(grid.GetModified(3, 1));
    EXPECT_TRUE(grid.GetModified());
    // Without a cell the call clears the flag over the whole grid.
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
    // The letter, the minus sign and the space are dropped on entry, leaving "123".
    QTest::keyClicks(edit, "1a2-3 ");
    EXPECT_EQ(edit->text(), "123");
    QTest::keyClick(edit, Qt::Key_Return);
    // The comparison is retried while events run, so the test does not depend on the text being
    // stored within the key press itself.
    QTRY_COMPARE(grid.GetItemText(2, 1), QString("123"));
    // Emptying the cell with SetItemText above sent no note, so this one comes from the editor.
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
    QTRY_COMPARE(grid.GetItemText(2, 3), QString("7x"));
    EXPECT_EQ(notes.size(), 2u);
}

TEST_F(GridTest, UnchangedOrCancelledEditSendsNothing)
{
    QLineEdit* edit = OpenEditor(1, 1);
    ASSERT_TRUE(edit);
    QTest::keyClick(edit, Qt::Key_Return); // same text
    // Lets the event loop finish closing this editor, which OpenEditor could otherwise find again
    // in place of the new one.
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
    // The last argument asks for the notification: true reports a click at the given cell, false
    // below moves the focus silently.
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
    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the
    // grid. Model cell (0, 1) must be reported as grid cell (1, 2).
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
    // The columns must leave free room in the 600 pixel wide grid, or there would be nothing to
    // widen into.
    ASSERT_LT(before, 560);
    grid.SetColumnWidth(3, 0); // a hidden last column: the one before it widens
    const int w2 = grid.GetColumnWidth(2);
    grid.ExpandLastColumn();
    EXPECT_EQ(grid.GetColumnWidth(3), 0);
    EXPECT_GT(grid.GetColumnWidth(2), w2);
    // After widening, the columns fill the view exactly: the grid's width less the frame on both
    // sides and the vertical scroll bar if it shows.
    EXPECT_EQ(grid.GetVirtualWidth(), grid.width() - 2 * grid.frameWidth() -
                                          (grid.verticalScrollBar()->isVisible() ? grid.verticalScrollBar()->width() : 0));
    // Header-only measuring ignores the long data text.
    grid.SetAutoSizeStyle(GVS_HEADER);
    grid.AutoSizeColumn(2);
    EXPECT_LT(grid.GetColumnWidth(2), fm.horizontalAdvance("a much longer text than the others"));
}

int main(int argc, char** argv)
{
    // Qt picks its platform when the application object is built, so the variable has to be set
    // before that. A value already present is kept.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen"); // test discovery runs without the test environment
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
