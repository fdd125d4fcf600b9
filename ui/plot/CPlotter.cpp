/*
 * Draws a plot into two cached images and copies the finished one to the widget. Changes to the
 * view or the look raise a dirty flag and ask for an update, and paintEvent then calls Compose,
 * which redraws the grid image if it is stale, lays the series over a copy of it and puts the
 * cursor on top. When nothing but the cursor moved, MoveCursor puts back the pixels it covered and
 * draws it anew. Label texts are requested from the owner during drawing and read from
 * m_labelText. Create has to succeed first, since it sets the rectangles that the mapping and
 * drawing use.
 */
#include "ui/plot/CPlotter.h"

#include "base/StrFormat.h"
#include "ui/kit/CPrompter.h"
#include "ui/kit/CShadeButtonST.h"
#include "ui/plot/CPlotterInfoBar.h"
#include "ui/plot/CPlotterSlider.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QPainter>
#include <QScreen>
#include <QVariant>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// One default per CLR_ index. LoadColours and SaveColours build their keys from the same index, so
// a changed order would hand stored colours to other elements of the plot.
const uint32_t CPlotter::kDefaultColours[CLR_COUNT] = {
    OrvRGB(0, 64, 0),       OrvRGB(65, 103, 65),    OrvRGB(240, 240, 0),    OrvRGB(152, 251, 152),
    OrvRGB(240, 240, 240),  OrvRGB(255, 255, 255),  OrvRGB(0, 0, 0),        OrvRGB(255, 255, 255),
};

// Red sits in the low byte, so 0x00F0F0 gives red 240, green 240 and blue 0. Bits above the low 24
// are ignored.
QColor ColorFromRef(uint32_t ref)
{
    return QColor(static_cast<int>(ref & 0xFF), static_cast<int>((ref >> 8) & 0xFF),
                  static_cast<int>((ref >> 16) & 0xFF));
}

// The alpha channel is dropped, so a translucent colour comes back from ColorFromRef as an opaque
// one.
uint32_t RefFromColor(const QColor& c)
{
    return OrvRGB(c.red(), c.green(), c.blue());
}

namespace {
void ShowPlotError(const char* text)
{
    PromptMessage msg;
    msg.caption = "Orvane";
    msg.html = QString::fromLatin1(text);
    CPrompter::Instance().MessageBox(nullptr, msg);
}

// An MFC-style rectangle (left, top, right, bottom) as a widget geometry.
QRect Geometry(int l, int t, int r, int b)
{
    // The right and bottom edges are exclusive here: (0, 0, 10, 10) covers pixels 0 to 9. A caller
    // that wants the edge pixels of the plot rectangle included has to add 1, as DrawSeries does
    // for its clip.
    return QRect(l, t, r - l, b - t);
}

// A 1-pixel cosmetic pen; the plot draws without antialiasing so that every
// pixel lands where the mapping puts it.
QPen Pen(uint32_t ref)
{
    QPen pen(ColorFromRef(ref));
    pen.setWidth(0);
    pen.setCosmetic(true);
    return pen;
}
} // namespace

CPlotter::CPlotter()
{
    std::copy(std::begin(kDefaultColours), std::end(kDefaultColours), m_colours);
    // Qt no longer clears the widget before a paint, so paintEvent has to cover every exposed
    // pixel itself: DrawEdge does the border and the composed image does the rest.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves arrive with the button up too, so a drag whose button was let go
    // elsewhere ends at the next move.
    setMouseTracking(true);
    // The arrow keys reach keyPressEvent only while the widget has the focus, which a click gives
    // it.
    setFocusPolicy(Qt::ClickFocus);

    // The legend font: 8-point "Times New Roman" (pixel height 8 x dpi / 72).
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen 96 dpi is assumed, which makes the font round(8 x 96 / 72) = 11 pixels
    // high.
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    m_legendFont = QFont("Times New Roman");
    m_legendFont.setPixelSize(std::max(1, static_cast<int>(std::lround(8.0 * dpi / 72.0))));
    m_bLegendFont = !QFontInfo(m_legendFont).family().isEmpty();
    if (!m_bLegendFont)
        ShowPlotError("Error creating LegendFontX!");

    // The settings have to be open before LoadColours reads them, and they are written again by
    // SetAxesUnits and by the destructor.
    m_settings.OpenAtExeDirectory("plot.ini", CIniEx::OPEN_READ | CIniEx::OPEN_WRITE | CIniEx::OPEN_CREATE);
    LoadColours();
    // Text that is not a number is read as 0, and the clamp pulls other stray values into the
    // modes 0 to 2.
    m_nAxesUnits = std::clamp(std::atoi(m_settings.GetValue("PLOTTER", "AXES_UNITS", "0").c_str()), 0, 2);
}

CPlotter::~CPlotter()
{
    // The info bar and the button are children of the main window, not of this widget, so deleting
    // the plotter would not take them along.
    delete m_infoBar.data();
    delete m_hSlider.data();
    delete m_vSlider.data();
    delete m_prefButton.data();
    m_series.clear();
    SaveColours();
}

// Colours are stored as unsigned decimal numbers: the first default, green 64, is 64 x 256 =
// "16384". A missing key yields the default, while text that is not a number yields 0, which is
// black.
void CPlotter::LoadColours()
{
    for (int i = 0; i < CLR_COUNT; ++i) {
        const std::string text = m_settings.GetValue("PLOTTER", StrFormat("RGB_%02d", i),
                                                     StrFormat("%u", kDefaultColours[i]));
        m_colours[i] = static_cast<uint32_t>(std::atol(text.c_str()));
    }
}

// Writes every colour, changed or not, so after one run the defaults too stand in the settings and
// a later change to kDefaultColours does not reach them.
void CPlotter::SaveColours()
{
    for (int i = 0; i < CLR_COUNT; ++i)
        m_settings.SetValue("PLOTTER", StrFormat("RGB_%02d", i), StrFormat("%u", m_colours[i]));
    m_settings.SetValue("PLOTTER", "AXES_UNITS", StrFormat("%d", m_nAxesUnits));
}

// Clamping comes before the comparison, so a request for mode 5 while mode 2 is active does
// nothing. A real change is stored at once and needs a new background, because the axis values are
// painted into that image.
void CPlotter::SetAxesUnits(int mode)
{
    mode = std::clamp(mode, 0, 2);
    if (mode == m_nAxesUnits)
        return;
    m_nAxesUnits = mode;
    m_settings.SetValue("PLOTTER", "AXES_UNITS", StrFormat("%d", m_nAxesUnits));
    Redraw(true);
}

// The title belongs to the background image, and its presence also decides whether the x tick
// labels are drawn, so the background is rebuilt.
void CPlotter::SetBottomTitle(const QString& title)
{
    if (title == m_bottomTitle)
        return;
    m_bottomTitle = title;
    Redraw(true);
}

// ---- Creation ----

