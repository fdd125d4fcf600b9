// The two plots of the main window, the main window's answers to them, the
// statistics panel and the colouring of the selected record's result curves.
#include "app/COrvDlg.h"

#include "ui/CStatisticsFormat.h"

#include <QSlider>

namespace {
// Result curve colours: the selected record's, and every other record's.
const QColor kBackscatterSelected(245, 230, 40);
const QColor kBackscatterOther(0, 200, 200);
const QColor kErrorSelected(200, 0, 0);
const QColor kErrorOther(100, 0, 0);
constexpr int kErrorSeriesOffset = 20000;
} // namespace

void COrvDlg::CreatePlots()
{
    // The plots report to this window.
    CPlotterOwner::SetMainWindow(this, this);
    // 9. The signal plot: no info bar, sliders, the bottom title "bins".
    m_plotSignal.Create(IDC_FRAME_SIGNAL, 0, true, "bins");
    m_plotSignal.SetNormalization(NormalizationPosition());
    // 10. The backscatter plot: the info bar below it, sliders, "bins".
    m_plotBackscatter.Create(IDC_FRAME_BACKSCATTER, 2, true, "bins");
    m_plotBackscatter.SetNormalization(NormalizationPosition());
    // The trackbar tells both plots its position when the mouse lets it go.
    if (m_sliderNorm)
        connect(m_sliderNorm, &QSlider::sliderReleased, this, [this] { OnNormalizationReleased(); });
}

int COrvDlg::OnPlotterNotify(intptr_t wParam, intptr_t lParam)
{
    // [record table] Without a loaded raw database every notification is
    // ignored; the view, cursor and readout answers join here.
    const QString text = QString::asprintf("%d", static_cast<int>(lParam));
    switch (wParam) {
    case PN_SIG_TICK_LABEL:
    case PN_SIG_CURSOR:
        m_plotSignal.SetLabelText(text);
        break;
    case PN_BSC_TICK_LABEL:
    case PN_BSC_CURSOR:
        m_plotBackscatter.SetLabelText(text);
        break;
    default:
        break;
    }
    return 0;
}

void COrvDlg::UpdateStatisticsPanel()
{
    _PARAM_ENTRY* entry = FindEntryByRow(m_nSelRow);
    const _PARAM& p = entry ? entry->param : m_currentParams;
    const STATISTICS_TEXTS t = CStatisticsFormat::Format(p, entry != nullptr, entry && entry->bProcessed);

    if (m_lightRetrievalFault)
        m_lightRetrievalFault->SetIcon(t.retrievalFaultIcon);
    if (m_lightBadParams)
        m_lightBadParams->SetIcon(t.badParametersIcon);

    auto set = [this](int id, const QString& text) {
        if (auto* label = GetDlgItemAs<CStaticCustom>(id))
            label->setText(text);
    };
    auto colour = [this](int id, uint32_t ref) {
        if (auto* label = GetDlgItemAs<CStaticCustom>(id))
            label->SetTextClr(ColorFromRef(ref));
    };
    set(IDC_VAL_INTEGRAL, t.integral);
    set(IDC_VAL_DIVERGENCE, t.divergence);
    set(IDC_VAL_LIDAR_RATIO, t.lidarRatio);
    set(IDC_VAL_REF_BACKSCATTERING, t.refBackscattering);
    set(IDC_VAL_OPTICAL_THICKNESS, t.opticalThickness);
    colour(IDC_VAL_LIDAR_RATIO, t.lidarRatioColour);
    colour(IDC_VAL_REF_BACKSCATTERING, t.refBackscatteringColour);
    colour(IDC_VAL_DIVERGENCE, t.divergenceColour);
}

namespace {
// Shows the selected record's result curves in the given colours; the error
// curve only while the info bar is unchecked.
void ColourSelectedSeries(COrvDlg& dlg, const QColor& backscatter, const QColor& error)
{
    const int i = dlg.FindEntryIndex(dlg.m_nSelRecord);
    if (i < 0 || !dlg.m_entries[i]->bProcessed)
        return;
    const int g = dlg.m_nSelRow;
    CPlotter& plot = dlg.m_plotBackscatter;
    plot.ShowSeries(g + kFirstResultSeriesId, backscatter);
    const CPlotterInfoBar* bar = plot.InfoBar();
    if (bar && bar->GetCheck())
        plot.HideSeries(g + kErrorSeriesOffset);
    else
        plot.ShowSeries(g + kErrorSeriesOffset, error);
}
} // namespace

void COrvDlg::HighlightSelectedSeries()
{
    ColourSelectedSeries(*this, kBackscatterSelected, kErrorSelected);
}

void COrvDlg::DimSelectedSeries()
{
    ColourSelectedSeries(*this, kBackscatterOther, kErrorOther);
}

int COrvDlg::OnNormalizationReleased()
{
    const int position = NormalizationPosition();
    m_plotSignal.SetNormalization(position);
    m_plotBackscatter.SetNormalization(position);
    return 0;
}
