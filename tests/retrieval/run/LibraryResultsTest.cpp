// The checks of what a processing library hands back: which input fields of
// the block it changed, that only the output fields are taken, and which
// bins and fields hold values that are no numbers.
#include "retrieval/LibraryResults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// An entry of bins 100 ... 199 with the interval 110 ... 189, every output 1.
_PARAM_ENTRY Entry()
{
    // One value per bin: N2 - N1 + 1 = 199 - 100 + 1 = 100, so bin b sits at index b - 100 in the
    // three arrays. The index and bin numbers in the cases below rest on this.
    _PARAM_ENTRY e;
    std::memset(&e.param, 0, sizeof e.param);
    e.param.N1 = 100;
    e.param.N2 = 199;
    e.param.Left = 110;
    e.param.Right = 189;
    e.param.Integral = 2.5;
    for (std::vector<double>* v : {&e.backscatter, &e.error, &e.lidarRatio})
        v->assign(100, 1.0);
    return e;
}

TEST(LibraryResultsTest, ChangedInputFieldsNamesEachFieldAndNotThePaddingOrTheOutputs)
{
    _PARAM sent;
    // Zeroes every byte, so that the only differences between this block and its copies are those
    // made below.
    std::memset(&sent, 0, sizeof sent);
    sent.Right = 900;
    std::strcpy(sent.RegNumber, "MS-0117");
    {
        _PARAM back = sent;
        back.pad44 = 7;
        back.pad100 = 7;
        back.pad164 = 7;
        back.pad180 = 7;
        back.pad372 = 7;
        back.Integral = 3;
        back.ColourFlag2 = 1;
        EXPECT_TRUE(ChangedInputFields(sent, back).empty());
    }
    {
        _PARAM back = sent;
        back.Right = 950;
        back.RegNumber[30] = 'x'; // past the text's end: still a change of the field
        back.effect = -0.0;       // a different bit pattern from +0
        // The order of the names is checked too, and it is not the order of the edits: Right was
        // changed first, yet RegNumber comes first.
        EXPECT_EQ(ChangedInputFields(sent, back), (std::vector<std::string>{"RegNumber", "Right", "effect"}));
    }
    {
        // A NaN sent and the same NaN back is no change.
        _PARAM withNaN = sent;
        // NaN is unequal to itself under ==, so comparing p as a number would report a change
        // here. Only a comparison of the bytes passes both this case and the -0.0 one.
        withNaN.p = kNaN;
        EXPECT_TRUE(ChangedInputFields(withNaN, withNaN).empty());
    }
    // No byte of sent is 0xff, so each field the function compares is reported, and 42 is their
    // number. A new input field in the block changes this count.
    _PARAM ones;
    std::memset(&ones, 0xff, sizeof ones);
    EXPECT_EQ(ChangedInputFields(sent, ones).size(), 42u);
}

TEST(LibraryResultsTest, TakeOutputFieldsCopiesIntegralToColourFlag2AndNothingElse)
{
    _PARAM block, back;
    // Two different fill bytes show for each byte of the result which block it came from.
    std::memset(&block, 0x11, sizeof block);
    std::memset(&back, 0xee, sizeof back);
    TakeOutputFields(block, back);
    const auto* b = reinterpret_cast<const unsigned char*>(&block);
    // The output fields are the 52 bytes at offsets 320 ... 371. The offsets are written out, so a
    // shift in the layout of _PARAM fails here, and the printed i tells where.
    for (size_t i = 0; i < sizeof block; ++i)
        ASSERT_EQ(b[i], i >= 320 && i < 372 ? 0xee : 0x11) << i;
}

struct NonFiniteCase {
    const char* name;
    void (*spoil)(_PARAM_ENTRY&);
    const char* expect; // "" when the results pass
};

