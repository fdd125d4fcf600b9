#pragma once
// The program's plot window: any number of series over a bin axis, with a
// grid, x tick labels, a zero line, a cursor, optional range sliders and an
// optional info bar. The plot does not format its own texts: it asks the
// main window for each one (a sent notification) and draws whatever the
// main window put into it with SetLabelText.
//
// Drawing is buffered in frame-sized images: the background (fill, grid,
// bottom title, tick labels), rebuilt only when marked dirty; the picture
// the window shows, the background with the series (redrawn when the
// series or the view change) and the cursor; and what the cursor covers in
// it. A cursor move puts back what the old cursor covered, draws the new
// cursor and repaints only those strips.
//
// Series whose points lie at most one pixel column apart (several bins per
// column) are drawn as one vertical span per column straight into the
// image, which is the polyline's picture to within one row at every
// column; sparser series are drawn as polylines.
#include "base/CIniEx.h"
#include "ui/kit/CShadeButtonST.h"
#include "ui/kit/CShapedTextCache.h"
#include "ui/plot/CPlotContext.h"
#include "ui/plot/CPlotMapping.h"
#include "ui/plot/CPlotterInfoBar.h"
#include "ui/plot/CPlotterOwner.h"
#include "ui/plot/CPlotterSlider.h"
#include "ui/plot/PlotRange.h"

#include <QColor>
#include <functional>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

// RGB(r, g, b) as a Windows colour value (red in the low byte).
constexpr uint32_t OrvRGB(int r, int g, int b)
{
    return static_cast<uint32_t>(r & 0xFF) | (static_cast<uint32_t>(g & 0xFF) << 8) |
           (static_cast<uint32_t>(b & 0xFF) << 16);
}
QColor ColorFromRef(uint32_t ref);
uint32_t RefFromColor(const QColor& c);

class CPlotter : public QWidget {
    Q_OBJECT
public:
    // Indices of the plot colours (plot.ini, section PLOTTER, RGB_00 ... RGB_07).
    enum {
        CLR_FRAME = 0,
        CLR_GRID = 1,
        CLR_UNUSED2 = 2,
        CLR_TITLE = 3,
        CLR_UNUSED4 = 4,
        CLR_CURSOR_TEXT = 5,
        CLR_CURSOR_FILL = 6,
        CLR_ZERO_LINE = 7,
        CLR_COUNT = 8,
    };
    static const uint32_t kDefaultColours[CLR_COUNT];
    static constexpr int kAbsent = -999;

    // Loads the colours from plot.ini in the program folder.
    CPlotter();
    // Deletes the child controls and the series, saves the colours.
    ~CPlotter() override;

    // Creates the plot over the main window's child with control id frameId.
    // infoBar: 0 none, 1 top, 2 bottom. Returns false (after the message
    // "Error creating Plotter!") when there is no main window or no such child.
    bool Create(int frameId, int infoBar, bool withSliders, const QString& bottomTitle);
    // Lays the plot and its child controls out again over its placeholder,
    // with the arithmetic of Create, after the owner moved the placeholder.
    void Relayout();

    void SetXDataRange(PlotRangeInt range, int cursorBin);
    void SetYDataRange(PlotRangeReal range);
    void SetXViewRange(PlotRangeInt range, bool notify);
    void SetYViewRange(PlotRangeReal range, bool notify);
    PlotRangeInt GetXDataRange() const { return m_xData; }
    PlotRangeInt GetXViewRange() const { return m_xView; }
    PlotRangeReal GetYDataRange() const { return m_yData; }
    PlotRangeReal GetYViewRange() const { return m_yView; }

