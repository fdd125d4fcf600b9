// The left column of the main window at several window heights: its
// captions, readouts, the normalization trackbar and the two lights never
// overlap and stay inside the column; a window tall enough keeps the usual
// places.
#include "tests/support/MainWindowTest.h"

#include <QSlider>

namespace {

class LeftColumnTest : public MainWindowTest {};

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

TEST_F(LeftColumnTest, NothingOverlapsFromTallToLowWindows)
{
    Load(Sample());
    for (int h : {1000, 800, 761, 700, 650, 625, 600}) {
        SCOPED_TRACE(h);
        dlg->resize(1000, h);
        QApplication::processEvents();
        ASSERT_EQ(dlg->height(), h);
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
        if (h >= 761) {
            // The usual places.
            EXPECT_EQ(dlg->GetDlgItem(IDC_VAL_DISTANCE)->y(), 100);
            EXPECT_EQ(dlg->GetDlgItem(IDC_CAP_NORMALIZATION)->y(), 640);
        }
    }
}
