#pragma once
// One table of an open database: its definition, its rows in storage order
// (data pages in usage-map order, rows in page order; deleted rows skipped,
// relocated rows read where their home slot points), value decoding, and
// appending a row in an order that survives a crash at any moment.
#include "database/jet/CJetRowCodec.h"
#include "database/jet/CJetTableDef.h"
#include "database/jet/CJetValue.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CJetDatabase;

struct JetRowRef {
    uint32_t page = 0;
    uint16_t row = 0;
    // A place where rows were expected and could not be found (a damaged
    // data page or row slot): reading it throws the damage's message.
    int32_t damage = -1;
};

// Something of a table that cannot be read: a whole data page (row -1), a
// row, or one value of a row (column set).
struct JetDamage {
    uint32_t page = 0;
    int row = -1;
    std::string column;
    std::string why;        // the reader's message
};

class CJetTable {
public:
    CJetTable(CJetDatabase& db, uint32_t tdefPage, std::string name);

    const std::string& Name() const { return m_name; }
    const CJetTableDef& Def() const { return m_def; }
    const std::vector<JetColumn>& Columns() const { return m_def.columns; }
    // Column position (in column-number order) by name, ignoring case; -1 if none.
    int FindColumn(const std::string& name) const;

    // The i-th row in storage order; false when the table has fewer rows.
    bool RowAt(size_t i, JetRowRef& ref);
    // The number of rows (counted by visiting the data pages). A damaged
    // data page or row slot counts as one row that cannot be read: the rows
    // after it are still found.
    size_t RowCount();

    // What the reader met so far that cannot be read (Read and DecodeInto
    // record what they throw for).
    const std::vector<JetDamage>& Damage() const { return m_damage; }
    // Reads every row and value of the table and returns what is damaged.
    const std::vector<JetDamage>& Check();

    // The bytes of a row and their column slices (valid while `page` is held).
    struct RowData {
        JetPagePtr page;
        std::vector<JetFieldSlice> fields;
        // Set by Read when it left the slices of the fixed-size number
        // columns unset (those are then read from the row by DecodeFixed).
        bool numbersInRow = false;
        JetRowNumbers numbers;
    };
    // With numbersLater, the slices of fixed-size number and date columns
    // may be left unset for DecodeFixed, which then reads them from the row:
    // only those values taken from DecodeFixed may be used.
    void Read(const JetRowRef& ref, RowData& out, bool numbersLater = false);
    CJetValue Decode(size_t column, const JetFieldSlice& slice, const JetRowRef& ref);
    // The same into out, reusing its text and byte storage (a scan decodes
    // every row into the same values). On a throw out holds NULL.
    void DecodeInto(size_t column, const JetFieldSlice& slice, const JetRowRef& ref, CJetValue& out);
    // Decodes every fixed-size number, date and boolean column of a read row
    // into values[column] (those bytes always have the size of their type,
    // so this never throws) and sets decoded[column]; texts, binaries and
    // long values are left to DecodeInto.
    void DecodeFixed(const RowData& data, std::vector<CJetValue>& values, std::vector<uint8_t>& decoded) const;

    // Appends one row; values[i] belongs to Columns()[i]. Throws
    // CDaoException when a value does not fit its column or the table cannot
    // be written; nothing reachable is changed then. A table in which damage
    // was met (a damaged data page or row slot, or a value that a read of
    // this table could not decode) is not written to.
    void AppendRow(const std::vector<CJetValue>& values);

private:
    bool ScanNextPage();
    void AddDamagedRow(uint32_t page, int row, const std::string& why);
    void RecordDamage(uint32_t page, int row, const std::string& column, const std::string& why);
    [[noreturn]] void TooShort(size_t column, const JetFieldSlice& f, const JetRowRef& ref);
    void DecodeText(const uint8_t* d, size_t n, CJetValue& out) const;
    void DecodeOther(const JetColumn& col, const JetFieldSlice& f, CJetValue& out) const;
    void DecodeLong(size_t column, const JetFieldSlice& f, const JetRowRef& ref, CJetValue& out);
    void LoadPageList();
    std::string Where(uint32_t page) const;
    std::vector<uint8_t> EncodeFixed(const JetColumn& col, const CJetValue& v) const;

    CJetDatabase& m_db;
    bool m_jet3 = false;   // the database's format, which never changes
    std::string m_name;
    CJetTableDef m_def;
    CJetRowCodec::Layout m_layout;   // of m_def's columns, which never change
    std::vector<uint32_t> m_fixedNumbers;   // columns DecodeFixed decodes, grouped by type
    struct FixedGroup {
        uint8_t type;
        uint32_t begin, end;   // its columns: m_fixedNumbers[begin, end)
    };
    // For each of m_fixedNumbers: its null-mask bit and offset in the fixed area.
    std::vector<std::array<uint16_t, 2>> m_fixedPlaces;
    std::vector<FixedGroup> m_fixedGroups;
    bool m_pagesLoaded = false;
    std::vector<uint32_t> m_dataPages;
    size_t m_scanned = 0;              // data pages visited so far
    std::vector<JetRowRef> m_rows;     // rows found so far
    std::vector<JetDamage> m_damage;   // damage met so far
    std::map<size_t, uint32_t> m_lvalPage;   // column -> long-value page with room
};
