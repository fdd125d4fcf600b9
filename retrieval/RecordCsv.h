#pragma once
// The selected record's profiles as comma-separated text: one row per bin,
// a header row naming each column with its unit. Pure; the window writes
// the text to the file the operator chose.
#include <string>
#include <vector>

struct RECORD_CSV_COLUMN {
    std::string name;           // e.g. "backscatter"
    std::string unit;           // e.g. "m^-1 sr^-1"
    int firstBin = 0;           // bin of values[0]
    std::vector<double> values; // values[i] belongs to bin firstBin + i
};

// Rows run over every bin that any column covers, in increasing order. The
// first two columns are the bin and its distance along the beam (bin x
// step, m); a column without a value at a bin leaves its cell empty.
// Numbers are written with 17 significant digits, so that reading a cell
// gives exactly the value of the series; a value that is not finite is
// written as "nan", "inf" or "-inf".
std::string FormatRecordCsv(const std::vector<RECORD_CSV_COLUMN>& columns, double step);
