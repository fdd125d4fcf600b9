/*
 * Checks how settings travel between a prm.ini on disk, the CIniEx store and the two structs
 * ORV_SETTINGS and _PARAM. The tests work in temporary folders: they leave the file missing or
 * write one, open it, call ReadSettings to fill the structs, and mostly pass these on to
 * WriteSettings and compare the file or a newly opened store with the expected text. A value that
 * cannot be used is replaced by its default and listed in rejected, from which
 * RejectedSettingsText makes the warning. The last tests look at the file handling itself: one
 * rename per write, foreign sections kept, and unreadable content set aside.
 */
#include "retrieval/SettingsFile.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Binary mode keeps line ends and zero bytes as they are, which the exact comparisons need. A file
// that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct TempIni {
    TempIni()
    {
        // The process id and the test's name keep test processes running side by side apart. Two
        // objects alive in the same test would share one folder, and the first to go would delete
        // it, so the loops below create theirs inside the body and start each round without a
        // prm.ini.
        dir = fs::temp_directory_path() / ("orv_prm_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    ~TempIni() { fs::remove_all(dir); }
    fs::path path() const { return dir / "prm.ini"; }
    fs::path dir;
};

// The exact bytes written for default settings: 3 + 7 + 9 + 1 = 20 keys. br and dbr are in
// exponent form because 3e-8 with six fixed decimals would read 0.000000. executive_ID is padded
// with zeros to four digits.
const char* kDefaultFile =
    "[LOCATION]\nmanager_ID=pux\nmanager_location=zu\nexecutive_ID=0001\n\n"
    "[PARAMETERS]\np=50.000000\nnr=600\nbr=3.000000e-08\nteta=0.200000\ndbr=1.000000e-08\nfi=0.010000\ng=0.000000\n\n"
    "[CIMEL]\nd_tau=0.000000\nw_p=0.100000\ncf_br=1.000000\ncf_pl=1.000000\nbs_min=-2.000000\nbs_max=2.000000\n"
    "p_min=0.400000\np_max=4.000000\neffect=0.800000\n\n"
    "[PLOT]\nnormalization=50\n";
} // namespace

TEST(SettingsFile, MissingFileGivesDefaultsAndWritesTheTwentyKeys)
{
    TempIni t;
    CIniEx ini;
    ini.Open(t.path().string());
    ORV_SETTINGS s;
    _PARAM d;
    std::memset(&d, 0, sizeof d);
    ReadSettings(ini, s, d);
    EXPECT_EQ(s.managerId, "pux");
    EXPECT_EQ(s.managerLocation, "zu");
    EXPECT_EQ(s.executiveId, 1);
    EXPECT_EQ(s.normalization, 50);
    EXPECT_DOUBLE_EQ(d.p, 50.0);
    EXPECT_EQ(d.nr, 600);
    EXPECT_DOUBLE_EQ(d.br, 3e-8);
    EXPECT_DOUBLE_EQ(d.dbr, 1e-8);
    EXPECT_DOUBLE_EQ(d.bs_min, -2.0);
    EXPECT_DOUBLE_EQ(d.effect, 0.8);
    // CLR has no key in the file, so it is expected to be still the 0 from the memset.
    EXPECT_DOUBLE_EQ(d.CLR, 0.0);
    ASSERT_TRUE(WriteSettings(ini, s, d, 50));
    EXPECT_EQ(ReadAll(t.path()), kDefaultFile);
}

