// The quicklook of a generated raw database with a layer put into a few
// records: where the layer lands in height and time, the records' places in
// the picture (gaps between them), the channel choice, records without
// usable bins, and reading beside a holder of the file's exclusive lock.
#include "database/CDaoFile.h"
#include "retrieval/Quicklook.h"
#include "tools/make-raw-sample/RawSample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <cmath>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr double kStep = 7.5;
// The layer: bins 395 ... 405 (about 3 km of range) in these records.
const std::set<int> kLayered = {8, 10, 12};
constexpr int kLayerLow = 395, kLayerHigh = 405;

class QuicklookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("orv-quicklook-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = (dir / "MS1004#15.mdb").string();
        RAW_SAMPLE_OPTIONS o;
        o.records = 40;
        o.withRealSignals = false; // counts fall off smoothly: background + 1000 / (1 + i)
        o.swappedBinsRecord = 16;  // N1 > N2: nothing to show
        o.shortDataRecord = 18;    // half of its counts stored
        o.shapeCounts = [](int record, int n1, std::vector<float>& counts) {
            if (!kLayered.count(record))
                return;
            for (int b = kLayerLow; b <= kLayerHigh; ++b)
                counts[size_t(b - n1)] += 1000.0f;
        };
        WriteRawSample(path, o);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The height row of a column's largest value.
    static int HeightRowOfMaximum(const QUICKLOOK_DATA& d, size_t column)
    {
        int best = -1;
        float max = 0;
        for (int j = 0; j < d.rows; ++j)
            if (!std::isnan(d.At(column, j)) && d.At(column, j) > max) {
                max = d.At(column, j);
                best = j;
            }
        return best;
    }
    static QUICKLOOK_CHANNEL Green() { return {532.0f, 1, "PMT"}; }

    fs::path dir;
    std::string path;
};

} // namespace

TEST_F(QuicklookTest, LayerAppearsAtItsHeightInTheLayeredRecordsOnly)
{
    QUICKLOOK_OPTIONS o;
    o.maxRows = 4000; // one row per bin of the grid
    const QUICKLOOK_DATA d = ReadQuicklookFile(path, o);
    ASSERT_EQ(d.channels.size(), 2u);
    EXPECT_EQ(d.channels[size_t(d.channel)], Green());
    EXPECT_DOUBLE_EQ(d.heightStep, kStep);
    EXPECT_EQ(d.rows, 4000);
    ASSERT_EQ(d.columns.size(), 20u); // the even records are the 532 nm ones

    for (size_t c = 0; c < d.columns.size(); ++c) {
        const int record = int(d.columns[c].record);
        EXPECT_EQ(record, int(2 * c)) << "time order";
        // A pair every half hour from 06:00, each lasting 20 minutes.
        const double hour = 6.0 + 0.5 * double(record / 2);
        EXPECT_NEAR(std::fmod(d.columns[c].start, 1.0) * 24.0, hour, 1e-6) << record;
        EXPECT_NEAR((d.columns[c].stop - d.columns[c].start) * 1440.0, 20.0, 1e-6) << record;
        if (record == 16) {
            for (int j = 0; j < d.rows; ++j)
                ASSERT_TRUE(std::isnan(d.At(c, j))) << "record with N1 > N2, row " << j;
            continue;
        }
        const int top = HeightRowOfMaximum(d, c);
        const double zenith = (record / 2) % 6 == 5 ? 30.0 : 0.0;
        const double perBin = kStep * std::cos(zenith * M_PI / 180.0);
        if (kLayered.count(record)) {
            // The strongest value is in the layer (at its top: the range
            // correction grows with range).
            EXPECT_GE(top * d.heightStep, kLayerLow * perBin - kStep) << "record " << record;
            EXPECT_LE(top * d.heightStep, kLayerHigh * perBin + kStep) << "record " << record;
        } else {
            // Without the layer the range-corrected counts keep rising with range.
            EXPECT_GT(top * d.heightStep, 5000.0) << "record " << record;
        }
    }
    // Record 10 looks 30 degrees off the zenith: its layer is lower (2.6 km).
    EXPECT_NEAR(HeightRowOfMaximum(d, 5) * d.heightStep, 405 * 6.495, kStep);
    // The value is (Data - BckGr) x (bin x Step)^2: flat counts 1000 / (1 + i).
    const double expected = 1000.0 / 1001.0 * std::pow(1000 * kStep, 2);
    EXPECT_NEAR(d.At(0, 1000), expected, 1e-6 * expected);
    // Record 6 starts at bin 10: nothing below it; record 8 holds 2000 bins.
    EXPECT_TRUE(std::isnan(d.At(3, 9)));
    EXPECT_FALSE(std::isnan(d.At(3, 10)));
    EXPECT_FALSE(std::isnan(d.At(4, 1999)));
    EXPECT_TRUE(std::isnan(d.At(4, 2000)));
    // Record 18 (2000 bins) lost the second half of its counts.
    EXPECT_FALSE(std::isnan(d.At(9, 999)));
    EXPECT_TRUE(std::isnan(d.At(9, 1000)));
}

