#include "database/jet/CJetCatalog.h"

#include "database/CDaoException.h"
#include "database/jet/CJetCursor.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetTable.h"

#include <strings.h>

void CJetCatalog::Load(CJetDatabase& db)
{
    m_entries.clear();
    CJetTable objects(db, kCatalogPage, "MSysObjects");
    int cId = objects.FindColumn("Id"), cParent = objects.FindColumn("ParentId"), cName = objects.FindColumn("Name"),
        cType = objects.FindColumn("Type"), cFlags = objects.FindColumn("Flags"), cOwner = objects.FindColumn("Owner");
    if (cId < 0 || cName < 0 || cType < 0 || cFlags < 0)
        throw CDaoException("'" + db.Name() + "': not an Access database (the catalogue has no Id, Name, Type or Flags)");
    // Names and owners are only ever looked at for tables, and the owner of
    // an object of type 2 (the databases container, whose owner new tables
    // get). When their columns have the types that decode without fail (a
    // text and a binary), the other rows leave them undecoded: the rows read
    // and the errors met are the same. A damaged definition that gives them
    // other types has them decoded for every row, in column order.
    const auto& cols = objects.Columns();
    const bool nameAlways = cols[size_t(cName)].type != JET_TEXT;
    const bool ownerAlways = cOwner >= 0 && cols[size_t(cOwner)].type != JET_BINARY;
    // One row buffer and one value for every row: their storage is reused.
    CJetTable::RowData data;
    CJetValue v;
    for (size_t i = 0;; ++i) {
        JetRowRef ref;
        if (!objects.RowAt(i, ref))
            break;
        objects.Read(ref, data);
        auto value = [&](int c) -> CJetValue& {
            if (c < 0)
                v = CJetValue::MakeNull();
            else
                objects.DecodeInto(size_t(c), data.fields[size_t(c)], ref, v);
            return v;
        };
        JetCatalogEntry e;
        e.id = int32_t(value(cId).i);
        e.parentId = int32_t(value(cParent).i);
        if (nameAlways)
            e.name = std::move(value(cName).text);
        e.type = int16_t(value(cType).i);
        e.flags = uint32_t(value(cFlags).i);
        if (!nameAlways && e.IsTable())
            e.name = std::move(value(cName).text);
        if (cOwner >= 0 && (ownerAlways || e.type == 2 || e.IsTable()))
            e.owner = std::move(value(cOwner).bytes);
        m_entries.push_back(std::move(e));
    }
}

std::vector<JetCatalogEntry> CJetCatalog::Tables() const
{
    std::vector<JetCatalogEntry> out;
    for (const auto& e : m_entries)
        if (e.IsTable() && !e.name.empty())
            out.push_back(e);
    return out;
}

const JetCatalogEntry* CJetCatalog::FindTable(const std::string& name) const
{
    for (const auto& e : m_entries)
        if (e.IsTable() && strcasecmp(e.name.c_str(), name.c_str()) == 0)
            return &e;
    return nullptr;
}

void CJetCatalog::AddTable(CJetDatabase& db, const std::string& name, uint32_t tdefPage, double now)
{
    // The last entry of type 2 that has an owner wins; these two bytes are used only when there is
    // none.
    std::vector<uint8_t> owner = {0xA6, 0x33};
    for (const auto& e : m_entries)
        if (e.type == 2 && !e.owner.empty())
            owner = e.owner;   // objects the user creates carry the database's owner

    CJetTable objects(db, kCatalogPage, "MSysObjects");
    // One value per catalogue column, in column order. Columns not set below keep their default
    // value, and a name the catalogue does not have is skipped.
    std::vector<CJetValue> row(objects.Columns().size());
    auto set = [&](const char* col, CJetValue v) {
        int c = objects.FindColumn(col);
        if (c >= 0)
            row[size_t(c)] = std::move(v);
    };
    set("Id", CJetValue::MakeInt(CJetValue::Long, int32_t(tdefPage)));
    set("ParentId", CJetValue::MakeInt(CJetValue::Long, kTablesContainer));
    set("Name", CJetValue::MakeText(name));
    set("Type", CJetValue::MakeInt(CJetValue::Int, 1));
    set("DateCreate", CJetValue::MakeReal(CJetValue::Date, now));
    set("DateUpdate", CJetValue::MakeReal(CJetValue::Date, now));
    set("Owner", CJetValue::MakeBinary(owner));
    set("Flags", CJetValue::MakeInt(CJetValue::Long, 0));

    // Access control rows: one per account that holds rights on the Tables container.
    std::vector<std::vector<CJetValue>> aces;
    // This pointer is used only before the Load at the end, which replaces the list it points
    // into.
    const JetCatalogEntry* acesEntry = FindTable("MSysACEs");
    std::unique_ptr<CJetTable> aceTable;
    if (acesEntry) {
        aceTable = std::make_unique<CJetTable>(db, acesEntry->TdefPage(), "MSysACEs");
        int cObj = aceTable->FindColumn("ObjectId"), cSid = aceTable->FindColumn("SID"), cAcm = aceTable->FindColumn("ACM"),
            cInh = aceTable->FindColumn("FInheritable");
        if (cObj >= 0 && cSid >= 0) {
            // New rows are collected here and appended after the loop, so the scan by position
            // cannot run into rows it has added itself.
            for (size_t i = 0;; ++i) {
                JetRowRef ref;
                if (!aceTable->RowAt(i, ref))
                    break;
                CJetTable::RowData data;
                aceTable->Read(ref, data);
                // Rows of the Tables container serve as templates: each gives one new row with the
                // same SID but with the new table as its object.
                if (aceTable->Decode(size_t(cObj), data.fields[size_t(cObj)], ref).i != kTablesContainer)
                    continue;
                std::vector<CJetValue> ace(aceTable->Columns().size());
                ace[size_t(cObj)] = CJetValue::MakeInt(CJetValue::Long, int32_t(tdefPage));
                ace[size_t(cSid)] = aceTable->Decode(size_t(cSid), data.fields[size_t(cSid)], ref);
                // The ACM value is not taken from the template row; each copied account gets this
                // same one.
                if (cAcm >= 0)
                    ace[size_t(cAcm)] = CJetValue::MakeInt(CJetValue::Long, 0xFFFFF);
                if (cInh >= 0)
                    ace[size_t(cInh)] = CJetValue::MakeInt(CJetValue::Bool, 0);
                aces.push_back(std::move(ace));
            }
        }
    }
    // The object row goes in before its access rows. aces is filled only where aceTable was
    // created, so the loop below never uses a null pointer.
    objects.AppendRow(row);
    for (const auto& ace : aces)
        aceTable->AppendRow(ace);
    // Without this reload the new table would stay unknown to FindTable, and
    // CJetDatabase::CreateTable opens it by name right afterwards.
    Load(db);
}
