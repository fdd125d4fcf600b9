/*
 * Builds one raw field descriptor from its ten values; the strings are moved in, the rest copied
 * as given, and no setter exists afterwards.
 */
#include "database/CRField.h"

#include <utility>

CRField::CRField(std::string column, std::string display, short type, long size, long attributes,
                 long decimals, bool editable, bool visible, bool integer, long alignment)
    : m_strColumn(std::move(column)), m_strDisplay(std::move(display)), m_nType(type),
      m_lSize(size), m_lAttributes(attributes), m_lDecimals(decimals), m_bEditable(editable),
      m_bVisible(visible), m_bInteger(integer), m_lAlignment(alignment)
{
}
