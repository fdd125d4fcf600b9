// Start-up, layout and shut-down of the real main dialog, offscreen, in a
// temporary program folder.
#include "app/COrvDlg.h"
#include "tests/support/ProgramFolderTest.h"
#include "base/CIniEx.h"
#include "base/ProgramFolder.h"
#include "ui/kit/CPrompter.h"
#include "ui/kit/CSplitterBar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSlider>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>


// Waits for a condition while events are processed. (QTRY_* would return
// from the test without failing it: they report to QTest, not GoogleTest.)
#define ORV_WAIT(cond, ms) static_cast<void>(QTest::qWaitFor([&] { return bool(cond); }, ms))

namespace fs = std::filesystem;

namespace {
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class StartupTest : public ProgramFolderTest {};
} // namespace

TEST_F(StartupTest, LaysOutTheWindowAndTheSixteenButtons)
{
    COrvDlg dlg;
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.geometry(), QRect(0, 0, 1280, 800));
    ASSERT_EQ(dlg.ButtonCount(), 16);
    const int w = 1280 / 16;
    for (int i = 0; i < 16; ++i) {
        CShadeButtonST* b = dlg.CommandButton(i);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->text(), g_commandButtons[i].caption);
        EXPECT_EQ(b->geometry().x(), i * w);
        EXPECT_EQ(b->geometry().height(), 60);
        EXPECT_EQ(b->GetIconId(), g_commandButtons[i].nIconId);
    }
    EXPECT_EQ(dlg.CommandButton(15)->geometry().right() + 1, 1280);
    EXPECT_EQ(dlg.CommandButton(15)->property("ctrlId").toInt(), IDC_EXIT);
    // Record table one fifth of the height below the band, each plot half the rest.
    const int GH = (800 - 60) / 5, PH = (800 - 60 - GH) / 2;
    EXPECT_EQ(dlg.GetDlgItem(IDC_FRAME_BACKSCATTER)->geometry(), QRect(150, 60 + GH, 1130, PH));
    EXPECT_EQ(dlg.GetDlgItem(IDC_FRAME_SIGNAL)->geometry(), QRect(150, 60 + GH + PH, 1130, PH));
    // The statistics column: ten pairs 56 pixels apart from y = 80.
    EXPECT_EQ(dlg.GetDlgItem(IDC_CAP_DISTANCE)->geometry(), QRect(20, 80, 110, 16));
    EXPECT_EQ(dlg.GetDlgItem(IDC_VAL_DISTANCE)->geometry(), QRect(20, 100, 110, 24));
    EXPECT_EQ(dlg.GetDlgItem(IDC_VAL_REF_BACKSCATTERING)->geometry(), QRect(20, 80 + 9 * 56 + 20, 110, 24));
    EXPECT_EQ(dlg.GetDlgItemAs<QLabel>(IDC_VAL_OPTICAL_THICKNESS)->text(), "N/A");
    EXPECT_EQ(dlg.GetDlgItem(IDC_LIGHT_BAD_PARAMS)->geometry(), QRect(20, 800 - 68, 24, 24));
    EXPECT_EQ(dlg.GetDlgItem(IDC_LIGHT_RETRIEVAL_FAULT)->geometry(), QRect(20, 800 - 36, 24, 24));
    EXPECT_EQ(dlg.NormalizationPosition(), 50);
}

TEST_F(StartupTest, ExitWithoutPrmIniWritesTheDefaults)
{
    {
        COrvDlg dlg;
        dlg.OnInitDialog();
        dlg.show();
        QTest::mouseClick(dlg.CommandButton(15), Qt::LeftButton);
        EXPECT_FALSE(dlg.isVisible());
    }
    const std::string text = ReadAll(dir / "prm.ini");
    EXPECT_NE(text.find("manager_ID=pux\n"), std::string::npos);
    EXPECT_NE(text.find("executive_ID=0001\n"), std::string::npos);
    EXPECT_NE(text.find("br=3.000000e-08\n"), std::string::npos);
    EXPECT_NE(text.find("normalization=50\n"), std::string::npos);
    CIniEx ini;
    ini.Open((dir / "prm.ini").string());
    size_t keys = 0;
    for (const auto& s : ini.GetSections()) {
        std::vector<std::string> k;
        ini.GetKeysInSection(s, k);
        keys += k.size();
    }
    EXPECT_EQ(keys, 20u);
}

