/*
 * Reads a table definition from its chain of pages, and builds one as Jet 4 bytes cut into pages.
 * Load joins the chain into one run of logical bytes and moves a single position through index
 * statistics, column descriptors, column names, index definitions, index names and long-value
 * maps, so each section's start depends on the sizes of those before it. BuildJet4 writes the same
 * sections in the same order, and the two must be changed together. For a new table, Design
 * numbers and places the columns, PagesNeeded tells how many pages the built bytes take, and
 * Paginate splits and links them.
 */
#include "database/jet/CJetTableDef.h"

#include "database/CDaoException.h"
#include "database/jet/CJetBytes.h"
#include "database/jet/CJetTextCodec.h"

#include <algorithm>
#include <set>


int JetPhysicalIndex::ColumnCount() const
{
    // 0xFFFF marks an unused slot. All slots are looked at, so the used ones need not come first.
    int n = 0;
    for (const auto& c : columns)
        if (c.column != 0xFFFF)
            ++n;
    return n;
}

namespace {

// Bounds-checked reading of the logical definition bytes. The text naming
// the table in messages is only made when one is thrown.
class Reader {
public:
    // Keeps only pointers and references: the bytes and both names must outlive the reader.
    Reader(const uint8_t* b, size_t size, const std::string& fileName, const std::string& tableName)
        : m_b(b), m_size(size), m_file(fileName), m_table(tableName)
    {
    }
    void Need(size_t pos, size_t n) const
    {
        // Compares with the space left instead of adding pos and n, which could wrap. At pos 10 of
        // 12 bytes, a read of 4 fails because 4 > 2.
        if (pos > m_size || n > m_size - pos)
            throw CDaoException(Where() + ": the table definition is truncated");
    }
    uint8_t U8(size_t pos) const { Need(pos, 1); return m_b[pos]; }
    uint16_t U16(size_t pos) const { Need(pos, 2); return JetU16(m_b, pos); }
    uint32_t U32(size_t pos) const { Need(pos, 4); return JetU32(m_b, pos); }
    // Checks the whole range once; the caller may then read those n bytes without further checks,
    // but none beyond them.
    const uint8_t* Ptr(size_t pos, size_t n) const { Need(pos, n); return m_b + pos; }
    size_t Size() const { return m_size; }
    std::string Where() const { return "'" + m_file + "': table '" + m_table + "'"; }

private:
    const uint8_t* m_b;
    size_t m_size;
    const std::string& m_file;
    const std::string& m_table;
};

} // namespace

