#include "database/licel/LicelImport.h"

#include "base/StrFormat.h"
#include "database/CDaoFile.h"
#include "database/CRFieldCatalog.h"
#include "database/RawArrays.h"
#include "database/licel/LicelChannelName.h"
#include "database/licel/LicelSignal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

// Elastic channels are the harmonics of the Nd:YAG laser that Licel
// stations use; any other wavelength is taken for a Raman channel.
bool IsElastic(double wavelength)
{
    for (double l : {1064.0, 532.0, 355.0, 266.0})
        if (std::fabs(wavelength - l) <= 1.0)
            return true;
    return false;
}

// "Julian": the day of the year of a date value, 1 on 1 January at
// midnight, the time of day as its fraction:
//   J = date - date(1 January of its year) + 1
double DayOfYear(double date, const DateParts& p)
{
    DateParts jan1;
    jan1.year = p.year;
    jan1.month = 1;
    jan1.day = 1;
    return date - DateFromParts(jan1) + 1.0;
}

// One input file as the first pass saw it.
struct Input {
    std::string path;
    LICEL_FILE header;
    int records = 0;
};

// A day's part being written: the database under a temporary name until
// it is complete.
class PartWriter {
public:
    PartWriter(const LICEL_IMPORT_OPTIONS& o, const CRFieldCatalog& cat, std::string finalPath)
        : m_o(o), m_cat(cat), m_final(std::move(finalPath)), m_temp(m_final + ".part")
    {
    }
    ~PartWriter() { Abandon(); }

    void Append(const Input& in, const LICEL_FILE& f);
    // Writes "General", closes and renames; false with a message when the
    // part holds no row (nothing is left behind then).
    bool Finish(std::string& written);
    void Abandon();
    int Rows() const { return m_rows; }

private:
    void Create();
    void WriteRow(const Input& in, const LICEL_FILE& f, const LICEL_DATASET& d, int k);

    const LICEL_IMPORT_OPTIONS& m_o;
    const CRFieldCatalog& m_cat;
    std::string m_final, m_temp;
    CDaoFile m_db;
    bool m_open = false;
    int m_rows = 0;
    std::string m_location;
    double m_timePoint = 0;
};

void PartWriter::Create()
{
    std::error_code ec;
    fs::remove(m_temp, ec); // a leftover of an interrupted run
    m_db.CreateFile(m_temp);
    m_open = true;
    m_db.NewTable("General");
    for (int i = 0; i < m_cat.GetGeneralCount(); ++i)
        m_db.AddField(m_cat.GetGeneralColumnName(i), m_cat.GetGeneralType(i), m_cat.GetGeneralSize(i),
                      m_cat.GetGeneralAttributes(i));
    m_db.AppendTable();
    m_db.NewTable("Specific");
    for (int i = 0; i < m_cat.GetSpecificCount(); ++i) {
        short type = m_cat.GetSpecificType(i);
        if (type == 0)
            continue; // computed in the record table only
        if (type == dbTime)
            type = dbDate; // a time of day lives in a date column
        m_db.AddField(m_cat.GetSpecificColumnName(i), type, m_cat.GetSpecificSize(i),
                      m_cat.GetSpecificAttributes(i));
    }
    for (int i = 0; i < m_cat.GetArrayCount(); ++i)
        m_db.AddField(m_cat.GetArray(i).GetColumnName(), dbLongBinary, 0, dbVariableField);
    m_db.AppendTable();
    m_db.OpenTable("Specific");
}

void PartWriter::Append(const Input& in, const LICEL_FILE& f)
{
    if (!m_open)
        Create();
    if (m_rows == 0) {
        m_location = f.location;
        m_timePoint = f.startDate;
    }
    for (size_t k = 0; k < f.datasets.size(); ++k) {
        const LICEL_DATASET& d = f.datasets[k];
        if (d.active && (m_o.channels.Empty() || m_o.channels.Selects(d)))
            WriteRow(in, f, d, int(k));
    }
}