TEST_F(StartupTest, TrackbarClampsAndOnlyItsKeyChanges)
{
    struct Case {
        const char* stored;
        int position;
    } cases[] = {{"250", 100}, {"0", 1}, {"-5", 1}, {"73", 73}, {"abc", 50}}; // no number: the default
    for (const auto& c : cases) {
        std::ofstream(dir / "prm.ini") << "[LOCATION]\nexecutive_ID=7\n[CIMEL]\nd_tau=0.15\n[PLOT]\nnormalization="
                                       << c.stored << "\n";
        {
            COrvDlg dlg;
            dlg.OnInitDialog();
            EXPECT_EQ(dlg.NormalizationPosition(), c.position) << c.stored;
            EXPECT_DOUBLE_EQ(dlg.DefaultParams().CTau, 0.15);
            dlg.reject();
        }
        CIniEx ini;
        ini.Open((dir / "prm.ini").string());
        EXPECT_EQ(ini.GetValue("LOCATION", "executive_ID", ""), "0007");
        EXPECT_EQ(ini.GetValue("PLOT", "normalization", ""), std::to_string(c.position));
        EXPECT_EQ(ini.GetValue("CIMEL", "d_tau", ""), "0.150000");
    }
}

TEST_F(StartupTest, MovingTheTrackbarIsWrittenAtExit)
{
    {
        COrvDlg dlg;
        dlg.OnInitDialog();
        dlg.m_sliderNorm->setValue(17);
        dlg.reject();
    }
    CIniEx ini;
    ini.Open((dir / "prm.ini").string());
    EXPECT_EQ(ini.GetValue("PLOT", "normalization", ""), "17");
}

TEST_F(StartupTest, EscEnterAndDeleteDoNotCloseTheWindow)
{
    COrvDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    // Keys reach a focused button only in a shown, active window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    CShadeButtonST* exitButton = dlg.CommandButton(15);
    exitButton->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(exitButton->hasFocus());
    for (Qt::Key k : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Delete}) {
        QTest::keyClick(&dlg, k);
        QTest::keyClick(exitButton, k);
        QTest::keyClick(dlg.CommandButton(0), k);
        QTest::keyClick(dlg.m_sliderNorm, k);
        QApplication::processEvents();
        EXPECT_TRUE(dlg.isVisible()) << k;
    }
    EXPECT_TRUE(prompter.fileAsks.empty()); // Load DB did not run either
    EXPECT_FALSE(fs::exists(dir / "prm.ini"));
    // The same focused button does close on Space: the keys do arrive.
    QTest::keyClick(exitButton, Qt::Key_Space);
    ORV_WAIT(!dlg.isVisible(), 5000);
    ASSERT_TRUE(!dlg.isVisible());
}

