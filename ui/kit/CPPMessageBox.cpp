/*
 * Turns a message text into blocks, breaks the blocks into lines that fit the box, and paints them
 * beside an icon and above a row of buttons. The constructor parses the text, picks the icon,
 * creates the buttons and only then fixes the size, because the buttons are part of the
 * measurement. Painting and RenderedText lay the stored blocks out again at the width TextSize
 * gives, so both show the lines that were measured. MessageBoxIndirect does not create a box
 * itself: it hands the message to the current CPrompter and returns its answer.
 */
#include "ui/kit/CPPMessageBox.h"

#include <QGuiApplication>
#include <QScreen>
#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

namespace {
constexpr int kIconSize = 32;
// Text wraps at 440 pixels; a shorter message still gets a column of 220.
constexpr int kMaxTextWidth = 440;
constexpr int kMinTextWidth = 220;
constexpr int kRuleHeight = 14;

// The clicked button's id goes to done() and comes back from exec(). Closing the box without a
// button gives QDialog::Rejected, which is 0 and none of these.
enum { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

QString DecodeEntities(QString s)
{
    s.replace("&lt;", "<", Qt::CaseInsensitive);
    s.replace("&gt;", ">", Qt::CaseInsensitive);
    s.replace("&quot;", "\"", Qt::CaseInsensitive);
    // A no-break space is not the ' ' that LayOut splits at, so the words on both sides stay on
    // one line.
    s.replace("&nbsp;", QString(QChar(0xA0)), Qt::CaseInsensitive);
    s.replace("&amp;", "&", Qt::CaseInsensitive); // last, so "&amp;lt;" stays "&lt;"
    return s;
}

// One line of the laid-out box: a heading, a text line or a rule.
struct LaidLine {
    PPMSGBLOCK::Kind kind;
    QString text;
    // Pixels from the top of the text, not of the box; paintEvent adds the margin.
    int top = 0, height = 0;
};

QFont HeadingFont(const QFont& base)
{
    QFont f = base;
    f.setBold(true);
    // pixelSize() is -1 for a font set in points, so the heading grows in the unit the font uses:
    // 12 pixels become 14, 10 points become 11.5.
    if (f.pixelSize() > 0)
        f.setPixelSize(f.pixelSize() + 2);
    else
        f.setPointSizeF(f.pointSizeF() * 1.15);
    return f;
}

// Breaks the blocks into lines no wider than width; returns the total height.
int LayOut(const std::vector<PPMSGBLOCK>& blocks, const QFont& font, int width, std::vector<LaidLine>& out,
           int* widest = nullptr)
{
    out.clear();
    const QFont hf = HeadingFont(font);
    const QFontMetrics fm(font), hfm(hf);
    int y = 0, wide = 0;
    // Consecutive Text blocks gather here and are wrapped as one paragraph, with nothing put
    // between them.
    QString pending;
    bool lastWasBlock = true; // a break right after a heading or rule adds no line
    auto wrap = [&](const QString& text, const QFontMetrics& m, PPMSGBLOCK::Kind kind) {
        // Greedy word wrap; a word longer than the width is cut by characters.
        QString line;
        auto push = [&](const QString& l) {
            out.push_back(LaidLine{kind, l, y, m.height()});
            wide = std::max(wide, m.horizontalAdvance(l));
            y += m.height();
        };
        // Two spaces in a row yield an empty word, which adds a space to the line, so inner
        // spacing is kept. At the start of a line the empty word leaves the line empty and the
        // space is lost.
        for (const QString& word : text.split(' ')) {
            const QString trial = line.isEmpty() ? word : line + ' ' + word;
            if (m.horizontalAdvance(trial) <= width) {
                line = trial;
                continue;
            }
            if (!line.isEmpty())
                push(line);
            line = word;
            // With a width of 100 and characters of 10, a word of 25 characters gives pieces of 10
            // and 10, and the last 5 stay in line for the next word to join. Each piece takes at
            // least one character, so the loop ends even if a single one is too wide.
            while (line.size() > 1 && m.horizontalAdvance(line) > width) {
                int n = line.size() - 1;
                while (n > 1 && m.horizontalAdvance(line.left(n)) > width)
                    --n;
                push(line.left(n));
                line = line.mid(n);
            }
        }
        // This runs for an empty text too, which is how a blank line comes about.
        push(line);
    };
    auto flush = [&] {
        if (!pending.isEmpty())
            wrap(pending, fm, PPMSGBLOCK::Text);
        pending.clear();
    };
    for (const PPMSGBLOCK& b : blocks) {
        switch (b.kind) {
        case PPMSGBLOCK::Heading:
            flush();
            wrap(b.text, hfm, PPMSGBLOCK::Heading);
            y += 2;
            lastWasBlock = true;
            break;
        case PPMSGBLOCK::Rule:
            flush();
            out.push_back(LaidLine{PPMSGBLOCK::Rule, QString(), y, kRuleHeight});
            y += kRuleHeight;
            lastWasBlock = true;
            break;
        // The first break after text only ends the paragraph; the next one adds a blank line, so
        // "a<br><br>b" gives "a", an empty line and "b". After a heading or a rule the first break
        // adds nothing, but it clears lastWasBlock, so a second one does.
        case PPMSGBLOCK::Break:
            if (!pending.isEmpty())
                flush();
            else if (!lastWasBlock)
                wrap(QString(), fm, PPMSGBLOCK::Text);
            lastWasBlock = false;
            break;
        case PPMSGBLOCK::Text:
            pending += b.text;
            lastWasBlock = false;
            break;
        }
    }
    // The last paragraph has no break behind it to end it.
    flush();
    if (widest)
        *widest = wide;
    return y;
}

// Uses the same stops as the gradient in paintEvent, to tell the background colour behind a line.
// At t = 0.25, u is 0.5, halfway between the first and second colours; at 0.75 it is halfway
// between the second and third.
QColor GradientAt(const QColor c[3], double t)
{
    t = std::clamp(t, 0.0, 1.0);
    const QColor& a = t < 0.5 ? c[0] : c[1];
    const QColor& b = t < 0.5 ? c[1] : c[2];
    const double u = t < 0.5 ? t * 2 : (t - 0.5) * 2;
    return QColor(int(a.red() + (b.red() - a.red()) * u), int(a.green() + (b.green() - a.green()) * u),
                  int(a.blue() + (b.blue() - a.blue()) * u));
}
} // namespace

std::vector<PPMSGBLOCK> PPParseMessageText(const QString& html)
{
    std::vector<PPMSGBLOCK> blocks;
    QString run;
    bool inHeading = false;
    auto flushRun = [&] {
        if (run.isEmpty())
            return;
        // Entities are decoded after the tags are found, so "&lt;br&gt;" shows as the text "<br>"
        // and breaks no line.
        blocks.push_back(PPMSGBLOCK{inHeading ? PPMSGBLOCK::Heading : PPMSGBLOCK::Text, DecodeEntities(run)});
        run.clear();
    };
    // Tags are compared whole, up to the closing '>'. None is the start of another, so their order
    // does not matter.
    static const struct {
        const char* tag;
        int code; // 0 heading on, 1 heading off, 2 break, 3 rule
    } kTags[] = {{"<h4>", 0}, {"</h4>", 1}, {"<br>", 2}, {"<br/>", 2}, {"<br />", 2},
                 {"<hr>", 3}, {"<hr/>", 3}, {"<hr />", 3}};
    for (int i = 0; i < html.size();) {
        int matched = -1, length = 0;
        if (html[i] == '<') {
            for (const auto& t : kTags) {
                const QLatin1String tag(t.tag);
                if (html.mid(i, tag.size()).compare(tag, Qt::CaseInsensitive) == 0) {
                    matched = t.code;
                    length = int(tag.size());
                    break;
                }
            }
        }
        if (matched < 0) {
            const QChar c = html[i];
            // A line end in the source counts as a space, and only a tag breaks the line. Each
            // character is replaced by itself, so a carriage return with a line feed gives two
            // spaces.
            run += (c == '\n' || c == '\r' || c == '\t') ? QChar(' ') : c;
            ++i;
            continue;
        }
        // The run must be closed before inHeading changes, as it takes its kind from it: in
        // "a<h4>b</h4>", "a" would otherwise become a heading.
        flushRun();
        if (matched == 0)
            inHeading = true;
        else if (matched == 1)
            inHeading = false;
        else if (matched == 2)
            blocks.push_back(PPMSGBLOCK{PPMSGBLOCK::Break, QString()});
        else
            blocks.push_back(PPMSGBLOCK{PPMSGBLOCK::Rule, QString()});
        i += length;
    }
    flushRun();
    return blocks;
}

PPMSGICON PPIconFromStyle(unsigned style)
{
    // The four bits are read as one number, not as separate flags: 0x30 is the exclamation mark,
    // not hand and question together. Values not listed give no icon.
    switch (style & 0xF0u) {
    case 0x10: return PPICON_HAND;
    case 0x20: return PPICON_QUESTION;
    case 0x30: return PPICON_EXCLAMATION;
    case 0x40: return PPICON_INFORMATION;
    default: return PPICON_NONE;
    }
}

CPPMessageBox::CPPMessageBox(QWidget* parent, const PromptMessage& msg) : QDialog(parent), m_msg(msg)
{
    setWindowTitle(msg.caption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_blocks = PPParseMessageText(msg.html);
    m_icon = PPIconFromStyle(msg.style);
    // SP_CustomBase serves as the mark for "no icon"; m_iconPixmap then stays null, and the layout
    // leaves no room for it.
    QStyle::StandardPixmap sp = QStyle::SP_CustomBase;
    switch (m_icon) {
    case PPICON_HAND: sp = QStyle::SP_MessageBoxCritical; break;
    case PPICON_QUESTION: sp = QStyle::SP_MessageBoxQuestion; break;
    case PPICON_EXCLAMATION: sp = QStyle::SP_MessageBoxWarning; break;
    case PPICON_INFORMATION: sp = QStyle::SP_MessageBoxInformation; break;
    case PPICON_NONE: break;
    }
    if (sp != QStyle::SP_CustomBase)
        m_iconPixmap = style()->standardIcon(sp, nullptr, this).pixmap(kIconSize, kIconSize);

    BuildButtons(msg.style);

    const int m = Margin();
    const QSize ts = TextSize();
    const int textLeft = m + (m_iconPixmap.isNull() ? 0 : kIconSize + m);
    int buttonsWidth = 0;
    for (QPushButton* b : m_buttons)
        buttonsWidth += b->sizeHint().width() + 6;
    // With a margin of 8 and an icon, the text starts at 8 + 32 + 8 = 48; text 300 wide makes the
    // box 356. Two buttons of 90 need 192 with their gaps, plus 16 for the margins, so the text
    // decides.
    const int w = std::max(textLeft + ts.width() + m, buttonsWidth + 2 * m);
    const int contentH = std::max(ts.height(), m_iconPixmap.isNull() ? 0 : kIconSize);
    m_buttonsTop = m + contentH + m;
    const int bh = m_buttons.empty() ? 0 : m_buttons.front()->sizeHint().height();
    setFixedSize(w, m_buttonsTop + bh + m);
    // buttonsWidth counts a gap after the last button too, and the 6 takes it off again. For a
    // width of 356 and 192 of buttons, x is 85, and 85 pixels also remain on the right.
    int x = (w - buttonsWidth + 6) / 2;
    for (QPushButton* b : m_buttons) {
        const QSize s = b->sizeHint();
        b->setGeometry(x, m_buttonsTop, s.width(), s.height());
        x += s.width() + 6;
    }
    // A box shown before its owner window is (start-up errors) would be
    // placed against the hidden owner's corner: centre it on the screen.
    QWidget* owner = parent ? parent->window() : nullptr;
    if (!owner || !owner->isVisible()) {
        // If there is no primary screen either, the box is not moved.
        QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            // setFixedSize has already run, so width() and height() are final here.
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
}

int CPPMessageBox::MessageBoxIndirect(QWidget* parent, const PPMSGBOXPARAMS& params)
{
    PromptMessage msg;
    msg.caption = params.caption;
    msg.html = params.text;
    msg.style = params.style;
    msg.extra = params.extra;
    msg.bgEffect = params.bgEffect;
    for (int i = 0; i < 3; ++i)
        msg.bgColours[i] = params.bgColours[i];
    msg.further = params.further;
    // The result is whatever the current prompter answers; with the Qt one it is the id of the
    // clicked button.
    return CPrompter::Instance().MessageBox(parent, msg);
}

int CPPMessageBox::Margin() const
{
    // Extra values up to 2 give the minimum of 8; 3 gives 12.
    return std::max(8, 4 * m_msg.extra);
}

void CPPMessageBox::BuildButtons(unsigned style)
{
    struct B {
        const char* text;
        int id;
    };
    std::vector<B> set;
    // Buttons stand from left to right in the order listed, and the first is the default. Numbers
    // without a case get a single OK.
    switch (style & 0x0Fu) {
    case 1: set = {{"OK", IDOK}, {"Cancel", IDCANCEL}}; break;
    case 2: set = {{"Abort", IDABORT}, {"Retry", IDRETRY}, {"Ignore", IDIGNORE}}; break;
    case 3: set = {{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}}; break;
    case 4: set = {{"Yes", IDYES}, {"No", IDNO}}; break;
    case 5: set = {{"Retry", IDRETRY}, {"Cancel", IDCANCEL}}; break;
    default: set = {{"OK", IDOK}}; break;
    }
    for (const B& b : set) {
        auto* button = new QPushButton(QString::fromLatin1(b.text), this);
        button->setMinimumWidth(80);
        // The click comes long after set is gone, so the handler keeps its own copy of the id.
        const int id = b.id;
        connect(button, &QPushButton::clicked, this, [this, id] { done(id); });
        m_buttons.push_back(button);
    }
    if (!m_buttons.empty())
        m_buttons.front()->setDefault(true);
}

QSize CPPMessageBox::TextSize() const
{
    std::vector<LaidLine> lines;
    int widest = 0;
    // No line is wider than widest, so breaking the text again at the returned width gives the
    // same lines. A widest line of 300 gives 300, one of 90 gives 220.
    const int h = LayOut(m_blocks, font(), kMaxTextWidth, lines, &widest);
    return QSize(std::max(kMinTextWidth, widest), h);
}

QString CPPMessageBox::RenderedText() const
{
    std::vector<LaidLine> lines;
    LayOut(m_blocks, font(), TextSize().width(), lines);
    QStringList out;
    // A blank line becomes an empty entry, so the result has one line for each line laid out.
    for (const LaidLine& l : lines)
        out << (l.kind == PPMSGBLOCK::Rule ? QStringLiteral("---") : l.text);
    return out.join('\n');
}

void CPPMessageBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool gradient = m_msg.bgEffect != 0;
    if (gradient) {
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, m_msg.bgColours[0]);
        g.setColorAt(0.5, m_msg.bgColours[1]);
        g.setColorAt(1, m_msg.bgColours[2]);
        p.fillRect(rect(), g);
    } else {
        p.fillRect(rect(), palette().color(QPalette::Window));
    }
    const int m = Margin();
    if (!m_iconPixmap.isNull())
        p.drawPixmap(m, m, m_iconPixmap);
    const int left = m + (m_iconPixmap.isNull() ? 0 : kIconSize + m);
    const QSize ts = TextSize();
    std::vector<LaidLine> lines;
    LayOut(m_blocks, font(), ts.width(), lines);
    const QFont hf = HeadingFont(font());
    for (const LaidLine& l : lines) {
        // The colour is taken at the middle of the line: in a box 200 high, a line at 40 with
        // height 20 is judged at 50 / 200 = 0.25. Each line is judged by itself, so one box can
        // hold both dark and light text.
        const int y = m + l.top;
        // Text reads dark on a light background and light on a dark one.
        const QColor bg = gradient ? GradientAt(m_msg.bgColours, double(y + l.height / 2) / height())
                                   : palette().color(QPalette::Window);
        // qGray weighs the channels from 0 to 255: pure blue comes to 39 and gets white text, a
        // mid grey of 128 gets black.
        const bool darkBg = qGray(bg.rgb()) < 110;
        if (l.kind == PPMSGBLOCK::Rule) {
            // The line runs through the middle of the 14 pixel band, 7 below its top.
            const int ry = y + kRuleHeight / 2;
            p.setPen(darkBg ? QColor(20, 20, 20) : QColor(90, 90, 90));
            p.drawLine(left, ry, left + ts.width(), ry);
            if (m_msg.further == 1) {
                p.setPen(darkBg ? QColor(160, 160, 160) : QColor(255, 255, 255));
                p.drawLine(left, ry + 1, left + ts.width(), ry + 1);
            }
            continue;
        }
        p.setFont(l.kind == PPMSGBLOCK::Heading ? hf : font());
        p.setPen(darkBg ? QColor(255, 255, 255) : QColor(0, 0, 0));
        p.drawText(QRect(left, y, ts.width(), l.height), Qt::AlignLeft | Qt::AlignVCenter, l.text);
    }
}
