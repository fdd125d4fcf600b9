// The orv-mdb tool: a file made with `create` holding "General" and a
// 117-column "Specific", filled with `append`, opens in mdbtools and
// mdb-reader and shows the values written; `schema` and `tables` describe it.
#include "JetTestUtil.h"

#include "base/StrFormat.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetTable.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace jettest;

namespace {

// Runs the orv-mdb program through the shell in a temporary folder and checks its exit status, its
// output and the tables it writes or reads. The round-trip test turns one column list into the
// schema, the rows and the expected `schema` output, so the three cannot drift apart. It must
// create the file before appending, and append before reading back. The export test instead fills
// its file through CJetDatabase and uses the tool for reading alone.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// DAO type, size and attributes of column i of the 117-column table.
struct Column { std::string name; int type; int size; int attributes; };
// Cycles through six column kinds: 115 = 19 x 6 + 1, so type 6 occurs 20 times and the other five
// 19 times. A type added here also needs a case in the row generator's switch, whose default
// branch writes binary.
std::vector<Column> SpecificColumns()
{
    std::vector<Column> cols;
    const Column kinds[] = {{"", 6, 4, 1}, {"", 4, 4, 1}, {"", 3, 2, 1}, {"", 8, 8, 1}, {"", 10, 255, 2}, {"", 12, 0, 2}};
    for (int i = 0; i < 115; ++i) {
        Column c = kinds[i % 6];
        // The prefixes Col and OLE matter: the last check of the round trip counts the columns by
        // them.
        c.name = StrFormat("Col%03d", i);
        cols.push_back(c);
    }
    cols.push_back({"OLE_01", 11, 0, 2});
    cols.push_back({"OLE_02", 11, 0, 2});
    return cols;
}

} // namespace