namespace {
// The layout arithmetic, written out for a client area of CW x CH.
void ExpectLayout(COrvDlg& dlg, int CW, int CH, const std::string& what)
{
    SCOPED_TRACE(what);
    const int w = CW / 16;
    for (int i = 0; i < 16; ++i) {
        const int right = i == 15 ? CW : (i + 1) * w;
        EXPECT_EQ(dlg.CommandButton(i)->geometry(), QRect(i * w, 0, right - i * w, 60)) << i;
    }
    EXPECT_EQ(dlg.GetDlgItem(IDC_TITLE_BAND)->geometry(), QRect(0, 0, CW, 60));
    EXPECT_EQ(dlg.GetDlgItem(IDC_LEFT_PANEL)->geometry(), QRect(0, 60, 150, CH - 60));
    const int GH = (CH - 60) / 5, PH = (CH - 60 - GH) / 2;
    EXPECT_EQ(dlg.GetDlgItem(IDC_RECORD_TABLE)->geometry(), QRect(150, 60, CW - 150, GH));
    EXPECT_EQ(dlg.GetDlgItem(IDC_FRAME_BACKSCATTER)->geometry(), QRect(150, 60 + GH, CW - 150, PH));
    EXPECT_EQ(dlg.GetDlgItem(IDC_FRAME_SIGNAL)->geometry(), QRect(150, 60 + GH + PH, CW - 150, PH));
    // The plots over their placeholders: the backscatter plot gives 23
    // pixels to its info bar below, both give 21 to each slider.
    const int top = 60 + GH;
    EXPECT_EQ(dlg.m_plotBackscatter.InfoBar()->geometry(), QRect(150, top + PH - 22, CW - 150, 22));
    EXPECT_EQ(dlg.m_plotBackscatter.geometry(), QRect(150, top, CW - 150 - 21, PH - 23 - 21));
    EXPECT_EQ(dlg.m_plotBackscatter.HSlider()->geometry(), QRect(150, top + PH - 23 - 20, CW - 150 - 20, 20));
    EXPECT_EQ(dlg.m_plotBackscatter.VSlider()->geometry(), QRect(CW - 20, top, 20, PH - 23 - 21));
    EXPECT_EQ(dlg.m_plotSignal.geometry(), QRect(150, top + PH, CW - 150 - 21, PH - 21));
    EXPECT_EQ(dlg.m_plotSignal.HSlider()->geometry(), QRect(150, top + 2 * PH - 20, CW - 150 - 20, 20));
    EXPECT_EQ(dlg.m_plotSignal.PlotRectangle().right, CW - 150 - 21 - 3 - 20);
    EXPECT_EQ(dlg.m_plotSignal.PlotRectangle().bottom, PH - 21 - 3 - 40);
    // The statistics column does not move; the lights stay at the foot.
    EXPECT_EQ(dlg.GetDlgItem(IDC_CAP_NORMALIZATION)->geometry(), QRect(20, 640, 110, 16));
    EXPECT_EQ(dlg.m_sliderNorm->geometry(), QRect(20, 660, 110, 25));
    EXPECT_EQ(dlg.GetDlgItem(IDC_LIGHT_RETRIEVAL_FAULT)->geometry(), QRect(20, CH - 36, 24, 24));
    EXPECT_EQ(dlg.GetDlgItem(IDC_CAP_RETRIEVAL_FAULT)->geometry(), QRect(50, CH - 33, 110, 16));
    EXPECT_EQ(dlg.GetDlgItem(IDC_LIGHT_BAD_PARAMS)->geometry(), QRect(20, CH - 68, 24, 24));
    EXPECT_EQ(dlg.GetDlgItem(IDC_CAP_BAD_PARAMS)->geometry(), QRect(50, CH - 65, 110, 16));
}
} // namespace

TEST_F(StartupTest, LayoutDivisionsLeaveTheirRemaindersWhereTheRulesSay)
{
    // 1283 / 16 and (806 - 60) / 5 leave remainders; 1280 x 800 leaves none.
    for (const QRect& work : {QRect(0, 0, 1280, 800), QRect(0, 0, 1283, 806), QRect(7, 23, 1601, 1003)}) {
        COrvDlg::SetWorkAreaForTesting(work);
        COrvDlg dlg;
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.geometry(), work);
        ExpectLayout(dlg, work.width(), work.height(), "start-up");
        EXPECT_EQ(dlg.CommandButton(15)->width(), work.width() - 15 * (work.width() / 16));
        dlg.reject();
    }
}

