#pragma once
// The text forms of saved profiles: the list line, its JSON object, a
// profile's CSV file and the long table. Pure functions of the rows.
#include <string>
#include <vector>

struct RESULTS_GENERAL;
struct RESULTS_PROFILE;

// "YYYY-MM-DD" and "HH:MM:SS" of the start (station clock).
std::string ProfileDate(const RESULTS_PROFILE& p);
std::string ProfileTime(const RESULTS_PROFILE& p);
// The flags as "BadParameters=0 RetrievalFault=0 Calibrated=1
// ColourFlag1=0 ColourFlag2=1", or "-" when the row records none.
std::string FlagsText(const RESULTS_PROFILE& p);

// The list: a header line and one line per profile, columns separated by
// two spaces and padded to the widest cell of the lines given.
std::vector<std::string> ListHeader();
std::vector<std::string> ListCells(const std::string& file, const RESULTS_PROFILE& p);
std::string FormatTable(const std::vector<std::vector<std::string>>& rows);
// One JSON object (one line, no newline) per profile.
std::string ListJson(const std::string& file, const RESULTS_PROFILE& p);

// A profile's CSV: '#' lines with its metadata (file, General row, every
// scalar value), then a header naming each column with its unit and one
// line per element: bin, range, heights, backscatter, its error, lidar
// ratio. Values are written so that reading them gives the stored float32.
std::string ProfileCsv(const std::string& file, const RESULTS_GENERAL& general, const RESULTS_PROFILE& p);
// The long table: its header line, and the lines of one profile.
std::string LongCsvHeader();
void AppendLongCsv(const std::string& file, const RESULTS_PROFILE& p, std::string& out);

// A file name made from a stored "Local" text: characters other than
// letters, digits, '.', '-', '_' and '$' become '_', and a name that would
// be empty, "." or ".." gets a prefix, so that no stored text can point the
// name outside its folder.
std::string SafeFileName(const std::string& text);
