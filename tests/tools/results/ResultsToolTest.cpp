// orv-results as a user runs it on results that orv-process made from the
// sample (the rows the window writes for the same records): the netCDF
// export read back by ncdump and by Python's netCDF4, the CSV exports, the
// README's worked example, the list and its filters, merging the files of
// parallel batch runs (read back by mdbtools and mdb-reader), and bad input.
#include "tests/database/jet/JetTestUtil.h"
#include "tests/tools/batch/BatchTestUtil.h"

#include "database/CPFieldCatalog.h"
#include "tools/make-raw-sample/RawSample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using batchtest::Row;
using batchtest::ToolRun;

// ORV_PROGRAM_DIR has to be wrapped in std::string before the +, because two C strings cannot be
// added.
std::string ResultsTool() { return std::string(ORV_PROGRAM_DIR) + "/orv-results"; }
std::string SamplePath() { return std::string(ORV_PROGRAM_DIR) + "/samples/MS1004#15.mdb"; }

// Builds the line without any redirection, passing the tool and each argument through
// jettest::Shell on its own. A caller can therefore put shell commands in front of it, as the
// file-size test does, and RunLine can add its own redirection at the end.
std::string Command(const std::string& tool, const std::vector<std::string>& args)
{
    std::string c = jettest::Shell(tool);
    for (const std::string& a : args)
        c += " " + jettest::Shell(a);
    return c;
}

// Runs a command line, standard error captured apart.
ToolRun RunLine(const std::string& line)
{
    // mkstemp writes the unique name into this array, so it must be a writable buffer and not a
    // pointer to a literal. Creating the file also reserves the name against other test processes
    // running at the same time.
    char tmpl[] = "/tmp/orv-results-err-XXXXXX";
    const int fd = mkstemp(tmpl);
    // Only the name is needed: the shell opens the file again for 2>, so the descriptor is closed
    // at once and not leaked on each run.
    if (fd >= 0)
        ::close(fd);
    // The redirection binds to the last command of the line. For "trap ...; ulimit ...; exec tool"
    // it is the tool's standard error that goes to the file.
    const RunResult r = RunCommand(line + " 2>" + jettest::Shell(tmpl));
    ToolRun t;
    t.status = r.status;
    t.out = r.out;
    std::ifstream in(tmpl);
    std::stringstream ss;
    // When the command wrote nothing, this insertion sets the failbit of ss, but str() still gives
    // an empty string, so a silent run yields an empty err.
    ss << in.rdbuf();
    t.err = ss.str();
    fs::remove(tmpl);
    return t;
}

ToolRun Results(const std::vector<std::string>& args) { return RunLine(Command(ResultsTool(), args)); }

// Reads the bytes unchanged, which matters for databases and the float dump as well as for text. A
// file that cannot be opened gives an empty string and no error, so callers notice it only through
// their later checks.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Splits at '\n' and drops it. A final newline adds no empty element: "a\nb\n" gives two lines,
// which the exact line counts in the tests rely on. Empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Both from and count are in float32 elements, not bytes: from 4000 and count 4000 copy the bytes
// 16000 to 31999. Nothing checks the bounds, so the caller must know that (from + count) * 4 fits
// in the blob. Copying with memcpy avoids any demand on the alignment of the bytes.
std::vector<float> Floats(const std::vector<uint8_t>& bytes, size_t from, size_t count)
{
    std::vector<float> v(count);
    if (count)
        std::memcpy(v.data(), bytes.data() + from * 4, count * 4);
    return v;
}

// The values of a row by the program's names, read through our engine's
// generic columns (not through the results reader under test).
struct Stored {
    // Keeps a reference to the row and no copy, so the Row must outlive this object. A temporary
    // Stored inside one expression is fine as long as its row lives in a vector that stays.
    explicit Stored(const Row& r) : row(r) {}
    // Translates the program's name into the name of the stored column, for example "Local" into
    // TEXT_02, and then looks that column up in the row.
    const CVariant& operator[](const char* name) const { return row.at(fields.GetSpecificColumn(name)); }
    std::vector<float> Data(size_t from, size_t count) const { return Floats((*this)["Data"].BytesVal(), from, count); }
    // "Data" holds two float32 profiles one after the other, first the backscatter and then its
    // error. One level therefore takes 8 bytes: a blob of 32000 bytes has 4000 levels, with the
    // errors starting at element 4000.
    size_t Levels() const { return (*this)["Data"].BytesVal().size() / 8; }
    const Row& row;
    CPFieldCatalog fields;
};