TEST_F(StartupTest, TheFrameNotTheClientAreaCoversTheWorkArea)
{
    // The offscreen platform gives a shown window a thin frame of its own,
    // as a window manager does with a title bar and borders.
    COrvDlg::SetWorkAreaForTesting(QRect(0, 0, 1283, 806));
    COrvDlg dlg;
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.geometry(), QRect(0, 0, 1283, 806)); // no frame before it is shown
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    ORV_WAIT(dlg.frameGeometry() == QRect(0, 0, 1283, 806), 5000);
    ASSERT_EQ(dlg.frameGeometry(), QRect(0, 0, 1283, 806));
    ASSERT_NE(dlg.geometry(), dlg.frameGeometry()) << "the platform draws no frame";
    ExpectLayout(dlg, dlg.width(), dlg.height(), "fitted");
    // Moving it later is the operator's business: it is not pulled back.
    dlg.move(40, 30);
    ORV_WAIT(dlg.frameGeometry().topLeft() == QPoint(40, 30), 5000);
    ASSERT_EQ(dlg.frameGeometry().topLeft(), QPoint(40, 30));
    QApplication::processEvents();
    EXPECT_EQ(dlg.frameGeometry().topLeft(), QPoint(40, 30));
    dlg.reject();
}

TEST_F(StartupTest, AResizedWindowLaysItsControlsOutAgain)
{
    COrvDlg::SetWorkAreaForTesting(QRect(0, 0, 1600, 1000));
    COrvDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    CShadeButtonST* const first = dlg.CommandButton(0);
    const qsizetype buttons = dlg.findChildren<CShadeButtonST*>().size();
    for (const QSize& size : {QSize(1280, 760), QSize(1283, 806), QSize(1900, 1100)}) {
        dlg.resize(size);
        ORV_WAIT(dlg.size() == size, 5000);
        ASSERT_EQ(dlg.size(), size);
        QApplication::processEvents();
        ExpectLayout(dlg, size.width(), size.height(), std::to_string(size.width()) + "x" + std::to_string(size.height()));
        // Every button is inside the window; the buttons were created once.
        EXPECT_LE(dlg.CommandButton(13)->geometry().right(), size.width() - 1); // Right
        EXPECT_EQ(dlg.CommandButton(15)->geometry().right(), size.width() - 1); // Exit
        EXPECT_EQ(dlg.CommandButton(0), first);
        EXPECT_EQ(dlg.findChildren<CShadeButtonST*>().size(), buttons);
    }
    dlg.reject();
}
TEST_F(StartupTest, GarbagePrmIniStartsWithLeadingDigitValues)
{
    std::string junk = "[PARAMETERS]\r\np=12abc\r\nnr\r\n=5\r\n[PLOT\r\n";
    unsigned x = 7;
    for (int i = 0; i < (1 << 20); ++i) {
        x = x * 1664525u + 1013904223u;
        junk += static_cast<char>(x >> 24);
    }
    std::ofstream(dir / "prm.ini", std::ios::binary) << junk;
    COrvDlg dlg;
    dlg.OnInitDialog();
    EXPECT_DOUBLE_EQ(dlg.DefaultParams().p, 12.0);
    EXPECT_GE(dlg.NormalizationPosition(), 1);
    EXPECT_LE(dlg.NormalizationPosition(), 100);
    dlg.reject();
    EXPECT_TRUE(fs::exists(dir / "prm.ini"));
}

TEST_F(StartupTest, UnwritablePrmIniIsReportedOnceAtExit)
{
    fs::create_directories(dir / "prm.ini"); // a folder where the file should be
    {
        COrvDlg dlg;
        dlg.OnInitDialog();
        for (const auto& m : prompter.messages)
            EXPECT_FALSE(m.html.contains("prm.ini")) << m.html.toStdString();
        dlg.reject();
        EXPECT_TRUE(dlg.SettingsWriteFailed());
    }
    // The lost settings are reported once, naming the file.
    int n = 0;
    for (const auto& m : prompter.messages)
        n += m.html.contains(QString::fromStdString((dir / "prm.ini").string())) ? 1 : 0;
    EXPECT_EQ(n, 1);
    ASSERT_FALSE(prompter.messages.empty());
    EXPECT_TRUE(prompter.messages.back().html.contains("Can't save settings:"));
    EXPECT_TRUE(fs::is_directory(dir / "prm.ini"));
}