void PartWriter::WriteRow(const Input& in, const LICEL_FILE& f, const LICEL_DATASET& d, int k)
{
    auto col = [this](const char* key) { return m_cat.GetSpecificColumn(key); };
    const std::vector<float> signal = DatasetSignal(d);
    const BIN_WINDOW bg = BackgroundWindow(d.bins, m_o.backgroundBins);
    const double bckgr = WindowMean(signal, bg);
    const std::string base = fs::path(in.path).filename().string();

    m_db.AddNew();
    m_db.SetString(col("Local ID"), (m_o.station + "-" + base + "-" + d.descriptor).substr(0, 255));
    double v = f.startDate;
    m_db.SetDateTime(col("Date"), v, DATE_PART_DATE);
    v = f.startDate;
    m_db.SetDateTime(col("Time"), v, DATE_PART_TIME);
    v = f.startDate;
    m_db.SetDateTime(col("StartDateTime"), v, DATE_PART_ALL);
    v = f.stopDate;
    m_db.SetDateTime(col("StopDateTime"), v, DATE_PART_ALL);
    v = f.stopDate;
    m_db.SetDateTime(col("StopDate"), v, DATE_PART_DATE);
    v = f.stopDate;
    m_db.SetDateTime(col("Stop"), v, DATE_PART_TIME);
    m_db.SetFloat(col("Zenith"), static_cast<float>(f.zenith));
    m_db.SetFloat(col("Azimuth"), static_cast<float>(f.hasAzimuth ? f.azimuth : 0.0));
    m_db.SetFloat(col("Step"), static_cast<float>(d.binWidth));
    m_db.SetLong(col("Flashes"), d.shots);
    m_db.SetFloat(col("Lambda"), static_cast<float>(d.wavelength));
    m_db.SetShort(col("Polar"), d.PolarisationCode());
    m_db.SetFloat(col("BckGr"), static_cast<float>(bckgr));
    m_db.SetShort(col("N1"), 0);
    m_db.SetShort(col("N2"), static_cast<short>(d.bins - 1));
    m_db.SetFloat(col("Nonlinear"), 0.0f);
    m_db.SetFloat(col("Nonsync"), 1.0f);
    m_db.SetFloat(col("Sync"), 1.0f);
    m_db.SetString(col("Reg Number"), m_o.regMap.RegNumber(d, m_o.station));
    m_db.SetString(col("Board"), d.descriptor);
    m_db.SetString(col("Joined"), "");
    m_db.SetFloat(col("Julian"), static_cast<float>(DayOfYear(f.startDate, f.start)));
    m_db.SetFloat(col("Altitude"), static_cast<float>(f.altitude));
    m_db.SetFloat(col("Longitude"), static_cast<float>(f.longitude));
    m_db.SetFloat(col("Latitude"), static_cast<float>(f.latitude));
    m_db.SetString(col("Type"), IsElastic(d.wavelength) ? "Elastic" : "Raman");
    m_db.SetString(col("Mode"), d.photonCounting ? "Photon counting" : "Analog");
    m_db.SetVariant(col("IndBgd"), CVariant::Bool(false));
    m_db.SetShort(col("N3"), static_cast<short>(bg.first));
    m_db.SetShort(col("N4"), static_cast<short>(bg.last));
    m_db.SetFloat(col("AddBgd"), 0.0f);
    m_db.SetShort(col("N5"), 0);
    m_db.SetShort(col("N6"), 0);
    m_db.SetFloat(col("Aperture"), 0.0f);
    m_db.SetFloat(col("GenFlt"), 0.0f);
    m_db.SetFloat(col("LocFlt"), 0.0f);
    m_db.SetFloat(col("Energy"), 0.0f);
    m_db.SetVariant(col("Calibr"), CVariant::Bool(false));
    const std::string what =
        d.photonCounting ? StrFormat("photon counting, discriminator level %g", d.inputRange)
                         : StrFormat("analog, %d-bit ADC, input range %g V", d.adcBits, d.inputRange);
    m_db.SetString(col("Notes"),
                   StrFormat("Licel file %s (%s), dataset %d of %d: %s %s, laser %d, PMT %d V, bin shift %d.%d; "
                             "Data = %s per shot; BckGr = mean of bins %d ... %d",
                             base.c_str(), f.fileName.c_str(), k + 1, int(f.datasets.size()),
                             d.descriptor.c_str(), what.c_str(), d.laser, d.highVoltage, d.binShift,
                             d.binShiftDecimals, d.photonCounting ? "counts" : "mV", bg.first, bg.last));
    m_db.SetString(col("VP2"), "");
    m_db.SetVariant(col("Data"), CVariant::Bytes(PackFloats(signal)));
    m_db.Update();
    ++m_rows;
}

