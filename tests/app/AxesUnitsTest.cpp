// Axes in units: the x tick and cursor texts at a known Step and Zenith in
// bins, range and height, the y texts undoing the normalization, the left
// column's units, and the choice kept in plot.ini (bins by default).
#include "tests/support/MainWindowTest.h"

#include <QMenu>
#include <fstream>
#include <sstream>

namespace {
class AxesUnitsTest : public MainWindowTest {
protected:
    QString TickText(CPlotter& plot, int code, int bin)
    {
        dlg->OnPlotterNotify(code, bin);
        return plot.GetLabelText();
    }
};
} // namespace

TEST_F(AxesUnitsTest, TickTextsAtAKnownStepAndZenith)
{
    Load(Sample());
    EXPECT_EQ(dlg->AxesUnits(), CPlotter::AXES_BINS) << "bins unless chosen";
    // Record 10 (row 11) looks 30 degrees off the zenith; Step 7.5 m.
    Select(11);
    ASSERT_FLOAT_EQ(dlg->m_currentParams.Zenith, 30.0f);
    ASSERT_FLOAT_EQ(dlg->m_currentParams.Step, 7.5f);
    struct Case {
        int mode;
        int bin;
        const char* text;
        const char* title;
    };
    const Case cases[] = {
        {CPlotter::AXES_BINS, 400, "400", "bins"},
        {CPlotter::AXES_RANGE, 400, "3.00", "range, km"},
        {CPlotter::AXES_RANGE, 1333, "10.00", "range, km"},
        {CPlotter::AXES_HEIGHT, 400, "2.60", "height above the station, km"}, // 3 km x cos 30
        {CPlotter::AXES_HEIGHT, 4000, "25.98", "height above the station, km"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dlg->SetAxesUnits(c.mode);
        EXPECT_EQ(TickText(dlg->m_plotSignal, PN_SIG_TICK_LABEL, c.bin), c.text);
        EXPECT_EQ(TickText(dlg->m_plotBackscatter, PN_BSC_TICK_LABEL, c.bin), c.text);
        EXPECT_EQ(dlg->AxisText(c.bin), c.text);
    }
    // The cursor's label and readouts: range 3 km, height a.s.l. 2.598 + 0.2 km.
    dlg->SetAxesUnits(CPlotter::AXES_RANGE);
    dlg->OnPlotterNotify(PN_SIG_CURSOR, 400);
    EXPECT_EQ(dlg->m_plotSignal.GetLabelText(), "3.00");
    EXPECT_EQ(Label(IDC_VAL_DISTANCE), "3.000 km");
    EXPECT_EQ(Label(IDC_VAL_HEIGHT), "2.798 km");
    EXPECT_EQ(Label(IDC_CAP_ERROR), "error, 1/(m sr)");
    dlg->SetAxesUnits(CPlotter::AXES_BINS);
    EXPECT_EQ(Label(IDC_VAL_DISTANCE), "3.000") << "the unit goes with the option";
    EXPECT_EQ(Label(IDC_CAP_ERROR), "error");

    // The y texts: a plot value times the plot's scale (the normalization undone).
    dlg->SetAxesUnits(CPlotter::AXES_HEIGHT);
    dlg->m_plotBackscatter.SetScale(2.0e-6);
    EXPECT_EQ(dlg->m_plotBackscatter.yTickText(0.5), "1.00e-06");
    const int i = dlg->m_plotSignal.FindSeries(0);
    ASSERT_NE(i, CPlotter::kAbsent);
    const double s = dlg->m_plotSignal.SeriesAt(i)->SignalScale(dlg->m_plotSignal.GetNormalization(),
                                                                  dlg->m_plotSignal.GetYDataRange().high);
    EXPECT_EQ(dlg->m_plotSignal.yTickText(3.0), QString::asprintf("%.2e", 3.0 * s));
    EXPECT_TRUE(dlg->m_plotSignal.yUnitText.endsWith("mV \u00b7 m sr")) << "the sample's records are analog";
}

TEST_F(AxesUnitsTest, TheChoiceIsKeptInPlotIniAndOfferedInTheInfoBarMenu)
{
    QMenu menu;
    dlg->AddViewActions(&menu);
    QMenu* axes = nullptr;
    for (QAction* a : menu.actions())
        if (a->text() == "Axes")
            axes = a->menu();
    ASSERT_TRUE(axes);
    ASSERT_EQ(axes->actions().size(), 3);
    EXPECT_TRUE(axes->actions()[0]->isChecked());
    axes->actions()[1]->trigger();
    QApplication::processEvents();
    EXPECT_EQ(dlg->AxesUnits(), CPlotter::AXES_RANGE);
    EXPECT_EQ(dlg->m_plotSignal.GetAxesUnits(), CPlotter::AXES_RANGE);
    dlg.reset(); // the program ends
    std::ifstream in(dir / "plot.ini");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("AXES_UNITS=1"), std::string::npos) << text.str();
    OpenWindow();
    EXPECT_EQ(dlg->AxesUnits(), CPlotter::AXES_RANGE) << "the next start keeps it";
    EXPECT_EQ(dlg->m_plotSignal.GetAxesUnits(), CPlotter::AXES_RANGE);
}