CPlotterSlider* CPlotter::CreateSlider(const QRect& r, int id, bool vertical)
{
    // The rectangle is in main window coordinates. A failure gives a null pointer without any
    // message, which is why the code that uses the sliders tests them first.
    QWidget* main = CPlotterOwner::MainWindow();
    auto* s = new CPlotterSlider(this);
    if (!s->Create(CRangeSlider::WS_CHILD_STYLE | CRangeSlider::WS_VISIBLE_STYLE | CRangeSlider::RSS_SHOW_RANGE,
                   r, main, id)) {
        delete s; // not reported
        return nullptr;
    }
    if (vertical) {
        s->SetVerticalMode(true);
        s->SetInvertedMode(true);
    }
    return s;
}

// Finds the placeholder by its ctrlId property and divides its area between info bar, sliders and
// plot. A 400 x 300 placeholder at (0, 0) with infoBar 1 and sliders leaves the widget x 0 to 379
// and y 23 to 279, edges exclusive, so 379 x 256 pixels. Without a placeholder it returns false
// and creates nothing, but a failed info bar or slider does not make it fail. Relayout repeats the
// same arithmetic, so the two have to change together.
bool CPlotter::Create(int frameId, int infoBar, bool withSliders, const QString& bottomTitle)
{
    m_nFrameId = frameId;
    m_nInfoBarPos = infoBar;
    QWidget* main = CPlotterOwner::MainWindow();
    QWidget* frame = nullptr;
    if (main) {
        // The placeholder is a static frame; command buttons may share its id.
        for (QWidget* w : main->findChildren<QWidget*>())
            if (w != this && !qobject_cast<QAbstractButton*>(w) && w->property("ctrlId").toInt() == frameId) {
                frame = w;
                break;
            }
    }
    if (!frame) {
        ShowPlotError("Error creating Plotter!");
        return false;
    }
    // The plot and its controls become children of the main window, so the placeholder's corner is
    // needed in that window's coordinates, however deeply it is nested.
    const QPoint origin = frame->mapTo(main, QPoint(0, 0));
    int left = origin.x(), top = origin.y();
    int right = left + frame->width(), bottom = top + frame->height();

    if (infoBar == 1 || infoBar == 2) {
        // The bar is 22 pixels high and the strip taken for it 23, which leaves a one-pixel gap to
        // the plot. The strip stays reserved even if the bar cannot be created.
        QRect r = infoBar == 1 ? Geometry(left, top, right, top + 22) : Geometry(left, bottom - 22, right, bottom);
        if (infoBar == 1)
            top += 23;
        else
            bottom -= 23;
        auto* bar = new CPlotterInfoBar(main);
        if (!bar->Create(QString(), r, IDC_PLOT_INFO_BAR)) {
            delete bar;
            ShowPlotError("Error creating InfoBar!");
        } else {
            m_infoBar = bar;
            bar->SetShade(6, 0, 0, 0, QColor(0, 0, 0));
            bar->SetIcon(137, 137);
            bar->SetCheck(0, true);
            bar->SetAlign(1, true);
            CPlotterOwner::Post(PN_INFO_BAR, 0);
        }
    }

    if (withSliders) {
        const QRect hr = Geometry(left, bottom - 20, right - 20, bottom);
        m_hSlider = CreateSlider(hr, IDC_PLOT_HSLIDER, false);
        // Shrinking the bottom between the two sliders makes the vertical one end above the
        // horizontal one. The 20 x 20 corner left free by both takes the button.
        bottom -= 21;
        const QRect vr = Geometry(right - 20, top, right, bottom);
        m_vSlider = CreateSlider(vr, IDC_PLOT_VSLIDER, true);
        right -= 21;
        auto* pref = new CShadeButtonST(main);
        pref->setText(QString());
        pref->setProperty("ctrlId", IDC_PLOT_PREFS);
        pref->setGeometry(Geometry(vr.left(), hr.top(), vr.left() + vr.width() - 1, hr.top() + hr.height() - 1));
        pref->SetShade(5, 0, 0, 0, QColor(0, 0, 0));
        pref->setEnabled(false);
        pref->show();
        m_prefButton = pref;
    }

    // Qt hides a widget when its parent changes, so show() has to come after this call.
    setParent(main);
    setGeometry(Geometry(left, top, right, bottom));
    show();

    // Three nested rectangles in widget coordinates: the client area, the frame inside the 3-pixel
    // edge that DrawEdge paints, and the plot inside its margins. The cached images cover the
    // frame, so their pixel (0, 0) is the widget's pixel (3, 3).
    m_client = {0, 0, right - left, bottom - top};
    m_frame = {m_client.left + 3, m_client.top + 3, m_client.right - 3, m_client.bottom - 3};
    m_bottomTitle = bottomTitle;
    // The margin is 20 pixels on each side, with 20 more at the bottom when a title has to fit
    // below the tick labels. A 379 x 256 client without a title gives a plot from (23, 23) to
    // (356, 233).
    m_plot = {m_frame.left + 20, m_frame.top + 20, m_frame.right - 20,
              m_frame.bottom - 20 - (m_bottomTitle.isEmpty() ? 0 : 20)};
    m_nBinCount = 1;
    m_bBackgroundDirty = true;
    m_bComposedDirty = true;
    return true;
}

// ---- Ranges, cursor, settings ----

void CPlotter::SetXDataRange(PlotRangeInt range, int cursorBin)
{
    // Both ends count, so 0 to 1023 makes 1024 bins. The visible range stays as it was and no
    // repaint is requested; ResetView brings the new range into view.
    m_xData = range;
    m_nBinCount = range.high - range.low + 1;
    m_nCursorBin = cursorBin;
    if (m_hSlider)
        m_hSlider->SetMinMax(range.low, range.high);
    CPlotterOwner::Post(PN_X_DATA, 0);
}

void CPlotter::SetYDataRange(PlotRangeReal range)
{
    // Drawn values are clamped to this range, and signals are scaled so that their peak reaches 90
    // % of its high end. Like the x data range it leaves the view alone.
    m_yData = range;
    if (m_vSlider)
        m_vSlider->SetMinMax(range.low, range.high);
    CPlotterOwner::Post(PN_Y_DATA, 0);
}

// Stores the view and its scale in bins per pixel: 0 to 1000 over 500 pixels gives 2. Both images
// are marked stale, because the tick labels depend on the view as well, but no paint is requested
// here. Callers follow up with Redraw, so setting both axes costs one repaint.
void CPlotter::SetXViewRange(PlotRangeInt range, bool notify)
{
    m_xView = range;
    // With a plot of zero width the old scale is kept, which avoids a division by zero.
    if (m_plot.Width() != 0)
        m_xScale = CPlotMapping::Scale(range.low, range.high, m_plot.Width());
    m_bBackgroundDirty = true;
    m_bComposedDirty = true;
    if (m_hSlider)
        m_hSlider->SetRange(range.low, range.high);
    if (notify)
        CPlotterOwner::Post(Code(PN_SIG_X_VIEW, PN_BSC_X_VIEW), 0);
}

