// The window saves processed records; while it still holds its month's
// results file, orv-results exports that file as netCDF, and Python's
// netCDF4 reads there the curves the window plotted (as float32), with the
// heights documented for the results database.
#include "tests/support/MainWindowTest.h"

#include "retrieval/ResultsRow.h"
#include "tests/database/jet/JetTestUtil.h"
#include "tests/support/RunCommand.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

class ResultsExportTest : public MainWindowTest {};

// Each curve is copied from the plot before saving, then compared with what comes back through the
// exporter and the Python reader. Exact equality works because both sides are rounded to float32.
TEST_F(ResultsExportTest, TheWindowsSavedCurvesAreWhatTheNetcdfExportHolds)
{
    Load(Sample());
    LoadLib(LibPath("klett"));
    ASSERT_TRUE(dlg->m_bLibLoaded) << AllMessages().toStdString();
    const int rowsToSave[] = {1, 2, 4};
    // Marks count up in row order, so rows 1, 2 and 4 get marks 1, 2 and 3.
    int n = 1;
    for (int row : rowsToSave)
        Mark(row, n++);
    Press("Process");
    ASSERT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    struct Curve {
        std::vector<float> backscatter, error;
        double step, zenith;
        int left;
    };
    // Copied before Save DB, because a successful save empties the window's entries, and Left,
    // Right, Step and Zenith are read from them.
    std::vector<Curve> curves;
    for (int row : rowsToSave) {
        const _PARAM_ENTRY* e = dlg->FindEntryByRow(row);
        ASSERT_TRUE(e && e->bProcessed);
        Curve c{{}, {}, e->param.Step, e->param.Zenith, e->param.Left};
        // Both ends count: Left 10 and Right 12 give three values.
        for (int b = e->param.Left; b <= e->param.Right; ++b) {
            // The plot keys its series by table row plus an offset: row 4 has its backscatter
            // under 10004 and its error under 20004.
            c.backscatter.push_back(float(dlg->m_plotBackscatter.GetSeriesValue(row + 10000, b)));
            c.error.push_back(float(dlg->m_plotBackscatter.GetSeriesValue(row + 20000, b)));
        }
        curves.push_back(std::move(c));
    }
    Press("Save DB");
    const std::string results =
        (dir / (FormatResultsNameNow(dlg->m_managerLocation.toStdString(), dlg->m_executiveId) + ".mdb")).string();

    // The window is still open and holds the file exclusively.
    const std::string nc = (dir / "saved.nc").string();
    const RunResult ex = RunCommand(jettest::Shell(std::string(ORV_PROGRAM_DIR) + "/orv-results") + " export --netcdf " +
                                    jettest::Shell(nc) + " " + jettest::Shell(results) + " 2>&1");
    ASSERT_EQ(ex.status, 0) << ex.out;
    const RunResult header = RunCommand("ncdump -h " + jettest::Shell(nc));
    ASSERT_EQ(header.status, 0) << "ncdump is required (netcdf-bin)";
    EXPECT_NE(header.out.find("profile = 3 ;"), std::string::npos) << header.out;

    const std::string dump = (dir / "dump.bin").string();
    const RunResult py = RunCommand("/usr/bin/python3 " +
                                    jettest::Shell(std::string(ORV_SOURCE_DIR) + "/tests/tools/results/read_netcdf.py") +
                                    " " + jettest::Shell(nc) + " " + jettest::Shell(dump));
    ASSERT_EQ(py.status, 0) << "python3-netcdf4 is required: " << py.out;
    std::ifstream in(dump, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    size_t at = 0;
    // Reads the next count floats and moves on. On a short dump it returns zeros but still
    // advances, so the final size check fails too.
    auto take = [&](size_t count) {
        std::vector<float> v(count);
        if (at + 4 * count <= bytes.size())
            std::memcpy(v.data(), bytes.data() + at, 4 * count);
        at += 4 * count;
        return v;
    };
    // For each profile, in the order of rowsToSave, the dump holds an int32 level count, then five
    // float32 arrays of that length: 4 + 20 * levels bytes.
    for (size_t i = 0; i < curves.size(); ++i) {
        SCOPED_TRACE(i);
        const Curve& c = curves[i];
        int32_t levels = -1;
        ASSERT_LE(at + 4, bytes.size());
        std::memcpy(&levels, bytes.data() + at, 4);
        at += 4;
        // Must stop the test on a mismatch: a count of -1 would turn into a huge size in the reads
        // below.
        ASSERT_EQ(size_t(levels), c.backscatter.size());
        EXPECT_EQ(take(size_t(levels)), c.backscatter);
        EXPECT_EQ(take(size_t(levels)), c.error);
        // Not compared, but it must be consumed or range would start in the wrong array.
        take(size_t(levels));   // the lidar ratio
        const std::vector<float> range = take(size_t(levels)), height = take(size_t(levels));
        for (size_t j = 0; j < size_t(levels); j += 101) {
            // Step goes through float first, to match the precision of a stored float32. With left
            // 10, j 101 is bin 111, at 111 steps.
            const double r = (c.left + double(j)) * double(float(c.step));
            EXPECT_EQ(range[j], float(r));
            // Height is the vertical part of the range, with no station altitude added: at zenith
            // 60 it is half the range.
            EXPECT_EQ(height[j], float(r * std::cos(double(float(c.zenith)) * M_PI / 180)));
        }
    }
    // Leftover bytes would mean an extra profile or longer arrays.
    EXPECT_EQ(at, bytes.size());
}

} // namespace
