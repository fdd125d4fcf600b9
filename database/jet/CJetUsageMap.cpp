/*
 * Reads and updates sets of page numbers kept as bitmaps, either inside one row of a data page or
 * in separate bitmap pages that the row lists. Load copies the row into m_row, which Type and
 * Pages fill on first use and then reuse, while Set reloads it before each change. Set edits the
 * inline bits when they cover the pages given, and otherwise turns the row into a list of bitmap
 * pages, taking new pages from the caller's Allocator. New bitmap pages are written before the row
 * that names them.
 */
#include "database/jet/CJetUsageMap.h"

#include "database/CDaoException.h"
#include "database/jet/CJetBytes.h"
#include "database/jet/CJetDataPage.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// Appends the pages of the bits set in n bitmap bytes whose first bit stands
// for page `first`, in ascending order. A page at or past `count` goes to
// pastEnd (which throws) or, when pastEndAllowed, ends the scan: every later
// bit lies further past the end. Most bytes of a bitmap are zero, so zeros
// are skipped eight bytes at a time and only set bits are visited.
template <class PastEndFn>
void AppendSetBits(const uint8_t* bits, size_t n, uint64_t first, uint32_t count, bool pastEndAllowed,
                   std::vector<uint32_t>& out, const PastEndFn& pastEnd)
{
    // Page number = first + 8 * byte index + bit index, lowest bit first. With first = 100, byte 2
    // holding 0x28 has bits 3 and 5 set and yields pages 119 and 121. The sum is 64-bit, so a high
    // start cannot wrap round to a small page number.
    size_t b = 0;
    while (b < n) {
        // The word test needs eight readable bytes, so the last few bytes of the bitmap go one by
        // one. A word that is not zero also falls through to the byte loop.
        if (n - b >= 8) {
            uint64_t word;
            std::memcpy(&word, bits + b, 8);
            if (word == 0) {
                b += 8;
                continue;
            }
        }
        // byte &= byte - 1 clears the lowest set bit, so the loop runs once per member page.
        for (unsigned byte = bits[b]; byte != 0; byte &= byte - 1) {
            const uint64_t p = first + uint64_t(b) * 8 + unsigned(__builtin_ctz(byte));
            if (p >= count) {
                if (pastEndAllowed)
                    return;
                pastEnd(p);
            }
            out.push_back(uint32_t(p));
        }
        ++b;
    }
}

} // namespace

// Nothing is read here, so a bad pgRow shows up as an exception from the first Type, Pages or
// non-empty Set call.
CJetUsageMap::CJetUsageMap(CJetPageFile& file, const JetFormat& fmt, uint32_t pgRow, std::string where)
    : m_file(file), m_fmt(fmt), m_pgRow(pgRow), m_where(std::move(where))
{
}

// Checks the page number, the page type and the row before the bytes are used, so the other
// methods can index m_row without testing its header again.
void CJetUsageMap::Load()
{
    uint32_t pageNo = JetPgRowPage(m_pgRow);
    // The text naming the map in messages is made only when one is thrown.
    auto where = [&] { return "'" + m_file.Name() + "': usage map of " + m_where; };
    if (pageNo == 0 || pageNo >= m_file.PageCount())
        throw CDaoException(where() + " points to page " + std::to_string(pageNo) + ", which does not exist");
    JetPagePtr page = m_file.Page(pageNo);
    if (!CJetDataPage::IsDataPage(*page))
        throw CDaoException(where() + " points to page " + std::to_string(pageNo) + ", which is not a data page");
    // The row's messages start with ": " after the place they are given.
    static const std::string kHere;
    JetRowSlot s;
    try {
        s = CJetDataPage::Row(*page, m_fmt, JetPgRowRow(m_pgRow), kHere);
    } catch (const CDaoException& e) {
        throw CDaoException(where() + " (page " + std::to_string(pageNo) + ")" + e.what());
    }
    if (s.Size() < 1)
        throw CDaoException(where() + " is empty");
    m_row.assign(page->begin() + s.start, page->begin() + s.end);
    // An inline map needs its type byte and a four-byte start page before the bits. A reference
    // map has no such minimum: a short row merely gives fewer slots.
    if (m_row[0] == 0 && m_row.size() < 5)
        throw CDaoException(where() + " is too short");
    if (m_row[0] > 1)
        throw CDaoException(where() + " has the unknown type " + std::to_string(m_row[0]));
}