TEST(SettingsFile, ConvertsByLeadingDigitsAndNormalisesOnWrite)
{
    TempIni t;
    // The lines end in CR LF, and the CR must not become part of a value: manager_ID has to come
    // out as "abc". The sections are also incomplete, so the write below has to add the missing
    // keys.
    std::ofstream(t.path()) << "[LOCATION]\r\nexecutive_ID=7\r\nmanager_ID=abc\r\n[PARAMETERS]\r\n"
                               "p=12.5sr\r\nnr=garbage\r\nbr=2e-7\r\n[CIMEL]\r\nd_tau=0.15\r\n"
                               "[PLOT]\r\nnormalization=250\r\n";
    CIniEx ini;
    ini.Open(t.path().string());
    ORV_SETTINGS s;
    _PARAM d;
    std::memset(&d, 0, sizeof d);
    ReadSettings(ini, s, d);
    EXPECT_EQ(s.executiveId, 7);
    EXPECT_EQ(s.managerId, "abc");
    EXPECT_DOUBLE_EQ(d.p, 12.5);
    EXPECT_EQ(d.nr, 600); // no leading number: the default, named as rejected
    EXPECT_EQ(s.rejected, std::vector<std::string>{"nr=garbage"});
    EXPECT_DOUBLE_EQ(d.br, 2e-7);
    EXPECT_DOUBLE_EQ(d.d_tau, 0.15);
    // The one key d_tau fills both d_tau and CTau. CTau gets no key of its own, as the check for
    // "absent" below shows.
    EXPECT_DOUBLE_EQ(d.CTau, 0.15);
    EXPECT_EQ(s.normalization, 250);
    // The normalization written is the argument, 100, and not the 250 that was read into s.
    ASSERT_TRUE(WriteSettings(ini, s, d, 100));
    // A second store reads the file afresh, so the checks see what reached the disk and not what
    // the first one holds in memory.
    CIniEx back;
    back.Open(t.path().string());
    EXPECT_EQ(back.GetValue("LOCATION", "executive_ID", ""), "0007");
    EXPECT_EQ(back.GetValue("PARAMETERS", "nr", ""), "600");
    EXPECT_EQ(back.GetValue("CIMEL", "d_tau", ""), "0.150000");
    EXPECT_EQ(back.GetValue("CIMEL", "CTau", "absent"), "absent");
    EXPECT_EQ(back.GetValue("PLOT", "normalization", ""), "100");
    std::vector<std::string> keys;
    back.GetKeysInSection("CIMEL", keys);
    // The file had only d_tau in this section; the write brought it to the full nine.
    EXPECT_EQ(keys.size(), 9u);
}

TEST(SettingsFile, WideExecutiveIdKeepsAllDigits)
{
    TempIni t;
    std::ofstream(t.path()) << "[LOCATION]\nexecutive_ID=123456\n";
    CIniEx ini;
    ini.Open(t.path().string());
    ORV_SETTINGS s;
    _PARAM d{};
    ReadSettings(ini, s, d);
    WriteSettings(ini, s, d, 50);
    // The four digits are a minimum width: 7 becomes 0007, but 123456 must not be cut.
    EXPECT_EQ(ini.GetValue("LOCATION", "executive_ID", ""), "123456");
}

TEST(SettingsFile, NonFiniteRealsGiveTheirDefaultsAndAreWrittenBackAsThem)
{
    // All 15 real-valued keys, each with the text its default has in the file, so the exponent
    // form of br and dbr is checked too.
    const struct {
        const char* section;
        const char* key;
        const char* written; // the default as the file holds it
    } keys[] = {
        {"PARAMETERS", "p", "50.000000"},     {"PARAMETERS", "br", "3.000000e-08"},
        {"PARAMETERS", "teta", "0.200000"},   {"PARAMETERS", "dbr", "1.000000e-08"},
        {"PARAMETERS", "fi", "0.010000"},     {"PARAMETERS", "g", "0.000000"},
        {"CIMEL", "d_tau", "0.000000"},       {"CIMEL", "w_p", "0.100000"},
        {"CIMEL", "cf_br", "1.000000"},       {"CIMEL", "cf_pl", "1.000000"},
        {"CIMEL", "bs_min", "-2.000000"},     {"CIMEL", "bs_max", "2.000000"},
        {"CIMEL", "p_min", "0.400000"},       {"CIMEL", "p_max", "4.000000"},
        {"CIMEL", "effect", "0.800000"},
    };
    // Names of NaN and infinity that C's number parsing accepts, and numbers too large for a
    // double, which overflow to infinity. Checking only whether a number was parsed would let all
    // of these through.
    for (const char* text : {"nan", "NaN", "-nan(0x1)", "inf", "-Infinity", "1e999", "-1e400"}) {
        for (const auto& k : keys) {
            SCOPED_TRACE(std::string(k.key) + "=" + text);
            TempIni t;
            std::ofstream(t.path()) << "[" << k.section << "]\n" << k.key << "=" << text << "\n";
            CIniEx ini;
            ini.Open(t.path().string());
            ORV_SETTINGS s;
            _PARAM d{};
            ReadSettings(ini, s, d);
            // Sixteen values for 15 keys, since CTau is filled from d_tau and must not take over a
            // NaN either.
            for (double v : {d.p, d.br, d.teta, d.dbr, d.fi, d.g, d.d_tau, d.CTau, d.w_p, d.cf_br, d.cf_pl,
                             d.bs_min, d.bs_max, d.p_min, d.p_max, d.effect})
                EXPECT_TRUE(std::isfinite(v));
            ASSERT_TRUE(WriteSettings(ini, s, d, 50));
            CIniEx back;
            back.Open(t.path().string());
            EXPECT_EQ(back.GetValue(k.section, k.key, ""), k.written);
        }
    }
    // Text with a leading number keeps the leading-digits rule; text without
    // one takes the default.
    TempIni t;
    // In "7inf" the number ends after the 7 and the rest is ignored, so the value is 7 and is not
    // listed. "abc" has no leading number at all.
    std::ofstream(t.path()) << "[CIMEL]\nw_p=abc\nbs_max=7inf\n";
    CIniEx ini;
    ini.Open(t.path().string());
    ORV_SETTINGS s;
    _PARAM d{};
    ReadSettings(ini, s, d);
    EXPECT_DOUBLE_EQ(d.w_p, 0.1);
    EXPECT_DOUBLE_EQ(d.bs_max, 7.0);
    EXPECT_EQ(s.rejected, std::vector<std::string>{"w_p=abc"});
}