// GoogleTest makes a new fixture object for each test, so each test gets a folder of its own. That
// folder serves both as the program folder of orv-process and as the place for all inputs and
// outputs, which is why tests may reuse plain file names.
class ResultsToolTest : public ::testing::Test {
protected:
    void SetUp() override { batchtest::MakeProgramFolder(dir.Path()); }

    // orv-process on a copy of the sample, as the README's example runs it.
    std::string SampleResults()
    {
        // The run gets a copy in the test's folder, so the sample in the program folder, which
        // other tests read too, is not the file being processed.
        const std::string raw = dir.File("MS1004#15.mdb");
        if (!fs::exists(raw))
            fs::copy_file(SamplePath(), raw);
        const std::string results = dir.File("sample-results.mdb");
        // A second call within the same test returns the existing file, so the processing is done
        // once and the rows cannot change between calls.
        if (fs::exists(results))
            return results;
        const ToolRun r = batchtest::RunTool({"--program-dir", dir.Path(), "--quiet", "--set", "nr=600", "--results",
                                              results, raw});
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
        // compile in a function that returns a string. Callers check the row count or the status
        // of the next command instead.
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return results;
    }

    jettest::TempDir dir;
};

// Compares one export along two paths: the rows read by our engine give the expected values, while
// ncdump and a Python script give what others see in the file. The Python script prints a JSON
// summary and writes the arrays to a binary dump, which the loop then walks from start to end.
TEST_F(ResultsToolTest, NetcdfHoldsEveryProfileOfTheDataColumnAndIndependentReadersSeeIt)
{
    const std::string results = SampleResults();
    const std::vector<Row> rows = batchtest::ReadRows(results);
    ASSERT_EQ(rows.size(), 50u);
    const std::string nc = dir.File("sample.nc");
    const ToolRun ex = Results({"export", "--netcdf", nc, results});
    ASSERT_EQ(ex.status, 0) << ex.err;
    EXPECT_EQ(ex.out, nc + ": 50 profiles\n");

    // ncdump reads the header; the conventions and units are there.
    const RunResult header = RunCommand("ncdump -h " + jettest::Shell(nc));
    ASSERT_EQ(header.status, 0) << "ncdump is required (netcdf-bin)";
    // These are matched as the literal text ncdump prints, including spaces and the closing " ;".
    // The two dimensions follow from the sample: 50 rows, and 4000 elements in a profile that
    // spans the bins 0 to 3999. The fill value is netCDF's own default for floats.
    for (const char* text : {":Conventions = \"CF-1.8\" ;", ":featureType = \"profile\" ;", "profile = 50 ;",
                             "level = 4000 ;", "float backscatter(profile, level) ;", "backscatter:units = \"m-1 sr-1\" ;",
                             "backscatter_error:units = \"m-1 sr-1\" ;", "lidar_ratio:units = \"sr\" ;",
                             "float height(profile, level) ;", "height:units = \"m\" ;", "range:units = \"m\" ;",
                             "time:units = \"seconds since 1970-01-01 00:00:00\" ;", "wavelength:units = \"nm\" ;",
                             "char profile_id(profile, profile_id_length) ;", "profile_id:cf_role = \"profile_id\" ;",
                             "bad_parameters:flag_meanings = \"parameters_ok bad_parameters\" ;",
                             "backscatter:_FillValue = 9.96921e+36f ;"})
        EXPECT_NE(header.out.find(text), std::string::npos) << text;
    // The path must appear exactly as it was given on the command line.
    EXPECT_NE(header.out.find(":source_file = \"" + results + "\" ;"), std::string::npos);

    // Python's netCDF4 reads every profile; its values are the float32
    // values of "Data" and "LidarRatio", its heights those documented.
    const std::string dump = dir.File("dump.bin");
    const RunResult py = RunCommand("/usr/bin/python3 " + jettest::Shell(std::string(ORV_SOURCE_DIR) + "/tests/tools/results/read_netcdf.py") +
                                    " " + jettest::Shell(nc) + " " + jettest::Shell(dump));
    ASSERT_EQ(py.status, 0) << "python3-netcdf4 is required: " << py.out;
    const CJson summary = CJson::Parse(py.out);
    EXPECT_EQ(summary.Find("Conventions")->text, "CF-1.8");
    EXPECT_EQ(summary.Find("profiles")->number, 50);
    const std::string bytes = ReadText(dump);
    // Read position in the dump. Each profile is an int32 level count n followed by five float32
    // arrays of n values: backscatter, its error, lidar ratio, range and height. The reads in the
    // loop must keep this order, since nothing in the dump marks where an array starts.
    size_t at = 0;
    // Reads the next n floats and moves on. If the dump is too short, it records a failure and
    // returns zeros instead of reading past the end; the position still advances, so the later
    // checks fail as well.
    auto take = [&](size_t n) {
        std::vector<float> v(n);
        EXPECT_LE(at + 4 * n, bytes.size());
        if (at + 4 * n <= bytes.size())
            std::memcpy(v.data(), bytes.data() + at, 4 * n);
        at += 4 * n;
        return v;
    };
    int unflagged = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const Stored s(rows[i]);
        int32_t n = -1;
        // Fatal, since the count read next decides how far all the following reads go.
        ASSERT_LE(at + 4, bytes.size());
        std::memcpy(&n, bytes.data() + at, 4);
        at += 4;
        const size_t levels = s.Levels();
        ASSERT_EQ(size_t(n), levels);
        // Left and Right are both part of the profile, hence the + 1: bins 0 to 3999 make 4000
        // levels.
        EXPECT_EQ(long(levels), long(s["Right"].ShortVal()) - s["Left"].ShortVal() + 1);
        EXPECT_EQ(take(levels), s.Data(0, levels));
        EXPECT_EQ(take(levels), s.Data(levels, levels));
        EXPECT_EQ(take(levels), Floats(s["LidarRatio"].BytesVal(), 0, levels));
        // Declarators in one declaration are initialised from left to right, so range is taken
        // from the dump before height. Swapping the two names would swap the arrays.
        const std::vector<float> range = take(levels), height = take(levels);
        const double step = s["Step"].FloatVal(), zenith = s["Zenith"].FloatVal();
        // A stride of 97 checks 42 of 4000 levels, spread over the whole profile.
        for (size_t j = 0; j < levels; j += 97) {
            // Range counts from the bin number and not from the position in the array: a profile
            // that starts at Left = 10 has its first value at 10 * Step. The product is formed in
            // double and rounded to float once, and the comparison is exact.
            const double r = (s["Left"].ShortVal() + double(j)) * step;
            EXPECT_EQ(range[j], float(r));
            // Height is the range along the beam times the cosine of the zenith angle, which is
            // stored in degrees. For a vertical beam the two are equal.
            EXPECT_EQ(height[j], float(r * std::cos(zenith * M_PI / 180)));
        }
        // The day comes from "Date" and the time of day from the fraction of "Time"; any other
        // part of either value is dropped. 25569 is the serial day of 1970-01-01, so 2010-04-15
        // 06:30 is 40283.270833 and becomes (40283.270833 - 25569) * 86400 = 1271313000 seconds.
        // The tolerance of a millisecond absorbs the rounding of the day fraction.
        const double start = std::trunc(s["Date"].DateVal()) + (s["Time"].DateVal() - std::floor(s["Time"].DateVal()));
        EXPECT_NEAR(summary.Find("time")->items[i].number, (start - 25569) * 86400, 1e-3);
        EXPECT_EQ(summary.Find("wavelength")->items[i].number, s["Lambda"].FloatVal());
        EXPECT_EQ(summary.Find("profile_id")->items[i].text, s["Local"].TextVal());
        unflagged += rows[i].at("SHORT_13").IsNull() ? 1 : 0;
    }
    // The whole dump must be used up: bytes left over would mean more profiles or longer arrays
    // than the rows account for.
    EXPECT_EQ(at, bytes.size());
    // Rows without the library's flags have them as _FillValue.
    EXPECT_EQ(summary.Find("bad_parameters_masked")->number, unflagged);

    // With the station clock's offset from UTC the times become UTC, and
    // the file says which; without it, it says the zone is as recorded.
    EXPECT_NE(header.out.find(":time_zone = \"as recorded by the station clock"), std::string::npos);
    const std::string utc = dir.File("utc.nc");
    // Record ranges include both ends, so 0-2 selects three profiles. They are the first three of
    // the full export, which lets the loop below compare times by the same index.
    ASSERT_EQ(Results({"export", "--utc-offset", "+02:00", "--records", "0-2", "--netcdf", utc, results}).status, 0);
    // This overwrites the first dump, which is harmless because its content is already in memory
    // and only the JSON summary is used here.
    const RunResult pyUtc = RunCommand("/usr/bin/python3 " + jettest::Shell(std::string(ORV_SOURCE_DIR) + "/tests/tools/results/read_netcdf.py") +
                                       " " + jettest::Shell(utc) + " " + jettest::Shell(dump));
    ASSERT_EQ(pyUtc.status, 0) << pyUtc.out;
    const CJson utcSummary = CJson::Parse(pyUtc.out);
    ASSERT_EQ(utcSummary.Find("time")->items.size(), 3u);
    // A station clock at +02:00 runs ahead of UTC, so the offset is subtracted: 2 * 3600 = 7200
    // seconds less than the time as recorded.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(utcSummary.Find("time")->items[i].number, summary.Find("time")->items[i].number - 7200, 1e-3);
    const RunResult utcHeader = RunCommand("ncdump -h " + jettest::Shell(utc));
    EXPECT_NE(utcHeader.out.find(":time_zone = \"UTC: the station clock (UTC+02:00"), std::string::npos) << utcHeader.out;
}

