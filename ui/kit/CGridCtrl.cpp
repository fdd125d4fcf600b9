#include "ui/kit/CGridCtrl.h"

#include "ui/kit/CGridModel.h"
#include "ui/kit/CShapedTextCache.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QtMath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr int kCellMargin = 8; // pixels added to a measured text width

Qt::Alignment AlignmentOf(unsigned format)
{
    Qt::Alignment a = (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    a |= (format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
    return a;
}

// The width of the widest of many texts in one font without shaping every
// one of them: a text of printable ASCII is estimated from the advances of
// its characters (fractional, so that rounding loses no pixels), and
// only the few different texts with the largest estimates are measured
// whole; a text with any other character is measured whole at once. The
// result is the largest whole measure, as measuring every text would give
// unless kerning reorders texts whose estimates lie within a pixel or two.
class CWidestText {
public:
    explicit CWidestText(const QFont& font) : m_metrics(font), m_metricsF(font) { m_advance.fill(kUnknown); }

    void Add(const QString& text)
    {
        // A text sharing its characters with one of the two added just
        // before (a column repeating one value down its rows, or two values
        // taking turns) adds nothing new.
        for (const Seen& seen : m_last)
            if (text.constData() == seen.data && text.size() == seen.size)
                return;
        m_last[m_nextLast] = {text.constData(), text.size()};
        m_nextLast ^= 1;
        qreal sum = 0;
        for (const QChar ch : text) {
            const char16_t u = ch.unicode();
            qreal a = u < kTable ? m_advance[u] : kNone;
            if (a == kUnknown) // each character is measured once, when first met
                a = m_advance[u] = u >= 0x20 && u < 0x7f ? m_metricsF.horizontalAdvance(ch) : kNone;
            if (a < 0) {
                m_widest = std::max(m_widest, m_metrics.horizontalAdvance(text));
                return;
            }
            sum += a;
        }
        // Keep the kCandidates largest estimates of different texts, largest
        // first (a column often repeats one text all the way down).
        if (m_count == kCandidates && sum <= m_candidates[kCandidates - 1].estimate)
            return;
        for (int k = 0; k < m_count; ++k)
            if (m_candidates[size_t(k)].estimate == sum && *m_candidates[size_t(k)].text == text)
                return;
        int i = std::min(m_count, kCandidates - 1);
        if (m_count < kCandidates)
            ++m_count;
        while (i > 0 && m_candidates[size_t(i - 1)].estimate < sum) {
            m_candidates[size_t(i)] = m_candidates[size_t(i - 1)];
            --i;
        }
        m_candidates[size_t(i)] = {sum, &text};
    }

    // Valid while the added texts live.
    int Widest() const
    {
        int w = m_widest;
        for (int i = 0; i < m_count; ++i) {
            const Candidate& c = m_candidates[size_t(i)];
            w = std::max(w, m_metrics.horizontalAdvance(*c.text));
        }
        return w;
    }

private:
    static constexpr int kTable = 0x80;
    static constexpr int kCandidates = 4;
    static constexpr qreal kUnknown = -2; // not measured yet
    static constexpr qreal kNone = -1;    // measured with whole texts only
    struct Candidate {
        qreal estimate = -1;
        const QString* text = nullptr;
    };
    QFontMetrics m_metrics;
    QFontMetricsF m_metricsF;
    std::array<qreal, kTable> m_advance{};
    std::array<Candidate, kCandidates> m_candidates{};
    int m_count = 0;
    int m_widest = 0;
    struct Seen {
        const QChar* data = nullptr;
        qsizetype size = -1;
    };
    std::array<Seen, 2> m_last{};
    size_t m_nextLast = 0;
};

// Refuses typed characters other than digits in an integer cell's editor,
// whatever text the cell started with (a validator alone lets a text that
// starts out invalid take any character).
class CDigitKeysOnly : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            if (!text.isEmpty() && text.front().isPrint())
                for (const QChar ch : text)
                    if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
                        return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A header whose sections are never drawn highlighted shows nothing of the
// selection nor of the current cell, so a change of either repaints none of
// it: selecting a row would otherwise repaint the whole column header (every
// column of the row lies in the selection) and the row header's sections of
// the old and the new current row.
class CGridHeader : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override
    {
        if (highlightSections())
            QHeaderView::selectionChanged(selected, deselected);
    }

    void currentChanged(const QModelIndex& current, const QModelIndex& old) override
    {
        if (highlightSections())
            QHeaderView::currentChanged(current, old);
    }
};

// Draws the grid's vertical scroll bar in bands of rows with the
// application's style. The raster engine hands every fill of 96 rows or
// more to its thread pool and waits for it, which costs far more than
// filling a bar a few pixels wide. Each band is drawn whole by the style
// into an image only as high as the band (so that no clip the style sets
// can widen it) and copied: the style paints every pixel of the bar, the
// first of them opaque, so the copy holds the pixels drawn in one go.
class CBandedScrollBarStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        const QRect r = option->rect;
        if (control != CC_ScrollBar || r.height() <= kBandRows || painter->transform().type() > QTransform::TxTranslate) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        for (int top = r.top(); top <= r.bottom(); top += kBandRows) {
            const QRect band(r.left(), top, r.width(), std::min(kBandRows, r.bottom() + 1 - top));
            const QSize size(qCeil(band.width() * dpr), qCeil(band.height() * dpr));
            if (m_band.size() != size)
                m_band = QImage(size, QImage::Format_ARGB32_Premultiplied);
            m_band.setDevicePixelRatio(dpr);
            m_band.fill(Qt::transparent);
            {
                QPainter p(&m_band);
                p.translate(-band.topLeft());
                QProxyStyle::drawComplexControl(control, option, &p, widget);
            }
            painter->drawImage(band.topLeft(), m_band);
        }
    }

