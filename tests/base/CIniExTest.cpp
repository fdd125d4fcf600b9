/*
 * Checks how CIniEx reads, holds and writes an ini file, comparing exact file bytes as well as the
 * values the store returns. The fixture gives a test its own temporary folder; a typical test
 * writes a file there, opens it, and looks at the result through the store, the raw text or a
 * second store. A set normally reaches the file at once, while after DeferWrites it stays in
 * memory until Flush. Other tests cover binary junk, repeated names and a file over the size cap.
 */
#include "base/CIniEx.h"

#include "base/OrvLog.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

class CIniExTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep test programs running at the same time out of each
        // other's folders.
        dir = fs::temp_directory_path() / ("orv_ini_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        path = (dir / "x.ini").string();
    }
    // Removes the whole folder, so side files such as x.ini.bad go with it.
    void TearDown() override { fs::remove_all(dir); }
    void Write(const std::string& text)
    {
        // The unnamed stream closes at the end of the statement, so the text is on disk before a
        // following Open. Binary mode keeps CRLF and zero bytes as given, and an earlier file is
        // replaced.
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string Read()
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::path dir;
    std::string path;
};

TEST_F(CIniExTest, MissingFileGivesDefaultsAndIsCreatedOnSet)
{
    CIniEx ini;
    // False means there was no file to read, but the store still remembers the path: the set below
    // creates the file there.
    EXPECT_FALSE(ini.Open(path));
    EXPECT_EQ(ini.GetValue("A", "k", "def"), "def");
    EXPECT_TRUE(ini.SetValue("A", "k", "v"));
    EXPECT_EQ(Read(), "[A]\nk=v\n");
}

TEST_F(CIniExTest, ToleratesCrlfLinesWithoutEqualsAndKeysOutsideSections)
{
    Write("stray=1\r\n[S]\r\nnoequals\r\n key = value \r\n; comment\r\nother=2\r\n[T]\nx=\n");
    CIniEx ini;
    ASSERT_TRUE(ini.Open(path));
    EXPECT_EQ(ini.GetValue("S", "key", "d"), "value");
    EXPECT_EQ(ini.GetValue("s", "KEY", "d"), "value"); // names ignore case
    EXPECT_EQ(ini.GetValue("S", "noequals", "d"), "d");
    EXPECT_EQ(ini.GetValue("T", "x", "d"), "");
    // A key ahead of the first section header is dropped, not filed under an empty section name.
    EXPECT_EQ(ini.GetValue("", "stray", "d"), "d");
    std::vector<std::string> keys;
    ini.GetKeysInSection("S", keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"key", "other"}));
}

TEST_F(CIniExTest, KeepsFileOrderAndAddsNewKeysAtTheEnd)
{
    Write("[B]\nz=1\na=2\n[A]\nm=3\n");
    CIniEx ini;
    ini.Open(path);
    ini.SetValue("B", "a", "20");
    ini.SetValue("B", "new", "4");
    ini.SetValue("C", "c", "5");
    // A changed key stays in its place, a new key goes to the end of its section and a new section
    // to the end of the file. The blank lines between sections come from the store, as the input
    // had none.
    EXPECT_EQ(Read(), "[B]\nz=1\na=20\nnew=4\n\n[A]\nm=3\n\n[C]\nc=5\n");
}

TEST_F(CIniExTest, ValueEndingInLineFeedReadsBackAsTheSameNumber)
{
    CIniEx ini;
    ini.Open(path);
    ini.SetValue("L", "executive_ID", "0007\n");
    ini.SetValue("L", "g", "0.000000\r\n");
    CIniEx again;
    again.Open(path);
    // Only the number is compared here, the way a caller using atoi would see it; the second value
    // must come back with its line ending gone.
    EXPECT_EQ(std::atoi(again.GetValue("L", "executive_ID", "").c_str()), 7);
    EXPECT_EQ(again.GetValue("L", "g", ""), "0.000000");
}

TEST_F(CIniExTest, GarbageNeverCrashes)
{
    std::string junk(1 << 20, '\0');
    // A fixed seed gives the same junk bytes on every run, so a failure can be repeated.
    unsigned x = 12345;
    for (char& c : junk) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    Write(junk);
    CIniEx ini;
    EXPECT_TRUE(ini.Open(path));
    EXPECT_EQ(ini.GetValue("PLOT", "normalization", "50"), "50");
}

