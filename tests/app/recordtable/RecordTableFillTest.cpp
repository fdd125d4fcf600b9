// The record table's fill reads the engine by column index and formats
// without printf: every cell must still be the text the by-name readers and
// the raw-cell formatters give, on a generated raw database.
#include "app/COrvDlg.h"
#include "tests/support/ProgramFolderTest.h"
#include "base/DateValue.h"
#include "base/ProgramFolder.h"
#include "database/CDaoException.h"
#include "database/CDaoFile.h"
#include "database/CRFieldCatalog.h"
#include "tools/make-raw-sample/RawSample.h"
#include "ui/kit/CPrompter.h"

#include <QApplication>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Checks the text the record table shows against text worked out separately from the same
// database. A generated raw database goes into the test's temporary folder; its path is queued as
// the file dialog's answer, the first command button loads it, and the grid cells are read back.
// The full comparison reads the database by column name beforehand and closes it, because the
// dialog needs the file to itself. The last test leaves the dialog out and compares index reads
// with by-name reads directly on the engine.
class RecordTableFillTest : public ProgramFolderTest {
protected:
    // The base set-up runs first because the sample is copied into the folder it prepares. Without
    // Config_ID.xls the load command stops with a "not found" message before it asks for a file.
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        CopySample("Config_ID.xls");
    }
    // The file name is fixed, so a second call in the same test would write to the same path.
    std::string Sample(const RAW_SAMPLE_OPTIONS& o)
    {
        const std::string path = (dir / kSampleFileName).string();
        WriteRawSample(path, o);
        return path;
    }
    // The text each cell must show, written here from the formats of the
    // record table itself (printf, not the program's formatters), from the
    // values the by-name readers give.
    static std::string Expected(CDaoFile& db, const CRFieldCatalog& cat, int i)
    {
        const std::string& c = cat.GetSpecificColumnName(i);
        char buf[64];
        switch (cat.GetSpecificType(i)) {
        case dbBoolean: {
            // A null boolean counts as FALSE, so the cell is never blank.
            CVariant v;
            db.GetVariant(c, v);
            return v.BoolVal() != 0 && !v.IsNull() ? "TRUE" : "FALSE";
        }
        case dbInteger: std::snprintf(buf, sizeof buf, "%d", int(db.GetShort(c))); return buf;
        case dbLong: std::snprintf(buf, sizeof buf, "%ld", db.GetLong(c)); return buf;
        case dbSingle: {
            const double v = db.GetFloat(c);
            static const char* const fixed[] = {"%.01f", "%.02f", "%.03f", "%.04f", "%.05f", "%.06f"};
            // The decimals value picks the format: 0 rounds to a whole number, 1 to 6 index the
            // table (3 takes fixed[2], "%.03f"), 9 gives scientific notation, and anything else
            // leaves the cell empty. Rounding is floor(v + 0.5), so 2.5 gives 3 and -2.5 gives -2,
            // whereas "%.0f" would round 2.5 to the even 2.
            const long d = cat.GetSpecificDecimals(i);
            if (d == 0)
                std::snprintf(buf, sizeof buf, "%d", static_cast<int>(std::floor(v + 0.5)));
            else if (d >= 1 && d <= 6)
                std::snprintf(buf, sizeof buf, fixed[d - 1], v);
            else if (d == 9)
                std::snprintf(buf, sizeof buf, "%.2e", v);
            else
                buf[0] = '\0';
            return buf;
        }
        case dbDate: {
            const DateParts p = DateToParts(db.GetDateTime(c, DATE_PART_ALL));
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
            return buf;
        }
        case dbTime: {
            const DateParts p = DateToParts(db.GetDateTime(c, DATE_PART_ALL));
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
            return buf;
        }
        case dbText:
        case dbMemo: {
            // The literal text NULL is shown as an empty cell; the caller then turns an empty Reg
            // Number into N/A.
            const std::string t = db.GetString(c);
            return t == "NULL" ? std::string() : t;
        }
        default: return {};
        }
    }

};

} // namespace