CJetTableDef CJetTableDef::Load(CJetPageFile& file, const JetFormat& fmt, uint16_t codePage,
                                uint32_t tdefPage, const std::string& tableName)
{
    CJetTableDef def;
    def.m_fmt = fmt;
    def.tableName = tableName;
    auto where = [&] { return "'" + file.Name() + "': table '" + tableName + "'"; };
    // A definition on one page is read where it lies; one spanning pages is
    // put together in buf (the first page whole, the others past their
    // 8-byte headers).
    JetPagePtr firstPage;
    std::vector<uint8_t> buf;
    // Pages visited, to stop a chain that loops: a real chain has a few
    // pages, looked up in def.pages; a long (damaged) one goes to a set.
    std::set<uint32_t> seenMany;
    // Once the set is in use, asking also records the page. Until then it relies on the loop
    // adding each page to def.pages before the next one is asked about.
    auto seenBefore = [&](uint32_t p) {
        if (def.pages.size() < 16 && seenMany.empty())
            return std::find(def.pages.begin(), def.pages.end(), p) != def.pages.end();
        if (seenMany.empty())
            seenMany.insert(def.pages.begin(), def.pages.end());
        return !seenMany.insert(p).second;
    };
    uint32_t pageNo = tdefPage;
    // A next-page number of 0 ends the chain. If tdefPage itself is 0 nothing is loaded, and the
    // first read below throws because the reader has no bytes.
    while (pageNo != 0) {
        if (pageNo >= file.PageCount())
            throw CDaoException(where() + ": definition page " + std::to_string(pageNo) + " lies past the end of the file");
        if (seenBefore(pageNo))
            throw CDaoException(where() + ": the chain of definition pages loops at page " + std::to_string(pageNo));
        JetPagePtr page = file.Page(pageNo);
        if ((*page)[0] != 0x02)
            throw CDaoException(where() + ": page " + std::to_string(pageNo) + " is not a table definition page");
        // The copy into buf starts only when a second page turns up. With 4096-byte pages, three
        // pages give 4096 + 2 * 4088 = 12272 logical bytes.
        if (!firstPage) {
            firstPage = page;
        } else {
            if (buf.empty())
                buf.assign(firstPage->begin(), firstPage->end());
            buf.insert(buf.end(), page->begin() + 8, page->end());
        }
        def.pages.push_back(pageNo);
        pageNo = JetU32(page->data(), 4);
    }
    // The reader points into firstPage or buf, so both must stay alive and buf must not grow from
    // here on.
    Reader r = buf.empty() ? Reader(firstPage ? firstPage->data() : nullptr, firstPage ? firstPage->size() : 0,
                                    file.Name(), tableName)
                           : Reader(buf.data(), buf.size(), file.Name(), tableName);
    def.numRows = r.U32(fmt.tdNumRows);
    def.autoNumber = r.U32(fmt.tdAutoNumber);
    def.tableType = r.U8(fmt.tdTableType);
    def.maxCols = r.U16(fmt.tdMaxCols);
    def.numVarCols = r.U16(fmt.tdNumVarCols);
    uint16_t numCols = r.U16(fmt.tdNumCols);
    uint32_t numIdx = r.U32(fmt.tdNumIdx);
    uint32_t numRealIdx = r.U32(fmt.tdNumRealIdx);
    def.ownedMap = r.U32(fmt.tdOwnedMap);
    def.freeMap = r.U32(fmt.tdFreeMap);
    // Stops a damaged count before it is used to reserve memory and compute section sizes.
    if (numIdx > 1000 || numRealIdx > 1000)
        throw CDaoException(where() + ": the table definition is corrupt (" + std::to_string(numIdx) + " indexes)");

    size_t pos = fmt.tdVarStart;
    // Checked before the reserve, so a count larger than the definition can hold throws first.
    r.Need(pos, size_t(numRealIdx) * fmt.idxStatSize);
    std::vector<std::pair<uint32_t, uint32_t>> stats;
    stats.reserve(numRealIdx);
    // The checks above cover every field read from here to the next check:
    // they are read without one each.
    const uint8_t* statBytes = r.Ptr(pos, size_t(numRealIdx) * fmt.idxStatSize);
    // The row counts of the indexes come long before the index definitions, so they are kept aside
    // and joined by position i further down.
    for (uint32_t i = 0; i < numRealIdx; ++i)
        stats.emplace_back(JetU32(statBytes, i * fmt.idxStatSize), JetU32(statBytes, i * fmt.idxStatSize + 4));
    pos += size_t(numRealIdx) * fmt.idxStatSize;

    // One check covers all descriptors, since the loop stays within numCols times the descriptor
    // size.
    const uint8_t* descs = r.Ptr(pos, size_t(numCols) * fmt.colDescSize);
    def.columns.resize(numCols);
    for (uint32_t i = 0; i < numCols; ++i) {
        const uint8_t* c = descs + size_t(i) * fmt.colDescSize;
        JetColumn& col = def.columns[i];
        col.type = c[fmt.cdType];
        col.number = JetU16(c, fmt.cdNumber);
        col.varIndex = JetU16(c, fmt.cdVarIndex);
        col.flags = c[fmt.cdFlags];
        col.extFlags = fmt.jet3 ? 0 : c[fmt.cdExtFlags];
        col.fixedOffset = JetU16(c, fmt.cdFixedOffset);
        col.length = JetU16(c, fmt.cdLength);
        col.precision = c[fmt.cdPrecision];
        col.scale = c[fmt.cdScale];
    }
    pos += size_t(numCols) * fmt.colDescSize;

    // Advances p past the name. The length counts bytes and has one byte itself in Jet 3, two in
    // Jet 4: a length of 4 moves p by 5 or by 6.
    auto readName = [&](size_t& p, std::string& name) {
        if (fmt.jet3) {
            uint8_t len = r.U8(p);
            name = CJetTextCodec::DecodeCodePage(r.Ptr(p + 1, len), len, codePage);
            p += 1 + len;
            return;
        }
        uint16_t len = r.U16(p);
        CJetTextCodec::DecodeJet4(r.Ptr(p + 2, len), len, name);
        p += 2 + len;
    };
    // Names carry no column number and are matched by stored order alone, so the columns must not
    // be sorted before this.
    for (auto& col : def.columns)
        readName(pos, col.name);

    def.physicalIndexes.reserve(numRealIdx);
    // The bytes of an index definition that are read: up to its flags.
    const size_t physRead = fmt.jet3 ? 39 : 47;
    for (uint32_t i = 0; i < numRealIdx; ++i) {
        const uint8_t* b = r.Ptr(pos + i * fmt.physIdxSize, physRead);
        // A Jet 4 entry has 4 more bytes in front; past them the column slots and page numbers lie
        // as in Jet 3.
        const uint8_t* cols = fmt.jet3 ? b : b + 4;
        JetPhysicalIndex idx;
        // Ten slots of 3 bytes, a column number and an order byte, take up bytes 0 to 29; the
        // usage map follows at 30.
        for (int k = 0; k < 10; ++k) {
            idx.columns[k].column = JetU16(cols, 3 * k);
            idx.columns[k].order = cols[3 * k + 2];
        }
        idx.usageMap = JetU32(cols, 30);
        idx.rootPage = JetU32(cols, 34);
        // The flags are the last byte read, b[38] in Jet 3 and b[46] in Jet 4.
        idx.flags = b[physRead - 1];
        idx.statRows = stats[i].first;
        idx.statDistinct = stats[i].second;
        def.physicalIndexes.push_back(idx);
    }
    pos += size_t(numRealIdx) * fmt.physIdxSize;
    def.logicalIndexes.reserve(numIdx);
    for (uint32_t i = 0; i < numIdx; ++i) {
        // Again 4 extra bytes lead in Jet 4. The 20 bytes checked reach exactly to indexType at
        // b[19].
        const uint8_t* b = r.Ptr(pos + i * fmt.logIdxSize + (fmt.jet3 ? 0 : 4), 20);
        JetLogicalIndex li;
        li.number = JetU32(b, 0);
        li.physical = JetU32(b, 4);
        li.relatedType = b[8];
        li.relatedIndex = int32_t(JetU32(b, 9));
        li.relatedTable = JetU32(b, 13);
        li.cascadeUpdates = b[17];
        li.cascadeDeletes = b[18];
        li.indexType = b[19];
        def.logicalIndexes.push_back(li);
    }
    pos += size_t(numIdx) * fmt.logIdxSize;
    // The names of the logical indexes come after all their entries, in the same order.
    for (auto& li : def.logicalIndexes)
        readName(pos, li.name);
    // Usage maps of the long-value columns, up to the FF FF terminator.
    for (int guard = 0; guard < 4096 && pos + 2 <= r.Size(); ++guard) {
        uint16_t colNo = r.U16(pos);
        // A definition that ends without the terminator is accepted, as the loop also stops when
        // no two bytes are left; an entry cut off in the middle throws.
        if (colNo == 0xFFFF)
            break;
        // Each entry has 10 bytes: a column number and two map references. They are matched by
        // number, so the order of the columns does not matter, and an entry for an unknown number
        // is passed over.
        uint32_t owned = r.U32(pos + 2), freeMap = r.U32(pos + 6);
        for (auto& col : def.columns)
            if (col.number == colNo) {
                col.lvOwnedMap = owned;
                col.lvFreeMap = freeMap;
            }
        pos += 10;
    }
    // Stored in number order as a rule: sorting is then only needed when
    // two columns are out of order or share a number.
    const auto byNumber = [](const JetColumn& a, const JetColumn& b) { return a.number < b.number; };
    // Numbers may have gaps: 0, 1, 3 counts as sorted, and the column numbered 3 is then at
    // position 2. Do not use a column's number as its position.
    if (std::adjacent_find(def.columns.begin(), def.columns.end(),
                           [](const JetColumn& a, const JetColumn& b) { return a.number >= b.number; }) !=
        def.columns.end())
        std::sort(def.columns.begin(), def.columns.end(), byNumber);
    // Every logical index that is returned can therefore be used to look up its physical one
    // without a range check.
    for (const auto& li : def.logicalIndexes)
        if (li.physical >= def.physicalIndexes.size())
            throw CDaoException(where() + ": index '" + li.name + "' refers to a missing index");
    return def;
}