TEST_F(CIniExTest, UnwritableFileReportsFailureAndKeepsValuesInMemory)
{
    CIniEx ini;
    ini.Open((dir / "no-such-dir" / "x.ini").string());
    // The folder is missing, so the write fails, yet the new value stays readable from the store.
    EXPECT_FALSE(ini.SetValue("A", "k", "v"));
    EXPECT_EQ(ini.GetValue("A", "k", "d"), "v");
}

TEST_F(CIniExTest, DeferredWritesReachTheFileOnceAtFlush)
{
    Write("[A]\nk=1\n");
    CIniEx ini;
    ASSERT_TRUE(ini.Open(path));
    ini.DeferWrites();
    EXPECT_TRUE(ini.SetValue("A", "k", "2"));
    EXPECT_TRUE(ini.SetValue("B", "m", "3"));
    EXPECT_EQ(Read(), "[A]\nk=1\n"); // nothing written yet
    EXPECT_EQ(ini.GetValue("A", "k", ""), "2");
    EXPECT_TRUE(ini.Flush());
    EXPECT_EQ(Read(), "[A]\nk=2\n\n[B]\nm=3\n");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    // After Flush the store writes through again.
    EXPECT_TRUE(ini.SetValue("A", "k", "4"));
    EXPECT_EQ(Read(), "[A]\nk=4\n\n[B]\nm=3\n");
}

TEST_F(CIniExTest, FlushWithoutChangesLeavesTheFileAloneAndFailedFlushIsRetried)
{
    Write("[A]\nk=1 ; spaced\n");
    CIniEx ini;
    ini.Open(path);
    ini.DeferWrites();
    EXPECT_TRUE(ini.Flush());
    EXPECT_EQ(Read(), "[A]\nk=1 ; spaced\n"); // not rewritten in the store's own form

    CIniEx lost;
    lost.Open((dir / "no-such-dir" / "x.ini").string());
    lost.DeferWrites();
    // With writes deferred a set only changes memory and succeeds even for a path that cannot be
    // written; the failure first appears at Flush.
    EXPECT_TRUE(lost.SetValue("A", "k", "v"));
    EXPECT_FALSE(lost.Flush());
    fs::create_directories(dir / "no-such-dir");
    EXPECT_TRUE(lost.Flush()); // the values that failed to go out are still pending
    CIniEx back;
    back.Open((dir / "no-such-dir" / "x.ini").string());
    EXPECT_EQ(back.GetValue("A", "k", ""), "v");
}

TEST_F(CIniExTest, FileThatIsNotIniTextStartsEmptyAndIsKeptAsBad)
{
    std::string junk(1 << 20, '\0');
    unsigned x = 777;
    for (char& c : junk) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    // Lines that would pass for sections in a lax reader.
    junk.replace(1000, 12, "\n[\x01junk]\n");
    // The control character in the name is what disqualifies this section, even though a
    // well-formed key follows it. The replacement is shorter than the bytes it removes, which is
    // harmless because the final junk is what gets written and compared.
    junk.replace(5000, 14, "\n[ok\x02]\nk=v\n");
    Write(junk);
    CIniEx ini;
    EXPECT_TRUE(ini.Open(path));
    EXPECT_TRUE(ini.GetSections().empty());
    std::ifstream bad(path + ".bad", std::ios::binary);
    ASSERT_TRUE(bad.good());
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(bad)), std::istreambuf_iterator<char>()), junk);
    // The first set after the junk writes a fresh file, so the .bad copy is then the only place
    // the old bytes survive.
    EXPECT_TRUE(ini.SetValue("PLOT", "normalization", "50"));
    EXPECT_EQ(Read(), "[PLOT]\nnormalization=50\n");
}

TEST_F(CIniExTest, TextFilesAreNeverTakenForJunk)
{
    const struct {
        const char* text;
        size_t sections;
    } cases[] = {
        {"", 0},
        {"\r\n \n\t\n", 0},
        {"; only a comment\n", 0},
        {"\x01\x02 junk line\n[S]\nk=v\n", 1},   // one good section is enough
        {"[Z\xfcrich]\nort=Z\xfcrich\n", 1},      // 8-bit text of another code page
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Write(c.text);
        // All cases share one path, so a .bad file from an earlier case would otherwise fail a
        // later one.
        fs::remove(path + ".bad");
        CIniEx ini;
        ini.Open(path);
        EXPECT_EQ(ini.GetSections().size(), c.sections);
        EXPECT_FALSE(fs::exists(path + ".bad"));
    }
}

