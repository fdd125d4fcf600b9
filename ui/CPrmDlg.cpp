// The retrieval parameters dialog.
#include "ui/CPrmDlg.h"

#include "base/StrFormat.h"
#include "ui/CFocusRecordTarget.h"
#include "ui/kit/CGuiFonts.h"
#include "ui/kit/DialogUnits.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

constexpr unsigned kCellFormat = DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
constexpr unsigned kHeaderFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;

const char* const kUpperHeaders[CPrmDlg::kUpperColumns - 1] = {
    " Ref Point ", " Lidar Ratio ", " LR Error ", " Ref Backs (E-8) ", " RB RMS (E-8) ", " MS Error ",
};
const char* const kLowerHeaders[3] = {"  N1  ", "  N2  ", "   P   "};
// The cell background of each range triple.
const QColor kTripleBackground[3] = {QColor(250, 250, 200), QColor(200, 250, 250), QColor(250, 200, 200)};

constexpr double kBackscatterScale = 1e8; // br and dbr are shown in units of 1e-8
constexpr int kRangeValues = 9;

// The C library's numeric conventions (a '.' decimal point) for the texts
// of the cells, whatever locale the GUI library set for the program.
class CNumericCLocale {
public:
    CNumericCLocale() : m_c(newlocale(LC_NUMERIC_MASK, "C", locale_t(0)))
    {
        if (m_c)
            m_previous = uselocale(m_c);
    }
    ~CNumericCLocale()
    {
        if (m_c) {
            uselocale(m_previous);
            freelocale(m_c);
        }
    }
    CNumericCLocale(const CNumericCLocale&) = delete;
    CNumericCLocale& operator=(const CNumericCLocale&) = delete;

private:
    locale_t m_c;
    locale_t m_previous = locale_t(0);
};

QString Text(const std::string& s) { return QString::fromStdString(s); }

// The value truncated toward zero, as an int; values beyond the range of an
// int give its nearest end and a NaN gives 0.
int TruncatedInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

