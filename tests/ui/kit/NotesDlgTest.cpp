/*
 * Runs the notes dialog against a caller's fixed char buffer and checks what that buffer holds
 * after OK, Cancel and Escape. The dialog loads its editor from the buffer, and text goes back
 * through the UTF-8 conversion that StoreNotes also exposes for direct calls. The remaining tests
 * pin the dialog's layout and styling, and the conversion from dialog units to pixels.
 */
#include "ui/CNotesDlg.h"
#include "ui/kit/DialogUnits.h"

#include <QTest>
#include <cstring>
#include <gtest/gtest.h>

namespace {
struct NotesBuffer {
    char notes[CNotesDlg::kBufferSize];
    // The text must fit in the buffer together with its terminator, because strcpy checks no
    // length.
    explicit NotesBuffer(const char* text = "")
    {
        std::memset(notes, 0x5A, sizeof notes); // garbage beyond the text shows overruns
        std::strcpy(notes, text);
    }
};

void RunAndPress(CNotesDlg& dlg, QWidget* button)
{
    // open() returns at once, where exec() would block in its own event loop and the click would
    // never be sent.
    dlg.open();
    QTest::mouseClick(button, Qt::LeftButton);
}
} // namespace

TEST(CNotesDlg, OkStoresTheTextCutTo1999Characters)
{
    for (int n : {0, 1, 1998, 1999, 2000, 2100, 5000}) {
        SCOPED_TRACE(n);
        // The old text makes n = 0 meaningful: accepting an empty editor has to overwrite it with
        // an empty string.
        NotesBuffer b("old");
        CNotesDlg dlg(b.notes);
        QString text;
        for (int i = 0; i < n; ++i)
            text += QChar('a' + i % 26);
        dlg.Editor()->setPlainText(text);
        RunAndPress(dlg, dlg.OkButton());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        const size_t expected = size_t(std::min(n, 1999));
        EXPECT_EQ(std::strlen(b.notes), expected);
        EXPECT_EQ(QString::fromUtf8(b.notes), text.left(int(expected)));
    }
}

TEST(CNotesDlg, CancelAndEscapeKeepTheBuffer)
{
    NotesBuffer b("first line\nsecond line");
    {
        // The inner block destroys the dialog before the buffer is compared, so a write from its
        // destructor would be noticed too.
        CNotesDlg dlg(b.notes);
        EXPECT_EQ(dlg.Editor()->toPlainText(), "first line\nsecond line");
        dlg.Editor()->setPlainText("something else");
        RunAndPress(dlg, dlg.CancelButton());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    EXPECT_STREQ(b.notes, "first line\nsecond line");
    {
        CNotesDlg dlg(b.notes);
        dlg.open();
        dlg.Editor()->setPlainText("typed");
        QTest::keyClick(dlg.Editor(), Qt::Key_Escape);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    EXPECT_STREQ(b.notes, "first line\nsecond line");
}

TEST(CNotesDlg, StoredTextNeverOverrunsTheBuffer)
{
    // Two-byte characters: 1999 of them would need 3998 bytes.
    NotesBuffer b;
    const QString wide = QString(QChar(0xE9)).repeated(1999);
    const int kept = CNotesDlg::StoreNotes(wide, b.notes);
    EXPECT_EQ(kept, 999);
    EXPECT_EQ(std::strlen(b.notes), 1998u);
    EXPECT_EQ(QString::fromUtf8(b.notes), wide.left(999));

    // A character outside the basic plane is kept or dropped whole.
    const QString pair = QString::fromUcs4(U"\U0001F30D");
    QString mixed = QString("a").repeated(1997) + pair + pair;
    CNotesDlg::StoreNotes(mixed, b.notes);
    EXPECT_EQ(QString::fromUtf8(b.notes), QString("a").repeated(1997)); // 1997 + 4 bytes > 1999
    mixed = QString("a").repeated(1992) + pair + "bcd"; // exactly 1999 bytes
    // The result counts characters, not bytes or UTF-16 units: 1992 + 1 + 3 = 1996, although the
    // pair takes two units and four bytes.
    EXPECT_EQ(CNotesDlg::StoreNotes(mixed, b.notes), 1996);
    EXPECT_EQ(QString::fromUtf8(b.notes), mixed);
}

TEST(CNotesDlg, TemplateAndInitialisation)
{
    NotesBuffer b("x");
    CNotesDlg dlg(b.notes);
    EXPECT_EQ(dlg.size(), MapDialogRect(0, 0, 261, 191).size());
    EXPECT_EQ(dlg.Editor()->geometry(), MapDialogRect(7, 7, 177, 177));
    EXPECT_EQ(dlg.OkButton()->geometry(), MapDialogRect(193, 7, 61, 27));
    EXPECT_EQ(dlg.CancelButton()->geometry(), MapDialogRect(193, 40, 61, 27));
    EXPECT_EQ(dlg.OkButton()->GetIconId(), 136);
    EXPECT_EQ(dlg.CancelButton()->GetIconId(), 135);
    for (CShadeButtonST* s : {dlg.OkButton(), dlg.CancelButton()}) {
        EXPECT_EQ(s->GetShadeType(), 8);
        EXPECT_EQ(s->GetGranularity(), 0);
        EXPECT_EQ(s->GetHighlight(), 50);
        EXPECT_EQ(s->GetColoring(), 5);
        EXPECT_EQ(s->GetShadeColor(), QColor(55, 55, 255));
    }
    EXPECT_EQ(dlg.Editor()->palette().color(QPalette::Base), QColor(200, 200, 200));
    EXPECT_EQ(dlg.Editor()->font().weight(), QFont::Thin);
    EXPECT_EQ(dlg.Editor()->property("ctrlId").toInt(), 1021);
}

TEST(DialogUnits, MapCornersWithTheFixedBaseUnits)
{
    // Both corners are mapped and rounded, and the size is their difference. With 1.5 pixels per
    // horizontal unit, x = 7 gives 10.5, rounded to 11, and the right edge 184 gives 276, so the
    // width is 265. Scaling the width 177 by itself would give 265.5 and round to 266.
    struct Case {
        int x, y, cx, cy;
        QRect px;
    } cases[] = {
        {0, 0, 261, 191, QRect(0, 0, 392, 310)},  {7, 7, 177, 177, QRect(11, 11, 265, 288)},
        {193, 7, 61, 27, QRect(290, 11, 91, 44)}, {193, 40, 61, 27, QRect(290, 65, 91, 44)},
        {0, 0, 203, 140, QRect(0, 0, 305, 228)},  {1, 1, 1, 1, QRect(2, 2, 1, 1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapDialogRect(c.x, c.y, c.cx, c.cy), c.px) << c.x << "," << c.y << "," << c.cx << "," << c.cy;
}
