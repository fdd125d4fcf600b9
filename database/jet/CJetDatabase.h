#pragma once
// An open Jet database: the page file, the decoded header, the catalogue,
// page allocation for writers, and table creation. This is the engine's
// entry point for CDaoFile.
#include "database/jet/CJetCatalog.h"
#include "database/jet/CJetHeader.h"
#include "database/jet/CJetPageFile.h"
#include "database/jet/CJetTableDef.h"
#include "database/jet/CJetUsageMap.h"

#include <memory>
#include <string>
#include <vector>

class CJetTable;

class CJetDatabase {
public:
    ~CJetDatabase();

    // Opens an existing database exclusively; throws CDaoException.
    static std::unique_ptr<CJetDatabase> Open(const std::string& path);
    // Creates a new, empty Jet 4 database and keeps it open exclusively.
    static std::unique_ptr<CJetDatabase> Create(const std::string& path);
    // A read-only database over bytes in memory.
    static std::unique_ptr<CJetDatabase> FromBytes(const std::string& name, const uint8_t* data, size_t size);
    // The same over bytes it takes without a copy; when the database does
    // not open (CDaoException), the bytes are back in `bytes`.
    static std::unique_ptr<CJetDatabase> FromBytes(const std::string& name, std::vector<uint8_t>&& bytes);
    // The bytes of a database made from bytes, handed back for their buffer
    // to be used again; the database reads no page afterwards.
    std::vector<uint8_t> TakeBytes() { return m_file->TakeBytes(); }

    const std::string& Name() const { return m_file->Name(); }
    CJetPageFile& File() { return *m_file; }
    const JetFormat& Format() const { return m_header.Format(); }
    uint16_t CodePage() const { return m_header.CodePage(); }
    const CJetHeader& Header() const { return m_header; }

    // Tables in catalogue order (system tables included) / user tables only.
    std::vector<JetCatalogEntry> Tables() const { return m_catalog.Tables(); }
    std::vector<std::string> UserTableNames() const;
    const JetCatalogEntry* FindTable(const std::string& name) const { return m_catalog.FindTable(name); }
    // Throws "no table 'X'" when the catalogue has none of that name.
    std::unique_ptr<CJetTable> OpenTable(const std::string& name);

    // Creates a user table (Jet 4 files only) and returns it.
    std::unique_ptr<CJetTable> CreateTable(const std::string& name, const std::vector<JetColumnSpec>& columns);

    // Reserves n new pages at the end of the file and marks them in use in
    // the global usage map; returns the first.
    uint32_t ReservePages(uint32_t n);
    // The first page the next reservation takes; a writer that takes its
    // writes back also gives back its reservations.
    uint32_t NextFreePage() const { return m_next; }
    void GiveBackReservations(uint32_t next) { m_next = next; }
    // Allocation for table usage maps (bitmap pages, marked in use).
    CJetUsageMap::Allocator TableMapAllocator();

    // Appends normally reach the disk before AppendRow returns. In a group
    // (SetSyncGrouped(true)) they are written without waiting and Sync
    // makes them durable: a few fsyncs for the whole group, in the same
    // order (long values, row pages, then maps and counters). Rows of the
    // group that Sync has not reached are lost by a power cut or a kill;
    // what is on disk stays readable at every moment.
    void SetSyncGrouped(bool grouped) { m_syncGrouped = grouped; }
    bool SyncGrouped() const { return m_syncGrouped; }
    void Sync() { m_file->Flush(); }

private:
    CJetDatabase() = default;
    void Init();

    std::unique_ptr<CJetPageFile> m_file;
    CJetHeader m_header;
    CJetCatalog m_catalog;
    uint32_t m_next = 0;   // first page past the file's reserved end
    bool m_syncGrouped = false;
};
