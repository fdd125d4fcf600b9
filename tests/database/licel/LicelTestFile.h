#pragma once
// Writes Licel raw files for the tests and the benchmark: the header lines
// padded to 78 characters plus CR LF, as the recorders write them, then
// each dataset's sums as 32-bit little-endian integers and CR LF.
#include <cstdint>
#include <string>
#include <vector>

namespace licteltest {

struct SynthDataset {
    bool photonCounting = false;
    int laser = 1;
    int hv = 800;
    double binWidth = 7.5;
    std::string wavelength = "00532.p";
    int adcBits = 12;
    int shots = 600;
    std::string range = "0.500";
    std::string descriptor = "BT0";
    std::string binShift = "00 000";   // the two bin-shift fields as written
    std::vector<int32_t> raw;
};

struct SynthFile {
    std::string name = "a2490116.000000";
    std::string location = "Testsite";
    std::string start = "30/09/2024 16:00:00", stop = "30/09/2024 16:01:00";
    std::string position = "0411 -064.1 -031.2 00";   // altitude, longitude, latitude, zenith [, azimuth]
    std::string shotsLine = "0000600 0010 0000000 0000";
    int declaredDatasets = -1;   // -1: the real count
    std::string shotsTail;       // after the dataset count (laser 3 in newer files)
    std::vector<SynthDataset> datasets;
};

// A file of `datasets` channels of `bins` bins with a simple decaying signal.
SynthFile MakeSynthFile(int datasets, int bins, uint32_t seed = 1);

std::vector<uint8_t> LicelBytes(const SynthFile& f);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);

} // namespace licteltest