bool PartWriter::Finish(std::string& written)
{
    if (!m_open || m_rows == 0) {
        Abandon();
        return false;
    }
    m_db.OpenTable("General");
    m_db.AddNew();
    m_db.SetString(m_cat.GetGeneralColumn("FileName"), fs::path(m_final).filename().string());
    m_db.SetString(m_cat.GetGeneralColumn("Location"), m_location);
    m_db.SetString(m_cat.GetGeneralColumn("Manager"), "orv-licel");
    double tp = m_timePoint;
    m_db.SetDateTime(m_cat.GetGeneralColumn("TimePoint"), tp, DATE_PART_ALL);
    m_db.SetString(m_cat.GetGeneralColumn("System"), m_o.system);
    m_db.SetShort(m_cat.GetGeneralColumn("nRec"), static_cast<short>(m_rows));
    m_db.Update();
    m_db.Close();
    m_open = false;
    std::error_code ec;
    fs::rename(m_temp, m_final, ec);
    if (ec)
        throw CDaoException(m_temp + ": cannot be renamed to " + m_final + ": " + ec.message());
    written = m_final;
    return true;
}

void PartWriter::Abandon()
{
    if (m_open) {
        m_db.Close();
        m_open = false;
    }
    std::error_code ec;
    fs::remove(m_temp, ec);
}

// The Config_ID.xls check: the preparation takes a record's filter width
// from the sheet of the station, in the column of its registration number.
void CheckConfigWorkbook(const std::string& path, const std::string& station, const std::set<std::string>& regs,
                         std::vector<std::string>& warnings)
{
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        warnings.push_back(path + " not found: the station's sheet and filter widths cannot be checked");
        return;
    }
    try {
        CDaoFile book(true);
        if (!book.OpenFile(path)) {
            warnings.push_back(path + ": cannot be read; the station's sheet cannot be checked");
            return;
        }
        const std::string sheet = book.FindTable(station);
        if (sheet.empty()) {
            std::string names;
            for (int i = 0; i < book.GetTableCount(); ++i)
                names += (names.empty() ? "" : ", ") + book.GetTableName(i);
            warnings.push_back("station " + station + " has no sheet in " + path + " (sheets: " + names +
                               "): the program will prepare these records with the filter widths of the station "
                               "loaded before; add a sheet " + station + " with a column per Reg Number");
            return;
        }
        book.OpenTable(sheet);
        std::set<std::string> columns;
        for (int i = 1; i < book.GetFieldCount(); ++i) {
            CDaoFieldInfo info;
            book.GetFieldInfo(i, info);
            columns.insert(LicelUpper(info.m_strName));
        }
        for (const auto& r : regs)
            if (!columns.count(LicelUpper(r)))
                warnings.push_back("Reg Number " + r + " has no column in sheet " + station + " of " + path +
                                   ": its records keep the filter width of the record prepared before");
    } catch (const CDaoException& e) {
        warnings.push_back(std::string(e.what()) + " (the station's sheet cannot be checked)");
    }
}

} // namespace

// ---- names

std::string LicelDatabaseName(const std::string& station, const DateParts& day, int part)
{
    return StrFormat("%s%02d%02d#%02d_%02d.mdb", station.c_str(), day.year % 100, day.month, day.day, part);
}

bool IsStationCode(const std::string& s)
{
    return s.size() == 2 && std::isalnum(static_cast<unsigned char>(s[0])) &&
           std::isalnum(static_cast<unsigned char>(s[1])) && static_cast<unsigned char>(s[0]) < 0x80 &&
           static_cast<unsigned char>(s[1]) < 0x80;
}

// ---- the import

