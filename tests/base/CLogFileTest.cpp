#include "base/CLogFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
std::string Read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct LogDir {
    fs::path dir = fs::temp_directory_path() / ("orv-logfile-" + std::to_string(::getpid()));
    LogDir()
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~LogDir() { fs::remove_all(dir); }
};
} // namespace

TEST(CLogFileTest, AppendsStampedLinesAndKeepsEachCallOnOneLine)
{
    LogDir d;
    const fs::path path = d.dir / "orvane.log";
    CLogFile log(path.string());
    EXPECT_TRUE(log.Append("Database loaded: a.mdb, 50 records"));
    EXPECT_TRUE(log.Append("two\nlines\tand a tab"));
    const std::string text = Read(path);
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*)\n)");
    std::vector<std::string> bodies;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        bodies.push_back((*it)[1]);
    ASSERT_EQ(bodies.size(), 2u) << text;
    EXPECT_EQ(bodies[0], "Database loaded: a.mdb, 50 records");
    EXPECT_EQ(bodies[1], "two lines and a tab");

    // A folder that cannot be written: false, nothing thrown.
    CLogFile nowhere((d.dir / "missing" / "orvane.log").string());
    EXPECT_FALSE(nowhere.Append("lost"));
}

TEST(CLogFileTest, RotatesAtTheSizeKeepingOneOlderFile)
{
    LogDir d;
    const fs::path path = d.dir / "orvane.log";
    // Lines of 10 bytes ("S " + 7 characters + newline), 35 bytes at most a file.
    CLogFile log(path.string(), 35, [] { return std::string("S "); });
    for (const char* l : {"line-01", "line-02", "line-03"})
        ASSERT_TRUE(log.Append(l));
    EXPECT_EQ(Read(path), "S line-01\nS line-02\nS line-03\n");
    EXPECT_FALSE(fs::exists(d.dir / "orvane.log.1"));
    ASSERT_TRUE(log.Append("line-04")); // 40 bytes would pass the limit
    EXPECT_EQ(Read(d.dir / "orvane.log.1"), "S line-01\nS line-02\nS line-03\n");
    EXPECT_EQ(Read(path), "S line-04\n");
    for (const char* l : {"line-05", "line-06", "line-07"})
        ASSERT_TRUE(log.Append(l));
    // The second rotation replaces the older file.
    EXPECT_EQ(Read(d.dir / "orvane.log.1"), "S line-04\nS line-05\nS line-06\n");
    EXPECT_EQ(Read(path), "S line-07\n");
    // A line longer than the limit still gets written (into a file of its own).
    ASSERT_TRUE(log.Append(std::string(50, 'x')));
    EXPECT_EQ(Read(path), "S " + std::string(50, 'x') + "\n");
}
