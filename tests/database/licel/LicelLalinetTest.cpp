// From Licel file to aerosol extinction: the LALINET synthetic signals,
// packed as Licel files, imported into a raw database, read back and
// prepared as the window does for a selected record, and inverted with the
// Fernald library; the result is compared with the case's solution, which
// others wrote.
#include "database/CDaoFile.h"
#include "database/CRFieldCatalog.h"
#include "database/RawArrays.h"
#include "database/licel/LicelImport.h"
#include "database/licel/LicelSignal.h"
#include "retrieval/MolecularOptics.h"
#include "retrieval/SignalPrep.h"
#include "tests/database/jet/JetTestUtil.h"
#include "tests/proclib/ProcLibKit.h"
#include "tests/support/NumberTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

const std::string kLicel = std::string(ORV_SHARED_DIR) + "/corpus/licel/lalinet-synthetic/";
const std::string kSolution = std::string(ORV_SHARED_DIR) + "/corpus/lalinet/";

// Air density (kg m^-3) at height h from the solution's pressure (hPa) and
// temperature (deg C) given at its altitudes: rho = P / (R_air T), P and T
// interpolated linearly in height, held constant outside the table.
class SolutionAtmosphere {
public:
    explicit SolutionAtmosphere(const std::vector<std::vector<double>>& sol) : m_sol(sol) {}
    double Density(double h) const
    {
        const size_t n = m_sol.size();
        auto at = [&](size_t i) { return std::pair(m_sol[i][0] * 100.0, m_sol[i][1] + 273.15); };
        std::pair<double, double> pt;
        if (h <= m_sol[0][6])
            pt = at(0);
        else if (h >= m_sol[n - 1][6])
            pt = at(n - 1);
        else {
            size_t i = 0;
            while (m_sol[i + 1][6] < h)
                ++i;
            const double t = (h - m_sol[i][6]) / (m_sol[i + 1][6] - m_sol[i][6]);
            pt = {at(i).first + t * (at(i + 1).first - at(i).first),
                  at(i).second + t * (at(i + 1).second - at(i).second)};
        }
        return pt.first / (kAirGasConstant * pt.second);
    }

private:
    const std::vector<std::vector<double>>& m_sol;
};

struct HolgerCase {
    const char* name;   // holger-poisson-S1k-bgN without extension
    double background;  // nominal background of the text file's signal (its scale)
    double worst;       // largest relative deviation allowed over 0.45 ... 1.45 km
};

class LicelLalinetTest : public ::testing::TestWithParam<HolgerCase> {};