// atoi of a cell's text, its leading digits; a number beyond the range of
// an int gives its nearest end.
int LeadingInt(const QString& text)
{
    const long long v = std::strtoll(text.toUtf8().constData(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// atof of a cell's text.
double LeadingReal(const QString& text) { return std::atof(text.toUtf8().constData()); }

QString At(const std::vector<QString>& texts, size_t i) { return i < texts.size() ? texts[i] : QString(); }

} // namespace

CPrmDlg::CPrmDlg(std::vector<_PARAM_ENTRY*>& entries, QWidget* parent, CFocusRecordTarget* target)
    : QDialog(parent), m_entries(entries), m_pTarget(target)
{
    if (!m_pTarget)
        m_pTarget = dynamic_cast<CFocusRecordTarget*>(parent);
    m_targetObject = dynamic_cast<QObject*>(m_pTarget);
    m_bTargetIsObject = !m_targetObject.isNull();
    CreateTemplate132();
    OnInitDialog();
}

void CPrmDlg::CreateTemplate132()
{
    // A captioned modal dialog; its size and the controls' places follow the
    // grids' content (ArrangeControls).
    setWindowTitle("Parameters");
    setFont(MakeLogFont(LOGFONTSPEC{11, 0, 400, false, false, false, "MS Shell Dlg"}));

    m_gridUpper = new CGridCtrl(this);
    m_gridUpper->setProperty("ctrlId", int(IDC_PRM_UPPER_GRID));
    m_gridUpper->setGeometry(MapDialogRect(7, 7, 200, 60));

    m_gridLower = new CGridCtrl(this);
    m_gridLower->setProperty("ctrlId", int(IDC_PRM_LOWER_GRID));
    m_gridLower->setGeometry(MapDialogRect(7, 74, 200, 60));

    m_btnOK = new CShadeButtonST(this);
    m_btnOK->setProperty("ctrlId", 1);
    m_btnOK->setText("OK");
    m_btnOK->setGeometry(MapDialogRect(214, 7, 61, 27));
    m_btnOK->setAutoDefault(false);
    connect(m_btnOK, &QPushButton::clicked, this, &CPrmDlg::OnOK);

    m_btnCancel = new CShadeButtonST(this);
    m_btnCancel->setProperty("ctrlId", 2);
    m_btnCancel->setText("Cancel");
    m_btnCancel->setGeometry(MapDialogRect(214, 40, 61, 27));
    m_btnCancel->setAutoDefault(false);
    connect(m_btnCancel, &QPushButton::clicked, this, &CPrmDlg::OnCancel);

    // Esc, Enter and Delete are taken before any control of the dialog sees them.
    qApp->installEventFilter(this);
}

bool CPrmDlg::OnInitDialog()
{
    for (_PARAM_ENTRY* e : m_entries)
        if (e)
            m_rows.push_back(e);

    SetupGrid(*m_gridUpper, kUpperColumns);
    SetupGrid(*m_gridLower, kLowerColumns);
    FillGrids();
    m_gridUpper->AutoSizeColumns();
    m_gridLower->AutoSizeColumns();

    connect(m_gridUpper, &CGridCtrl::GridNotify, this, [this](int code, int row, int /*column*/) {
        if (code == NM_CLICK)
            OnUpperGridClick(row);
    });

    m_btnOK->SetIcon(136);
    m_btnCancel->SetIcon(135);
    for (CShadeButtonST* b : {m_btnOK, m_btnCancel})
        b->SetShade(8, 0, 25, 5, QColor(55, 55, 255));

    ArrangeControls();
    return true;
}

void CPrmDlg::SetupGrid(CGridCtrl& g, int columns)
{
    g.EnableDragAndDrop(false);
    g.EnableHiddenColUnhide(false);
    g.SetAutoSizeStyle(GVS_BOTH);
    g.SetListMode(true);
    g.SetSingleRowSelection(true);
    g.SetFrameFocusCell(true);
    g.SetTrackFocusCell(true);
    g.SetDoubleBuffering(true);
    g.SetRowCount(int(m_rows.size()) + 1);
    g.SetFixedRowCount(1);
    g.SetRowResize(false);
    g.SetFixedRowSelection(false);
    g.SetColumnCount(columns);
    g.SetFixedColumnCount(1);
    g.SetColumnResize(false);
    g.SetFixedColumnSelection(false);

    // Bold fixed cells, normal ordinary cells, in the dialog's font.
    g.SetBoldFixedCellFonts();
}

void CPrmDlg::FillGrids()
{
    CGridCtrl& up = *m_gridUpper;
    CGridCtrl& low = *m_gridLower;
    for (int c = 1; c < kUpperColumns; ++c) {
        up.SetItemText(0, c, kUpperHeaders[c - 1]);
        up.SetItemFormat(0, c, kHeaderFormat);
    }
    for (int c = 1; c < kLowerColumns; ++c) {
        low.SetItemText(0, c, kLowerHeaders[(c - 1) % 3]);
        low.SetItemFormat(0, c, kHeaderFormat);
    }

    CNumericCLocale cLocale;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const _PARAM_ENTRY& e = *m_rows[i];
        const int r = int(i) + 1;
        const QString position = Text(StrFormat("%d", e.nRecord));
        for (CGridCtrl* g : {&up, &low}) {
            g->SetItemText(r, 0, position);
            g->SetItemFormat(r, 0, kCellFormat);
        }
        const std::vector<QString> upper = UpperCellTexts(e);
        for (int c = 1; c < kUpperColumns; ++c)
            up.SetCell(r, c, upper[size_t(c - 1)], kCellFormat, 0, QColor(), false);
        const std::vector<QString> lower = LowerCellTexts(e);
        for (int c = 1; c < kLowerColumns; ++c) {
            const int k = c - 1;
            // N1 and N2 take digits only; P any text.
            low.SetCell(r, c, lower[size_t(k)], kCellFormat, 0, kTripleBackground[k / 3], k % 3 != 2);
        }
    }
    up.Invalidate();
    low.Invalidate();
}

std::vector<QString> CPrmDlg::UpperCellTexts(const _PARAM_ENTRY& e)
{
    CNumericCLocale cLocale;
    const _PARAM& p = e.param;
    return {
        Text(StrFormat("%d", p.nr)),
        Text(StrFormat("%f", p.p)),
        Text(StrFormat("%f", p.teta)),
        Text(StrFormat("%f", p.br * kBackscatterScale)),
        Text(StrFormat("%f", p.dbr * kBackscatterScale)),
        Text(StrFormat("%f", p.fi)),
    };
}

std::vector<QString> CPrmDlg::LowerCellTexts(const _PARAM_ENTRY& e)
{
    CNumericCLocale cLocale;
    std::vector<QString> texts;
    texts.reserve(kRangeValues);
    for (int k = 0; k < kRangeValues; ++k) {
        // A record whose range values were cut short shows the unused -1.
        const double v = size_t(k) < e.range.size() ? e.range[size_t(k)] : -1.0;
        texts.push_back(k % 3 == 2 ? Text(StrFormat("%.1f", v)) : Text(StrFormat("%d", TruncatedInt(v))));
    }
    return texts;
}

void CPrmDlg::StoreUpperCellTexts(const std::vector<QString>& texts, _PARAM_ENTRY& e)
{
    CNumericCLocale cLocale;
    _PARAM& p = e.param;
    p.nr = LeadingInt(At(texts, 0));
    p.p = LeadingReal(At(texts, 1));
    p.teta = LeadingReal(At(texts, 2));
    p.br = LeadingReal(At(texts, 3)) / kBackscatterScale;
    p.dbr = LeadingReal(At(texts, 4)) / kBackscatterScale;
    p.fi = LeadingReal(At(texts, 5));
}

void CPrmDlg::StoreLowerCellTexts(const std::vector<QString>& texts, _PARAM_ENTRY& e)
{
    CNumericCLocale cLocale;
    if (e.range.size() < size_t(kRangeValues))
        e.range.resize(kRangeValues, -1.0);
    // Every range value is a real number, the N1 and N2 cells included.
    for (int k = 0; k < kRangeValues; ++k)
        e.range[size_t(k)] = LeadingReal(At(texts, size_t(k)));
}

PRMDLG_LAYOUT CPrmDlg::ComputeLayout(QSize upper, QSize lower, QSize button, int border, int captionTop,
                                     const QRect& workArea, int scrollBar)
{
    PRMDLG_LAYOUT l;
    int wu = upper.width(), hu = upper.height();
    int wl = lower.width(), hl = lower.height();
    const int bw = button.width(), bh = button.height();

    // Grids wider than the work area leaves them are cut to it and get a
    // horizontal scroll bar.
    const int maxWidth = std::max(workArea.width() - (2 * border + 30 + bw + 4), 100);
    if (wu > maxWidth) {
        wu = maxWidth;
        hu += scrollBar;
        l.upperScrolls = true;
    }
    if (wl > maxWidth) {
        wl = maxWidth;
        hl += scrollBar;
        l.lowerScrolls = true;
    }
    // Grids higher than the work area leaves them share its height in
    // proportion to their content and get a vertical scroll bar.
    const int available = workArea.height() - (captionTop + 30 + 8);
    if (hu + hl > available) {
        const int total = hu + hl;
        const int minHeight = 60; // a header and a row or two stay visible
        int nu = std::max(int(double(std::max(available, 0)) * hu / total), minHeight);
        int nl = std::max(std::max(available, 0) - nu, minHeight);
        if (nu < hu) {
            hu = nu;
            wu = std::min(wu + scrollBar, maxWidth);
            l.upperScrolls = true;
        }
        if (nl < hl) {
            hl = nl;
            wl = std::min(wl + scrollBar, maxWidth);
            l.lowerScrolls = true;
        }
    }

    // The buttons stand right of the wider grid (normally the upper one).
    const int gridWidth = std::max(wu, wl);
    l.upper = QRect(10, 10, wu, hu);
    l.lower = QRect(10, hu + 20, wl, hl);
    l.ok = QRect(gridWidth + 24, 10, bw, bh);
    l.cancel = QRect(gridWidth + 24, bh + 20, bw, bh);

    const QSize outer(gridWidth + 2 * border + 30 + bw + 4, captionTop + hu + 30 + hl + 8);
    // The client area is the window without its frame; it always holds both
    // buttons.
    l.client = QSize(outer.width() - 2 * border,
                     std::max(outer.height() - captionTop - border, l.cancel.bottom() + 1 + 10));
    l.frame = QRect(QPoint(0, 0), QSize(l.client.width() + 2 * border, l.client.height() + captionTop + border));
    l.frame.moveCenter(workArea.center());
    // A window larger than the work area keeps its caption and left edge on it.
    if (l.frame.top() < workArea.top())
        l.frame.moveTop(workArea.top());
    if (l.frame.left() < workArea.left())
        l.frame.moveLeft(workArea.left());
    return l;
}

void CPrmDlg::ArrangeControls(const QRect& workArea, int border, int captionTop)
{
    auto content = [](const CGridCtrl* g) { return QSize(g->GetVirtualWidth() + 4, g->GetVirtualHeight() + 4); };
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_gridUpper);
    const PRMDLG_LAYOUT l = ComputeLayout(content(m_gridUpper), content(m_gridLower), m_btnOK->size(), border,
                                          captionTop, workArea, scrollBar);
    m_gridUpper->setGeometry(l.upper);
    m_gridLower->setGeometry(l.lower);
    // A grid that shows its whole content needs no scroll bar; a cut one
    // scrolls to every record.
    for (auto [g, scrolls] : {std::pair{m_gridUpper, l.upperScrolls}, std::pair{m_gridLower, l.lowerScrolls}}) {
        const Qt::ScrollBarPolicy policy = scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
        g->setHorizontalScrollBarPolicy(policy);
        g->setVerticalScrollBarPolicy(policy);
    }
    m_btnOK->move(l.ok.topLeft());
    m_btnCancel->move(l.cancel.topLeft());
    setFixedSize(l.client);
    move(l.frame.topLeft());
}

