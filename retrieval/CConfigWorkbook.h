#pragma once
// The configuration workbook Config_ID.xls: one sheet per station, named by
// the station's two-letter identifier; in each sheet the first row names the
// columns, the first column is not read and every further column belongs to
// one instrument, named by its registration number. The value the program
// takes from an instrument's column is the one in its 17th data row.
//
// These functions do the work on a CDaoFile in workbook mode; the main
// dialog keeps the open workbook and the identifier list and shows the
// messages. No Qt here.
#include <string>
#include <vector>

class CDaoFile;

class CConfigWorkbook {
public:
    enum LoadResult {
        LOAD_OK,          // open; the identifiers are listed
        LOAD_MISSING,     // no file at the path
        LOAD_NOT_OPENED,  // the file cannot be opened for reading
    };

    // The name of the workbook beside the program.
    static constexpr const char* kFileName = "Config_ID.xls";
    // programFolder (ending in a separator) followed by Config_ID.xls.
    static std::string PathIn(const std::string& programFolder);

    // Checks that the file exists, opens it with `book` and lists one
    // identifier per table definition in the engine's order (the name with
    // every '$' and '\' removed) into `ids`. A file that the reader refuses
    // throws the engine's CDaoException.
    static LoadResult Load(CDaoFile& book, const std::string& path, std::vector<std::string>& ids);

    // Makes current the sheet whose identifier equals, ignoring case, the
    // first two characters of the raw database's file name (its folder
    // removed); the first equal identifier wins. Returns false, with the
    // current sheet unchanged, when no identifier is equal.
    static bool SelectSheet(CDaoFile& book, const std::vector<std::string>& ids,
                            const std::string& rawDatabasePath);

    // On the current sheet, the text of the 17th data row of the first
    // column after the first whose name equals `regNumber` ignoring case,
    // converted with atof, into `value`. Returns false and leaves `value`
    // unchanged when no column matches, no sheet is current or the sheet has
    // fewer than 17 data rows.
    static bool ReadValue(CDaoFile& book, const std::string& regNumber, double& value);

    // The data row the value is read from: the first one and 16 times the next.
    static constexpr long kValueRow = 16;
};
