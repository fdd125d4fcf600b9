// The two plots of the main window, the main window's answers to them, the
// statistics panel and the colouring of the selected record's result curves.
#include "app/COrvDlg.h"

#include "ui/CStatisticsFormat.h"

#include <QSlider>
#include <cmath>
#include <numbers>

namespace {
// Result curve colours: the selected record's, and every other record's.
const QColor kBackscatterSelected(245, 230, 40);
const QColor kBackscatterOther(0, 200, 200);
const QColor kErrorSelected(200, 0, 0);
const QColor kErrorOther(100, 0, 0);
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
    // The trackbar tells both plots its position once the operator's change
    // ends: a drag when the thumb is let go, a click in the groove or a key
    // at once (they move it without a drag).
    if (m_sliderNorm) {
        connect(m_sliderNorm, &QSlider::sliderReleased, this, [this] { OnNormalizationReleased(); });
        connect(m_sliderNorm, &QSlider::valueChanged, this, [this] {
            if (!m_sliderNorm->isSliderDown())
                OnNormalizationReleased();
        });
    }
    if (CPlotterInfoBar* bar = m_plotBackscatter.InfoBar())
        bar->setToolTip("Click to show the backscatter curves alone or with their error curves");
    // The axes as plot.ini keeps them (bins unless the operator chose units).
    const int units = m_plotBackscatter.GetAxesUnits();
    m_plotBackscatter.SetAxesUnits(CPlotter::AXES_BINS);
    SetAxesUnits(units);
}

namespace {
// Both plots show the same bins and values: the following plot takes the
// leading plot's view of one axis when they differ. Its own notification
// comes back here, finds both equal and stops.
void SyncView(CPlotter& lead, CPlotter& follow, bool xAxis)
{
    if (xAxis) {
        if (lead.GetXViewRange() == follow.GetXViewRange())
            return;
        follow.SetXViewRange(lead.GetXViewRange(), true);
    } else {
        if (lead.GetYViewRange() == follow.GetYViewRange())
            return;
        follow.SetYViewRange(lead.GetYViewRange(), true);
    }
    follow.Redraw(false);
}
} // namespace

void COrvDlg::SetStatisticsText(int id, const QString& text)
{
    auto* label = GetDlgItemAs<QLabel>(id);
    if (!label)
        return;
    // With axes in units the distances say theirs.
    if (AxesUnits() != CPlotter::AXES_BINS && (id == IDC_VAL_DISTANCE || id == IDC_VAL_HEIGHT) && text != "N/A")
        label->setText(text + " km");
    else
        label->setText(text);
}