void CPrmDlg::ArrangeControls()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    int border = 0, captionTop = 0;
    const QRect frame = frameGeometry();
    if (frame != geometry()) {
        // The window system has framed the window: its frame as drawn.
        border = geometry().left() - frame.left();
        captionTop = geometry().top() - frame.top();
    } else if (QGuiApplication::platformName() != "offscreen") {
        // Not framed yet: the style's idea of a frame.
        border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
        captionTop = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + border;
    }
    ArrangeControls(work, border, captionTop);
}

int CPrmDlg::DoModal()
{
    return exec();
}

QWidget* CPrmDlg::GetDlgItem(int id) const
{
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->property("ctrlId").toInt() == id)
            return w;
    return nullptr;
}

void CPrmDlg::OnUpperGridClick(int row)
{
    // Record rows are 1 ... records; the header and clicks beside the cells
    // select nothing.
    if (row < 1 || row >= m_gridUpper->GetRowCount())
        return;
    const long position = std::atol(m_gridUpper->GetItemText(row, 0).toUtf8().constData());
    CGridCtrl& low = *m_gridLower;
    low.SelectCell(row, std::max(low.GetFocusColumn(), 1), false);
    low.scrollTo(low.model()->index(row - low.GetFixedRowCount(), 0));
    PostFocusRecordRow(static_cast<intptr_t>(position));
}

