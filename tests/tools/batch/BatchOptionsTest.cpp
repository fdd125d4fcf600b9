// The command line of orv-process: record lists, options and their errors,
// and the texts of the summaries.
#include "tools/orv-process/BatchOptions.h"
#include "tools/orv-process/BatchReport.h"

#include <gtest/gtest.h>

namespace {

// Parse takes the text without knowing the file, and Resolve applies it to a record count later,
// so whether a list is valid does not depend on how many records a file holds.
TEST(CRecordSelectionTest, ListsAndRangesResolveToSortedUniquePositions)
{
    struct Case {
        const char* text;
        long count;
        std::vector<long> expected;
    };
    // In "3, 1 ,2-3" the items give 3, 1, 2 and 3 with blanks around them; Resolve returns 1, 2,
    // 3, sorted and with the repeated 3 dropped. For "2-999999" and a count of 4, positions 2 and
    // 3 exist and 4 is the first that does not, so the answer ends there instead of listing a
    // million entries.
    const Case cases[] = {
        {"all", 4, {0, 1, 2, 3}},
        {"all", 0, {}},
        {"1,5,9-12", 20, {1, 5, 9, 10, 11, 12}},
        {"3, 1 ,2-3", 10, {1, 2, 3}},
        {"0", 1, {0}},
        // Beyond the end: the first missing position of a range is kept (to
        // be reported), not every one of them.
        {"2-999999", 4, {2, 3, 4}},
        {"7", 4, {7}},
    };
    for (const Case& c : cases) {
        CRecordSelection s;
        std::string why;
        // ASSERT rather than EXPECT: after a refused text there is no selection whose Resolve
        // result would mean anything.
        ASSERT_TRUE(s.Parse(c.text, why)) << c.text << ": " << why;
        EXPECT_EQ(s.Resolve(c.count), c.expected) << c.text;
    }
}

TEST(CRecordSelectionTest, TextThatIsNoListIsRefusedWithItsReason)
{
    // The last entry, 99999999999, would fit a 64-bit long, so its refusal needs a limit of the
    // parser's own and can't be left to integer overflow.
    for (const char* bad : {"", "x", "1,,2", "5-3", "-2", "1-", "1.5", "1-2-3", "all,3", "99999999999"}) {
        CRecordSelection s;
        std::string why;
        EXPECT_FALSE(s.Parse(bad, why)) << bad;
        // A command line has many options, so the reason must name the one that was wrong.
        EXPECT_NE(why.find("--records"), std::string::npos) << bad;
    }
}

// The pointers lead into the strings of args, so args must outlive the result and must not be
// changed or resized while it is used. There is no closing null pointer as main() would get;
// callers pass v.size() as the count.
std::vector<char*> Argv(std::vector<std::string>& args)
{
    std::vector<char*> v;
    for (std::string& a : args)
        v.push_back(a.data());
    return v;
}

TEST(BatchOptionsTest, OptionsAndTheirValuesAreRead)
{
    // Covers both ways of giving a value, "--lib /l/k.so" and "--program-dir=/p". The "--" ends
    // the options, so "--b.mdb" after it is an input although it starts with dashes.
    std::vector<std::string> args = {"orv-process", "--lib", "/l/k.so", "--program-dir=/p", "--records", "1-2",
                                     "--set", "p=40", "--set", "nr=700", "--model", "custom:/m.xls",
                                     "--results", "/r/out.mdb", "--wait", "2.5", "--json", "--quiet", "--strict",
                                     "a#1.mdb", "--", "--b.mdb"};
    std::vector<char*> argv = Argv(args);
    BATCH_OPTIONS o;
    std::string why;
    ASSERT_TRUE(ParseBatchOptions(int(argv.size()), argv.data(), o, why)) << why;
    EXPECT_EQ(o.library, "/l/k.so");
    // The parser adds the closing slash, so file names can be appended to the folder directly.
    EXPECT_EQ(o.programDir, "/p/");
    EXPECT_EQ(o.records.Resolve(10), (std::vector<long>{1, 2}));
    // Repeated --set options accumulate in the order given; the size is asserted first because the
    // next check indexes element 1.
    ASSERT_EQ(o.settings.size(), 2u);
    EXPECT_EQ(o.settings[1], (std::pair<std::string, std::string>("nr", "700")));
    EXPECT_EQ(o.model, "custom:/m.xls");
    EXPECT_EQ(o.results, "/r/out.mdb");
    EXPECT_DOUBLE_EQ(o.waitSeconds, 2.5);
    EXPECT_TRUE(o.json && o.quiet && o.strict);
    EXPECT_EQ(o.inputs, (std::vector<std::string>{"a#1.mdb", "--b.mdb"}));
}

TEST(BatchOptionsTest, UsageErrorsNameWhatIsWrong)
{
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    // An option takes the next argument as its value whatever it looks like: "--set p a.mdb" fails
    // because p has no equals sign, and "--wait -1" is reported as a bad --wait, not as an unknown
    // option -1.
    const Case cases[] = {
        {{}, "no raw database"},
        {{"--frobnicate", "a.mdb"}, "unknown option --frobnicate"},
        {{"--lib"}, "--lib needs a value"},
        {{"--records", "x", "a.mdb"}, "--records"},
        {{"--set", "p", "a.mdb"}, "KEY=VALUE"},
        {{"--model", "moon", "a.mdb"}, "--model"},
        {{"--wait", "-1", "a.mdb"}, "--wait"},
        {{"--wait", "soon", "a.mdb"}, "--wait"},
        {{"--results", "out.txt", "a.mdb"}, ".mdb"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"orv-process"};
        // The program name stays in front, as in a real argv, and the case's arguments follow it.
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv = Argv(args);
        BATCH_OPTIONS o;
        std::string why;
        EXPECT_FALSE(ParseBatchOptions(int(argv.size()), argv.data(), o, why)) << c.reason;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

TEST(BatchReportTest, JsonTextsAreEscapedAndTheExitCodeFollowsTheRecords)
{
    EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
    BATCH_FILE_SUMMARY s;
    s.file = "MS1004#1.mdb";
    s.recordCount = s.selected = s.processed = s.saved = 2;
    // The first three values of an entry are the record, BadParameters and RetrievalFault, so {1,
    // 0, 1, 0} is record 1 with RetrievalFault set.
    s.flags = {{0, 0, 0, 0}, {1, 0, 1, 0}};
    EXPECT_EQ(SummaryExitCode(s, false), 0);
    EXPECT_EQ(SummaryExitCode(s, true), 1); // record 1 carries RetrievalFault
    EXPECT_NE(SummaryText(s).find("record 1 saved, flagged by the library: RetrievalFault"), std::string::npos);
    // Withheld: processed, not saved, the run still good unless strict.
    BATCH_FILE_SUMMARY withheld = s;
    // Two processed, one saved and one withheld: the counts still add up, which is why the exit
    // code stays 0 below.
    withheld.saved = 1;
    withheld.withheld.push_back({1, "RetrievalFault"});
    EXPECT_EQ(SummaryExitCode(withheld, false), 0);
    EXPECT_EQ(SummaryExitCode(withheld, true), 1);
    EXPECT_NE(SummaryText(withheld).find("2 processed, 1 saved, 0 skipped, 0 failed, 1 withheld\n"),
              std::string::npos)
        << SummaryText(withheld);
    // The copied flags still list record 1, but a withheld row must not be described as saved as
    // well.
    EXPECT_EQ(SummaryText(withheld).find("saved, flagged"), std::string::npos);
    EXPECT_NE(SummaryJson(withheld).find("\"withheld\":[{\"record\":1,\"reason\":\"RetrievalFault\"}]"),
              std::string::npos);
    EXPECT_NE(SummaryJson(s).find("{\"record\":1,\"BadParameters\":0,\"RetrievalFault\":1"), std::string::npos);
    BATCH_FILE_SUMMARY skipped = s;
    // Without the flags, the skipped record is the one thing left that can turn the exit code to
    // 1.
    skipped.flags.clear();
    skipped.skipped.push_back({3, "Reference point is out of bondaries."});
    EXPECT_EQ(SummaryExitCode(skipped, false), 1);
    BATCH_FILE_SUMMARY unsaved = s;
    unsaved.flags.clear();
    // Two processed but one saved, with nothing withheld to account for the other: such a lost row
    // fails the run even without strict.
    unsaved.saved = 1;
    EXPECT_EQ(SummaryExitCode(unsaved, false), 1);
}

} // namespace
