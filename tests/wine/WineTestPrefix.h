#pragma once
// A Wine prefix of the test's own: a copy, made when the test starts, of the
// prefix that the ctest fixture created once for the run (tests/wine/
// make-prefix), named to the loader by ORV_WINEPREFIX. When the test ends
// the prefix's Wine server is ended and the copy removed. Tests assert
// Ready() first: it fails with the reason when Wine cannot be used.
#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace winetest {

class WineTestPrefix {
public:
    WineTestPrefix();
    ~WineTestPrefix();
    WineTestPrefix(const WineTestPrefix&) = delete;
    WineTestPrefix& operator=(const WineTestPrefix&) = delete;

    ::testing::AssertionResult Ready() const;
    const std::string& Path() const { return m_prefix; }

private:
    std::string m_dir;
    std::string m_prefix;
    std::string m_failure;
};

// Processes that run in the Wine prefix (their environment names it), other
// than ones that have ended and wait to be reaped: "pid command" each.
std::vector<std::string> ProcessesInPrefix(const std::string& prefix);
// Files this process left in /dev/shm for a Windows runner.
std::vector<std::string> SharedFilesOfThisProcess();

} // namespace winetest