private:
    static constexpr int kBandRows = 64;
    mutable QImage m_band;
};

// The grid's own instance of the application's style, which answers the
// panel of an item-view row itself. The item view asks for that panel
// before every cell it paints; the style works out all its frame colours
// first for whatever it draws, which costs more than the panel's one fill
// (or none). The answer is the style's: the highlight of a selected row
// whose option shows the decoration selected, else the alternate base of an
// alternate row, else nothing. Used only over the one style known to
// draw the panel that way; everything else is the style's own.
class CGridRowPanelStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    // The style's name the answer is known for.
    static bool Knows(const QString& styleName) { return styleName.compare("fusion", Qt::CaseInsensitive) == 0; }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        const auto* row = element == PE_PanelItemViewRow ? qstyleoption_cast<const QStyleOptionViewItem*>(option)
                                                         : nullptr;
        if (!row) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        QPalette::ColorGroup group =
            (widget ? widget->isEnabled() : bool(row->state & State_Enabled)) ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(row->state & State_Active))
            group = QPalette::Inactive;
        if ((row->state & State_Selected) && row->showDecorationSelected)
            painter->fillRect(row->rect, row->palette.brush(group, QPalette::Highlight));
        else if (row->features & QStyleOptionViewItem::Alternate)
            painter->fillRect(row->rect, row->palette.brush(group, QPalette::AlternateBase));
    }
};

} // namespace

// The in-place editor: a line edit that takes digits only on integer cells;
// the grid hears of the edit after the new text is stored, and only when it
// differs from the old one.
class CGridItemDelegate : public QStyledItemDelegate {
public:
    explicit CGridItemDelegate(CGridCtrl* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        // The main window's key filter leaves Enter and Esc to this editor.
        edit->setProperty("orvCellEditor", true);
        if (index.data(CGridModel::IntegerRole).toBool()) {
            // Typed characters are digits only; a cell that holds a negative
            // number keeps its sign, so that such a text still ends its edit.
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression("-?[0-9]*"), edit));
            edit->installEventFilter(new CDigitKeysOnly(edit));
        }
        edit->setAlignment(AlignmentOf(index.data(CGridModel::FormatRole).toUInt()));
        return edit;
    }

    // Draws a cell as the item-view style does (selection or own background,
    // the text elided on the right, the focus frame) but without a text
    // layout per cell: one shaped line at a computed position. Texts with a
    // line break keep the style's own drawing.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const CGridModel* model = m_grid->m_model;
        const CGridModel::Cell* cell = model->At(model->GridRow(index), model->GridColumn(index));
        if (!cell || cell->text.contains(QLatin1Char('\n'))) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (option.state & QStyle::State_Active) ? QPalette::Normal
                                                                                   : QPalette::Inactive;
        if (selected)
            painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        else if (cell->background)
            painter->fillRect(option.rect, model->PaletteColour(cell->background));
        if (!cell->text.isEmpty()) {
            const QWidget* widget = option.widget;
            QStyle* style = widget ? widget->style() : QApplication::style();
            const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
            const QRect r = option.rect.adjusted(margin, 0, -margin, 0);
            QString shown = cell->text;
            int width = TextWidth(option.font, shown);
            if (width > r.width()) {
                const QFontMetrics fm(option.font);
                shown = fm.elidedText(shown, option.textElideMode, r.width());
                width = fm.horizontalAdvance(shown);
            }
            const Qt::Alignment a = cell->format ? AlignmentOf(cell->format) : (Qt::AlignLeft | Qt::AlignVCenter);
            const int x = (a & Qt::AlignRight)     ? r.right() + 1 - width
                          : (a & Qt::AlignHCenter) ? r.left() + (r.width() - width) / 2
                                                   : r.left();
            // The line box as the style lays it out: leading above the
            // line, its height rounded, centred in whole pixels.
            const LineMetrics& line = LineOf(option.font);
            const int box = qRound(line.leading + line.height);
            const int top = (a & Qt::AlignVCenter) ? r.top() + (r.height() - box) / 2 : r.top();
            const qreal y = top + line.leading;
            painter->save();
            painter->setFont(option.font);
            painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
            m_glyphs.DrawClipped(painter, QPointF(x, y + line.ascent), shown, option.rect);
            painter->restore();
        }
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.state |= QStyle::State_KeyboardFocusChange;
            focus.backgroundColor = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
            const QWidget* widget = option.widget;
            (widget ? widget->style() : QApplication::style())
                ->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        static_cast<QLineEdit*>(editor)->setText(index.data(Qt::DisplayRole).toString());
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        const QString before = index.data(Qt::DisplayRole).toString();
        const QString after = static_cast<QLineEdit*>(editor)->text();
        if (after == before)
            return;
        model->setData(index, after, Qt::EditRole);
        m_grid->EditorClosedWithText(index, before);
    }

