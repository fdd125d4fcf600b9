// The Licel reader on the corpus files (every header field against the
// header text, block lengths, raw values checked by hand), on damaged
// copies of them, and the analog / photon-counting conversions.
#include "database/licel/LicelFile.h"
#include "database/licel/LicelSignal.h"
#include "tests/database/licel/LicelTestFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace licteltest;

namespace {

const std::string kCorpus = std::string(ORV_SHARED_DIR) + "/corpus/licel/";
// Built from kCorpus, which works because objects in one source file are initialised in the order
// they are defined.
const std::string kStation = kCorpus + "argentina-20240930/h2493016.001466";
const std::string kSynth = kCorpus + "lalinet-synthetic/holger-poisson-S1k-bg1e0.licel";

bool Have(const std::string& p) { return fs::exists(p); }

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and that
// has to be the test body.
#define CORPUS_OR_SKIP(p)                                   \
    do {                                                    \
        if (!Have(p))                                       \
            GTEST_SKIP() << "corpus file missing: " << (p); \
    } while (0)

// One dataset line as its text says it.
struct DatasetRow {
    bool pc;
    int laser, bins, hv;
    double width;
    double wl;
    char pol;
    int bits, shots;
    double range;
    const char* desc;
};

// Holds the parsed datasets against a table typed from the header text, in file order. It must
// return void, as ASSERT_EQ leaves by a plain return; that return ends this helper and not the
// test that called it.
void ExpectDatasets(const LICEL_FILE& f, const std::vector<DatasetRow>& rows)
{
    ASSERT_EQ(f.datasets.size(), rows.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        // Numbered from 1, like the dataset numbers in the reader's own messages.
        SCOPED_TRACE("dataset " + std::to_string(k + 1));
        const LICEL_DATASET& d = f.datasets[k];
        const DatasetRow& r = rows[k];
        EXPECT_TRUE(d.active);
        EXPECT_EQ(d.photonCounting, r.pc);
        EXPECT_EQ(d.laser, r.laser);
        EXPECT_EQ(d.bins, r.bins);
        EXPECT_EQ(d.highVoltage, r.hv);
        EXPECT_DOUBLE_EQ(d.binWidth, r.width);
        EXPECT_DOUBLE_EQ(d.wavelength, r.wl);
        EXPECT_EQ(d.polarisation, r.pol);
        // The rows have no column for the bin shift, so the helper suits only files whose shift is
        // zero.
        EXPECT_EQ(d.binShift, 0);
        EXPECT_EQ(d.binShiftDecimals, 0);
        EXPECT_EQ(d.adcBits, r.bits);
        EXPECT_EQ(d.shots, r.shots);
        EXPECT_DOUBLE_EQ(d.inputRange, r.range);
        EXPECT_EQ(d.descriptor, r.desc);
        EXPECT_EQ(d.raw.size(), size_t(r.bins)) << "data block length";
    }
}

TEST(LicelReaderTest, StationFileHeaderAndData)
{
    CORPUS_OR_SKIP(kStation);
    LICEL_FILE f;
    std::string error;
    ASSERT_TRUE(ReadLicelFile(kStation, f, error)) << error;
    // " h2493016.001466"
    EXPECT_EQ(f.fileName, "h2493016.001466");
    // " LidarPi  30/09/2024 16:00:09 30/09/2024 16:00:13 0411 -064.1 -031.2 00"
    EXPECT_EQ(f.location, "LidarPi");
    EXPECT_EQ(f.start.day, 30);
    EXPECT_EQ(f.start.month, 9);
    EXPECT_EQ(f.start.year, 2024);
    EXPECT_EQ(f.start.hour, 16);
    EXPECT_EQ(f.start.minute, 0);
    EXPECT_EQ(f.start.second, 9);
    EXPECT_EQ(f.stop.second, 13);
    EXPECT_EQ(f.stop.day, 30);
    // The dates count in days, so 4 seconds are 4 / 86400. The tolerance of 1e-9 day is about 0.09
    // ms, enough for the rounding of a large day number.
    EXPECT_NEAR(f.stopDate - f.startDate, 4.0 / 86400.0, 1e-9);
    EXPECT_DOUBLE_EQ(f.altitude, 411.0);
    EXPECT_DOUBLE_EQ(f.longitude, -64.1);
    EXPECT_DOUBLE_EQ(f.latitude, -31.2);
    EXPECT_DOUBLE_EQ(f.zenith, 0.0);
    EXPECT_FALSE(f.hasAzimuth);
    // " 0000051 0010 0000051 0000 12"
    EXPECT_EQ(f.shots1, 51);
    EXPECT_EQ(f.rate1, 10);
    EXPECT_EQ(f.shots2, 51);
    EXPECT_EQ(f.rate2, 0);
    EXPECT_FALSE(f.hasLaser3);
    EXPECT_EQ(f.datasetCount, 12);
    // Three leading lines and 12 dataset lines of 80 bytes each, CR LF included, then the 2 bytes
    // of the empty line that closes the header: 1202.
    EXPECT_EQ(f.headerBytes, 15u * 80u + 2u);
    ExpectDatasets(f, {
        {false, 2, 4096, 270, 7.5, 1064, 'o', 12, 51, 0.5, "BT0"},
        {true, 2, 4096, 780, 7.5, 387, 'o', 0, 51, 0.7937, "BC0"},
        {false, 2, 4096, 800, 7.5, 355, 'p', 12, 51, 0.5, "BT1"},
        {true, 2, 4096, 800, 7.5, 408, 'o', 0, 51, 0.7937, "BC1"},
        {false, 2, 4096, 840, 7.5, 355, 's', 12, 51, 0.5, "BT2"},
        {true, 2, 4096, 840, 7.5, 355, 's', 0, 51, 0.7937, "BC2"},
        {false, 1, 4096, 800, 7.5, 532, 'p', 12, 51, 0.5, "BT3"},
        {true, 1, 4096, 800, 7.5, 532, 'p', 0, 51, 0.7937, "BC3"},
        {false, 1, 4096, 915, 7.5, 532, 's', 12, 51, 0.5, "BT4"},
        {true, 1, 4096, 915, 7.5, 532, 's', 0, 51, 0.7937, "BC4"},
        {false, 2, 4096, 800, 7.5, 53200, 'o', 12, 51, 0.5, "BT5"},
        {true, 2, 4096, 800, 7.5, 53200, 'o', 0, 51, 0.7937, "BC5"},
    });
    // Raw values read by hand from the file's bytes (little-endian int32).
    EXPECT_EQ(f.datasets[0].raw[0], 17178);
    EXPECT_EQ(f.datasets[0].raw[1], 17272);
    // The last bin shows that the block was read to its end and that the values did not shift on
    // the way.
    EXPECT_EQ(f.datasets[0].raw[4095], 17368);
    EXPECT_EQ(f.datasets[1].raw[0], 424);
    EXPECT_EQ(f.datasets[1].raw[1], 274);
    EXPECT_EQ(f.datasets[2].raw[0], 2203);
    // The last value of the last dataset comes out right only if all eleven blocks before it, and
    // the line ends between them, were stepped over correctly.
    EXPECT_EQ(f.datasets[11].raw[4095], 307);
    EXPECT_EQ(f.datasets[0].Label(), "1064.o");
    EXPECT_EQ(f.datasets[2].Label(), "355.p");
    // The code follows the polarisation letter: s gives 2, p gives 1 and o gives 0.
    EXPECT_EQ(f.datasets[4].PolarisationCode(), 2);
    EXPECT_EQ(f.datasets[2].PolarisationCode(), 1);
    EXPECT_EQ(f.datasets[0].PolarisationCode(), 0);
}

// A second file with other proportions: 1005 bins of 15 m instead of 4096 of 7.5 m, and
// descriptors that jump from BT1 to BT3, so they can't be derived from the position in the list.
TEST(LicelReaderTest, SyntheticFileHeaderAndData)
{
    CORPUS_OR_SKIP(kSynth);
    LICEL_FILE f;
    std::string error;
    ASSERT_TRUE(ReadLicelFile(kSynth, f, error)) << error;
    // " Holger_Sim.dat"
    EXPECT_EQ(f.fileName, "Holger_Sim.dat");
    // " Holger_Sim 05/08/2020 00:00:30 05/08/2020 00:00:40 0000 -058.4 -034.6 00"
    EXPECT_EQ(f.location, "Holger_Sim");
    EXPECT_EQ(f.start.day, 5);
    EXPECT_EQ(f.start.month, 8);
    EXPECT_EQ(f.start.year, 2020);
    EXPECT_EQ(f.start.second, 30);
    EXPECT_EQ(f.stop.second, 40);
    EXPECT_DOUBLE_EQ(f.altitude, 0.0);
    EXPECT_DOUBLE_EQ(f.longitude, -58.4);
    EXPECT_DOUBLE_EQ(f.latitude, -34.6);
    EXPECT_DOUBLE_EQ(f.zenith, 0.0);
    // " 0000301 0030 0000301 0000 03"
    EXPECT_EQ(f.shots1, 301);
    EXPECT_EQ(f.rate1, 30);
    EXPECT_EQ(f.shots2, 301);
    EXPECT_EQ(f.rate2, 0);
    EXPECT_EQ(f.datasetCount, 3);
    ExpectDatasets(f, {
        {false, 2, 1005, 1000, 15.0, 355, 'o', 12, 301, 0.5, "BT0"},
        {false, 1, 1005, 1000, 15.0, 532, 'o', 12, 301, 0.5, "BT1"},
        {false, 2, 1005, 270, 15.0, 1064, 'o', 12, 301, 0.5, "BT3"},
    });
    // Full scale for 12 bits and 301 shots would be 4096 x 301 = 1232896. These sums lie far above
    // it, so raw values must be kept as stored, without clipping.
    EXPECT_EQ(f.datasets[0].raw[0], 23860387);
    EXPECT_EQ(f.datasets[0].raw[1], 143162718);
    EXPECT_EQ(f.datasets[0].raw[1004], 168);
    EXPECT_EQ(f.datasets[2].raw[1004], 419);
}

// What the header's newer fields give: azimuth, further values, a quoted
// text on line 2 and laser 3 on line 3.
TEST(LicelReaderTest, NewerHeaderFields)
{
    SynthFile s = MakeSynthFile(2, 16);
    s.location = "Two Words";
    // In order: altitude, longitude, latitude, zenith, azimuth, two further values and the quoted
    // text. The 30.0 after the azimuth is the first further value, so extraValues[1] is 1013.0.
    s.position = "0100 -060.123456 -003.000000 30.0 135.5 30.0 1013.0 \"cloudy sky\"";
    s.shotsLine = "0000600 0010 0000300 0020";
    std::vector<uint8_t> b = LicelBytes(s);
    LICEL_FILE f;
    std::string error;
    ASSERT_TRUE(ParseLicelFile(b, "newer", f, error)) << error;
    // The location holds a blank, so the reader can't end it at the first one.
    EXPECT_EQ(f.location, "Two Words");
    EXPECT_DOUBLE_EQ(f.longitude, -60.123456);
    EXPECT_DOUBLE_EQ(f.zenith, 30.0);
    ASSERT_TRUE(f.hasAzimuth);
    EXPECT_DOUBLE_EQ(f.azimuth, 135.5);
    ASSERT_EQ(f.extraValues.size(), 2u);
    EXPECT_DOUBLE_EQ(f.extraValues[1], 1013.0);
    EXPECT_EQ(f.customInfo, "cloudy sky");
    EXPECT_EQ(f.shots2, 300);
    EXPECT_EQ(f.rate2, 20);

    // Adds a third laser's shots and rate to the same file. The parse below reuses f, so it also
    // has to replace what the first parse left there.
    s.shotsTail = "0000100 0005 0000000 0000";
    b = LicelBytes(s);
    ASSERT_TRUE(ParseLicelFile(b, "laser3", f, error)) << error;
    ASSERT_TRUE(f.hasLaser3);
    EXPECT_EQ(f.shots3, 100);
    EXPECT_EQ(f.rate3, 5);
}

// Byte offset of the n-th (1-based) header line.
size_t LineOffset(const std::vector<uint8_t>& b, int n)
{
    size_t pos = 0;
    for (int i = 1; i < n; ++i) {
        while (pos + 1 < b.size() && !(b[pos] == '\r' && b[pos + 1] == '\n'))
            ++pos;
        pos += 2;
    }
    return pos;
}

void Replace(std::vector<uint8_t>& b, int line, const std::string& from, const std::string& to)
{
    // Equal lengths keep every later byte in place, so a case damages one field and does not shift
    // the data blocks as well.
    ASSERT_EQ(from.size(), to.size());
    const size_t at = LineOffset(b, line);
    // Searches just the 80 bytes of the line, and the first match is the one replaced. Cases pass
    // surrounding blanks, as in " 12 ", where the bare digits could match inside another field.
    const std::string text(b.begin() + long(at), b.begin() + long(at + 80));
    const size_t i = text.find(from);
    ASSERT_NE(i, std::string::npos) << from << " not on line " << line;
    std::memcpy(b.data() + at + i, to.data(), to.size());
}

struct BadCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything; each works on
    // the bytes it is given.
    void (*damage)(std::vector<uint8_t>&);
    const char* expect;   // a piece of the message
};

