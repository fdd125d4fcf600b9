#pragma once
// The selected record's profiles as comma-separated text: one row per bin,
// a header row naming each column with its unit. Pure; the window writes
// the text to the file the operator chose.
#include "retrieval/Param.h"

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

// What the window's export states about the record above its table.
struct RECORD_CSV_INFO {
    std::string localId;        // the record table's "Local ID", "Date" and "Time"
    std::string date;
    std::string time;
    const _PARAM* param = nullptr;  // the selected record's block (required)
    bool processed = false;     // the block holds a retrieval's outputs and flags
    std::string library;        // the processing library's file; empty when none
    int libraryVersion = -1;    // GET_VERSION of the library that processed it
};

// The window's export of a record: '#' comment lines naming the record
// (Local ID, date and time, wavelength, Step, Zenith, Altitude, Left and
// Right, the parameters used; the library, its version and its flags when
// processed), then the table of FormatRecordCsv with a third column
// "height (km)": the height above sea level of each bin as the plots show
// it, (sin((90 - Zenith) x pi / 180) x bin x Step + Altitude) / 1000.
std::string FormatRecordExport(const std::vector<RECORD_CSV_COLUMN>& columns, const RECORD_CSV_INFO& info);