private:
    // The advance of a cell text, measured once per text and font: a
    // repaint of the rows scrolled into view then shapes each text once,
    // to draw it.
    // A font's line metrics, kept for the last two fonts (a row of the
    // record table takes turns between the bold fixed cell and the others).
    struct LineMetrics {
        bool known = false;
        QFont font;
        qreal leading = 0, height = 0, ascent = 0;
    };
    const LineMetrics& LineOf(const QFont& font) const
    {
        for (const LineMetrics& m : m_lines)
            if (m.known && m.font == font)
                return m;
        LineMetrics& m = m_lines[m_nextLine];
        m_nextLine = (m_nextLine + 1) % m_lines.size();
        const QFontMetricsF fmf(font);
        m.known = true;
        m.font = font;
        m.leading = fmf.leading();
        m.height = fmf.height();
        m.ascent = fmf.ascent();
        return m;
    }

    int TextWidth(const QFont& font, const QString& text) const
    {
        if (!(font == m_widthFont) || m_widths.size() > kMaxWidths) {
            m_widths.clear();
            m_widthFont = font;
        }
        const auto it = m_widths.constFind(text);
        if (it != m_widths.constEnd())
            return *it;
        const int w = QFontMetrics(font).horizontalAdvance(text);
        m_widths.insert(text, w);
        return w;
    }

    static constexpr qsizetype kMaxWidths = 1 << 16;
    CGridCtrl* m_grid;
    mutable QFont m_widthFont;
    mutable std::array<LineMetrics, 2> m_lines;
    mutable size_t m_nextLine = 0;
    mutable QHash<QString, int> m_widths;
    // The shaped cell texts: a repaint of rows already drawn (the old and
    // the new selected row) shapes none of them again.
    mutable CShapedTextCache m_glyphs;
};

// The measure of each column's appended texts (in the data font of its
// column), usable while the model's generation is the one at the commit.
struct CGridCtrl::AppendedWidths {
    std::vector<CWidestText> widest;
    QFont fonts[2]; // the data fonts of ordinary and fixed columns
    bool committed = false;
    uint64_t generation = 0;
};

CGridCtrl::~CGridCtrl() = default;

CGridCtrl::CGridCtrl(QWidget* parent) : QTableView(parent), m_model(new CGridModel(this))
{
    // Clickable headers, as the view's own are.
    for (const Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        auto* header = new CGridHeader(o, this);
        header->setSectionsClickable(true);
        if (o == Qt::Horizontal)
            setHorizontalHeader(header);
        else
            setVerticalHeader(header);
    }
    setModel(m_model);
    setItemDelegate(new CGridItemDelegate(this));
    // The vertical bar is drawn in bands by its own instance of the
    // application's style (the proxy owns it; the bar owns the proxy).
    if (QStyle* own = QStyleFactory::create(QApplication::style()->name())) {
        auto* banded = new CBandedScrollBarStyle(own);
        banded->setParent(verticalScrollBar());
        verticalScrollBar()->setStyle(banded);
    }
    // Rows' panels answered without the style's colour work (its own
    // instance, owned by the grid), when the application's style is known.
    if (CGridRowPanelStyle::Knows(QApplication::style()->name()))
        if (QStyle* own = QStyleFactory::create(QApplication::style()->name())) {
            auto* panels = new CGridRowPanelStyle(own);
            panels->setParent(this);
            setStyle(panels);
        }
    // The solid grid lines are drawn by the grid (paintEvent).
    setGridStyle(Qt::NoPen);
    // The style paints every pixel of the scroll bars: the window behind
    // them need not be painted first each time a bar moves.
    verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setTextElideMode(Qt::ElideRight);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setHighlightSections(false);
    horizontalHeader()->setVisible(false);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    const QFont f = font();
    for (QFont& x : m_fonts)
        x = f;
    connect(this, &QAbstractItemView::clicked, this, &CGridCtrl::OnCellClicked);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int s) { OnHeaderClicked(false, s); });
    connect(verticalHeader(), &QHeaderView::sectionClicked, this,
            [this](int s) { OnHeaderClicked(true, s); });
}