// Lays out columns for a new table in the order given. Indexes and usage maps are not set here, so
// they have to be filled in before BuildJet4 if the table is to have them.
CJetTableDef CJetTableDef::Design(const std::string& name, const std::vector<JetColumnSpec>& columnDefs, uint8_t tableType)
{
    CJetTableDef def;
    def.m_fmt = JetFormat::Jet4();
    def.tableName = name;
    def.tableType = tableType;
    uint16_t fixedOffset = 0, varIndex = 0;
    for (size_t i = 0; i < columnDefs.size(); ++i) {
        JetColumn col;
        col.name = columnDefs[i].name;
        col.type = columnDefs[i].type;
        col.number = uint16_t(i);
        col.length = columnDefs[i].length;
        col.flags = columnDefs[i].flags;
        col.extFlags = columnDefs[i].extFlags;
        if (col.IsFixed()) {
            // A boolean lives in the null mask and takes offset 0. For the others, a 4-byte
            // column, a text and an 8-byte column get the fixed offsets 0, 0 and 4.
            col.fixedOffset = col.type == JET_BOOL ? 0 : fixedOffset;
            fixedOffset = uint16_t(fixedOffset + col.FixedSize());
            // A fixed column records how many variable columns precede it, without using up a
            // slot.
            col.varIndex = varIndex;
        } else {
            col.varIndex = varIndex++;
            col.fixedOffset = 0;
        }
        def.columns.push_back(col);
    }
    def.maxCols = uint16_t(columnDefs.size());
    def.numVarCols = varIndex;
    return def;
}

