#pragma once
// The catalogue: the rows of the system table MSysObjects (its definition
// is always on page 2). Lists tables; records a new table with its access
// control rows and the catalogue's index entries.
#include <cstdint>
#include <string>
#include <vector>

class CJetDatabase;

struct JetCatalogEntry {
    int32_t id = 0;
    int32_t parentId = 0;
    std::string name;
    int16_t type = 0;
    uint32_t flags = 0;
    std::vector<uint8_t> owner;

    uint32_t TdefPage() const { return uint32_t(id) & 0x00FFFFFFu; }
    bool IsTable() const { return (type & 0x7F) == 1; }
    bool IsSystem() const { return (flags & 0x80000002u) != 0; }
};

class CJetCatalog {
public:
    static constexpr int32_t kTablesContainer = 0x0F000001;
    static constexpr uint32_t kCatalogPage = 2;

    void Load(CJetDatabase& db);
    // Every catalogue row, in order. Only tables and objects of type 2 are
    // sure to have their names and owners (other rows' may be empty).
    const std::vector<JetCatalogEntry>& Entries() const { return m_entries; }
    // Local tables (system ones included) in catalogue order.
    std::vector<JetCatalogEntry> Tables() const;
    // A table by name, ignoring case; nullptr when none.
    const JetCatalogEntry* FindTable(const std::string& name) const;

    // Records a new user table whose definition starts at tdefPage.
    void AddTable(CJetDatabase& db, const std::string& name, uint32_t tdefPage, double now);

private:
    std::vector<JetCatalogEntry> m_entries;
};
