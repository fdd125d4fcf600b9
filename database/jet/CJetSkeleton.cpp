/*
 * Builds an empty Jet 4 database in memory and writes it out page by page. Write first designs
 * four system tables, then fills the rows and index entries of two of them, then the usage maps,
 * and last gathers everything into a list of numbered pages. The pieces refer to each other by
 * fixed page and row numbers, so the enum, the MapRow calls and the mapPages table must change
 * together. Row counts and index statistics go into a definition before BuildJet4 turns it into
 * bytes.
 */
#include "database/jet/CJetSkeleton.h"

#include "database/CDaoException.h"
#include "database/jet/CJetBytes.h"
#include "database/jet/CJetDataPage.h"
#include "database/jet/CJetHeader.h"
#include "database/jet/CJetIndexLeaf.h"
#include "database/jet/CJetRowCodec.h"
#include "database/jet/CJetTableDef.h"
#include "database/jet/CJetTextCodec.h"
#include "database/jet/CJetUsageMap.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Page numbers of the skeleton.
enum : uint32_t {
    // The numbers run from 0 to 15 without a gap, and the four definition pages double as object
    // ids in the catalogue rows.
    PG_HEADER = 0, PG_GLOBAL = 1, PG_OBJECTS = 2, PG_ACES = 3, PG_QUERIES = 4, PG_RELATIONS = 5, PG_MAPS = 6,
    PG_IDX_OBJ_NAME = 7, PG_IDX_OBJ_ID = 8, PG_IDX_ACES = 9, PG_IDX_QUERIES = 10, PG_IDX_REL1 = 11,
    PG_IDX_REL2 = 12, PG_IDX_REL3 = 13, PG_DATA_OBJECTS = 14, PG_DATA_ACES = 15
};
constexpr uint32_t MapRow(uint32_t r) { return JetPgRow(PG_MAPS, r); }

constexpr uint8_t SYS_FIXED = 0x13, SYS_VAR = 0x12, SYS_SID = 0x32;

// Lengths are in bytes, so 510 allows 255 two-byte characters. Flags follow from the type; Write
// overrides them for the Owner and SID columns.
JetColumnSpec Col(const char* name, uint8_t type)
{
    JetColumnSpec s;
    s.name = name;
    s.type = type;
    switch (type) {
    case JET_BOOL: s.length = 1; s.flags = SYS_FIXED; break;
    case JET_BYTE: s.length = 1; s.flags = SYS_FIXED; break;
    case JET_INT: s.length = 2; s.flags = SYS_FIXED; break;
    case JET_LONG: s.length = 4; s.flags = SYS_FIXED; break;
    case JET_DATETIME: s.length = 8; s.flags = SYS_FIXED; break;
    case JET_TEXT: case JET_BINARY: s.length = 510; s.flags = SYS_VAR; break;
    default: s.length = 0; s.flags = SYS_VAR; break;   // memo, OLE
    }
    return s;
}

// cols gives column positions in key order, and the caller must pass no more than idx.columns can
// hold, as k is not checked. Entries past the last one keep their defaults.
JetPhysicalIndex Index(std::initializer_list<uint16_t> cols, uint8_t flags, uint32_t root, uint32_t map)
{
    JetPhysicalIndex idx;
    int k = 0;
    for (uint16_t c : cols) {
        idx.columns[k].column = c;
        idx.columns[k].order = 0x01;
        ++k;
    }
    idx.flags = flags;
    idx.rootPage = root;
    idx.usageMap = map;
    return idx;
}

// number and physical are separate: in MSysObjects the logical index Id has number 0 but uses
// physical index 1.
JetLogicalIndex Logical(const char* name, uint32_t number, uint32_t physical, uint8_t type)
{
    JetLogicalIndex li;
    li.name = name;
    li.number = number;
    li.physical = physical;
    li.indexType = type;
    return li;
}

