// The grid's painting: the panel of an item-view row, which the grid answers
// itself when it knows the application's style, must be the style's own
// for every state the view paints a cell in, and a whole grid must look as
// it does with the application's style; cells keep the line metrics the
// grid works out for a font only while their font stays.
#include "tests/support/QtWait.h"
#include "ui/kit/CGridCtrl.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>

namespace {

bool AppStyleIsFusion() { return QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) == 0; }

// A palette whose highlight and alternate base differ in every colour group.
QPalette DistinctPalette()
{
    QPalette p;
    const QPalette::ColorGroup groups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};
    for (int g = 0; g < 3; ++g) {
        p.setColor(groups[g], QPalette::Highlight, QColor(200, 40 * g, 10));
        p.setColor(groups[g], QPalette::AlternateBase, QColor(10, 40 * g, 200));
        p.setColor(groups[g], QPalette::Base, QColor(30, 200, 40 * g));
    }
    return p;
}

QImage Panel(const QStyle* style, const QStyleOptionViewItem& option, const QWidget* widget)
{
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 255));
    QPainter p(&img);
    style->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &p, widget);
    return img;
}

} // namespace

TEST(GridPaintTest, TheRowPanelIsTheApplicationStylesInEveryState)
{
    if (!AppStyleIsFusion())
        GTEST_SKIP() << "the grid answers the row panel only over the fusion style";
    CGridCtrl grid;
    ASSERT_NE(grid.style(), QApplication::style()) << "the grid has its own style";
    const QStyle::State flags[] = {QStyle::State_Selected, QStyle::State_Active, QStyle::State_Enabled};
    for (const QPalette& palette : {QPalette(), DistinctPalette()})
        for (const bool widgetEnabled : {true, false})
            for (const bool withWidget : {true, false})
                for (int bits = 0; bits < 32; ++bits) {
                    QStyleOptionViewItem o;
                    o.rect = QRect(3, 2, 30, 14);
                    o.palette = palette;
                    o.state = QStyle::State_None;
                    for (int f = 0; f < 3; ++f)
                        if (bits & (1 << f))
                            o.state |= flags[f];
                    if (bits & 8)
                        o.features |= QStyleOptionViewItem::Alternate;
                    o.showDecorationSelected = (bits & 16) != 0;
                    grid.setEnabled(widgetEnabled);
                    const QWidget* w = withWidget ? &grid : nullptr;
                    SCOPED_TRACE(::testing::Message() << "state bits " << bits << ", widget " << withWidget
                                                      << ", enabled " << widgetEnabled);
                    EXPECT_EQ(Panel(grid.style(), o, w), Panel(QApplication::style(), o, w));
                }
}