// The counterpart for values: the scale is in value units per pixel row, and the caller has to ask
// for the repaint here too. The zero line moves with this view, so the background is marked stale.
void CPlotter::SetYViewRange(PlotRangeReal range, bool notify)
{
    m_yView = range;
    if (m_plot.Height() != 0)
        m_yScale = CPlotMapping::Scale(range.low, range.high, m_plot.Height());
    m_bBackgroundDirty = true;
    m_bComposedDirty = true;
    if (m_vSlider)
        m_vSlider->SetRange(range.low, range.high);
    if (notify)
        CPlotterOwner::Post(Code(PN_SIG_Y_VIEW, PN_BSC_Y_VIEW), 0);
}

// Takes the bin as it is given. Keeping it inside the view is up to the caller, as keyPressEvent
// does with its clamp.
void CPlotter::SetCursorBin(int bin)
{
    m_nCursorBin = bin;
    UpdateCursor();
}

void CPlotter::SetDecimation(bool on)
{
    if (on == m_bDecimate)
        return;
    m_bDecimate = on;
    Redraw(false);
}

// Has to agree with the box height that DrawCursor works out from the same font. UpdateCursor uses
// this value to choose which strips to repaint before the box is drawn.
int CPlotter::CursorBoxHeight() const
{
    return QFontMetrics(QGuiApplication::font()).height() + 2;
}

// In frame coordinates, like m_cursorBox and m_cursorLine, so all three are shifted by the frame
// origin before they go to update(). The added 1 takes in the right edge column.
QRect CPlotter::CursorStrip() const
{
    // Wherever the box goes, it lies in the top rows of the plot rectangle.
    return QRect(m_plot.left - m_frame.left, m_plot.top - m_frame.top, m_plot.Width() + 1, CursorBoxHeight());
}

void CPlotter::UpdateCursor()
{
    if (m_bComposedDirty || BackgroundStale() || m_composed.isNull()) {
        update(); // the whole picture is drawn anyway
        return;
    }
    // Makes paintEvent take the MoveCursor path instead of a full Compose.
    m_bCursorDirty = true;
    // The strips that change: the old line and box, the box strip and the
    // new line (the new box's width waits for its label, drawn at paint).
    const QPoint origin(m_frame.left, m_frame.top);
    QRegion dirty(CursorStrip().translated(origin));
    dirty += m_cursorLine.translated(origin);
    dirty += m_cursorBox.translated(origin);
    const int xc = Mapping().PixelX(m_nCursorBin);
    const int lineTop = m_plot.top + CursorBoxHeight();
    if (xc != CPlotMapping::kNoPixel && lineTop <= m_plot.bottom)
        dirty += QRect(xc, lineTop, 1, m_plot.bottom - lineTop + 1);
    update(dirty);
}

void CPlotter::SetNormalization(int percentage)
{
    if (percentage == m_nNormalization)
        return;
    // The percentage sets how many leading points count towards a signal's scale: 50 of 1024
    // points means the first 512. The grid does not depend on it, so the background is kept.
    m_nNormalization = percentage;
    Redraw(false);
}

void CPlotter::SetInfoText(const QString& text)
{
    if (m_infoBar)
        m_infoBar->setText(text);
}

CPlotMapping CPlotter::Mapping() const
{
    // A copy of the current state that does not follow later changes of the view or the layout, so
    // it has to be fetched again after either.
    return CPlotMapping(m_plot, m_xView, m_yView, m_xScale, m_yScale);
}

// ---- Series ----

CPlotContext* CPlotter::Find(int identifier) const
{
    // Returns the first match in list order. AddSeries does not check for a repeated identifier,
    // so a second series with the same one would not be reached through this lookup.
    for (const auto& s : m_series)
        if (s->m_nId == identifier)
            return s.get();
    return nullptr;
}

// Identifier 0 goes to the front of the list and others to the end. DrawSeries walks the list
// backwards, so the front series is painted last and lies on top. All buffers start at zero, so
// values and divisors have to be filled in before the curve means anything.
void CPlotter::AddSeries(int identifier, PlotRangeInt bins, double binWidth, const QColor& colour)
{
    auto s = std::make_unique<CPlotContext>(identifier, bins, binWidth, RefFromColor(colour));
    // The background shows the zero line only while there are series:
    // Compose rebuilds it when that differs from the cached one.
    if (identifier == 0)
        m_series.insert(m_series.begin(), std::move(s));
    else
        m_series.push_back(std::move(s));
    Redraw(false);
}

// Erasing the series frees its buffers, so pointers obtained from GetSeriesValues or
// GetSeriesDivisors must not be used afterwards.
void CPlotter::RemoveSeries(int identifier)
{
    const int i = FindSeries(identifier);
    if (i == kAbsent)
        return;
    m_series.erase(m_series.begin() + i);
    Redraw(false);
}

void CPlotter::RemoveAllSeries()
{
    // Marks the picture stale without calling update(), so the change shows at the next paint,
    // whatever causes it.
    m_series.clear();
    m_bComposedDirty = true;
}

int CPlotter::FindSeries(int identifier) const
{
    for (size_t i = 0; i < m_series.size(); ++i)
        if (m_series[i]->m_nId == identifier)
            return static_cast<int>(i);
    return kAbsent;
}

// Writes to the staged buffer, which drawing does not read until CommitSeries copies it. The index
// counts from the first bin of the series, and an unknown series or an index out of range is
// ignored.
void CPlotter::SetPointValue(int identifier, int index, double value)
{
    if (CPlotContext* s = Find(identifier); s && index >= 0 && index < s->m_nCount)
        s->m_staged[index] = value;
}

// Divisors have no staged copy, so a new one counts from the next composition on without a commit.
void CPlotter::SetPointDivisor(int identifier, int index, double value)
{
    if (CPlotContext* s = Find(identifier); s && index >= 0 && index < s->m_nCount)
        s->m_divisors[index] = value;
}

// Copies rather than swaps, so the staged values stay in place and a caller can go on updating
// single points. No repaint is requested, which lets several series be committed before one
// Redraw.
void CPlotter::CommitSeries(int identifier)
{
    if (CPlotContext* s = Find(identifier))
        s->m_drawn = s->m_staged;
}

// Reads the drawn values by bin number: bin 105 of a series that starts at bin 100 is element 5.
// An unknown series or a bin outside it also gives 0.0, so that result does not tell the cases
// apart.
double CPlotter::GetSeriesValue(int identifier, int bin) const
{
    const CPlotContext* s = Find(identifier);
    if (!s || !s->m_bins.Contains(bin))
        return 0.0;
    return s->m_drawn[bin - s->m_bins.low];
}

// Gives direct access to the staged buffer, not the drawn one, so CommitSeries is needed after
// writing. The pointer is null for an unknown series and belongs to the series, which frees it on
// removal.
double* CPlotter::GetSeriesValues(int identifier)
{
    CPlotContext* s = Find(identifier);
    return s ? s->m_staged.data() : nullptr;
}

double* CPlotter::GetSeriesDivisors(int identifier)
{
    CPlotContext* s = Find(identifier);
    return s ? s->m_divisors.data() : nullptr;
}

