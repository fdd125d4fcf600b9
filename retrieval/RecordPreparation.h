#pragma once
// The preparation of one record of a raw database without a window: the
// steps of the main window's ReadRawHeader, ReadRecordParameters,
// PrepareSignal and LoadEntryArrays that read the raw database, done on a
// CDaoFile whose cursor the caller has put on the record. The main window
// calls these with its record table's cells and its plot buffers; the batch
// processor calls them with the texts a freshly loaded record table shows
// and buffers of its own, so that both hand the processing library the same
// block and the same arrays.
#include "retrieval/ParamEntry.h"
#include "retrieval/SignalPrep.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>

class CAtm;
class CDensityCache;
class CDaoFile;
class CRFieldCatalog;

// The raw database's header. REQUIRES: raw open. Reads the one row of
// "General": the date part of "TimePoint" and the "System" text; leaves
// "Specific" as the current table with its cursor on the first record.
// Throws CDaoException when a table, its row or a column is missing.
struct RAW_HEADER {
    double timePoint = 0;  // date value, midnight
    std::string system;
};
RAW_HEADER ReadRawHeaderFields(CDaoFile& raw, const CRFieldCatalog& fields);

// The raw fields of the parameter block read from raw's current row
// ("Step", "Lambda", "Zenith", "Altitude", "Flashes", "BckGr", "N1", "N2",
// "Joined"). Throws CDaoException as the engine does.
RAW_RECORD_FIELDS ReadRawRecordFields(CDaoFile& raw, const CRFieldCatalog& fields);

// The text that the record table shows, right after a raw database was
// loaded, in the column headed caption for raw's current row: a stored
// field in its cell format (database/RawCellText.h), "Left" and "RD1" the
// row's N1 (negative shown as 0), "Right" and "RD2" its N2, "Mark" empty,
// every other computed column "0", an empty "Reg Number" "N/A"; an empty
// text when no visible field has that caption (as the table has no such
// column). Captions compare exactly, letter case included.
std::string InitialRecordCellText(CDaoFile& raw, const CRFieldCatalog& fields, const std::string& caption);

// ReadRecordParameters of a selected record: the raw fields of raw's
// current row and the cells (read through cell by caption) into p, the
// settings tail from defaults (FillRecordParams). FilterWidth, which comes
// from the configuration workbook, is left to the caller.
// Bins before the first gate (N1 < 0) are dropped: p.N1 is at least 0.
void ReadRecordParams(CDaoFile& raw, const CRFieldCatalog& fields, _PARAM& p, const _PARAM& defaults,
                      const std::function<std::string(const char* caption)>& cell);

// The checks of raw's current row, read once: impossible, the first number
// no measurement can have (RecordValidation.h), empty when there is none
// (such a record is neither prepared nor processed); bins, for a possible
// record, the word on bins dropped before the first gate, else empty.
struct RECORD_CHECK {
    std::string impossible;
    std::string bins;
};
RECORD_CHECK CheckRecordNumbers(CDaoFile& raw, const CRFieldCatalog& fields);

// PrepareSignal's work on raw's current row for block p: the raw "Data"
// counts of bins N1 ... N2 (missing ones zero), smoothed with p's window;
// atm selects the model of the row's "Date" and "Latitude"; values and
// divisors (N2 - N1 + 1 each, or shorter: only what fits is filled) get the
// prepared signal and the molecular backscatter; p.MolLidarRatio is set.
// Returns how many values "Data" holds, so that the caller can report a
// short signal. REQUIRES: p.N1 <= p.N2. Throws CDaoException as the engine
// does (nothing is written then).
// The stored elements of bins before p.N1 are skipped. cache, when given,
// keeps the model's densities of recent bin grids (the same values).
size_t PrepareRecordSignal(CDaoFile& raw, const CRFieldCatalog& fields, _PARAM& p, CAtm& atm,
                           std::span<double> values, std::span<double> divisors, CDensityCache* cache = nullptr);

// LoadEntryArrays' work: gives e seven fresh zeroed per-bin arrays and, for
// a joined record (e.param.Joined), fills four of them from the arrays of
// raw's current row, which must be e's own record. Short or absent array
// values give zeros. The signal and molecular pointers are not touched.
void LoadEntryArraysFromRow(CDaoFile& raw, const CRFieldCatalog& fields, _PARAM_ENTRY& e);