// Checks the folder export by the number of files and one file in full, then the single long table
// by its line count and heading.
TEST_F(ResultsToolTest, CsvExportsHoldTheStoredValuesWithTheirHeights)
{
    const std::string results = SampleResults();
    const std::vector<Row> rows = batchtest::ReadRows(results);
    ASSERT_EQ(rows.size(), 50u);
    const std::string folder = dir.File("csv");
    const ToolRun ex = Results({"export", "--csv", folder, results});
    ASSERT_EQ(ex.status, 0) << ex.err;
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(folder))
        files += e.path().extension() == ".csv" ? 1 : 0;
    EXPECT_EQ(files, 50u);

    // Row 1 (1064 nm): its metadata lines, then one line per element.
    const Stored s(rows[1]);
    // Each profile's file is named after its "Local" value, so the test finds the file of row 1
    // without depending on the order of the folder.
    const std::vector<std::string> lines = Lines(ReadText(folder + "/" + s["Local"].TextVal() + ".csv"));
    // Calling rfind with position 0 can match only at the start, so it acts as a "starts with"
    // test. Everything before the line found is metadata and everything after it is data.
    const auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("bin,", 0) == 0; });
    ASSERT_NE(header, lines.end());
    EXPECT_TRUE(std::all_of(lines.begin(), header, [](const std::string& l) { return l.rfind("# ", 0) == 0; }));
    // The search stops at the heading and returns it when nothing matches, so this also proves
    // that the line stands among the metadata.
    EXPECT_NE(std::find(lines.begin(), header, "# Source: " + s["Source"].TextVal()), header);
    EXPECT_NE(std::find(lines.begin(), header, "# wavelength (nm): 1064"), header);
    EXPECT_EQ(*header, "bin,range (m),height above station (m),height above sea level (m),backscatter (m-1 sr-1),"
                       "backscatter error (m-1 sr-1),lidar ratio (sr)");
    const size_t levels = s.Levels();
    // The lines after the heading must match the levels exactly, which also makes the indexing by
    // j below stay inside the vector.
    ASSERT_EQ(size_t(lines.end() - header - 1), levels);
    const std::vector<float> back = s.Data(0, levels), err = s.Data(levels, levels);
    for (size_t j = 0; j < levels; ++j) {
        std::vector<std::string> cells;
        std::stringstream l(*(header + 1 + long(j)));
        // Splitting with getline yields no cell after a trailing comma, so a line whose last value
        // is missing gives six cells and fails the count.
        for (std::string c; std::getline(l, c, ',');)
            cells.push_back(c);
        ASSERT_EQ(cells.size(), 7u) << j;
        const double r = (s["Left"].ShortVal() + double(j)) * s["Step"].FloatVal();
        EXPECT_EQ(std::atol(cells[0].c_str()), s["Left"].ShortVal() + long(j));
        // 5e-4 is half a step of the third decimal, so a length rounded to three decimals passes.
        EXPECT_NEAR(std::strtod(cells[1].c_str(), nullptr), r, 5e-4);
        EXPECT_NEAR(std::strtod(cells[3].c_str(), nullptr), r * std::cos(s["Zenith"].FloatVal() * M_PI / 180) + s["Altitude"].FloatVal(), 5e-4);
        // No tolerance here: the printed digits must read back as the very float32 that is stored,
        // so the export has to write enough of them.
        EXPECT_EQ(std::strtof(cells[4].c_str(), nullptr), back[j]) << j;
        EXPECT_EQ(std::strtof(cells[5].c_str(), nullptr), err[j]) << j;
    }

    // The long table: one line per profile and element.
    const std::string longFolder = dir.File("long");
    ASSERT_EQ(Results({"export", "--csv", longFolder, "--long", "--wavelength", "1064", results}).status, 0);
    const std::vector<std::string> table = Lines(ReadText(longFolder + "/profiles.csv"));
    // Starts at 1 for the heading; each 1064 nm row then adds one line per level.
    size_t expected = 1;
    for (const Row& r : rows)
        expected += Stored(r)["Lambda"].FloatVal() == 1064.0f ? Stored(r).Levels() : 0;
    EXPECT_EQ(table.size(), expected);
    EXPECT_EQ(table[0].rfind("file,row,Local,Source,date,time,wavelength (nm),", 0), 0u) << table[0];
}

