// The main window's template, layout, command panel and background.
#include "app/COrvDlg.h"

#include "ui/kit/CGuiFonts.h"
#include "ui/kit/OrvResources.h"
#include "ui/kit/VelFillBgdPattern.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVariant>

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

void Place(QWidget* w, int x, int y, int cx, int cy)
{
    if (!w)
        return;
    w->setGeometry(x, y, cx, cy);
    w->raise(); // a control placed later lies above one placed earlier
    w->update();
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
    // 1. Cover the desktop work area.
    QRect work = g_workAreaForTesting;
    if (work.isEmpty()) {
        QScreen* screen = QGuiApplication::primaryScreen();
        work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    }
    setGeometry(work);
    const int CW = width();
    const int CH = height();

    // 2-5. Band, left panel, record table, the two plot placeholders.
    Place(m_titleBand, 0, 0, CW, 60);
    Place(m_leftPanel, 0, 60, 150, CH - 60);
    const int GH = (CH - 60) / 5;
    Place(GetDlgItem(IDC_RECORD_TABLE), 150, 60, CW - 150, GH);
    const int PH = (CH - 60 - GH) / 2;
    Place(m_frameBackscatter, 150, 60 + GH, CW - 150, PH);
    Place(m_frameSignal, 150, 60 + GH + PH, CW - 150, PH);

    // 6. The command buttons.
    CreateCommandPanel(QRect(0, 0, CW, 60));

    // 7. The statistics column.
    const QFont captionFont = MakeLogFont(LOGFONTSPEC{16, 5, 700, false, false, false, "MS Shell Dlg"});
    const QFont valueFont = MakeLogFont(LOGFONTSPEC{22, 9, 700, false, false, false, "Times New Roman"});
    const int pairs[10][2] = {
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
    auto caption = [&](int id, int x, int y) {
        auto* c = GetDlgItemAs<CStaticCustom>(id);
        if (!c)
            return;
        c->SetTextFont(captionFont);
        c->SetTextClr(QColor(240, 240, 240));
        Place(c, x, y, 110, 16);
    };
    int y = 80;
    for (const auto& pair : pairs) {
        caption(pair[0], 20, y);
        y += 20;
        if (auto* v = GetDlgItemAs<CStaticCustom>(pair[1])) {
            v->SetTextFont(valueFont);
            v->SetTransparent(false);
            v->SetBkClr(QColor(200, 200, 200));
            Place(v, 20, y, 110, 24);
        }
        y += 36;
    }

    // 8. The normalization caption and trackbar.
    caption(IDC_CAP_NORMALIZATION, 20, 640);
    m_sliderNorm->setRange(1, 100);
    m_sliderNorm->setTickInterval(10);
    Place(m_sliderNorm, 20, 660, 110, 25);

    // 9. The status lights at the foot of the left panel.
    for (auto* light : {m_lightRetrievalFault, m_lightBadParams}) {
        light->SetIcon(158);
        light->DrawBorder(false);
    }
    Place(m_lightRetrievalFault, 20, CH - 36, 24, 24);
    caption(IDC_CAP_RETRIEVAL_FAULT, 50, CH - 33);
    Place(m_lightBadParams, 20, CH - 68, 24, 24);
    caption(IDC_CAP_BAD_PARAMS, 50, CH - 65);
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
