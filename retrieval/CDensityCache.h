#pragma once
// The air density at the height of every bin of a record's grid, computed
// once per atmosphere model and grid and kept for the next record on the
// same grid (selecting records of one measurement series repeats the same
// grid; evaluating the model costs a logarithm and a power per bin).
//
// An entry is found again only when everything the densities depend on is
// bit-for-bit the same: the model (mode, list generation, chosen month
// sheet and latitude column) and the grid (first bin, bin count, bin step,
// zenith angle, station altitude). The values are those CAtm::Density
// gives at BinHeight(BinRange(first + i, step), zenith, altitude).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class CAtm;

class CDensityCache {
public:
    // Densities (kg m^-3) of bins first ... first + count - 1. The span stays
    // valid until the next call or Clear.
    std::span<const double> Densities(const CAtm& atm, int first, size_t count, double step, double zenith,
                                      double altitude);
    void Clear() { m_entries.clear(); }
    // How often densities were computed rather than found (for tests).
    int Computations() const { return m_nComputations; }

private:
    struct KEY {
        const CAtm* atm = nullptr;
        uint64_t generation = 0;
        int mode = 0;
        const void* model = nullptr;
        int column = 0;
        int first = 0;
        size_t count = 0;
        uint64_t step = 0, zenith = 0, altitude = 0; // the doubles' bits
        bool operator==(const KEY&) const = default;
    };
    struct ENTRY {
        KEY key;
        uint64_t used = 0;
        std::vector<double> rho;
    };
    // A few grids: records of two wavelengths alternate on two grids.
    static constexpr size_t kEntries = 4;
    // Grids longer than this (no real record) are computed each time into
    // one scratch buffer rather than kept.
    static constexpr size_t kMaxKeptBins = size_t(1) << 20;
    std::vector<double> m_scratch;
    std::vector<ENTRY> m_entries;
    uint64_t m_nClock = 0;
    int m_nComputations = 0;
};