const BadCase kBadCases[] = {
    {"truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }, "the file ends inside its data"},
    {"truncated in the header", [](std::vector<uint8_t>& b) { b.resize(300); }, "the file ends inside header line"},
    {"one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }, "no CR LF after its 4096 bins"},
    {"bins fewer than written", [](std::vector<uint8_t>& b) { Replace(b, 6, "04096", "04095"); },
     "dataset 3 (BT1): no CR LF after its 4095 bins"},
    {"bins more than written", [](std::vector<uint8_t>& b) { Replace(b, 15, "04096", "04097"); },
     "dataset 12 (BC5)"},
    {"more datasets declared than described", [](std::vector<uint8_t>& b) { Replace(b, 3, " 12 ", " 13 "); },
     "declares 13 datasets but the header ends after 12 dataset lines"},
    {"fewer datasets declared than described", [](std::vector<uint8_t>& b) { Replace(b, 3, " 12 ", " 11 "); },
     "declares 11 datasets but header line 15 is a further description"},
    {"non-numeric high voltage", [](std::vector<uint8_t>& b) { Replace(b, 4, "0270", "02x0"); },
     "header line 4: high voltage \"02x0\" is not a whole number"},
    {"non-numeric altitude", [](std::vector<uint8_t>& b) { Replace(b, 2, "0411", "04l1"); },
     "altitude \"04l1\" is not a number"},
    {"non-numeric bin width", [](std::vector<uint8_t>& b) { Replace(b, 4, "7.50", "7,50"); },
     "bin width \"7,50\" is not a number"},
    {"non-numeric dataset count", [](std::vector<uint8_t>& b) { Replace(b, 3, " 12 ", " 1A "); },
     "number of datasets \"1A\" is not a whole number"},
    {"bad polarisation", [](std::vector<uint8_t>& b) { Replace(b, 4, "01064.o", "01064.x"); },
     "polarisation 'x' is none of o, p, s, l"},
    {"invalid date", [](std::vector<uint8_t>& b) { Replace(b, 2, "30/09/2024 16:00:09", "31/09/2024 16:00:09"); },
     "start \"31/09/2024 16:00:09\" is not a valid date"},
    {"malformed start date", [](std::vector<uint8_t>& b) { Replace(b, 2, "30/09/2024", "30-09-2024"); },
     "the start date before the time \"16:00:09\" is not dd/mm/yyyy"},
    {"no date", [](std::vector<uint8_t>& b) { Replace(b, 2, "30/09/2024 16:00:09 30/09/2024", "30.09.2024 16:00:09 30.09.2024"); },
     "has no start date"},
    {"analog without ADC bits", [](std::vector<uint8_t>& b) { Replace(b, 4, " 12 000051", " 00 000051"); },
     "analog dataset with 0 ADC bits"},
    {"no shots", [](std::vector<uint8_t>& b) { Replace(b, 4, "000051", "000000"); },
     "number of shots 0 is outside 1"},
    {"too many bins", [](std::vector<uint8_t>& b) { Replace(b, 4, "04096", "99999"); },
     "number of bins 99999 is outside 1 ... 65536"},
    {"trailing bytes", [](std::vector<uint8_t>& b) { b.insert(b.end(), {'x', 'y', 'z'}); },
     "3 bytes after the last dataset"},
    {"another format (Jet database)",
     [](std::vector<uint8_t>& b) {
         // The text has zero bytes in it, so it is copied by sizeof; a C string would end at the
         // very first byte, the one the message is expected to name.
         const char jet[] = "\x00\x01\x00\x00Standard Jet DB\x00";
         b.assign(jet, jet + sizeof jet);
         b.resize(4096, 0);
     },
     "header line 1 holds binary byte 0x00"},
    {"another format (text without CR)",
     [](std::vector<uint8_t>& b) {
         // Line ends here are LF alone, which must be reported as such and not as an endless or
         // truncated line.
         const std::string t = "range,signal\n7.5,1\n";
         b.assign(t.begin(), t.end());
     },
     "ends in LF without CR"},
    {"empty file", [](std::vector<uint8_t>& b) { b.clear(); }, "the file ends inside header line 1"},
    {"endless line", [](std::vector<uint8_t>& b) { b.assign(5000, 'a'); }, "header line 1 is longer than"},
};

// Makes googletest print a case by name instead of as raw bytes. It is found by argument lookup,
// so it has to stay in the namespace of BadCase.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class LicelBadInputTest : public ::testing::TestWithParam<BadCase> {};

// Each case reads the station file afresh and damages its own copy, so cases don't affect one
// another. The message must start with the name passed in and contain the case's expected piece.
TEST_P(LicelBadInputTest, RefusedWithAMessageNamingTheFile)
{
    CORPUS_OR_SKIP(kStation);
    std::vector<uint8_t> b = ReadBytes(kStation);
    LICEL_LIMITS limits;
    // The table depends on this value: 99999 bins must be over the limit, and the expected message
    // quotes 65536.
    limits.maxBins = 65536;
    GetParam().damage(b);
    LICEL_FILE f;
    std::string error;
    EXPECT_FALSE(ParseLicelFile(b, "damaged.001466", f, error, limits));
    EXPECT_EQ(error.rfind("damaged.001466: ", 0), 0u) << error;
    EXPECT_NE(error.find(GetParam().expect), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, LicelBadInputTest, ::testing::ValuesIn(kBadCases),
                         [](const ::testing::TestParamInfo<BadCase>& i) {
                             // googletest accepts only letters, digits and underscores in these
                             // names, and they must be unique. Two cases that differ only in
                             // punctuation would therefore collide here.
                             std::string n = i.param.name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

TEST(LicelReaderTest, FileLimitsAreCheckedBeforeReading)
{
    CORPUS_OR_SKIP(kStation);
    LICEL_LIMITS small;
    // Far below the file's real size: 1202 header bytes plus 12 blocks of 4096 x 4 + 2 bytes make
    // 197834.
    small.maxFileBytes = 1000;
    LICEL_FILE f;
    std::string error;
    EXPECT_FALSE(ReadLicelFile(kStation, f, error, small));
    EXPECT_NE(error.find("more than the limit of 1000"), std::string::npos) << error;
    // The header alone is read from the file's first bytes.
    EXPECT_TRUE(ReadLicelHeader(kStation, f, error)) << error;
    // The header read still fills in the dataset descriptions but leaves raw empty, so an empty
    // raw does not mean that the file has no data.
    EXPECT_EQ(f.datasets.size(), 12u);
    EXPECT_TRUE(f.datasets[0].raw.empty());
    EXPECT_FALSE(ReadLicelFile("/nonexistent/x.licel", f, error));
    EXPECT_NE(error.find("/nonexistent/x.licel"), std::string::npos);
}

// Recorders may leave inactive datasets' data out of the file; a file
// that writes them is read as well.
TEST(LicelReaderTest, InactiveDatasets)
{
    SynthFile s = MakeSynthFile(3, 8);
    std::vector<uint8_t> all = LicelBytes(s);
    const size_t line5 = LineOffset(all, 5);
    // A dataset line starts with a blank, which puts the active flag at offset 1.
    all[line5 + 1] = '0'; // dataset 2 inactive, its block still written
    LICEL_FILE f;
    std::string error;
    ASSERT_TRUE(ParseLicelFile(all, "all", f, error)) << error;
    EXPECT_FALSE(f.datasets[1].active);
    // Dataset 3 matches only if the reader stepped over the block of the inactive dataset 2.
    EXPECT_EQ(f.datasets[2].raw, s.datasets[2].raw);

    // Only the bytes in all were changed, not s, so t starts from three active datasets. Erasing
    // the second removes both its description and its block.
    SynthFile t = s;
    t.datasets.erase(t.datasets.begin() + 1);
    std::vector<uint8_t> without = LicelBytes(t);
    // Put the inactive description back in, without its data.
    std::vector<uint8_t> header(all.begin() + long(LineOffset(all, 5)), all.begin() + long(LineOffset(all, 6)));
    // Goes in front of the line now fifth, that of the old dataset 3, which restores the original
    // order of descriptions while the data still has two blocks.
    without.insert(without.begin() + long(LineOffset(without, 5)), header.begin(), header.end());
    // Corrects the declared count from 02 to 03. In a line such as " 0000301 0030 0000301 0000 03"
    // the last digit of the count is at offset 28.
    without[LineOffset(without, 3) + 28] = '3';
    ASSERT_TRUE(ParseLicelFile(without, "without", f, error)) << error;
    ASSERT_EQ(f.datasets.size(), 3u);
    // The missing block must leave raw empty, and the bytes that follow must go to dataset 3 and
    // not to the inactive one.
    EXPECT_TRUE(f.datasets[1].raw.empty());
    EXPECT_EQ(f.datasets[2].raw, s.datasets[2].raw);
}

// ---- conversions

TEST(LicelSignalTest, HandComputedConversions)
{
    // Analog: sum 17178 over 51 shots, 12 bits, 0.5 V:
    // 17178 x 500 mV / (4096 x 51) = 8 589 000 / 208 896 = 41.1161535 mV.
    EXPECT_NEAR(AnalogMillivolts(17178, 0.5, 12, 51), 41.11615349, 1e-8);
    // 16 bits, 0.1 V, 600 shots: 65536 x 600 codes are 100 mV.
    EXPECT_NEAR(AnalogMillivolts(int64_t(65536) * 600, 0.1, 16, 600), 100.0, 1e-12);
    // Photon counting: 424 counts over 51 shots = 8.3137 per shot.
    EXPECT_NEAR(PhotonCountsPerShot(424, 51), 8.31372549, 1e-8);
    // Guards: no shots or no bits give 0, never a division by zero.
    EXPECT_EQ(PhotonCountsPerShot(10, 0), 0.0);
    EXPECT_EQ(AnalogMillivolts(10, 0.5, 0, 10), 0.0);

    LICEL_DATASET pc;
    pc.photonCounting = true;
    pc.shots = 4;
    // Divided by 4 shots these give 0, 0.5, 2 and -1. A negative sum keeps its sign and is not cut
    // off at zero.
    pc.raw = {0, 2, 8, -4};
    EXPECT_EQ(DatasetSignal(pc), (std::vector<float>{0.0f, 0.5f, 2.0f, -1.0f}));
    LICEL_DATASET an;
    an.shots = 2;
    an.adcBits = 10;
    // 1024 mV over 2^10 codes. With 2 shots the sums 2, 4 and 2000 become 1, 2 and 1000 mV, whole
    // numbers that a float holds exactly, so comparing with == is sound.
    an.inputRange = 1.024; // 1 mV per code
    an.raw = {2, 4, 2000};
    EXPECT_EQ(DatasetSignal(an), (std::vector<float>{1.0f, 2.0f, 1000.0f}));
}

TEST(LicelSignalTest, BackgroundWindow)
{
    struct Case {
        // Both ends are inclusive. A bins value of 0 asks for the last tenth, rounded down but at
        // least one bin: 4096 gives 409 bins, 3687 to 4095, and 5 gives just bin 4. A request
        // longer than the profile takes all of it, and an empty profile gives 0 to -1, a window
        // with no bins.
        int n, bins, first, last;
    } cases[] = {{4096, 0, 3687, 4095}, {1005, 0, 905, 1004}, {5, 0, 4, 4},
                 {100, 20, 80, 99},     {10, 50, 0, 9},       {0, 0, 0, -1}};
    for (const Case& c : cases) {
        const BIN_WINDOW w = BackgroundWindow(c.n, c.bins);
        EXPECT_EQ(w.first, c.first) << c.n << " " << c.bins;
        EXPECT_EQ(w.last, c.last) << c.n << " " << c.bins;
    }
    const std::vector<float> s = {9, 9, 1, 2, 3};
    // Bins 2 to 4 hold 1, 2 and 3; the two 9s lie outside and would pull the mean up if the window
    // began too early.
    EXPECT_DOUBLE_EQ(WindowMean(s, {2, 4}), 2.0);
    EXPECT_DOUBLE_EQ(WindowMean(s, {3, 10}), 2.5); // clipped to the profile
    // The end lies before the start, so no bin is left and the mean is 0 instead of a division by
    // zero.
    EXPECT_DOUBLE_EQ(WindowMean(s, {4, 3}), 0.0);
}

// The inputs the fuzzer once found troublesome (fuzz/licel/regressions)
// are read again: refused or read, never a crash.
TEST(LicelReaderTest, FuzzRegressionsReplay)
{
    const fs::path dir = fs::path(ORV_SOURCE_DIR) / "fuzz/licel/regressions";
    // Checked first because directory_iterator throws when the folder is missing.
    ASSERT_TRUE(fs::is_directory(dir));
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (!e.is_regular_file() || e.path().filename() == "README.md")
            continue;
        const std::vector<uint8_t> b = ReadBytes(e.path().string());
        LICEL_LIMITS limits;
        // 65536, the same cap as in the damaged-file cases; it bounds what a wild bin count in an
        // input can ask for.
        limits.maxBins = 1 << 16;
        LICEL_FILE f;
        std::string error;
        if (ParseLicelFile(b, e.path().filename().string(), f, error, limits)) {
            for (const auto& d : f.datasets) {
                // Inactive datasets may have no data, so the length is compared only where values
                // were read.
                if (d.active && !d.raw.empty()) {
                    EXPECT_EQ(DatasetSignal(d).size(), size_t(d.bins));
                }
            }
        } else {
            // A refusal has to give its reason; an empty message fails the test.
            EXPECT_FALSE(error.empty());
        }
        ++n;
    }
    // Without this an empty folder would pass with nothing read.
    EXPECT_GT(n, 0) << "no regression inputs in " << dir;
}

} // namespace