PlotRangeInt CPlotter::GetSeriesBinRange(int identifier) const
{
    const CPlotContext* s = Find(identifier);
    // The range -1 to -1 stands for an unknown series.
    return s ? s->m_bins : PlotRangeInt(-1, -1);
}

void CPlotter::ShowSeries(int identifier, const QColor& colour)
{
    CPlotContext* s = Find(identifier);
    if (!s)
        return;
    s->m_colour = RefFromColor(colour);
    s->m_bHidden = false;
    Redraw(false);
}

// The series keeps its data and still counts as present, so the zero line and the cursor stay
// visible even if all series are hidden.
void CPlotter::HideSeries(int identifier)
{
    CPlotContext* s = Find(identifier);
    if (!s)
        return;
    s->m_bHidden = true;
    Redraw(false);
}

// The composed image is redone in either case, and the grid image too when asked for. Since
// update() merely queues a paint, several calls in a row normally end in one Compose.
void CPlotter::Redraw(bool rebuildBackground)
{
    if (rebuildBackground)
        m_bBackgroundDirty = true;
    m_bComposedDirty = true;
    update();
}

void CPlotter::ResetView()
{
    SetXViewRange(m_xData, true);
    SetYViewRange(m_yData, true);
    // The setters above have already raised the flags; this call adds the request to paint.
    Redraw(false);
}

// ---- Drawing ----

void CPlotter::BuildBackground()
{
    // At least one pixel each way, because a QPainter cannot draw on an image of size zero. The
    // RGB32 format fixes four bytes per pixel, which CopyRect, DrawSpans and the cursor line rely
    // on.
    const QSize size(std::max(1, m_frame.Width()), std::max(1, m_frame.Height()));
    if (m_background.size() != size)
        m_background = QImage(size, QImage::Format_RGB32);
    ++m_nBackgroundBuilds;
    // Remembers whether this image was built with series present, because the zero line and the
    // axis values depend on that.
    m_bBackgroundZeroLine = !m_series.empty();
    QPainter d(&m_background);
    // Lets the code below draw in widget coordinates although the image starts at the frame
    // corner: with the frame at (3, 3), point (23, 23) lands on image pixel (20, 20).
    d.translate(-m_frame.left, -m_frame.top);
    d.fillRect(Geometry(m_frame.left, m_frame.top, m_frame.right, m_frame.bottom), ColorFromRef(m_colours[CLR_FRAME]));
    d.setPen(Pen(m_colours[CLR_GRID]));
    if (m_bLegendFont)
        d.setFont(m_legendFont);
    const QFontMetrics fm(d.font());

    if (!m_bottomTitle.isEmpty()) {
        d.setPen(Pen(m_colours[CLR_TITLE]));
        const int w = fm.horizontalAdvance(m_bottomTitle);
        d.drawText(QPoint(m_plot.right - w, m_plot.bottom + 20 + fm.ascent()), m_bottomTitle);
    }
    const int W = m_plot.Width(), H = m_plot.Height();
    for (int i = 0; i <= m_nTicksX; ++i) {
        const int x = static_cast<int>(std::floor(static_cast<double>(i) * W / m_nTicksX + m_plot.left + 0.5));
        d.setPen(Pen(m_colours[CLR_GRID]));
        d.drawLine(x, m_plot.top, x, m_plot.bottom);
        if (!m_bottomTitle.isEmpty()) {
            // The tick's bin is rounded to a whole number: with a view of 0 to 1023 and 10 ticks,
            // tick 1 is 102.3 and becomes 102.
            const double v = std::floor(static_cast<double>(i) * (m_xView.high - m_xView.low) / m_nTicksX +
                                        m_xView.low + 0.5);
            // The next line measures m_labelText, so the owner has to have set it by the time this
            // returns. A posted message would come too late.
            CPlotterOwner::Send(Code(PN_SIG_TICK_LABEL, PN_BSC_TICK_LABEL), static_cast<intptr_t>(v));
            const int w = fm.horizontalAdvance(m_labelText);
            d.setPen(Pen(m_colours[CLR_TITLE]));
            d.drawText(QPoint(x + w / 2 - w, m_plot.bottom + 6 + fm.ascent()), m_labelText);
        }
    }
    d.setPen(Pen(m_colours[CLR_GRID]));
    for (int j = 0; j <= m_nTicksY; ++j) {
        const int y = static_cast<int>(std::floor(static_cast<double>(j) * H / m_nTicksY + m_plot.top + 0.5));
        d.drawLine(m_plot.left, y, m_plot.right, y);
    }
    // Axes in units: the value of every other y grid line inside the plot,
    // at its left edge, and the unit at the top.
    if (m_nAxesUnits != AXES_BINS && yTickText && !m_series.empty()) {
        d.setPen(Pen(m_colours[CLR_TITLE]));
        for (int j = 0; j < m_nTicksY; j += 2) {
            const int y = static_cast<int>(std::floor(static_cast<double>(j) * H / m_nTicksY + m_plot.top + 0.5));
            // Rows grow downwards while values grow upwards, so the value falls from the top: a
            // view of 0 to 100 with 10 ticks gives 80 at j = 2. The line at j = 0 gets no number,
            // and the unit text takes that corner.
            const double v = m_yView.high - (m_yView.high - m_yView.low) * j / m_nTicksY;
            const QString t = yTickText(v);
            if (!t.isEmpty() && j > 0)
                d.drawText(QPoint(m_plot.left + 3, y - 2), t);
        }
        if (!yUnitText.isEmpty())
            d.drawText(QPoint(m_plot.left + 3, m_plot.top + fm.ascent() + 1), yUnitText);
    }
    if (!m_series.empty()) {
        // The zero row is counted down from the top: a view of -20 to 100 over 240 rows has a
        // scale of 0.5 and puts it 200 rows below the plot's top. A view without zero gives a row
        // outside the plot and no line.
        const int y0 = Mapping().ZeroLineY();
        if (y0 != CPlotMapping::kNoPixel && y0 >= m_plot.top && y0 <= m_plot.bottom && m_plot.right > m_plot.left) {
            d.setPen(Pen(m_colours[CLR_ZERO_LINE]));
            // From plot left up to (not including) plot right.
            d.drawLine(m_plot.left, y0, m_plot.right - 1, y0);
        }
    }
}