TEST_F(CIniExTest, RepeatedSectionsAndKeysKeepTheFirstValueInFileOrder)
{
    Write("[S]\na=1\nB=2\n[t]\nx=9\n[s]\nA=3\nc=4\nb=5\n[T]\ny=8\n");
    CIniEx ini;
    ASSERT_TRUE(ini.Open(path));
    EXPECT_EQ(ini.GetSections(), (std::vector<std::string>{"S", "t"}));
    std::vector<std::string> keys;
    ini.GetKeysInSection("s", keys);
    // [s] is merged into [S]: its A=3 and b=5 lose to the earlier a=1 and B=2, and only c is
    // added. The first spelling of each name is kept.
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "B", "c"}));
    EXPECT_EQ(ini.GetValue("S", "A", ""), "1");
    EXPECT_EQ(ini.GetValue("S", "b", ""), "2");
    EXPECT_EQ(ini.GetValue("T", "Y", ""), "8");
    // A set after the parse finds the same entry, whatever the case.
    ini.SetValue("s", "C", "40");
    EXPECT_EQ(ini.GetValue("S", "c", ""), "40");
    // The save writes the merged form, so the repeated headers and the losing values are gone from
    // the file, and y now stands under [t].
    EXPECT_EQ(Read(), "[S]\na=1\nB=2\nc=40\n\n[t]\nx=9\ny=8\n");
}

TEST_F(CIniExTest, AFileOverTheSizeCapIsReadToItsLastWholeLineAndSaysSo)
{
    // Lines of 32 bytes after a 9-byte head: the cap falls in the middle of
    // a line.
    std::string text = "[S]\nhead\n";
    text.reserve(CIniEx::kMaxFileSize + 4096);
    long n = 0;
    // Running 64 bytes past the cap, more than the 33 bytes of one line with its line feed,
    // ensures that the line cut by the cap is itself complete in the file.
    while (text.size() <= CIniEx::kMaxFileSize + 64) {
        char line[64];
        std::snprintf(line, sizeof line, "k%09ld=value-%015ld\n", n, n);
        text += line;
        ++n;
    }
    Write(text);
    // The last line that ends within the cap, and the one it cuts.
    const size_t lastEnd = text.rfind('\n', CIniEx::kMaxFileSize - 1);
    // The text between the last two line feeds inside the cap, which is the last line the store
    // should still read.
    const std::string kept = text.substr(text.rfind('\n', lastEnd - 1) + 1, lastEnd - text.rfind('\n', lastEnd - 1) - 1);
    const std::string cut = text.substr(lastEnd + 1, text.find('\n', lastEnd + 1) - lastEnd - 1);
    ASSERT_LT(lastEnd + 1 + cut.size(), text.size());
    ASSERT_GT(lastEnd + 1 + cut.size(), CIniEx::kMaxFileSize); // the cap lies inside that line

    std::vector<std::string> logged;
    const LogSink before = SetLogSink([&](std::string_view line) { logged.emplace_back(line); });
    CIniEx ini;
    ASSERT_TRUE(ini.Open(path));
    SetLogSink(before);
    const std::string keptKey = kept.substr(0, kept.find('='));
    const std::string cutKey = cut.substr(0, cut.find('='));
    EXPECT_EQ(ini.GetValue("S", keptKey, "absent"), kept.substr(kept.find('=') + 1));
    EXPECT_EQ(ini.GetValue("S", cutKey, "absent"), "absent"); // not a value cut short
    EXPECT_NE(ini.GetNotice().find("larger than 16 MB"), std::string::npos) << ini.GetNotice();
    EXPECT_NE(ini.GetNotice().find(path), std::string::npos) << ini.GetNotice();
    // Exactly one line is logged, and it is the same text as the notice.
    EXPECT_EQ(logged, std::vector<std::string>{ini.GetNotice()});
    // A file within the cap says nothing.
    Write("[S]\na=1\n");
    // Opening again with the same store clears the earlier notice.
    ini.Open(path);
    EXPECT_EQ(ini.GetNotice(), "");
}
