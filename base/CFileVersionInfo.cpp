/*
 * Open copies the build's version constants into four numbers; Close sets them back to zero.
 */
#include "base/CFileVersionInfo.h"

bool CFileVersionInfo::Open()
{
    m_v[0] = ORV_VERSION_MAJOR;
    m_v[1] = ORV_VERSION_MINOR;
    m_v[2] = ORV_VERSION_BUILD;
    m_v[3] = ORV_VERSION_QFE;
    return true;
}

void CFileVersionInfo::Close()
{
    m_v[0] = m_v[1] = m_v[2] = m_v[3] = 0;
}
