#pragma once
// One descriptor of the raw field catalogue: ties the name the program uses
// for a field (its display name, also the record table's caption) to the
// database column that holds it, with the column's DAO type and the
// attributes the record table needs to show and edit it. Built once with all
// ten values and never changed afterwards.
#include <string>

class CRField {
public:
    CRField(std::string column, std::string display, short type, long size, long attributes,
            long decimals, bool editable, bool visible, bool integer, long alignment);
    virtual ~CRField() = default;

    const std::string& GetColumnName() const { return m_strColumn; }
    const std::string& GetDisplayName() const { return m_strDisplay; }
    short GetType() const { return m_nType; }          // DAO type; 0 = computed column
    long GetSize() const { return m_lSize; }           // bytes in the raw database
    long GetAttributes() const { return m_lAttributes; } // 1 fixed, 2 variable size
    long GetDecimals() const { return m_lDecimals; }   // 0 integer, 1..6 decimals, 9 scientific
    bool IsEditable() const { return m_bEditable; }
    bool IsVisible() const { return m_bVisible; }
    bool IsInteger() const { return m_bInteger; }      // the cell editor takes digits only
    long GetAlignment() const { return m_lAlignment; } // 1 centred, 2 right-aligned

private:
    std::string m_strColumn;
    std::string m_strDisplay;
    short m_nType;
    long m_lSize;
    long m_lAttributes;
    long m_lDecimals;
    bool m_bEditable;
    bool m_bVisible;
    bool m_bInteger;
    long m_lAlignment;
};