TEST_F(QuicklookTest, ThinnedGridAndOtherChannel)
{
    QUICKLOOK_OPTIONS o;
    o.channel = QUICKLOOK_CHANNEL{1064.0f, 0, "APD"};
    o.maxRows = 500;
    const QUICKLOOK_DATA d = ReadQuicklookFile(path, o);
    EXPECT_EQ(d.channels[size_t(d.channel)], *o.channel);
    ASSERT_EQ(d.columns.size(), 20u);
    for (size_t c = 0; c < d.columns.size(); ++c)
        EXPECT_EQ(d.columns[c].record % 2, 1);
    // The first 1064 nm record holds 3000 bins: 6 bins a row.
    EXPECT_EQ(d.rows, 500);
    EXPECT_DOUBLE_EQ(d.heightStep, 6 * kStep);
    // Row 100 is bin 600 (nearest bin, not a mean).
    const double expected = 1000.0 / 601.0 * std::pow(600 * kStep, 2);
    EXPECT_NEAR(d.At(0, 100), expected, 1e-6 * expected);

    // A channel the file does not hold: no columns, and no channel index.
    o.channel = QUICKLOOK_CHANNEL{355.0f, 0, "PMT"};
    const QUICKLOOK_DATA none = ReadQuicklookFile(path, o);
    EXPECT_TRUE(none.columns.empty());
    EXPECT_EQ(none.channel, -1);
    EXPECT_EQ(none.channels.size(), 2u);
}

TEST_F(QuicklookTest, RasterPlacesRecordsAtTheirTimesWithGaps)
{
    QUICKLOOK_OPTIONS o;
    o.maxRows = 4000;
    const QUICKLOOK_DATA d = ReadQuicklookFile(path, o);
    const QUICKLOOK_RASTER r = RasterQuicklook(d, 590, 400); // 1 minute a pixel
    EXPECT_DOUBLE_EQ(r.t0, d.columns.front().start);
    EXPECT_NEAR((r.t1 - r.t0) * 1440.0, 9.5 * 60 + 20, 1e-6);
    EXPECT_DOUBLE_EQ(r.top, 4000 * kStep);
    auto xAt = [&](double minutesFromStart) { return int(minutesFromStart); };
    for (size_t c = 0; c < d.columns.size(); ++c) {
        const double m = (d.columns[c].start - r.t0) * 1440.0;
        EXPECT_EQ(r.columnAt[size_t(xAt(m + 10))], int(c)) << "inside record " << d.columns[c].record;
        if (c + 1 < d.columns.size()) {
            EXPECT_EQ(r.columnAt[size_t(xAt(m + 25))], -1) << "the pause after record " << d.columns[c].record;
        }
    }
    // The layer: at 3 km in record 12 (column 6), not in record 14 beside it.
    const int y = int((1.0 - 3000.0 / r.top) * r.height);
    const int x12 = xAt((d.columns[6].start - r.t0) * 1440.0 + 10);
    const int x14 = xAt((d.columns[7].start - r.t0) * 1440.0 + 10);
    EXPECT_GT(r.At(x12, y), 10 * r.At(x14, y));
    EXPECT_TRUE(std::isnan(r.At(xAt((d.columns[6].start - r.t0) * 1440.0 + 25), y)));

    // Limits for the colour scale lie within the positive values.
    const QUICKLOOK_LIMITS l = QuicklookDefaultLimits(d);
    EXPECT_GT(l.low, 0);
    EXPECT_GT(l.high, l.low);
    EXPECT_LT(l.high, 9e9);
}