// Counted in logical bytes. As the first page is taken whole, this is also the offset within that
// page while the result is below the page size.
uint32_t CJetTableDef::IndexStatOffset(size_t physical) const
{
    return m_fmt.tdVarStart + uint32_t(physical) * m_fmt.idxStatSize;
}

// Produces the logical bytes of the whole definition, with no regard to page boundaries. Paginate
// supplies the page headers.
std::vector<uint8_t> CJetTableDef::BuildJet4() const
{
    const JetFormat fmt = JetFormat::Jet4();
    std::vector<uint8_t> b(fmt.tdVarStart, 0);
    b[0] = 0x02;
    b[1] = 0x01;
    JetPutU32(b.data(), 12, 0x0659);
    JetPutU32(b.data(), fmt.tdNumRows, numRows);
    JetPutU32(b.data(), fmt.tdAutoNumber, autoNumber);
    b[24] = 0x01;
    b[fmt.tdTableType] = tableType;
    JetPutU16(b.data(), fmt.tdMaxCols, maxCols);
    JetPutU16(b.data(), fmt.tdNumVarCols, numVarCols);
    JetPutU16(b.data(), fmt.tdNumCols, uint16_t(columns.size()));
    JetPutU32(b.data(), fmt.tdNumIdx, uint32_t(logicalIndexes.size()));
    JetPutU32(b.data(), fmt.tdNumRealIdx, uint32_t(physicalIndexes.size()));
    JetPutU32(b.data(), fmt.tdOwnedMap, ownedMap);
    JetPutU32(b.data(), fmt.tdFreeMap, freeMap);
    // Returns an offset, not a pointer, because growing b may move its bytes; for the same reason
    // b.data() is fetched anew for each write.
    auto put = [&](size_t n) { size_t at = b.size(); b.resize(at + n, 0); return at; };
    for (const auto& idx : physicalIndexes) {
        size_t at = put(12);
        JetPutU32(b.data(), at, idx.statRows);
        JetPutU32(b.data(), at + 4, idx.statDistinct);
    }
    for (const auto& col : columns) {
        size_t at = put(25);
        b[at] = col.type;
        JetPutU32(b.data(), at + 1, 0x0659);
        JetPutU16(b.data(), at + 5, col.number);
        JetPutU16(b.data(), at + 7, col.varIndex);
        JetPutU16(b.data(), at + 9, col.number);
        // Bytes 11 and 12 have two uses: a sort order for texts and memos, precision and scale for
        // numerics. They stay zero for other types.
        if (col.type == JET_TEXT || col.type == JET_MEMO) {
            JetPutU16(b.data(), at + 11, 0x0409);   // general sort order
        } else if (col.type == JET_NUMERIC) {
            b[at + 11] = col.precision;
            b[at + 12] = col.scale;
        }
        b[at + 15] = col.flags;
        b[at + 16] = col.extFlags;
        JetPutU16(b.data(), at + 21, col.fixedOffset);
        JetPutU16(b.data(), at + 23, col.length);
    }
    // The length prefix counts bytes, not characters: a two-letter name takes 2 + 4 = 6 bytes.
    auto putName = [&](const std::string& s) {
        std::vector<uint8_t> u = CJetTextCodec::EncodeUcs2(s);
        size_t at = put(2 + u.size());
        JetPutU16(b.data(), at, uint32_t(u.size()));
        std::copy(u.begin(), u.end(), b.begin() + at + 2);
    };
    for (const auto& col : columns)
        putName(col.name);
    for (const auto& idx : physicalIndexes) {
        size_t at = put(52);
        JetPutU32(b.data(), at, 0x0783);
        for (int k = 0; k < 10; ++k) {
            JetPutU16(b.data(), at + 4 + 3 * k, idx.columns[k].column);
            // An unused slot gets order 0 whatever the structure holds.
            b[at + 4 + 3 * k + 2] = idx.columns[k].column == 0xFFFF ? 0 : idx.columns[k].order;
        }
        // Byte 34 is the 4 leading bytes plus the 30 of the column slots, the place from which
        // Load reads it.
        JetPutU32(b.data(), at + 34, idx.usageMap);
        JetPutU32(b.data(), at + 38, idx.rootPage);
        b[at + 46] = idx.flags;
    }
    for (const auto& li : logicalIndexes) {
        // Each field lies 4 bytes further on than the offset Load uses, since Load steps over the
        // leading 4 bytes first.
        size_t at = put(28);
        JetPutU32(b.data(), at, 0x0659);
        JetPutU32(b.data(), at + 4, li.number);
        JetPutU32(b.data(), at + 8, li.physical);
        b[at + 12] = li.relatedType;
        JetPutU32(b.data(), at + 13, uint32_t(li.relatedIndex));
        JetPutU32(b.data(), at + 17, li.relatedTable);
        b[at + 21] = li.cascadeUpdates;
        b[at + 22] = li.cascadeDeletes;
        b[at + 23] = li.indexType;
    }
    for (const auto& li : logicalIndexes)
        putName(li.name);
    // Only long-value columns get an entry. Each names its column number, as Load needs it to find
    // the column again.
    for (const auto& col : columns) {
        if (!col.IsLongValue())
            continue;
        size_t at = put(10);
        JetPutU16(b.data(), at, col.number);
        JetPutU32(b.data(), at + 2, col.lvOwnedMap);
        JetPutU32(b.data(), at + 6, col.lvFreeMap);
    }
    // The terminator is written even if there were no entries, so that Load stops here.
    size_t at = put(2);
    JetPutU16(b.data(), at, 0xFFFF);
    // The total length is known only now that the last section has been added.
    JetPutU32(b.data(), 8, uint32_t(b.size()));
    return b;
}

