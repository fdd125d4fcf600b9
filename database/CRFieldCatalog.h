#pragma once
// The raw field catalogue: the fixed schema of a raw measurement database as
// the program knows it. Three lists of descriptors, each in the order of the
// record table's columns:
//   General  - the one-row "General" table (6 descriptors);
//   Specific - one measurement, a row of "Specific", together with the
//              computed columns of the record table (61 descriptors);
//   Arrays   - the long-binary per-bin array columns of "Specific"
//              (4 descriptors; type and size describe one element).
// Every field is addressed by its display name, compared ignoring case.
#include "database/CRField.h"

#include <memory>
#include <string>
#include <vector>

class CRFieldCatalog {
public:
    CRFieldCatalog();
    ~CRFieldCatalog();
    CRFieldCatalog(const CRFieldCatalog&) = delete;
    CRFieldCatalog& operator=(const CRFieldCatalog&) = delete;

    int GetGeneralCount() const { return static_cast<int>(m_general.size()); }
    int GetSpecificCount() const { return static_cast<int>(m_specific.size()); }
    int GetArrayCount() const { return static_cast<int>(m_arrays.size()); }

    // By position in the Specific list; a position out of range throws
    // std::invalid_argument.
    const CRField& GetSpecific(int i) const;
    const std::string& GetSpecificDisplayName(int i) const { return GetSpecific(i).GetDisplayName(); }
    const std::string& GetSpecificColumnName(int i) const { return GetSpecific(i).GetColumnName(); }
    short GetSpecificType(int i) const { return GetSpecific(i).GetType(); }
    long GetSpecificSize(int i) const { return GetSpecific(i).GetSize(); }
    long GetSpecificAttributes(int i) const { return GetSpecific(i).GetAttributes(); }
    long GetSpecificDecimals(int i) const { return GetSpecific(i).GetDecimals(); }
    bool IsSpecificEditable(int i) const { return GetSpecific(i).IsEditable(); }
    bool IsSpecificVisible(int i) const { return GetSpecific(i).IsVisible(); }
    bool IsSpecificInteger(int i) const { return GetSpecific(i).IsInteger(); }
    long GetSpecificAlignment(int i) const { return GetSpecific(i).GetAlignment(); }

    // By position in the General and Arrays lists (same error).
    const CRField& GetGeneral(int i) const;
    const std::string& GetGeneralDisplayName(int i) const { return GetGeneral(i).GetDisplayName(); }
    const std::string& GetGeneralColumnName(int i) const { return GetGeneral(i).GetColumnName(); }
    short GetGeneralType(int i) const { return GetGeneral(i).GetType(); }
    long GetGeneralSize(int i) const { return GetGeneral(i).GetSize(); }
    long GetGeneralAttributes(int i) const { return GetGeneral(i).GetAttributes(); }
    const CRField& GetArray(int i) const;

    // The column name of the first descriptor of the list whose display name
    // equals key ignoring case; an empty text when none does. A computed
    // column answers its own display name (it has no database column).
    std::string GetGeneralColumn(const std::string& key) const;
    std::string GetSpecificColumn(const std::string& key) const;
    std::string GetArrayColumn(const std::string& key) const;
    // The position of that descriptor in the Specific list, or -1.
    int FindSpecific(const std::string& key) const;

private:
    using List = std::vector<std::unique_ptr<CRField>>;
    static std::string Lookup(const List& list, const std::string& key);
    static int Find(const List& list, const std::string& key);
    static const CRField& At(const List& list, int i, const char* which);

    List m_general;
    List m_specific;
    List m_arrays;
};