    void SetCursorBin(int bin);
    int GetCursorBin() const { return m_nCursorBin; }
    void SetNormalization(int percentage);
    int GetNormalization() const { return m_nNormalization; }
    void SetScale(double scale) { m_scale = scale; }
    double GetScale() const { return m_scale; }
    void SetInfoText(const QString& text);
    void SetLabelText(const QString& text) { m_labelText = text; }
    // Axes in units, an option kept in plot.ini (PLOTTER, AXES_UNITS): 0 the
    // bins (the default), 1 range along the line of sight, 2 height above the
    // station. The plot keeps the choice and redraws its background; what
    // the tick texts say is the owner's (the tick label notifications and
    // YTickText).
    enum { AXES_BINS = 0, AXES_RANGE = 1, AXES_HEIGHT = 2 };
    int GetAxesUnits() const { return m_nAxesUnits; }
    void SetAxesUnits(int mode);
    void SetBottomTitle(const QString& title);
    // With axes in units: the text of the y grid line at plot value y (empty:
    // none), and the unit written above them.
    std::function<QString(double y)> yTickText;
    QString yUnitText;
    const QString& GetLabelText() const { return m_labelText; }

    // Series. Operations naming an absent identifier do nothing and read 0.
    void AddSeries(int identifier, PlotRangeInt bins, double binWidth, const QColor& colour);
    void RemoveSeries(int identifier);
    void RemoveAllSeries();
    int FindSeries(int identifier) const; // list index, or kAbsent
    void SetPointValue(int identifier, int index, double value);
    void SetPointDivisor(int identifier, int index, double value);
    void CommitSeries(int identifier);
    double GetSeriesValue(int identifier, int bin) const;
    double* GetSeriesValues(int identifier);   // the staged buffer (count values), or nullptr
    double* GetSeriesDivisors(int identifier); // the divisor buffer, or nullptr
    // First and last bin; (-1, -1) for an absent identifier.
    PlotRangeInt GetSeriesBinRange(int identifier) const;
    void ShowSeries(int identifier, const QColor& colour);
    void HideSeries(int identifier);
    int SeriesCount() const { return static_cast<int>(m_series.size()); }
    const CPlotContext* SeriesAt(int index) const { return m_series[index].get(); }

    virtual void Redraw(bool rebuildBackground);
    virtual void DrawSeries(QPainter& d);
    void ResetView();

    // Geometry and children, for the owner and for tests.
    int FrameId() const { return m_nFrameId; }
    const PlotRect& PlotRectangle() const { return m_plot; }
    const PlotRect& FrameRectangle() const { return m_frame; }
    CPlotMapping Mapping() const;
    CPlotterInfoBar* InfoBar() const { return m_infoBar.data(); }
    CPlotterSlider* HSlider() const { return m_hSlider.data(); }
    CPlotterSlider* VSlider() const { return m_vSlider.data(); }
    CShadeButtonST* PrefButton() const { return m_prefButton.data(); }
    uint32_t Colour(int index) const { return m_colours[index]; }
    bool IsBackgroundDirty() const { return BackgroundStale(); }
    // Column spans for dense series (on by default); off draws every
    // series as a polyline of all its points.
    void SetDecimation(bool on);
    bool Decimation() const { return m_bDecimate; }
    // How often the series were drawn (a cursor move must not), and how
    // often the cursor alone was moved in the shown picture.
    int SeriesDrawCount() const { return m_nSeriesDraws; }
    int CursorMoveCount() const { return m_nCursorMoves; }
    // How often the background was rebuilt (a cursor move must not).
    int BackgroundBuildCount() const { return m_nBackgroundBuilds; }
    bool IsDragging() const { return m_bDragging; }

    // The message a slider posts when released: the view follows both sliders.
    int OnSliderReleased(intptr_t wParam, intptr_t lParam);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // Left/Right move the cursor by one bin, with Shift by ten.
    void keyPressEvent(QKeyEvent* event) override;

private:
    int Code(int signalCode, int otherCode) const
    {
        return m_nFrameId == kSignalPlotFrameId ? signalCode : otherCode;
    }
    CPlotterSlider* CreateSlider(const QRect& r, int id, bool vertical);
    void LoadColours();
    void SaveColours();
    void BuildBackground();
    // The cached background must be built again: marked dirty, never built,
    // or built with the zero line while there are no series (or without it
    // while there are). Removing the last series and adding a new one
    // between two paints, as selecting a record does, keeps it.
    bool BackgroundStale() const
    {
        return m_bBackgroundDirty || m_background.isNull() || m_bBackgroundZeroLine == m_series.empty();
    }
    void Compose();
    void MoveCursor();
    void DrawCursor(QPainter& d);
    QRect CursorStrip() const;
    int CursorBoxHeight() const;
    void UpdateCursor();
    void CopyRect(const QImage& from, QImage& to, const QRect& r) const;
    void RestoreBackground();
    void AddSeriesRect(int left, int top, int right, int bottom);
    // Records a rectangle (frame-image coordinates) the series drew into.
    void RecordSeriesRect(int left, int top, int width, int height);
    void DrawSpans(uint32_t rgb);
    void DrawEdge(QPainter& p);
    void OnLButtonDown(const QPoint& pt);
    void OnLButtonUp(const QPoint& pt);
    void OnRButtonDown(const QPoint& pt);
    QPoint Confine(const QPoint& pt) const;
    CPlotContext* Find(int identifier) const;

