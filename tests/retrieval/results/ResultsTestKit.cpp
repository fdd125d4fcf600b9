/*
 * Makes both ends of a results comparison: the input that gets saved and the row text that must
 * come out. WriteRawDatabase turns RAW_RECORD values into a closed raw database, MakeEntry
 * computes an entry from a seed, and IntervalOf, Floats and IsoDate reshape the same numbers for
 * JsonRow, which gathers the expected fields into one JSON object. Nothing is random or kept
 * between calls, so equal arguments give equal entries and a test can rebuild an entry instead of
 * storing it.
 */
#include "tests/retrieval/results/ResultsTestKit.h"

#include "base/DateValue.h"
#include "base/StrFormat.h"
#include "database/CDaoFile.h"
#include "database/CRFieldCatalog.h"
#include "tools/orv-mdb/CJson.h"

#include <cstring>

namespace resultstest {

double Date(int year, int month, int day, int hour, int minute, int second)
{
    DateParts p;
    p.year = year;
    p.month = month;
    p.day = day;
    p.hour = hour;
    p.minute = minute;
    p.second = second;
    return DateFromParts(p);
}

std::string IsoDate(double value)
{
    const DateParts p = DateToParts(value);
    return StrFormat("%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

std::vector<uint8_t> Floats(const std::vector<double>& values)
{
    std::vector<uint8_t> out;
    for (double v : values) {
        const float f = static_cast<float>(v);
        uint32_t bits;
        // Copies the bit pattern; a cast to an integer would convert the number instead.
        std::memcpy(&bits, &f, 4);
        // Shifting takes the low byte first whatever the machine's byte order: 1.0 has the bits
        // 0x3F800000 and is appended as 00 00 80 3F.
        for (int k = 0; k < 4; ++k)
            out.push_back(uint8_t(bits >> (8 * k)));
    }
    return out;
}

// Both tables are defined first and filled afterwards. The file is closed at the end so that a
// test can open it on its own.
void WriteRawDatabase(const std::string& path, const std::vector<RAW_RECORD>& records, const std::string& omitColumn)
{
    const CRFieldCatalog cat;
    CDaoFile db;
    db.CreateFile(path);
    db.NewTable("General");
    for (int i = 0; i < cat.GetGeneralCount(); ++i)
        db.AddField(cat.GetGeneralColumnName(i), cat.GetGeneralType(i), cat.GetGeneralSize(i),
                    cat.GetGeneralAttributes(i));
    db.AppendTable();
    db.NewTable("Specific");
    // Catalogue entries of type 0 get no column. The omitted column is left out here and again by
    // the set filter below, since the rows would otherwise write to a field that was never
    // defined.
    for (int i = 0; i < cat.GetSpecificCount(); ++i)
        if (cat.GetSpecificType(i) != 0 && cat.GetSpecificColumnName(i) != omitColumn)
            db.AddField(cat.GetSpecificColumnName(i), cat.GetSpecificType(i), cat.GetSpecificSize(i),
                        cat.GetSpecificAttributes(i));
    for (int i = 0; i < cat.GetArrayCount(); ++i)
        db.AddField(cat.GetArray(i).GetColumnName(), dbLongBinary, 0, dbVariableField);
    db.AppendTable();

    db.OpenTable("General");
    db.AddNew();
    db.SetString("FileName", "MS1004#15.mdb");
    db.SetString("Location", "Test Hill");
    db.SetString("Manager", "Tester");
    double tp = Date(2010, 4, 15);
    db.SetDateTime("TimePoint", tp, DATE_PART_ALL);
    db.SetString("System", "Test lidar");
    db.SetShort("nRecords", short(records.size()));
    db.Update();

    db.OpenTable("Specific");
    // Every write to a "Specific" row goes through this filter, so the row code needs no branch
    // for the omitted column.
    auto set = [&](const char* column, auto&& write) {
        if (omitColumn != column)
            write(std::string(column));
    };
    for (const RAW_RECORD& r : records) {
        db.AddNew();
        set("IDLocal", [&](const std::string& c) { db.SetString(c, r.localId); });
        // Whole date values in the date and the time columns: the writer
        // must cut them to their parts.
        for (const char* c : {"StartDate", "StartTime", "StartDateTime"})
            set(c, [&](const std::string& col) { double v = r.start; db.SetDateTime(col, v, DATE_PART_ALL); });
        for (const char* c : {"StopDate", "StopTime", "StopDateTime"})
            set(c, [&](const std::string& col) { double v = r.stop; db.SetDateTime(col, v, DATE_PART_ALL); });
        set("Mode", [&](const std::string& c) { db.SetString(c, r.mode); });
        set("Polarization", [&](const std::string& c) { db.SetShort(c, r.polar); });
        set("Azimuth", [&](const std::string& c) { db.SetFloat(c, r.azimuth); });
        set("StartJulianDay", [&](const std::string& c) { db.SetFloat(c, r.julian); });
        set("Longitude", [&](const std::string& c) { db.SetFloat(c, r.longitude); });
        set("Latitude", [&](const std::string& c) { db.SetFloat(c, r.latitude); });
        // Values the results row must not take from the raw row (it takes
        // them from the entry's block): deliberately different.
        set("Zenith", [&](const std::string& c) { db.SetFloat(c, 77.0f); });
        set("Step", [&](const std::string& c) { db.SetFloat(c, 99.0f); });
        set("Wavelength", [&](const std::string& c) { db.SetFloat(c, 1.0f); });
        set("Accumulation", [&](const std::string& c) { db.SetLong(c, 1); });
        set("Altitude", [&](const std::string& c) { db.SetFloat(c, -5.0f); });
        set("VP1", [&](const std::string& c) { db.SetString(c, ""); });
        set("Comments", [&](const std::string& c) { db.SetString(c, "raw comment, not the entry's notes"); });
        db.Update();
    }
    db.Close();
}

// Only the seed varies the parameters. Calibrated, Joined and the notes are not set here; a test
// that needs them sets them afterwards.
_PARAM_ENTRY MakeEntry(int record, int n1, int n2, int left, int right, int seed)
{
    _PARAM_ENTRY e;
    _PARAM& p = e.param;
    p.N1 = n1;
    p.N2 = n2;
    p.Left = left;
    p.Right = right;
    const double s = seed;
    p.Step = 7.5 + s / 8;
    // 532.1 has no exact single precision form, so a comparison shows whether the value was
    // rounded to float.
    p.Lambda = 532.1 + s;
    p.Zenith = 0.3 + s / 10;
    p.Altitude = 200.7 + s;
    // Above 32767 from seed 0 on, so a signed 16-bit column could not hold it: seed 2 gives 62002.
    p.Flashes = 60000 + seed * 1001;
    p.RD1 = left + 10 + seed;
    p.RD2 = left + 20 + seed;
    p.RG1 = 1 + seed;
    p.RG2 = 2 + seed;
    p.RG3 = 3 + seed;
    p.PD = left + 30 + seed;
    p.PG = 4 + seed;
    p.nr = right - 5 - seed;
    p.p = 50.1 + s;
    p.teta = 5.3 + s / 3;
    p.br = 1.1e-7 * (1 + s);
    p.dbr = 2.2e-8 * (1 + s);
    p.fi = 0.013 + s / 100;
    p.Integral = 0.0123456789 * (1 + s);
    // With a negative value the expected row uses p and br. A test that wants CalLidarRatio and
    // CalBackscatter instead sets CalTau to 0 or more.
    p.CalTau = -1;
    p.CalBackscatter = 3.3e-7 * (1 + s);
    p.CalLidarRatio = 61.7 + s;
    e.nRecord = record;
    e.nGridRow = record + 1;
    e.bProcessed = 1;
    e.nVersion = 3;
    // Both ends count: 50 ... 300 gives 251 values, and index 0 is bin N1. n2 must not be less
    // than n1, as a negative count would become a huge size_t. Left and Right play no part, so an
    // interval outside the arrays can be made on purpose.
    const size_t n = size_t(n2 - n1 + 1);
    e.backscatter.resize(n);
    e.error.resize(n);
    e.lidarRatio.resize(n);
    for (size_t i = 0; i < n; ++i) {
        e.backscatter[i] = 1.0e-6 * (1 + double(i) / 3.0 + s);
        // Repeats every 7 bins. Within one seed the factor stays below 2 + s, so the errors of
        // different whole seeds do not overlap.
        e.error[i] = 1.0e-8 * (1 + double(i % 7) / 7.0 + s);
        e.lidarRatio[i] = 20.0 + double(i) / 10.0 + s;
    }
    return e;
}

std::vector<double> IntervalOf(const _PARAM_ENTRY& e, const std::vector<double>& perBin)
{
    // Arrays start at bin N1, so with N1 = 50 the interval 100 ... 102 begins at index 50 and
    // takes 3 values. Nothing is checked: Left ... Right must lie inside the array.
    const size_t first = size_t(e.param.Left - e.param.N1);
    return std::vector<double>(perBin.begin() + long(first), perBin.begin() + long(first) + (e.param.Right - e.param.Left + 1));
}

void JsonRow::Add(const std::string& column, const std::string& json)
{
    // The json argument must already be encoded; only the column name is quoted here. The comma
    // goes before each field but the first, so Line() needs no trimming.
    if (!m_body.empty())
        m_body += ",";
    m_body += CJson::Quote(column) + ":" + json;
}

JsonRow& JsonRow::Text(const std::string& column, const std::string& value)
{
    Add(column, CJson::Quote(value));
    return *this;
}

JsonRow& JsonRow::Number(const std::string& column, double value)
{
    // 17 significant digits bring a double back unchanged when parsed. The value must be finite,
    // because JSON has no text for infinity or NaN.
    Add(column, StrFormat("%.17g", value));
    return *this;
}

JsonRow& JsonRow::Date(const std::string& column, double value)
{
    Add(column, CJson::Quote(IsoDate(value)));
    return *this;
}

JsonRow& JsonRow::Binary(const std::string& column, const std::vector<uint8_t>& bytes)
{
    Add(column, "{\"$binary\":" + CJson::Quote(CJson::Base64(bytes)) + "}");
    return *this;
}

} // namespace resultstest
