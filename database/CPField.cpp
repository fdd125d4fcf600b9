/*
 * Builds one descriptor, moving both strings in and storing the numbers as given.
 */
#include "database/CPField.h"

#include <utility>

CPField::CPField(std::string column, std::string name, short type, long size, long attributes)
    : m_strColumn(std::move(column)), m_strName(std::move(name)), m_nType(type), m_lSize(size),
      m_lAttributes(attributes)
{
}