TEST_F(QuicklookTest, ReadsBesideTheExclusiveHolderAndCanBeCancelled)
{
    CDaoFile holder;
    ASSERT_TRUE(holder.OpenFile(path));
    CDaoFile second;
    EXPECT_THROW(second.OpenFile(path), CDaoException) << "the holder's lock is in place";
    const QUICKLOOK_DATA d = ReadQuicklookFile(path, {});
    EXPECT_EQ(d.columns.size(), 20u);
    EXPECT_THROW(second.OpenFile(path), CDaoException) << "the lock is still held after the read";
    holder.OpenTable("Specific");
    EXPECT_EQ(holder.GetRecordCount(), 40);

    std::atomic<bool> cancel{true};
    QUICKLOOK_OPTIONS o;
    o.cancel = &cancel;
    const QUICKLOOK_DATA c = ReadQuicklookFile(path, o);
    EXPECT_TRUE(c.cancelled);
    EXPECT_TRUE(c.columns.empty());

    EXPECT_THROW(ReadQuicklookFile((dir / "missing.mdb").string(), {}), CDaoException);
}

// The colour limits are the 2nd and 99.5th percentile of every k-th positive
// value counted over the columns one after the other (k keeps about 200 000
// of them): the same as a plain sorted sample, whatever the shape of the
// data, with NaN and values <= 0 left out.
TEST(QuicklookLimitsTest, PercentilesOfEveryKthPositiveValue)
{
    struct SHAPE {
        size_t columns;
        int rows;
    };
    const SHAPE shapes[] = {{3, 5}, {1, 1}, {2000, 333}, {5000, 1000}, {777, 1301}};
    for (const SHAPE& s : shapes) {
        QUICKLOOK_DATA d;
        d.rows = s.rows;
        uint32_t seed = 12345;
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        d.values.resize(s.columns);
        for (std::vector<float>& c : d.values) {
            c.resize(size_t(s.rows));
            for (float& v : c) {
                const uint32_t r = next();
                v = r % 7 == 0 ? std::numeric_limits<float>::quiet_NaN()
                               : (r % 5 == 0 ? -float(r % 1000) : float(r % 100000) * 0.37f);
            }
        }
        const size_t total = s.columns * size_t(s.rows);
        const size_t k = std::max<size_t>(1, total / 200000);
        std::vector<float> sample;
        for (size_t i = 0; i < total; i += k) {
            const float v = d.values[i / size_t(s.rows)][i % size_t(s.rows)];
            if (v > 0)
                sample.push_back(v);
        }
        const QUICKLOOK_LIMITS l = QuicklookDefaultLimits(d);
        if (sample.empty()) {
            EXPECT_EQ(l.low, 1) << s.columns << " x " << s.rows;
            EXPECT_EQ(l.high, 10) << s.columns << " x " << s.rows;
            continue;
        }
        std::sort(sample.begin(), sample.end());
        const double low = sample[size_t(0.02 * double(sample.size() - 1))];
        double high = sample[size_t(0.995 * double(sample.size() - 1))];
        if (!(high > low))
            high = low * 10;
        EXPECT_EQ(l.low, low) << s.columns << " x " << s.rows;
        EXPECT_EQ(l.high, high) << s.columns << " x " << s.rows;
    }

    // Nothing positive: the scale from 1 to 10.
    QUICKLOOK_DATA none;
    none.rows = 4;
    none.values.assign(3, std::vector<float>{0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), -5.0f});
    const QUICKLOOK_LIMITS l = QuicklookDefaultLimits(none);
    EXPECT_EQ(l.low, 1);
    EXPECT_EQ(l.high, 10);
}
