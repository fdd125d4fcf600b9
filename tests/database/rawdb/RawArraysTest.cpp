// The packed per-bin arrays and a marked record's entry arrays.
#include "database/RawArrays.h"
#include "retrieval/EntryArrays.h"

#include <gtest/gtest.h>

namespace {
// Only the bins and the joined flag are set. Both ends count, so an entry has N2 - N1 + 1 bins.
_PARAM_ENTRY Entry(int n1, int n2, bool joined)
{
    _PARAM_ENTRY e;
    e.param.N1 = n1;
    e.param.N2 = n2;
    e.param.Joined = joined;
    return e;
}
} // namespace

TEST(RawArrays, UnpackIsLittleEndianAndZeroFillsShortValues)
{
    const std::vector<uint8_t> bytes = PackFloats({1.5f, -2.0f, 3.25f});
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(bytes[0], 0x00); // 1.5f = 0x3FC00000, low byte first
    EXPECT_EQ(bytes[3], 0x3F);
    EXPECT_EQ(UnpackFloats(bytes, 3), (std::vector<float>{1.5f, -2.0f, 3.25f}));
    // The count asked for decides the length of the result, not the number of bytes: missing
    // elements become zero.
    EXPECT_EQ(UnpackFloats(bytes, 5), (std::vector<float>{1.5f, -2.0f, 3.25f, 0.0f, 0.0f}));
    EXPECT_EQ(UnpackFloats(bytes, 2), (std::vector<float>{1.5f, -2.0f})); // extra bytes ignored
    // A trailing partial element is not read.
    std::vector<uint8_t> odd = bytes;
    // Ten bytes are two whole floats and half of a third, which must come out as 0 and not as a
    // value made from two bytes.
    odd.resize(10);
    EXPECT_EQ(UnpackFloats(odd, 3), (std::vector<float>{1.5f, -2.0f, 0.0f}));
    EXPECT_EQ(UnpackFloats({}, 2), (std::vector<float>{0.0f, 0.0f}));

    const std::vector<uint8_t> ints = PackInt32s({-1, 300, 2147483647});
    // -1 is FF in all four bytes, so this checks the sign and not the byte order.
    EXPECT_EQ(ints[0], 0xFF);
    EXPECT_EQ(UnpackInt32s(ints, 4), (std::vector<int32_t>{-1, 300, 2147483647, 0}));
}

TEST(EntryArrays, JoinedRecordOfFourBins)
{
    // Bins 100 to 103 make four elements in each per-bin array.
    _PARAM_ENTRY e = Entry(100, 103, true);
    // Set before the allocation to show that neither allocating nor filling touches range.
    e.range[4] = 7.0;
    AllocateEntryArrays(e);
    // The signal is the second array minus the first: 10.5 - 0.5 = 10 in the first bin and 9 - 1 =
    // 8 in the last. The fifth value, 99, lies beyond the four bins and is ignored.
    FillJoinedEntryArrays(e, PackFloats({0.5f, 1.0f, 2.0f, 1.0f}), PackFloats({10.5f, 11.0f, 12.0f, 9.0f, 99.0f}),
                          PackFloats({30.0f, 30.5f, 31.0f, 31.5f}), PackInt32s({600, 600, 598, 600}));
    EXPECT_EQ(e.signal, (std::vector<double>{10.0, 10.0, 10.0, 8.0}));
    EXPECT_EQ(e.background, (std::vector<double>{0.5, 1.0, 2.0, 1.0}));
    EXPECT_EQ(e.zenith, (std::vector<double>{30.0, 30.5, 31.0, 31.5}));
    EXPECT_EQ(e.accumulation, (std::vector<int32_t>{600, 600, 598, 600}));
    // Filling does not supply backscatter, so it keeps the zeros of the allocation.
    EXPECT_EQ(e.backscatter, std::vector<double>(4, 0.0));
    EXPECT_EQ(e.lidarRatio.size(), 4u);
    EXPECT_DOUBLE_EQ(e.range[4], 7.0);
}

TEST(EntryArrays, ShortOrMissingArrayValuesGiveZeros)
{
    _PARAM_ENTRY e = Entry(10, 14, true);
    AllocateEntryArrays(e);
    // Background missing altogether, original signal two values short,
    // accumulation cut inside its third element.
    std::vector<uint8_t> acc = PackInt32s({5, 6, 7});
    // Nine bytes hold two whole integers and one byte of the third, so 7 is lost and reads as 0.
    acc.resize(9);
    FillJoinedEntryArrays(e, {}, PackFloats({4.0f, 5.0f, 6.0f}), PackFloats({1.0f}), acc);
    // A missing background counts as zero, so the three stored values pass unchanged and the two
    // absent ones give 0 - 0.
    EXPECT_EQ(e.signal, (std::vector<double>{4.0, 5.0, 6.0, 0.0, 0.0}));
    EXPECT_EQ(e.background, std::vector<double>(5, 0.0));
    EXPECT_EQ(e.zenith, (std::vector<double>{1.0, 0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(e.accumulation, (std::vector<int32_t>{5, 6, 0, 0, 0}));
}

TEST(EntryArrays, AllocationFollowsTheBinsAndReplacesEarlierArrays)
{
    _PARAM_ENTRY e = Entry(7, 7, false);
    AllocateEntryArrays(e);
    EXPECT_EQ(e.signal.size(), 1u);
    // A value that must be gone after the next allocation, which shows that old contents are
    // cleared and not just extended.
    e.signal[0] = 3.0;
    e.param.N2 = 9;
    AllocateEntryArrays(e);
    EXPECT_EQ(e.signal, std::vector<double>(3, 0.0));
    EXPECT_EQ(e.accumulation.size(), 3u);
    // The per-bin arrays have three elements here, for bins 7 to 9, but range has nine of its own,
    // all -1.
    EXPECT_EQ(e.range, std::vector<double>(9, -1.0));
    e.param.N2 = 2; // N2 < N1: no bins
    AllocateEntryArrays(e);
    EXPECT_TRUE(e.zenith.empty());
}