TEST(SettingsFile, ValuesThatAreNotNumbersOrOutOfRangeTakeTheDefaultAndAreNamed)
{
    // The limits of a 32-bit int pass and anything beyond them gives the default, neither clamped
    // nor wrapped. 1e-999 is too small for a double and counts as out of range instead of turning
    // into 0. "0042x" is read as decimal 42; as octal it would be 34.
    const struct {
        const char* section;
        const char* key;
        const char* text;
        double read;   // the value the key gives
        bool rejected; // named in the warning
    } cases[] = {
        {"PARAMETERS", "p", "abc", 50.0, true},
        {"PARAMETERS", "p", "", 50.0, true},
        {"PARAMETERS", "p", "12abc", 12.0, false},
        {"PARAMETERS", "p", "  7.5 sr", 7.5, false},
        {"PARAMETERS", "p", "1e-999", 50.0, true},
        {"PARAMETERS", "nr", "xyz", 600, true},
        {"PARAMETERS", "nr", "99999999999999", 600, true},
        {"PARAMETERS", "nr", "-99999999999", 600, true},
        {"PARAMETERS", "nr", "2147483647", 2147483647.0, false},
        {"PARAMETERS", "nr", "-2147483648", -2147483648.0, false},
        {"PARAMETERS", "nr", "12abc", 12, false},
        {"LOCATION", "executive_ID", "99999999999", 1, true},
        {"LOCATION", "executive_ID", "0042x", 42, false},
        {"PLOT", "normalization", "high", 50, true},
        {"CIMEL", "effect", "-", 0.8, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        TempIni t;
        std::ofstream(t.path()) << "[" << c.section << "]\n" << c.key << "=" << c.text << "\n";
        CIniEx ini;
        ini.Open(t.path().string());
        ORV_SETTINGS s;
        _PARAM d{};
        ReadSettings(ini, s, d);
        const std::string key = c.key;
        // The integers are widened to double so that one comparison serves all keys; a double
        // holds every 32-bit integer exactly.
        const double read = key == "p"              ? d.p
                            : key == "nr"           ? d.nr
                            : key == "executive_ID" ? s.executiveId
                            : key == "normalization" ? s.normalization
                                                     : d.effect;
        EXPECT_DOUBLE_EQ(read, c.read);
        const std::string warning = RejectedSettingsText(s, "prm.ini");
        if (c.rejected) {
            // The list keeps the text as it stood in the file, so an empty value gives "p=".
            EXPECT_EQ(s.rejected, std::vector<std::string>{key + "=" + c.text});
            // rfind with position 0 can match only at the start, so this tests the beginning of
            // the warning. The bracket looked for next opens the default that follows the rejected
            // text.
            EXPECT_EQ(warning.rfind("prm.ini: a value is not a number or out of range", 0), 0u) << warning;
            EXPECT_NE(warning.find(key + "=" + c.text + " ("), std::string::npos) << warning;
        } else {
            EXPECT_TRUE(s.rejected.empty());
            EXPECT_EQ(warning, "");
        }
    }
    // Several rejected values make one warning that names each with its default.
    TempIni t;
    // PARAMETERS stands first in the file, yet the warning below names executive_ID first: its
    // order does not follow the file.
    std::ofstream(t.path()) << "[PARAMETERS]\np=abc\nnr=xyz\n[LOCATION]\nexecutive_ID=99999999999\n";
    CIniEx ini;
    ini.Open(t.path().string());
    ORV_SETTINGS s;
    _PARAM d{};
    ReadSettings(ini, s, d);
    EXPECT_EQ(RejectedSettingsText(s, "/x/prm.ini"),
              "/x/prm.ini: values are not a number or out of range; the default is used instead: "
              "executive_ID=99999999999 (0001), p=abc (50.000000), nr=xyz (600)");
    // Reading again starts a new list.
    ReadSettings(ini, s, d);
    // The same three values are rejected again; a list that was not emptied would hold six.
    EXPECT_EQ(s.rejected.size(), 3u);
}

TEST(SettingsFile, WriteRenamesTheFileIntoPlaceOnceForAllTwentyKeys)
{
    TempIni t;
    std::ofstream(t.path()) << "[OTHER]\nkeep=1\n";
    CIniEx ini;
    ini.Open(t.path().string());
    ORV_SETTINGS s;
    _PARAM d{};
    ReadSettings(ini, s, d);
    // Every write of the store ends in a rename onto prm.ini; count them.
    const int fd = inotify_init1(IN_NONBLOCK);
    // The watch starts after the test's own write and the first read, so it sees only the renames
    // of WriteSettings. It is set on the folder because a rename puts a new file in place of
    // prm.ini, and a watch on the old file would not follow.
    ASSERT_GE(fd, 0);
    ASSERT_GE(inotify_add_watch(fd, t.dir.c_str(), IN_MOVED_TO), 0);
    ASSERT_TRUE(WriteSettings(ini, s, d, 50));
    int renames = 0;
    // The bytes are read through inotify_event pointers below, so the buffer needs that type's
    // alignment.
    alignas(inotify_event) char buf[4096];
    // The descriptor does not block: once the queued events are used up, read returns -1 and the
    // loop ends instead of waiting.
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        for (char* p = buf; p < buf + n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(p);
            if (ev->len && std::string(ev->name) == "prm.ini")
                ++renames;
            // Events vary in length: a fixed header, then len bytes of name including its zero
            // padding. Stepping by the header's size alone would land inside the name.
            p += sizeof(inotify_event) + ev->len;
        }
    ::close(fd);
    EXPECT_EQ(renames, 1);
    EXPECT_FALSE(fs::exists(t.dir / "prm.ini.tmp"));
    // The foreign section keeps its place and value in front, and the twenty keys follow after a
    // blank line.
    EXPECT_EQ(ReadAll(t.path()), std::string("[OTHER]\nkeep=1\n\n") + kDefaultFile);
    ASSERT_TRUE(ini.SetValue("OTHER", "keep", "2")); // the store writes through again
    EXPECT_EQ(ReadAll(t.path()), std::string("[OTHER]\nkeep=2\n\n") + kDefaultFile);
}

TEST(SettingsFile, JunkPrmIniGivesACleanFileAndKeepsTheJunkBeside)
{
    TempIni t;
    std::string junk(1 << 20, '\0');
    // A fixed seed makes the same megabyte of junk on every run. The unsigned product wraps by
    // rule, and the byte is taken from bits 16 ... 23 because the lowest bits of such a generator
    // repeat after a few steps.
    unsigned x = 99;
    for (char& c : junk) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    std::ofstream(t.path(), std::ios::binary) << junk;
    CIniEx ini;
    ini.Open(t.path().string());
    ORV_SETTINGS s;
    _PARAM d{};
    ReadSettings(ini, s, d);
    ASSERT_TRUE(WriteSettings(ini, s, d, 50));
    EXPECT_EQ(ReadAll(t.path()), kDefaultFile);
    // The old content must survive byte for byte under the new name, so nothing of the user's file
    // is lost when a fresh one takes its place.
    EXPECT_EQ(ReadAll(t.dir / "prm.ini.bad"), junk);
}