namespace {
// A drag of the splitter bar by dy pixels, as the mouse does it.
void DragSplitter(CSplitterBar* bar, int dy)
{
    const QPoint start(bar->width() / 2, bar->height() / 2);
    const QPoint globalStart = bar->mapToGlobal(start);
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, start);
    // The bar follows the pointer, so each event's local position is taken
    // against where the bar is by then.
    for (int step = 1; step <= 4; ++step) {
        const QPoint g = globalStart + QPoint(0, dy * step / 4);
        QMouseEvent move(QEvent::MouseMove, bar->mapFromGlobal(g), g, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
    }
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, bar->mapFromGlobal(globalStart + QPoint(0, dy)));
}
} // namespace

TEST_F(StartupTest, TheSplitterStartsAtTheFixedLayoutAndSharesTheHeight)
{
    COrvDlg::SetWorkAreaForTesting(QRect(0, 0, 1283, 806));
    COrvDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    CSplitterBar* bar = dlg.Splitter();
    ASSERT_TRUE(bar);
    // The client area once the frame fits the work area.
    ORV_WAIT(dlg.frameGeometry() == QRect(0, 0, 1283, 806), 5000);
    ASSERT_EQ(dlg.frameGeometry(), QRect(0, 0, 1283, 806));
    const int CW = dlg.width(), CH = dlg.height(), GH = (CH - 60) / 5;
    // At start the seam is where the fixed layout puts it.
    EXPECT_EQ(bar->Line(), 60 + GH);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry(), QRect(150, 60 + GH - CSplitterBar::kThickness / 2, CW - 150, CSplitterBar::kThickness));
    EXPECT_EQ(bar->cursor().shape(), Qt::SplitVCursor);
    // The bar lies on top, so the mouse reaches it on the seam.
    EXPECT_EQ(dlg.childAt(500, 60 + GH), bar);

    // Dragged down by 250: the table grows, both plots share the rest.
    DragSplitter(bar, 250);
    const int GH2 = GH + 250, PH2 = (CH - 60 - GH2) / 2;
    EXPECT_EQ(dlg.TableHeight(), GH2);
    EXPECT_EQ(dlg.m_recordTable.geometry(), QRect(150, 60, CW - 150, GH2));
    EXPECT_EQ(dlg.GetDlgItem(IDC_FRAME_BACKSCATTER)->geometry(), QRect(150, 60 + GH2, CW - 150, PH2));
    EXPECT_EQ(dlg.GetDlgItem(IDC_FRAME_SIGNAL)->geometry(), QRect(150, 60 + GH2 + PH2, CW - 150, PH2));
    EXPECT_EQ(dlg.m_plotBackscatter.geometry().top(), 60 + GH2);
    EXPECT_EQ(dlg.m_plotSignal.geometry().top(), 60 + GH2 + PH2);
    EXPECT_EQ(dlg.m_plotSignal.geometry().height(), PH2 - 21);
    EXPECT_EQ(bar->Line(), 60 + GH2);

    // Dragged far up: the table keeps a minimum, the plots do not grow past it.
    DragSplitter(bar, -2000);
    EXPECT_GE(dlg.TableHeight(), 40);
    EXPECT_LT(dlg.TableHeight(), GH);
    // Dragged far down: both plots keep room for their controls.
    DragSplitter(bar, 3000);
    EXPECT_LE(dlg.TableHeight(), CH - 60 - 240);
    EXPECT_GE(dlg.m_plotSignal.height(), 120 - 21);

    // A resize keeps the share the operator gave the table.
    DragSplitter(bar, 60 + (CH - 60) / 2 - bar->Line());
    const double share = double(dlg.TableHeight()) / (CH - 60);
    dlg.resize(CW, 1006);
    ORV_WAIT(dlg.height() == 1006, 5000);
    ASSERT_EQ(dlg.height(), 1006);
    EXPECT_NEAR(dlg.TableHeight(), share * (1006 - 60), 1.0);
    EXPECT_EQ(bar->Line(), 60 + dlg.TableHeight());
    dlg.reject();
}