// The first page holds pageSize logical bytes, each further page 8 fewer for its header, rounded
// up. With 4096-byte pages, 4097 bytes need 2 pages and 10000 need 1 + (5904 + 4087) / 4088 = 3.
size_t CJetTableDef::PagesNeeded(size_t logicalSize, uint32_t pageSize)
{
    if (logicalSize <= pageSize)
        return 1;
    return 1 + (logicalSize - pageSize + (pageSize - 8) - 1) / (pageSize - 8);
}

// Gives one page image for each entry of pages, in chain order. Pass at least as many page numbers
// as PagesNeeded returns, because bytes that find no page are not output; a surplus page holds
// just its header.
std::vector<JetPage> CJetTableDef::Paginate(const std::vector<uint8_t>& logical, const std::vector<uint32_t>& pages,
                                            uint32_t pageSize)
{
    std::vector<JetPage> out;
    size_t pos = 0;
    for (size_t k = 0; k < pages.size(); ++k) {
        JetPage p(pageSize, 0);
        size_t used;
        if (k == 0) {
            size_t n = std::min<size_t>(logical.size(), pageSize);
            std::copy(logical.begin(), logical.begin() + n, p.begin());
            pos = n;
            used = n;
        } else {
            size_t n = std::min<size_t>(logical.size() - pos, pageSize - 8);
            // Starts at byte 8, the part Load appends when it joins the chain.
            std::copy(logical.begin() + pos, logical.begin() + pos + n, p.begin() + 8);
            pos += n;
            used = 8 + n;
        }
        p[0] = 0x02;
        p[1] = 0x01;
        size_t freeSpace = pageSize - used;
        // The free space is stored less 8 and never below 0. Of 10000 bytes the third 4096-byte
        // page holds 1816, so 1824 are used, 2272 are free and 2264 is stored.
        JetPutU16(p.data(), 2, uint32_t(freeSpace >= 8 ? freeSpace - 8 : 0));
        // Links to the next page, with 0 on the last one, which ends the loop in Load. On the
        // first page these header fields overwrite the logical bytes at the same place.
        JetPutU32(p.data(), 4, k + 1 < pages.size() ? pages[k + 1] : 0);
        out.push_back(std::move(p));
    }
    return out;
}