void CPlotter::DrawSeries(QPainter& d)
{
    d.save();
    d.setClipRect(Geometry(m_plot.left, m_plot.top, m_plot.right + 1, m_plot.bottom + 1));
    d.setRenderHint(QPainter::Antialiasing, false);
    PlotSeriesFrame frame;
    frame.xData = m_xData;
    frame.yData = m_yData;
    frame.normalization = m_nNormalization;
    const CPlotMapping map = Mapping();
    // Every series maps the same bins to the same columns: compute them
    // once, and again only when the bins or the x mapping change.
    if (m_xData.high - m_xData.low < 1 << 20) {
        // These values are everything PixelX and the bin list depend on, so a new input to the x
        // mapping has to join this comparison, or old columns would be reused. Ranges spanning
        // 1048576 bins or more skip the table, and frame.columns stays null.
        const bool same = m_columnsValid && m_columnsData == m_xData && m_columnsView == m_xView &&
                          m_columnsScale == m_xScale && m_columnsLeft == m_plot.left;
        if (!same) {
            m_columns.resize(static_cast<size_t>(m_xData.high - m_xData.low + 1));
            for (size_t i = 0; i < m_columns.size(); ++i)
                m_columns[i] = map.PixelX(static_cast<double>(m_xData.low) + static_cast<double>(i));
            m_columnsValid = true;
            m_columnsData = m_xData;
            m_columnsView = m_xView;
            m_columnsScale = m_xScale;
            m_columnsLeft = m_plot.left;
        }
        frame.columns = m_columns.data();
        frame.columnsFirstBin = m_xData.low;
        frame.columnsCount = static_cast<int>(m_columns.size());
    }
    for (auto it = m_series.rbegin(); it != m_series.rend(); ++it) {
        const CPlotContext& s = **it;
        if (s.m_bHidden)
            continue;
        // The scale is passed by reference: a signal replaces m_scale with its own, and a result
        // curve divides by the value it finds. The drawing order therefore decides which scale a
        // result curve gets, and a hidden signal does not set one.
        s.BuildPath(map, frame, m_scale, m_path);
        if (m_path.points.empty())
            continue;
        d.setPen(Pen(s.m_colour));
        // Spans are written straight into the image, so they need the pixel pointer that Compose
        // sets for the time of drawing.
        const bool spans = m_bDecimate && m_rasterBits;
        m_qpoints.resize(m_path.points.size());
        if (!spans)
            for (size_t k = 0; k < m_path.points.size(); ++k)
                m_qpoints[k] = QPoint(m_path.points[k].x, m_path.points[k].y);
        for (size_t r = 0; r < m_path.runs.size(); ++r) {
            const int from = m_path.runs[r];
            // A run ends where the next one begins, and the last at the end of the points: runs
            // {0, 5} over 8 points are points 0 to 4 and 5 to 7. The gap between them stays
            // undrawn.
            const int to = r + 1 < m_path.runs.size() ? m_path.runs[r + 1] : static_cast<int>(m_path.points.size());
            if (spans) {
                // Fails when a step jumps more than one column or goes back. The run is then drawn
                // as a polyline, and its points are converted just below because the loop above
                // skipped them.
                if (PlotColumnSpans(m_path.points.data() + from, to - from, m_spans)) {
                    DrawSpans(ColorFromRef(s.m_colour).rgb());
                    continue;
                }
                for (int k = from; k < to; ++k)
                    m_qpoints[k] = QPoint(m_path.points[k].x, m_path.points[k].y);
            }
            // The pixels of a one-pixel pen lie within the bounding box of
            // the run's points; one pixel more on each side is kept for
            // safety, and the clip keeps them inside the plot rectangle.
            int x0 = m_qpoints[from].x(), x1 = x0, y0 = m_qpoints[from].y(), y1 = y0;
            for (int k = from + 1; k < to; ++k) {
                x0 = std::min(x0, m_qpoints[k].x());
                x1 = std::max(x1, m_qpoints[k].x());
                y0 = std::min(y0, m_qpoints[k].y());
                y1 = std::max(y1, m_qpoints[k].y());
            }
            AddSeriesRect(x0 - 1, y0 - 1, x1 + 1, y1 + 1);
            // A polyline of a single point draws nothing in Qt, so an isolated point needs its own
            // call.
            if (to - from == 1)
                d.drawPoint(m_qpoints[from]);
            else
                d.drawPolyline(m_qpoints.data() + from, to - from);
        }
    }
    d.restore();
}

void CPlotter::DrawSpans(uint32_t rgb)
{
    // m_spans in plot coordinates, clipped to the plot rectangle (its right
    // and bottom edges included) like the polylines.
    for (const PlotSpan& sp : m_spans) {
        // The painter's clip does not apply to direct writes, so columns and rows outside the plot
        // are cut off by hand here. Without that the loop could write outside the image.
        if (sp.x < m_plot.left || sp.x > m_plot.right)
            continue;
        const int top = std::max(sp.top, m_plot.top);
        const int bottom = std::min(sp.bottom, m_plot.bottom);
        if (top > bottom)
            continue;
        const qsizetype col = sp.x - m_frame.left;
        RecordSeriesRect(static_cast<int>(col), top - m_frame.top, 1, bottom - top + 1);
        // Each pixel takes four bytes and a row m_rasterStride bytes: with the frame at column 3,
        // column 23 is image column 20 and starts at byte 80 of its row.
        uchar* row = m_rasterBits + (top - m_frame.top) * m_rasterStride + col * 4;
        for (int y = top; y <= bottom; ++y, row += m_rasterStride)
            *reinterpret_cast<uint32_t*>(row) = rgb;
    }
}

