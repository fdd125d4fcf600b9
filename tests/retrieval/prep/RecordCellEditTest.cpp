// The end-of-edit rules of the record table's parameter cells.
#include "retrieval/RecordCellEdit.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {
// Shared starting block for the tests. Left <= RD1 <= RD2 <= Right holds here (100, 300, 900,
// 1000), so an edit to one break bin is judged against valid neighbours.
_PARAM Block()
{
    _PARAM p;
    // Clears the raw bytes, including any padding, because later tests compare whole blocks with
    // memcmp. It also supplies the zeros expected for fields not set below, such as RG3 and PG.
    std::memset(&p, 0, sizeof p);
    p.Left = 100; p.Right = 1000; p.RD1 = 300; p.RD2 = 900; p.RG1 = 1;
    p.Background = 10.5; // BckGr 12.5 with a base of 2
    p.Nonlinear = 0.5; p.Nonsync = 1.25; p.Sync = 2; p.CTau = 0.125; p.CLR = 40;
    return p;
}
} // namespace

// Empty text counts as a cancelled edit, not as a refused one: the cell gets its formatted value
// back and nothing is stored.
TEST(RecordCellEdit, EmptyTextPutsTheCurrentValueBack)
{
    // The expected text fixes the number of decimals per caption: three for Base and CLR, six for
    // Nonlinear, two for Nonsync and Sync. Base is derived as 12.5 - 10.5 = 2, hence "2.000".
    struct Case { const char* caption; const char* text; } cases[] = {
        {"Base", "2.000"}, {"RD1", "300"}, {"RD2", "900"}, {"RG1", "1"}, {"RG3", "0"}, {"PG", "0"},
        {"Nonlinear", "0.500000"}, {"Nonsync", "1.25"}, {"Sync", "2.00"}, {"CTau", "0.125"},
        {"CLR", "40.000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        _PARAM p = Block();
        const RECORD_CELL_EDIT r = ApplyRecordCellEdit(c.caption, "", p, 12.5);
        EXPECT_EQ(r.text, c.text);
        EXPECT_FALSE(r.stored);
        EXPECT_FALSE(r.reprepare);
        { const _PARAM ref = Block(); EXPECT_EQ(std::memcmp(&p, &ref, sizeof p), 0); }
    }
}

TEST(RecordCellEdit, StoresConvertedValues)
{
    // One block carries through all the edits below, so the order matters if a check on an earlier
    // field is added.
    _PARAM p = Block();
    RECORD_CELL_EDIT r = ApplyRecordCellEdit("Base", "3.5", p, 12.5);
    EXPECT_TRUE(r.stored);
    EXPECT_TRUE(r.reprepare);
    EXPECT_EQ(r.text, "3.5");
    // The block holds the background, not the base, so a typed base of 3.5 is stored as 12.5 - 3.5
    // = 9.0.
    EXPECT_DOUBLE_EQ(p.Background, 9.0);

    r = ApplyRecordCellEdit("RG2", "7", p, 12.5);
    EXPECT_EQ(p.RG2, 7);
    EXPECT_TRUE(r.reprepare);
    r = ApplyRecordCellEdit("PG", "12", p, 12.5);
    EXPECT_EQ(p.PG, 12);
    EXPECT_TRUE(r.stored);
    EXPECT_FALSE(r.reprepare); // PG is a result-smoothing setting
    r = ApplyRecordCellEdit("CLR", "55.5", p, 12.5);
    EXPECT_DOUBLE_EQ(p.CLR, 55.5);
    EXPECT_FALSE(r.reprepare);
    // Nothing parses: refused, the block keeps its value, the previous text
    // comes back with a message.
    r = ApplyRecordCellEdit("Nonsync", "x1", p, 12.5, "1.25");
    EXPECT_DOUBLE_EQ(p.Nonsync, 1.25);
    EXPECT_FALSE(r.stored);
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(r.text, "1.25");
    EXPECT_NE(r.message.find("\"x1\""), std::string::npos) << r.message;
}

// A leading number is accepted and the rest dropped, so "1,5" stores 1 and "-.5e1 mV" stores -5.
// Real text that is a number throughout stays as typed ("1.50"), while an integer is rewritten
// ("007" becomes "7"). Values out of range, such as 1e400, are refused rather than clamped.
TEST(RecordCellEdit, TheCellShowsTheValueInUse)
{
    // text typed -> text shown, value stored (nullopt: refused, unchanged)
    struct Case { const char* caption; const char* text; const char* shown; double value; bool refused; } cases[] = {
        {"CTau", "abc", "0.125", 0.125, true},        {"CTau", "", "0.125", 0.125, false},
        {"CTau", "1,5", "1", 1.0, false},             {"CTau", "2.5abc", "2.5", 2.5, false},
        {"CTau", "0.1", "0.1", 0.1, false},           {"CTau", "1.50", "1.50", 1.5, false},
        {"CTau", " 7", "7", 7.0, false},              {"CTau", "3 ", "3", 3.0, false},
        {"CTau", "0.1x", "0.1", 0.1, false},          {"CTau", "1e400", "0.125", 0.125, true},
        {"CTau", "nan", "0.125", 0.125, true},        {"CTau", "-inf", "0.125", 0.125, true},
        {"CTau", "0.30000000000000004;", "0.30000000000000004", 0.30000000000000004, false},
        {"Base", "abc", "2.000", 2.0, true},          {"Base", "1,5", "1", 1.0, false},
        {"Base", "-.5e1 mV", "-5", -5.0, false},      {"CLR", "55.5 sr", "55.5", 55.5, false},
        {"Nonlinear", "1e-7abc", "1e-07", 1e-7, false},
        {"Sync", "+", "2.00", 2.0, true},             {"RG1", "12x", "12", 12, false},
        {"RG1", "x", "1", 1, true},                   {"RG2", "007", "7", 7, false},
        {"PG", "99999999999", "0", 0, true},          {"RD1", "400abc", "400", 400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " <- '" + c.text + "'");
        _PARAM p = Block();
        // Must be taken before the edit, since a refusal puts this text back.
        const std::string previous = RecordCellText(c.caption, p, 12.5);
        const RECORD_CELL_EDIT r = ApplyRecordCellEdit(c.caption, c.text, p, 12.5, previous);
        EXPECT_EQ(r.text, c.shown);
        EXPECT_EQ(r.refused, c.refused);
        EXPECT_EQ(r.message.empty(), !c.refused);
        const std::string cap = c.caption;
        // RD1 is the fallback, so a case with a new caption needs its own branch here or it would
        // be checked against the wrong field.
        const double inUse = cap == "Base" ? 12.5 - p.Background
                             : cap == "CTau" ? p.CTau
                             : cap == "CLR" ? p.CLR
                             : cap == "Nonlinear" ? p.Nonlinear
                             : cap == "Sync" ? p.Sync
                             : cap == "RG1" ? p.RG1
                             : cap == "RG2" ? p.RG2
                             : cap == "PG" ? p.PG
                                           : p.RD1;
        EXPECT_DOUBLE_EQ(inUse, c.value);
        // What the cell shows reads back as exactly the value in use.
        if (cap != "Base" && !r.text.empty()) {
            // Compares exactly, without the tolerance used above. Base is left out because its
            // value passes through two subtractions from 12.5, which can round.
            EXPECT_EQ(std::strtod(r.text.c_str(), nullptr), inUse);
        }
        // A refusal must leave every byte alone, not just the edited field.
        if (c.refused) { const _PARAM ref = Block(); EXPECT_EQ(std::memcmp(&p, &ref, sizeof p), 0); }
    }
}

TEST(RecordCellEdit, ExactRealTextReadsBackExactly)
{
    // Covers fractions with no exact binary form and both ends of the double range: 5e-324 is the
    // smallest positive value and 1.797...e308 the largest.
    for (double v : {0.1, 1.0 / 3.0, 2.5, -1e-300, 123456789.123456789, 5e-324, 1.7976931348623157e308, 0.0}) {
        const std::string t = ExactRealText(v);
        EXPECT_EQ(std::strtod(t.c_str(), nullptr), v) << t;
    }
    // Seventeen digits would also read back exactly but show 0.10000000000000001, so the short
    // form is checked separately.
    EXPECT_EQ(ExactRealText(0.1), "0.1");
    EXPECT_EQ(ExactRealText(2.5), "2.5");
}

// Both bounds are inclusive: RD1 may equal Left (100) or RD2 (900), while 901 is rejected.
TEST(RecordCellEdit, BreakBinsMustStayWithinTheirBounds)
{
    // Left = 100, RD2 = 900 bound RD1; RD1 = 300, Right = 1000 bound RD2.
    struct Case { const char* caption; const char* text; bool kept; int expect; } cases[] = {
        {"RD1", "50", false, 300},  {"RD1", "100", true, 100},  {"RD1", "900", true, 900},
        {"RD1", "901", false, 300}, {"RD2", "299", false, 900}, {"RD2", "300", true, 300},
        {"RD2", "1000", true, 1000}, {"RD2", "1001", false, 900}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + "=" + c.text);
        _PARAM p = Block();
        // No previous text is passed, so a rejected bin shows the number still in the block, for
        // example "300" after typing 50.
        const RECORD_CELL_EDIT r = ApplyRecordCellEdit(c.caption, c.text, p, 12.5);
        const int v = std::string(c.caption) == "RD1" ? p.RD1 : p.RD2;
        EXPECT_EQ(v, c.expect);
        EXPECT_EQ(r.stored, c.kept);
        EXPECT_EQ(r.text, c.kept ? std::string(c.text) : std::to_string(c.expect));
    }
}

TEST(RecordCellEdit, CaptionsWithoutARuleKeepTheirText)
{
    // Captions match by case: "base" has no rule although "Base" does.
    for (const char* caption : {"Left", "Local ID", "Reg Number", "base"}) {
        _PARAM p = Block();
        // Without a rule, empty text stays empty instead of bringing a current value back.
        const RECORD_CELL_EDIT r = ApplyRecordCellEdit(caption, "", p, 12.5);
        EXPECT_EQ(r.text, "");
        EXPECT_FALSE(r.stored);
        const RECORD_CELL_EDIT r2 = ApplyRecordCellEdit(caption, "77", p, 12.5);
        EXPECT_EQ(r2.text, "77");
        EXPECT_FALSE(r2.stored);
        { const _PARAM ref = Block(); EXPECT_EQ(std::memcmp(&p, &ref, sizeof p), 0); }
    }
}