int CJetUsageMap::Type()
{
    // Load refuses a zero-length row, so an empty m_row means that nothing has been read yet.
    if (m_row.empty())
        Load();
    return m_row[0];
}

// Works from the cached row if there is one, so a change made to the stored row through another
// object is not seen here. The result is ascending for both map types.
std::vector<uint32_t> CJetUsageMap::Pages(bool pastEndAllowed)
{
    if (m_row.empty())
        Load();
    std::vector<uint32_t> out;
    const uint32_t count = m_file.PageCount();
    auto PastEnd = [&](uint64_t p) {
        throw CDaoException("'" + m_file.Name() + "': usage map of " + m_where + " lists page " + std::to_string(p) +
                            ", past the end of the file");
    };
    if (m_row[0] == 0) {
        const uint32_t start = JetU32(m_row.data(), 1);
        AppendSetBits(m_row.data() + 5, m_row.size() - 5, start, count, pastEndAllowed, out, PastEnd);
        return out;
    }
    const uint32_t perPage = BitsPerBitmapPage();
    // After the type byte come four-byte slots, and slot k names the bitmap page for pages k *
    // perPage onwards. A 69-byte row has (69 - 1) / 4 = 17 slots.
    size_t m = (m_row.size() - 1) / 4;
    for (size_t k = 0; k < m; ++k) {
        uint32_t bp = JetU32(m_row.data(), 1 + 4 * k);
        // A zero slot means that no bitmap page exists for that range, so it adds no pages.
        if (bp == 0)
            continue;
        uint64_t base = uint64_t(k) * perPage;
        // This range and the later ones start past the end of the file, so their bitmap pages are
        // not read, whatever pastEndAllowed says.
        if (base >= count)
            break;
        if (bp >= count)
            throw CDaoException("'" + m_file.Name() + "': usage map of " + m_where + " points to page " +
                                std::to_string(bp) + ", past the end of the file");
        JetPagePtr page = m_file.Page(bp);
        if ((*page)[0] != kBitmapPageType)
            throw CDaoException("'" + m_file.Name() + "': usage map of " + m_where + " points to page " +
                                std::to_string(bp) + ", which is not a bitmap page");
        // The bits start after a four-byte page header.
        if (page->size() > 4)
            AppendSetBits(page->data() + 4, std::min<size_t>(page->size(), m_fmt.pageSize) - 4, base, count,
                          pastEndAllowed, out, PastEnd);
    }
    return out;
}

// Builds a row whose bitmap starts at page 0; page 19 is bit 3 of row byte 5 + 2 = 7. Pages beyond
// the bitmap are left out: 64 bytes hold pages 0 to 511. With allOthersSet the meaning flips, and
// the listed pages are the clear bits.
std::vector<uint8_t> CJetUsageMap::Inline(const std::vector<uint32_t>& pages, size_t bitmapBytes, bool allOthersSet)
{
    std::vector<uint8_t> row(5 + bitmapBytes, allOthersSet ? 0xFF : 0x00);
    row[0] = 0;
    JetPutU32(row.data(), 1, 0);
    for (uint32_t p : pages) {
        if (p / 8 >= bitmapBytes)
            continue;
        if (allOthersSet)
            row[5 + p / 8] &= uint8_t(~(1 << (p % 8)));
        else
            row[5 + p / 8] |= uint8_t(1 << (p % 8));
    }
    return row;
}

std::vector<uint8_t> CJetUsageMap::EmptyInline(const JetFormat& fmt)
{
    return Inline({}, fmt.jet3 ? 128 : 64);
}

std::vector<uint8_t> CJetUsageMap::EmptyReference(const JetFormat& fmt)
{
    // The same lengths as the inline rows from EmptyInline (5 + 128 and 5 + 64), with all slots
    // zero.
    std::vector<uint8_t> row(fmt.jet3 ? 133 : 69, 0);
    row[0] = 1;
    return row;
}