TEST_F(RecordTableFillTest, EveryStoredCellIsTheByNameText)
{
    RAW_SAMPLE_OPTIONS o;
    o.records = 60;
    o.withRealSignals = false;
    o.negativeN1Every = 3; // records 1, 4, 7, ... start at bin -20
    const std::string path = Sample(o);

    // The expected texts first: the file is opened exclusively.
    const CRFieldCatalog cat;
    std::vector<std::vector<std::string>> expected;
    {
        CDaoFile db;
        ASSERT_TRUE(db.OpenFile(path));
        db.OpenTable("Specific");
        db.MoveFirst();
        for (long r = 0; r < db.GetRecordCount(); ++r, db.MoveNext()) {
            std::vector<std::string> row;
            // Hidden columns are skipped, but a visible column of type 0 still gets an empty
            // placeholder. That keeps position k in the row matched to grid column k + 1, which
            // the lookup with col - 1 relies on.
            for (int i = 0; i < cat.GetSpecificCount(); ++i)
                if (cat.IsSpecificVisible(i))
                    row.push_back(cat.GetSpecificType(i) != 0 ? Expected(db, cat, i) : std::string());
            expected.push_back(row);
        }
    }
    // Stops here on a short read, since the loop below indexes 60 rows without a bounds check.
    ASSERT_EQ(expected.size(), 60u);

    COrvDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // The answer must be queued before the click, because the file is asked for and loaded inside
    // click(); the checks after it do not wait.
    prompter.fileAnswers.push_back(QString::fromStdString(path));
    dlg.CommandButton(0)->setFocus(Qt::MouseFocusReason);
    dlg.CommandButton(0)->click();
    // The streamed text is evaluated only when the assertion fails, so back() is not called on an
    // empty list.
    ASSERT_TRUE(prompter.messages.empty()) << prompter.messages.back().html.toStdString();
    const CGridCtrl& g = dlg.m_recordTable;
    // One header row plus 60 records: record r is in grid row r + 1, and column 0 holds its number
    // counted from zero.
    ASSERT_EQ(g.GetRowCount(), 61);
    int checked = 0, negativeN1 = 0;
    for (int r = 0; r < 60; ++r) {
        EXPECT_EQ(g.GetItemText(r + 1, 0), QString::number(r));
        // Starts past the number column and advances only for visible columns, in step with the
        // placeholders stored above.
        int col = 1;
        for (int i = 0; i < cat.GetSpecificCount(); ++i) {
            if (!cat.IsSpecificVisible(i))
                continue;
            const std::string& name = cat.GetSpecificDisplayName(i);
            const QString text = g.GetItemText(r + 1, col);
            if (cat.GetSpecificType(i) != 0) {
                std::string want = expected[size_t(r)][size_t(col - 1)];
                if (name == "Reg Number" && want.empty())
                    want = "N/A";
                EXPECT_EQ(text.toStdString(), want) << "row " << r << " " << name;
                ++checked;
            }
            // Left, Right, RD1 and RD2 come from N1 and N2.
            if (name == "Left" || name == "RD1") {
                // N1 is taken from the displayed cell of the same row: "-20" gives max(0, -20) =
                // 0, while a positive N1 passes through unchanged.
                const int n1 = g.GetItemText(r + 1, dlg.FindColumnByCaption("N1")).toInt();
                EXPECT_EQ(text, QString::number(std::max(0, n1))) << "row " << r << " " << name;
                if (n1 < 0) {
                    EXPECT_EQ(text, "0");
                    ++negativeN1;
                }
            }
            if (name == "Right" || name == "RD2") {
                EXPECT_EQ(text, g.GetItemText(r + 1, dlg.FindColumnByCaption("N2")));
            }
            ++col;
        }
    }
    // 18 visible columns have a type, so 1080 comparisons must have run; a catalog change that
    // skipped some would fail here.
    EXPECT_EQ(checked, 60 * 18);
    // The clamping was exercised: 20 records with N1 = -20, in Left and RD1.
    EXPECT_EQ(negativeN1, 20 * 2);
}

// With every record negative, N1 itself must still show -20: the clamp applies to the derived
// columns and not to the stored value.
TEST_F(RecordTableFillTest, AllNegativeN1ShowZeroInLeftAndRD1)
{
    RAW_SAMPLE_OPTIONS o;
    o.records = 6;
    o.withRealSignals = false;
    o.negativeN1Every = 1;
    const std::string path = Sample(o);
    COrvDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    prompter.fileAnswers.push_back(QString::fromStdString(path));
    dlg.CommandButton(0)->setFocus(Qt::MouseFocusReason);
    dlg.CommandButton(0)->click();
    const CGridCtrl& g = dlg.m_recordTable;
    // Six records and the header; a failed load stops here rather than in every cell check.
    ASSERT_EQ(g.GetRowCount(), 7);
    for (int r = 1; r <= 6; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(g.GetItemText(r, dlg.FindColumnByCaption("N1")), "-20");
        EXPECT_EQ(g.GetItemText(r, dlg.FindColumnByCaption("Left")), "0");
        EXPECT_EQ(g.GetItemText(r, dlg.FindColumnByCaption("RD1")), "0");
        // N2 unchanged in Right and RD2.
        EXPECT_EQ(g.GetItemText(r, dlg.FindColumnByCaption("Right")), g.GetItemText(r, dlg.FindColumnByCaption("N2")));
        EXPECT_EQ(g.GetItemText(r, dlg.FindColumnByCaption("RD2")), g.GetItemText(r, dlg.FindColumnByCaption("N2")));
    }
}

// The comparison is made on the second record, so an index read that ignored the current position
// would show up wherever the two records differ.
TEST_F(RecordTableFillTest, IndexReadsAreTheByNameReads)
{
    RAW_SAMPLE_OPTIONS o;
    o.records = 4;
    o.withRealSignals = false;
    const std::string path = Sample(o);
    CDaoFile db;
    ASSERT_TRUE(db.OpenFile(path));
    db.OpenTable("Specific");
    db.MoveFirst();
    db.MoveNext();
    for (int i = 0; i < db.GetFieldCount(); ++i) {
        CDaoFieldInfo info;
        db.GetFieldInfo(i, info);
        // Found by name in any case, and the same variant as by name.
        std::string upper = info.m_strName;
        // The cast matters because toupper is undefined for negative char values.
        for (char& ch : upper)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(db.GetFieldIndex(upper), i) << info.m_strName;
        CVariant byIndex, byName;
        db.GetVariantAt(i, byIndex);
        db.GetVariant(info.m_strName, byName);
        EXPECT_TRUE(byIndex == byName) << info.m_strName;
    }
    // An unknown name throws instead of returning an index that could be passed on to a read.
    EXPECT_THROW(db.GetFieldIndex("NoSuchColumn"), CDaoException);
    CVariant v;
    // Valid indexes run from 0 to the field count minus 1, so the count itself is the first one
    // refused.
    EXPECT_THROW(db.GetVariantAt(db.GetFieldCount(), v), CDaoException);
    EXPECT_THROW(db.GetVariantAt(-1, v), CDaoException);
}
