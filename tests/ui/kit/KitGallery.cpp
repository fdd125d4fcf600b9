// Writes PNGs of the kit's controls and the two small dialogs into a folder,
// so that their look can be checked by eye.
#include "ui/CNotesDlg.h"
#include "ui/COrvAbout.h"
#include "ui/kit/CGuiFonts.h"
#include "ui/kit/CPPMessageBox.h"
#include "ui/kit/CShadeButtonST.h"
#include "ui/kit/CStaticCustom.h"
#include "ui/kit/VelFillBgdPattern.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <cstring>

namespace {
// Gives the controls a patterned backdrop, so that whatever they leave unpainted shows up in the
// picture as tiles instead of a flat colour.
class Panel : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        velFillBgdPattern(p, rect(), 130, 0, nullptr);
    }
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Without an argument the pictures go to the current folder. mkpath below also creates missing
    // parent folders and accepts a folder that already exists.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
    QDir().mkpath(dir);

    Panel panel;
    // Sixteen buttons of 80 pixels fill the width exactly; the count in the loop below and the
    // rows table have to change together with it.
    panel.resize(16 * 80, 200);
    // Children that set no font of their own, such as the buttons, inherit this one.
    panel.setFont(MakeLogFont(LOGFONTSPEC{11, 0, 400, false, false, false, "MS Shell Dlg"}));
    const struct {
        const char* caption;
        int icon;
    } rows[] = {{"Load DB", 147}, {"Save DB", 152},  {"Load Lib", 145}, {"Model", 156},     {"Notes", 146},
                {"Process", 149}, {"Parameters", 148}, {"CIMEL", 139},  {"Shrink", 153},    {"Enlarge", 141},
                {"Filter", 143},  {"Left", 144},     {"Delimiter", 140}, {"Right", 151},    {"About", 138},
                {"Exit", 142}};
    for (int i = 0; i < 16; ++i) {
        // The panel owns its children, so they need no delete. It is declared after app and
        // therefore destroyed before it, as widgets must be.
        auto* b = new CShadeButtonST(&panel);
        b->setGeometry(i * 80, 0, 80, 60);
        b->setText(rows[i].caption);
        b->SetIcon(rows[i].icon);
        b->SetShade(7, 18, 55, 0, QColor(35, 35, 255));
        b->SetAlign(2, true);
        // Qt sets this attribute when the pointer enters a widget. Setting it by hand shows the
        // hover look without a real pointer.
        if (i == 4)
            b->setAttribute(Qt::WA_UnderMouse); // one hovered button
    }
    const QFont captionFont = MakeLogFont(LOGFONTSPEC{16, 5, 700, false, false, false, "MS Shell Dlg"});
    const QFont valueFont = MakeLogFont(LOGFONTSPEC{22, 9, 700, false, false, false, "Times New Roman"});
    const char* caps[] = {"ref backscattering", "optical thickness", "distance"};
    // Columns start at x = 20, 160 and 300. Captions end at y = 96, just above the value fields at
    // 100.
    for (int i = 0; i < 3; ++i) {
        auto* c = new CStaticCustom(&panel);
        c->setText(caps[i]);
        c->SetTextFont(captionFont);
        c->SetTextClr(QColor(240, 240, 240));
        c->setGeometry(20 + i * 140, 80, 110, 16);
        auto* v = new CStaticCustom(&panel);
        v->setText(i == 0 ? "1.234e-006" : "N/A");
        v->SetTextFont(valueFont);
        v->SetTransparent(false);
        v->SetBkClr(QColor(200, 200, 200));
        v->setAlignment(Qt::AlignCenter);
        v->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        v->setGeometry(20 + i * 140, 100, 110, 24);
    }
    // Shows the lit light, 157, beside the idle one, 158. Their captions start 30 pixels further
    // right, which leaves a gap of 6 after the 24-pixel icon.
    for (int i = 0; i < 2; ++i) {
        auto* light = new CShadeButtonST(&panel);
        light->SetIcon(i == 0 ? 157 : 158);
        light->DrawBorder(false);
        light->setGeometry(460 + i * 150, 90, 24, 24);
        auto* c = new CStaticCustom(&panel);
        c->setText(i == 0 ? "bad parameters" : "retrieval fault");
        c->SetTextFont(captionFont);
        c->SetTextClr(QColor(240, 240, 240));
        c->setGeometry(490 + i * 150, 93, 110, 16);
    }
    auto* info = new CShadeButtonST(&panel);
    info->setGeometry(800, 80, 40, 40);
    info->SetShade(6, 0, 0, 0);
    info->SetIcon(137, 137);
    info->SetCheckBox(true);
    info->SetAlign(1);
    // Same settings as info except for the check state, so that the two looks can be compared side
    // by side.
    auto* infoOn = new CShadeButtonST(&panel);
    infoOn->setGeometry(850, 80, 40, 40);
    infoOn->SetShade(6, 0, 0, 0);
    infoOn->SetIcon(137, 137);
    infoOn->SetCheckBox(true);
    infoOn->SetCheck(1);
    infoOn->SetAlign(1);
    auto* pref = new CShadeButtonST(&panel);
    pref->setGeometry(900, 80, 40, 40);
    pref->SetShade(5, 0, 0, 0);
    // Puts the disabled look into the picture as well.
    pref->setEnabled(false);
    // grab() renders the panel and its children without showing a window, so the order of creation
    // is also the order of painting where controls overlap.
    panel.grab().save(dir + "/kit_panel.png");

    PromptMessage m;
    m.caption = "Warning";
    m.html = "<h4>Can't perform operation:</h4><br><hr><br>No database is loaded.";
    m.style = 0x60C00030u;
    m.extra = 3;
    // These fields carry over to the second message, which replaces just the caption, text, style
    // and extra. The first box is grabbed before m changes.
    m.bgEffect = 15;
    m.further = 1;
    CPPMessageBox box(nullptr, m);
    box.grab().save(dir + "/kit_message_warning.png");
    m.caption = "Error";
    // The path has no spaces, so it shows how the box treats a long text that offers no ordinary
    // place to break.
    m.html = "<h4>Can't open database file:</h4><br><hr><br>/home/operator/stations/data/KZ000012_2026_03.mdb";
    m.style = 0x60C00010u;
    m.extra = 5;
    CPPMessageBox box2(nullptr, m);
    box2.grab().save(dir + "/kit_message_error.png");

    char notes[2000];
    // strcpy does not check the length, so the text with its closing zero has to stay below the
    // 2000 bytes of the buffer.
    std::strcpy(notes, "Thin cirrus above 9 km.\nReference point moved to bin 812.");
    CNotesDlg notesDlg(notes);
    notesDlg.grab().save(dir + "/kit_notes.png");

    COrvAbout about;
    about.Scroller()->Stop();
    // With the timer stopped, the offsets stay as set. They lie 150 pixels apart, so the two files
    // show different stretches of the text.
    about.Scroller()->SetScrollOffset(about.height() - 20);
    about.Scroller()->grab().save(dir + "/kit_about_1.png");
    about.Scroller()->SetScrollOffset(about.height() + 130);
    about.Scroller()->grab().save(dir + "/kit_about_2.png");
    return 0;
}