TEST_F(StartupTest, ShortcutsRunTheCommandsAsTheirButtonsDo)
{
    COrvDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    // Without Config_ID.xls, no database and no library every command of
    // these shortcuts ends with its first check or its file dialog.
    struct Case {
        QKeyCombination keys;
        const char* message;   // the body of the message shown, or
        const char* fileTitle; // the title of the file dialog opened
    } cases[] = {
        {Qt::CTRL | Qt::Key_O, "Config_ID.xls not found.", nullptr},
        {Qt::CTRL | Qt::Key_S, "No database is loaded.", nullptr},
        {Qt::CTRL | Qt::Key_P, "No database is loaded.", nullptr},
        {Qt::CTRL | Qt::Key_L, nullptr, "Load processing library file"},
    };
    for (const Case& c : cases) {
        prompter.messages.clear();
        prompter.fileAsks.clear();
        QTest::keyClick(dlg.CommandButton(8), c.keys.key(), c.keys.keyboardModifiers());
        QApplication::processEvents();
        if (c.message) {
            ASSERT_EQ(prompter.messages.size(), 1u) << c.message;
            EXPECT_TRUE(prompter.messages[0].html.contains(c.message)) << prompter.messages[0].html.toStdString();
            EXPECT_TRUE(prompter.fileAsks.empty());
        } else {
            ASSERT_EQ(prompter.fileAsks.size(), 1u) << c.fileTitle;
            EXPECT_EQ(prompter.fileAsks[0].title, c.fileTitle);
        }
    }
    // F1 opens the about box (closed here as soon as it runs).
    bool aboutShown = false;
    QTimer::singleShot(50, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            aboutShown = modal != &dlg && modal->isVisible();
            modal->close();
        }
    });
    QTest::keyClick(dlg.CommandButton(8), Qt::Key_F1);
    EXPECT_TRUE(aboutShown);
    EXPECT_TRUE(dlg.isVisible());
    // Each button says what it does; the shortcut ones name their keys.
    EXPECT_TRUE(dlg.CommandButton(0)->toolTip().contains("Ctrl+O"));
    EXPECT_TRUE(dlg.CommandButton(14)->toolTip().contains("F1"));
    for (int i = 0; i < 16; ++i)
        EXPECT_FALSE(dlg.CommandButton(i)->toolTip().isEmpty()) << i;
    // Ctrl+Q ends the program like Exit: the settings are written.
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    QTest::keyClick(dlg.CommandButton(8), Qt::Key_Q, Qt::ControlModifier);
    ORV_WAIT(!dlg.isVisible(), 5000);
    ASSERT_TRUE(!dlg.isVisible());
    EXPECT_TRUE(fs::exists(dir / "prm.ini"));
}