// ---- size

int CGridCtrl::GetRowCount() const { return m_model->Rows(); }
int CGridCtrl::GetColumnCount() const { return m_model->Columns(); }
int CGridCtrl::GetFixedRowCount() const { return m_model->FixedRows(); }
int CGridCtrl::GetFixedColumnCount() const { return m_model->FixedColumns(); }

void CGridCtrl::SetRowCount(int rows)
{
    m_bFillLast = false;
    m_appended.reset();
    m_model->Resize(std::max(rows, GetFixedRowCount()), GetColumnCount());
    if (m_nFocusRow >= GetRowCount())
        m_nFocusRow = m_nFocusCol = -1;
}

void CGridCtrl::SetColumnCount(int columns)
{
    m_appended.reset();
    m_model->Resize(GetRowCount(), std::max(columns, GetFixedColumnCount()));
    if (m_nFocusCol >= GetColumnCount())
        m_nFocusRow = m_nFocusCol = -1;
}

void CGridCtrl::SetFixedRowCount(int rows)
{
    rows = std::clamp(rows, 0, 1);
    m_model->SetFixed(rows, GetFixedColumnCount());
    horizontalHeader()->setVisible(rows > 0);
    SetRowCount(std::max(GetRowCount(), rows));
}

void CGridCtrl::SetFixedColumnCount(int cols)
{
    cols = std::clamp(cols, 0, 1);
    m_model->SetFixed(GetFixedRowCount(), cols);
    verticalHeader()->setVisible(cols > 0);
    SetColumnCount(std::max(GetColumnCount(), cols));
    UpdateFixedColumnWidth();
}

// ---- options

void CGridCtrl::EnableDragAndDrop(bool enable)
{
    setDragEnabled(enable);
    setDragDropMode(enable ? QAbstractItemView::DragDrop : QAbstractItemView::NoDragDrop);
}

void CGridCtrl::EnableHiddenColUnhide(bool enable)
{
    // Without unhiding, a column dragged to zero width stays hidden.
    horizontalHeader()->setMinimumSectionSize(enable ? 4 : 0);
}

void CGridCtrl::SetRowResize(bool enable)
{
    verticalHeader()->setSectionResizeMode(enable ? QHeaderView::Interactive : QHeaderView::Fixed);
}

void CGridCtrl::SetColumnResize(bool enable)
{
    m_bColumnResize = enable;
    horizontalHeader()->setSectionResizeMode(enable ? QHeaderView::Interactive : QHeaderView::Fixed);
}

