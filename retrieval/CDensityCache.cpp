/*
 * Builds a key from the model's state and the grid, then returns the stored densities of an equal
 * key or computes them into a slot. A use clock, advanced on each call whose grid is short enough
 * to keep, orders the entries for replacement. Oversized grids bypass both the entries and the
 * clock.
 */
#include "retrieval/CDensityCache.h"

#include "retrieval/CAtm.h"
#include "retrieval/SignalPrep.h"

#include <algorithm>
#include <bit>

std::span<const double> CDensityCache::Densities(const CAtm& atm, int first, size_t count, double step,
                                                 double zenith, double altitude)
{
    KEY key;
    key.atm = &atm;
    key.generation = atm.GetModelGeneration();
    key.mode = atm.GetMode();
    // The standard atmosphere does not depend on the chosen sheet.
    const bool workbook = key.mode != CAtm::MODE_STANDARD && atm.GetSelectedModel();
    key.model = workbook ? atm.GetSelectedModel() : nullptr;
    key.column = workbook ? atm.GetSelectedColumn() : 0;
    key.first = first;
    key.count = count;
    // Comparing bits lets a NaN match itself, while 0.0 and -0.0 count as different grids.
    key.step = std::bit_cast<uint64_t>(step);
    key.zenith = std::bit_cast<uint64_t>(zenith);
    key.altitude = std::bit_cast<uint64_t>(altitude);

    const auto fill = [&](std::vector<double>& rho) {
        rho.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const double z = BinRange(first + static_cast<int>(i), step);
            rho[i] = atm.Density(BinHeight(z, zenith, altitude));
        }
        ++m_nComputations;
    };
    if (count > kMaxKeptBins) {
        fill(m_scratch);
        return m_scratch;
    }
    // Assigning a new vector gives back the memory of an oversized grid, which clear() would keep.
    m_scratch = std::vector<double>();
    ++m_nClock;
    for (ENTRY& e : m_entries)
        if (e.key == key) {
            e.used = m_nClock;
            return e.rho;
        }
    ENTRY* slot;
    if (m_entries.size() < kEntries) {
        slot = &m_entries.emplace_back();
    } else {
        // With use stamps 5, 9, 7 and 8, the entry stamped 5 is overwritten.
        slot = &*std::min_element(m_entries.begin(), m_entries.end(),
                                  [](const ENTRY& a, const ENTRY& b) { return a.used < b.used; });
    }
    slot->key = key;
    slot->used = m_nClock;
    fill(slot->rho);
    return slot->rho;
}