// The README's "Worked example" states lines of the CSV that its commands
// make from the sample; each must be exactly what the tool writes.
TEST_F(ResultsToolTest, TheReadmesWorkedExampleIsWhatTheToolExports)
{
    // The expected lines are taken from the README itself, so a change to either the document or
    // the export format fails here until both agree again.
    const std::string readme = ReadText(std::string(ORV_SOURCE_DIR) + "/README.md");
    const size_t section = readme.find("### Worked example");
    ASSERT_NE(section, std::string::npos);
    // The first csv block after the section's title is the one that counts. The fence with its
    // newline is 7 characters long, hence the + 7 to reach the first line inside.
    const size_t open = readme.find("```csv\n", section);
    ASSERT_NE(open, std::string::npos);
    const size_t close = readme.find("```", open + 7);
    const std::vector<std::string> stated = Lines(readme.substr(open + 7, close - open - 7));
    // Without this, an empty block would let the loop below pass without comparing anything.
    ASSERT_GE(stated.size(), 3u);

    const std::string results = SampleResults();
    const std::string folder = dir.File("example");
    ASSERT_EQ(Results({"export", "--csv", folder, "--records", "0", results}).status, 0);
    // Selecting record 0 leaves one profile and so one file to read, whatever its name.
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator(folder))
        written = Lines(ReadText(e.path().string()));
    // Each stated line must occur somewhere in the file, whole and unaltered. Order and gaps do
    // not matter, so the README may show an excerpt.
    for (const std::string& line : stated)
        EXPECT_NE(std::find(written.begin(), written.end(), line), written.end()) << line;
}

