#pragma once
// The quicklook of a raw database: the range-corrected signal of every
// record of one channel as a time-height picture.
//
// Reading: one pass over "Specific" collects the channels present
// (wavelength, polarisation, board) and, for the records of the chosen
// channel, (Data - BckGr) x (i Step)^2 of every stored bin i, unsmoothed,
// sampled on the height grid of the channel's first record by nearest bin
// (records with another Step, Zenith or bin count land where their heights
// are). Rastering: the records placed at their start times over the width
// of a picture, each as wide as it lasted, so that a pause shows as a gap.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

class CDaoFile;
class CRFieldCatalog;

struct QUICKLOOK_CHANNEL {
    float lambda = 0; // nm, as stored
    int polar = 0;
    std::string board;
    bool operator==(const QUICKLOOK_CHANNEL&) const = default;
};
// "532 nm, polar 1, BT0".
std::string QuicklookChannelText(const QUICKLOOK_CHANNEL& c);

struct QUICKLOOK_COLUMN {
    long record = 0;   // position in "Specific"
    double start = 0;  // date value (days since 1899-12-30), UTC as stored
    double stop = 0;   // date value; equal to start when the file has none
};

struct QUICKLOOK_DATA {
    std::vector<QUICKLOOK_CHANNEL> channels; // in the order of their first record
    int channel = -1;                        // index into channels of the one read
    double heightStep = 0;                   // m between height rows
    int rows = 0;                            // row j lies at j x heightStep above the station
    std::vector<QUICKLOOK_COLUMN> columns;   // the channel's records, in time order
    // rows values per column; NaN where a record has no stored bin at that
    // height.
    std::vector<std::vector<float>> values;
    bool cancelled = false;
    float At(size_t column, int row) const { return values[column][size_t(row)]; }
};

struct QUICKLOOK_OPTIONS {
    std::optional<QUICKLOOK_CHANNEL> channel; // none: the channel of the first record
    int maxRows = 1000;                       // height rows at most (the grid is thinned beyond)
    const std::atomic<bool>* cancel = nullptr; // checked between records
};

// REQUIRES: raw open. Reads "Specific" from its first row; throws
// CDaoException as the engine does (a missing table or column).
QUICKLOOK_DATA ReadQuicklook(CDaoFile& raw, const CRFieldCatalog& fields, const QUICKLOOK_OPTIONS& options);
// The same on the file at path, opened read-only without its lock (see
// CDaoFile::OpenUnlockedReadOnly), so that the main window keeps its hold.
QUICKLOOK_DATA ReadQuicklookFile(const std::string& path, const QUICKLOOK_OPTIONS& options);

struct QUICKLOOK_RASTER {
    int width = 0, height = 0;
    double t0 = 0, t1 = 0;          // date values of the left and right edge
    double top = 0;                 // m above the station at the upper edge (the lower is 0)
    std::vector<float> values;      // width x height, row 0 at the top; NaN: nothing there
    std::vector<int> columnAt;      // per x: index into QUICKLOOK_DATA::columns, -1 in a gap
    float At(int x, int y) const { return values[size_t(y) * size_t(width) + size_t(x)]; }
};
// The picture's values at width x height pixels (both at least 1).
QUICKLOOK_RASTER RasterQuicklook(const QUICKLOOK_DATA& data, int width, int height);

// Colour limits that show the picture: about the 2nd and the 99.5th
// percentile of its positive values; {1, 10} when it has none.
struct QUICKLOOK_LIMITS {
    double low = 1, high = 10;
};
QUICKLOOK_LIMITS QuicklookDefaultLimits(const QUICKLOOK_DATA& data);