// Each spoil function gets a fresh Entry(). Index i is bin 100 + i: backscatter[5] and error[95]
// are bins 105 and 195, both outside 110 ... 189, so they are not reported.
const NonFiniteCase kNonFiniteCases[] = {
    {"all finite", [](_PARAM_ENTRY&) {}, ""},
    {"NaN outside the interval", [](_PARAM_ENTRY& e) { e.backscatter[5] = kNaN; e.error[95] = kInf; }, ""},
    {"NaN at Left", [](_PARAM_ENTRY& e) { e.backscatter[10] = kNaN; },
     "the library returned non-finite values in bin 110 of 110 \u2026 189"},
    {"Inf at Right in the error", [](_PARAM_ENTRY& e) { e.error[89] = -kInf; },
     "the library returned non-finite values in bin 189 of 110 \u2026 189"},
    {"a run over all three arrays", [](_PARAM_ENTRY& e) {
         // A bin counts once any of the three arrays is non-finite there. Indexes 50, 51 and 52
         // lie in different arrays but still join into the one run 150 ... 152, while 60 stands
         // alone as bin 160.
         e.backscatter[50] = kNaN;
         e.error[51] = kInf;
         e.lidarRatio[52] = kNaN;
         e.lidarRatio[60] = kNaN;
     },
     "the library returned non-finite values in bins 150 \u2026 152, 160 of 110 \u2026 189"},
    {"many runs are cut short", [](_PARAM_ENTRY& e) {
         // Every second bin from 110 to 188 gives 40 runs of one bin each. The message names the
         // first eight and then breaks off.
         for (int i = 10; i < 90; i += 2)
             e.backscatter[size_t(i)] = kNaN;
     },
     "the library returned non-finite values in bins 110, 112, 114, 116, 118, 120, 122, 124, \u2026 of 110 \u2026 "
     "189"},
    {"an output field", [](_PARAM_ENTRY& e) { e.param.Integral = kInf; },
     "the library returned non-finite values in Integral"},
    {"bins and fields", [](_PARAM_ENTRY& e) {
         e.lidarRatio[30] = kNaN;
         e.param.CalTau = kNaN;
         e.param.CalLidarRatio = -kInf;
     },
     "the library returned non-finite values in bin 130 of 110 \u2026 189, and in CalTau, CalLidarRatio"},
    {"a block filled with ones", [](_PARAM_ENTRY& e) {
         // A double whose bytes are all 0xff is a NaN, so this spoils every double of the output
         // range at once.
         std::memset(reinterpret_cast<unsigned char*>(&e.param) + kParamOutputBegin, 0xff,
                     kParamOutputEnd - kParamOutputBegin);
     },
     "the library returned non-finite values in Integral, CalTau, CalBackscatter, CalLidarRatio"},
    {"an interval past the arrays counts the bins inside", [](_PARAM_ENTRY& e) {
         // The arrays end at index 99, which is bin 199, so the search must stop there although
         // Right says 400. The message still prints the interval as the block holds it.
         e.param.Right = 400;
         e.error[99] = kNaN;
     },
     "the library returned non-finite values in bin 199 of 110 \u2026 400"},
};

TEST(LibraryResultsTest, NonFiniteResultsNameTheirBinsAndFields)
{
    for (const NonFiniteCase& c : kNonFiniteCases) {
        SCOPED_TRACE(c.name);
        _PARAM_ENTRY e = Entry();
        c.spoil(e);
        EXPECT_EQ(FindNonFiniteResults(e), c.expect);
        // Cleared, the entry passes, and nothing but the outputs changed.
        const _PARAM before = e.param;
        ClearLibraryOutputs(e);
        EXPECT_EQ(FindNonFiniteResults(e), "");
        // Compares the block's bytes in front of the output fields, so a changed input field shows
        // whatever its type.
        EXPECT_EQ(std::memcmp(&before, &e.param, kParamOutputBegin), 0);
        EXPECT_EQ(e.param.Integral, 0.0);
        // The whole arrays must be zero, not just Left ... Right: in the second case the NaN of
        // bin 105 lies outside the interval and has to go as well.
        for (const std::vector<double>* v : {&e.backscatter, &e.error, &e.lidarRatio})
            for (double x : *v)
                ASSERT_EQ(x, 0.0);
    }
}

} // namespace
