#include "database/jet/CJetDatabase.h"

#include "database/CDaoException.h"
#include "database/jet/CJetBytes.h"
#include "database/jet/CJetDataPage.h"
#include "database/jet/CJetIndexLeaf.h"
#include "database/jet/CJetSkeleton.h"
#include "database/jet/CJetTable.h"
#include "database/jet/CJetTextCodec.h"

#include <ctime>
#include <set>
#include <strings.h>

namespace {

// The current local time as a date value.
double NowDate()
{
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    // The local clock reading is treated as if it were UTC, so timegm applies no zone or daylight
    // shift and the result keeps the wall-clock time.
    std::tm utc = tm;
    utc.tm_isdst = 0;
    // days from 1899-12-30 of the local wall-clock time
    long long secs = (long long)(timegm(&utc));
    // 25569 is the number of days from 1899-12-30 to 1970-01-01. Noon on 1970-01-02 is 129600
    // seconds, so 1.5 + 25569 = 25570.5.
    return double(secs) / 86400.0 + 25569.0;
}

} // namespace

CJetDatabase::~CJetDatabase()
{
    // The held pages of a group that was not synced: written in their order
    // as a last resort (a caller that must know calls Sync).
    try {
        if (m_file && m_file->HeldPages())
            m_file->Flush();
    } catch (const CDaoException&) {
    }
}

void CJetDatabase::Init()
{
    // The header fields all lie in the first 256 bytes.
    std::vector<uint8_t> head = m_file->ReadHead(0x100);
    m_header = CJetHeader::Parse(m_file->Name(), head, m_file->FileSize());
    m_file->SetPageSize(m_header.Format().pageSize);
    m_file->SetEncryptionKey(m_header.DatabaseKey());
    m_next = m_file->PageCount();
    try {
        m_catalog.Load(*this);
    } catch (const CDaoException& e) {
        throw CDaoException(std::string(e.what()) + " (while reading the catalogue)");
    }
}

std::unique_ptr<CJetDatabase> CJetDatabase::Open(const std::string& path)
{
    std::unique_ptr<CJetDatabase> db(new CJetDatabase);
    db->m_file = CJetPageFile::Open(path);
    db->Init();
    return db;
}

std::unique_ptr<CJetDatabase> CJetDatabase::FromBytes(const std::string& name, const uint8_t* data, size_t size)
{
    std::unique_ptr<CJetDatabase> db(new CJetDatabase);
    db->m_file = CJetPageFile::FromBytes(name, data, size);
    db->Init();
    return db;
}

std::unique_ptr<CJetDatabase> CJetDatabase::FromBytes(const std::string& name, std::vector<uint8_t>&& bytes)
{
    std::unique_ptr<CJetDatabase> db(new CJetDatabase);
    db->m_file = CJetPageFile::FromBytes(name, std::move(bytes));
    try {
        db->Init();
    } catch (const CDaoException&) {
        bytes = db->m_file->TakeBytes();
        throw;
    }
    return db;
}

std::unique_ptr<CJetDatabase> CJetDatabase::Create(const std::string& path)
{
    std::unique_ptr<CJetDatabase> db(new CJetDatabase);
    // This stands outside the try: when it fails, the handler below does not run and whatever is
    // at path is not deleted.
    db->m_file = CJetPageFile::Create(path);
    try {
        // There is no header yet to take the page size from, and the skeleton is written in pages.
        db->m_file->SetPageSize(4096);
        CJetSkeleton::Write(*db->m_file, NowDate());
        db->m_file->Flush();
        // Reads back the header and catalogue just written, so a new database passes the same
        // checks as an opened one.
        db->Init();
    } catch (...) {
        // The database object and its page file go before the path is removed, so a failed
        // creation leaves no half-written file.
        db.reset();
        ::unlink(path.c_str());
        throw;
    }
    return db;
}

std::vector<std::string> CJetDatabase::UserTableNames() const
{
    std::vector<std::string> out;
    for (const auto& e : m_catalog.Entries())
        if (e.IsTable() && !e.name.empty() && !e.IsSystem() && e.parentId == CJetCatalog::kTablesContainer)
            out.push_back(e.name);
    return out;
}

std::unique_ptr<CJetTable> CJetDatabase::OpenTable(const std::string& name)
{
    const JetCatalogEntry* e = m_catalog.FindTable(name);
    if (!e)
        throw CDaoException("'" + Name() + "': no table '" + name + "'");
    // The table gets the catalogue's spelling of the name, which may differ in case from the
    // caller's.
    return std::make_unique<CJetTable>(*this, e->TdefPage(), e->name);
}

