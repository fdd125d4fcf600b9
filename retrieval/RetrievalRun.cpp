/*
 * Checks one prepared record, passes it to the retrieval library, smooths what comes back and
 * hands out a copy of the results, with helpers for plot scaling and for setting interval bounds.
 * RunRecord drives the sequence: RecordRunRefusal, then ProcessEntry, which calls the library and
 * SmoothResult, then the search for values that are not finite. These steps work in place on the
 * same entry, whose per-bin arrays begin at bin N1 while the library and the smoothing see them
 * from bin Left. A refused or failed record is reported through the returned status and reason.
 */
#include "retrieval/RetrievalRun.h"

#include "retrieval/CFortDLL.h"
#include "retrieval/EntryArrays.h"
#include "retrieval/LibraryResults.h"
#include "retrieval/SignalPrep.h"
#include "base/StrFormat.h"

#include <algorithm>
#include <cmath>

int FindReferenceOutOfBounds(const std::vector<_PARAM_ENTRY*>& entries)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        const _PARAM& p = entries[i]->param;
        if (p.nr < p.Left || p.nr > p.Right)
            return static_cast<int>(i);
    }
    return -1;
}

void SmoothResult(const _PARAM& b, std::span<double> y)
{
    const int64_t left = b.Left, right = b.Right;
    const int64_t span = right - left;
    // A positive span keeps the division for w defined and the cast to size_t from wrapping.
    if (span <= 0 || b.PG <= 0 || y.size() < static_cast<size_t>(span + 1))
        return;
    for (int64_t bin = std::max<int64_t>(b.PD, left); bin <= right; ++bin) {
        // The 64-bit operands matter: 50000 * 50000 would overflow a 32-bit int. With Left = 10,
        // Right = 20 and PG = 4, bin 15 gets w = 2 and averages bins 13 to 17.
        const int64_t w = (bin - left) * b.PG / span;
        // Near Right the window no longer fits and the bin keeps its raw value: in the same
        // example bin 18 has w = 3 and would need bin 21. The lower test matters only when PG
        // exceeds the span.
        if (bin - w < left || bin + w > right)
            continue;
        const size_t centre = static_cast<size_t>(bin - left);
        double sum = 0;
        for (size_t j = centre - static_cast<size_t>(w); j <= centre + static_cast<size_t>(w); ++j)
            sum += y[j];
        y[centre] = sum / static_cast<double>(2 * w + 1);
    }
}

double ComputeResultScale(const std::vector<_PARAM_ENTRY*>& entries, int normalizationPercent, double yHigh)
{
    if (entries.empty())
        return 0;
    double m = 0;
    for (const _PARAM_ENTRY* e : entries) {
        const double n = static_cast<double>(BinCount(e->param));
        // With 1000 bins, 50 percent and Left = 100, k is 500 - 100 = 400. A Left beyond the
        // percentage makes k negative, so nothing is counted.
        const double k = std::floor(normalizationPercent / 100.0 * n + 0.5) - e->param.Left;
        const size_t count = k <= 0 ? 0 : std::min(e->backscatter.size(), static_cast<size_t>(k));
        for (size_t i = 0; i < count; ++i)
            if (e->backscatter[i] > m)
                m = e->backscatter[i];
    }
    const double divisor = 0.9 * yHigh;
    // The negated comparisons also catch NaN, so the caller gets either 0 or a finite divisor.
    if (!(m > 0) || !(divisor != 0) || !std::isfinite(m / divisor))
        return 0;
    return m / divisor;
}

BOUND_FROM_CURSOR BoundFromCursor(const _PARAM& b, bool left, int cursor, int oldLeft, int oldRight)
{
    BOUND_FROM_CURSOR r;
    const bool outside = cursor < b.N1 || cursor > b.N2;
    if (left) {
        // Equality passes: with nr = 50 a cursor at 50 is accepted as Left, while 51 is refused
        // and oldLeft stays.
        r.refused = outside || cursor > oldRight || cursor > b.nr;
        r.value = r.refused ? oldLeft : cursor;
    } else {
        r.refused = outside || cursor < oldLeft || cursor < b.nr;
        r.value = r.refused ? oldRight : cursor;
    }
    return r;
}

