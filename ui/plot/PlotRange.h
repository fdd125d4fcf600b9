#pragma once
// An ordered (low, high) pair: bins (int) or values (double). Constructing
// one from two values puts the smaller one in low, so a range built from a
// drag in either direction is the same range.
#include <utility>

template <class T>
struct PlotRange {
    T low{};
    T high{};

    PlotRange() = default;
    PlotRange(T a, T b) : low(a), high(b)
    {
        if (b < a)
            std::swap(low, high);
    }
    bool operator==(const PlotRange& o) const { return low == o.low && high == o.high; }
    bool operator!=(const PlotRange& o) const { return !(*this == o); }
    bool Contains(T v) const { return low <= v && v <= high; }
};

using PlotRangeInt = PlotRange<int>;
using PlotRangeReal = PlotRange<double>;
