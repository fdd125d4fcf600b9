// The main window's template, layout, command panel and background.
#include "app/COrvDlg.h"

#include "ui/kit/CGuiFonts.h"
#include "ui/kit/CSplitterBar.h"
#include "ui/kit/OrvResources.h"
#include "ui/kit/VelFillBgdPattern.h"

#include <QGuiApplication>
#include <QPainter>
#include <QHash>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QVariant>
#include <algorithm>
#include <cmath>

namespace {
QRect g_workAreaForTesting;

struct STATIC_DEF {
    int id;
    const char* text;
    bool value; // a value label: centred, sunken; else a left-aligned caption
};

// The 23 labels in the order the dialog binds them.
const STATIC_DEF kStatics[23] = {
    {IDC_CAP_DISTANCE, "distance", false},          {IDC_CAP_HEIGHT, "height", false},
    {IDC_CAP_RAW_VALUE, "raw value", false},        {IDC_CAP_BACKSCATTERING, "backscattering", false},
    {IDC_CAP_ERROR, "error", false},                {IDC_CAP_INTEGRAL, "integral", false},
    {IDC_VAL_BACKSCATTERING, "N/A", true},          {IDC_VAL_ERROR, "N/A", true},
    {IDC_VAL_INTEGRAL, "N/A", true},                {IDC_VAL_DISTANCE, "N/A", true},
    {IDC_VAL_HEIGHT, "N/A", true},                  {IDC_VAL_RAW_VALUE, "N/A", true},
    {IDC_CAP_NORMALIZATION, "normalization", false},
    {IDC_CAP_DIVERGENCE, "divergence", false},      {IDC_CAP_LIDAR_RATIO, "lidar ratio", false},
    {IDC_CAP_REF_BACKSCATTERING, "ref backscattering", false},
    {IDC_VAL_DIVERGENCE, "N/A", true},              {IDC_VAL_LIDAR_RATIO, "N/A", true},
    {IDC_VAL_REF_BACKSCATTERING, "N/A", true},
    {IDC_CAP_OPTICAL_THICKNESS, "optical thickness", false},
    {IDC_VAL_OPTICAL_THICKNESS, "N/A", true},
    {IDC_CAP_BAD_PARAMS, "bad parameters", false},  {IDC_CAP_RETRIEVAL_FAULT, "retrieval fault", false},
};

QLabel* MakeFrame(QWidget* parent, int id, bool sunken)
{
    auto* f = new QLabel(parent);
    f->setProperty("ctrlId", id);
    f->setFrameStyle(QFrame::Box | (sunken ? QFrame::Sunken : QFrame::Plain));
    f->setLineWidth(1);
    return f;
}

void Place(QWidget* w, int x, int y, int cx, int cy, bool raise)
{
    if (!w)
        return;
    w->setGeometry(x, y, cx, cy);
    if (raise)
        w->raise(); // a control placed later lies above one placed earlier
    w->update();
}

} // namespace

STATISTICS_COLUMN_LAYOUT StatisticsColumnLayout(int clientHeight)
{
    STATISTICS_COLUMN_LAYOUT l; // the usual spacing: pairs every 56 px from 80, trackbar caption at 640
    const int lightsTop = clientHeight - 68;
    const int usualEnd = 80 + 10 * 56 + 45; // the trackbar's foot
    if (usualEnd <= lightsTop)
        return l;
    // Closer: from 66, ten pairs and the trackbar (45 px) above the lights.
    l.top = 66;
    const int room = lightsTop - 4 - l.top - 45;
    l.pitch = std::clamp(room / 10, 40, 56);
    l.valueOffset = std::clamp(l.pitch - 36, 16, 20);
    l.normalization = l.top + 10 * l.pitch;
    return l;
}