int ProcessEntry(CFortDLL& library, _PARAM_ENTRY& e)
{
    _PARAM& p = e.param;
    const size_t n = BinCount(p);
    if (n == 0 || !e.pSignal || !e.pMolecular || p.Left < p.N1 || p.Right > p.N2 || p.Left > p.Right)
        return 0;
    for (const auto* v : {&e.zenith, &e.signal, &e.background, &e.backscatter, &e.error, &e.lidarRatio})
        if (v->size() < n)
            return 0;
    if (e.accumulation.size() < n || e.range.size() < 9)
        return 0;
    // With N1 = 5 and Left = 20 the offset is 15. The range array is not per bin, so it is passed
    // from its start.
    const size_t o = static_cast<size_t>(p.Left - p.N1);
    const int ran = library.Run(e.pSignal + o, e.pMolecular + o, e.backscatter.data() + o, e.error.data() + o, &p,
                                e.zenith.data() + o, e.signal.data() + o, e.accumulation.data() + o,
                                e.background.data() + o, e.range.data(), e.lidarRatio.data() + o);
    if (!ran)
        return 0;
    const size_t count = static_cast<size_t>(p.Right - p.Left + 1);
    SmoothResult(p, std::span<double>(e.backscatter.data() + o, count));
    SmoothResult(p, std::span<double>(e.error.data() + o, count));
    return ran;
}

std::string RecordRunRefusal(const _PARAM_ENTRY& e)
{
    const _PARAM& p = e.param;
    if (p.nr < p.Left || p.nr > p.Right)
        return StrFormat("Reference point is out of bondaries. (nr = %d, Left = %d, Right = %d)", p.nr, p.Left,
                         p.Right);
    if (BinCount(p) == 0 || !e.pSignal || !e.pMolecular)
        return StrFormat("no bins (N1 = %d, N2 = %d)", p.N1, p.N2);
    if (p.Left > p.Right || p.Left < p.N1 || p.Right > p.N2)
        return StrFormat("Left = %d, Right = %d lie outside its bins %d ... %d", p.Left, p.Right, p.N1, p.N2);
    const MODEL_HEIGHTS& m = e.modelHeights;
    if (m.limited) {
        const double top = BinHeight(BinRange(p.Right, p.Step), p.Zenith, p.Altitude);
        if (p.Altitude < m.low)
            return StrFormat("the atmosphere model's sheet '%s' begins at %g m (row %d), above the station's "
                             "altitude %g m",
                             m.sheet.c_str(), m.low, m.lowRow, p.Altitude);
        // Written as a negation so that a NaN height is refused too.
        if (!(top <= m.high))
            return StrFormat("the atmosphere model's sheet '%s' ends at %g m (row %d), below %g m, the height of "
                             "bin Right = %d",
                             m.sheet.c_str(), m.high, m.highRow, top, p.Right);
    }
    return {};
}

RECORD_RUN RunRecord(CFortDLL& library, _PARAM_ENTRY& e)
{
    RECORD_RUN r;
    r.reason = RecordRunRefusal(e);
    if (!r.reason.empty())
        return r;
    const int ran = ProcessEntry(library, e);
    // Taken before the outcome is examined, because the text belongs to either result: the reason
    // of a failure or a remark on a call that ran.
    const std::string said = library.TakeMessage();
    if (!ran) {
        r.status = RECORD_RUN_FAILED;
        r.reason = said;
        return r;
    }
    r.libraryMessage = said;
    // Values that are no numbers fail the record: nothing of them is drawn,
    // shown or saved.
    r.reason = FindNonFiniteResults(e);
    if (!r.reason.empty()) {
        ClearLibraryOutputs(e);
        r.status = RECORD_RUN_BAD_RESULTS;
        return r;
    }
    const _PARAM& p = e.param;
    r.status = RECORD_RUN_DONE;
    r.badParameters = p.BadParameters;
    r.retrievalFault = p.RetrievalFault;
    r.calibrated = p.Calibrated;
    r.colourFlag1 = p.ColourFlag1;
    r.colourFlag2 = p.ColourFlag2;
    const auto o = static_cast<std::ptrdiff_t>(p.Left - p.N1);
    const auto count = static_cast<std::ptrdiff_t>(p.Right - p.Left + 1);
    // Copied only after the finite check, so the caller's values no longer depend on the entry's
    // arrays.
    r.backscatter.assign(e.backscatter.begin() + o, e.backscatter.begin() + o + count);
    r.error.assign(e.error.begin() + o, e.error.begin() + o + count);
    r.lidarRatio.assign(e.lidarRatio.begin() + o, e.lidarRatio.begin() + o + count);
    return r;
}
