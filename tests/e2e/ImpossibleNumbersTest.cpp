// Records whose numbers no measurement can have: the window shows them in
// the table, but selecting or marking one says which field and value are
// wrong, clears the previous record's curve and readouts and prepares
// nothing, so no processing library ever sees it.
#include "tests/support/MainWindowTest.h"

#include <cmath>
#include <limits>

namespace {

struct Odd {
    const char* field;
    double value;
    const char* says; // part of the message
};

void PrintTo(const Odd& o, std::ostream* os) { *os << o.field << " = " << o.value; }

class ImpossibleNumbersTest : public MainWindowTest, public ::testing::WithParamInterface<Odd> {};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST_P(ImpossibleNumbersTest, SelectingOrMarkingShowsTheFieldAndPreparesNothing)
{
    const Odd& odd = GetParam();
    RAW_SAMPLE_OPTIONS o;
    o.records = 6;
    o.oddRecord = 2; // grid row 3
    o.oddColumn = odd.field;
    o.oddValue = odd.value;
    Load(Sample(kSampleFileName, o));
    ASSERT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    // Row 1 is selected and shows its curve and readouts.
    ASSERT_NE(dlg->m_plotSignal.FindSeries(0), CPlotter::kAbsent);
    dlg->OnPlotterNotify(PN_SIG_CURSOR, 100);
    ASSERT_NE(Label(IDC_VAL_DISTANCE), "N/A");

    Select(3);
    ASSERT_EQ(prompter.messages.size(), 1u) << AllMessages().toStdString();
    EXPECT_TRUE(LastBody().contains(odd.field)) << LastBody().toStdString();
    EXPECT_TRUE(LastBody().contains(odd.says)) << LastBody().toStdString();
    EXPECT_EQ(dlg->m_plotSignal.FindSeries(0), CPlotter::kAbsent) << "the previous curve stays";
    EXPECT_EQ(Label(IDC_VAL_DISTANCE), "N/A");
    EXPECT_EQ(Label(IDC_VAL_RAW_VALUE), "N/A");
    // The cursor readout says nothing impossible either.
    dlg->OnPlotterNotify(PN_SIG_CURSOR, 100);
    EXPECT_FALSE(Label(IDC_VAL_DISTANCE).contains("nan")) << Label(IDC_VAL_DISTANCE).toStdString();

    // Marking it is refused: no entry, the mark goes.
    prompter.messages.clear();
    Type(3, "Mark", "1");
    EXPECT_TRUE(dlg->m_entries.empty());
    EXPECT_EQ(Cell(3, "Mark"), "");
    EXPECT_TRUE(LastBody().contains(odd.field)) << AllMessages().toStdString();

    // The records around it are still fine.
    prompter.messages.clear();
    Mark(2, 1);
    EXPECT_EQ(dlg->m_entries.size(), 1u);
    EXPECT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ImpossibleNumbersTest,
    ::testing::Values(Odd{"Step", kNaN, "not a finite number"}, Odd{"Step", kInf, "not a finite number"},
                      Odd{"Step", 0.0, "must be above 0"}, Odd{"Step", -7.5, "must be above 0"},
                      Odd{"Lambda", 0.0, "must be above 0"}, Odd{"Lambda", kNaN, "not a finite number"},
                      Odd{"Zenith", kNaN, "not a finite number"}, Odd{"Latitude", kNaN, "not a finite number"},
                      Odd{"BckGr", kNaN, "not a finite number"},
                      Odd{"Date", 1e12, "outside the years 100 to 9999"}),
    [](const ::testing::TestParamInfo<Odd>& info) {
        std::string v = std::isnan(info.param.value)   ? "NaN"
                        : std::isinf(info.param.value) ? "Infinity"
                        : info.param.value == 0        ? "Zero"
                        : info.param.value < 0         ? "Negative"
                                                       : "Huge";
        return std::string(info.param.field) + v;
    });

class WideRecordTest : public MainWindowTest {};

// 65 536 bins from -32768: bins 0 ... 32767 are shown, with a word.
TEST_F(WideRecordTest, BinsBeforeTheFirstGateAreDroppedWithAWord)
{
    RAW_SAMPLE_OPTIONS o;
    o.records = 4;
    o.maxBins = 2000;
    o.oddRecord = 2;
    o.oddColumn = "N1";
    o.oddValue = -32768;
    Load(Sample(kSampleFileName, o));
    prompter.messages.clear();
    Select(3);
    ASSERT_EQ(prompter.messages.size(), 1u) << AllMessages().toStdString();
    EXPECT_TRUE(LastBody().contains("bins 0 to")) << LastBody().toStdString();
    EXPECT_EQ(dlg->m_currentParams.N1, 0);
    EXPECT_EQ(dlg->m_plotSignal.GetSeriesBinRange(0).low, 0);
    // Marked, it prepares and processes from bin 0 like any record.
    Type(3, "Mark", "1");
    ASSERT_EQ(dlg->m_entries.size(), 1u);
    EXPECT_EQ(dlg->m_entries[0]->param.N1, 0);
    EXPECT_EQ(dlg->m_entries[0]->signal.size(), size_t(dlg->m_entries[0]->param.N2 + 1));
}

} // namespace
