/*
 * Expands three constant tables into ordered lists of field descriptors and answers queries by
 * position or display name. The constructor fills the lists once, in table order, and they stay
 * unchanged afterwards, so a position found by name remains valid for the positional getters. Name
 * queries share one linear, case-insensitive search, and positional access shares one range check
 * that throws. The two differ on failure: an unknown name is reported as an empty text or -1, not
 * as an exception.
 */
#include "database/CRFieldCatalog.h"

#include <stdexcept>
#include <strings.h>

namespace {

// One row of the catalogue as written below: column, display name, DAO type,
// size, attributes, decimals, editable, visible, integer cell, alignment.
struct Row {
    // Entries are filled by position, and size, attributes, decimals and alignment are all of type
    // long, so swapping two of them still compiles. Keep the order of the table columns when
    // adding a row.
    const char* column;
    const char* display;
    short type;
    long size;
    long attributes;
    long decimals;
    bool editable;
    bool visible;
    bool integer;
    long alignment;
};

constexpr long C = 1; // centred
constexpr long R = 2; // right-aligned

// DAO type codes as stored: 0 computed, 1 Boolean, 3 Integer, 4 Long,
// 6 Single, 8 Date, 10 Text, 11 Long binary, 12 Memo, 22 Time.
const Row kGeneral[] = {
    {"FileName", "FileName", 10, 255, 2, 0, false, true, false, C},
    {"Location", "Location", 10, 255, 2, 0, false, true, false, C},
    {"Manager", "Manager", 10, 255, 2, 0, false, true, false, C},
    {"TimePoint", "TimePoint", 8, 8, 1, 0, false, true, false, C},
    {"System", "System", 10, 255, 2, 0, false, true, false, C},
    {"nRecords", "nRec", 3, 2, 1, 0, false, true, true, C},
};

// Row order is the position callers use, so inserting a row shifts all the later ones. The visible
// fields come first, at positions 0 to 32, and the hidden ones follow at 33 to 60. Rows of type 0
// have size 0 and repeat the display name as column name. Editable does not imply computed:
// "Nonlinear", "Nonsync" and "Sync" are stored Single columns that can be edited.
const Row kSpecific[] = {
    {"Mark", "Mark", 0, 0, 2, 0, true, true, true, C},
    {"IDLocal", "Local ID", 10, 255, 2, 0, false, true, false, C},
    {"StartDate", "Date", 8, 8, 1, 0, false, true, false, C},
    {"StartTime", "Time", 22, 8, 1, 0, false, true, false, C},
    {"Zenith", "Zenith", 6, 4, 1, 1, false, true, false, R},
    {"Azimuth", "Azimuth", 6, 4, 1, 1, false, true, false, R},
    {"Step", "Step", 6, 4, 1, 1, false, true, false, C},
    {"Accumulation", "Flashes", 4, 4, 1, 0, false, true, true, R},
    {"Wavelength", "Lambda", 6, 4, 1, 1, false, true, false, R},
    {"Polarization", "Polar", 3, 2, 1, 0, false, true, true, C},
    {"Background", "BckGr", 6, 4, 1, 3, false, true, false, R},
    {"N1", "N1", 3, 2, 1, 0, false, true, true, R},
    {"N2", "N2", 3, 2, 1, 0, false, true, true, R},
    {"Left", "Left", 0, 0, 2, 0, false, true, true, R},
    {"Right", "Right", 0, 0, 2, 0, false, true, true, R},
    {"BckSc", "BckSc", 0, 0, 2, 0, false, true, false, R},
    {"Integral", "Integral", 0, 0, 2, 0, false, true, false, R},
    {"Base", "Base", 0, 0, 2, 0, true, true, false, R},
    {"RD1", "RD1", 0, 0, 2, 0, true, true, true, R},
    {"RD2", "RD2", 0, 0, 2, 0, true, true, true, R},
    {"RG1", "RG1", 0, 0, 2, 0, true, true, true, R},
    {"RG2", "RG2", 0, 0, 2, 0, true, true, true, R},
    {"RG3", "RG3", 0, 0, 2, 0, true, true, true, R},
    {"PD", "PD", 0, 0, 2, 0, false, true, true, R},
    {"PG", "PG", 0, 0, 2, 0, true, true, true, R},
    {"CTau", "CTau", 0, 0, 2, 0, true, true, false, R},
    {"CLR", "CLR", 0, 0, 2, 0, true, true, false, R},
    {"Nonlinear", "Nonlinear", 6, 4, 1, 6, true, true, false, R},
    {"Nonsynchron", "Nonsync", 6, 4, 1, 2, true, true, false, R},
    {"Synchron", "Sync", 6, 4, 1, 2, true, true, false, R},
    {"Reg Number", "Reg Number", 10, 255, 2, 0, false, true, false, R},
    {"Board", "Board", 10, 255, 2, 0, false, true, false, R},
    {"VP1", "Joined", 10, 255, 2, 0, false, true, false, C},
    {"StartDateTime", "StartDateTime", 8, 8, 1, 0, false, false, false, C},
    {"StopDateTime", "StopDateTime", 8, 8, 1, 0, false, false, false, C},
    {"Temp", "Temp", 0, 0, 2, 0, true, false, false, R},
    {"Pressure", "Pressure", 0, 0, 2, 0, true, false, false, R},
    {"Series", "Series", 0, 0, 2, 0, true, false, true, R},
    {"Chop", "Chop", 0, 0, 2, 0, true, false, true, R},
    {"StopDate", "StopDate", 8, 8, 1, 0, false, false, false, C},
    {"StopTime", "Stop", 22, 8, 1, 0, false, false, false, C},
    {"StartJulianDay", "Julian", 6, 4, 1, 6, false, false, false, C},
    {"Altitude", "Altitude", 6, 4, 1, 1, false, false, false, C},
    {"Longitude", "Longitude", 6, 4, 1, 2, false, false, false, C},
    {"Latitude", "Latitude", 6, 4, 1, 2, false, false, false, C},
    {"Type", "Type", 10, 255, 2, 0, false, false, false, C},
    {"Mode", "Mode", 10, 255, 2, 0, false, false, false, C},
    {"IndBackground", "IndBgd", 1, 1, 1, 0, false, false, false, C},
    {"N3", "N3", 3, 2, 1, 0, false, false, true, R},
    {"N4", "N4", 3, 2, 1, 0, false, false, true, R},
    {"AddBackground", "AddBgd", 6, 4, 1, 3, false, false, false, R},
    {"N5", "N5", 3, 2, 1, 0, false, false, true, R},
    {"N6", "N6", 3, 2, 1, 0, false, false, true, R},
    {"Aperture", "Aperture", 6, 4, 1, 1, false, false, false, R},
    {"GenFilter", "GenFlt", 6, 4, 1, 1, false, false, false, R},
    {"LocFilter", "LocFlt", 6, 4, 1, 1, false, false, false, R},
    {"Energy", "Energy", 6, 4, 1, 0, false, false, false, R},
    {"Calibration", "Calibr", 1, 1, 1, 0, false, false, false, C},
    {"Comments", "Notes", 12, 0, 2, 0, false, false, false, C},
    {"VP2", "VP2", 10, 255, 2, 0, false, false, false, C},
    {"OLEData", "Data", 11, 0, 2, 0, false, false, false, C},
};

// Type 6 with size 4 describes one Single element, not the whole stored block; only the
// accumulation array holds Long elements.
const Row kArrays[] = {
    {"ZenithArray", "ZenithArray", 6, 4, 1, 0, false, false, false, C},
    {"OriginalSignalArray", "OriginalSignalArray", 6, 4, 1, 0, false, false, false, C},
    {"BackgroundArray", "BackgroundArray", 6, 4, 1, 0, false, false, false, C},
    {"AccumulationArray", "AccumulationArray", 4, 4, 1, 0, false, false, true, R},
};

// Fills one list from one table. The row count N is deduced from the array itself, so a row added
// to a table needs no separate count to be updated.
template <size_t N>
void Build(std::vector<std::unique_ptr<CRField>>& list, const Row (&rows)[N])
{
    list.reserve(N);
    // Appending in table order makes the list position equal to the row index. The texts are
    // copied into the descriptor's own strings.
    for (const Row& r : rows)
        list.push_back(std::make_unique<CRField>(r.column, r.display, r.type, r.size, r.attributes,
                                                 r.decimals, r.editable, r.visible, r.integer,
                                                 r.alignment));
}

} // namespace