// Draws the label box at the top of the plot and an inverted line from below it to the bottom
// edge. It also records both areas in frame coordinates, for MoveCursor and RestoreBackground to
// put back later. With no series it returns at once and both rectangles stay empty, as its callers
// left them.
void CPlotter::DrawCursor(QPainter& d)
{
    if (m_series.empty())
        return;
    const CPlotMapping map = Mapping();
    const int xc = map.PixelX(m_nCursorBin);
    // The label text is read from m_labelText below, so this has to come before the measuring and
    // drawing.
    CPlotterOwner::Send(Code(PN_SIG_CURSOR, PN_BSC_CURSOR), m_nCursorBin);
    d.save();
    d.setFont(QGuiApplication::font());
    const QFontMetrics fm(d.font());
    // The label's advance, measured again only when its text or font changed.
    if (!m_bCursorLabelMeasured || m_cursorLabelText != m_labelText || !(m_cursorLabelFont == d.font())) {
        m_cursorLabelText = m_labelText;
        m_cursorLabelFont = d.font();
        m_nCursorLabelWidth = fm.horizontalAdvance(m_labelText);
        m_bCursorLabelMeasured = true;
    }
    const int bw = m_nCursorLabelWidth + 4;
    const int bh = fm.height() + 2;
    // The box is centred on the cursor and held inside the plot at the sides. In a plot from
    // column 23 to 356, a box 44 wide starts at 78 for cursor column 100, at 23 for column 30, and
    // at 357 - 44 = 313 for column 350, where it ends exactly on the right edge.
    int boxLeft = m_plot.left;
    if (xc != CPlotMapping::kNoPixel && xc - bw / 2 > m_plot.left) {
        if (xc + bw / 2 < m_plot.right)
            boxLeft = xc - bw / 2;
        else
            boxLeft = m_plot.right + 1 - bw;
    }
    const QRect box(boxLeft, m_plot.top, bw, bh);
    const QPoint origin(m_frame.left, m_frame.top);
    m_cursorBox = box.adjusted(-1, 0, 1, 0).translated(-origin); // the text may overhang by a pixel
    m_cursorLine = QRect();
    const bool line = xc != CPlotMapping::kNoPixel && m_plot.top + bh <= m_plot.bottom;
    if (line)
        m_cursorLine = QRect(xc, m_plot.top + bh, 1, m_plot.bottom - m_plot.top - bh + 1).translated(-origin);
    // What the cursor covers, kept to put back when it moves.
    if (m_rasterBits && m_rasterBits == m_composed.constBits()) {
        // Has to happen before the box is filled, or the saved pixels would already contain the
        // cursor.
        CopyRect(m_composed, m_underCursor, m_cursorBox);
        CopyRect(m_composed, m_underCursor, m_cursorLine);
    }
    d.fillRect(box, ColorFromRef(m_colours[CLR_CURSOR_FILL]));
    d.setPen(Pen(m_colours[CLR_CURSOR_TEXT]));
    d.drawRect(box.adjusted(0, 0, -1, -1));
    // The label's glyphs shaped once per text (the same pixels as drawText).
    m_labelGlyphs.Draw(&d, QPointF(box.left() + 2, m_plot.top + 1 + fm.ascent()), m_labelText);
    if (line) {
        if (m_rasterBits) {
            // Inverting a column in place is much cheaper than the painter's
            // raster operation, and gives the same pixels (~dst on RGB32).
            const int x = xc - m_frame.left;
            // This write bypasses the painter's clipping, and a cursor bin outside the view can
            // map to a column outside the image.
            if (x >= 0 && x < m_frame.Width()) {
                const int y0 = std::max(0, m_plot.top + bh - m_frame.top);
                const int y1 = std::min(m_frame.Height() - 1, m_plot.bottom - m_frame.top);
                uchar* px = m_rasterBits + y0 * m_rasterStride + x * 4;
                for (int y = y0; y <= y1; ++y, px += m_rasterStride)
                    *reinterpret_cast<uint32_t*>(px) ^= 0x00FFFFFFu;
            }
        } else {
            d.setCompositionMode(QPainter::RasterOp_NotDestination);
            d.drawLine(xc, m_plot.top + bh, xc, m_plot.bottom);
        }
    }
    d.restore();
}

// Copies the same rectangle between two images, clipped to the target alone. Both therefore need
// the same size and four bytes per pixel. An empty rectangle copies nothing, so callers can pass
// an unset cursor area.
void CPlotter::CopyRect(const QImage& from, QImage& to, const QRect& r) const
{
    const QRect c = r.intersected(QRect(QPoint(0, 0), to.size()));
    if (c.isEmpty())
        return;
    // Row pointers stepped by hand (scanLine checks for sharing at every
    // call); a one-pixel column (a span of a decimated series) copies one
    // pixel a row.
    const qsizetype toStride = to.bytesPerLine(), fromStride = from.bytesPerLine();
    uchar* dst = to.bits() + c.top() * toStride + qsizetype(c.left()) * 4;
    const uchar* src = from.constBits() + c.top() * fromStride + qsizetype(c.left()) * 4;
    if (c.width() == 1) {
        for (int y = 0; y < c.height(); ++y, dst += toStride, src += fromStride)
            std::memcpy(dst, src, 4);
        return;
    }
    const size_t bytes = static_cast<size_t>(c.width()) * 4;
    for (int y = 0; y < c.height(); ++y, dst += toStride, src += fromStride)
        std::memcpy(dst, src, bytes);
}

void CPlotter::AddSeriesRect(int left, int top, int right, int bottom)
{
    // Plot coordinates, edges included, clipped as the series are.
    left = std::max(left, m_plot.left);
    // All four edges are inclusive here, so the width passed on is right - left + 1. A run that
    // lies wholly outside the plot leaves an empty area and is not recorded.
    top = std::max(top, m_plot.top);
    right = std::min(right, m_plot.right);
    bottom = std::min(bottom, m_plot.bottom);
    if (left <= right && top <= bottom)
        RecordSeriesRect(left - m_frame.left, top - m_frame.top, right - left + 1, bottom - top + 1);
}

void CPlotter::RecordSeriesRect(int left, int top, int width, int height)
{
    // Once recording has been given up it stays off until Compose starts a new picture.
    if (!m_bSeriesRectsKnown)
        return;
    // Putting back many small rectangles costs more than one copy of the
    // whole background: past a quarter of the frame's pixels (many series
    // drawn) the next composition copies it whole.
    m_nSeriesRectPixels += static_cast<size_t>(width) * static_cast<size_t>(height);
    // For an 800 x 600 image the limit is 120000 pixels. Overlapping rectangles count more than
    // once, since each would be copied separately.
    if (m_nSeriesRectPixels > static_cast<size_t>(m_composed.width()) * static_cast<size_t>(m_composed.height()) / 4) {
        m_bSeriesRectsKnown = false;
        m_seriesRects.clear();
        return;
    }
    m_seriesRects.emplace_back(left, top, width, height);
}

void CPlotter::RestoreBackground()
{
    // m_composed is the background but where the series and the cursor
    // drew: those pixels come back from it.
    for (const QRect& r : m_seriesRects)
        CopyRect(m_background, m_composed, r);
    CopyRect(m_background, m_composed, m_cursorBox);
    CopyRect(m_background, m_composed, m_cursorLine);
}

void CPlotter::MoveCursor()
{
    // Put back what the old cursor covered (the cursor draws nothing
    // else), then draw the new one.
    CopyRect(m_underCursor, m_composed, m_cursorLine);
    CopyRect(m_underCursor, m_composed, m_cursorBox);
    // DrawCursor may return without drawing, and the old areas must not remain on record then.
    m_cursorLine = m_cursorBox = QRect();
    // Fetched before the painter opens because bits() can detach a shared image. DrawCursor
    // compares this pointer with m_composed to know that it may save the covered pixels.
    m_rasterBits = m_composed.bits();
    m_rasterStride = m_composed.bytesPerLine();
    {
        QPainter d(&m_composed);
        d.translate(-m_frame.left, -m_frame.top);
        DrawCursor(d);
    }
    // A null pointer means that no drawing into the image is under way. The painter has already
    // been closed by the end of the block above.
    m_rasterBits = nullptr;
    ++m_nCursorMoves;
    m_bCursorDirty = false;
}

