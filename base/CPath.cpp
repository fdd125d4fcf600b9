/*
 * Splits a path at its last slash or backslash: "a/b.txt" gives "a/" and "b.txt", while "b.txt"
 * alone has an empty folder.
 */
#include "base/CPath.h"

CPath::CPath(std::string path) : m_path(std::move(path)) {}

std::string CPath::GetLocation() const
{
    const size_t pos = m_path.find_last_of("/\\");
    if (pos == std::string::npos)
        return std::string();
    return m_path.substr(0, pos + 1);
}

std::string CPath::GetFileName() const
{
    const size_t pos = m_path.find_last_of("/\\");
    return pos == std::string::npos ? m_path : m_path.substr(pos + 1);
}