uint32_t CJetDatabase::ReservePages(uint32_t n)
{
    // Taken before the map is updated, so the caller's pages are the unbroken run first to first +
    // n - 1, even if the map takes pages of its own after them.
    uint32_t first = m_next;
    m_next += n;
    std::vector<uint32_t> pages;
    for (uint32_t k = 0; k < n; ++k)
        pages.push_back(first + k);
    // Pages for the global map itself come straight from the counter. Going through ReservePages
    // would update the same map from within its own update.
    CJetUsageMap::Allocator raw{[this]() { return m_next++; }, [this]() { return m_next; }};
    CJetUsageMap global(*m_file, Format(), JetPgRow(1, 0), "the database (global map)");
    global.Set(pages, false, true, raw);
    return first;
}

CJetUsageMap::Allocator CJetDatabase::TableMapAllocator()
{
    // Both functions hold a pointer to this database, which must outlive the allocator.
    return {[this]() { return ReservePages(1); }, [this]() { return m_next; }};
}

std::unique_ptr<CJetTable> CJetDatabase::CreateTable(const std::string& name, const std::vector<JetColumnSpec>& columns)
{
    const JetFormat& fmt = Format();
    const std::string where = "'" + Name() + "'";
    if (fmt.jet3)
        throw CDaoException(where + ": creating tables in Jet 3 databases is not supported");
    if (!m_file->Writable())
        throw CDaoException(where + ": the database is read-only");
    if (name.empty() || name.size() > 64)
        throw CDaoException(where + ": invalid table name '" + name + "'");
    if (!CJetIndexLeaf::TextIndexable(name) || name.front() == ' ')
        throw CDaoException(where + ": the table name '" + name +
                            "' holds characters this engine cannot enter in the catalogue index");
    if (m_catalog.FindTable(name))
        throw CDaoException(where + ": table '" + name + "' already exists");
    if (columns.empty() || columns.size() > 255)
        throw CDaoException(where + ": table '" + name + "' must have 1 to 255 fields");
    std::set<std::string> seen;
    for (const auto& c : columns) {
        std::string lower;
        for (char ch : c.name)
            lower += char(std::tolower(static_cast<unsigned char>(ch)));
        if (c.name.empty() || c.name.size() > 64 || !seen.insert(lower).second)
            throw CDaoException(where + ": table '" + name + "': invalid or duplicate field name '" + c.name + "'");
    }

    CJetTableDef def = CJetTableDef::Design(name, columns, 0x4E);
    // Usage-map rows: owned and free pages of the table, then two per long-value column.
    size_t mapRows = 2;
    for (const auto& c : def.columns)
        if (c.IsLongValue())
            mapRows += 2;
    const std::vector<uint8_t> emptyMap = CJetUsageMap::EmptyReference(fmt);
    const size_t perHolder = (fmt.pageSize - fmt.dataRowTable) / (emptyMap.size() + 2);
    const uint32_t holders = uint32_t((mapRows + perHolder - 1) / perHolder);
    // A provisional build tells the number of definition pages.
    const uint32_t tdefPages = uint32_t(CJetTableDef::PagesNeeded(def.BuildJet4().size(), fmt.pageSize));
    const uint32_t first = ReservePages(tdefPages + holders);
    for (uint32_t k = 0; k < tdefPages; ++k)
        def.pages.push_back(first + k);
    std::vector<uint32_t> mapPgRows;
    std::vector<JetPage> holderPages;
    for (size_t r = 0; r < mapRows; ++r) {
        if (r % perHolder == 0)
            holderPages.push_back(CJetDataPage::NewPage(fmt, 0));
        uint32_t row = CJetDataPage::AppendRow(holderPages.back(), fmt, emptyMap.data(), emptyMap.size());
        mapPgRows.push_back(JetPgRow(first + tdefPages + uint32_t(holderPages.size() - 1), row));
    }
    def.ownedMap = mapPgRows[0];
    def.freeMap = mapPgRows[1];
    size_t next = 2;
    for (auto& c : def.columns)
        if (c.IsLongValue()) {
            c.lvOwnedMap = mapPgRows[next++];
            c.lvFreeMap = mapPgRows[next++];
        }
    std::vector<uint8_t> logical = def.BuildJet4();
    std::vector<JetPage> pages = CJetTableDef::Paginate(logical, def.pages, fmt.pageSize);
    for (size_t k = 0; k < holderPages.size(); ++k)
        m_file->WritePage(first + tdefPages + uint32_t(k), holderPages[k]);
    for (size_t k = 0; k < pages.size(); ++k)
        m_file->WritePage(def.pages[k], pages[k]);
    m_file->Flush();
    m_catalog.AddTable(*this, name, first, NowDate());
    m_file->Flush();   // a new table is on disk at once, in a group of appends too
    return OpenTable(name);
}