int COrvDlg::OnPlotterNotify(intptr_t wParam, intptr_t lParam)
{
    // Without a loaded raw database every notification is ignored.
    if (!m_rawDb.IsOpen())
        return 0;
    const int value = static_cast<int>(lParam);
    const QString number = AxisText(value);
    switch (wParam) {
    case PN_SIG_TICK_LABEL:
        m_plotSignal.SetLabelText(number);
        // The background is being built: the y unit follows the selected record.
        if (AxesUnits() != CPlotter::AXES_BINS)
            m_plotSignal.yUnitText = SignalAxisUnitText();
        break;
    case PN_BSC_TICK_LABEL:
        m_plotBackscatter.SetLabelText(number);
        break;
    case PN_SIG_X_VIEW:
        SyncView(m_plotSignal, m_plotBackscatter, true);
        break;
    case PN_SIG_Y_VIEW:
        SyncView(m_plotSignal, m_plotBackscatter, false);
        break;
    case PN_BSC_X_VIEW:
        SyncView(m_plotBackscatter, m_plotSignal, true);
        break;
    case PN_BSC_Y_VIEW:
        SyncView(m_plotBackscatter, m_plotSignal, false);
        break;
    case PN_SIG_CURSOR: {
        const int b = value;
        m_plotSignal.SetLabelText(number);
        if (m_plotBackscatter.GetCursorBin() != b)
            m_plotBackscatter.SetCursorBin(b);
        // Distance along the beam and height above sea level, km.
        const double d = b * m_currentParams.Step;
        const double h = std::sin((90.0 - m_currentParams.Zenith) * std::numbers::pi / 180.0) * d + m_currentParams.Altitude;
        SetStatisticsText(IDC_VAL_HEIGHT, QString::asprintf("%.3f", h / 1000.0));
        SetStatisticsText(IDC_VAL_DISTANCE, QString::asprintf("%.3f", d / 1000.0));
        // The selected record's prepared (not range-corrected) value.
        const PlotRangeInt bins = m_plotSignal.GetSeriesBinRange(0);
        const bool inRange = m_plotSignal.FindSeries(0) != CPlotter::kAbsent && bins.Contains(b);
        SetStatisticsText(IDC_VAL_RAW_VALUE,
                          inRange ? QString::asprintf("%.3f", m_plotSignal.GetSeriesValue(0, b)) : QString("N/A"));
        const _PARAM_ENTRY* e = FindEntryByRow(m_nSelRow);
        if (!e || !e->bProcessed)
            SetStatisticsText(IDC_VAL_ERROR, "N/A");
        break;
    }
    case PN_BSC_CURSOR: {
        const int b = value;
        m_plotBackscatter.SetLabelText(number);
        if (m_plotSignal.GetCursorBin() != b)
            m_plotSignal.SetCursorBin(b);
        for (const _PARAM_ENTRY* e : m_entries) {
            if (!e->bProcessed)
                continue;
            const int g = e->nGridRow;
            const bool in = e->param.Left <= b && b <= e->param.Right;
            m_recordTable.SetItemText(g, m_nColBckSc,
                                      in ? QString::asprintf("%.3e", m_plotBackscatter.GetSeriesValue(g + kFirstResultSeriesId, b))
                                         : QString("N/A"));
            m_recordTable.SetItemText(g, m_nColIntegral,
                                      in ? QString::asprintf("%.2e", e->param.Integral) : QString("N/A"));
            m_recordTable.Invalidate();
        }
        const _PARAM_ENTRY* sel = FindEntryByRow(m_nSelRow);
        if (sel && sel->bProcessed) {
            const int g = sel->nGridRow;
            if (sel->param.Left <= b && b <= sel->param.Right) {
                SetStatisticsText(IDC_VAL_BACKSCATTERING,
                                  QString::asprintf("%.3e", m_plotBackscatter.GetSeriesValue(g + kFirstResultSeriesId, b)));
                SetStatisticsText(IDC_VAL_ERROR,
                                  QString::asprintf("%.3e", m_plotBackscatter.GetSeriesValue(g + kErrorSeriesOffset, b)));
            } else {
                SetStatisticsText(IDC_VAL_BACKSCATTERING, "N/A");
            }
        }
        break;
    }
    case PN_INFO_BAR:
        // Checked: backscatter only; unchecked: the error curves as well.
        m_plotBackscatter.SetInfoText(value ? "Backscatter" : "Backscatter and Error");
        for (const _PARAM_ENTRY* e : m_entries) {
            if (!e->bProcessed)
                continue;
            if (value)
                m_plotBackscatter.HideSeries(e->nGridRow + kErrorSeriesOffset);
            else
                m_plotBackscatter.ShowSeries(e->nGridRow + kErrorSeriesOffset, kErrorOther);
        }
        HighlightSelectedSeries();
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

void COrvDlg::ResetStatisticsReadouts()
{
    // The status lights from the block, then every readout as at start-up.
    UpdateStatisticsPanel();
    for (int id : {IDC_VAL_BACKSCATTERING, IDC_VAL_ERROR, IDC_VAL_INTEGRAL, IDC_VAL_DISTANCE, IDC_VAL_HEIGHT,
                   IDC_VAL_RAW_VALUE, IDC_VAL_DIVERGENCE, IDC_VAL_LIDAR_RATIO, IDC_VAL_REF_BACKSCATTERING,
                   IDC_VAL_OPTICAL_THICKNESS})
        SetStatisticsText(id, "N/A");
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
