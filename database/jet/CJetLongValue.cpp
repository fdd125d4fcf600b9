/*
 * Resolves a long-value reference into the value's bytes and builds new references. Read wraps
 * ReadInto, which tests the declared length against the file size and then copies inline bytes, a
 * single row or a chain of rows, locating each row through LvalRow. InlineRef and Ref only produce
 * reference bytes; the rows a Ref points to are not written here.
 */
#include "database/jet/CJetLongValue.h"

#include "database/CDaoException.h"
#include "database/jet/CJetBytes.h"
#include "database/jet/CJetDataPage.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// Bytes of one long-value row: the page (valid until the file is read
// again) and the row's bounds in it.
std::pair<const JetPage*, JetRowSlot> LvalRow(CJetPageFile& file, const JetFormat& fmt, uint32_t pgRow,
                                              const std::string& where)
{
    // Page 0 is the header page and cannot hold a value, so it is refused along with pages past
    // the end.
    uint32_t pageNo = JetPgRowPage(pgRow);
    if (pageNo == 0 || pageNo >= file.PageCount())
        throw CDaoException(where + ": long value points to page " + std::to_string(pageNo) + ", past the end of the file");
    const JetPage& page = file.PageRef(pageNo);
    if (!CJetDataPage::IsDataPage(page))
        throw CDaoException(where + ": long value points to page " + std::to_string(pageNo) + ", which is not a data page");
    try {
        JetRowSlot s = CJetDataPage::Row(page, fmt, JetPgRowRow(pgRow), where);
        return {&page, s};
    } catch (const CDaoException& e) {
        // Rethrown to add the page number, which the row check's own message may lack.
        throw CDaoException(std::string(e.what()) + " (long value page " + std::to_string(pageNo) + ")");
    }
}

} // namespace

std::vector<uint8_t> CJetLongValue::Read(CJetPageFile& file, const JetFormat& fmt, const uint8_t* ref, uint32_t size,
                                         const std::string& where)
{
    std::vector<uint8_t> out;
    ReadInto(file, fmt, ref, size, where, out);
    return out;
}

void CJetLongValue::ReadInto(CJetPageFile& file, const JetFormat& fmt, const uint8_t* ref, uint32_t size,
                             const std::string& where, std::vector<uint8_t>& out)
{
    out.clear();
    // A reference too short for its header reads as an empty value, not as an error. This also
    // keeps the size - kHeaderSize below from wrapping.
    if (size < kHeaderSize)
        return;
    uint32_t word = JetU32(ref, 0);
    uint32_t length = word & kLengthMask;
    uint32_t kind = word & ~kLengthMask;
    // Bounding the length before the reserve below keeps a damaged word from requesting up to 1
    // GB.
    uint64_t limit = uint64_t(file.PageCount()) * fmt.pageSize;
    if (length > limit)
        throw CDaoException(where + ": long value of " + std::to_string(length) + " bytes is larger than the file");
    if (kind == kInline) {
        if (length > size - kHeaderSize)
            throw CDaoException(where + ": inline long value is longer than its row");
        out.assign(ref + kHeaderSize, ref + kHeaderSize + length);
        return;
    }
    uint32_t pgRow = JetU32(ref, 4);
    if (kind == kSingle) {
        auto [page, s] = LvalRow(file, fmt, pgRow, where);
        if (s.Size() < length)
            throw CDaoException(where + ": long value row is shorter than the value");
        out.assign(page->begin() + s.start, page->begin() + s.start + length);
        return;
    }
    if (kind != 0)
        throw CDaoException(where + ": long value of unknown kind");
    out.reserve(length);
    // Rows met so far: a short list searched in place, a set for long chains.
    uint32_t recent[64];
    size_t nRecent = 0;
    std::set<uint32_t> seen;
    // The declared length ends the chain, not a zero pointer. A length of 0 reads no row at all.
    while (out.size() < length) {
        if (pgRow == 0)
            throw CDaoException(where + ": long value chain ends after " + std::to_string(out.size()) + " of " +
                                std::to_string(length) + " bytes");
        bool again;
        if (nRecent < 64) {
            again = std::find(recent, recent + nRecent, pgRow) != recent + nRecent;
            recent[nRecent++] = pgRow;
            // The whole list moves over once it is full, so loops back to the earliest rows are
            // still found.
            if (nRecent == 64)
                seen.insert(recent, recent + nRecent);
        } else {
            again = !seen.insert(pgRow).second;
        }
        if (again)
            throw CDaoException(where + ": long value chain loops at page " + std::to_string(JetPgRowPage(pgRow)));
        auto [page, s] = LvalRow(file, fmt, pgRow, where);
        if (s.Size() < 4)
            throw CDaoException(where + ": long value chain row is too short");
        uint32_t next = JetU32(page->data(), s.start);
        // The last row may hold more than is needed. With 4072 data bytes per row, 10000 bytes are
        // taken as 4072, 4072 and 1856.
        size_t take = std::min<size_t>(s.Size() - 4, length - out.size());
        out.insert(out.end(), page->begin() + s.start + 4, page->begin() + s.start + 4 + take);
        pgRow = next;
    }
}

// The size must stay below 2^30, or it would run into the kind bits. Five bytes give the word
// 0x80000005 and a 17-byte result.
std::vector<uint8_t> CJetLongValue::InlineRef(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> r(kHeaderSize + bytes.size(), 0);
    JetPutU32(r.data(), 0, uint32_t(bytes.size()) | kInline);
    if (!bytes.empty())
        std::memcpy(r.data() + kHeaderSize, bytes.data(), bytes.size());
    return r;
}

// The length must fit the low 30 bits, as it is not masked: 300 bytes in a single row give
// 0x4000012C. The last four bytes stay zero.
std::vector<uint8_t> CJetLongValue::Ref(uint32_t length, bool single, uint32_t firstPgRow)
{
    std::vector<uint8_t> r(kHeaderSize, 0);
    JetPutU32(r.data(), 0, length | (single ? kSingle : 0));
    JetPutU32(r.data(), 4, firstPgRow);
    return r;
}
