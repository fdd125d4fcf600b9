#pragma once
// A data page: header, row offset table, rows packed from the end of the
// page downwards. The same layout carries table rows, long-value rows,
// usage-map rows and the global map. Every access checks the page's own
// numbers against the page size, so a corrupt page fails cleanly.
#include "database/jet/CJetHeader.h"
#include "database/jet/CJetPageFile.h"

#include <cstdint>
#include <string>

struct JetRowSlot {
    uint32_t start = 0;   // offset of the row in the page
    uint32_t end = 0;     // one past its last byte
    bool deleted = false; // flag 0x8000
    bool lookup = false;  // flag 0x4000: the row holds a pointer to the real row
    uint32_t Size() const { return end - start; }
};

class CJetDataPage {
public:
    static constexpr uint8_t kType = 0x01;
    static constexpr uint16_t kDeleted = 0x8000;
    static constexpr uint16_t kLookup = 0x4000;

    static bool IsDataPage(const JetPage& page) { return !page.empty() && page[0] == kType; }
    static uint32_t Owner(const JetPage& page) { return uint32_t(page[4]) | (uint32_t(page[5]) << 8) | (uint32_t(page[6]) << 16) | (uint32_t(page[7]) << 24); }

    // Number of row slots; throws when the offset table does not fit the page.
    static uint32_t RowCount(const JetPage& page, const JetFormat& fmt, const std::string& where)
    {
        const uint32_t n = uint32_t(page[fmt.dataRowCount]) | (uint32_t(page[fmt.dataRowCount + 1]) << 8);
        if (fmt.dataRowTable + 2 * n > page.size())
            BadRowTable(n, where);
        return n;
    }
    // Bounds and flags of row i; throws when they lie outside the page.
    static JetRowSlot Row(const JetPage& page, const JetFormat& fmt, uint32_t i, const std::string& where)
    {
        const uint32_t n = RowCount(page, fmt, where);
        if (i >= n)
            NoRow(i, where);
        auto entry = [&](uint32_t k) {
            return uint16_t(page[fmt.dataRowTable + 2 * k] | (page[fmt.dataRowTable + 2 * k + 1] << 8));
        };
        const uint16_t raw = entry(i);
        JetRowSlot s;
        s.start = raw & 0x1FFF;
        s.deleted = (raw & kDeleted) != 0;
        s.lookup = (raw & kLookup) != 0;
        s.end = i == 0 ? uint32_t(page.size()) : (entry(i - 1) & 0x1FFF);
        const uint32_t tableEnd = fmt.dataRowTable + 2 * n;
        if (s.deleted && (s.start < tableEnd || s.start > s.end || s.end > page.size())) {
            // A deleted row's space may have been reclaimed; it is never read.
            s.start = s.end = tableEnd;
            return s;
        }
        if (s.start < tableEnd || s.end > page.size() || s.start > s.end)
            OutsidePage(i, where);
        return s;
    }

    // An empty data page owned by the given page (a table definition page,
    // the tag "LVAL" for long values, 0 for usage-map holders).
    static JetPage NewPage(const JetFormat& fmt, uint32_t owner);
    static uint32_t OwnerLval() { return 0x4C41564Cu; }   // ASCII "LVAL"
    // Room for one more row of the given size (with its slot).
    static bool Fits(const JetPage& page, const JetFormat& fmt, size_t rowSize);
    // Appends a row; returns its row number. Call Fits first.
    static uint32_t AppendRow(JetPage& page, const JetFormat& fmt, const uint8_t* data, size_t size);
    // Replaces row i with bytes of the same length.
    static void OverwriteRow(JetPage& page, const JetFormat& fmt, uint32_t i, const uint8_t* data, size_t size);

private:
    [[noreturn]] static void BadRowTable(uint32_t n, const std::string& where);
    [[noreturn]] static void NoRow(uint32_t i, const std::string& where);
    [[noreturn]] static void OutsidePage(uint32_t i, const std::string& where);
    static uint32_t LowestRowStart(const JetPage& page, const JetFormat& fmt, uint32_t count);
};
