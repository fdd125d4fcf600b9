#pragma once
// Reader of Licel transient-recorder raw files: one measurement per file,
// an ASCII header and then the accumulated profiles of every dataset.
//
// Layout (the recorder maker's public description of its raw data format,
// checked field by field against real station files):
//   line 1   the file name
//   line 2   site, start "dd/mm/yyyy hh:mm:ss", stop "dd/mm/yyyy hh:mm:ss",
//            altitude (m above sea level), longitude, latitude (degrees),
//            zenith angle (degrees) and, in newer files, the azimuth angle
//            and further values (temperature, pressure, a quoted text)
//   line 3   laser 1 shots and repetition rate (Hz), laser 2 shots and
//            rate, number of datasets; newer files add laser 3 and more
//   then one line per dataset:
//            active (1/0), photon counting (1) or analog (0), laser (1, 2,
//            3), number of bins, the number 1, PMT high voltage (V), bin
//            width (m), wavelength "nnnnn.x" with the polarisation letter x
//            (o none, p or l parallel, s perpendicular), two reserved
//            fields, two bin-shift fields, ADC bits (0 for photon
//            counting), shots, analog input range (V) or discriminator
//            level, and the descriptor (BT analog, BC photon counting,
//            followed by the transient-recorder number)
//   every header line ends in CR LF; an empty line (CR LF) ends the header.
//   Each dataset follows as `bins` 32-bit little-endian integers (the sum
//   over all shots of each bin) and CR LF.
//
// The reader trusts nothing: every field is checked, every size is capped
// before anything is allocated, and every failure is a text that names the
// file and the field.
#include "base/DateValue.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Limits past which a file is refused rather than read.
struct LICEL_LIMITS {
    size_t maxFileBytes = size_t(128) << 20; // a whole file (256 datasets of 32 768 bins take 32 MiB)
    size_t maxLineBytes = 1024;              // one header line, CR LF included
    int maxDatasets = 256;
    int maxBins = 1 << 20;                   // bins of one dataset
};

struct LICEL_DATASET {
    bool active = false;
    bool photonCounting = false;  // false: analog
    int laser = 0;                // laser source 1, 2 or 3
    int bins = 0;
    int highVoltage = 0;          // V
    double binWidth = 0;          // m
    double wavelength = 0;        // nm, as written (a malformed "53200" stays 53200)
    char polarisation = 'o';      // o, p, s or l, as written (lower case)
    int binShift = 0;             // the two bin-shift fields: whole bins and
    int binShiftDecimals = 0;     // the decimal places of a fractional shift
    double binShiftValue = 0;     // both together as written: "02 250" is 2.25, "-01 000" is -1
    int adcBits = 0;              // 0 for photon counting
    int shots = 0;
    double inputRange = 0;        // analog: input range, V; photon counting: discriminator level
    std::string descriptor;       // "BT0", "BC3", ...
    std::vector<int32_t> raw;     // the summed profile, `bins` values

    // The channel label "355.p": wavelength without leading zeros, a
    // period and the polarisation letter.
    std::string Label() const;
    // Polarisation as the raw database stores it: 0 none, 1 parallel,
    // 2 perpendicular.
    short PolarisationCode() const;
};

struct LICEL_FILE {
    std::string fileName;         // line 1, trimmed
    std::string location;         // line 2, text before the start date, trimmed
    DateParts start, stop;
    double startDate = 0, stopDate = 0; // as date values
    double altitude = 0, longitude = 0, latitude = 0, zenith = 0;
    bool hasAzimuth = false;
    double azimuth = 0;
    std::vector<double> extraValues;   // numbers after the azimuth (temperature, pressure)
    std::string customInfo;            // the quoted text of line 2, quotes removed
    int shots1 = 0, rate1 = 0, shots2 = 0, rate2 = 0;
    bool hasLaser3 = false;
    int shots3 = 0, rate3 = 0;
    int datasetCount = 0;
    std::vector<LICEL_DATASET> datasets;
    size_t headerBytes = 0;            // offset of the first data block
};

// Parses a whole file held in memory. name is used in messages only. On
// failure returns false and sets error to "<name>: <what is wrong>";
// out is then unspecified.
bool ParseLicelFile(std::span<const uint8_t> bytes, const std::string& name, LICEL_FILE& out,
                    std::string& error, const LICEL_LIMITS& limits = {});

// Parses only the header (lines and dataset descriptions, no data blocks;
// `raw` stays empty). Needs the file's first bytes up to and including the
// empty line; the rest may be missing.
bool ParseLicelHeader(std::span<const uint8_t> bytes, const std::string& name, LICEL_FILE& out,
                      std::string& error, const LICEL_LIMITS& limits = {});

// Reads path into memory and parses it (the header only: the file's first
// bytes). Failures name the path.
bool ReadLicelFile(const std::string& path, LICEL_FILE& out, std::string& error, const LICEL_LIMITS& limits = {});
bool ReadLicelHeader(const std::string& path, LICEL_FILE& out, std::string& error, const LICEL_LIMITS& limits = {});

// The file's bytes: the whole file, refused when it has more than maxBytes,
// or with prefixOnly its first maxBytes at most.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, size_t maxBytes,
                   bool prefixOnly);