namespace {

// The statistics column's (caption, value) pairs, top to bottom.
const int kPairs[10][2] = {
    {IDC_CAP_DISTANCE, IDC_VAL_DISTANCE},
    {IDC_CAP_HEIGHT, IDC_VAL_HEIGHT},
    {IDC_CAP_RAW_VALUE, IDC_VAL_RAW_VALUE},
    {IDC_CAP_BACKSCATTERING, IDC_VAL_BACKSCATTERING},
    {IDC_CAP_ERROR, IDC_VAL_ERROR},
    {IDC_CAP_INTEGRAL, IDC_VAL_INTEGRAL},
    {IDC_CAP_OPTICAL_THICKNESS, IDC_VAL_OPTICAL_THICKNESS},
    {IDC_CAP_DIVERGENCE, IDC_VAL_DIVERGENCE},
    {IDC_CAP_LIDAR_RATIO, IDC_VAL_LIDAR_RATIO},
    {IDC_CAP_REF_BACKSCATTERING, IDC_VAL_REF_BACKSCATTERING},
};

// The record table's column headers: each column's full name and unit, as
// the preparation and the retrieval read the column.
QHash<QString, QString> RecordTableHeaderToolTips()
{
    static const char* const kTips[][2] = {
        {"Mark", "Mark: any number marks the record for processing; empty unmarks it"},
        {"Local ID", "Local identifier of the measurement"},
        {"Date", "Start date of the measurement (year-month-day)"},
        {"Time", "Start time of the measurement (hours:minutes:seconds)"},
        {"Zenith", "Zenith angle of the beam, degrees"},
        {"Azimuth", "Azimuth of the beam, degrees"},
        {"Step", "Range resolution of one bin, metres"},
        {"Flashes", "Number of accumulated laser shots"},
        {"Lambda", "Laser wavelength, nm"},
        {"Polar", "Polarization channel"},
        {"BckGr", "Background level of the raw signal, counts"},
        {"N1", "First bin of the raw signal"},
        {"N2", "Last bin of the raw signal"},
        {"Left", "Left: first bin of the retrieval interval"},
        {"Right", "Right: last bin of the retrieval interval"},
        {"BckSc", "Backscatter coefficient at the cursor bin, m-1 sr-1"},
        {"Integral", "Backscatter integral over the retrieval interval, sr-1"},
        {"Base", "Base: subtracted from BckGr to give the background level, counts"},
        {"RD1", "RD1: first break bin of the raw smoothing window"},
        {"RD2", "RD2: second break bin of the raw smoothing window"},
        {"RG1", "RG1: smoothing half-width reached at RD1, bins"},
        {"RG2", "RG2: smoothing half-width reached at RD2, bins"},
        {"RG3", "RG3: smoothing half-width reached at the last bin, bins"},
        {"PD", "PD: first bin of the result smoothing (Delimiter command)"},
        {"PG", "PG: largest half-width of the result smoothing, bins"},
        {"CTau", "CTau: optical thickness measured by the sun photometer"},
        {"CLR", "CLR: lidar ratio from the sun photometer, sr; 0 means none"},
        {"Nonlinear", "Nonlinearity coefficient of the detector"},
        {"Nonsync", "Coefficient of the non-synchronous channel"},
        {"Sync", "Coefficient of the synchronous channel"},
        {"Reg Number", "Registration number of the instrument"},
        {"Board", "Acquisition board"},
        {"Joined", "Joined: the record's channels were joined"},
    };
    QHash<QString, QString> tips;
    for (const auto& t : kTips)
        tips.insert(t[0], t[1]);
    return tips;
}
} // namespace

void COrvDlg::SetWorkAreaForTesting(const QRect& area)
{
    g_workAreaForTesting = area;
}