void CPlotter::Compose()
{
    // Kept for the choice below: after a rebuild the old composed image no longer matches the
    // background, so putting back single rectangles would leave parts of the old grid.
    const bool rebuilt = BackgroundStale();
    if (rebuilt) {
        BuildBackground();
        m_bBackgroundDirty = false;
    }
    const auto fit = [this](QImage& img) {
        if (img.size() == m_background.size() && img.format() == m_background.format())
            return false;
        // A new QImage holds undefined pixels. The true result tells Compose that there is nothing
        // to restore from and that the whole background has to be copied.
        img = QImage(m_background.size(), m_background.format());
        return true;
    };
    fit(m_underCursor);
    const bool fresh = fit(m_composed);
    // The series straight over a copy of the background; the cursor then
    // keeps what it covers in m_underCursor. When only the series and the
    // cursor changed m_composed since the background was built, putting
    // back their pixels gives the same copy.
    if (m_bSeriesRectsKnown && !rebuilt && !fresh && m_composed.bytesPerLine() == m_background.bytesPerLine())
        RestoreBackground();
    else
        std::memcpy(m_composed.bits(), m_background.constBits(), static_cast<size_t>(m_background.sizeInBytes()));
    // The old list and cursor areas are cleared after RestoreBackground has used them, and
    // recording is switched on again for the series drawn below.
    m_seriesRects.clear();
    m_nSeriesRectPixels = 0;
    m_bSeriesRectsKnown = true;
    m_cursorLine = m_cursorBox = QRect();
    m_rasterBits = m_composed.bits();
    m_rasterStride = m_composed.bytesPerLine();
    {
        QPainter d(&m_composed);
        d.translate(-m_frame.left, -m_frame.top);
        // The series have to come before the cursor, because DrawCursor saves the pixels beneath
        // it and MoveCursor later puts them back as the finished curves.
        DrawSeries(d);
        ++m_nSeriesDraws;
        DrawCursor(d);
    }
    m_rasterBits = nullptr;
    m_bComposedDirty = false;
    m_bCursorDirty = false;
}

void CPlotter::DrawEdge(QPainter& p)
{
    // The client edge and the static edge: 3 sunken pixels around the frame.
    const int w = width(), h = height();
    const QColor dark(64, 64, 64), mid(128, 128, 128), light(227, 227, 227), white(255, 255, 255);
    p.fillRect(0, 0, w, 3, mid);
    p.fillRect(0, 0, 3, h, mid);
    p.fillRect(0, h - 3, w, 3, light);
    p.fillRect(w - 3, 0, 3, h, light);
    if (w > 3 && h > 3) {
        // The one-pixel lines as one-pixel rectangles: the same pixels, and a
        // tall line is not split over the raster engine's thread pool.
        p.fillRect(1, 1, w - 3, 1, dark);
        p.fillRect(1, 1, 1, h - 3, dark);
        p.fillRect(0, h - 1, w, 1, white);
        p.fillRect(w - 1, 0, 1, h, white);
        return;
    }
    p.setPen(dark);
    p.drawLine(1, 1, w - 3, 1);
    p.drawLine(1, 1, 1, h - 3);
    p.setPen(white);
    p.drawLine(0, h - 1, w - 1, h - 1);
    p.drawLine(w - 1, 0, w - 1, h - 1);
}

void CPlotter::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QRect inner(m_frame.left, m_frame.top, m_frame.Width(), m_frame.Height());
    // A cursor move exposes areas inside the frame alone, so the border is not painted again for
    // it.
    if (!inner.contains(event->rect()))
        DrawEdge(p);
    if (m_frame.Width() <= 0 || m_frame.Height() <= 0)
        return;
    if (m_bComposedDirty || BackgroundStale() || m_composed.isNull()) {
        // Compose draws the cursor too and clears its flag, so a pending cursor move needs no
        // separate step after it.
        Compose();
    } else if (m_bCursorDirty) {
        MoveCursor();
        // A box wider than the strip (a long label) lies partly outside
        // this paint: ask for the rest.
        const QPoint origin(m_frame.left, m_frame.top);
        const QRegion drawn = QRegion(m_cursorBox.translated(origin)) + m_cursorLine.translated(origin);
        const QRegion missing = drawn - event->region();
        if (!missing.isEmpty())
            update(missing);
    }
    // The band is drawn on a copy, so m_composed stays free of it and a plain repaint removes the
    // band.
    if (m_bDragging && m_dragStart != m_dragEnd) {
        // The rubber band: a hollow rectangle that inverts what lies under it.
        QImage shown = m_composed.copy();
        QPainter b(&shown);
        b.translate(-m_frame.left, -m_frame.top);
        b.setCompositionMode(QPainter::RasterOp_NotDestination);
        b.setPen(QPen(Qt::white, 0));
        // drawRect paints an outline one pixel larger than the rectangle's size. A drag from (50,
        // 60) to (150, 160) makes a 101-pixel square, and the adjustment puts the outline exactly
        // on 50 to 150 and 60 to 160.
        b.drawRect(QRect(m_dragStart, m_dragEnd).normalized().adjusted(0, 0, -1, -1));
        b.end();
        p.drawImage(m_frame.left, m_frame.top, shown);
    } else {
        // Only the parts asked for: a cursor move repaints two strips.
        const QRect image(m_frame.left, m_frame.top, m_composed.width(), m_composed.height());
        for (const QRect& r : event->region()) {
            const QRect c = r.intersected(image);
            if (c.isEmpty())
                continue;
            // A plain rectangle clip keeps the painter on its direct blit
            // (a clip of several rectangles would draw through a texture).
            p.setClipRect(c);
            p.drawImage(c.topLeft(), m_composed, c.translated(-image.topLeft()));
        }

    }
}

// ---- Mouse ----

QPoint CPlotter::Confine(const QPoint& pt) const
{
    // std::clamp requires that the upper bound is not below the lower one. A very small widget can
    // give a plot with right < left, which the inner std::max covers.
    return QPoint(std::clamp(pt.x(), m_plot.left, std::max(m_plot.left, m_plot.right)),
                  std::clamp(pt.y(), m_plot.top, std::max(m_plot.top, m_plot.bottom)));
}

// A click anywhere takes the keyboard focus, but a drag starts only inside the plot. Start and end
// are equal at first, so no band is drawn until the mouse moves.
void CPlotter::OnLButtonDown(const QPoint& pt)
{
    setFocus(Qt::MouseFocusReason);
    if (!m_plot.Contains(pt.x(), pt.y()))
        return;
    m_dragStart = m_dragEnd = pt;
    m_bDragging = true;
}

void CPlotter::OnLButtonUp(const QPoint& pt)
{
    if (!m_bDragging)
        return;
    m_bDragging = false;
    m_dragEnd = Confine(pt);
    // A click without movement leaves the view as it is and merely repaints.
    if (m_dragEnd == m_dragStart) {
        update();
        return;
    }
    // The view under the band, ordered whichever way it was drawn.
    const CPlotMapping map = Mapping();
    // Both ranges are read from the mapping of the old view before the setters below change the
    // scales. With the plot's left edge at 23, a view from bin 0 and 2 bins per pixel, column 73
    // is bin 100.
    const PlotRangeInt xv(map.BinAt(m_dragStart.x()), map.BinAt(m_dragEnd.x()));
    const PlotRangeReal yv(map.ValueAt(m_dragStart.y()), map.ValueAt(m_dragEnd.y()));
    SetXViewRange(xv, true);
    SetYViewRange(yv, true);
    Redraw(false);
}

void CPlotter::mousePressEvent(QMouseEvent* event)
{
    const QPoint pt = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(pt);
    else if (event->button() == Qt::RightButton)
        OnRButtonDown(pt);
    QWidget::mousePressEvent(event);
}

