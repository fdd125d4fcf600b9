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
    static uint32_t RowCount(const JetPage& page, const JetFormat& fmt, const std::string& where);
    // Bounds and flags of row i; throws when they lie outside the page.
    static JetRowSlot Row(const JetPage& page, const JetFormat& fmt, uint32_t i, const std::string& where);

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
    static uint32_t LowestRowStart(const JetPage& page, const JetFormat& fmt, uint32_t count);
};