TEST_F(ResultsToolTest, ListNamesEachProfileAndTheFiltersSelectRows)
{
    const std::string results = SampleResults();
    const std::vector<Row> rows = batchtest::ReadRows(results);
    const ToolRun text = Results({"list", results});
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> lines = Lines(text.out);
    // 50 profiles and the heading.
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines[0].rfind("file", 0), 0u);
    // The two spaces on each side make a match cover a whole cell: "  0  " is not found inside "
    // 600  ".
    for (const char* cell : {"  0  ", Stored(rows[0])["Local"].TextVal().c_str(), "  MS-0001  ", "  2010-04-15  ",
                             "  532  ", "  Analog  ", "  Klett  ", "  600  ", "  0-3999  "})
        EXPECT_NE(lines[1].find(cell), std::string::npos) << cell << " in " << lines[1];

    // Rows of the sample's records 30 minutes apart, alternating 532 / 1064 nm.
    auto rowsOf = [&](std::vector<std::string> args) {
        // The arguments are taken by value so that the command can go in front and the file at the
        // end: a filter becomes "list --json FILTER FILE".
        args.insert(args.begin(), {"list", "--json"});
        args.push_back(results);
        const ToolRun r = Results(args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<long> out;
        for (const CJson& j : jettest::ParseLines(r.out))
            out.push_back(long(j.Find("row")->number));
        return out;
    };
    // The expected rows are worked out from the stored times, not written down as numbers. "Time"
    // is a fraction of a day, so times 24 gives hours, and 06:30 is 6.5. Both limits are included,
    // and the slack of 1e-6 hours, 3.6 milliseconds, keeps rounding from dropping a row that lies
    // exactly on one.
    std::vector<long> from0630to0700;
    for (size_t i = 0; i < rows.size(); ++i) {
        const double t = Stored(rows[i])["Time"].DateVal() * 24;
        if (t >= 6.5 - 1e-6 && t <= 7.0 + 1e-6)
            from0630to0700.push_back(long(i));
    }
    // An empty expectation would be met by a filter that selects nothing at all.
    ASSERT_FALSE(from0630to0700.empty());
    // Different filters must all hold, so records 0-5 at 1064 nm leave 1, 3 and 5, while values in
    // one list are alternatives. A range may run past the last row: 48-60 gives 48 and 49. A --to
    // with only a date includes that whole day.
    struct Case {
        std::vector<std::string> args;
        std::vector<long> rows;
    } cases[] = {
        {{"--records", "0,2-3,49"}, {0, 2, 3, 49}},
        {{"--records", "0-5", "--wavelength", "1064"}, {1, 3, 5}},
        {{"--records", "0-5", "--wavelength", "532,1064"}, {0, 1, 2, 3, 4, 5}},
        {{"--from", "2010-04-15T06:30", "--to", "2010-04-15T07:00:00"}, from0630to0700},
        {{"--from", "2010-04-16"}, {}},
        {{"--to", "2010-04-14"}, {}},
        {{"--to", "2010-04-15", "--records", "48-60"}, {48, 49}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(rowsOf(c.args), c.rows);
    }
    // The JSON object of a row.
    const ToolRun one = Results({"list", "--json", "--records", "1", results});
    const CJson j = CJson::Parse(Lines(one.out).at(0));
    EXPECT_EQ(j.Find("source")->text, "MS-0002");
    EXPECT_EQ(j.Find("wavelength_nm")->number, 1064);
    EXPECT_EQ(j.Find("reference_bin")->number, 600);
    EXPECT_EQ(j.Find("evaluation")->text, "Klett");
    EXPECT_EQ(j.Find("levels")->number, double(Stored(rows[1]).Levels()));
}

// Follows one output file through its life: created from three inputs, merged again without
// change, grown by forced duplicates, and left alone when an input is refused. The row count goes
// 24, 24, 31, 31, so the order of these steps matters.
TEST_F(ResultsToolTest, MergeOfParallelBatchRunsHoldsEveryRowOnceAndAddsNothingTwice)
{
    ORACLE_OR_SKIP(jettest::HaveMdbTools(), "mdbtools");
    ORACLE_OR_SKIP(jettest::HaveMdbReader(), "mdb-reader");
    // Three tasks run at once, as a cluster's array job splits a day: each
    // its share of the records, its own copy of the raw database (a run
    // holds its raw database exclusively) and its own results file.
    RAW_SAMPLE_OPTIONS day;
    day.records = 24;
    const std::string dayRaw = dir.File("MS1004#1.mdb");
    WriteRawSample(dayRaw, day);
    // The shares meet without overlap and differ in size, 7 + 8 + 9 = 24, so a lost or repeated
    // share shows in the totals.
    const char* const shares[] = {"0-6", "7-14", "15-23"};
    // The tasks run in the background of one subshell, and the wait inside its parentheses holds
    // the command until all have ended. A plain wait returns 0 even if a task failed, so it is the
    // row counts below that show whether each task saved its share.
    std::string parallel = "(";
    std::vector<std::string> parts;
    for (int t = 1; t <= 3; ++t) {
        const std::string raw = dir.File("task" + std::to_string(t) + "/MS1004#1.mdb");
        fs::create_directories(fs::path(raw).parent_path());
        fs::copy_file(dayRaw, raw);
        parts.push_back(dir.File("task-" + std::to_string(t) + ".mdb"));
        parallel += batchtest::ToolCommand({"--program-dir", dir.Path(), "--quiet", "--set", "nr=600", "--records",
                                            shares[t - 1], "--results", parts.back(), raw}) + " >/dev/null & ";
    }
    ASSERT_EQ(RunCommand(parallel + "wait)").status, 0);
    // Filled in the order in which the inputs are given to the merge, so that row i here is row i
    // of the merged file.
    std::vector<Row> expected;
    for (const std::string& p : parts) {
        const std::vector<Row> r = batchtest::ReadRows(p);
        ASSERT_FALSE(r.empty()) << p;
        expected.insert(expected.end(), r.begin(), r.end());
    }
    ASSERT_EQ(expected.size(), 7u + 8u + 9u);

    const std::string out = dir.File("season.mdb");
    std::vector<std::string> args = {"merge", out};
    args.insert(args.end(), parts.begin(), parts.end());
    const ToolRun first = Results(args);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, out + ": created, 0 rows before, 24 added, 0 already there\n");

    // Our engine: every column as the input row stored it, Local renumbered.
    const std::vector<Row> merged = batchtest::ReadRows(out);
    ASSERT_EQ(merged.size(), expected.size());
    // "Local" without its part after the last dot. The merge numbers the rows with three digits
    // behind it: row 7 ends in ".007" and row 12 in ".012".
    const std::string stem = Stored(expected[0])["Local"].TextVal().substr(0, Stored(expected[0])["Local"].TextVal().rfind('.'));
    for (size_t i = 0; i < merged.size(); ++i) {
        SCOPED_TRACE(i);
        for (const auto& [column, value] : expected[i]) {
            if (column == "TEXT_02")
                EXPECT_EQ(merged[i].at(column).TextVal(), stem + (i < 10 ? ".00" : ".0") + std::to_string(i));
            else
                EXPECT_TRUE(merged[i].at(column) == value) << column;
        }
    }
    // The General row of the first input.
    EXPECT_TRUE(batchtest::ReadRows(out, "General").at(0) == batchtest::ReadRows(parts[0], "General").at(0));

    // mdbtools and mdb-reader read the same rows, Local in sequence.
    for (const RunResult& r : {jettest::MdbJsonExport(out, "Specific"), jettest::MdbReaderExport(out, "Specific")}) {
        ASSERT_EQ(r.status, 0);
        const std::vector<CJson> lines = jettest::ParseLines(r.out);
        ASSERT_EQ(lines.size(), expected.size());
        // Equal names collapse in a set, so a size equal to the number of rows proves that every
        // "Local" is different.
        std::set<std::string> locals;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].Find("TEXT_02")->text, merged[i].at("TEXT_02").TextVal());
            EXPECT_EQ(lines[i].Find("TEXT_01")->text, expected[i].at("TEXT_01").TextVal());
            locals.insert(lines[i].Find("TEXT_02")->text);
        }
        EXPECT_EQ(locals.size(), expected.size());
    }

    // The same merge again adds nothing; with --allow-duplicates it does.
    const ToolRun again = Results(args);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, out + ": appended to, 24 rows before, 0 added, 24 already there\n");
    EXPECT_EQ(batchtest::ReadRows(out).size(), 24u);
    const ToolRun dup = Results({"merge", "--allow-duplicates", out, parts[0]});
    EXPECT_EQ(dup.out, out + ": appended to, 24 rows before, 7 added, 0 already there\n");
    const std::vector<Row> after = batchtest::ReadRows(out);
    ASSERT_EQ(after.size(), 31u);
    // Numbering carries on from the rows present: with 24 before and 7 added, the last index is
    // 30.
    EXPECT_EQ(after[30].at("TEXT_02").TextVal(), stem + ".030");

    // The filters choose the rows a merge takes: the 1064 nm rows of the
    // first task into a new file.
    const std::string only1064 = dir.File("only1064.mdb");
    const ToolRun filtered = Results({"merge", "--wavelength", "1064", only1064, parts[0]});
    ASSERT_EQ(filtered.status, 0) << filtered.err;
    // Collected in stored order and compared as whole vectors, so the filter must keep the order
    // of the rows as well as choose the right ones.
    std::vector<std::string> sources1064;
    for (const Row& r : batchtest::ReadRows(parts[0]))
        if (Stored(r)["Lambda"].FloatVal() == 1064.0f)
            sources1064.push_back(Stored(r)["Source"].TextVal());
    std::vector<std::string> merged1064;
    for (const Row& r : batchtest::ReadRows(only1064))
        merged1064.push_back(Stored(r)["Source"].TextVal());
    ASSERT_FALSE(sources1064.empty());
    EXPECT_EQ(merged1064, sources1064);

    // An input of another station is refused and adds nothing.
    RAW_SAMPLE_OPTIONS o;
    o.records = 2;
    const std::string raw = dir.File("MS1004#9.mdb");
    WriteRawSample(raw, o);
    const std::string other = dir.File("other.mdb");
    // The same kind of run with a different manager_location, so the input is a readable results
    // database and the difference in Location is what the merge reports.
    ASSERT_EQ(batchtest::RunTool({"--program-dir", dir.Path(), "--quiet", "--set", "nr=600", "--set",
                                  "manager_location=qq", "--results", other, raw}).status, 0);
    const ToolRun refused = Results({"merge", out, other});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("'" + other + "': its Location \"qq\" differs from"), std::string::npos) << refused.err;
    EXPECT_EQ(batchtest::ReadRows(out).size(), 31u);
}

