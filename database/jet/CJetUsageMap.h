#pragma once
// A usage map: a row on a data page naming a set of pages. Type 0 holds a
// start page and a bitmap inline; type 1 holds pointers to bitmap pages
// (type 0x05), pointer k covering pages [k*B, (k+1)*B) with
// B = (page size - 4) * 8. Table maps list the pages a table owns; the
// global map (page 1, row 0) has a bit set for every free page.
#include "database/jet/CJetHeader.h"
#include "database/jet/CJetPageFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CJetUsageMap {
public:
    static constexpr uint8_t kBitmapPageType = 0x05;

    // pgRow: page << 8 | row of the map row; where: text for messages.
    CJetUsageMap(CJetPageFile& file, const JetFormat& fmt, uint32_t pgRow, std::string where);

    uint32_t PgRow() const { return m_pgRow; }
    int Type();

    // The pages whose bit is set, ascending; throws when one lies past the
    // end of the file (a truncated file) unless pastEndAllowed (the global
    // map marks pages past the end as free), in which case they are left out.
    std::vector<uint32_t> Pages(bool pastEndAllowed = false);

    // Sets or clears the bits of the given pages and writes the map back.
    // Pages outside an inline map's window turn the map into a reference
    // map (the row keeps its length). New bitmap pages come from allocate();
    // endOfFile() gives the first page past the file's (reserved) end.
    // globalMap: bits mean "free"; pages not described before count as used
    // inside the file and free beyond it.
    struct Allocator {
        std::function<uint32_t()> allocate;
        std::function<uint32_t()> endOfFile;
    };
    void Set(const std::vector<uint32_t>& pages, bool value, bool globalMap, const Allocator& alloc);

    // Row bytes of an empty map of the usual size: inline (start 0) or reference.
    static std::vector<uint8_t> EmptyInline(const JetFormat& fmt);
    static std::vector<uint8_t> EmptyReference(const JetFormat& fmt);
    // An inline map (start 0) with the given pages set; bitmapBytes long.
    static std::vector<uint8_t> Inline(const std::vector<uint32_t>& pages, size_t bitmapBytes, bool allOthersSet = false);

private:
    void Load();
    uint32_t BitsPerBitmapPage() const { return (m_fmt.pageSize - 4) * 8; }

    CJetPageFile& m_file;
    JetFormat m_fmt;
    uint32_t m_pgRow;
    std::string m_where;
    std::vector<uint8_t> m_row;
};
