// Texts drawn from the shaped-text cache are pixel for pixel those of
// QPainter::drawText: for several fonts, fractional baselines, a clip,
// scaled devices, an opaque image under a translated painter, and again after the font changes (stale glyphs would show).
#include "ui/kit/CShapedTextCache.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Case {
    const char* what;
    QFont font;
    QPointF baseline;
    qreal dpr;
    bool clip;
    // An opaque dark image under a translated painter and a light pen, as
    // the plots draw their cursor label.
    bool opaque = false;
};

QImage Blank(qreal dpr, bool opaque = false)
{
    QImage img(QSize(260, 40) * dpr, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(opaque ? QColor(0, 64, 0) : QColor(Qt::white));
    return img;
}

// Draws text once, from the cache or by drawText.
QImage Draw(const Case& c, const QString& text, CShapedTextCache* cache)
{
    QImage img = Blank(c.dpr, c.opaque);
    QPainter p(&img);
    p.setFont(c.font);
    p.setPen(c.opaque ? QColor(255, 255, 200) : QColor(20, 30, 200));
    if (c.opaque)
        p.translate(-3, -2);
    if (c.clip)
        p.setClipRect(QRect(10, 4, 90, 24), Qt::IntersectClip);
    if (cache)
        cache->Draw(&p, c.baseline, text);
    else
        p.drawText(c.baseline, text);
    return img;
}

QFont Font(int pointSize, bool bold = false, bool italic = false, bool underline = false)
{
    QFont f = QApplication::font();
    f.setPointSize(pointSize);
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    return f;
}

} // namespace

TEST(ShapedTextCache, DrawsWhatDrawTextDraws)
{
    const std::vector<Case> cases = {
        {"plain", Font(9), QPointF(4, 20), 1, false},
        {"fractional baseline", Font(9), QPointF(4.25, 19.5), 1, false},
        {"bold and clipped", Font(9, true), QPointF(12.75, 21), 1, true},
        {"large italic", Font(16, false, true), QPointF(3, 30), 1, false},
        {"underlined", Font(10, false, false, true), QPointF(2.5, 22), 1, false},
        {"device pixel ratio 2", Font(9), QPointF(4.5, 20.25), 2, true},
        {"device pixel ratio 1.5", Font(9, true), QPointF(4, 20), 1.5, false},
        {"opaque dark image, translated", Font(9), QPointF(6, 22), 1, false, true},
    };
    const std::vector<QString> texts = {
        "1064 nm", "2026-12-18 23:02:11", "AVWAY Tte", "-0.0001234", "Ωμέγα Привет", "élan ‰ “quoted”",
        "mixed\tTab", "עברית", "ffi fl",
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CShapedTextCache cache;
        for (const QString& t : texts) {
            SCOPED_TRACE(t.toStdString());
            const QImage want = Draw(c, t, nullptr);
            // The first draw shapes the text, the second draws the cached glyphs.
            EXPECT_EQ(Draw(c, t, &cache), want);
            EXPECT_EQ(Draw(c, t, &cache), want);
        }
        // Underlined texts are left to drawText; the others are kept.
        EXPECT_EQ(cache.Size() > 0, !c.font.underline());
    }
}

TEST(ShapedTextCache, AChangedFontOrDeviceDrawsTheNewGlyphs)
{
    CShapedTextCache cache;
    const QString text = "355 nm 12.5";
    const Case small{"small", Font(8), QPointF(4, 20), 1, false};
    const Case bold{"bold", Font(12, true), QPointF(4, 20), 1, false};
    const Case scaled{"scaled", Font(8), QPointF(4, 20), 2, false};
    for (const Case* c : {&small, &bold, &small, &scaled, &small}) {
        SCOPED_TRACE(c->what);
        EXPECT_EQ(Draw(*c, text, &cache), Draw(*c, text, nullptr));
    }
    // Texts that need the painter's own layout are not kept.
    for (const char* t : {"a\tb", "line\nbreak", "עברית"}) {
        EXPECT_FALSE(CShapedTextCache::Cacheable(QString::fromUtf8(t))) << t;
    }
    EXPECT_TRUE(CShapedTextCache::Cacheable(QString::fromUtf8("Ωμέγα 1064")));
}

TEST(ShapedTextCache, AClippedTextIsWhatTheClipLeavesOfDrawText)
{
    // DrawClipped leaves the clip out when the glyphs lie inside it: inside,
    // across every edge, tight around the text, under a translated painter.
    struct Clip {
        const char* what;
        QRect clip;
        QPoint translate;
    };
    const std::vector<Clip> clips = {
        {"well inside", QRect(0, 0, 260, 40), QPoint()},
        {"cut on the right", QRect(0, 0, 40, 40), QPoint()},
        {"cut on the left", QRect(9, 0, 200, 40), QPoint()},
        {"cut at the top", QRect(0, 14, 260, 26), QPoint()},
        {"cut at the bottom", QRect(0, 0, 260, 21), QPoint()},
        {"translated, inside", QRect(2, 1, 250, 36), QPoint(5, -3)},
        {"translated, cut", QRect(2, 12, 30, 10), QPoint(-2, 4)},
        {"translated, cut on the left", QRect(20, 0, 200, 40), QPoint(20, 0)},
    };
    const std::vector<QFont> fonts = {Font(9), Font(16, false, true), Font(11, true)};
    const std::vector<QString> texts = {"1064 nm", "fjord Wy", "-0.0001234", "mixed\tTab"};
    for (const QFont& font : fonts)
        for (const Clip& c : clips) {
            CShapedTextCache cache;
            for (const QString& t : texts)
                for (int pass = 0; pass < 2; ++pass) { // shaping, then the cached glyphs
                    SCOPED_TRACE(::testing::Message() << c.what << ", " << font.pointSize() << " pt, "
                                                      << t.toStdString() << ", pass " << pass);
                    const auto draw = [&](bool cached) {
                        QImage img = Blank(1);
                        QPainter p(&img);
                        p.setFont(font);
                        p.setPen(QColor(20, 30, 200));
                        p.translate(c.translate);
                        const QPointF baseline(6.5, 22);
                        if (cached) {
                            cache.DrawClipped(&p, baseline, t, c.clip);
                        } else {
                            p.save();
                            p.setClipRect(c.clip, Qt::IntersectClip);
                            p.drawText(baseline, t);
                            p.restore();
                        }
                        // The painter's state is as it was: a fill after
                        // the text is not clipped.
                        p.fillRect(QRect(250, 36, 4, 4), Qt::red);
                        return img;
                    };
                    EXPECT_EQ(draw(true), draw(false));
                }
        }
}