namespace {
std::string RunShell(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

int FieldOf(const std::string& text, const std::string& key)
{
    const size_t at = text.find(key);
    return at == std::string::npos ? -99999 : std::atoi(text.c_str() + at + key.size());
}
} // namespace

// Under an X server with a window manager (Xvfb and openbox) the window gets
// a title bar and a border; offscreen it has none. The test starts itself
// again there and checks what the window manager reports.
TEST_F(StartupTest, UnderAWindowManagerTheFrameFitsTheWorkArea)
{
    if (!qEnvironmentVariableIsSet("ORV_WM_INNER")) {
        const bool haveTools =
            RunShell("for t in xvfb-run openbox xwininfo; do command -v $t >/dev/null || echo missing; done").empty();
        if (!haveTools) {
            if (qEnvironmentVariableIsSet("ORV_REQUIRE_ORACLES"))
                FAIL() << "xvfb-run, openbox or xwininfo is missing";
            GTEST_SKIP() << "xvfb-run, openbox or xwininfo is missing";
        }
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string log = (dir / "inner.log").string();
        const std::string command =
            "xvfb-run -a -s '-screen 0 1600x1000x24' sh -c '"
            "openbox --sm-disable >/dev/null 2>&1 & wm=$!; sleep 1; "
            "ORV_WM_INNER=1 QT_QPA_PLATFORM=xcb \"" + self +
            "\" --gtest_filter=StartupTest.UnderAWindowManagerTheFrameFitsTheWorkArea; rc=$?; "
            "kill $wm; exit $rc' >\"" + log + "\" 2>&1; echo rc=$?";
        const std::string result = RunShell(command);
        const std::string inner = ReadAll(log);
        EXPECT_NE(result.find("rc=0"), std::string::npos) << inner;
        EXPECT_NE(inner.find("[  PASSED  ] 1 test"), std::string::npos) << inner;
        return;
    }
    // Inside: the real screen, 1600 x 1000, framed by openbox.
    COrvDlg::SetWorkAreaForTesting(QRect());
    COrvDlg dlg;
    dlg.OnInitDialog();
    const QRect work = dlg.WorkArea();
    ASSERT_EQ(work, QRect(0, 0, 1600, 1000));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // The window manager frames the window; then the frame covers the work area.
    ORV_WAIT(dlg.frameGeometry() != dlg.geometry(), 5000);
    ASSERT_TRUE(dlg.frameGeometry() != dlg.geometry());
    ORV_WAIT(dlg.frameGeometry() == work, 5000);
    ASSERT_EQ(dlg.frameGeometry(), work);
    QTest::qWait(300);
    EXPECT_EQ(dlg.frameGeometry(), work);
    // The X server's own view of the client window.
    const std::string info = RunShell("xwininfo -id " + std::to_string(dlg.winId()));
    const int x = FieldOf(info, "Absolute upper-left X:"), y = FieldOf(info, "Absolute upper-left Y:");
    const int w = FieldOf(info, "Width:"), h = FieldOf(info, "Height:");
    EXPECT_GT(y, 0) << info; // below the title bar
    EXPECT_GE(x, 0) << info;
    EXPECT_LE(x + w, 1600) << info;
    EXPECT_LE(y + h, 1000) << info;
    EXPECT_EQ(w, dlg.width()) << info;
    EXPECT_EQ(h, dlg.height()) << info;
    // The controls are laid out for the client area they got, so the lowest
    // ones are inside the window and on the screen.
    ExpectLayout(dlg, dlg.width(), dlg.height(), "framed");
    for (QWidget* low : {dlg.GetDlgItem(IDC_LIGHT_RETRIEVAL_FAULT), dlg.GetDlgItem(IDC_CAP_RETRIEVAL_FAULT),
                         static_cast<QWidget*>(dlg.m_plotSignal.HSlider())}) {
        const QRect r(low->mapTo(&dlg, QPoint(0, 0)), low->size());
        EXPECT_TRUE(dlg.rect().contains(r)) << r.y() << "+" << r.height() << " in " << dlg.height();
        EXPECT_LE(low->mapToGlobal(QPoint(0, low->height() - 1)).y(), 999);
    }

    // The window manager resizes it: the controls follow.
    dlg.resize(1280, 760);
    ORV_WAIT(dlg.size() == QSize(1280, 760), 5000);
    ASSERT_EQ(dlg.size(), QSize(1280, 760));
    QApplication::processEvents();
    ExpectLayout(dlg, 1280, 760, "after the window manager's resize");
    for (int i = 0; i < 16; ++i) {
        const QRect b(dlg.CommandButton(i)->mapTo(&dlg, QPoint(0, 0)), dlg.CommandButton(i)->size());
        EXPECT_TRUE(dlg.rect().contains(b)) << i;
    }
    dlg.reject();
}
