// The window-free parts of a retrieval run: the reference check, the result
// smoothing, the backscatter plot's scale and the bounds from the cursor.
#include "retrieval/RetrievalRun.h"

#include "retrieval/EntryArrays.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

namespace {

_PARAM Block(int left, int right, int pd, int pg)
{
    // The braces zero the fields not set here. nr lands in the middle of the interval, rounded
    // down: (100 + 900) / 2 = 500.
    _PARAM p{};
    p.N1 = 0;
    p.N2 = 1000;
    p.Left = left;
    p.Right = right;
    p.PD = pd;
    p.PG = pg;
    p.nr = (left + right) / 2;
    return p;
}

// A profile whose bins differ, so that every mean shows.
std::vector<double> Ramp(const _PARAM& p)
{
    // One value per bin of Left ... Right, both included: 801 for 100 ... 900. Index j is bin Left
    // + j.
    std::vector<double> y(static_cast<size_t>(p.Right - p.Left + 1));
    // A straight ramp would hide the smoothing, since a symmetric mean around a bin of a straight
    // line gives back the bin's own value. The j * j % 97 term breaks the line.
    for (size_t j = 0; j < y.size(); ++j)
        y[j] = double(j * j % 97) + 0.25 * double(j);
    return y;
}

// The half-width used at bin b, found from what the smoothing did: the bin
// equals the mean of 2w + 1 values of the partly smoothed profile.
double MeanAround(const std::vector<double>& y, size_t centre, size_t w)
{
    // Takes the plain mean of indexes centre - w ... centre + w; centre 400 with w 4 sums 396 ...
    // 404 and divides by 9. The caller must keep centre >= w, as the unsigned subtraction would
    // wrap, and centre + w inside y.
    double s = 0;
    for (size_t j = centre - w; j <= centre + w; ++j)
        s += y[j];
    return s / double(2 * w + 1);
}

TEST(SmoothResult, HalfWidthGrowsFromLeftToRightAndStopsAtTheEnd)
{
    // The half-widths expected below fit PG * (bin - Left) / (Right - Left) rounded down: 8 * 400
    // / 800 = 4 at bin 500, and 8 * 793 / 800 = 7.93, so 7, at bin 893.
    const _PARAM p = Block(100, 900, 0, 8);
    const std::vector<double> before = Ramp(p);
    std::vector<double> y = before;
    SmoothResult(p, y);
    // Left itself: half-width 0, unchanged.
    EXPECT_EQ(y[0], before[0]);
    // Bin 500 (half-width 4): the mean of bins 496 ... 504, the lower four
    // already smoothed, the upper ones not yet.
    std::vector<double> partly = before;
    // Index 400 is bin 500. Taking over the finished values below it rebuilds the array as a pass
    // in place from Left upward finds it on reaching this bin. Smoothing from an untouched copy
    // would give another mean and fail here.
    for (size_t j = 0; j < 400; ++j)
        partly[j] = y[j];
    EXPECT_DOUBLE_EQ(y[400], MeanAround(partly, 400, 4));
    // Bin 893 (half-width 7) still fits; 894 ... 900 would pass Right.
    for (size_t j = 0; j < 793; ++j)
        partly[j] = y[j];
    // The window ends at index 793 + 7 = 800, the last one. One bin further it would need index
    // 801.
    EXPECT_DOUBLE_EQ(y[793], MeanAround(partly, 793, 7));
    // These seven bins keep their raw values; the window is neither shortened nor shifted to fit
    // them.
    for (size_t j = 794; j <= 800; ++j)
        EXPECT_EQ(y[j], before[j]) << "bin " << 100 + j;
}

TEST(SmoothResult, LeavesTheProfileAloneWhereItShould)
{
    struct Case {
        const char* what;
        _PARAM p;
        size_t firstChanged; // index of the first bin that may change; npos: none
    };
    // The largest size_t serves as the mark for "no bin changes"; it can never be a real index.
    const size_t none = std::string::npos;
    const Case cases[] = {
        {"PG 0 leaves every bin", Block(100, 900, 0, 0), none},
        {"Left equal to Right smooths nothing", Block(300, 300, 0, 8), none},
        {"PD 600 leaves bins 100 ... 599", Block(100, 900, 600, 8), 500},
        {"PD below Left starts at Left", Block(100, 900, 20, 8), 1},
    };
    for (const Case& c : cases) {
        const std::vector<double> before = Ramp(c.p);
        std::vector<double> y = before;
        SmoothResult(c.p, y);
        // Bins below the limit must be bit for bit the old ones. With no change expected the limit
        // is the whole array.
        const size_t limit = c.firstChanged == none ? y.size() : c.firstChanged;
        for (size_t j = 0; j < limit; ++j)
            ASSERT_EQ(y[j], before[j]) << c.what << ", bin " << c.p.Left + int(j);
        // Without this a smoothing that did nothing would pass the last two cases. It asks only
        // that some bin changed, not which.
        if (c.firstChanged != none) {
            EXPECT_NE(y, before) << c.what;
        }
    }
}

TEST(SmoothResult, AShortArrayIsNotTouched)
{
    const _PARAM p = Block(100, 900, 0, 8);
    // The interval 100 ... 900 needs 801 values and the array has 10. The function has to compare
    // the two itself, or it would run past the end of the vector.
    std::vector<double> y(10, 1.0);
    y[5] = 7;
    SmoothResult(p, y);
    EXPECT_EQ(y[5], 7);
}

// Owns the entries of a test and offers them as the list of plain pointers that the tested
// functions take. Each entry is allocated on its own, so the references returned by Add and the
// pointers in list stay valid while owned grows. They end with this object.
struct Entries {
    std::vector<std::unique_ptr<_PARAM_ENTRY>> owned;
    std::vector<_PARAM_ENTRY*> list;
    _PARAM_ENTRY& Add(int n1, int n2, int left, int right, int nr)
    {
        owned.push_back(std::make_unique<_PARAM_ENTRY>());
        _PARAM_ENTRY& e = *owned.back();
        e.param.N1 = n1;
        e.param.N2 = n2;
        e.param.Left = left;
        e.param.Right = right;
        e.param.nr = nr;
        // The call gets nothing but the entry, so the bins must already be in its block.
        AllocateEntryArrays(e);
        list.push_back(&e);
        return e;
    }
};

TEST(ComputeResultScale, LargestCountedValueReachesNinetyPercent)
{
    Entries es;
    _PARAM_ENTRY& a = es.Add(0, 999, 100, 900, 500);
    _PARAM_ENTRY& b = es.Add(0, 999, 100, 900, 500);
    // The scale comes from the largest value over all entries of the list: b's 4.5 wins over a's
    // 2.0.
    a.backscatter[50] = 2.0;
    b.backscatter[300] = 4.5;
    b.backscatter[700] = 99.0; // beyond k = 50% of 1000 - 100 = 400 values
    // The y range is 10 and the largest value is to reach 9 of it, so the scale is 4.5 / 9 = 0.5
    // per unit.
    EXPECT_DOUBLE_EQ(ComputeResultScale(es.list, 50, 10.0), 4.5 / 9.0);
    // 100 %: k = 900 counts the 99 too.
    EXPECT_DOUBLE_EQ(ComputeResultScale(es.list, 100, 10.0), 99.0 / 9.0);
}

TEST(ComputeResultScale, ZeroWhereNothingCounts)
{
    Entries none;
    EXPECT_EQ(ComputeResultScale(none.list, 50, 1.0), 0.0);
    Entries es;
    _PARAM_ENTRY& a = es.Add(0, 999, 100, 900, 500);
    // The value would count at a normalization of 50, so the zeros below come from the other
    // arguments: 0 % of 1000 less 100 gives k = -100, and no value is looked at.
    a.backscatter[10] = 5.0;
    EXPECT_EQ(ComputeResultScale(es.list, 0, 1.0), 0.0) << "normalization 0 gives k <= 0";
    EXPECT_EQ(ComputeResultScale(es.list, 50, 0.0), 0.0) << "a zero y range divides nothing";
    Entries negative;
    _PARAM_ENTRY& n = negative.Add(0, 99, 0, 99, 50);
    // All 100 values count here, but none is above 0, so there is no height to scale to and the
    // answer is 0, not a negative scale.
    std::fill(n.backscatter.begin(), n.backscatter.end(), -1.0);
    EXPECT_EQ(ComputeResultScale(negative.list, 100, 1.0), 0.0);
}

TEST(FindReferenceOutOfBounds, FirstOffenderInListOrder)
{
    Entries es;
    es.Add(0, 999, 100, 900, 100); // nr at Left passes
    es.Add(0, 999, 100, 900, 900); // nr at Right passes
    EXPECT_EQ(FindReferenceOutOfBounds(es.list), -1);
    es.Add(0, 999, 100, 900, 99);
    es.Add(0, 999, 100, 900, 901);
    // The answer is an index into the list, counted from 0. Entries 2 and 3 are both out by one
    // bin, on either side, and the first is reported.
    EXPECT_EQ(FindReferenceOutOfBounds(es.list), 2);
}

TEST(BoundFromCursor, FollowsTheReferencePointAndTheStoredBins)
{
    // Block would put nr at 450 and N2 at 1000. With nr = 300 and N2 = 999 the cursor 1000 is the
    // first bin past the stored ones.
    _PARAM p = Block(100, 800, 0, 0);
    p.nr = 300;
    p.N1 = 0;
    p.N2 = 999;
    struct Case {
        const char* what;
        bool left;
        int cursor;
        int value;
        bool refused;
    };
    const Case cases[] = {
        {"Left below the reference", true, 250, 250, false},
        {"Left beyond the reference", true, 350, 100, true},
        {"Left at the reference", true, 300, 300, false},
        {"Left beyond Right", true, 850, 100, true},
        {"Right above the reference", false, 700, 700, false},
        {"Right below the reference", false, 250, 800, true},
        {"Right beyond N2", false, 1000, 800, true},
        {"Left before N1", true, -1, 100, true},
    };
    for (const Case& c : cases) {
        // The last two arguments are what a refused cursor falls back to: 100 for Left, 800 for
        // Right. A cursor on the reference itself is accepted: Left at 300 passes, Left at 350 is
        // refused.
        const BOUND_FROM_CURSOR r = BoundFromCursor(p, c.left, c.cursor, 100, 800);
        EXPECT_EQ(r.value, c.value) << c.what;
        EXPECT_EQ(r.refused, c.refused) << c.what;
    }
}

} // namespace

