/*
 * Appends stamped lines to a log file that is opened and closed on every call, so no handle is
 * held across a rotation.
 */
#include "base/CLogFile.h"

#include <cstdio>
#include <ctime>
#include <sys/stat.h>

CLogFile::CLogFile(std::string path, uint64_t maxBytes, std::function<std::string()> stamp)
    : m_path(std::move(path)), m_maxBytes(maxBytes), m_stamp(std::move(stamp))
{
}

std::string CLogFile::LocalStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ", &tm);
    return text;
}

bool CLogFile::Append(std::string_view line)
{
    std::string text = m_stamp ? m_stamp() : LocalStamp();
    text.reserve(text.size() + line.size() + 1);
    for (char c : line)
        text += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    text += '\n';
    struct stat st {};
    // With a limit of 100 and 90 bytes in the file, a text of 10 bytes still fits and one of 11
    // rotates. An empty file is not rotated, so a line longer than the limit is still written.
    if (::stat(m_path.c_str(), &st) == 0 && st.st_size > 0 &&
        uint64_t(st.st_size) + text.size() > m_maxBytes) {
        const std::string older = m_path + ".1";
        std::remove(older.c_str());
        std::rename(m_path.c_str(), older.c_str());
    }
    std::FILE* f = std::fopen(m_path.c_str(), "ab");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first so that it runs even after a short write.
    return std::fclose(f) == 0 && ok;
}
