// The grid's last column fills the width: right after a fill (when the
// vertical scroll bar has not been laid out yet), after later auto-sizes
// and after the grid's size changes; a grid whose rows fit has no bar.
#include "ui/kit/CGridCtrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {
void Fill(CGridCtrl& g, int rows)
{
    g.SetColumnCount(6);
    g.SetFixedColumnCount(1);
    g.SetRowCount(rows + 1);
    g.SetFixedRowCount(1);
    for (int c = 1; c < 6; ++c)
        g.SetItemText(0, c, QString("Col %1").arg(c));
    for (int r = 1; r <= rows; ++r)
        for (int c = 0; c < 6; ++c)
            g.SetItemText(r, c, QString::number(r * 10 + c));
}

// The columns' right edge against the viewport's right edge.
int Gap(const CGridCtrl& g)
{
    QApplication::processEvents();
    int right = 0;
    for (int c = 0; c < g.GetColumnCount(); ++c)
        right += g.GetColumnWidth(c);
    return g.viewport()->width() + (g.verticalHeader()->isVisible() ? g.verticalHeader()->width() : 0) - right;
}
} // namespace

TEST(CGridCtrlFill, TheLastColumnFillsTheWidthAndNoBarAppears)
{
    for (int rows : {50, 3}) { // with and without a vertical bar
        SCOPED_TRACE(rows);
        QWidget top;
        top.resize(700, 400);
        CGridCtrl g(&top);
        g.setGeometry(0, 0, 600, 300);
        top.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
        Fill(g, rows);
        // As the record table does it: at once, before any layout pass.
        g.AutoSizeColumns();
        g.ExpandLastColumn();
        EXPECT_EQ(Gap(g), 0);
        EXPECT_FALSE(g.horizontalScrollBar()->isVisible());
        EXPECT_EQ(g.verticalScrollBar()->isVisible(), rows == 50);
        // An edit sizes every column to its contents again.
        g.SetItemText(2, 3, "a longer text");
        g.AutoSizeColumns();
        EXPECT_EQ(Gap(g), 0);
        EXPECT_FALSE(g.horizontalScrollBar()->isVisible());
        // The grid grows and shrinks.
        g.resize(800, 300);
        EXPECT_EQ(Gap(g), 0);
        g.resize(550, 300);
        EXPECT_EQ(Gap(g), 0);
        EXPECT_FALSE(g.horizontalScrollBar()->isVisible());
        // Clearing ends the filling: auto-size gives the natural widths.
        const int natural = g.GetColumnWidth(5);
        g.SetRowCount(1);
        g.AutoSizeColumns();
        EXPECT_LT(g.GetColumnWidth(5), natural);
    }
}
