#pragma once
// The numeric work of a retrieval run that does not depend on a window: the
// check of the reference points, the smoothing of a retrieved profile, the
// common scale of the backscatter plot, and the rule that sets a bound of
// the retrieval interval from the plot cursor. The main window and the batch
// processor call these with their own state.
#include "retrieval/ParamEntry.h"

#include <span>
#include <string>
#include <vector>

// The position in entries of the first entry whose reference point lies
// outside its retrieval interval (nr < Left or nr > Right), or -1 when every
// one lies inside (nr equal to Left or Right is inside).
int FindReferenceOutOfBounds(const std::vector<_PARAM_ENTRY*>& entries);

// In-place smoothing of a retrieved profile y (y[j] is bin Left + j, at
// least Right - Left + 1 values) with the block's Left, Right, PD and PG.
// For every bin b from max(PD, Left) to Right, in increasing order, the
// half-width w = (b - Left) * PG / (Right - Left), truncated toward zero,
// grows from 0 at Left to PG at Right; when the whole window b - w ... b + w
// lies inside Left ... Right, y at b becomes the mean of its 2w + 1 values
// (summed in double), so each mean already holds the smoothed values below
// it. Left == Right (no span to grow over), PG <= 0 or a short y smooth
// nothing.
void SmoothResult(const _PARAM& b, std::span<double> y);

// The common divisor of the backscatter plot: the largest of the first
// k = floor(q / 100 * n + 0.5) - Left values of every processed-or-not
// marked entry's backscatter array (the array that begins at bin N1; n =
// N2 - N1 + 1, q the normalization percentage), divided by 0.9 times
// yHigh, the high end of the plot's y data range. 0 with no entry or when no
// counted value is positive.
double ComputeResultScale(const std::vector<_PARAM_ENTRY*>& entries, int normalizationPercent, double yHigh);

// The Left and Right commands: a bound of block b from the cursor bin.
struct BOUND_FROM_CURSOR {
    int value = 0;      // the bound that is set (the old one after a refusal)
    bool refused = false;
};
// left: the Left command (else Right). oldLeft/oldRight: the row's cells.
// Left is refused when the cursor lies beyond oldRight or beyond the
// reference point, Right when it lies before oldLeft or before the
// reference point; either is also refused outside the record's stored bins
// N1 ... N2, where smoothing, plotting and saving would leave its arrays.
BOUND_FROM_CURSOR BoundFromCursor(const _PARAM& b, bool left, int cursor, int oldLeft, int oldRight);

class CFortDLL;

// The library call of one marked record: FORT_DLL with the eleven arguments,
// every per-bin array from bin Left (element Left - N1 of arrays that begin
// at bin N1), then the result smoothing of the backscatter and its error.
// The entry's signal and molecular buffers and its seven per-bin arrays
// must be in place (N2 - N1 + 1 elements each); the output arrays should be
// zeroed. Returns what CFortDLL::Run returns (0: the call failed and the
// arrays are not smoothed; the loader's message says why).
int ProcessEntry(CFortDLL& library, _PARAM_ENTRY& entry);

// Why a marked record cannot be passed to the library, as the run checks it
// before each call, or an empty text when it can: the reference point must
// lie inside Left ... Right, the record must have bins (and its signal
// buffers), Left ... Right must lie inside its bins N1 ... N2, and a
// workbook atmosphere must cover the heights from the station's altitude to
// that of bin Right (Altitude + Right * Step * cos Zenith).
std::string RecordRunRefusal(const _PARAM_ENTRY& entry);

// What one record's run came to.
enum RECORD_RUN_STATUS {
    RECORD_RUN_DONE = 0,        // the library ran; the results are in the entry and below
    RECORD_RUN_SKIPPED = 1,     // refused before the call (reason: RecordRunRefusal)
    RECORD_RUN_FAILED = 2,      // the library call failed (reason: the loader's message)
    RECORD_RUN_BAD_RESULTS = 3, // the call returned values that are no numbers
                                // (reason: FindNonFiniteResults); the outputs are cleared
};
struct RECORD_RUN {
    RECORD_RUN_STATUS status = RECORD_RUN_SKIPPED;
    std::string reason;
    // What the loader said about a call that ran (a library that changed
    // input fields of the block, named once per load); empty otherwise.
    std::string libraryMessage;
    // The library's flags as it left them in the block.
    int badParameters = 0, retrievalFault = 0, calibrated = 0, colourFlag1 = 0, colourFlag2 = 0;
    // Bins Left ... Right of the smoothed backscatter, its error and the
    // lidar ratio (Right - Left + 1 values each) of a run that was done.
    std::vector<double> backscatter, error, lidarRatio;
    bool Flagged() const { return badParameters != 0 || retrievalFault != 0; }
};

// The per-record run of Process, for the window and the batch tool alike:
// the checks of RecordRunRefusal, the library call (ProcessEntry), the check
// of what came back (FindNonFiniteResults) and the results taken out of the
// entry. The entry's per-bin arrays must be fresh (outputs zeroed) and its
// signal buffers prepared. The loader's message is taken from the library:
// a failed call's in reason, a call that ran's in libraryMessage.
RECORD_RUN RunRecord(CFortDLL& library, _PARAM_ENTRY& entry);

// Whether the library flagged a block's retrieval as failed.
inline bool IsFlaggedRetrieval(const _PARAM& p) { return p.BadParameters != 0 || p.RetrievalFault != 0; }
