/*
 * Checks the about box from its text to its pixels: the text COrvAbout builds, the split of that
 * text into styled lines by ParseAboutText, and the CAboutCtrl scroller that moves those lines
 * over the picture. The dialog is expected to hand its scroller the same text that BuildAboutText
 * and the parser are tested on. The two scrolling tests let real time pass with QTest::qWait,
 * which runs the event loop so that the scroll timer can fire.
 */
#include "ui/COrvAbout.h"
#include "ui/kit/CAboutCtrl.h"
#include "ui/kit/OrvResources.h"

#include <QFontInfo>
#include <QTest>
#include <gtest/gtest.h>

TEST(COrvAbout, VersionLineShowsMinorPlus2000)
{
    // Minor 11 gives 2011, and 65535 gives 67535, so the sum must not wrap at 16 bits. Build and
    // qfe are padded to two digits but not cut: 7 becomes 07, while 123 stays 123.
    struct Case {
        int major, minor, build, qfe;
        const char* line;
    } cases[] = {
        {2, 11, 7, 4, "\tVersion 2.2011.07.04\n\n"},
        {1, 26, 1, 0, "\tVersion 1.2026.01.00\n\n"},
        {0, 0, 0, 0, "\tVersion 0.2000.00.00\n\n"},
        {65535, 65535, 123, 65535, "\tVersion 65535.67535.123.65535\n\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(COrvAbout::VersionLine(c.major, c.minor, c.build, c.qfe), QString::fromLatin1(c.line));
}

TEST(COrvAbout, AboutTextHasTitleCreditThanksAndNotice)
{
    const QString text = COrvAbout::BuildAboutText(2, 11, 7, 4);
    EXPECT_TRUE(text.startsWith("\tVersion 2.2011.07.04\n\n"));
    const std::vector<ABOUT_LINE> lines = ParseAboutText(text);
    // Must stop the test on failure, because the checks below index the lines directly.
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(lines[0].kind, ABOUT_LINE::Title);
    EXPECT_EQ(lines[0].text, "Version 2.2011.07.04");
    EXPECT_EQ(lines[1].text, "");
    EXPECT_EQ(lines[2].kind, ABOUT_LINE::Heading); // the credit
    // Groups are separated by empty lines: credit, three thanks groups, notice.
    std::vector<std::vector<ABOUT_LINE>> groups(1);
    // Starts at 2, past the title and the empty line after it, so that group 0 is the credit. A
    // doubled or trailing empty line would add an empty group and break the count of five.
    for (size_t i = 2; i < lines.size(); ++i) {
        if (lines[i].text.isEmpty())
            groups.emplace_back();
        else
            groups.back().push_back(lines[i]);
    }
    ASSERT_EQ(groups.size(), 5u);
    const size_t plainCounts[] = {0, 1, 2, 7, 1};
    for (size_t g = 0; g < 5; ++g) {
        SCOPED_TRACE(g);
        ASSERT_FALSE(groups[g].empty());
        EXPECT_EQ(groups[g][0].kind, ABOUT_LINE::Heading);
        size_t plain = 0;
        for (const ABOUT_LINE& l : groups[g])
            plain += l.kind == ABOUT_LINE::Plain;
        EXPECT_EQ(plain, plainCounts[g]);
    }
    // The notice: year, organisation, city and country headings, then one plain line.
    ASSERT_EQ(groups[4].size(), 5u);
    // The loop above allows one plain line in this group, so finding it at entry 4 means the four
    // before it are not plain.
    EXPECT_EQ(groups[4][3].kind, ABOUT_LINE::Heading);
    EXPECT_EQ(groups[4][4].kind, ABOUT_LINE::Plain);
}

TEST(CAboutCtrl, LineKindsByMarker)
{
    // The "\n" ends the title and the "\r" after it marks the next line as a heading. Markers are
    // cut from the text, an empty line keeps its own entry, and a tab counts only as the first
    // character, so the last line stays plain with its space and tab intact.
    const std::vector<ABOUT_LINE> lines = ParseAboutText("\tTitle\n\rHeading\nplain\n\n \tnot a title");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].kind, ABOUT_LINE::Title);
    EXPECT_EQ(lines[0].text, "Title");
    EXPECT_EQ(lines[1].kind, ABOUT_LINE::Heading);
    EXPECT_EQ(lines[1].text, "Heading");
    EXPECT_EQ(lines[2].kind, ABOUT_LINE::Plain);
    EXPECT_EQ(lines[3].text, "");
    EXPECT_EQ(lines[4].kind, ABOUT_LINE::Plain);
    EXPECT_EQ(lines[4].text, " \tnot a title");

    struct Style {
        ABOUT_LINE::Kind kind;
        bool bold;
        int px;
        QColor colour;
    } styles[] = {{ABOUT_LINE::Title, true, 16, QColor(0, 255, 0)},
                  {ABOUT_LINE::Heading, true, 14, QColor(255, 255, 255)},
                  {ABOUT_LINE::Plain, false, 14, QColor(200, 200, 200)}};
    for (const Style& s : styles) {
        const QFont f = AboutLineFont(s.kind);
        EXPECT_EQ(f.bold(), s.bold);
        EXPECT_EQ(f.pixelSize(), s.px);
        EXPECT_FALSE(QFontInfo(f).family().isEmpty());
        EXPECT_EQ(AboutLineColour(s.kind), s.colour);
    }
}