void CPlotter::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_bDragging)
        return QWidget::mouseMoveEvent(event);
    // Positions beyond the plot are pulled to its edge, so a drag that leaves the widget selects
    // up to the border. If the button is no longer down, the drag is dropped without a zoom.
    if (event->buttons() & Qt::LeftButton)
        m_dragEnd = Confine(event->position().toPoint());
    else
        m_bDragging = false;
    update();
}

void CPlotter::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(event->position().toPoint());
    QWidget::mouseReleaseEvent(event);
}

void CPlotter::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        ResetView();
    } else if (event->button() == Qt::RightButton) {
        // A fast second right click is still a right click.
        OnRButtonDown(event->position().toPoint());
    }
    // Qt's default handler passes a double click on to mousePressEvent, so the press code runs as
    // well after the action above.
    QWidget::mouseDoubleClickEvent(event);
}

// Inside the plot the cursor goes to the bin under the mouse. Left or right of it, in whatever
// row, it jumps to the first or last bin of the view. A click directly above or below the plot
// keeps the bin.
void CPlotter::OnRButtonDown(const QPoint& pt)
{
    setFocus(Qt::MouseFocusReason);
    if (m_plot.Contains(pt.x(), pt.y()))
        m_nCursorBin = Mapping().BinAt(pt.x());
    if (pt.x() < m_plot.left)
        m_nCursorBin = m_xView.low;
    else if (pt.x() > m_plot.right)
        m_nCursorBin = m_xView.high;
    CPlotterOwner::Send(Code(PN_SIG_CURSOR, PN_BSC_CURSOR), m_nCursorBin);
    UpdateCursor();
}

void CPlotter::wheelEvent(QWheelEvent* event)
{
    const QPoint pt = event->position().toPoint();
    if (m_plot.Contains(pt.x(), pt.y())) {
        // Each event moves the cursor one bin, however large the turn, and stops at the ends of
        // the view.
        if (event->angleDelta().y() >= 0) {
            if (m_nCursorBin < m_xView.high)
                ++m_nCursorBin;
        } else if (m_nCursorBin > m_xView.low) {
            --m_nCursorBin;
        }
    }
    CPlotterOwner::Send(Code(PN_SIG_CURSOR, PN_BSC_CURSOR), m_nCursorBin);
    UpdateCursor();
    // An accepted event is not passed on to the parent, which might otherwise scroll.
    event->accept();
}

int CPlotter::OnSliderReleased(intptr_t, intptr_t)
{
    double lo = 0, hi = 0;
    // Starting from the current views means that an axis without a slider keeps its range.
    PlotRangeInt xv = m_xView;
    PlotRangeReal yv = m_yView;
    if (m_hSlider) {
        m_hSlider->GetRange(lo, hi);
        // Slider positions are rounded to whole bins, so 99.6 becomes 100. SetXViewRange writes
        // the rounded range back, which makes the slider snap to it.
        xv = PlotRangeInt(static_cast<int>(std::floor(lo + 0.5)), static_cast<int>(std::floor(hi + 0.5)));
    }
    if (m_vSlider) {
        m_vSlider->GetRange(lo, hi);
        yv = PlotRangeReal(lo, hi);
    }
    SetXViewRange(xv, true);
    SetYViewRange(yv, true);
    Redraw(false);
    return 0;
}

// ---- Re-layout and keys ----

void CPlotter::Relayout()
{
    QWidget* main = CPlotterOwner::MainWindow();
    // The main window becomes the parent in Create, so a different parent means there is no layout
    // to redo yet.
    if (!main || parentWidget() != main)
        return; // not created
    QWidget* frame = nullptr;
    for (QWidget* w : main->findChildren<QWidget*>())
        if (w != this && !qobject_cast<QAbstractButton*>(w) && w->property("ctrlId").toInt() == m_nFrameId) {
            frame = w;
            break;
        }
    if (!frame)
        return;
    const QPoint origin = frame->mapTo(main, QPoint(0, 0));
    int left = origin.x(), top = origin.y();
    int right = left + frame->width(), bottom = top + frame->height();
    // Tests the stored position, not the bar itself, so the strip stays reserved without a bar, as
    // it does in Create.
    if (m_nInfoBarPos == 1 || m_nInfoBarPos == 2) {
        const QRect r = m_nInfoBarPos == 1 ? Geometry(left, top, right, top + 22) : Geometry(left, bottom - 22, right, bottom);
        if (m_nInfoBarPos == 1)
            top += 23;
        else
            bottom -= 23;
        if (m_infoBar)
            m_infoBar->setGeometry(r);
    }
    // One slider is enough to keep the room for both, since Create reserves it for the pair.
    if (m_hSlider || m_vSlider) {
        const QRect hr = Geometry(left, bottom - 20, right - 20, bottom);
        bottom -= 21;
        const QRect vr = Geometry(right - 20, top, right, bottom);
        right -= 21;
        if (m_hSlider)
            m_hSlider->setGeometry(hr);
        if (m_vSlider)
            m_vSlider->setGeometry(vr);
        if (m_prefButton)
            m_prefButton->setGeometry(Geometry(vr.left(), hr.top(), vr.left() + vr.width() - 1, hr.top() + hr.height() - 1));
    }
    setGeometry(Geometry(left, top, right, bottom));
    // The mapping, the cached images and the mouse tests read these rectangles, so they have to be
    // set before the scales below. Halving a 500-pixel plot with a view of 0 to 1000 changes its
    // scale from 2 to 4 bins per pixel.
    m_client = {0, 0, right - left, bottom - top};
    m_frame = {m_client.left + 3, m_client.top + 3, m_client.right - 3, m_client.bottom - 3};
    m_plot = {m_frame.left + 20, m_frame.top + 20, m_frame.right - 20,
              m_frame.bottom - 20 - (m_bottomTitle.isEmpty() ? 0 : 20)};
    // The scales follow the new plot rectangle; the views stay.
    if (m_plot.Width() != 0)
        m_xScale = CPlotMapping::Scale(m_xView.low, m_xView.high, m_plot.Width());
    if (m_plot.Height() != 0)
        m_yScale = CPlotMapping::Scale(m_yView.low, m_yView.high, m_plot.Height());
    m_bBackgroundDirty = true;
    m_bComposedDirty = true;
    update();
}

void CPlotter::keyPressEvent(QKeyEvent* event)
{
    const int k = event->key();
    if (k != Qt::Key_Left && k != Qt::Key_Right)
        return QWidget::keyPressEvent(event);
    const int step = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    // May lie outside the view at first: Shift and Left at bin 5 give -5, which the clamp below
    // moves to the view's first bin.
    const int bin = m_nCursorBin + (k == Qt::Key_Right ? step : -step);
    // A cursor move repaints only the strips it leaves and enters.
    SetCursorBin(std::clamp(bin, m_xView.low, std::max(m_xView.low, m_xView.high)));
    CPlotterOwner::Send(Code(PN_SIG_CURSOR, PN_BSC_CURSOR), m_nCursorBin);
    event->accept();
}