// Sets or clears the bits of the given pages; repeating a page does no harm. The row keeps its
// length throughout, so it can be overwritten in place. The range and page-type checks below come
// before the first write made here, so when one of them throws, the stored map has not been
// touched.
void CJetUsageMap::Set(const std::vector<uint32_t>& pages, bool value, bool globalMap, const Allocator& alloc)
{
    if (pages.empty())
        return;
    Load();   // always from the current page: other maps may share it
    const uint32_t perPage = BitsPerBitmapPage();
    auto writeRow = [&]() {
        uint32_t pageNo = JetPgRowPage(m_pgRow);
        JetPage page = *m_file.Page(pageNo);
        CJetDataPage::OverwriteRow(page, m_fmt, JetPgRowRow(m_pgRow), m_row.data(), m_row.size());
        m_file.WritePage(pageNo, page);
    };
    auto newBitmapPage = [&]() {
        JetPage p(m_fmt.pageSize, 0);
        p[0] = kBitmapPageType;
        p[1] = 0x01;
        return p;
    };

    if (m_row[0] == 0) {
        uint32_t start = JetU32(m_row.data(), 1);
        uint64_t bits = uint64_t(m_row.size() - 5) * 8;
        // p >= start is tested first because p - start is unsigned and would wrap. A single page
        // outside the window converts the whole map.
        bool inside = std::all_of(pages.begin(), pages.end(), [&](uint32_t p) { return p >= start && p - start < bits; });
        if (inside) {
            for (uint32_t p : pages) {
                uint32_t k = p - start;
                if (value)
                    m_row[5 + k / 8] |= uint8_t(1 << (k % 8));
                else
                    m_row[5 + k / 8] &= uint8_t(~(1 << (k % 8)));
            }
            writeRow();
            return;
        }
        // Turn the inline map into a reference map of the same row length.
        size_t m = (m_row.size() - 1) / 4;
        std::map<uint32_t, JetPage> bitmaps;   // k -> bitmap page contents
        std::map<uint32_t, uint32_t> where;    // k -> page number
        // Allocates on first use of a range. The returned reference stays valid while more bitmaps
        // are added, because std::map does not move its elements.
        auto bitmapFor = [&](uint32_t k) -> JetPage& {
            if (k >= m)
                throw CDaoException("'" + m_file.Name() + "': the file is too large for the usage map of " + m_where);
            auto it = bitmaps.find(k);
            if (it != bitmaps.end())
                return it->second;
            where[k] = alloc.allocate();
            return bitmaps.emplace(k, newBitmapPage()).first->second;
        };
        auto setBit = [&](uint32_t p, bool v) {
            JetPage& bp = bitmapFor(p / perPage);
            uint32_t k = p % perPage;
            if (v)
                bp[4 + k / 8] |= uint8_t(1 << (k % 8));
            else
                bp[4 + k / 8] &= uint8_t(~(1 << (k % 8)));
        };
        // The old members are collected as page numbers, since their bit positions change from
        // being relative to start to being relative to a bitmap page.
        std::vector<uint32_t> members;
        for (uint64_t k = 0; k < bits; ++k)
            if (m_row[5 + k / 8] & (1 << (k % 8)))
                members.push_back(uint32_t(start + k));
        if (globalMap) {
            // Cover every page up to the end of the file; allocating bitmap
            // pages moves that end, so repeat until it stays put.
            uint32_t end = alloc.endOfFile();
            for (uint32_t k = 0; k * uint64_t(perPage) < end; ++k) {
                bitmapFor(k);
                end = alloc.endOfFile();
            }
            end = alloc.endOfFile();
            for (auto& [k, bp] : bitmaps) {
                uint64_t base = uint64_t(k) * perPage;
                for (uint32_t i = 0; i < perPage; ++i) {
                    uint64_t p = base + i;
                    // In a global map a set bit means a free page. Pages in the old window keep
                    // their bit; outside it, those below the end of the file count as used and
                    // those beyond as free. With start 0, 512 bits and end 600, page 40 copies its
                    // old bit, page 550 gets 0 and page 700 gets 1.
                    bool inOld = p >= start && p - start < bits;
                    bool freeBit = inOld ? ((m_row[5 + (p - start) / 8] >> ((p - start) % 8)) & 1) : (p >= end);
                    // pages allocated for this map are in use
                    if (freeBit)
                        bp[4 + i / 8] |= uint8_t(1 << (i % 8));
                }
            }
            for (auto& [k, pn] : where)
                setBit(pn, false);
        } else {
            for (uint32_t p : members)
                setBit(p, true);
        }
        // Applied after the old state has been carried over, so the requested value wins.
        for (uint32_t p : pages)
            setBit(p, value);
        // The new bitmap pages are on disk before the row that points to them.
        for (auto& [k, bp] : bitmaps)
            m_file.WriteFreshPage(where[k], bp);
        m_file.Barrier();
        // Slots without a bitmap page stay zero, which Pages skips.
        std::vector<uint8_t> row(m_row.size(), 0);
        row[0] = 1;
        for (auto& [k, pn] : where)
            JetPutU32(row.data(), 1 + 4 * k, pn);
        m_row = row;
        writeRow();
        return;
    }

    // Reference map.
    size_t m = (m_row.size() - 1) / 4;
    // Keyed by page number, so several pages falling in one bitmap edit the same copy and it is
    // written once.
    std::map<uint32_t, JetPage> changed;
    bool rowChanged = false;
    std::vector<uint32_t> fresh;
    for (uint32_t p : pages) {
        uint32_t k = p / perPage;
        if (k >= m)
            throw CDaoException("'" + m_file.Name() + "': the file is too large for the usage map of " + m_where);
        uint32_t bpNo = JetU32(m_row.data(), 1 + 4 * k);
        auto it = bpNo ? changed.find(bpNo) : changed.end();
        if (bpNo == 0) {
            bpNo = alloc.allocate();
            // The slot is filled at once, so the next page of the same range finds this bitmap in
            // changed instead of allocating another.
            JetPutU32(m_row.data(), 1 + 4 * k, bpNo);
            rowChanged = true;
            JetPage bp = newBitmapPage();
            if (globalMap) {
                // Read after allocate, so that growth of the file is counted. Pages below the end
                // start as used, the rest as free.
                uint32_t end = alloc.endOfFile();
                uint64_t base = uint64_t(k) * perPage;
                for (uint32_t i = 0; i < perPage; ++i)
                    if (base + i >= end)
                        bp[4 + i / 8] |= uint8_t(1 << (i % 8));
            }
            it = changed.emplace(bpNo, std::move(bp)).first;
            fresh.push_back(bpNo);
        } else if (it == changed.end()) {
            // Bitmaps made in this call are found in changed before this point, so they are not
            // read from the file, where they have not been written yet.
            if (bpNo >= m_file.PageCount())
                throw CDaoException("'" + m_file.Name() + "': usage map of " + m_where + " points past the end of the file");
            JetPagePtr cur = m_file.Page(bpNo);
            if ((*cur)[0] != kBitmapPageType)
                throw CDaoException("'" + m_file.Name() + "': usage map of " + m_where + " points to page " +
                                    std::to_string(bpNo) + ", which is not a bitmap page");
            it = changed.emplace(bpNo, *cur).first;
        }
        uint32_t i = p % perPage;
        if (value)
            it->second[4 + i / 8] |= uint8_t(1 << (i % 8));
        else
            it->second[4 + i / 8] &= uint8_t(~(1 << (i % 8)));
    }
    if (globalMap) {
        // A bitmap page made for this map is itself in use.
        for (uint32_t bpNo : fresh) {
            // Done after the main loop because the bitmap covering bpNo can be a different one,
            // loaded or created for a later page in the list.
            uint32_t k = bpNo / perPage;
            uint32_t owner = k < m ? JetU32(m_row.data(), 1 + 4 * k) : 0;
            auto it = changed.find(owner);
            if (it != changed.end()) {
                uint32_t i = bpNo % perPage;
                it->second[4 + i / 8] &= uint8_t(~(1 << (i % 8)));
            }
        }
    }
    // New bitmap pages go out before the row that points to them.
    for (uint32_t bpNo : fresh)
        m_file.WriteFreshPage(bpNo, changed[bpNo]);
    if (!fresh.empty())
        m_file.Barrier();
    // Fresh pages are skipped because they were written above.
    for (auto& [pn, bp] : changed)
        if (std::find(fresh.begin(), fresh.end(), pn) == fresh.end())
            m_file.WritePage(pn, bp);
    // Changing bits in existing bitmap pages leaves the row as it was; it is rewritten only when a
    // slot was filled.
    if (rowChanged)
        writeRow();
}
