#pragma once
// The results field catalogue: the generic schema of a results database.
// Its columns are named after their kind and a number (TEXT_01, FLOAT_01,
// ...); the catalogue maps the program's names of the stored values to
// them. Two lists of descriptors, each in the order in which its table's
// columns are created:
//   General  - the one-row "General" table (3 descriptors);
//   Specific - one saved measurement, a row of "Specific" (117 descriptors,
//              the spare columns included).
// A column name occurs at most once per list; names compare ignoring case.
#include "database/CPField.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CPFieldCatalog {
public:
    CPFieldCatalog();
    ~CPFieldCatalog();
    CPFieldCatalog(const CPFieldCatalog&) = delete;
    CPFieldCatalog& operator=(const CPFieldCatalog&) = delete;

    int GetGeneralCount() const { return static_cast<int>(m_general.size()); }
    int GetSpecificCount() const { return static_cast<int>(m_specific.size()); }

    // By position; a position out of range throws std::invalid_argument.
    const CPField& GetGeneral(int i) const;
    const CPField& GetSpecific(int i) const;
    const std::string& GetGeneralName(int i) const { return GetGeneral(i).GetName(); }
    const std::string& GetGeneralColumnName(int i) const { return GetGeneral(i).GetColumnName(); }
    short GetGeneralType(int i) const { return GetGeneral(i).GetType(); }
    long GetGeneralSize(int i) const { return GetGeneral(i).GetSize(); }
    long GetGeneralAttributes(int i) const { return GetGeneral(i).GetAttributes(); }
    const std::string& GetSpecificName(int i) const { return GetSpecific(i).GetName(); }
    const std::string& GetSpecificColumnName(int i) const { return GetSpecific(i).GetColumnName(); }
    short GetSpecificType(int i) const { return GetSpecific(i).GetType(); }
    long GetSpecificSize(int i) const { return GetSpecific(i).GetSize(); }
    long GetSpecificAttributes(int i) const { return GetSpecific(i).GetAttributes(); }

    // The column of the first descriptor of the list whose name equals name
    // ignoring case; an empty text when none does (a spare column is never
    // found: its name is empty, and so is the answer for an empty name).
    std::string GetGeneralColumn(const std::string& name) const;
    std::string GetSpecificColumn(const std::string& name) const;

private:
    using List = std::vector<std::unique_ptr<CPField>>;
    // name in lower case -> the first descriptor of that name (the results
    // writer looks up 46 names per row)
    using Index = std::unordered_map<std::string, const CPField*>;
    static Index MakeIndex(const List& list);
    static std::string Lookup(const Index& index, const std::string& name);
    static const CPField& At(const List& list, int i, const char* which);

    List m_general;
    List m_specific;
    Index m_generalIndex;
    Index m_specificIndex;
};