void COrvDlg::CreateTemplate134()
{
    setWindowTitle("Orvane");
    // A caption, but no system menu and no minimize, maximize or close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(MakeLogFont(LOGFONTSPEC{11, 0, 400, false, false, false, "MS Shell Dlg"}));

    m_titleBand = MakeFrame(this, IDC_TITLE_BAND, false);
    m_titleBand->setEnabled(false);
    m_leftPanel = MakeFrame(this, IDC_LEFT_PANEL, true);
    // The record table, control 1015 (set up by SetupRecordTable).
    m_recordTable.setParent(this);
    m_recordTable.setProperty("ctrlId", IDC_RECORD_TABLE);
    m_frameSignal = MakeFrame(this, IDC_FRAME_SIGNAL, true);
    m_frameBackscatter = MakeFrame(this, IDC_FRAME_BACKSCATTER, true);

    for (int i = 0; i < 23; ++i) {
        auto* s = new CStaticCustom(this);
        s->setProperty("ctrlId", kStatics[i].id);
        s->setText(kStatics[i].text);
        if (kStatics[i].value) {
            s->setAlignment(Qt::AlignCenter);
            s->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        } else {
            s->setAlignment(kStatics[i].id == IDC_CAP_NORMALIZATION ? Qt::AlignLeft | Qt::AlignVCenter
                                                                    : Qt::AlignLeft | Qt::AlignTop);
        }
        m_statics[i] = s;
        if (i == 12) {
            // The trackbar follows its caption in the template.
            m_sliderNorm = new QSlider(Qt::Horizontal, this);
            m_sliderNorm->setProperty("ctrlId", IDC_NORMALIZATION);
            m_sliderNorm->setRange(0, 100); // a new trackbar's range, until the layout sets its own
            m_sliderNorm->setTickPosition(QSlider::TicksBelow);
            m_sliderNorm->setFocusPolicy(Qt::StrongFocus);
        }
    }
    m_lightBadParams = new CShadeButtonST(this);
    m_lightBadParams->setProperty("ctrlId", IDC_LIGHT_BAD_PARAMS);
    m_lightRetrievalFault = new CShadeButtonST(this);
    m_lightRetrievalFault->setProperty("ctrlId", IDC_LIGHT_RETRIEVAL_FAULT);
}

void COrvDlg::DoDataExchange()
{
    // The members were bound to their controls when the template created
    // them; nothing is transferred.
}

void COrvDlg::ArrangeControls()
{
    // 1. Cover the desktop work area. Before the window is shown it has no
    // decorations, so its client area covers the work area; once the window
    // manager has framed it, FitFrameToWorkArea makes the frame fit instead.
    setGeometry(WorkArea());
    const int CW = width();

    // 6. The command buttons, created once.
    CreateCommandPanel(QRect(0, 0, CW, 60));

    // 7, 8, 9. Fonts, colours and icons of the statistics column.
    const QFont captionFont = MakeLogFont(LOGFONTSPEC{16, 5, 700, false, false, false, "MS Shell Dlg"});
    const QFont valueFont = MakeLogFont(LOGFONTSPEC{22, 9, 700, false, false, false, "Times New Roman"});
    for (const STATIC_DEF& def : kStatics) {
        auto* c = GetDlgItemAs<CStaticCustom>(def.id);
        if (!c)
            continue;
        if (def.value) {
            c->SetTextFont(valueFont);
            c->SetTransparent(false);
            c->SetBkClr(QColor(200, 200, 200));
        } else {
            c->SetTextFont(captionFont);
            c->SetTextClr(QColor(240, 240, 240));
        }
    }
    m_sliderNorm->setRange(1, 100);
    m_sliderNorm->setTickInterval(10);
    for (auto* light : {m_lightRetrievalFault, m_lightBadParams}) {
        light->SetIcon(158);
        light->DrawBorder(false);
    }

    // The bar between the record table and the plots.
    if (!m_splitter) {
        m_splitter = new CSplitterBar(this);
        m_splitter->setToolTip("Drag to share the height between the record table and the plots");
        connect(m_splitter, &CSplitterBar::dragged, this, [this](int line) { SetTableHeight(line - 60); });
    }
    CreateShortcuts();
    m_recordTable.SetHeaderToolTips(RecordTableHeaderToolTips());
    m_sliderNorm->setToolTip("Normalization: the share (1-100 %) of each signal's leading bins in which its "
                             "maximum is sought; the plots scale that maximum to 90 % of their height");

    // 2-5, 7-9. Every position.
    RelayoutControls();
    m_bArranged = true;
}

QRect COrvDlg::WorkArea() const
{
    if (!g_workAreaForTesting.isEmpty())
        return g_workAreaForTesting;
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1280, 800);
}