TEST(GridPaintTest, AGridLooksAsWithTheApplicationStyle)
{
    if (!AppStyleIsFusion())
        GTEST_SKIP() << "the grid answers the row panel only over the fusion style";
    CGridCtrl grid;
    grid.resize(420, 200);
    grid.SetFixedRowCount(1);
    grid.SetRowCount(8);
    grid.SetColumnCount(4);
    grid.SetFixedColumnCount(1);
    grid.SetListMode(true);
    grid.SetSingleRowSelection(true);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 4; ++c)
            grid.SetItemText(r, c, QString("%1.%2").arg(r).arg(c));
    grid.SetItemBkColour(2, 2, QColor(230, 250, 250));
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QStyle* own = grid.style();
    ASSERT_NE(own, QApplication::style());
    const auto shot = [&grid] {
        QApplication::processEvents();
        return grid.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    struct Case {
        const char* what;
        bool alternate, enabled, focus;
        int row;
    };
    const Case cases[] = {
        {"a row selected", false, true, false, 3},
        {"alternating rows, one selected", true, true, false, 2},
        {"the focus in the grid", true, true, true, 5},
        {"disabled", true, false, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        grid.setAlternatingRowColors(c.alternate);
        grid.setEnabled(c.enabled);
        grid.SelectCell(c.row, 1, false);
        if (c.focus)
            grid.setFocus();
        else
            grid.clearFocus();
        const QImage answered = shot();
        grid.setStyle(QApplication::style());
        const QImage styles = shot();
        grid.setStyle(own);
        EXPECT_TRUE(answered == styles);
        EXPECT_TRUE(shot() == answered);
    }
}

namespace {
// A grid of three rows and columns, every cell a text, ordinary cells in font.
void FillSmallGrid(CGridCtrl& grid)
{
    grid.resize(360, 160);
    grid.SetFixedRowCount(1);
    grid.SetRowCount(4);
    grid.SetColumnCount(4);
    grid.SetFixedColumnCount(1);
    grid.SetListMode(true);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            grid.SetItemText(r, c, QString("Wy%1.%2").arg(r).arg(c));
    grid.SetItemFormat(1, 1, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    grid.SetItemFormat(2, 2, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // No focus frame: only one of two windows shown can have the focus.
    grid.setFocusPolicy(Qt::NoFocus);
}

// The ordinary cells' font, then the columns' widths (fixed, whatever the font).
void SetCellFont(CGridCtrl& grid, const QFont& font)
{
    grid.SetDefaultCellFont(false, false, font);
    for (int c = 0; c < 4; ++c)
        grid.SetColumnWidth(c, 80);
}

QFont SizedFont(int pixels)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    return f;
}
} // namespace

TEST(GridPaintTest, CellsAreDrawnWithTheMetricsOfTheirCurrentFont)
{
    // One grid painted in a font after another against a grid painted in
    // that font only: each change of font must place the texts anew.
    CGridCtrl grid;
    FillSmallGrid(grid);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    for (const int pixels : {9, 22, 14, 9, 22}) {
        SCOPED_TRACE(pixels);
        SetCellFont(grid, SizedFont(pixels));
        grid.viewport()->update();
        QApplication::processEvents();
        const QImage shown = grid.grab().toImage().convertToFormat(QImage::Format_RGB32);
        CGridCtrl fresh;
        FillSmallGrid(fresh);
        SetCellFont(fresh, SizedFont(pixels));
        fresh.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
        QApplication::processEvents();
        const QImage expected = fresh.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_TRUE(shown == expected);
    }
}

TEST(GridPaintTest, TheGridLinesAreTheViewsOwn)
{
    // The grid draws the solid lines itself: over every part of the grid a
    // repaint can ask for, scrolled or not, with hidden rows and columns and
    // the last column short of the view, the pixels must be those the view
    // draws with a solid grid style.
    CGridCtrl grid;
    grid.resize(360, 220);
    grid.SetFixedRowCount(1);
    grid.SetRowCount(40);
    grid.SetColumnCount(12);
    grid.SetFixedColumnCount(1);
    grid.SetListMode(true);
    grid.SetSingleRowSelection(true);
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 12; ++c)
            grid.SetItemText(r, c, QString("%1.%2").arg(r).arg(c));
    grid.SetItemBkColour(3, 2, QColor(230, 250, 250));
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    ASSERT_EQ(grid.gridStyle(), Qt::NoPen) << "the grid draws its lines itself";
    QWidget* view = grid.viewport();
    const auto shot = [view](const QRegion& region) {
        QImage img(view->size(), QImage::Format_RGB32);
        img.fill(QColor(255, 0, 255));
        view->render(&img, QPoint(), region, QWidget::DrawChildren);
        return img;
    };
    struct Case {
        const char* what;
        std::function<void()> set;
    };
    const Case cases[] = {
        {"as filled", [] {}},
        {"a row selected, alternating rows", [&] {
             grid.setAlternatingRowColors(true);
             grid.SelectCell(4, 1, false);
         }},
        {"scrolled down and right", [&] {
             grid.verticalScrollBar()->setValue(7);
             grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum() / 2);
         }},
        {"a hidden row and column", [&] {
             grid.setRowHidden(9, true);
             grid.setColumnHidden(3, true);
         }},
        {"the last column short of the view", [&] {
             grid.verticalScrollBar()->setValue(0);
             grid.horizontalScrollBar()->setValue(0);
             for (int c = 0; c < 12; ++c)
                 grid.SetColumnWidth(c, c < 3 ? 40 : 0);
         }},
    };
    for (const Case& c : cases) {
        c.set();
        QApplication::processEvents();
        const int w = view->width(), h = view->height();
        const QRegion regions[] = {
            QRegion(view->rect()),
            QRegion(0, grid.rowViewportPosition(5), w, grid.rowHeight(5)) + QRegion(0, grid.rowViewportPosition(8), w, 30),
            QRegion(w / 3, h / 4, w / 3, h / 2),
            QRegion(7, 3, 1, h) + QRegion(0, h - 5, w, 5),
            QRegion(20, 0, 2, h) + QRegion(0, 40, w, 2) + QRegion(0, 29, w, 1),
        };
        for (size_t k = 0; k < std::size(regions); ++k) {
            SCOPED_TRACE(::testing::Message() << c.what << ", region " << k);
            const QImage own = shot(regions[k]);
            grid.setGridStyle(Qt::SolidLine);
            const QImage views = shot(regions[k]);
            grid.setGridStyle(Qt::NoPen);
            EXPECT_TRUE(own == views);
        }
    }
}
