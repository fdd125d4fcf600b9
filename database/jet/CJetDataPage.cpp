/*
 * Builds and fills pages whose slot table grows upwards while the row bytes grow downwards from
 * the page end. The gap between them is the free space, recorded at offset 2. AppendRow does not
 * test for room itself and depends on a preceding Fits; OverwriteRow leaves slots and free space
 * as they are.
 */
#include "database/jet/CJetDataPage.h"

#include "database/CDaoException.h"
#include "database/jet/CJetBytes.h"

#include <cstring>

void CJetDataPage::BadRowTable(uint32_t n, const std::string& where)
{
    throw CDaoException(where + ": the row table of the page is corrupt (" + std::to_string(n) + " rows)");
}

void CJetDataPage::NoRow(uint32_t i, const std::string& where)
{
    throw CDaoException(where + ": row " + std::to_string(i) + " does not exist on the page");
}

void CJetDataPage::OutsidePage(uint32_t i, const std::string& where)
{
    throw CDaoException(where + ": row " + std::to_string(i) + " lies outside the page");
}

JetPage CJetDataPage::NewPage(const JetFormat& fmt, uint32_t owner)
{
    JetPage p(fmt.pageSize, 0);
    p[0] = kType;
    p[1] = 0x01;
    // With no rows all space after the header is free: on a Jet 3 page 2048 - 10 = 2038 bytes.
    JetPutU16(p.data(), 2, fmt.pageSize - fmt.dataRowTable);
    JetPutU32(p.data(), 4, owner);
    JetPutU16(p.data(), fmt.dataRowCount, 0);
    return p;
}

uint32_t CJetDataPage::LowestRowStart(const JetPage& page, const JetFormat& fmt, uint32_t count)
{
    uint32_t lowest = uint32_t(page.size());
    for (uint32_t i = 0; i < count; ++i) {
        // The mask strips the flag bits, so deleted and lookup rows count with their offsets too.
        // With no rows the result is the page size.
        uint32_t start = JetU16(page.data(), fmt.dataRowTable + 2 * i) & 0x1FFF;
        if (start < lowest)
            lowest = start;
    }
    return lowest;
}

bool CJetDataPage::Fits(const JetPage& page, const JetFormat& fmt, size_t rowSize)
{
    uint32_t n = JetU16(page.data(), fmt.dataRowCount);
    // A row number must fit the low byte of a row pointer; the count stops at 255, so the highest
    // number is 254.
    if (n >= 255 || fmt.dataRowTable + 2 * (n + 1) > page.size())
        return false;
    uint32_t lowest = LowestRowStart(page, fmt, n);
    uint32_t tableEnd = fmt.dataRowTable + 2 * (n + 1);
    // The first test keeps the unsigned subtraction from wrapping when the slot table would reach
    // into the rows.
    return lowest >= tableEnd && lowest - tableEnd >= rowSize;
}

uint32_t CJetDataPage::AppendRow(JetPage& page, const JetFormat& fmt, const uint8_t* data, size_t size)
{
    uint32_t n = JetU16(page.data(), fmt.dataRowCount);
    // Rows are packed downwards: the new row ends where the previous row starts.
    uint32_t end = n == 0 ? uint32_t(page.size()) : (JetU16(page.data(), fmt.dataRowTable + 2 * (n - 1)) & 0x1FFF);
    // Ending at the lowest start of all rows keeps the new bytes off those already there, even
    // when the last slot is not the lowest.
    uint32_t lowest = LowestRowStart(page, fmt, n);
    if (lowest < end)
        end = lowest;
    uint32_t start = end - uint32_t(size);
    if (size)
        std::memcpy(page.data() + start, data, size);
    JetPutU16(page.data(), fmt.dataRowTable + 2 * n, start);
    JetPutU16(page.data(), fmt.dataRowCount, n + 1);
    uint32_t tableEnd = fmt.dataRowTable + 2 * (n + 1);
    // For example, rows of 100 and 50 bytes on an empty Jet 3 page start at 1948 and 1898; after
    // the second, 1898 - 14 = 1884 bytes are free.
    JetPutU16(page.data(), 2, start - tableEnd);
    return n;
}

void CJetDataPage::OverwriteRow(JetPage& page, const JetFormat& fmt, uint32_t i, const uint8_t* data, size_t size)
{
    JetRowSlot s = Row(page, fmt, i, "usage map");
    // A row's end is the start of the row before it, so another length would need its neighbours
    // and their slots moved.
    if (s.Size() != size)
        throw CDaoException("internal error: row size changed");
    std::memcpy(page.data() + s.start, data, size);
}