    int m_nFrameId = 0;
    int m_nInfoBarPos = 0; // as given to Create; Relayout repeats it
    PlotRect m_client, m_frame, m_plot;
    QString m_bottomTitle; // empty: none
    int m_nAxesUnits = AXES_BINS;
    QString m_labelText;
    PlotRangeInt m_xData{0, 0};
    int m_nBinCount = 0;
    PlotRangeReal m_yData{0.0, 0.0};
    PlotRangeInt m_xView{0, 0};
    PlotRangeReal m_yView{0.0, 0.0};
    double m_xScale = 1.0, m_yScale = 1.0;
    int m_nCursorBin = 0;
    int m_nNormalization = 50;
    double m_scale = 0.0;
    int m_nTicksX = 10, m_nTicksY = 10;
    uint32_t m_colours[CLR_COUNT];
    bool m_bBackgroundDirty = true;
    bool m_bBackgroundZeroLine = false; // the cached background was built with series
    bool m_bComposedDirty = true; // series must be drawn again
    bool m_bCursorDirty = false;  // only the cursor moved
    bool m_bDecimate = true;
    int m_nBackgroundBuilds = 0;
    int m_nSeriesDraws = 0;
    int m_nCursorMoves = 0;
    QImage m_background; // cached background, frame-sized
    QImage m_underCursor; // frame-sized: what the cursor covers in m_composed
    QImage m_composed;   // background + series + cursor, frame-sized
    // What the cursor drew last into m_composed (frame-image coordinates).
    QRect m_cursorLine, m_cursorBox;
    // Where the series drew into m_composed (frame-image coordinates): with
    // the cursor's two rectangles, all of m_composed that can differ from
    // m_background while m_bSeriesRectsKnown. The next composition puts back
    // only these instead of copying the whole background.
    std::vector<QRect> m_seriesRects;
    size_t m_nSeriesRectPixels = 0; // their pixels, counted to choose the cheaper way back
    // The cursor label's last measured advance and what it was measured of.
    QString m_cursorLabelText;
    QFont m_cursorLabelFont;
    int m_nCursorLabelWidth = 0;
    bool m_bCursorLabelMeasured = false;
    CShapedTextCache m_labelGlyphs;
    bool m_bSeriesRectsKnown = false;
    // While DrawSeries runs from Compose: the image it draws into, and the
    // offset of the painter's coordinates into it.
    uchar* m_rasterBits = nullptr;
    qsizetype m_rasterStride = 0;
    std::vector<PlotSpan> m_spans; // scratch for DrawSpans
    QFont m_legendFont;
    bool m_bLegendFont = false;
    std::vector<std::unique_ptr<CPlotContext>> m_series;
    QPointer<CPlotterInfoBar> m_infoBar;
    QPointer<CPlotterSlider> m_hSlider, m_vSlider;
    QPointer<CShadeButtonST> m_prefButton;
    CIniEx m_settings;
    bool m_bDragging = false;
    QPoint m_dragStart, m_dragEnd;
    PlotPath m_path;                 // scratch for DrawSeries
    std::vector<QPoint> m_qpoints;   // scratch for DrawSeries
    std::vector<int> m_columns;      // pixel column of every bin of m_columnsData
    bool m_columnsValid = false;     // m_columns was computed for:
    PlotRangeInt m_columnsData{0, 0};
    PlotRangeInt m_columnsView{0, 0};
    double m_columnsScale = 0.0;
    int m_columnsLeft = 0;
};
