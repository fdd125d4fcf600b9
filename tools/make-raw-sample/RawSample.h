#pragma once
// Writes a sample raw lidar database with our engine: the tables "General"
// and "Specific" with every stored column of the raw field catalogue, one
// row per simulated measurement.
//
// The signals follow the single-scattering elastic lidar equation
//   P(z) = C O(z) beta(z) / z^2 exp(-2 int_0^z alpha dz') + B
// with beta = beta_m + beta_a and alpha = alpha_m + S_a beta_a: the
// molecular part from the standard atmosphere (air density of CAtm and the
// molecular optics of the preparation), an aerosol boundary layer with a
// smooth top and an elevated layer, a geometric overlap O(z) that closes
// the first few hundred metres, a constant background B, and Poisson noise
// on the accumulated counts.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct RAW_SAMPLE_OPTIONS {
    int records = 50;       // measurements, alternating 532 and 1064 nm
    int maxBins = 4000;     // the longest record; others 2000 or 3000 bins
    double step = 7.5;      // m per bin
    uint32_t seed = 20100415;
    // The day of April 2010 the measurements were taken; another day than
    // the sample's also goes into every "Local ID" (MS-dd-0001 ...), so
    // that raw databases of different days hold different measurements.
    int day = 15;
    int joinedEvery = 5;    // every n-th record is joined (0: none)
    bool withRealSignals = true; // false: flat signals (fast, for benchmarks)
    bool oneChannel = false;     // every record at 532 nm with maxBins bins (benchmarks)
    // Faults on purpose, for the tests of bad raw databases:
    bool omitGeneral = false;    // no table "General"
    std::string omitColumn;      // a stored column of "Specific" left out
    int swappedBinsRecord = -1;  // this record gets N1 > N2
    int shortDataRecord = -1;    // this record's "OLEData" lacks its last values
    int negativeN1Every = 0;     // every n-th record (from the second) starts at bin -20 (0: none)
    // One stored value of one record replaced by another (a single, a date
    // or a 16-bit field of "Specific", by its display name): numbers no
    // measurement can have, for the tests of impossible records.
    int oddRecord = -1;
    std::string oddColumn;
    double oddValue = 0;
    // Changes a record's stored counts (element 0 is bin n1) after they were
    // simulated: tests put a feature of their own into chosen records.
    std::function<void(int record, int n1, std::vector<float>& counts)> shapeCounts;
};

// The station of the sample: the first two characters of the file name.
inline constexpr const char* kSampleStation = "MS";
// The sample file's name, in the "??????#*.mdb" form.
inline constexpr const char* kSampleFileName = "MS1004#15.mdb";

// Creates path (which must not exist) and fills it. Throws CDaoException
// when the engine fails.
void WriteRawSample(const std::string& path, const RAW_SAMPLE_OPTIONS& options);
