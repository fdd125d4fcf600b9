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
#include "database/RawCellText.h"
#include "tools/make-raw-sample/RawSample.h"
#include "ui/kit/CPrompter.h"

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class RecordTableFillTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        CopySample("Config_ID.xls");
    }
    std::string Sample(const RAW_SAMPLE_OPTIONS& o)
    {
        const std::string path = (dir / kSampleFileName).string();
        WriteRawSample(path, o);
        return path;
    }
    // The text the table showed before the index path: by name, through
    // the raw-cell formatters.
    static std::string ByName(CDaoFile& db, const CRFieldCatalog& cat, int i)
    {
        // The catalogue's type picks both the typed reader and the formatter. A type without a
        // case gives an empty text.
        const std::string& c = cat.GetSpecificColumnName(i);
        switch (cat.GetSpecificType(i)) {
        case dbBoolean: {
            // Read as a variant so that a null can be told apart; it is shown as FALSE.
            CVariant v;
            db.GetVariant(c, v);
            return v.BoolVal() != 0 && !v.IsNull() ? "TRUE" : "FALSE";
        }
        case dbInteger: return std::to_string(db.GetShort(c));
        case dbLong: return std::to_string(db.GetLong(c));
        case dbSingle: return FormatRawReal(db.GetFloat(c), cat.GetSpecificDecimals(i));
        case dbDate: return FormatRawDate(db.GetDateTime(c, DATE_PART_ALL));
        case dbTime: return FormatRawTime(db.GetDateTime(c, DATE_PART_ALL));
        case dbText:
        case dbMemo: return FormatRawText(db.GetString(c));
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
    const std::string path = Sample(o);

    // The expected texts first: the file is opened exclusively.
    const CRFieldCatalog cat;
    // One row per record with one text per visible column. Columns of type 0 get an empty
    // placeholder, which keeps the index equal to the grid column minus one.
    std::vector<std::vector<std::string>> expected;
    {
        // The inner block ends the life of db before the dialog opens the same file.
        CDaoFile db;
        ASSERT_TRUE(db.OpenFile(path));
        db.OpenTable("Specific");
        db.MoveFirst();
        for (long r = 0; r < db.GetRecordCount(); ++r, db.MoveNext()) {
            std::vector<std::string> row;
            for (int i = 0; i < cat.GetSpecificCount(); ++i)
                if (cat.IsSpecificVisible(i))
                    row.push_back(cat.GetSpecificType(i) != 0 ? ByName(db, cat, i) : std::string());
            expected.push_back(row);
        }
    }
    // Stops here if records are missing, as the loop below indexes all 60 rows.
    ASSERT_EQ(expected.size(), 60u);

    COrvDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // The answer has to be queued before the click, because the click is what asks for the file.
    prompter.fileAnswers.push_back(QString::fromStdString(path));
    // click() alone does not move the focus as a real mouse press does, so it is set by hand
    // first.
    dlg.CommandButton(0)->setFocus(Qt::MouseFocusReason);
    dlg.CommandButton(0)->click();
    ASSERT_TRUE(prompter.messages.empty()) << prompter.messages.back().html.toStdString();
    const CGridCtrl& g = dlg.m_recordTable;
    // The header row plus 60 records, which is why record r is read from grid row r + 1.
    ASSERT_EQ(g.GetRowCount(), 61);
    int checked = 0;
    for (int r = 0; r < 60; ++r) {
        EXPECT_EQ(g.GetItemText(r + 1, 0), QString::number(r));
        // Grid column 0 holds the running number, so the catalogue's columns start at 1. col
        // advances only for visible columns while i counts all of them.
        int col = 1;
        for (int i = 0; i < cat.GetSpecificCount(); ++i) {
            if (!cat.IsSpecificVisible(i))
                continue;
            const std::string& name = cat.GetSpecificDisplayName(i);
            const QString text = g.GetItemText(r + 1, col);
            // Columns of type 0 have no stored cell to compare with. Those that are derived from
            // N1 and N2 are checked further down.
            if (cat.GetSpecificType(i) != 0) {
                std::string want = expected[size_t(r)][size_t(col - 1)];
                // The table shows an empty registration number as N/A, which the by-name text does
                // not know about.
                if (name == "Reg Number" && want.empty())
                    want = "N/A";
                EXPECT_EQ(text.toStdString(), want) << "row " << r << " " << name;
                ++checked;
            }
            // Left, Right, RD1 and RD2 come from N1 and N2.
            if (name == "Left" || name == "RD1") {
                // A negative N1 is raised to 0: -3 gives 0, while 12 stays 12.
                const int n1 = g.GetItemText(r + 1, dlg.FindColumnByCaption("N1")).toInt();
                EXPECT_EQ(text, QString::number(std::max(0, n1)));
            }
            if (name == "Right" || name == "RD2") {
                EXPECT_EQ(text, g.GetItemText(r + 1, dlg.FindColumnByCaption("N2")));
            }
            ++col;
        }
    }
    // 18 visible stored columns in each of 60 records, 1080 cells. Without this count the test
    // would still pass if the catalogue hid columns or lost their types.
    EXPECT_EQ(checked, 60 * 18);
}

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
    // Moves on to the second record, so that an index read which stayed at the first one could
    // show up as a difference.
    db.MoveNext();
    // Walks the fields of the table itself and not the catalogue, so columns that the record table
    // does not show are compared too.
    for (int i = 0; i < db.GetFieldCount(); ++i) {
        CDaoFieldInfo info;
        db.GetFieldInfo(i, info);
        // Found by name in any case, and the same variant as by name.
        std::string upper = info.m_strName;
        // toupper is undefined for negative values other than EOF, which a plain char can hold for
        // bytes outside ASCII; hence the cast.
        for (char& ch : upper)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(db.GetFieldIndex(upper), i) << info.m_strName;
        CVariant byIndex, byName;
        db.GetVariantAt(i, byIndex);
        db.GetVariant(info.m_strName, byName);
        EXPECT_TRUE(byIndex == byName) << info.m_strName;
    }
    EXPECT_THROW(db.GetFieldIndex("NoSuchColumn"), CDaoException);
    CVariant v;
    // Valid indexes run from 0 to the field count minus one. The count itself and -1 are the
    // nearest values outside on either side, and both must throw like an unknown name.
    EXPECT_THROW(db.GetVariantAt(db.GetFieldCount(), v), CDaoException);
    EXPECT_THROW(db.GetVariantAt(-1, v), CDaoException);
}