void COrvDlg::RelayoutControls()
{
    if (m_bRelayingOut)
        return;
    m_bRelayingOut = true;
    // The first layout stacks the controls in placement order; a later one
    // only moves them, so the plots stay above their placeholders.
    const bool raise = !m_bArranged;
    const int CW = width();
    const int CH = height();

    // 2-5. Band, left panel, record table, the two plot placeholders. The
    // table takes one fifth of the height below the band until the operator
    // drags the splitter; then it keeps the share he gave it.
    const int below = std::max(CH - 60, 0);
    int GH = below / 5;
    if (m_tableShare >= 0)
        GH = static_cast<int>(std::lround(m_tableShare * below));
    GH = std::clamp(GH, 0, below);
    m_nTableHeight = GH;
    Place(m_titleBand, 0, 0, CW, 60, raise);
    Place(m_leftPanel, 0, 60, 150, CH - 60, raise);
    Place(GetDlgItem(IDC_RECORD_TABLE), 150, 60, CW - 150, GH, raise);
    const int PH = (CH - 60 - GH) / 2;
    Place(m_frameBackscatter, 150, 60 + GH, CW - 150, PH, raise);
    Place(m_frameSignal, 150, 60 + GH + PH, CW - 150, PH, raise);

    // 6. The command buttons: the last takes what the division leaves.
    const int w = CW / 16;
    for (int i = 0; m_pButtons && i < m_nButtons; ++i) {
        const int right = i == m_nButtons - 1 ? CW : (i + 1) * w;
        m_pButtons[i].setGeometry(i * w, 0, right - i * w, 60);
        if (raise)
            m_pButtons[i].raise();
    }

    // 7. The statistics column. On a window too low for its usual spacing
    // (ending at 685 with the trackbar, the lights from CH - 68 on) the
    // pairs move closer together, down to a caption and its value touching
    // and 2 px between pairs, so that the readouts, the trackbar and the
    // lights never overlap.
    const STATISTICS_COLUMN_LAYOUT col = StatisticsColumnLayout(CH);
    int y = col.top;
    for (const auto& pair : kPairs) {
        Place(GetDlgItem(pair[0]), 20, y, 110, 16, raise);
        Place(GetDlgItem(pair[1]), 20, y + col.valueOffset, 110, 24, raise);
        y += col.pitch;
    }
    // 8. The normalization caption and trackbar.
    Place(GetDlgItem(IDC_CAP_NORMALIZATION), 20, col.normalization, 110, 16, raise);
    Place(m_sliderNorm, 20, col.normalization + 20, 110, 25, raise);
    // 9. The status lights at the foot of the left panel.
    Place(m_lightRetrievalFault, 20, CH - 36, 24, 24, raise);
    Place(GetDlgItem(IDC_CAP_RETRIEVAL_FAULT), 50, CH - 33, 110, 16, raise);
    Place(m_lightBadParams, 20, CH - 68, 24, 24, raise);
    Place(GetDlgItem(IDC_CAP_BAD_PARAMS), 50, CH - 65, 110, 16, raise);

    // The plots follow their placeholders; the splitter lies on the seam.
    m_plotBackscatter.Relayout();
    m_plotSignal.Relayout();
    if (m_splitter) {
        m_splitter->PlaceAt(150, 60 + GH, CW - 150);
        m_splitter->raise();
        m_splitter->show();
    }
    m_bRelayingOut = false;
}

void COrvDlg::SetTableHeight(int height)
{
    const int below = std::max(this->height() - 60, 0);
    // Both plots keep room for their sliders, info bar and a plot area; the
    // table keeps its header and a row.
    const int kMinPlot = 120, kMinTable = 40;
    const int high = std::max(kMinTable, below - 2 * kMinPlot);
    height = std::clamp(height, kMinTable, high);
    if (below <= 0)
        return;
    m_tableShare = static_cast<double>(height) / below;
    RelayoutControls();
}

void COrvDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (m_bArranged)
        RelayoutControls();
}

bool COrvDlg::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    // The window manager's decorations are known once it has framed the
    // window; they may also change later (a theme, another manager).
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
        if (m_bArranged && isVisible())
            FitFrameToWorkArea();
        break;
    default:
        break;
    }
    return handled;
}

void COrvDlg::FitFrameToWorkArea()
{
    if (!isWindow() || isMaximized() || isFullScreen())
        return;
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const QMargins m(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                     frame.bottom() - client.bottom());
    if (m == m_fittedMargins)
        return; // fitted for these decorations; the operator may move and resize it now
    m_fittedMargins = m;
    const QRect work = WorkArea();
    setGeometry(work.marginsRemoved(m));
}