TEST(OrvMdbTool, CreateAndAppendShowInBothReaders)
{
    ORACLE_OR_SKIP(HaveMdbTools(), "mdbtools");
    ORACLE_OR_SKIP(HaveMdbReader(), "mdb-reader");
    TempDir tmp;
    const std::vector<Column> cols = SpecificColumns();
    std::string schema = R"({"tables":[{"name":"General","fields":[{"name":"FileName","type":10,"size":255,"attributes":2},)"
                         R"({"name":"Location","type":10,"size":255,"attributes":2}]},{"name":"Specific","fields":[)";
    for (size_t i = 0; i < cols.size(); ++i)
        schema += StrFormat("%s{\"name\":\"%s\",\"type\":%d,\"size\":%d,\"attributes\":%d}", i ? "," : "",
                            cols[i].name.c_str(), cols[i].type, cols[i].size, cols[i].attributes);
    schema += "]}]}";
    WriteText(tmp.File("schema.json"), schema);
    // The $ in the name is deliberate: without the single quotes from Shell(), the shell would
    // expand $0 inside it.
    const std::string db = tmp.File("LS1004$0001.mdb");
    RunResult r = jettest::Run(Shell(ToolPath()) + " create " + Shell(db) + " " + Shell(tmp.File("schema.json")) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;

    // rows in the export conventions
    std::string general = R"({"FileName":"LS1004#1.mdb","Location":"Minsk"})" "\n";
    std::string specific;
    const int rows = 300;
    for (int n = 0; n < rows; ++n) {
        std::string line = "{";
        for (size_t i = 0; i < cols.size(); ++i) {
            // Any 117 consecutive values of n + i hold exactly 13 multiples of 9, so each row
            // leaves out 13 columns and keeps 104. The left-out column moves by one from row to
            // row, so every column is NULL in some rows.
            if ((n + int(i)) % 9 == 0)
                continue;   // NULL
            std::string v;
            switch (cols[i].type) {
            // Multiples of one half up to 263.5 print in full with %g and are exact in single
            // precision.
            case 6: v = StrFormat("%g", n * 0.5 + double(i)); break;
            case 4: v = StrFormat("%d", n * 1000 - int(i)); break;
            case 3: v = StrFormat("%d", n - 150); break;
            // The day is at most 28, so it exists in every month; n = 59 with i = 3 gives
            // 2011-12-04T11:03:00.
            case 8: v = StrFormat("\"2011-%02d-%02dT%02d:%02d:00\"", 1 + n % 12, 1 + n % 28, n % 24, int(i) % 60); break;
            case 10: v = StrFormat("\"text %d/%zu \\u00e4\\u041c\"", n, i); break;
            // Row 0 gives an empty text, which mdbtools shows as NULL; the comparison below allows
            // for that with its third argument. Lengths wrap at 3000, so row 231 has 3003 % 3000 =
            // 3 characters.
            case 12: v = "\"" + std::string(size_t(n * 13 % 3000), 'm') + "\""; break;
            default: {
                // Sizes are multiples of 8 up to 11992 bytes; the content starts at n modulo 256,
                // so neighbouring rows differ.
                std::vector<uint8_t> b(size_t(8 * ((n * 37 + int(i)) % 1500)));
                for (size_t k = 0; k < b.size(); ++k)
                    b[k] = uint8_t(k + size_t(n));
                v = "{\"$binary\":\"" + CJson::Base64(b) + "\"}";
            }
            }
            // The comma depends on the text so far and not on i, because leading columns may be
            // missing: row 0 has no column 0, and testing i would give "{,".
            line += (line.size() > 1 ? "," : "") + ("\"" + cols[i].name + "\":" + v);
        }
        specific += line + "}\n";
    }
    WriteText(tmp.File("general.jsonl"), general);
    WriteText(tmp.File("specific.jsonl"), specific);
    r = jettest::Run(Shell(ToolPath()) + " append " + Shell(db) + " General < " + Shell(tmp.File("general.jsonl")) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    r = jettest::Run(Shell(ToolPath()) + " append " + Shell(db) + " Specific < " + Shell(tmp.File("specific.jsonl")) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;

    // what was appended, as parsed JSON, is what each reader shows
    std::vector<CJson> expected = ParseLines(specific);
    for (auto* reader : {&MdbReaderExport, &OursExport, &MdbJsonExport}) {
        RunResult out = (*reader)(db, "Specific");
        ASSERT_EQ(out.status, 0);
        std::vector<CJson> got = ParseLines(out.out);
        // The count must hold before the loop, which indexes expected by the position in got.
        ASSERT_EQ(got.size(), size_t(rows));
        for (size_t k = 0; k < got.size(); ++k)
            ASSERT_EQ(CompareRows(expected[k], got[k], reader == &MdbJsonExport), "") << "row " << k;
    }
    std::vector<CJson> g = ParseLines(MdbReaderExport(db, "General").out);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(CompareRows(ParseLines(general)[0], g[0]), "");

    EXPECT_EQ(jettest::Run(Shell(ToolPath()) + " tables " + Shell(db)).out, "General\nSpecific\n");
    EXPECT_EQ(MdbToolsTables(db), (std::vector<std::string>{"General", "Specific"}));
    RunResult s = jettest::Run(Shell(ToolPath()) + " schema " + Shell(db) + " Specific");
    std::string expectSchema;
    for (const auto& c : cols)
        expectSchema += StrFormat("%s\t%d\t%d\t%d\n", c.name.c_str(), c.type, c.size, c.attributes);
    EXPECT_EQ(s.out, expectSchema);
    // grep counts matching lines, 115 + 2 = 117; the columns of General match neither prefix.
    EXPECT_EQ(jettest::Run("mdb-schema " + Shell(db) + " | grep -c '\\[Col\\|\\[OLE'").out, "117\n");
}

TEST(OrvMdbTool, ExitStatusAndMessages)
{
    TempDir tmp;
    // Status 2 stands for a wrong command line, here no command or an unknown one; status 1 below
    // is for a valid command that fails on its input.
    EXPECT_EQ(jettest::Run(Shell(ToolPath()) + " 2>/dev/null").status, 2);
    EXPECT_EQ(jettest::Run(Shell(ToolPath()) + " frobnicate x 2>/dev/null").status, 2);
    RunResult r = jettest::Run(Shell(ToolPath()) + " tables " + Shell(tmp.File("none.mdb")) + " 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("none.mdb"), std::string::npos) << r.out;
    WriteText(tmp.File("schema.json"), R"({"tables":[{"name":"T","fields":[{"name":"A","type":10,"size":300}]}]})");
    r = jettest::Run(Shell(ToolPath()) + " create " + Shell(tmp.File("x.mdb")) + " " + Shell(tmp.File("schema.json")) + " 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("invalid text size 300"), std::string::npos) << r.out;
    WriteText(tmp.File("bad.json"), R"({"tables":[{"name":)");
    r = jettest::Run(Shell(ToolPath()) + " create " + Shell(tmp.File("y.mdb")) + " " + Shell(tmp.File("bad.json")) + " 2>&1");
    EXPECT_EQ(r.status, 1);
}

// The export's base64 of long binaries of every length up to 100 bytes and
// a few around the block sizes of its encoder, against the tests' plain
// encoder; texts with every kind of character that needs an escape.
TEST(OrvMdbTool, ExportEncodesEveryLengthAndEscape)
{
    TempDir tmp;
    const std::string path = tmp.File("enc.mdb");
    std::vector<std::vector<uint8_t>> blobs;
    std::vector<std::string> texts;
    {
        // The block ends before the tool runs, so db and t are out of scope when another process
        // opens the file.
        auto db = CJetDatabase::Create(path);
        auto t = db->CreateTable("T", {{"ID", JET_LONG, 4, 0x01, 0}, {"Txt", JET_MEMO, 0, 0x02, 0x01},
                                       {"Blob", JET_OLE, 0, 0x02, 0}});
        std::vector<size_t> sizes;
        for (size_t n = 0; n <= 100; ++n)
            sizes.push_back(n);
        // Each run of three leaves remainders 0, 1 and 2 when divided by 3, which covers base64
        // without padding, with two padding characters and with one.
        for (size_t n : {4095, 4096, 4097, 12000, 12001, 12002})
            sizes.push_back(n);
        // The letters after \x01 and \x1f must not be hex digits, or they would become part of the
        // escape.
        const std::string specials = "a\"b\\c\nd\re\tf\bg\x01h\x1fi/";
        for (size_t k = 0; k < sizes.size(); ++k) {
            std::vector<uint8_t> b(sizes[k]);
            for (size_t i = 0; i < b.size(); ++i)
                b[i] = uint8_t(i * 151 + k * 17 + (i >> 3));
            blobs.push_back(b);
            // The prefix grows from 0 to all 18 characters and starts again every 19 rows. Odd
            // rows add a two-byte UTF-8 letter, and the number at the end makes every text unique
            // and never empty.
            texts.push_back(specials.substr(0, k % (specials.size() + 1)) + (k % 2 ? "\xc3\xa4" : "") + std::to_string(k));
            t->AppendRow({CJetValue::MakeInt(CJetValue::Long, long(k)), CJetValue::MakeText(texts.back()),
                          CJetValue::MakeBinary(b)});
        }
    }
    // Standard error is not merged here, since the output is parsed as JSON lines.
    RunResult r = jettest::Run(Shell(ToolPath()) + " export " + Shell(path) + " T");
    ASSERT_EQ(r.status, 0);
    std::vector<CJson> rows = ParseLines(r.out);
    ASSERT_EQ(rows.size(), blobs.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(k);
        const CJson* blob = rows[k].Find("Blob");
        // This holds for row 0 too: a blob of zero bytes must come out as a $binary object, not as
        // a missing value.
        ASSERT_TRUE(blob && blob->Find("$binary"));
        EXPECT_EQ(blob->Find("$binary")->text, CJson::Base64(blobs[k]));
        ASSERT_TRUE(rows[k].Find("Txt"));
        EXPECT_EQ(rows[k].Find("Txt")->text, texts[k]);
    }
}