TEST_P(LicelLalinetTest, ImportedSignalGivesTheSolutionsExtinction)
{
    const HolgerCase c = GetParam();
    const std::string licel = kLicel + c.name + ".licel";
    const std::string text = kSolution + c.name + ".txt";
    if (!fs::exists(licel) || !fs::exists(text) || !fs::exists(kSolution + "355_lalinet_solution.txt"))
        GTEST_SKIP() << "corpus files missing";
    const orvtest::ProcLib& lib = orvtest::LoadProcLib("fernald");
    ASSERT_TRUE(lib.Ok()) << lib.path;

    // 1. Import the 355 nm channel.
    jettest::TempDir tmp;
    LICEL_IMPORT_OPTIONS o;
    o.station = "LA";
    o.outFolder = tmp.Path();
    std::string error;
    ASSERT_TRUE(o.channels.Parse("355.o", error)) << error;
    const LICEL_IMPORT_RESULT r = ImportLicelFiles({licel}, o);
    ASSERT_TRUE(r.errors.empty()) << r.errors.front();
    ASSERT_EQ(r.written.size(), 1u);
    EXPECT_EQ(fs::path(r.written[0]).filename().string(), "LA2008#05_01.mdb");

    // 2. Read the record as the window reads a selected record.
    const CRFieldCatalog cat;
    CDaoFile db;
    ASSERT_TRUE(db.OpenFile(r.written[0]));
    db.OpenTable("Specific");
    ASSERT_EQ(db.GetRecordCount(), 1);
    db.MoveFirst();
    auto column = [&](const char* key) { return cat.GetSpecificColumn(key); };
    RAW_RECORD_FIELDS raw;
    raw.step = db.GetFloat(column("Step"));
    raw.lambda = db.GetFloat(column("Lambda"));
    raw.zenith = db.GetFloat(column("Zenith"));
    raw.altitude = db.GetFloat(column("Altitude"));
    raw.flashes = int32_t(db.GetLong(column("Flashes")));
    raw.bckgr = db.GetFloat(column("BckGr"));
    raw.n1 = db.GetShort(column("N1"));
    raw.n2 = db.GetShort(column("N2"));
    raw.joined = db.GetString(column("Joined"));
    CVariant data;
    db.GetVariant(column("Data"), data);
    EXPECT_EQ(raw.flashes, 301);
    EXPECT_DOUBLE_EQ(raw.step, 15.0);
    EXPECT_DOUBLE_EQ(raw.lambda, 355.0);
    ASSERT_EQ(raw.n2, 1004);

    // The text file holds the same signal on another scale: k = Licel sum /
    // text value, so the nominal background in mV per shot is
    // AnalogMillivolts(k x background). The far-range mean of the importer
    // is larger (the last bins still hold molecular signal), so the
    // operator's "Base" cell takes the difference, as at a real station.
    LICEL_FILE f;
    ASSERT_TRUE(ReadLicelFile(licel, f, error)) << error;
    const auto sig = ReadNumberTable(text);
    ASSERT_EQ(sig.size(), 1005u);
    double sumLicel = 0, sumText = 0;
    for (size_t i = 0; i < sig.size(); ++i) {
        sumLicel += f.datasets[0].raw[i];
        sumText += sig[i][1];
    }
    const double k = sumLicel / sumText;
    const double nominal = c.background * k * 500.0 / (4096.0 * 301.0);
    const double base = raw.bckgr - nominal;
    std::printf("%s: BckGr %.6g mV (far-range mean), nominal background %.6g mV, Base %.6g\n", c.name, raw.bckgr,
                nominal, base);
    EXPECT_GT(raw.bckgr, nominal) << "the last bins hold signal above the background";

    // 3. Parameters and preparation.
    const int left = 27, right = 866, ref = 799; // 405 m, 12 990 m, 11 985 m
    _PARAM p = orvtest::DefaultBlock();
    const _PARAM defaults = p;
    FillRecordParams(p, defaults, raw, [&](const char* caption) -> std::string {
        const std::string c2 = caption;
        if (c2 == "Left")
            return std::to_string(left);
        if (c2 == "Right")
            return std::to_string(right);
        if (c2 == "RD1")
            return "0";
        if (c2 == "RD2")
            return "1004";
        if (c2 == "Base") {
            char t[40];
            std::snprintf(t, sizeof t, "%.12g", base);
            return std::string(t);
        }
        if (c2 == "Nonsync" || c2 == "Sync")
            return "1";
        return "0";
    });
    EXPECT_EQ(p.Flashes, 301);
    EXPECT_NEAR(p.Background, nominal, 1e-6 * nominal);
    p.nr = ref;
    p.p = 28.0;
    p.w_p = 0.5;
    const auto sol = ReadNumberTable(kSolution + "355_lalinet_solution.txt");
    ASSERT_GE(sol.size(), 1005u);
    const SolutionAtmosphere atm(sol);
    // The receiver's filter width that gives the solution's molecular
    // lidar ratio of 8.506 sr at 355 nm (it comes from Config_ID.xls at a
    // station).
    double lo = 0, hi = 20;
    for (int it = 0; it < 60; ++it) {
        const double mid = 0.5 * (lo + hi);
        (MolecularLidarRatio(355.0, mid) > 8.5057 ? lo : hi) = mid;
    }
    p.FilterWidth = 0.5 * (lo + hi);
    std::vector<float> D = UnpackFloats(data.BytesVal(), 1005);
    SmoothRawData(D, SmoothingOf(p));
    orvtest::Call call;
    call.prm = p;
    call.Allocate();
    ComputePreparedSeries(call.prm, D, call.signal, call.molecular, [&](double h) { return atm.Density(h); });
    EXPECT_NEAR(call.prm.MolLidarRatio, 8.5057, 1e-4);
    // The reference: the solution's backscatter ratio there.
    call.prm.br = sol[size_t(ref)][3] / 28.0;

    // 4. The Fernald library, on the prepared series as they are and on
    // the same series corrected for the range convention: the program
    // ranges bin i at i dz, while the file's bins are centred at
    // (i + 1/2) dz (7.5, 22.5, ... m); the correction multiplies the
    // prepared signal by ((i + 1/2) / i)^2, so that P z^2 is the file's.
    orvtest::Call fixed = call;
    for (size_t i = 0; i < fixed.signal.size(); ++i)
        fixed.signal[i] = i == 0 ? 0.0 : fixed.signal[i] * std::pow((i + 0.5) / double(i), 2);
    struct Deviation {
        double worst = 0, mean = 0;
    };
    auto invert = [&](orvtest::Call& cl) {
        Deviation d;
        cl.Run(lib);
        EXPECT_EQ(cl.prm.BadParameters, 0);
        EXPECT_EQ(cl.prm.RetrievalFault, 0);
        int n = 0;
        for (int i = left; i <= right; ++i) {
            const double z = sig[size_t(i)][0];
            if (z < 450.0 || z > 1450.0)
                continue;
            const double alpha = cl.LidarRatio(i) * cl.Backscatter(i);
            const double truth = sol[size_t(i)][3];
            const double rel = (alpha - truth) / truth;
            d.worst = std::max(d.worst, std::fabs(rel));
            d.mean += rel;
            ++n;
        }
        EXPECT_GT(n, 60);
        d.mean /= std::max(n, 1);
        return d;
    };
    const Deviation asIs = invert(call);
    const Deviation withFix = invert(fixed);
    std::printf("%s: aerosol extinction over 0.45-1.45 km against the solution: as prepared mean %+.4f worst "
                "%.4f; with the half-bin range correction mean %+.4f worst %.4f\n",
                c.name, asIs.mean, asIs.worst, withFix.mean, withFix.worst);
    RecordProperty("worst_as_prepared", std::to_string(asIs.worst));
    RecordProperty("worst_range_corrected", std::to_string(withFix.worst));
    EXPECT_LE(withFix.worst, c.worst);
    // Without the correction the deviation is the half-bin offset's,
    // falling off as 1/z: about 1.5 % at 0.45 km.
    EXPECT_LE(asIs.worst, 0.02);
    EXPECT_LT(std::fabs(asIs.mean), 0.01);
}

void PrintTo(const HolgerCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Files, LicelLalinetTest,
                         ::testing::Values(HolgerCase{"holger-poisson-S1k-bg1e0", 1e3, 0.01},
                                           HolgerCase{"holger-poisson-S1k-bg1e2", 1e5, 0.01},
                                           HolgerCase{"holger-poisson-S1k-bg1e4", 1e7, 0.02}),
                         [](const ::testing::TestParamInfo<HolgerCase>& i) {
                             std::string s = i.param.name;
                             for (char& ch : s)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return s;
                         });

} // namespace
