#pragma once
// The per-record choices of a batch run (--params FILE.csv): one line per
// record, its first column the record number, an optional "file" column (the
// raw database's file name), every other column a record-table cell caption
// (Left, Right, Base, RD1, RD2, RG1, RG2, RG3, PD, PG, CTau, CLR, Nonlinear,
// Nonsync, Sync) or a parameters-dialog field (nr, p, teta, br, dbr, fi and
// the range triples N1a N2a Pa, N1b N2b Pb, N1c N2c Pc). An empty cell keeps
// the record's value. Values are in the block's units (br and dbr in
// m^-1 sr^-1).
#include "retrieval/ParamEntry.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// One line of the table: the values it gives, by column name, in the
// table's column order.
struct PARAMS_LINE {
    int lineNumber = 0;     // in the file, 1 being the header
    long record = 0;
    std::string file;       // empty without a "file" column
    std::vector<std::pair<std::string, double>> values;
};

class CParamsTable {
public:
    // Reads the table. false with why set when the file cannot be read, a
    // column is unknown or given twice, a record number is not a whole
    // non-negative number, a value is not a number (or not a whole number
    // where the cell or field holds one), or a record is given twice.
    bool Load(const std::string& path, std::string& why);
    bool HasFileColumn() const { return m_bFileColumn; }
    // The line for this record of the raw database at path (compared by its
    // file name when the table has a "file" column), or nullptr.
    const PARAMS_LINE* Find(const std::string& rawPath, long record) const;
    // The lines that go with the raw database at path.
    std::vector<const PARAMS_LINE*> LinesFor(const std::string& rawPath) const;
    const std::vector<PARAMS_LINE>& Lines() const { return m_lines; }

private:
    bool m_bFileColumn = false;
    std::vector<PARAMS_LINE> m_lines;
};

// Whether a column name is a choice a line may give; integer tells whether
// it holds a whole number.
bool IsParamsColumn(const std::string& name, bool& integer);

// A line's choices applied to a record's entry as the window applies the
// same edits: cells through the record table's rules (Base, RD1, RD2, RG1 ...
// RG3, PG, CTau, CLR, Nonlinear, Nonsync, Sync), Left, Right and PD as the
// Left, Right and Delimiter commands set them, the dialog's fields and range
// triples as the parameters dialog stores them. Left, Right and PD go first,
// so that RD1 and RD2 are held to the new interval. bckgr: the record's raw
// "BckGr". Returns an empty text, or why a value was refused (an RD1 or RD2
// outside its bounds, which the window would put back).
std::string ApplyParamsLine(const PARAMS_LINE& line, _PARAM_ENTRY& entry, double bckgr);

// --left / --right: a bin ("350"), or a height above the station in m or km
// ("12000m", "0.35km"). Parsed once; Bin gives the bin for a record's block.
struct BOUND_CHOICE {
    bool given = false;
    bool height = false;
    double value = 0;      // the bin, or the height in m
    // round(h / (Step * cos Zenith)) for a height, else the bin.
    int Bin(const _PARAM& p) const;
};
// false with why set when text is none of the three forms.
bool ParseBoundChoice(const std::string& option, const std::string& text, BOUND_CHOICE& choice, std::string& why);
