#pragma once
#include <cstdint>

// The program file's four 16-bit version numbers (major, minor, build,
// QFE), fixed when the program is built.
class CFileVersionInfo {
public:
    bool Open();
    void Close();
    uint16_t GetFileVersionMajor() const { return m_v[0]; }
    uint16_t GetFileVersionMinor() const { return m_v[1]; }
    uint16_t GetFileVersionBuild() const { return m_v[2]; }
    uint16_t GetFileVersionQFE() const { return m_v[3]; }

private:
    uint16_t m_v[4] = {0, 0, 0, 0};
};
