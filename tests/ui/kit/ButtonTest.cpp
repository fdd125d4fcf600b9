/*
 * Drives the kit's buttons with simulated clicks, compares grabbed images, and calls the layout
 * and shading helpers directly. CShadeButtonST derives from CButtonST, so most tests of check
 * state, icon and alignment run on the shaded class and cover the inherited behaviour through it.
 * Colour checks mostly compare one state with another, since exact values depend on the palette
 * and the icon drawing.
 */
#include "ui/kit/CButtonST.h"
#include "ui/kit/CShadeButtonST.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Share of clearly red pixels (the lit status light) in an image.
double RedShare(const QImage& img)
{
    // Red has to lead green and blue by more than 60, so that bright greys and yellows do not
    // count: (255, 255, 255) and (200, 200, 0) both fail, (200, 40, 40) passes. The image must not
    // be empty, as the count is divided by its area.
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 150 && c.red() > c.green() + 60 && c.red() > c.blue() + 60)
                ++red;
        }
    return double(red) / (img.width() * img.height());
}
} // namespace

TEST(CButtonST, CheckBoxTogglesOnEveryClickAndReportsTheNewState)
{
    CShadeButtonST b;
    b.resize(40, 30);
    b.SetCheckBox(true);
    b.SetCheck(0, true);
    std::vector<int> seen;
    // Reads the state while the signal is being delivered. A button that toggled after emitting
    // would record 0 and then 1.
    QObject::connect(&b, &CButtonST::OnClicked, [&] { seen.push_back(b.GetCheck()); });
    b.show();
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(b.GetCheck(), 1);
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(b.GetCheck(), 0);
    // The click handler already sees the toggled state.
    EXPECT_EQ(seen, (std::vector<int>{1, 0}));
    b.SetCheck(1);
    EXPECT_EQ(b.GetCheck(), 1);
}

TEST(CButtonST, PushButtonKeepsItsStateWhenClicked)
{
    CButtonST b;
    b.resize(40, 30);
    b.show();
    // Installed before SetCheck(1), so the expected count of one also requires that setting the
    // state from code emits no click.
    QSignalSpy clicks(&b, &CButtonST::OnClicked);
    b.SetCheck(1);
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(b.GetCheck(), 1);
    b.SetCheck(0);
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(b.GetCheck(), 0);
}

TEST(CButtonST, StatusLightShowsItsIconAndSwitchesWithSetIcon)
{
    CShadeButtonST light;
    light.resize(24, 24);
    light.DrawBorder(false);
    light.SetIcon(158);
    const QImage idle = light.grab().toImage();
    light.SetIcon(157);
    EXPECT_EQ(light.GetIconId(), 157);
    const QImage lit = light.grab().toImage();
    // The wide gap between 2% and 20% leaves room for changes in the drawing while still telling
    // the idle light from the lit one.
    EXPECT_LT(RedShare(idle), 0.02);
    EXPECT_GT(RedShare(lit), 0.2);
    light.SetIcon(158);
    // Going back must give the same pixels, so nothing of the lit icon may remain.
    EXPECT_EQ(light.grab().toImage(), idle);
}

TEST(CButtonST, AlignmentPlacesIconAndCaption)
{
    CShadeButtonST b;
    b.setText("Parameters");
    b.SetIcon(148);
    b.resize(80, 60);
    const QRect r = b.rect();
    // Code 0 puts the icon left of the caption, 1 and 2 above it, and 3 right of it. iconLeft is
    // read only when iconAbove is false.
    struct Case {
        int align;
        bool iconAbove; // else beside
        bool iconLeft;
    } cases[] = {{0, false, true}, {1, true, false}, {2, true, false}, {3, false, false}};
    for (const Case& c : cases) {
        b.SetAlign(c.align);
        QRect icon, text;
        b.LayoutContent(r, icon, text);
        SCOPED_TRACE(c.align);
        ASSERT_FALSE(icon.isEmpty());
        ASSERT_FALSE(text.isEmpty());
        EXPECT_TRUE(r.contains(icon));
        EXPECT_TRUE(r.contains(text));
        if (c.iconAbove) {
            // QRect::bottom() and right() name the last pixel inside the rectangle, so these
            // comparisons let icon and caption meet on one shared row or column, but no more.
            EXPECT_LE(icon.bottom(), text.top());
            EXPECT_NEAR(icon.center().x(), r.center().x(), 1);
        } else if (c.iconLeft) {
            EXPECT_LE(icon.right(), text.left());
        } else {
            EXPECT_GE(icon.left(), text.right());
        }
    }
    // The command panel's code 2 centres the icon and caption as a block.
    b.SetAlign(2);
    QRect icon, text;
    b.LayoutContent(r, icon, text);
    EXPECT_EQ(icon.size(), QSize(32, 32));
    // Compares the free rows above the icon with those below the caption. In a button 60 high,
    // whose bottom() is 59, an icon top of 4 and a caption bottom of 55 leave 4 on both sides.
    EXPECT_NEAR(icon.top() - r.top(), r.bottom() - text.bottom(), 2);
}

TEST(CShadeButtonST, ShadeFollowsItsSettings)
{
    CShadeButtonST b;
    b.resize(60, 40);
    const QSize s(60, 40);
    // Vertical shade without grain: every row is one colour, lighter above.
    b.SetShade(3, 0, 0, 0, QColor(35, 35, 255));
    QImage img = b.ShadeImage(s, false, false);
    for (int y = 0; y < s.height(); y += 7)
        EXPECT_EQ(img.pixel(0, y), img.pixel(s.width() - 1, y));
    EXPECT_GT(qGray(img.pixel(5, 2)), qGray(img.pixel(5, 37)));

    // Grain adds variation along a row and is the same on every paint.
    b.SetShade(3, 30, 0, 0, QColor(35, 35, 255));
    img = b.ShadeImage(s, false, false);
    int differing = 0;
    // Counts changes between neighbours, so 60 pixels give 59 pairs and more than 20 of them must
    // differ. The second ShadeImage call must match the first, which rules out fresh random noise
    // per paint that would make the button flicker.
    for (int x = 1; x < s.width(); ++x)
        differing += img.pixel(x, 20) != img.pixel(x - 1, 20);
    EXPECT_GT(differing, 20);
    EXPECT_EQ(b.ShadeImage(s, false, false), img);

    // Full colouring takes the colour itself; none the palette's button colour.
    b.SetShade(0, 0, 0, 100, QColor(35, 35, 255));
    EXPECT_EQ(b.ShadeImage(s, false, false).pixelColor(30, 20), QColor(35, 35, 255));
    b.SetShade(0, 0, 0, 0, QColor(35, 35, 255));
    EXPECT_EQ(b.ShadeImage(s, false, false).pixelColor(30, 20), b.palette().color(QPalette::Button));

    // Hovering glows towards the colour by the highlight; pressing darkens.
    b.SetShade(7, 18, 55, 0, QColor(35, 35, 255));
    // Blue minus red measures the tint regardless of brightness: it is 0 for any grey and 220 for
    // the full colour (35, 35, 255). With the highlight at 0 further down, hovering must change
    // nothing.
    const QColor rest = b.FaceColour(false, false), hot = b.FaceColour(false, true);
    EXPECT_GT(hot.blue() - hot.red(), rest.blue() - rest.red() + 20);
    EXPECT_LT(qGray(b.FaceColour(true, false).rgb()), qGray(rest.rgb()));
    b.SetShade(7, 18, 0, 0, QColor(35, 35, 255));
    EXPECT_EQ(b.FaceColour(false, true), b.FaceColour(false, false));
}