void CPrmDlg::PostFocusRecordRow(intptr_t position)
{
    CFocusRecordTarget* target = m_pTarget;
    if (!target)
        return;
    if (m_bTargetIsObject) {
        // Posted to the receiver: the request is dropped when the receiver
        // is gone, now or before the event loop delivers it.
        QObject* receiver = m_targetObject.data();
        if (!receiver)
            return;
        QPointer<QObject> alive(receiver);
        QMetaObject::invokeMethod(
            receiver,
            [alive, target, position] {
                if (alive)
                    target->OnFocusRecordRow(position, 0);
            },
            Qt::QueuedConnection);
        return;
    }
    // A target that is no QObject lives as long as the dialog's caller.
    QMetaObject::invokeMethod(
        this, [target, position] { target->OnFocusRecordRow(position, 0); }, Qt::QueuedConnection);
}

void CPrmDlg::OnOK()
{
    // An open cell editor stores its text first, as leaving it would.
    m_btnOK->setFocus();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const int r = int(i) + 1;
        std::vector<QString> upper, lower;
        for (int c = 1; c < kUpperColumns; ++c)
            upper.push_back(m_gridUpper->GetItemText(r, c));
        for (int c = 1; c < kLowerColumns; ++c)
            lower.push_back(m_gridLower->GetItemText(r, c));
        StoreUpperCellTexts(upper, *m_rows[i]);
        StoreLowerCellTexts(lower, *m_rows[i]);
    }
    accept();
}

void CPrmDlg::OnCancel()
{
    QDialog::reject();
}

void CPrmDlg::reject()
{
    OnCancel();
}

bool CPrmDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const int k = static_cast<QKeyEvent*>(event)->key();
        if (k == Qt::Key_Escape || k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Delete) {
            QWidget* w = qobject_cast<QWidget*>(watched);
            if (w && w->window() == this) {
                // A cell editor still ends its edit with Enter or Esc; what
                // it passes on to the grid is taken here.
                for (QWidget* p = w; p && p != this; p = p->parentWidget())
                    if (p->property("orvCellEditor").toBool())
                        return QDialog::eventFilter(watched, event);
                event->accept();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}