void CGridCtrl::SetListMode(bool enable)
{
    m_bListMode = enable;
    setSelectionBehavior(enable ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void CGridCtrl::SetSingleRowSelection(bool enable)
{
    setSelectionMode(enable ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
}

void CGridCtrl::SetFrameFocusCell(bool enable)
{
    setStyleSheet(enable ? QString() : QString("QTableView { outline: 0; }"));
}

// ---- default cells

QFont CGridCtrl::GetDefaultCellFont(bool fixedRow, bool fixedColumn) const
{
    return m_fonts[int(fixedRow) * 2 + int(fixedColumn)];
}

void CGridCtrl::SetBoldFixedCellFonts()
{
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    QFont normal = font();
    normal.setWeight(QFont::Normal);
    SetDefaultCellFont(true, false, bold);
    SetDefaultCellFont(true, true, bold);
    SetDefaultCellFont(false, true, bold);
    SetDefaultCellFont(false, false, normal);
}

void CGridCtrl::SetDefaultCellFont(bool fixedRow, bool fixedColumn, const QFont& font)
{
    m_fonts[int(fixedRow) * 2 + int(fixedColumn)] = font;
    if (fixedRow && !fixedColumn)
        horizontalHeader()->setFont(font);
    else if (fixedColumn && !fixedRow)
        verticalHeader()->setFont(font);
    else if (!fixedRow && !fixedColumn)
        setFont(font);
}

// ---- cells

bool CGridCtrl::IsFixed(int row, int col) const { return m_model->IsFixed(row, col); }

void CGridCtrl::Touched(int row, int col)
{
    if (updatesEnabled())
        m_model->CellChanged(row, col);
}

void CGridCtrl::SetCell(int row, int col, QString text, unsigned format, unsigned state,
                        const QColor& background, bool integer)
{
    CGridModel::Cell* cell = m_model->At(row, col);
    if (!cell)
        return;
    if (IsFixed(row, col)) {
        // Header cells keep their state, background and type.
        cell->text = std::move(text);
        cell->format = uint16_t(format);
    } else {
        cell->text = std::move(text);
        cell->format = uint16_t(format);
        cell->state = uint16_t(state & ~unsigned(GVIS_FOCUSED | GVIS_FIXED));
        m_bMaybeModified |= (state & GVIS_MODIFIED) != 0;
        cell->background = m_model->PaletteIndex(background);
        cell->integer = integer;
    }
    Touched(row, col);
}

CGridCtrl::CellLook CGridCtrl::MakeCellLook(unsigned format, unsigned state, const QColor& background, bool integer)
{
    CellLook look;
    look.format = uint16_t(format);
    look.state = uint16_t(state & ~unsigned(GVIS_FOCUSED | GVIS_FIXED));
    m_bMaybeModified |= (state & GVIS_MODIFIED) != 0;
    look.background = m_model->PaletteIndex(background);
    look.integer = integer;
    return look;
}

void CGridCtrl::AppendRow(QString* texts, const CellLook* looks, int count)
{
    if (m_model->StagedRows() == 0) {
        m_appended.reset();
        if ((m_nAutoSizeStyle & GVS_DATA) && GetRowCount() == GetFixedRowCount()) {
            m_appended = std::make_unique<AppendedWidths>();
            m_appended->fonts[0] = GetDefaultCellFont(false, false);
            m_appended->fonts[1] = GetDefaultCellFont(false, true);
            m_appended->widest.reserve(size_t(GetColumnCount()));
            for (int c = 0; c < GetColumnCount(); ++c)
                m_appended->widest.emplace_back(m_appended->fonts[c < GetFixedColumnCount() ? 1 : 0]);
        }
    }
    CGridModel::Cell* cells = m_model->AppendStagedRow();
    count = std::min(count, GetColumnCount());
    const int fixed = std::min(count, GetFixedColumnCount());
    for (int c = 0; c < fixed; ++c) {
        // Header cells keep their state, background and type.
        cells[c].text = std::move(texts[c]);
        cells[c].format = looks[c].format;
    }
    for (int c = fixed; c < count; ++c) {
        CGridModel::Cell& cell = cells[c];
        cell.text = std::move(texts[c]);
        cell.format = looks[c].format;
        cell.state = looks[c].state;
        cell.background = looks[c].background;
        cell.integer = looks[c].integer;
    }
    // Every cell of the row, as the auto-size would go over it.
    if (m_appended)
        for (size_t c = 0; c < m_appended->widest.size(); ++c)
            m_appended->widest[c].Add(cells[c].text);
}

void CGridCtrl::CommitAppendedRows()
{
    if (m_model->StagedRows() == 0)
        return;
    m_bFillLast = false;
    m_model->CommitStagedRows();
    if (m_appended) {
        m_appended->committed = true;
        m_appended->generation = m_model->Generation();
    }
}

void CGridCtrl::SetItemText(int row, int col, const QString& text)
{
    if (CGridModel::Cell* cell = m_model->At(row, col)) {
        cell->text = text;
        Touched(row, col);
    }
}

QString CGridCtrl::GetItemText(int row, int col) const
{
    const CGridModel::Cell* cell = std::as_const(*m_model).At(row, col);
    return cell ? cell->text : QString();
}

void CGridCtrl::SetItemFormat(int row, int col, unsigned format)
{
    if (CGridModel::Cell* cell = m_model->At(row, col)) {
        cell->format = uint16_t(format);
        Touched(row, col);
    }
}

unsigned CGridCtrl::GetItemFormat(int row, int col) const
{
    const CGridModel::Cell* cell = std::as_const(*m_model).At(row, col);
    return cell ? cell->format : 0u;
}

void CGridCtrl::SetItemState(int row, int col, unsigned state)
{
    // Focus and fixed are the grid's own: they are not stored.
    if (CGridModel::Cell* cell = m_model->At(row, col)) {
        cell->state = uint16_t(state & ~unsigned(GVIS_FOCUSED | GVIS_FIXED));
        m_bMaybeModified |= (state & GVIS_MODIFIED) != 0;
        Touched(row, col);
    }
}

unsigned CGridCtrl::GetItemState(int row, int col) const
{
    const CGridModel::Cell* cell = std::as_const(*m_model).At(row, col);
    if (!cell)
        return 0u;
    unsigned s = cell->state;
    if (IsFixed(row, col))
        s |= GVIS_FIXED;
    if (row == m_nFocusRow && col == m_nFocusCol)
        s |= GVIS_FOCUSED;
    return s;
}

void CGridCtrl::SetItemBkColour(int row, int col, const QColor& colour)
{
    if (CGridModel::Cell* cell = m_model->At(row, col)) {
        cell->background = m_model->PaletteIndex(colour);
        Touched(row, col);
    }
}

QColor CGridCtrl::GetItemBkColour(int row, int col) const
{
    const CGridModel::Cell* cell = std::as_const(*m_model).At(row, col);
    return cell ? m_model->PaletteColour(cell->background) : QColor();
}

void CGridCtrl::SetIntegerCell(int row, int col, bool integer)
{
    if (CGridModel::Cell* cell = m_model->At(row, col))
        cell->integer = integer;
}

bool CGridCtrl::IsIntegerCell(int row, int col) const
{
    const CGridModel::Cell* cell = std::as_const(*m_model).At(row, col);
    return cell && cell->integer;
}

void CGridCtrl::SetModified(bool modified, int row, int col)
{
    auto mark = [modified](CGridModel::Cell* cell) {
        if (cell)
            cell->state = uint16_t(modified ? (cell->state | GVIS_MODIFIED) : (cell->state & ~unsigned(GVIS_MODIFIED)));
    };
    if (row >= 0 && col >= 0) {
        CGridModel::Cell* cell = m_model->At(row, col);
        mark(cell);
        m_bMaybeModified |= modified && cell;
        return;
    }
    if (!modified && !m_bMaybeModified)
        return;
    for (int r = 0; r < GetRowCount(); ++r)
        for (int c = 0; c < GetColumnCount(); ++c)
            mark(m_model->At(r, c));
    m_bMaybeModified = modified && GetRowCount() > 0 && GetColumnCount() > 0;
}

bool CGridCtrl::GetModified(int row, int col) const
{
    if (row >= 0 && col >= 0)
        return GetItemState(row, col) & GVIS_MODIFIED;
    if (!m_bMaybeModified)
        return false;
    for (int r = 0; r < GetRowCount(); ++r)
        for (int c = 0; c < GetColumnCount(); ++c)
            if (std::as_const(*m_model).At(r, c)->state & GVIS_MODIFIED)
                return true;
    return false;
}

// ---- column sizes

void CGridCtrl::UpdateFixedColumnWidth()
{
    if (GetFixedColumnCount() > 0) {
        verticalHeader()->setFixedWidth(m_nFixedColWidth);
        verticalHeader()->setVisible(m_nFixedColWidth > 0);
    }
}

int CGridCtrl::GetColumnWidth(int col) const
{
    if (col < 0 || col >= GetColumnCount())
        return 0;
    if (col < GetFixedColumnCount())
        return m_nFixedColWidth;
    return columnWidth(col - GetFixedColumnCount());
}

void CGridCtrl::SetColumnWidth(int col, int width)
{
    if (col < 0 || col >= GetColumnCount())
        return;
    width = std::max(width, 0);
    if (col < GetFixedColumnCount()) {
        m_nFixedColWidth = width;
        UpdateFixedColumnWidth();
    } else {
        setColumnWidth(col - GetFixedColumnCount(), width);
    }
}

std::vector<int> CGridCtrl::MeasureColumns(int first, int last) const
{
    first = std::max(first, 0);
    last = std::min(last, GetColumnCount() - 1);
    std::vector<int> widths(size_t(std::max(last - first + 1, 0)), 0);
    if (widths.empty())
        return widths;
    if (m_nAutoSizeStyle & GVS_HEADER) {
        for (int c = first; c <= last; ++c) {
            const QFontMetrics fm(GetDefaultCellFont(true, c < GetFixedColumnCount()));
            for (int r = 0; r < GetFixedRowCount(); ++r)
                widths[size_t(c - first)] = std::max(widths[size_t(c - first)], fm.horizontalAdvance(GetItemText(r, c)));
        }
    }
    const AppendedWidths* appended = m_appended.get();
    if ((m_nAutoSizeStyle & GVS_DATA) && appended && appended->committed &&
        appended->generation == m_model->Generation() && appended->widest.size() == size_t(GetColumnCount()) &&
        appended->fonts[0] == GetDefaultCellFont(false, false) && appended->fonts[1] == GetDefaultCellFont(false, true)) {
        // Every data cell is one the appending measured, unchanged since.
        for (int c = first; c <= last; ++c)
            widths[size_t(c - first)] = std::max(widths[size_t(c - first)], appended->widest[size_t(c)].Widest());
    } else if (m_nAutoSizeStyle & GVS_DATA) {
        std::vector<CWidestText> widest;
        widest.reserve(widths.size());
        for (int c = first; c <= last; ++c)
            widest.emplace_back(GetDefaultCellFont(false, c < GetFixedColumnCount()));
        // Row by row, as the cells lie in memory.
        for (int r = GetFixedRowCount(); r < GetRowCount(); ++r) {
            const CGridModel::Cell* cell = std::as_const(*m_model).At(r, first);
            for (size_t k = 0; k < widest.size(); ++k)
                widest[k].Add(cell[k].text);
        }
        for (size_t k = 0; k < widest.size(); ++k)
            widths[k] = std::max(widths[k], widest[k].Widest());
    }
    for (int& w : widths)
        w += kCellMargin;
    return widths;
}

void CGridCtrl::AutoSizeColumn(int col)
{
    if (col >= 0 && col < GetColumnCount())
        SetColumnWidth(col, MeasureColumns(col, col).front());
}

void CGridCtrl::AutoSizeColumns()
{
    const std::vector<int> widths = MeasureColumns(0, GetColumnCount() - 1);
    for (size_t c = 0; c < widths.size(); ++c)
        SetColumnWidth(int(c), widths[c]);
    if (m_bFillLast) {
        m_bFillLast = false; // the widths just measured are the natural ones
        ExpandLastColumn();
    }
}

void CGridCtrl::ExpandLastColumn()
{
    int last = GetColumnCount() - 1;
    while (last >= 0 && GetColumnWidth(last) == 0)
        --last;
    if (last < 0)
        return;
    if (!m_bFillLast || GetColumnWidth(last) < m_nLastNatural)
        m_nLastNatural = GetColumnWidth(last);
    m_bFillLast = true;
    // The client width: the view without its frame and, when the rows are
    // higher than the view, without the vertical scroll bar. The bar's own
    // visibility is settled only at the next layout pass, so right after a
    // fill it cannot be asked.
    const int frame = 2 * frameWidth();
    int client = width() - frame;
    const int header = GetFixedRowCount() > 0 && horizontalHeader()->isVisibleTo(this)
                           ? horizontalHeader()->sizeHint().height()
                           : 0;
    const Qt::ScrollBarPolicy policy = verticalScrollBarPolicy();
    const bool bar = policy == Qt::ScrollBarAlwaysOn ||
                     (policy == Qt::ScrollBarAsNeeded && verticalHeader()->length() > height() - frame - header);
    if (bar)
        client -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    const int total = GetVirtualWidth();
    if (total != client)
        SetColumnWidth(last, std::max(m_nLastNatural, GetColumnWidth(last) + client - total));
}

void CGridCtrl::paintEvent(QPaintEvent* event)
{
    // With a grid style of its own the view draws the lines itself.
    if (!showGrid() || gridStyle() != Qt::NoPen) {
        QTableView::paintEvent(event);
        return;
    }
    if (GridLinesFit(event->region())) {
        QTableView::paintEvent(event);
        DrawGridLines(event->region());
        return;
    }
    // Lines of no length (in an area one pixel wide or high) set their
    // pixel or not as the view's painter has it: the view draws this paint's
    // lines itself. Its style changes ask for one more, whole, repaint.
    setGridStyle(Qt::SolidLine);
    QTableView::paintEvent(event);
    setGridStyle(Qt::NoPen);
}

QRect CGridCtrl::GridLineArea(const QRect& area) const
{
    // Up to the last pixel of the cells, across and down.
    const QHeaderView* rows = verticalHeader();
    const QHeaderView* cols = horizontalHeader();
    const bool rightToLeft = isRightToLeft();
    const int x = cols->length() - cols->offset() - (rightToLeft ? 0 : 1);
    const int y = rows->length() - rows->offset() - 1;
    QRect r = area;
    r.setBottom(std::min(r.bottom(), y));
    if (rightToLeft)
        r.setLeft(std::max(r.left(), viewport()->width() - x));
    else
        r.setRight(std::min(r.right(), x));
    return r;
}

bool CGridCtrl::GridLinesFit(const QRegion& region) const
{
    if (horizontalHeader()->count() == 0 || verticalHeader()->count() == 0)
        return true;
    // Every area at least two pixels wide and high; a whole viewport that
    // is not is drawn as it comes (no repaint after repaint).
    if (viewport()->width() < 2 || viewport()->height() < 2)
        return true;
    for (const QRect& r : region) {
        const QRect area = GridLineArea(r);
        if (area.isValid() && (area.width() < 2 || area.height() < 2))
            return false;
    }
    return true;
}

void CGridCtrl::DrawGridLines(const QRegion& region)
{
    const QHeaderView* rows = verticalHeader();
    const QHeaderView* cols = horizontalHeader();
    if (cols->count() == 0 || rows->count() == 0)
        return;
    const bool rightToLeft = isRightToLeft();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor colour =
        QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    QPainter painter(viewport());
    for (const QRect& r : region) {
        const QRect area = GridLineArea(r);
        if (!area.isValid())
            continue;
        int left = cols->visualIndexAt(area.left());
        int right = cols->visualIndexAt(area.right());
        if (rightToLeft)
            std::swap(left, right);
        if (left == -1)
            left = 0;
        if (right == -1)
            right = cols->count() - 1;
        int bottom = rows->visualIndexAt(area.bottom());
        if (bottom == -1)
            bottom = rows->count() - 1;
        const int top = rows->visualIndexAt(area.top());
        if (top == -1 || top > bottom)
            continue;
        while (bottom > top && rows->isSectionHidden(rows->logicalIndex(bottom)))
            --bottom;
        // Under every row across the area, then right of every column down it.
        for (int v = top; v <= bottom; ++v) {
            const int row = rows->logicalIndex(v);
            if (rows->isSectionHidden(row))
                continue;
            const int at = rowViewportPosition(row) + rowHeight(row) - 1;
            painter.fillRect(QRect(area.left(), at, area.width(), 1), colour);
        }
        for (int h = left; h <= right; ++h) {
            const int col = cols->logicalIndex(h);
            if (cols->isSectionHidden(col))
                continue;
            const int at = columnViewportPosition(col) + (rightToLeft ? 0 : columnWidth(col) - 1);
            painter.fillRect(QRect(at, area.top(), 1, area.height()), colour);
        }
    }
}

void CGridCtrl::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    if (m_bFillLast)
        ExpandLastColumn();
}

void CGridCtrl::SetHeaderToolTips(const QHash<QString, QString>& byCaption)
{
    m_model->SetHeaderToolTips(byCaption);
}

int CGridCtrl::GetVirtualWidth() const
{
    int w = 0;
    for (int c = 0; c < GetColumnCount(); ++c)
        w += GetColumnWidth(c);
    return w;
}

int CGridCtrl::GetVirtualHeight() const
{
    const int header = GetFixedRowCount() > 0 ? horizontalHeader()->sizeHint().height() : 0;
    return header + verticalHeader()->length();
}

// ---- focus, selection and notifications

void CGridCtrl::SelectCell(int row, int col, bool notify)
{
    if (row < 0 || row >= GetRowCount() || col < 0 || col >= GetColumnCount())
        return;
    m_nFocusRow = row;
    m_nFocusCol = col;
    if (row >= GetFixedRowCount() && m_model->rowCount() > 0 && m_model->columnCount() > 0) {
        const QModelIndex index = m_model->index(row - GetFixedRowCount(), std::max(col - GetFixedColumnCount(), 0));
        selectionModel()->setCurrentIndex(index, m_bListMode ? QItemSelectionModel::ClearAndSelect |
                                                                   QItemSelectionModel::Rows
                                                             : QItemSelectionModel::ClearAndSelect);
    }
    if (notify)
        emit GridNotify(NM_CLICK, row, col);
}

void CGridCtrl::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex before = currentIndex();
    QTableView::keyPressEvent(event);
    const QModelIndex after = currentIndex();
    if (!after.isValid() || after == before || state() == QAbstractItemView::EditingState)
        return;
    m_nFocusRow = m_model->GridRow(after);
    m_nFocusCol = m_model->GridColumn(after);
    emit GridNotify(NM_CLICK, m_nFocusRow, m_nFocusCol);
}

void CGridCtrl::OnCellClicked(const QModelIndex& index)
{
    m_nFocusRow = m_model->GridRow(index);
    m_nFocusCol = m_model->GridColumn(index);
    emit GridNotify(NM_CLICK, m_nFocusRow, m_nFocusCol);
}

void CGridCtrl::OnHeaderClicked(bool rowHeader, int section)
{
    if (rowHeader) {
        // A click on the fixed column of a row: that row becomes the focus
        // row (fixed-column selection only decides whether it highlights).
        SelectCell(section + GetFixedRowCount(), 0, false);
        if (!m_bFixedColumnSelection && m_bListMode)
            selectRow(section);
        emit GridNotify(NM_CLICK, section + GetFixedRowCount(), 0);
    } else {
        emit GridNotify(NM_CLICK, 0, section + GetFixedColumnCount());
    }
}

void CGridCtrl::EditorClosedWithText(const QModelIndex& index, const QString& before)
{
    m_textBeforeEdit = before;
    const int row = m_model->GridRow(index);
    const int col = m_model->GridColumn(index);
    SetModified(true, row, col);
    emit GridNotify(GVN_ENDLABELEDIT, row, col);
}

bool CGridCtrl::EditCell(int row, int col)
{
    if (!m_model->Contains(row, col) || IsFixed(row, col))
        return false;
    const QModelIndex index = m_model->IndexOf(row, col);
    if (!(m_model->flags(index) & Qt::ItemIsEditable))
        return false;
    setCurrentIndex(index);
    edit(index);
    return state() == QAbstractItemView::EditingState;
}

void CGridCtrl::Invalidate() { viewport()->update(); }
