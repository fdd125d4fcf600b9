#pragma once
// The program's rich message box: a caption, an icon chosen by the style
// bits, and a body in a small HTML subset (h4, br, hr) over a shaded
// background.
//
// Only <h4>...</h4>, <br> and <hr> (any case, "<br/>" and "<hr/>" too) are
// markup; every other character, a '<' included, is shown as it stands, so
// a file path or any outside text cannot change what the box shows. The
// entities &lt; &gt; &amp; &quot; and &nbsp; are decoded.
//
// Style bits: 0x0F the buttons (0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore,
// 3 Yes/No/Cancel, 4 Yes/No, 5 Retry/Cancel), 0xF0 the icon (0x10 hand,
// 0x20 question, 0x30 exclamation, 0x40 information). The extra value sets
// the inner margin (4 pixels per unit, at least 8); further = 1 draws the
// rule etched (dark over light), else as one line.
#include "ui/kit/CPrompter.h"

#include <QColor>
#include <QDialog>
#include <vector>

// Shared settings of every message box of a window, filled per call.
struct PPMSGBOXPARAMS {
    void* hInstance = nullptr;
    QString caption;
    QString text;
    unsigned style = 0;       // base style OR the caller's icon bits
    int extra = 0;            // caller value
    int bgEffect = 0;         // background effect (15: vertical three-colour gradient)
    QColor bgColours[3];
    int further = 0;
};

// One block of the rendered text.
struct PPMSGBLOCK {
    enum Kind { Heading, Text, Rule, Break };
    Kind kind;
    QString text; // Heading and Text only
};

enum PPMSGICON { PPICON_NONE, PPICON_HAND, PPICON_QUESTION, PPICON_EXCLAMATION, PPICON_INFORMATION };

// Splits the text into headings, text runs, rules and line breaks.
std::vector<PPMSGBLOCK> PPParseMessageText(const QString& html);
// The icon named by the style bits.
PPMSGICON PPIconFromStyle(unsigned style);

class QPushButton;

class CPPMessageBox : public QDialog {
    Q_OBJECT
public:
    CPPMessageBox(QWidget* parent, const PromptMessage& msg);
    // Shows the box modally through the program's prompter.
    static int MessageBoxIndirect(QWidget* parent, const PPMSGBOXPARAMS& params);

    const std::vector<PPMSGBLOCK>& Blocks() const { return m_blocks; }
    PPMSGICON IconKind() const { return m_icon; }
    // The text as shown, one line per heading, text line or rule ("---").
    QString RenderedText() const;
    const std::vector<QPushButton*>& Buttons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildButtons(unsigned style);
    int Margin() const;
    QSize TextSize() const;

    PromptMessage m_msg;
    std::vector<PPMSGBLOCK> m_blocks;
    PPMSGICON m_icon = PPICON_NONE;
    QPixmap m_iconPixmap;
    std::vector<QPushButton*> m_buttons;
    int m_buttonsTop = 0;
};
