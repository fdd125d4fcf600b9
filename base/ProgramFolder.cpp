/*
 * Finds the executable's folder once, on the first call made without an override, and returns the
 * same text afterwards; a folder set for tests takes precedence while it is not empty.
 */
#include "base/ProgramFolder.h"

#include "base/CPath.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

namespace {
std::string& Override()
{
    static std::string s;
    return s;
}

std::string ExecutablePath()
{
#ifdef _WIN32
    char buf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    return std::string(buf, n);
#else
    char buf[PATH_MAX + 1];
    // readlink writes no terminating zero, so the string is built from the returned length; on
    // failure the folder becomes ./ instead.
    const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0)
        return std::string("./");
    return std::string(buf, static_cast<size_t>(n));
#endif
}
} // namespace

std::string GetProgramFolder()
{
    if (!Override().empty())
        return Override();
    static const std::string folder = CPath(ExecutablePath()).GetLocation();
    return folder;
}

void SetProgramFolderForTesting(const std::string& folder)
{
    std::string f = folder;
    if (!f.empty() && f.back() != '/' && f.back() != '\\')
        f += '/';
    Override() = f;
}
