// Start-up, layout and shut-down of the real main dialog, offscreen, in a
// temporary program folder.
#include "app/COrvDlg.h"
#include "tests/support/ProgramFolderTest.h"
#include "base/CIniEx.h"
#include "base/ProgramFolder.h"
#include "ui/kit/CPrompter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSlider>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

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
    } cases[] = {{"250", 100}, {"0", 1}, {"-5", 1}, {"73", 73}, {"abc", 1}};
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
    for (Qt::Key k : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Delete}) {
        QTest::keyClick(&dlg, k);
        QTest::keyClick(dlg.CommandButton(0), k);
        QTest::keyClick(dlg.m_sliderNorm, k);
    }
    QApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(fs::exists(dir / "prm.ini"));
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