// Exit status 2 stands for a command line that makes no sense and comes with the usage text;
// status 1 stands for a sensible command whose input or output failed.
TEST_F(ResultsToolTest, BadInputGetsAMessageAndNothingHalfWritten)
{
    const std::string results = SampleResults();
    const std::string damaged = dir.File("damaged.mdb");
    {
        const std::string bytes = ReadText(results);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the tool opens the file. The cut keeps the start of a real database and loses the
        // rest.
        std::ofstream(damaged, std::ios::binary) << bytes.substr(0, 5000);
    }
    const std::string text = dir.File("notes.txt");
    std::ofstream(text) << "no database\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{}, 2, "no command given"},
        {{"show", results}, 2, "unknown command 'show'"},
        {{"list"}, 2, "no results database given"},
        {{"list", "--csv", "x", results}, 2, "unknown option '--csv' for list"},
        {{"export", results}, 2, "export needs --csv OUT_FOLDER or --netcdf OUT.nc"},
        {{"export", "--long", "--netcdf", "x.nc", results}, 2, "--long needs --csv"},
        {{"list", "--records", "5-2", results}, 2, "--records: '5-2'"},
        {{"list", "--from", "2010-02-30", results}, 2, "--from: '2010-02-30' is not a date"},
        {{"list", "--wavelength", "green", results}, 2, "--wavelength: 'green'"},
        {{"export", "--utc-offset", "+25:00", "--netcdf", "x.nc", results}, 2, "--utc-offset: '+25:00'"},
        {{"merge", dir.File("out.mdb")}, 2, "merge needs OUT.mdb and at least one input"},
        {{"list", SamplePath()}, 1, "not a results database: table \"General\" lacks the column(s) TEXT_01 (FileName)"},
        {{"list", damaged}, 1, damaged},
        {{"list", text}, 1, text},
        {{"list", dir.File("missing.mdb")}, 1, "cannot open the file"},
        {{"export", "--csv", text, results}, 1, "'" + text + "': not a folder"},
        {{"export", "--csv", text + "/sub", results}, 1, "cannot create the folder"},
        {{"export", "--netcdf", dir.File("no/such/out.nc"), results}, 1, "cannot create the file"},
        {{"export", "--netcdf", dir.File("none.nc"), "--from", "2030-01-01", results}, 1, "no profile selected"},
        {{"merge", dir.File("fresh.mdb"), SamplePath()}, 1, "not created: no input could be read"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const ToolRun r = Results(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.status == 2) {
            EXPECT_NE(r.err.find("Usage: orv-results"), std::string::npos);
        }
    }
    // Both commands fail only after their output was named, so neither an export without profiles
    // nor a merge without readable input may leave a file behind.
    EXPECT_FALSE(fs::exists(dir.File("none.nc")));
    EXPECT_FALSE(fs::exists(dir.File("fresh.mdb")));

    // A disk that fills (here a file-size limit) during each export: a
    // message, and neither the output nor a temporary file is left.
    const std::string full = dir.File("full");
    // The folder holds nothing else, so finding it empty after each run proves that both the
    // output and any temporary file in it are gone.
    fs::create_directories(full);
    const std::pair<std::vector<std::string>, std::string> writes[] = {
        {{"export", "--netcdf", full + "/out.nc", results}, "'" + full + "/out.nc': cannot write a variable: NetCDF: HDF error (File too large)"},
        {{"export", "--csv", full, "--long", results}, "'" + full + "/profiles.csv': cannot write the file: File too large"},
    };
    for (const auto& [args, message] : writes) {
        SCOPED_TRACE(args[1]);
        // An ignored signal stays ignored across exec, so a write past the limit returns "File too
        // large" to the tool instead of killing it with SIGXFSZ. In POSIX's 512-byte blocks the
        // limit is 102400 bytes. The exec makes the status that of the tool itself.
        const ToolRun r = RunLine("trap '' XFSZ; ulimit -f 200; exec " + Command(ResultsTool(), args));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        // The text after << is evaluated only when the check fails, that is when the folder has an
        // entry to name.
        EXPECT_TRUE(fs::is_empty(full)) << fs::directory_iterator(full)->path();
    }
    // Help is not an error.
    const ToolRun help = Results({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: orv-results list", 0), 0u);
}

} // namespace