TEST(COrvAbout, TakesThePictureSizeAndScrollsOnATimer)
{
    COrvAbout dlg;
    const QSize picture = OrvBitmap(129).size();
    // A missing picture would have an empty size, and the size comparisons and offsets below would
    // then mean nothing.
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_EQ(dlg.size(), picture);
    EXPECT_EQ(dlg.Scroller()->geometry(), QRect(QPoint(0, 0), picture));
    EXPECT_EQ(dlg.Scroller()->property("ctrlId").toInt(), 1000);
    EXPECT_EQ(dlg.Scroller()->Lines().size(), ParseAboutText(dlg.AboutText()).size());

    dlg.Scroller()->SetScrollSpeed(5, 2);
    dlg.open();
    EXPECT_TRUE(dlg.Scroller()->IsScrolling());
    const int before = dlg.Scroller()->ScrollOffset();
    QTest::qWait(120);
    EXPECT_GT(dlg.Scroller()->ScrollOffset(), before);

    // The text moves over the picture: two offsets give two different images.
    dlg.Scroller()->Stop();
    // With the scroller stopped, the 30 pixels between the two offsets are the only thing that can
    // make the images differ.
    dlg.Scroller()->SetScrollOffset(picture.height() / 2);
    const QImage a = dlg.Scroller()->grab().toImage();
    dlg.Scroller()->SetScrollOffset(picture.height() / 2 + 30);
    const QImage b = dlg.Scroller()->grab().toImage();
    EXPECT_NE(a, b);

    // A click closes the box.
    QTest::mouseClick(dlg.Scroller(), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.Scroller()->IsScrolling());
}

TEST(CAboutCtrl, ScrollStartsOverWhenTheTextHasPassed)
{
    CAboutCtrl c(nullptr, 129);
    c.resize(200, 100);
    c.SetAboutText("\tA\nB\nC");
    c.SetScrollSpeed(1, 50);
    // A full run is the control's height plus the text's height, here 100 + TextHeight(). Starting
    // 10 pixels short of that lets the timer reach the end within the short wait, and the strict
    // bound below fails if the offset stays at or past the end.
    c.SetScrollOffset(100 + c.TextHeight() - 10);
    c.Start();
    QTest::qWait(30);
    c.Stop();
    EXPECT_LT(c.ScrollOffset(), 100 + c.TextHeight());
}