LICEL_IMPORT_RESULT ImportLicelFiles(const std::vector<std::string>& files, const LICEL_IMPORT_OPTIONS& o)
{
    LICEL_IMPORT_RESULT result;
    if (!IsStationCode(o.station)) {
        result.errors.push_back("station code \"" + o.station + "\" is not two letters or digits");
        return result;
    }
    const int perFile = std::clamp(o.maxRecordsPerFile, 1, kLicelMaxRecordsPerFile);
    std::error_code ec;
    // Only the output folder itself is made: a missing parent is more often
    // a mistyped path than a wish for a new tree of folders.
    if (!fs::is_directory(o.outFolder, ec)) {
        fs::path folder = fs::path(o.outFolder);
        if (!folder.has_filename())
            folder = folder.parent_path(); // "out/" names the folder "out"
        const fs::path parent = folder.parent_path().empty() ? fs::path(".") : folder.parent_path();
        if (!fs::is_directory(parent, ec)) {
            result.errors.push_back(o.outFolder + ": the output folder cannot be created: its parent folder " +
                                    parent.string() + " does not exist");
            return result;
        }
        std::error_code made;
        fs::create_directory(folder, made);
        if (!fs::is_directory(o.outFolder, ec)) {
            result.errors.push_back(o.outFolder + ": the output folder cannot be created" +
                                    (made ? ": " + made.message() : std::string()));
            return result;
        }
    }

    // Pass 1: the headers, to order the files in time and size the parts.
    std::vector<Input> inputs;
    std::set<std::string> seen, regs, warned;
    for (const std::string& path : files) {
        const std::string key = fs::weakly_canonical(path, ec).string();
        if (!seen.insert(ec ? path : key).second) {
            result.warnings.push_back(path + ": given twice, imported once");
            continue;
        }
        Input in;
        in.path = path;
        std::string error;
        if (!ReadLicelHeader(path, in.header, error)) {
            result.errors.push_back(error);
            continue;
        }
        bool bad = false;
        for (const LICEL_DATASET& d : in.header.datasets) {
            if (!d.active || !(o.channels.Empty() || o.channels.Selects(d)))
                continue;
            if (d.bins > 32768) {
                result.errors.push_back(StrFormat("%s: dataset %s has %d bins; a raw database holds at most 32768 "
                                                  "(N2 is a 16-bit field)",
                                                  path.c_str(), d.descriptor.c_str(), d.bins));
                bad = true;
                break;
            }
            ++in.records;
            regs.insert(o.regMap.RegNumber(d, o.station));
            if ((d.wavelength < 150 || d.wavelength > 2500) && warned.insert(d.Label()).second)
                result.warnings.push_back(StrFormat("%s: dataset %s: wavelength %g nm is outside 150 ... 2500 nm "
                                                    "(kept as written)",
                                                    path.c_str(), d.descriptor.c_str(), d.wavelength));
        }
        if (bad)
            continue;
        if (in.records == 0) {
            result.warnings.push_back(path + ": no active dataset is selected; nothing imported");
            continue;
        }
        inputs.push_back(std::move(in));
    }
    for (const std::string& t : o.channels.Unused())
        result.warnings.push_back("channel " + t + " matched no dataset");
    if (!o.configWorkbook.empty() && !inputs.empty())
        CheckConfigWorkbook(o.configWorkbook, o.station, regs, result.warnings);

    std::stable_sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) {
        if (a.header.startDate != b.header.startDate)
            return a.header.startDate < b.header.startDate;
        return a.path < b.path;
    });

    // Pass 2: day by day, part by part.
    const CRFieldCatalog cat;
    size_t i = 0;
    while (i < inputs.size()) {
        const DateParts day = inputs[i].header.start;
        size_t end = i;
        while (end < inputs.size() && inputs[end].header.start.year == day.year &&
               inputs[end].header.start.month == day.month && inputs[end].header.start.day == day.day)
            ++end;
        int part = 0;
        while (i < end) {
            // The part's files: as many as fit below the record limit.
            size_t stop = i;
            int count = 0;
            while (stop < end && count + inputs[stop].records <= perFile)
                count += inputs[stop++].records;
            // A file's datasets stay together: one file more than the
            // limit given (never more than the database limit, which is
            // above any file's dataset count) makes a part of its own.
            if (stop == i) {
                if (warned.insert("limit").second)
                    result.warnings.push_back(StrFormat("%s has %d selected datasets, more than the %d records a "
                                                        "part may hold: such a file makes a part of its own",
                                                        inputs[i].path.c_str(), inputs[i].records, perFile));
                ++stop;
            }
            // The next free name of the day; existing databases are kept.
            std::string path;
            do
                path = (fs::path(o.outFolder) / LicelDatabaseName(o.station, day, ++part)).string();
            while (fs::exists(path, ec));
            try {
                PartWriter w(o, cat, path);
                int imported = 0;
                for (size_t k = i; k < stop; ++k) {
                    LICEL_FILE f;
                    std::string error;
                    if (!ReadLicelFile(inputs[k].path, f, error)) {
                        result.errors.push_back(error);
                        continue;
                    }
                    // The whole file must still be what its header said in pass 1.
                    int selected = 0;
                    bool fits = true;
                    for (const LICEL_DATASET& d : f.datasets)
                        if (d.active && (o.channels.Empty() || o.channels.Selects(d))) {
                            ++selected;
                            fits = fits && d.bins <= 32768;
                        }
                    if (!fits || selected != inputs[k].records) {
                        result.errors.push_back(inputs[k].path + ": the file changed while it was imported");
                        continue;
                    }
                    w.Append(inputs[k], f);
                    ++imported;
                }
                std::string written;
                const int rows = w.Rows();
                if (w.Finish(written)) {
                    result.written.push_back(written);
                    result.records += rows;
                    result.filesImported += imported;
                } else
                    --part; // nothing written: the name stays free
            } catch (const CDaoException& e) {
                result.errors.push_back(path + ": not written: " + e.what());
            }
            i = stop;
        }
    }
    return result;
}