CRFieldCatalog::CRFieldCatalog()
{
    Build(m_general, kGeneral);
    Build(m_specific, kSpecific);
    Build(m_arrays, kArrays);
}

// The lists own their descriptors through unique_ptr and no index points into them, so the default
// order of destruction is enough.
CRFieldCatalog::~CRFieldCatalog() = default;

// Shared by the three positional getters; the list label serves only the error text. The reference
// stays valid as long as the catalogue lives.
const CRField& CRFieldCatalog::At(const List& list, int i, const char* which)
{
    // Negative positions are rejected here, which includes the -1 that FindSpecific returns for an
    // unknown name; test for it before passing the result on.
    if (i < 0 || i >= static_cast<int>(list.size()))
        throw std::invalid_argument(std::string("raw field catalogue: no ") + which +
                                    " descriptor at position " + std::to_string(i));
    return *list[static_cast<size_t>(i)];
}

const CRField& CRFieldCatalog::GetSpecific(int i) const { return At(m_specific, i, "Specific"); }
const CRField& CRFieldCatalog::GetGeneral(int i) const { return At(m_general, i, "General"); }
const CRField& CRFieldCatalog::GetArray(int i) const { return At(m_arrays, i, "Arrays"); }

// Scans from the front and stops at the first match, so if two rows shared a display name, the
// later one could be reached only by position. Column names are not compared: "lambda" is found at
// position 8 of the Specific list, while "Wavelength", its column, gives -1.
int CRFieldCatalog::Find(const List& list, const std::string& key)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (strcasecmp(list[i]->GetDisplayName().c_str(), key.c_str()) == 0)
            return static_cast<int>(i);
    return -1;
}

// Translates a display name into a column name through Find. In the Specific list "Flashes" gives
// "Accumulation" and "stop" gives "StopTime". An unknown key gives an empty text, so a caller
// building a query from the answer has to check for that first.
std::string CRFieldCatalog::Lookup(const List& list, const std::string& key)
{
    const int i = Find(list, key);
    return i < 0 ? std::string() : list[static_cast<size_t>(i)]->GetColumnName();
}

std::string CRFieldCatalog::GetGeneralColumn(const std::string& key) const { return Lookup(m_general, key); }
std::string CRFieldCatalog::GetSpecificColumn(const std::string& key) const { return Lookup(m_specific, key); }
std::string CRFieldCatalog::GetArrayColumn(const std::string& key) const { return Lookup(m_arrays, key); }
// Returns a position rather than a name, which lets a caller search once and then read several
// attributes of the same field through the positional getters.
int CRFieldCatalog::FindSpecific(const std::string& key) const { return Find(m_specific, key); }