namespace {
struct SHORTCUT_DEF {
    const char* caption;
    QKeySequence keys;
};
} // namespace

void COrvDlg::ClickCommand(const char* caption)
{
    // The same path as a click: the dispatcher finds the button by sender().
    for (int i = 0; m_pButtons && i < m_nButtons; ++i)
        if (m_pButtons[i].text() == caption && m_pButtons[i].isEnabled() && m_pButtons[i].isVisible()) {
            m_pButtons[i].click();
            return;
        }
}

void COrvDlg::CreateShortcuts()
{
    const SHORTCUT_DEF defs[] = {
        {"Load DB", QKeySequence(Qt::CTRL | Qt::Key_O)},  {"Load Lib", QKeySequence(Qt::CTRL | Qt::Key_L)},
        {"Process", QKeySequence(Qt::CTRL | Qt::Key_P)},  {"Save DB", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"About", QKeySequence(Qt::Key_F1)},              {"Exit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    for (const SHORTCUT_DEF& d : defs) {
        auto* sc = new QShortcut(d.keys, this);
        sc->setContext(Qt::WindowShortcut);
        sc->setAutoRepeat(false);
        const char* caption = d.caption;
        connect(sc, &QShortcut::activated, this, [this, caption] { ClickCommand(caption); });
    }
}

QString COrvDlg::CommandToolTip(int i)
{
    static const char* const kTips[16] = {
        "Load a raw database (Ctrl+O)",
        "Save the results of the processed records into the month's results database (Ctrl+S)",
        "Load a processing library (Ctrl+L)",
        "Choose the atmosphere model: standard, CIRA or a custom workbook",
        "Notes for the selected marked record",
        "Run the retrieval for the marked records (Ctrl+P)",
        "Retrieval parameters of the marked records",
        "CIMEL",
        "Shrink the signal plot's curves (the value range grows by 1.2)",
        "Enlarge the signal plot's curves (the value range shrinks by 1.2)",
        "Filter",
        "Set the selected record's Left bound to the cursor bin",
        "Set the selected record's delimiter PD to the cursor bin",
        "Set the selected record's Right bound to the cursor bin",
        "About Orvane (F1)",
        "Exit the program (Ctrl+Q)",
    };
    return i >= 0 && i < 16 ? QString(kTips[i]) : QString();
}

void COrvDlg::CreateCommandPanel(const QRect& band)
{
    delete[] m_pButtons;
    m_pButtons = new CShadeButtonST[m_nButtons];
    const int BW = band.width();
    const int BH = band.height();
    const int w = BW / 16;
    for (int i = 0; i < m_nButtons; ++i) {
        const COMMAND_BUTTON& row = g_commandButtons[i];
        CShadeButtonST& b = m_pButtons[i];
        b.setParent(this);
        const int left = i * w;
        const int right = i == m_nButtons - 1 ? BW : (i + 1) * w;
        b.setGeometry(band.left() + left, band.top(), right - left, BH);
        b.setText(row.caption);
        b.setProperty("ctrlId", row.nCtrlId);
        b.setProperty("iconId", row.nIconId);
        b.setFocusPolicy(Qt::StrongFocus);
        b.setFont(font());
        b.SetIcon(row.nIconId);
        b.SetShade(7, 18, 55, 0, QColor(35, 35, 255));
        b.SetAlign(2, true);
        b.setToolTip(CommandToolTip(i));
        if (row.nCtrlId == IDC_EXIT)
            connect(&b, &QPushButton::clicked, this, &QDialog::reject);
        else
            connect(&b, &QPushButton::clicked, this, &COrvDlg::OnCommandButton);
        b.show();
        b.raise();
    }
}

void COrvDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    OnEraseBkgnd(painter);
    OnPaint(painter);
}

void COrvDlg::OnEraseBkgnd(QPainter& painter)
{
    velFillBgdPattern(painter, rect(), 130, 0, nullptr);
}

void COrvDlg::OnPaint(QPainter& painter)
{
    // A minimized window shows its icon centred in the client area.
    if (isMinimized()) {
        const int cx = 32, cy = 32;
        m_hIcon.paint(&painter, (width() - cx + 1) / 2, (height() - cy + 1) / 2, cx, cy);
    }
}
