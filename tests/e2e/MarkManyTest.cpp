// Marking many records from the record table's context menu against typing
// into the Mark cells one row at a time: the same entries (record, row and
// parameter block), the same cells and the same signal curves; a record
// with impossible numbers refused either way (one message for the menu's
// run); a long run cancelled after the row in hand.
#include "tests/support/MainWindowTest.h"
#include "retrieval/EntryArrays.h"
#include "ui/CProgressWindow.h"

#include <QMenu>
#include <cstring>

namespace {

constexpr int kOdd = 6; // record 6 (row 7, 532 nm) has Step 0: it cannot be marked

struct Shown {
    std::vector<std::string> entries; // record, row, block bytes, curve
    std::vector<std::string> cells;   // every cell of the record table
    std::vector<std::string> curves;  // every signal series: id, bins, values
    int selected = 0;
};

class MarkManyTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        RAW_SAMPLE_OPTIONS o;
        o.records = 30;
        o.oddRecord = kOdd;
        o.oddColumn = "Step";
        o.oddValue = 0;
        raw = Sample(kSampleFileName, o);
        Load(raw);
        Select(4); // the selection the runs start from and come back to
    }
    Shown Snapshot() const
    {
        Shown s;
        std::vector<_PARAM_ENTRY*> es = dlg->m_entries;
        std::sort(es.begin(), es.end(), [](auto* a, auto* b) { return a->nRecord < b->nRecord; });
        for (const _PARAM_ENTRY* e : es) {
            std::string t = std::to_string(e->nRecord) + "/" + std::to_string(e->nGridRow) + "/";
            t.append(reinterpret_cast<const char*>(&e->param), sizeof e->param);
            if (e->pSignal)
                t.append(reinterpret_cast<const char*>(e->pSignal), sizeof(double) * BinCount(e->param));
            s.entries.push_back(t);
        }
        const CGridCtrl& g = dlg->m_recordTable;
        for (int r = 0; r < g.GetRowCount(); ++r)
            for (int c = 0; c < g.GetColumnCount(); ++c)
                s.cells.push_back(g.GetItemText(r, c).toStdString());
        for (int i = 0; i < dlg->m_plotSignal.SeriesCount(); ++i) {
            const CPlotContext* p = dlg->m_plotSignal.SeriesAt(i);
            std::string t = std::to_string(p->m_nId) + ":" + std::to_string(p->m_bins.low) + "-" +
                            std::to_string(p->m_bins.high) + ":";
            t.append(reinterpret_cast<const char*>(p->m_staged.data()), sizeof(double) * p->m_staged.size());
            s.curves.push_back(t);
        }
        std::sort(s.curves.begin(), s.curves.end());
        s.selected = dlg->m_nSelRow;
        return s;
    }
    // Triggers the context menu's action of that text (in a submenu: "sub/text").
    void Menu(const QString& path, int clickedRow)
    {
        QMenu menu;
        dlg->FillRecordTableMenu(&menu, clickedRow);
        QMenu* in = &menu;
        QStringList parts = path.split('/');
        for (int i = 0; i < parts.size(); ++i) {
            QAction* found = nullptr;
            for (QAction* a : in->actions())
                if (a->text() == parts[i])
                    found = a;
            ASSERT_TRUE(found) << parts[i].toStdString();
            if (i + 1 < parts.size()) {
                ASSERT_TRUE(found->menu());
                in = found->menu();
            } else {
                ASSERT_TRUE(found->isEnabled()) << path.toStdString();
                found->trigger();
            }
        }
        QApplication::processEvents(); // the action is queued
    }
    void ExpectSame(const Shown& a, const Shown& b)
    {
        EXPECT_EQ(a.entries.size(), b.entries.size());
        EXPECT_TRUE(a.entries == b.entries) << "entries differ";
        EXPECT_TRUE(a.cells == b.cells) << "cells differ";
        EXPECT_EQ(a.curves.size(), b.curves.size());
        EXPECT_TRUE(a.curves == b.curves) << "curves differ";
        EXPECT_EQ(a.selected, b.selected);
    }
    std::string raw;
};

} // namespace

TEST_F(MarkManyTest, MenuEqualsRowByRowForEachChoice)
{
    struct Case {
        const char* menu;
        int clicked;
        std::vector<int> rows;
    };
    const std::vector<Case> cases = {
        {"Mark records of wavelength/532.0 nm", 2, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29}},
        {"Mark all records", 2, {}},
        {"Mark rows 4 ... 12", 12, {4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        std::vector<int> rows = c.rows;
        if (rows.empty())
            for (int r = 1; r <= 30; ++r)
                rows.push_back(r);
        // Row by row, as the operator types "1" into each Mark cell.
        prompter.messages.clear();
        for (int r : rows)
            Mark(r, 1);
        Select(4);
        const Shown byHand = Snapshot();
        const bool oddInRows = std::find(rows.begin(), rows.end(), kOdd + 1) != rows.end();
        EXPECT_EQ(int(byHand.entries.size()), int(rows.size()) - (oddInRows ? 1 : 0));
        // The impossible record: its click and its mark each say why.
        EXPECT_EQ(int(prompter.messages.size()), oddInRows ? 2 : 0);

        // Clearing every Mark cell row by row leaves nothing marked.
        for (int r : rows)
            if (!Cell(r, "Mark").isEmpty()) {
                Select(r);
                Type(r, "Mark", "");
            }
        Select(4);
        EXPECT_TRUE(dlg->m_entries.empty());
        EXPECT_EQ(dlg->m_plotSignal.SeriesCount(), 1) << "the selected record's curve only";

        // The same through the menu.
        prompter.messages.clear();
        Menu(c.menu, c.clicked);
        ExpectSame(byHand, Snapshot());
        ASSERT_EQ(int(prompter.messages.size()), oddInRows ? 1 : 0) << "one message for the whole run";
        if (oddInRows) {
            const QString& html = prompter.messages[0].html;
            EXPECT_TRUE(html.contains("Can't prepare record 6:")) << html.toStdString();
            EXPECT_TRUE(html.contains("Can't mark record 6:")) << html.toStdString();
        }

        // Unmarking through the menu equals clearing row by row.
        const Shown cleared = [&] {
            Menu("Unmark all records", 2);
            return Snapshot();
        }();
        EXPECT_TRUE(dlg->m_entries.empty());
        EXPECT_EQ(cleared.curves.size(), 1u);
    }
}

TEST_F(MarkManyTest, AMarkedRowKeepsItsNumberAndCancelStopsAfterTheRowInHand)
{
    Mark(2, 5);
    Select(4);
    Menu("Mark all records", 1);
    EXPECT_EQ(Cell(2, "Mark"), "5") << "an already marked row is left as it is";
    EXPECT_EQ(Cell(3, "Mark"), "1");
    EXPECT_EQ(dlg->m_entries.size(), 29u); // every record but the impossible one
    Menu("Unmark all records", 1);
    EXPECT_TRUE(dlg->m_entries.empty());

    CProgressWindow::SetDelayForTesting(0);
    CProgressWindow::SetCancelBeforeForTesting(11); // cancelled as the 11th row is about to start
    Menu("Mark records of wavelength/1064.0 nm", 1);
    CProgressWindow::SetCancelBeforeForTesting(0);
    CProgressWindow::SetDelayForTesting(500);
    EXPECT_EQ(dlg->m_entries.size(), 10u);
    for (const _PARAM_ENTRY* e : dlg->m_entries)
        EXPECT_EQ(e->nRecord % 2, 1);
    EXPECT_EQ(dlg->m_nSelRow, 4) << "the selection comes back";
}
