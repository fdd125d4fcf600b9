// The left column of the main window at several window heights: its
// captions, readouts, the normalization trackbar and the two lights never
// overlap and stay inside the column; a window tall enough keeps the usual
// places.
#include "tests/support/MainWindowTest.h"

#include <QSlider>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

class LeftColumnTest : public MainWindowTest {};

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

const int kColumnIds[] = {
    IDC_CAP_DISTANCE,       IDC_VAL_DISTANCE,          IDC_CAP_HEIGHT,          IDC_VAL_HEIGHT,
    IDC_CAP_RAW_VALUE,      IDC_VAL_RAW_VALUE,         IDC_CAP_BACKSCATTERING,  IDC_VAL_BACKSCATTERING,
    IDC_CAP_ERROR,          IDC_VAL_ERROR,             IDC_CAP_INTEGRAL,        IDC_VAL_INTEGRAL,
    IDC_CAP_OPTICAL_THICKNESS, IDC_VAL_OPTICAL_THICKNESS, IDC_CAP_DIVERGENCE,    IDC_VAL_DIVERGENCE,
    IDC_CAP_LIDAR_RATIO,    IDC_VAL_LIDAR_RATIO,       IDC_CAP_REF_BACKSCATTERING, IDC_VAL_REF_BACKSCATTERING,
    IDC_CAP_NORMALIZATION,  IDC_NORMALIZATION,         IDC_LIGHT_BAD_PARAMS,    IDC_CAP_BAD_PARAMS,
    IDC_LIGHT_RETRIEVAL_FAULT, IDC_CAP_RETRIEVAL_FAULT,
};

} // namespace

// The column's controls: visible, inside the column's height, apart.
void ExpectColumnApart(COrvDlg* dlg)
{
    {
        const QRect panel = dlg->GetDlgItem(IDC_LEFT_PANEL)->geometry();
        std::vector<std::pair<int, QRect>> rects;
        for (int id : kColumnIds) {
            QWidget* w = dlg->GetDlgItem(id);
            ASSERT_TRUE(w) << id;
            EXPECT_TRUE(w->isVisible()) << id;
            // Within the column's height (the lights' captions reach past its
            // right edge, as they always have).
            EXPECT_GE(w->geometry().top(), panel.top()) << id;
            EXPECT_LE(w->geometry().bottom(), panel.bottom()) << id;
            EXPECT_GE(w->geometry().left(), panel.left()) << id;
            rects.emplace_back(id, w->geometry());
        }
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j)
                EXPECT_FALSE(rects[i].second.intersects(rects[j].second))
                    << rects[i].first << " overlaps " << rects[j].first;
    }
}

TEST_F(LeftColumnTest, NothingOverlapsFromTallToLowWindows)
{
    Load(Sample());
    for (int h : {1000, 800, 760, 753, 752, 700, 650, 625, 600}) {
        SCOPED_TRACE(h);
        dlg->resize(1000, h);
        QApplication::processEvents();
        ASSERT_EQ(dlg->height(), h);
        ExpectColumnApart(dlg.get());
        if (h >= 753) {
            // The usual places.
            EXPECT_EQ(dlg->GetDlgItem(IDC_VAL_DISTANCE)->y(), 100);
            EXPECT_EQ(dlg->GetDlgItem(IDC_CAP_NORMALIZATION)->y(), 640);
        }
    }
}

// On a 1000 x 650 screen under a window manager (Xvfb and openbox) the
// framed window fits the screen and its column stays apart. The test starts
// itself again there.
TEST_F(LeftColumnTest, At1000x650UnderAWindowManager)
{
    if (!qEnvironmentVariableIsSet("ORV_WM_INNER")) {
        const bool haveTools =
            RunShell("for t in xvfb-run openbox import; do command -v $t >/dev/null || echo missing; done").empty();
        if (!haveTools) {
            if (qEnvironmentVariableIsSet("ORV_REQUIRE_ORACLES"))
                FAIL() << "xvfb-run, openbox or import is missing";
            GTEST_SKIP() << "xvfb-run, openbox or import is missing";
        }
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string log = (dir / "inner.log").string();
        const std::string command =
            "xvfb-run -a -s '-screen 0 1000x650x24' sh -c '"
            "openbox --sm-disable >/dev/null 2>&1 & wm=$!; sleep 1; "
            "ORV_WM_INNER=1 QT_QPA_PLATFORM=xcb \"" + self +
            "\" --gtest_filter=LeftColumnTest.At1000x650UnderAWindowManager; rc=$?; "
            "kill $wm; exit $rc' >\"" + log + "\" 2>&1; echo rc=$?";
        const std::string result = RunShell(command);
        std::ifstream in(log);
        std::stringstream inner;
        inner << in.rdbuf();
        EXPECT_NE(result.find("rc=0"), std::string::npos) << inner.str();
        EXPECT_NE(inner.str().find("[  PASSED  ] 1 test"), std::string::npos) << inner.str();
        return;
    }
    // Inside: the real screen, framed by openbox.
    dlg.reset();
    COrvDlg::SetWorkAreaForTesting(QRect());
    OpenWindow();
    ASSERT_EQ(dlg->WorkArea(), QRect(0, 0, 1000, 650));
    (void)QTest::qWaitFor([&] { return dlg->frameGeometry() != dlg->geometry(); }, 5000);
    ASSERT_NE(dlg->frameGeometry(), dlg->geometry()) << "no window manager frame";
    (void)QTest::qWaitFor([&] { return dlg->frameGeometry() == dlg->WorkArea(); }, 5000);
    EXPECT_EQ(dlg->frameGeometry(), dlg->WorkArea());
    EXPECT_LT(dlg->height(), 650);
    Load(Sample());
    QTest::qWait(300);
    ExpectColumnApart(dlg.get());
    // The trackbar and the lights on the screen.
    for (QWidget* w : {dlg->GetDlgItem(IDC_NORMALIZATION), dlg->GetDlgItem(IDC_LIGHT_RETRIEVAL_FAULT)})
        EXPECT_LE(w->mapToGlobal(QPoint(0, w->height() - 1)).y(), 649);
    if (const char* out = std::getenv("ORV_SHOT_DIR"))
        RunShell(std::string("import -window root '") + out + "/left-column-1000x650-openbox.png' 2>/dev/null");
}
