#pragma once
// A table definition (TDEF): the chain of definition pages, the fixed header
// (row count, column counts, usage-map pointers), column descriptors and
// names, index definitions and the usage maps of long-value columns.
// Parses Jet 3 and Jet 4 definitions and writes Jet 4 ones, spanning as many
// pages as the columns need.
#include "database/jet/CJetHeader.h"
#include "database/jet/CJetPageFile.h"

#include <cstdint>
#include <string>
#include <vector>

// Jet column type codes.
enum JetColumnType : uint8_t {
    JET_BOOL = 0x01, JET_BYTE = 0x02, JET_INT = 0x03, JET_LONG = 0x04, JET_MONEY = 0x05,
    JET_FLOAT = 0x06, JET_DOUBLE = 0x07, JET_DATETIME = 0x08, JET_BINARY = 0x09, JET_TEXT = 0x0A,
    JET_OLE = 0x0B, JET_MEMO = 0x0C, JET_GUID = 0x0F, JET_NUMERIC = 0x10, JET_COMPLEX = 0x12,
    JET_BIGINT = 0x13
};

struct JetColumn {
    std::string name;
    uint8_t type = 0;
    uint16_t number = 0;       // selects the null-mask bit
    uint16_t varIndex = 0;     // slot in the row's variable-offset table
    uint16_t fixedOffset = 0;  // offset in the row's fixed area
    uint16_t length = 0;       // bytes (Jet 4 text: 2 x characters)
    uint8_t flags = 0;         // 0x01 fixed length, 0x02 nullable, 0x04 autonumber
    uint8_t extFlags = 0;      // 0x01 compressed text allowed
    uint8_t precision = 0, scale = 0;
    uint32_t lvOwnedMap = 0, lvFreeMap = 0;   // long-value pages of memo / OLE columns

    bool IsFixed() const { return (flags & 0x01) != 0; }
    bool IsLongValue() const { return type == JET_OLE || type == JET_MEMO; }
    // Bytes the value takes in the fixed area (0 for booleans and variable columns).
    uint32_t FixedSize() const;
};

inline uint32_t JetColumn::FixedSize() const
{
    if (!IsFixed())
        return 0;
    switch (type) {
    case JET_BOOL: return 0;
    case JET_BYTE: return 1;
    case JET_INT: return 2;
    case JET_LONG: case JET_FLOAT: case JET_COMPLEX: return 4;
    case JET_MONEY: case JET_DOUBLE: case JET_DATETIME: case JET_BIGINT: return 8;
    case JET_GUID: return 16;
    case JET_NUMERIC: return 17;
    default: return length;
    }
}

struct JetIndexColumn {
    uint16_t column = 0xFFFF;  // column number, 0xFFFF unused
    uint8_t order = 0x01;      // 0x01 ascending
};

struct JetPhysicalIndex {
    JetIndexColumn columns[10];
    uint32_t usageMap = 0;
    uint32_t rootPage = 0;
    uint8_t flags = 0;         // 0x01 unique, 0x02 ignore nulls, 0x08 required
    uint32_t statRows = 0, statDistinct = 0;
    int ColumnCount() const;
};

struct JetLogicalIndex {
    std::string name;
    uint32_t number = 0;
    uint32_t physical = 0;
    uint8_t indexType = 0;     // 0 normal, 1 primary key, 2 foreign key
    int32_t relatedIndex = -1;
    uint32_t relatedTable = 0;
    uint8_t relatedType = 0, cascadeUpdates = 0, cascadeDeletes = 0;
};

// A column of a table being designed.
struct JetColumnSpec {
    std::string name;
    uint8_t type = 0;
    uint16_t length = 0;       // bytes
    uint8_t flags = 0;         // 0x01 fixed, 0x02 nullable, 0x10 system
    uint8_t extFlags = 0;      // 0x01 compressed text allowed
};

class CJetTableDef {
public:
    // A fresh Jet 4 definition: column numbers in declaration order, fixed
    // offsets and variable slots assigned in that order.
    static CJetTableDef Design(const std::string& name, const std::vector<JetColumnSpec>& columnDefs, uint8_t tableType);

    // Reads the definition starting at tdefPage. Throws CDaoException
    // naming the table when a page is missing, not a definition page, the
    // chain loops or a count disagrees with the bytes.
    static CJetTableDef Load(CJetPageFile& file, const JetFormat& fmt, uint16_t codePage,
                             uint32_t tdefPage, const std::string& tableName);

    // The logical bytes of a Jet 4 definition (first page header included).
    std::vector<uint8_t> BuildJet4() const;
    // Splits logical bytes over the given pages (first page, continuations).
    static std::vector<JetPage> Paginate(const std::vector<uint8_t>& logical, const std::vector<uint32_t>& pages,
                                         uint32_t pageSize);
    static size_t PagesNeeded(size_t logicalSize, uint32_t pageSize);

    // Positions of fields inside the first page (for in-place updates).
    uint32_t IndexStatOffset(size_t physical) const;

    std::string tableName;
    std::vector<uint32_t> pages;   // the definition's pages, first one = table id
    uint32_t numRows = 0;
    uint32_t autoNumber = 0;
    uint8_t tableType = 0x4E;      // 'N' user, 'S' system
    uint16_t maxCols = 0, numVarCols = 0;
    uint32_t ownedMap = 0, freeMap = 0;
    std::vector<JetColumn> columns;             // sorted by column number
    std::vector<JetPhysicalIndex> physicalIndexes;
    std::vector<JetLogicalIndex> logicalIndexes;

private:
    JetFormat m_fmt;
};
