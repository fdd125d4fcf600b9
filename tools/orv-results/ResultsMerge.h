#pragma once
// Joining results databases (for example one per cluster task) into one,
// through our writer: each input row is appended to OUT with every column
// as stored, except "Local", which keeps its name part (the text up to its
// last '.') and takes OUT's row count before the row as its number
// ("%03u", as Save DB forms it). A new OUT is created from the first
// input's General row and takes its name only when complete; an existing
// OUT is held exclusively while rows are appended. Inputs whose General
// "Location" differs from OUT's are refused. A row that OUT already holds
// (same Source, date, time, wavelength, polarisation, mode, evaluation,
// Left and Right), or that an earlier input of the same merge added, is not
// added again unless duplicates are allowed.
#include <functional>
#include <string>
#include <vector>

class CResultsSelection;

struct MERGE_REPORT {
    long added = 0;           // rows appended to OUT
    long duplicates = 0;      // rows left out because OUT already held them
    long rowsBefore = 0;      // OUT's rows before the merge
    bool created = false;     // OUT did not exist
    int failedInputs = 0;     // inputs refused or unreadable
};

// Messages (a refused input, a damaged row) go to warn, one line each.
// Throws std::runtime_error or CDaoException when OUT cannot be opened,
// created or written; rows appended before stay in an existing OUT, and a
// new OUT is not left behind.
MERGE_REPORT MergeResults(const std::string& out, const std::vector<std::string>& inputs,
                          const CResultsSelection& selection, bool allowDuplicates,
                          const std::function<void(const std::string&)>& warn);

// The key by which merge recognises a row (exposed for the tests).
struct RESULTS_PROFILE;
std::string MergeKey(const RESULTS_PROFILE& p);
// "XY1004$0001.017" with number 3 gives "XY1004$0001.003".
std::string RenumberLocal(const std::string& local, long number);
