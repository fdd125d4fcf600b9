/*
 * Pins down what the kit's drawing rests on: fonts made from LOGFONTSPEC descriptions, icons and
 * bitmaps looked up by number, and the tiled background fill. Font metrics get a tolerance because
 * they depend on the installed faces, while sizes and tile pixels must match exactly. Tests that
 * open ":/res/" paths themselves call OrvInitResources first.
 */
#include "ui/kit/CGuiFonts.h"
#include "ui/kit/OrvResources.h"
#include "ui/kit/VelFillBgdPattern.h"

#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <gtest/gtest.h>

TEST(MakeLogFont, FacesResolveAndMetricsFollowTheDescription)
{
    struct Case {
        LOGFONTSPEC lf;
        bool serif;
    } cases[] = {
        {{16, 5, 700, false, false, false, "MS Shell Dlg"}, false},
        {{22, 9, 700, false, false, false, "Times New Roman"}, true},
        {{18, 0, 100, false, false, false, "MS Shell Dlg"}, false},
        {{-14, 0, 400, true, true, false, "MS Shell Dlg"}, false},
        {{11, 0, 400, false, false, false, "No Such Face At All"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lf.face.toStdString() + " " + std::to_string(c.lf.height));
        const QFont f = MakeLogFont(c.lf);
        const QFontInfo info(f);
        EXPECT_FALSE(info.family().isEmpty());
        // Recognises a serif face by its resolved name, so the fonts installed for the test must
        // have "Serif" in the serif family's name and not in the others.
        EXPECT_EQ(info.family().contains("Serif"), c.serif) << info.family().toStdString();
        const QFontMetrics fm(f);
        // A positive height is the whole cell, ascent plus descent; a negative one is the
        // character height, so -14 must give a pixel size of 14. A width of 0 leaves the width to
        // the font and is not checked.
        if (c.lf.height > 0) {
            EXPECT_NEAR(fm.ascent() + fm.descent(), c.lf.height, 1.5); // cell height
        } else {
            EXPECT_EQ(f.pixelSize(), -c.lf.height); // character height
        }
        if (c.lf.width > 0) {
            EXPECT_NEAR(fm.averageCharWidth(), c.lf.width, 1.5);
        }
        EXPECT_EQ(f.weight(), QFont::Weight(c.lf.weight));
        EXPECT_EQ(f.italic(), c.lf.italic);
        EXPECT_EQ(f.underline(), c.lf.underline);
    }
}

TEST(OrvResources, EveryIdLoadsAtItsSize)
{
    const int icons32[] = {128, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145,
                           146, 147, 148, 149, 151, 152, 153, 156, 160};
    for (int id : icons32) {
        SCOPED_TRACE(id);
        const QString path = QString(":/res/icon_%1.svg").arg(id);
        // The comma operator makes the resources register before exists() looks the path up.
        ASSERT_TRUE((OrvInitResources(), QFile::exists(path)));
        EXPECT_EQ(QSvgRenderer(path).defaultSize(), QSize(32, 32));
        const QImage img = OrvIcon(id).pixmap(32, 32).toImage();
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.size(), QSize(32, 32));
        // Something is drawn: a fair share of opaque pixels.
        int opaque = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                opaque += qAlpha(img.pixel(x, y)) > 128;
        // 32 * 32 / 8 is 128, so at least 129 of the 1024 pixels must be mostly opaque.
        EXPECT_GT(opaque, 32 * 32 / 8);
    }
    for (int id : {157, 158}) {
        const QString path = QString(":/res/icon_%1.svg").arg(id);
        EXPECT_EQ(QSvgRenderer(path).defaultSize(), QSize(24, 24)) << id;
        EXPECT_FALSE(OrvIcon(id).pixmap(24, 24).isNull()) << id;
    }
    const QPixmap about = OrvBitmap(129);
    EXPECT_FALSE(about.isNull());
    EXPECT_GE(about.width(), 200);
    const QPixmap tile = OrvBitmap(130);
    EXPECT_EQ(tile.size(), QSize(128, 128));
    // An unknown number must come back as a null picture that the caller can test for.
    EXPECT_TRUE(OrvBitmap(999).isNull());
    EXPECT_TRUE(OrvIcon(999).pixmap(32, 32).isNull());
}

TEST(OrvResources, BackgroundTileIsA24BitPicture)
{
    OrvInitResources();
    QFile f(":/res/bitmap_130.png");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // 29 bytes reach the end of the PNG header: 8 of signature, 4 of length, 4 of type at offset
    // 12, then 13 of data. Width and height fill offsets 16 to 23, which puts the bit depth at 24
    // and the colour type at 25. The raw file is read because a loaded pixmap may have been
    // converted to another format.
    const QByteArray head = f.read(29);
    ASSERT_EQ(head.size(), 29);
    EXPECT_EQ(head.mid(12, 4), QByteArray("IHDR"));
    EXPECT_EQ(int(uchar(head[24])), 8); // bit depth
    EXPECT_EQ(int(uchar(head[25])), 2); // colour type: RGB, no alpha
}

TEST(velFillBgdPattern, TilesTheBitmapFromTheOrigin)
{
    const QImage tile = OrvBitmap(130).toImage().convertToFormat(QImage::Format_RGB32);
    QImage out(300, 200, QImage::Format_RGB32);
    out.fill(Qt::black);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter p(&out);
        velFillBgdPattern(p, out.rect(), 130, 0, nullptr);
    }
    // The points take in both sides of the tile seam at 127 and 128. Pixel (200, 150) must equal
    // tile pixel (72, 22).
    for (auto [x, y] : {std::pair{0, 0}, {5, 7}, {127, 127}, {128, 0}, {200, 150}, {299, 199}})
        EXPECT_EQ(out.pixel(x, y), tile.pixel(x % 128, y % 128)) << x << "," << y;

    // A fill of a part keeps the tiles aligned with the whole.
    QImage part(300, 200, QImage::Format_RGB32);
    part.fill(Qt::black);
    {
        QPainter p(&part);
        velFillBgdPattern(p, QRect(50, 40, 100, 90), 130, 0, nullptr);
    }
    // Counting tiles from the rectangle's corner would put tile pixel (10, 10) here instead of
    // (60, 50). The next point, (149, 129), is the last one inside the rectangle, and (10, 10)
    // lies outside it and must keep the black fill.
    EXPECT_EQ(part.pixel(60, 50), out.pixel(60, 50));
    EXPECT_EQ(part.pixel(149, 129), out.pixel(149, 129));
    EXPECT_EQ(part.pixel(10, 10), qRgb(0, 0, 0));
}