namespace {

// An entry with bins 0 ... 1999 of 7.5 m at zenith 60 (3.75 m of height a
// bin), signal buffers in place, at 100 m altitude.
struct RunEntry {
    // The entry points into the two vectors beside it. They must not be resized after the
    // constructor, and a copy of this struct would still point into the buffers of the one it was
    // copied from.
    _PARAM_ENTRY e;
    std::vector<double> signal, molecular;
    RunEntry()
    {
        e.param.N1 = 0;
        e.param.N2 = 1999;
        e.param.Left = 0;
        e.param.Right = 1999;
        e.param.nr = 1000;
        e.param.Step = 7.5;
        e.param.Zenith = 60;
        e.param.Altitude = 100;
        signal.assign(2000, 1.0);
        molecular.assign(2000, 1.0);
        e.pSignal = signal.data();
        e.pMolecular = molecular.data();
    }
};

} // namespace

TEST(RecordRunRefusal, EveryCheckOfTheRunInItsOrder)
{
    // Every case starts from this model, whose heights 0 ... 7600 m cover both the station and the
    // highest bin. A refusal for the model therefore comes only from a case's own edit.
    MODEL_HEIGHTS model;
    model.limited = true;
    model.sheet = "Jan";
    model.low = 0;
    model.high = 7600; // 100 m + 1999 bins * 3.75 m = 7596.25 m
    model.lowRow = 2;
    model.highRow = 40;
    // Where an edit breaks two rules, the expected text shows which check comes first: N2 = -1
    // also leaves Right = 1999 outside the bins, but the answer is "no bins". A missing signal
    // buffer gives the same message with its intact bin numbers.
    const struct {
        const char* what;
        void (*edit)(RunEntry&);
        std::string reason; // empty: the record may run
    } cases[] = {
        {"a good record", [](RunEntry&) {}, ""},
        {"nr on Left", [](RunEntry& r) { r.e.param.nr = r.e.param.Left = 300; }, ""},
        {"nr on Right", [](RunEntry& r) { r.e.param.nr = r.e.param.Right = 300; }, ""},
        {"nr below Left", [](RunEntry& r) { r.e.param.Left = 1001; },
         "Reference point is out of bondaries. (nr = 1000, Left = 1001, Right = 1999)"},
        {"nr above Right", [](RunEntry& r) { r.e.param.Right = 999; },
         "Reference point is out of bondaries. (nr = 1000, Left = 0, Right = 999)"},
        {"no bins", [](RunEntry& r) { r.e.param.N2 = -1; }, "no bins (N1 = 0, N2 = -1)"},
        {"no signal buffer", [](RunEntry& r) { r.e.pSignal = nullptr; }, "no bins (N1 = 0, N2 = 1999)"},
        {"Right past N2", [](RunEntry& r) { r.e.param.Right = 2000; },
         "Left = 0, Right = 2000 lie outside its bins 0 ... 1999"},
        {"Left before N1", [](RunEntry& r) { r.e.param.N1 = 10; },
         "Left = 0, Right = 1999 lie outside its bins 10 ... 1999"},
        {"the model ends below Right",
         [](RunEntry& r) {
             // 7500 m is below the 7596.25 m of bin 1999, so the table would end before the
             // profile does.
             r.e.modelHeights.limited = true;
             r.e.modelHeights.sheet = "Jan";
             r.e.modelHeights.high = 7500;
             r.e.modelHeights.highRow = 40;
         },
         "the atmosphere model's sheet 'Jan' ends at 7500 m (row 40), below 7596.25 m, the height of bin Right = "
         "1999"},
        {"the model begins above the station",
         [](RunEntry& r) {
             // The upper end is raised to 9000 m so that only the lower one fails, 150 m against a
             // station at 100 m.
             r.e.modelHeights.limited = true;
             r.e.modelHeights.sheet = "Jan";
             r.e.modelHeights.low = 150;
             r.e.modelHeights.lowRow = 2;
             r.e.modelHeights.high = 9000;
         },
         "the atmosphere model's sheet 'Jan' begins at 150 m (row 2), above the station's altitude 100 m"},
    };
    // The model is put in before the edit, since the last two cases change it in the entry. Each
    // case gets a new RunEntry, so no edit reaches the next one.
    for (const auto& c : cases) {
        RunEntry r;
        r.e.modelHeights = model;
        c.edit(r);
        EXPECT_EQ(RecordRunRefusal(r.e), c.reason) << c.what;
    }
    // A standard atmosphere has no limits.
    RunEntry standard;
    // No model is assigned here, so modelHeights keeps its initial state, and the top bin at
    // 7596.25 m must pass without a height check.
    standard.e.param.Right = 1999;
    EXPECT_EQ(RecordRunRefusal(standard.e), "");
}
