#pragma once
// Fixtures of the results writer tests: raw databases written by our
// engine with chosen values, processed entries, and the row that a saved
// entry must give, in the JSON-line conventions of the readers' exports
// (NULL fields left out, dates as ISO text, binary as {"$binary": base64}).
#include "retrieval/ParamEntry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace resultstest {

// The values of one raw measurement that the results row takes over.
struct RAW_RECORD {
    std::string localId;
    double start = 0;      // stored whole in "StartDate" and "StartTime"
    double stop = 0;       // stored whole in "StopDate" and "StopTime"
    std::string mode;
    short polar = 0;
    float azimuth = 0;
    float julian = 0;
    float longitude = 0;
    float latitude = 0;
};

// Creates a raw database at path with every stored column of the raw field
// catalogue ("General" with its row, "Specific" with one row per record).
// omitColumn leaves that column of "Specific" out.
void WriteRawDatabase(const std::string& path, const std::vector<RAW_RECORD>& records,
                      const std::string& omitColumn = "");

// The date value of a calendar time.
double Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// ISO text "YYYY-MM-DDTHH:MM:SS" of a date value.
std::string IsoDate(double value);

// The bytes of values rounded to single precision, little-endian.
std::vector<uint8_t> Floats(const std::vector<double>& values);

// A processed entry with N1 ... N2 and the interval Left ... Right: its
// result arrays and lidar ratio profile filled with distinct values, its
// other parameters with distinct numbers derived from seed.
_PARAM_ENTRY MakeEntry(int record, int n1, int n2, int left, int right, int seed);
// The backscatter and error values of bins Left ... Right of an entry.
std::vector<double> IntervalOf(const _PARAM_ENTRY& e, const std::vector<double>& perBin);

// Builds a JSON object line field by field.
class JsonRow {
public:
    JsonRow& Text(const std::string& column, const std::string& value);
    JsonRow& Number(const std::string& column, double value);   // printed exactly ("%.17g")
    JsonRow& Date(const std::string& column, double value);
    JsonRow& Binary(const std::string& column, const std::vector<uint8_t>& bytes);
    std::string Line() const { return "{" + m_body + "}"; }

private:
    void Add(const std::string& column, const std::string& json);
    std::string m_body;
};

} // namespace resultstest
