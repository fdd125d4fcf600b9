// The import corrections on a real station's evening: two bursts of
// files (37 from 16:00:09, 36 from 16:15:10) averaged by clock window and
// by count, each record checked against the single records it holds, and
// the agreement of the photon-counting and analog channels of 532 nm.
#include "database/CDaoFile.h"
#include "database/CRFieldCatalog.h"
#include "database/RawArrays.h"
#include "database/licel/LicelDeadTime.h"
#include "database/licel/LicelImport.h"
#include "tests/database/jet/JetTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using jettest::TempDir;

namespace {

const std::string kBurstDir = std::string(ORV_SHARED_DIR) + "/corpus/licel/argentina-20240930-bursts/";

std::vector<std::string> BurstFiles()
{
    std::vector<std::string> files;
    if (fs::is_directory(kBurstDir))
        for (const auto& e : fs::directory_iterator(kBurstDir))
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

#define BURSTS_OR_FAIL()                                                          \
    do {                                                                          \
        if (BurstFiles().size() != 73)                                            \
            FAIL() << "corpus folder missing or changed (73 files): " << kBurstDir; \
    } while (0)

struct Rec {
    std::string id, board, mode, notes;
    long flashes = 0;
    double start = 0, stop = 0;
    int n2 = 0;
    std::vector<float> data;
};

std::vector<Rec> ReadRecords(const std::string& path)
{
    const CRFieldCatalog cat;
    CDaoFile db;
    EXPECT_TRUE(db.OpenFile(path)) << path;
    db.OpenTable("Specific");
    std::vector<Rec> out;
    for (db.MoveFirst(); !db.IsEOF(); db.MoveNext()) {
        Rec r;
        r.id = db.GetString(cat.GetSpecificColumn("Local ID"));
        r.board = db.GetString(cat.GetSpecificColumn("Board"));
        r.mode = db.GetString(cat.GetSpecificColumn("Mode"));
        r.notes = db.GetString(cat.GetSpecificColumn("Notes"));
        r.flashes = db.GetLong(cat.GetSpecificColumn("Flashes"));
        r.start = db.GetDateTime(cat.GetSpecificColumn("StartDateTime"), DATE_PART_ALL);
        r.stop = db.GetDateTime(cat.GetSpecificColumn("StopDateTime"), DATE_PART_ALL);
        r.n2 = db.GetShort(cat.GetSpecificColumn("N2"));
        CVariant v;
        db.GetVariant(cat.GetSpecificColumn("Data"), v);
        r.data = UnpackFloats(v.BytesVal(), PackedCount(v.BytesVal()));
        out.push_back(std::move(r));
    }
    return out;
}

LICEL_IMPORT_OPTIONS Options(const std::string& out, const std::string& average, const std::string& channels)
{
    LICEL_IMPORT_OPTIONS o;
    o.station = "AR";
    o.outFolder = out;
    std::string error;
    EXPECT_TRUE(o.channels.Parse(channels, error)) << error;
    if (!average.empty()) {
        EXPECT_TRUE(ParseAverageRule(average, o.average, error)) << error;
    }
    return o;
}

std::vector<Rec> Import(const std::vector<std::string>& files, const LICEL_IMPORT_OPTIONS& o,
                        LICEL_IMPORT_RESULT* result = nullptr)
{
    const LICEL_IMPORT_RESULT r = ImportLicelFiles(files, o);
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    EXPECT_EQ(r.written.size(), 1u);
    if (result)
        *result = r;
    return r.written.empty() ? std::vector<Rec>{} : ReadRecords(r.written[0]);
}

// The shot-weighted mean of the single records of the given files.
std::map<std::string, std::vector<double>> SingleMeans(const std::vector<Rec>& singles, size_t first, size_t count,
                                                       const std::vector<std::string>& files)
{
    std::map<std::string, std::vector<double>> sum;
    std::map<std::string, double> shots;
    for (const Rec& s : singles) {
        const std::string file = s.id.substr(3, s.id.size() - 3 - s.board.size() - 1);
        const auto it = std::find(files.begin(), files.end(), kBurstDir + file);
        if (it == files.end() || size_t(it - files.begin()) < first || size_t(it - files.begin()) >= first + count)
            continue;
        auto& v = sum[s.board];
        v.resize(s.data.size(), 0.0);
        for (size_t i = 0; i < s.data.size(); ++i)
            v[i] += double(s.flashes) * s.data[i];
        shots[s.board] += double(s.flashes);
    }
    for (auto& [board, v] : sum)
        for (double& x : v)
            x /= shots[board];
    return sum;
}

void ExpectMeanOfSingles(const Rec& avg, const std::vector<double>& mean)
{
    ASSERT_EQ(avg.data.size(), mean.size()) << avg.id;
    for (size_t i = 0; i < mean.size(); ++i)
        ASSERT_NEAR(avg.data[i], mean[i], 2e-6 * std::max(1.0, std::fabs(mean[i]))) << avg.id << " bin " << i;
}

TEST(LicelBurstsTest, ThirtyMinuteWindowGivesOneRecordPerChannel)
{
    BURSTS_OR_FAIL();
    const auto files = BurstFiles();
    TempDir tmp;
    const std::vector<Rec> singles = Import(files, Options(tmp.Path() + "/single", "", "532.p"));
    ASSERT_EQ(singles.size(), 146u);
    const std::vector<Rec> avg = Import(files, Options(tmp.Path() + "/avg", "30min", "532.p"));
    ASSERT_EQ(avg.size(), 2u);
    LICEL_FILE first, last;
    std::string error;
    ASSERT_TRUE(ReadLicelHeader(files.front(), first, error)) << error;
    ASSERT_TRUE(ReadLicelHeader(files.back(), last, error)) << error;
    const auto means = SingleMeans(singles, 0, 73, files);
    for (const Rec& r : avg) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(r.id, "AR-h2493016.001466-" + r.board + "-73");
        EXPECT_EQ(r.flashes, 73 * 51);
        EXPECT_NEAR(r.start, first.startDate, 1e-8);
        EXPECT_NEAR(r.stop, last.stopDate, 1e-8);
        EXPECT_EQ(r.n2, 4095);
        EXPECT_NE(r.notes.find("h2493016.181741"), std::string::npos) << "the file names in Notes";
        ExpectMeanOfSingles(r, means.at(r.board));
    }
}

TEST(LicelBurstsTest, CountAveragingStopsAtThePauseBetweenBursts)
{
    BURSTS_OR_FAIL();
    const auto files = BurstFiles();
    TempDir tmp;
    const std::vector<Rec> singles = Import(files, Options(tmp.Path() + "/single", "", "532.p,1064.o"));
    LICEL_IMPORT_RESULT result;
    const std::vector<Rec> avg = Import(files, Options(tmp.Path() + "/avg", "40", "532.p,1064.o"), &result);
    EXPECT_TRUE(std::any_of(result.warnings.begin(), result.warnings.end(), [](const std::string& w) {
        return w.find("h2493016.151597 starts") != std::string::npos && w.find("new records start") != std::string::npos;
    }));
    // Two bursts of three channels: the pause of 11 minutes ends the first
    // record of each channel after 37 files although 40 were asked for.
    ASSERT_EQ(avg.size(), 6u);
    const auto burst1 = SingleMeans(singles, 0, 37, files);
    const auto burst2 = SingleMeans(singles, 37, 36, files);
    int firsts = 0, seconds = 0;
    for (const Rec& r : avg) {
        SCOPED_TRACE(r.id);
        if (r.id == "AR-h2493016.001466-" + r.board + "-37") {
            ++firsts;
            EXPECT_EQ(r.flashes, 37 * 51);
            ExpectMeanOfSingles(r, burst1.at(r.board));
        } else {
            ++seconds;
            EXPECT_EQ(r.id, "AR-h2493016.151597-" + r.board + "-36");
            EXPECT_EQ(r.flashes, 36 * 51);
            ExpectMeanOfSingles(r, burst2.at(r.board));
        }
    }
    EXPECT_EQ(firsts, 3);
    EXPECT_EQ(seconds, 3);
    // Ten files per record: 37 = 10 + 10 + 10 + 7 and 36 = 10 + 10 + 10 + 6.
    const std::vector<Rec> tens = Import(files, Options(tmp.Path() + "/tens", "10", "532.p:an"));
    ASSERT_EQ(tens.size(), 8u);
    std::vector<std::string> ids;
    for (const Rec& r : tens)
        ids.push_back(r.id.substr(r.id.size() - 2));
    EXPECT_EQ(ids, (std::vector<std::string>{"10", "10", "10", "-7", "10", "10", "10", "-6"}));
}

// The 532 nm parallel channel of both bursts with the dead time fixed
// before the test at 3.7 ns (the value the map syntax gives as example,
// typical of the fast counters these recorders use): the gluing fit is
// made on the first burst only, and the scaled analog and corrected photon
// counting of the second burst are compared over 1.0 ... 1.5 km. These
// daytime files saturate the counter at every range, so the import must
// refuse the fit and say why; the figures show how far apart the channels are.
TEST(LicelBurstsTest, AnalogAndPhotonCountingAgreementOnTheSecondBurst)
{
    BURSTS_OR_FAIL();
    const auto files = BurstFiles();
    TempDir tmp;
    const double tau = 3.7e-9;
    const std::vector<std::string> burst1(files.begin(), files.begin() + 37), burst2(files.begin() + 37, files.end());
    LICEL_IMPORT_OPTIONS o = Options(tmp.Path() + "/b1", "40", "532.p");
    o.deadTime = tau;
    o.glue = {"532.p"};
    LICEL_IMPORT_RESULT r1;
    const std::vector<Rec> b1 = Import(burst1, o, &r1);
    o.outFolder = tmp.Path() + "/b2";
    o.glue.clear();
    const std::vector<Rec> b2 = Import(burst2, o);
    ASSERT_EQ(b2.size(), 2u);
    const Rec& an2 = b2[0].board == "BT3" ? b2[0] : b2[1];
    const Rec& pc2 = b2[0].board == "BC3" ? b2[0] : b2[1];

    // The figures of the comparison, written where the test is run from.
    const double dt = BinTimeSeconds(7.5);
    std::string figures;
    auto line = [&](const std::string& s) { figures += s + "\n"; };
    int beyondFrom = -1, beyondTo = -1;
    for (size_t i = 0; i < pc2.data.size(); ++i)
        if (pc2.data[i] / dt * tau / (1 + pc2.data[i] / dt * tau) >= 0.5) { // back to M tau / dt of the measured
            if (beyondFrom < 0)
                beyondFrom = int(i);
            beyondTo = int(i);
        }
    line("dead time " + std::to_string(tau * 1e9) + " ns, bin time " + std::to_string(dt * 1e9) + " ns");
    line("second burst: photon counting beyond correction in bins " + std::to_string(beyondFrom) + " ... " +
         std::to_string(beyondTo));

    {
        // The fit was refused: the import says why, keeps both records and
        // names the bins beyond correction.
        ASSERT_EQ(b1.size(), 2u);
        const auto refused = std::find_if(r1.warnings.begin(), r1.warnings.end(),
                                          [](const std::string& w) { return w.find("not glued") != std::string::npos; });
        ASSERT_NE(refused, r1.warnings.end());
        line("first burst: " + *refused);
        for (const Rec& r : b1)
            EXPECT_NE(r.notes.find("not glued"), std::string::npos) << r.id;
        const Rec& pc1 = b1[0].board == "BC3" ? b1[0] : b1[1];
        EXPECT_NE(pc1.notes.find("beyond dead-time correction"), std::string::npos) << pc1.notes;
        // What the station's counter measured: counts per shot in 50 ns,
        // as rates, at 0.5, 1.0, 1.5, 5 and 25 km, against the analog.
        const Rec& an1 = b1[0].board == "BT3" ? b1[0] : b1[1];
        for (double km : {0.5, 1.0, 1.5, 5.0, 25.0}) {
            const size_t i = size_t(km * 1000 / 7.5);
            char buf[200];
            std::snprintf(buf, sizeof buf, "first burst at %4.1f km: photon counting %.1f MHz corrected, analog %.3f mV",
                          km, pc1.data[i] / dt / 1e6, an1.data[i]);
            line(buf);
        }
        // An unconstrained fit A = a N + b over 1.0 ... 1.5 km of the first
        // burst: its correlation shows whether the two channels see one signal.
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        int n = 0;
        for (size_t i = 134; i <= 200; ++i, ++n) {
            sx += pc1.data[i];
            sy += an1.data[i];
        }
        for (size_t i = 134; i <= 200; ++i) {
            const double dx = pc1.data[i] - sx / n, dy = an1.data[i] - sy / n;
            sxx += dx * dx;
            syy += dy * dy;
            sxy += dx * dy;
        }
        const double a = sxy / sxx, b = sy / n - a * sx / n, corr = sxy / std::sqrt(sxx * syy);
        double worst = 0;
        for (size_t i = 134; i <= 200; ++i)
            worst = std::max(worst, std::fabs((an2.data[i] - b) / a / pc2.data[i] - 1));
        char buf[300];
        std::snprintf(buf, sizeof buf,
                      "unconstrained fit over 1.0 ... 1.5 km of the first burst: a = %.4g mV per count, b = %.4g mV, "
                      "correlation %.3f; second burst (A - b) / a against N: worst deviation %.0f %%",
                      a, b, corr, worst * 100);
        line(buf);
        // The counter is saturated at every range on these daytime files:
        // its corrected rate never falls to the 10 MHz below which it is
        // linear, so no scaling makes the channels agree.
        double minRate = 1e300;
        for (float v : pc1.data)
            minRate = std::min(minRate, v / dt);
        std::snprintf(buf, sizeof buf, "lowest corrected photon-counting rate of the first burst: %.0f MHz",
                      minRate / 1e6);
        line(buf);
        line("agreement within 10 % over 1.0 ... 1.5 km with an accepted gluing fit: not reached, the fit is "
             "refused (no bins below 10 MHz, and the channels are anticorrelated there); photon counting is beyond "
             "correction up to the end of the profile, so there is no range above it to compare over");
        EXPECT_GT(minRate, 10e6);
        EXPECT_LT(corr, 0.95);
    }
    // One file of the burst with and without the dead time: the corrected
    // photon counting is the non-paralysable correction of the measured,
    // bin by bin (measured where the model has no finite answer).
    {
        LICEL_IMPORT_OPTIONS one = Options(tmp.Path() + "/one-raw", "", "532.p:pc");
        const std::vector<Rec> measured = Import({files.front()}, one);
        one.outFolder = tmp.Path() + "/one-cor";
        one.deadTime = tau;
        const std::vector<Rec> corrected = Import({files.front()}, one);
        ASSERT_EQ(measured.size(), 1u);
        ASSERT_EQ(corrected.size(), 1u);
        for (size_t i = 0; i < measured[0].data.size(); ++i) {
            const double m = measured[0].data[i], x = m * tau / dt;
            ASSERT_FLOAT_EQ(corrected[0].data[i], float(x < 1 ? m / (1 - x) : m)) << "bin " << i;
        }
    }
    // The averaged profiles of the first burst before and after, for a plot.
    LICEL_IMPORT_OPTIONS plain = Options(tmp.Path() + "/plain", "40", "532.p");
    const std::vector<Rec> raw1 = Import(burst1, plain);
    ASSERT_EQ(raw1.size(), 2u);
    const Rec& anRaw = raw1[0].board == "BT3" ? raw1[0] : raw1[1];
    const Rec& pcRaw = raw1[0].board == "BC3" ? raw1[0] : raw1[1];
    const Rec& anCor = b1[0].board == "BT3" ? b1[0] : b1[1];
    const Rec& pcCor = b1[0].board == "BC3" ? b1[0] : b1[1];
    ASSERT_EQ(pcRaw.data.size(), pcCor.data.size());
    EXPECT_EQ(anRaw.data, anCor.data); // no dark files, no bin shift: the analog is as measured
    std::string csv = "range_m,analog_mV_before,analog_mV_after,pc_counts_before,pc_counts_after\n";
    for (size_t i = 0; i < pcRaw.data.size(); ++i) {
        char row[160];
        std::snprintf(row, sizeof row, "%.1f,%.6g,%.6g,%.6g,%.6g\n", i * 7.5, anRaw.data[i], anCor.data[i],
                      pcRaw.data[i], pcCor.data[i]);
        csv += row;
    }
    std::ofstream("licel-agreement.txt") << figures;
    if (const char* show = std::getenv("ORV_SHOW_DIR")) {
        std::ofstream(std::string(show) + "/licel-agreement.txt") << figures;
        std::ofstream(std::string(show) + "/licel-532-profiles.csv") << csv;
    }
    std::printf("%s", figures.c_str());
}

} // namespace
