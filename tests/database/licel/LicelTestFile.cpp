/*
 * Builds synthetic Licel raw files in memory and moves byte vectors to and from disk.
 * MakeSynthFile fills a SynthFile with repeatable signals, and LicelBytes turns it into header
 * lines followed by binary data blocks. A test can change fields between the two calls, since
 * nothing is formatted until LicelBytes runs.
 */
#include "tests/database/licel/LicelTestFile.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace licteltest {

namespace {
void Line(std::vector<uint8_t>& out, std::string s)
{
    // Only short lines are padded; a longer one keeps its full length.
    if (s.size() < 78)
        s.resize(78, ' ');
    out.insert(out.end(), s.begin(), s.end());
    out.push_back('\r');
    out.push_back('\n');
}
} // namespace

SynthFile MakeSynthFile(int datasets, int bins, uint32_t seed)
{
    SynthFile f;
    static const char* kWl[] = {"01064.o", "00532.p", "00532.s", "00355.o", "00387.o", "00607.o"};
    // One unsigned generator, wrapping on overflow, runs on through all datasets: their noise
    // differs, yet the same seed repeats the same file.
    uint32_t x = seed * 2654435761u + 1;
    for (int k = 0; k < datasets; ++k) {
        SynthDataset d;
        // Even k is analog and odd k photon counting, and each pair shares wavelength and number:
        // k = 2 gives BT1 and k = 3 gives BC1, both 00532.p.
        d.photonCounting = k % 2 == 1;
        d.laser = 1 + k % 2;
        d.wavelength = kWl[(k / 2) % 6];
        d.adcBits = d.photonCounting ? 0 : 12;
        d.range = d.photonCounting ? "0.7937" : "0.500";
        d.descriptor = std::string(d.photonCounting ? "BC" : "BT") + std::to_string(k / 2 % 16);
        d.raw.resize(size_t(bins));
        for (int i = 0; i < bins; ++i) {
            x = x * 1664525u + 1013904223u;
            // The top byte of x adds 0 to 255 of noise: bin 0 holds 201000 plus noise, bin 100
            // holds 101000 plus noise.
            d.raw[size_t(i)] = int32_t(200000.0 / (1.0 + i * 0.01) + 1000 + (x >> 24));
        }
        f.datasets.push_back(d);
    }
    return f;
}

std::vector<uint8_t> LicelBytes(const SynthFile& f)
{
    std::vector<uint8_t> out;
    Line(out, " " + f.name);
    Line(out, " " + f.location + " " + f.start + " " + f.stop + " " + f.position);
    // Zero or more overrides the count in the header only, so it can disagree with the datasets
    // written below.
    const int n = f.declaredDatasets >= 0 ? f.declaredDatasets : int(f.datasets.size());
    char count[8];
    std::snprintf(count, sizeof count, "%02d", n);
    Line(out, " " + f.shotsLine + " " + count + (f.shotsTail.empty() ? "" : " " + f.shotsTail));
    for (const SynthDataset& d : f.datasets) {
        char buf[160];
        std::snprintf(buf, sizeof buf, " 1 %d %d %05zu 1 %04d %.2f %s 0 0 %s %02d %06d %s %s",
                      d.photonCounting ? 1 : 0, d.laser, d.raw.size(), d.hv, d.binWidth, d.wavelength.c_str(),
                      d.binShift.c_str(), d.adcBits, d.shots, d.range.c_str(), d.descriptor.c_str());
        Line(out, buf);
    }
    out.push_back('\r');
    out.push_back('\n');
    for (const SynthDataset& d : f.datasets) {
        for (int32_t v : d.raw) {
            // Unsigned shifts give the low byte first, also for negative values: 1000 becomes E8
            // 03 00 00.
            const uint32_t u = uint32_t(v);
            for (int b = 0; b < 4; ++b)
                out.push_back(uint8_t(u >> (8 * b)));
        }
        out.push_back('\r');
        out.push_back('\n');
    }
    return out;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Binary mode keeps the CR LF pairs and data bytes untranslated.
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream i(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(i), {});
}

} // namespace licteltest
