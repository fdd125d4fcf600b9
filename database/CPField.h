#pragma once
// One descriptor of the results field catalogue: ties the program's name of
// a stored value (for example "Lambda") to the generic column of the
// results database that holds it ("FLOAT_01"), with the column's DAO type,
// size and attributes, from which the results tables are created. A spare
// column has an empty name. Built once and never changed afterwards.
#include <string>

class CPField {
public:
    CPField(std::string column, std::string name, short type, long size, long attributes);
    virtual ~CPField() = default;

    const std::string& GetColumnName() const { return m_strColumn; }
    const std::string& GetName() const { return m_strName; }   // empty for a spare column
    short GetType() const { return m_nType; }          // DAO type; 22 = time of day (a date column)
    long GetSize() const { return m_lSize; }           // bytes for column creation
    long GetAttributes() const { return m_lAttributes; } // 1 fixed, 2 variable size

private:
    std::string m_strColumn;
    std::string m_strName;
    short m_nType;
    long m_lSize;
    long m_lAttributes;
};