// Lowest byte first: 0x0F000001 with n = 4 gives 01 00 00 0F. n may be at most 4, since shifting a
// 32-bit value by 32 or more is undefined; the cast makes negative values shift as plain bits.
std::vector<uint8_t> Bytes(int32_t v, int n)
{
    std::vector<uint8_t> b(size_t(n), 0);
    for (int i = 0; i < n; ++i)
        b[size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
    return b;
}

std::vector<uint8_t> DateBytes(double d)
{
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
}

void Sorted(std::vector<std::vector<uint8_t>>& entries)
{
    // Vectors compare byte by byte as unsigned values, so the key bytes decide first and the row
    // pointer at the end breaks ties.
    std::sort(entries.begin(), entries.end());
}

// Takes its own copy of the entries, so sorting leaves the caller's list as it was. An empty list
// is valid input and is used for the tables that start without rows.
JetPage Leaf(uint32_t owner, std::vector<std::vector<uint8_t>> entries)
{
    Sorted(entries);
    auto leaf = CJetIndexLeaf::Build(JetFormat::Jet4(), owner, entries);
    if (!leaf)
        throw CDaoException("internal error: catalogue index does not fit its page");
    return *leaf;
}

} // namespace

// No page is written until all are built, so a throw while encoding leaves the file untouched.
// Flushing is left to the caller.
void CJetSkeleton::Write(CJetPageFile& file, double now)
{
    const JetFormat fmt = JetFormat::Jet4();

    // ---- MSysObjects
    CJetTableDef objects = CJetTableDef::Design("MSysObjects", {
        Col("Id", JET_LONG), Col("ParentId", JET_LONG), Col("Name", JET_TEXT), Col("Type", JET_INT),
        Col("DateCreate", JET_DATETIME), Col("DateUpdate", JET_DATETIME), Col("Owner", JET_BINARY),
        Col("Flags", JET_LONG), Col("Database", JET_MEMO), Col("Connect", JET_MEMO), Col("ForeignName", JET_TEXT),
        Col("RmtInfoShort", JET_BINARY), Col("RmtInfoLong", JET_OLE), Col("Lv", JET_OLE), Col("LvProp", JET_OLE),
        Col("LvModule", JET_OLE), Col("LvExtra", JET_OLE)}, 0x53);
    // Column 6 is Owner. These positions, and those of the cells filled below, follow the list
    // above, so a column inserted in the middle shifts them.
    objects.columns[6].flags = SYS_SID;
    objects.ownedMap = MapRow(0);
    objects.freeMap = MapRow(1);
    {
        // The seven memo and OLE columns take two map rows each, 2 to 15, which is why the index
        // maps start at row 16. A further such column would push every later row number up by two.
        uint32_t r = 2;
        for (auto& c : objects.columns)
            if (c.IsLongValue()) {
                c.lvOwnedMap = MapRow(r++);
                c.lvFreeMap = MapRow(r++);
            }
    }
    objects.physicalIndexes = {Index({1, 2}, 0x81, PG_IDX_OBJ_NAME, MapRow(16)), Index({0}, 0x81, PG_IDX_OBJ_ID, MapRow(17))};
    objects.logicalIndexes = {Logical("Id", 0, 1, 1), Logical("ParentIdName", 1, 0, 0)};

    // ---- MSysACEs
    CJetTableDef aces = CJetTableDef::Design("MSysACEs", {
        Col("ObjectId", JET_LONG), Col("SID", JET_BINARY), Col("ACM", JET_LONG), Col("FInheritable", JET_BOOL)}, 0x53);
    aces.columns[1].flags = SYS_SID;
    aces.ownedMap = MapRow(18);
    aces.freeMap = MapRow(19);
    aces.physicalIndexes = {Index({0}, 0x88, PG_IDX_ACES, MapRow(20))};
    aces.logicalIndexes = {Logical("ObjectId", 0, 0, 0)};

    // ---- MSysQueries
    CJetTableDef queries = CJetTableDef::Design("MSysQueries", {
        Col("ObjectId", JET_LONG), Col("Attribute", JET_BYTE), Col("Order", JET_BINARY), Col("Name1", JET_TEXT),
        Col("Name2", JET_TEXT), Col("Expression", JET_MEMO), Col("Flag", JET_INT), Col("LvExtra", JET_LONG)}, 0x53);
    queries.ownedMap = MapRow(21);
    queries.freeMap = MapRow(22);
    queries.columns[5].lvOwnedMap = MapRow(23);
    queries.columns[5].lvFreeMap = MapRow(24);
    queries.physicalIndexes = {Index({0, 1, 2}, 0x81, PG_IDX_QUERIES, MapRow(25))};
    queries.logicalIndexes = {Logical("ObjectIdAttribute", 0, 0, 1)};

    // ---- MSysRelationships
    CJetTableDef relations = CJetTableDef::Design("MSysRelationships", {
        Col("szRelationship", JET_TEXT), Col("grbit", JET_LONG), Col("ccolumn", JET_LONG), Col("icolumn", JET_LONG),
        Col("szObject", JET_TEXT), Col("szColumn", JET_TEXT), Col("szReferencedObject", JET_TEXT),
        Col("szReferencedColumn", JET_TEXT)}, 0x53);
    relations.ownedMap = MapRow(26);
    relations.freeMap = MapRow(27);
    relations.physicalIndexes = {Index({0}, 0x82, PG_IDX_REL1, MapRow(28)), Index({4}, 0x82, PG_IDX_REL2, MapRow(29)),
                                 Index({6}, 0x82, PG_IDX_REL3, MapRow(30))};
    relations.logicalIndexes = {Logical("szRelationship", 0, 0, 0), Logical("szObject", 1, 1, 0),
                                Logical("szReferencedObject", 2, 2, 0)};

    // ---- catalogue rows
    const std::vector<uint8_t> engineSid = {0x4F, 0x52}, adminSid = {0x41, 0x44};
    struct Obj { int32_t id, parent; const char* name; int16_t type; std::vector<uint8_t> owner; };
    // parent holds the id of another row: 0x0F000001 places the system tables under Tables, and
    // 0x0F000002 places MSysDb under Databases. The parent id 0x0F000000 has no row of its own
    // here.
    const std::vector<Obj> objs = {
        {0x0F000001, 0x0F000000, "Tables", 3, engineSid},
        {0x0F000002, 0x0F000000, "Databases", 3, engineSid},
        {0x0F000003, 0x0F000000, "Relationships", 3, engineSid},
        {0x10000000, 0x0F000002, "MSysDb", 2, adminSid},
        {PG_OBJECTS, 0x0F000001, "MSysObjects", 1, engineSid},
        {PG_ACES, 0x0F000001, "MSysACEs", 1, engineSid},
        {PG_QUERIES, 0x0F000001, "MSysQueries", 1, engineSid},
        {PG_RELATIONS, 0x0F000001, "MSysRelationships", 1, engineSid},
    };
    JetPage objData = CJetDataPage::NewPage(fmt, PG_OBJECTS);
    std::vector<std::vector<uint8_t>> nameEntries, idEntries;
    for (const auto& o : objs) {
        std::vector<std::optional<std::vector<uint8_t>>> cells(objects.columns.size());
        cells[0] = Bytes(o.id, 4);
        cells[1] = Bytes(o.parent, 4);
        cells[2] = CJetTextCodec::EncodeUcs2(o.name);
        cells[3] = Bytes(o.type, 2);
        cells[4] = DateBytes(now);
        cells[5] = DateBytes(now);
        cells[6] = o.owner;
        cells[7] = Bytes(int32_t(0x80000000u), 4);
        std::vector<uint8_t> row = CJetRowCodec::EncodeJet4(objects, cells);
        // The returned row number goes into both index entries, together with the page number
        // where objData is placed at the end. Each entry is the encoded key, its columns in index
        // order, followed by this pointer.
        uint32_t r = CJetDataPage::AppendRow(objData, fmt, row.data(), row.size());
        std::vector<uint8_t> e1, e2;
        CJetIndexLeaf::AppendInteger(e1, o.parent, 4, true);
        CJetIndexLeaf::AppendText(e1, o.name, true);
        CJetIndexLeaf::AppendRowPointer(e1, PG_DATA_OBJECTS, uint8_t(r));
        nameEntries.push_back(e1);
        CJetIndexLeaf::AppendInteger(e2, o.id, 4, true);
        CJetIndexLeaf::AppendRowPointer(e2, PG_DATA_OBJECTS, uint8_t(r));
        idEntries.push_back(e2);
    }
    objects.numRows = uint32_t(objs.size());
    for (auto& idx : objects.physicalIndexes) {
        idx.statRows = 0;
        idx.statDistinct = uint32_t(objs.size());
    }

    JetPage aceData = CJetDataPage::NewPage(fmt, PG_ACES);
    std::vector<std::vector<uint8_t>> aceEntries;
    for (const auto& o : objs) {
        // Each object gets one row per SID, 16 in all, so the index holds 8 distinct keys.
        // FInheritable is left unset, which EncodeJet4 stores as false.
        for (const auto* sid : {&engineSid, &adminSid}) {
            std::vector<std::optional<std::vector<uint8_t>>> cells(aces.columns.size());
            cells[0] = Bytes(o.id, 4);
            cells[1] = *sid;
            cells[2] = Bytes(0xFFFFF, 4);
            std::vector<uint8_t> row = CJetRowCodec::EncodeJet4(aces, cells);
            uint32_t r = CJetDataPage::AppendRow(aceData, fmt, row.data(), row.size());
            std::vector<uint8_t> e;
            CJetIndexLeaf::AppendInteger(e, o.id, 4, true);
            CJetIndexLeaf::AppendRowPointer(e, PG_DATA_ACES, uint8_t(r));
            aceEntries.push_back(e);
        }
    }
    aces.numRows = uint32_t(objs.size() * 2);
    aces.physicalIndexes[0].statDistinct = uint32_t(objs.size());

    // ---- usage maps (page 6)
    JetPage maps = CJetDataPage::NewPage(fmt, 0);
    // One list for each of the map rows 0 to 30. Lists left empty, such as 2 to 15 for long
    // values, are still appended, since skipping one would shift the rows that MapRow names.
    std::vector<std::vector<uint32_t>> mapPages(31);
    mapPages[0] = mapPages[1] = {PG_DATA_OBJECTS};
    mapPages[16] = {PG_IDX_OBJ_NAME};
    mapPages[17] = {PG_IDX_OBJ_ID};
    mapPages[18] = mapPages[19] = {PG_DATA_ACES};
    mapPages[20] = {PG_IDX_ACES};
    mapPages[25] = {PG_IDX_QUERIES};
    mapPages[28] = {PG_IDX_REL1};
    mapPages[29] = {PG_IDX_REL2};
    mapPages[30] = {PG_IDX_REL3};
    for (const auto& pages : mapPages) {
        std::vector<uint8_t> row = CJetUsageMap::Inline(pages, 64);
        CJetDataPage::AppendRow(maps, fmt, row.data(), row.size());
    }

    // ---- global map (page 1): row 0 marks pages past the skeleton free
    JetPage global = CJetDataPage::NewPage(fmt, 1);
    {
        std::vector<uint32_t> used;
        // kPages must cover page 15, the highest used, or a page of the skeleton would be marked
        // free.
        for (uint32_t p = 0; p < kPages; ++p)
            used.push_back(p);
        std::vector<uint8_t> row0 = CJetUsageMap::Inline(used, 64, true);
        std::vector<uint8_t> row1 = CJetUsageMap::Inline({}, 64);
        CJetDataPage::AppendRow(global, fmt, row0.data(), row0.size());
        CJetDataPage::AppendRow(global, fmt, row1.data(), row1.size());
    }

    std::vector<std::pair<uint32_t, JetPage>> out;
    {
        std::vector<uint8_t> header = CJetHeader::BuildJet4(now);
        out.emplace_back(PG_HEADER, JetPage(header.begin(), header.end()));
    }
    out.emplace_back(PG_GLOBAL, global);
    for (auto* def : {&objects, &aces, &queries, &relations}) {
        std::vector<uint8_t> logical = def->BuildJet4();
        // Each definition has a single page number to go to, so only the first page from Paginate
        // is kept and a larger definition must be refused.
        if (logical.size() > fmt.pageSize)
            throw CDaoException("internal error: system table definition exceeds a page");
        uint32_t page = def == &objects ? PG_OBJECTS : def == &aces ? PG_ACES : def == &queries ? PG_QUERIES : PG_RELATIONS;
        out.emplace_back(page, CJetTableDef::Paginate(logical, {page}, fmt.pageSize)[0]);
    }
    out.emplace_back(PG_MAPS, maps);
    out.emplace_back(PG_IDX_OBJ_NAME, Leaf(PG_OBJECTS, nameEntries));
    out.emplace_back(PG_IDX_OBJ_ID, Leaf(PG_OBJECTS, idEntries));
    out.emplace_back(PG_IDX_ACES, Leaf(PG_ACES, aceEntries));
    out.emplace_back(PG_IDX_QUERIES, Leaf(PG_QUERIES, {}));
    out.emplace_back(PG_IDX_REL1, Leaf(PG_RELATIONS, {}));
    out.emplace_back(PG_IDX_REL2, Leaf(PG_RELATIONS, {}));
    out.emplace_back(PG_IDX_REL3, Leaf(PG_RELATIONS, {}));
    out.emplace_back(PG_DATA_OBJECTS, objData);
    out.emplace_back(PG_DATA_ACES, aceData);
    // Ascending order makes each write to an empty file extend it by exactly one page, with no gap
    // to fill.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [n, page] : out)
        file.WritePage(n, page);
}
