/*
 * Turns Licel raw files into databases, one or more per day. ImportLicelFiles reads the headers
 * first, to select datasets and sort the files in time, then reads the files whole, corrects the
 * selected datasets and adds them to one open Group per descriptor. A closed group becomes an
 * OutRecord, is glued to its partner where asked, and goes to the PartWriter of the day on which
 * its first file starts. Groups, records and parts name their files by index into the sorted
 * inputs, so that vector must keep its order once sorted.
 */
#include "database/licel/LicelImport.h"

#include "base/StrFormat.h"
#include "database/CDaoFile.h"
#include "database/CRFieldCatalog.h"
#include "database/RawArrays.h"
#include "database/licel/LicelChannelName.h"
#include "database/licel/LicelBinShift.h"
#include "database/licel/LicelDarkCurrent.h"
#include "database/licel/LicelDeadTime.h"
#include "database/licel/LicelSignal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace {

// Elastic channels are the harmonics of the Nd:YAG laser that Licel
// stations use; any other wavelength is taken for a Raman channel.
bool IsElastic(double wavelength)
{
    // The tolerance of 1 nm takes 354.7 for 355, while 387 is Raman. A wavelength kept as written,
    // such as 53200, matches no line and counts as Raman too.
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
    // Noon on 2 January lies 1.5 days after the start of the year and gives 2.5.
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
    // Number of selected datasets found in the header. The second pass compares its own count with
    // it, to notice a file that changed in between.
    int records = 0;
};

// A record about to be written: one dataset, the mean of several, or a
// glued pair.
struct OutRecord {
    LICEL_DATASET settings;        // of the (first) dataset, raw empty
    // Indices into the sorted inputs. The first file gives a row its start time, position and
    // angles, the last one only its stop time.
    size_t firstInput = 0, lastInput = 0;
    int datasetIndex = 0;          // in its first file, for the order
    std::string localId, board, mode, reg, notes;
    long long flashes = 0;
    std::vector<float> signal;
    std::vector<size_t> inputs;    // the files it holds
};

// A day's part being written: the database under a temporary name until
// it is complete.
class PartWriter {
public:
    // m_temp is built from m_final, so m_final has to stay declared before it. No file is touched
    // here: the database is made by the first Append.
    PartWriter(const LICEL_IMPORT_OPTIONS& o, const CRFieldCatalog& cat, std::string finalPath)
        : m_o(o), m_cat(cat), m_final(std::move(finalPath)), m_temp(m_final + ".part")
    {
    }
    // Removes the temporary file of a part that was not finished. After a successful Finish that
    // name no longer exists, and the removal does nothing.
    ~PartWriter() { Abandon(); }

    void Append(const OutRecord& r, const std::vector<Input>& inputs);
    // Writes "General", closes and renames; false with a message when the
    // part holds no row (nothing is left behind then).
    bool Finish(std::string& written);
    void Abandon();
    int Rows() const { return m_rows; }
    // Indices of the input files with data in this part; as a set, it holds a file once however
    // many of its datasets were written.
    const std::set<size_t>& Files() const { return m_files; }

private:
    void Create();

    // Held by reference: the options and the catalogue must outlive the writer.
    const LICEL_IMPORT_OPTIONS& m_o;
    const CRFieldCatalog& m_cat;
    std::string m_final, m_temp;
    CDaoFile m_db;
    bool m_open = false;
    int m_rows = 0;
    // Taken from the first row appended and kept until Finish writes them to "General".
    std::string m_location;
    double m_timePoint = 0;
    std::set<size_t> m_files;
};

void PartWriter::Create()
{
    std::error_code ec;
    fs::remove(m_temp, ec); // a leftover of an interrupted run
    m_db.CreateFile(m_temp);
    m_open = true;
    // The part appears under its name only by the rename: no sync per row,
    // one sync before the rename (in Finish).
    m_db.DeferSyncs(true);
    // Fields are added to a table between NewTable and AppendTable. The columns come from the
    // catalogue, the same source Append asks for the column names, so the two cannot drift apart.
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
    // Left open, so that Append can add rows without opening the table again.
    m_db.OpenTable("Specific");
}

void PartWriter::Append(const OutRecord& r, const std::vector<Input>& inputs)
{
    if (!m_open)
        Create();
    const LICEL_FILE& f = inputs[r.firstInput].header;
    const LICEL_FILE& last = inputs[r.lastInput].header;
    if (m_rows == 0) {
        m_location = f.location;
        m_timePoint = f.startDate;
    }
    const LICEL_DATASET& d = r.settings;
    auto col = [this](const char* key) { return m_cat.GetSpecificColumn(key); };
    const int n = int(r.signal.size());
    // The window is taken in the profile as stored, after any bin shift, so N3, N4 and the range
    // in Notes refer to the bins in Data.
    const BIN_WINDOW bg = BackgroundWindow(n, m_o.backgroundBins);
    const double bckgr = WindowMean(r.signal, bg);

    m_db.AddNew();
    m_db.SetString(col("Local ID"), r.localId.substr(0, 255));
    // Start columns come from the first file, stop columns from the last. v is set anew before
    // each call, so no column depends on what the call before it left there.
    double v = f.startDate;
    m_db.SetDateTime(col("Date"), v, DATE_PART_DATE);
    v = f.startDate;
    m_db.SetDateTime(col("Time"), v, DATE_PART_TIME);
    v = f.startDate;
    m_db.SetDateTime(col("StartDateTime"), v, DATE_PART_ALL);
    v = last.stopDate;
    m_db.SetDateTime(col("StopDateTime"), v, DATE_PART_ALL);
    v = last.stopDate;
    m_db.SetDateTime(col("StopDate"), v, DATE_PART_DATE);
    v = last.stopDate;
    m_db.SetDateTime(col("Stop"), v, DATE_PART_TIME);
    m_db.SetFloat(col("Zenith"), static_cast<float>(f.zenith));
    m_db.SetFloat(col("Azimuth"), static_cast<float>(f.hasAzimuth ? f.azimuth : 0.0));
    m_db.SetFloat(col("Step"), static_cast<float>(d.binWidth));
    // The sum of shots is 64 bits wide, the value written 32: a larger sum is held at 2147483647
    // instead of wrapping to a negative number.
    m_db.SetLong(col("Flashes"), static_cast<long>(std::min<long long>(r.flashes, 2147483647LL)));
    m_db.SetFloat(col("Lambda"), static_cast<float>(d.wavelength));
    m_db.SetShort(col("Polar"), d.PolarisationCode());
    m_db.SetFloat(col("BckGr"), static_cast<float>(bckgr));
    m_db.SetShort(col("N1"), 0);
    // Index of the last bin. 32768 bins give 32767, the largest value of a short, which is why
    // ImportLicelFiles refuses longer datasets.
    m_db.SetShort(col("N2"), static_cast<short>(n - 1));
    m_db.SetFloat(col("Nonlinear"), 0.0f);
    m_db.SetFloat(col("Nonsync"), 1.0f);
    m_db.SetFloat(col("Sync"), 1.0f);
    m_db.SetString(col("Reg Number"), r.reg);
    m_db.SetString(col("Board"), r.board);
    m_db.SetString(col("Joined"), "");
    m_db.SetFloat(col("Julian"), static_cast<float>(DayOfYear(f.startDate, f.start)));
    m_db.SetFloat(col("Altitude"), static_cast<float>(f.altitude));
    m_db.SetFloat(col("Longitude"), static_cast<float>(f.longitude));
    m_db.SetFloat(col("Latitude"), static_cast<float>(f.latitude));
    m_db.SetString(col("Type"), IsElastic(d.wavelength) ? "Elastic" : "Raman");
    m_db.SetString(col("Mode"), r.mode);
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
    m_db.SetString(col("Notes"), r.notes + StrFormat("; BckGr = mean of bins %d ... %d", bg.first, bg.last));
    m_db.SetString(col("VP2"), "");
    m_db.SetVariant(col("Data"), CVariant::Bytes(PackFloats(r.signal)));
    m_db.Update();
    // Counted after Update has returned, so a row whose writing throws appears neither in Rows nor
    // in Files.
    ++m_rows;
    m_files.insert(r.inputs.begin(), r.inputs.end());
}

bool PartWriter::Finish(std::string& written)
{
    // A part without rows gives false and leaves written as it was; Abandon clears away whatever
    // there was of it.
    if (!m_open || m_rows == 0) {
        Abandon();
        return false;
    }
    // From here on "General" is the open table, so no record can be appended any more.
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
    m_db.Sync();
    m_db.Close();
    // Cleared before the rename: if that fails and throws, the destructor's Abandon does not close
    // the database a second time and just deletes the temporary file.
    m_open = false;
    std::error_code ec;
    fs::rename(m_temp, m_final, ec);
    if (ec)
        throw CDaoException(m_temp + ": cannot be renamed to " + m_final + ": " + ec.message());
    written = m_final;
    return true;
}

// May be called more than once: m_open guards the close, and with an error code a missing file is
// no failure. The database is closed first because some systems refuse to delete an open file.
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
    // Whatever is found out here ends as a warning. The import goes on with a workbook that is
    // missing, unreadable or incomplete.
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
        // Field 0 is passed over, so a Reg Number equal to the heading of the first column still
        // counts as missing.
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
    // Station "ab", 5 March 2024 and part 1 give "ab2403#05_01.mdb". The widths are minimums: part
    // 100 is written with three digits.
    return StrFormat("%s%02d%02d#%02d_%02d.mdb", station.c_str(), day.year % 100, day.month, day.day, part);
}

bool IsStationCode(const std::string& s)
{
    // The code becomes part of file names, so just ASCII letters and digits pass. The casts are
    // needed because isalnum is undefined for negative char values, and the limit 0x80 shuts out
    // letters that a locale might add.
    return s.size() == 2 && std::isalnum(static_cast<unsigned char>(s[0])) &&
           std::isalnum(static_cast<unsigned char>(s[1])) && static_cast<unsigned char>(s[0]) < 0x80 &&
           static_cast<unsigned char>(s[1]) < 0x80;
}

// ---- the corrections of one dataset, and records of several

namespace {

bool Selected(const LICEL_IMPORT_OPTIONS& o, const LICEL_DATASET& d)
{
    // Both passes and the dark-current files use this one test. The second pass relies on it
    // giving the same answer for the same dataset, since it compares the number selected with that
    // of the first.
    return d.active && (o.channels.Empty() || o.channels.Selects(d));
}

// The dead time of a photon-counting dataset: the map's, else the run's.
double DeadTimeOf(const LICEL_IMPORT_OPTIONS& o, const LICEL_DATASET& d)
{
    // In seconds; 0 stands for no correction, which is what analog datasets get.
    if (!d.photonCounting)
        return 0.0;
    // A map value of 0 or less falls back to the run's dead time, so an entry of 0 does not exempt
    // a channel from the correction.
    const double t = o.regMap.DeadTime(d);
    return t > 0 ? t : o.deadTime;
}

// Datasets that may share a record: the same channel recorded the same way.
bool SameRecordSettings(const LICEL_DATASET& a, const LICEL_DATASET& b)
{
    // Stricter than the test for dark profiles, which uses SameChannelSettings alone: profiles
    // with another bin shift, PMT voltage or laser must not be averaged. Comparing the shifts
    // exactly is enough, as both are read from header text.
    return SameChannelSettings(a, b) && a.binShiftValue == b.binShiftValue && a.highVoltage == b.highVoltage &&
           a.laser == b.laser;
}

// One dataset after dead time, dark current and bin shift.
struct Prepared {
    LICEL_DATASET settings;        // raw empty
    int index = 0;                 // in its file
    std::vector<float> signal;
    DEAD_TIME_REPORT deadTime;     // bins as stored (after the shift)
    // Dead time used, in seconds; CorrectionNotes takes a value above 0 as the sign that a
    // correction was made.
    double tau = 0;
    bool dark = false;
    int darkDatasets = 0;
    long long darkShots = 0;
    std::string shiftNote;
};

// An open record of one channel.
struct Group {
    // Settings of the dataset that opened the group; later datasets are compared with these before
    // they join.
    LICEL_DATASET settings;
    int index = 0;
    size_t firstInput = 0, lastInput = 0;
    // Index of the averaging window the group belongs to; it stays 0 and plays no part under the
    // other averaging rules.
    long long window = 0;
    SHOT_WEIGHTED_SUM sum;
    // Files in the order they were added. Gluing requires an analog and a photon-counting group to
    // have equal lists.
    std::vector<size_t> inputs;
    Prepared first;                // the corrections, as the first dataset had them (signal empty)
    // Range covering the bins beyond dead-time correction in all datasets of the group, in bins of
    // the stored profile; -1 while there are none.
    int beyondFirst = -1, beyondLast = -1;
};

std::string Range(int first, int last, double step)
{
    // Distances are bin index times step: bins 10 ... 20 of 7.5 m read "75 ... 150 m".
    return StrFormat("bins %d ... %d, %.0f ... %.0f m", first, last, first * step, last * step);
}

// The record's text: what it holds, then each correction.
std::string CorrectionNotes(const LICEL_IMPORT_OPTIONS& o, const Group& g)
{
    // The text is appended to a description that MakeRecord has already begun, hence the "; " in
    // front of each piece.
    const LICEL_DATASET& d = g.settings;
    std::string t;
    if (d.photonCounting) {
        if (g.first.tau > 0)
            t += StrFormat("; dead time %g ns corrected: N = M / (1 - M tau / dt), dt = %g ns", g.first.tau * 1e9,
                           BinTimeSeconds(d.binWidth) * 1e9);
        else
            t += "; no dead-time correction (no dead time given for this channel)";
        // ImportLicelFiles searches the finished Notes for "beyond dead-time" to count such
        // records. Changing this wording means changing the search as well, or the closing warning
        // disappears.
        if (g.beyondFirst >= 0)
            t += "; beyond dead-time correction (M tau / dt >= 0.5, values as the model gives them) in " +
                 Range(g.beyondFirst, g.beyondLast, d.binWidth) + ": set Left above it";
    }
    // Without dark paths the Notes are silent about dark current; with them, a channel that got no
    // correction says so.
    if (!o.darkPaths.empty()) {
        if (g.first.dark)
            t += StrFormat("; dark current subtracted: mean of %d dark datasets, %lld shots", g.first.darkDatasets,
                           g.first.darkShots);
        else
            t += "; no dark current subtracted (no dark dataset of " + d.descriptor + ")";
    }
    t += "; " + g.first.shiftNote;
    return t;
}

std::string Describe(const LICEL_DATASET& d)
{
    const std::string what =
        d.photonCounting ? StrFormat("photon counting, discriminator level %g", d.inputRange)
                         : StrFormat("analog, %d-bit ADC, input range %g V", d.adcBits, d.inputRange);
    return StrFormat("%s %s, laser %d, PMT %d V, bin shift %d.%d", d.descriptor.c_str(), what.c_str(), d.laser,
                     d.highVoltage, d.binShift, d.binShiftDecimals);
}

// The record of a closed group.
OutRecord MakeRecord(const LICEL_IMPORT_OPTIONS& o, const std::vector<Input>& inputs, const Group& g)
{
    OutRecord r;
    r.settings = g.settings;
    r.firstInput = g.firstInput;
    r.lastInput = g.lastInput;
    r.datasetIndex = g.index;
    r.inputs = g.inputs;
    r.board = g.settings.descriptor;
    r.mode = g.settings.photonCounting ? "Photon counting" : "Analog";
    // Looked up from the settings of the first dataset, which hold for the whole group because
    // datasets with other settings never join it.
    r.reg = o.regMap.RegNumber(g.settings, o.station);
    r.flashes = g.sum.shots;
    r.signal = MeanPerShot(g.sum);
    const std::string base = fs::path(inputs[g.firstInput].path).filename().string();
    const LICEL_FILE& f = inputs[g.firstInput].header;
    // Without averaging a record is one dataset, and file name and descriptor identify it.
    // Otherwise the number of datasets is added: station "ab", first file "f1", descriptor "BT0"
    // and 10 datasets give "ab-f1-BT0-10".
    if (o.average.kind == AVERAGE_RULE::None) {
        r.localId = o.station + "-" + base + "-" + r.board;
        r.notes = StrFormat("Licel file %s (%s), dataset %d of %d: %s", base.c_str(), f.fileName.c_str(),
                            g.index + 1, int(f.datasets.size()), Describe(g.settings).c_str());
    } else {
        r.localId = StrFormat("%s-%s-%s-%d", o.station.c_str(), base.c_str(), r.board.c_str(), g.sum.datasets);
        std::string names;
        for (size_t k : g.inputs)
            names += (names.empty() ? "" : ", ") + fs::path(inputs[k].path).filename().string();
        r.notes = StrFormat("mean per shot of %d datasets, %lld shots, of %s: files %s", g.sum.datasets,
                            g.sum.shots, Describe(g.settings).c_str(), names.c_str());
    }
    r.notes += CorrectionNotes(o, g);
    r.notes += g.settings.photonCounting ? "; Data = counts per shot" : "; Data = mV per shot";
    return r;
}

// The glued record of an analog and a photon-counting record of one
// channel, or false (why says why) when the fit is refused.
bool GlueRecords(const LICEL_IMPORT_OPTIONS& o, const OutRecord& an, const OutRecord& pc, OutRecord& out,
                 std::string& why)
{
    const double dt = BinTimeSeconds(pc.settings.binWidth);
    // The photon-counting signal has been corrected for dead time by now, as the fit expects. When
    // the fit is refused, out stays untouched and why carries the thresholds with the reason.
    const GLUE_FIT fit = FitGlue(an.signal, pc.signal, dt, o.glueOptions);
    const std::string thresholds = StrFormat("rates %g ... %g MHz", o.glueOptions.minRate / 1e6,
                                             o.glueOptions.maxRate / 1e6);
    if (!fit.ok) {
        why = "not glued (" + thresholds + "): " + fit.why;
        return false;
    }
    // Starts as a copy of the photon-counting record, so shots, settings and place in the order
    // are that record's. settings.photonCounting stays true, which keeps a glued record in the
    // count of those beyond dead-time correction.
    out = pc;
    out.signal = GlueProfiles(an.signal, pc.signal, dt, fit, o.glueOptions);
    out.board = an.board + "+" + pc.board;
    out.mode = "Glued";
    out.reg = o.regMap.GluedRegNumber(pc.settings.Label(), pc.reg);
    // Puts both descriptors where the single one stood: for "ab-f1-BC0-10" the search finds
    // position 5, and "ab-f1" + "-BT0+BC0" + "-10" gives "ab-f1-BT0+BC0-10". If the descriptor is
    // not found, the analog one is added at the end.
    const size_t dash = pc.localId.find("-" + pc.board);
    out.localId = dash == std::string::npos ? pc.localId + "+" + an.board
                                            : pc.localId.substr(0, dash) + "-" + out.board +
                                                  pc.localId.substr(dash + 1 + pc.board.size());
    out.notes = StrFormat("glued: photon counting below %g MHz, elsewhere the analog signal scaled by the fit "
                          "A = a N + b over bins %d ... %d (%d bins, rates above %g MHz): a = %.6g +- %.2g mV per "
                          "count, b = %.6g +- %.2g mV, correlation %.5f | photon counting: %s | analog: %s",
                          o.glueOptions.maxRate / 1e6, fit.firstBin, fit.lastBin, fit.bins,
                          o.glueOptions.minRate / 1e6, fit.slope, fit.slopeError, fit.offset, fit.offsetError,
                          fit.correlation, pc.notes.c_str(), an.notes.c_str());
    out.notes += "; Data = counts per shot (the analog part's Poisson error is only indicative)";
    // Pairs are made over equal file lists, so this repeats the same indices; the set in
    // PartWriter drops the repeats.
    out.inputs.insert(out.inputs.end(), an.inputs.begin(), an.inputs.end());
    return true;
}

// Reads the dark-current files: each selected active dataset, dead-time
// corrected, into the mean dark profile of its channel.
void LoadDarkSet(const LICEL_IMPORT_OPTIONS& o, LICEL_DARK_SET& set, LICEL_IMPORT_RESULT& result)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (const std::string& p : o.darkPaths) {
        if (fs::is_directory(p, ec)) {
            std::vector<std::string> in;
            for (const auto& e : fs::directory_iterator(p, ec))
                if (e.is_regular_file(ec))
                    in.push_back(e.path().string());
            // A directory iterator promises no order; sorting makes the order in which datasets
            // are added, and that of the messages, repeatable.
            std::sort(in.begin(), in.end());
            if (in.empty())
                result.errors.push_back(p + ": the dark-current folder holds no file");
            files.insert(files.end(), in.begin(), in.end());
        } else
            files.push_back(p);
    }
    // A dark file that cannot be read is reported and passed over; the remaining ones still form
    // the dark profiles.
    for (const std::string& path : files) {
        LICEL_FILE f;
        std::string error;
        if (!ReadLicelFile(path, f, error)) {
            result.errors.push_back("dark-current file " + error);
            continue;
        }
        for (const LICEL_DATASET& d : f.datasets) {
            if (!Selected(o, d))
                continue;
            std::vector<float> s = DatasetSignal(d);
            // Treated like a measured dataset up to the point where PrepareDataset subtracts:
            // corrected for dead time but not shifted, so both profiles are on the same scale and
            // in the same bins.
            CorrectDeadTime(s, DeadTimeOf(o, d), BinTimeSeconds(d.binWidth));
            if (!AddDarkDataset(set, d, s, error))
                result.errors.push_back(path + ": refused: " + error);
        }
    }
    FinishDarkSet(set);
}

// Dead time, dark current and bin shift of one dataset; false with a
// message when the dataset is refused.
bool PrepareDataset(const LICEL_IMPORT_OPTIONS& o, const LICEL_DARK_SET& dark, const LICEL_DATASET& d, int index,
                    Prepared& p, std::string& error, std::set<std::string>& noDark,
                    std::vector<std::string>& warnings)
{
    // The settings travel on into groups and records, so the raw profile is dropped from the copy
    // at once; the signal is computed from d, which still has it.
    p.settings = d;
    p.settings.raw.clear();
    p.index = index;
    p.signal = DatasetSignal(d);
    p.tau = DeadTimeOf(o, d);
    // The order of the steps matters. The dead-time model needs the rate the counter itself saw,
    // so it runs before anything is subtracted. The dark profile is in unshifted bins, so it is
    // subtracted before the shift.
    p.deadTime = CorrectDeadTime(p.signal, p.tau, BinTimeSeconds(d.binWidth));
    if (!o.darkPaths.empty()) {
        auto it = dark.byDescriptor.find(d.descriptor);
        if (it == dark.byDescriptor.end()) {
            // One warning per descriptor for the whole import. The set is shared with the case of
            // differing settings below, so a channel gets one of the two messages, not both.
            if (noDark.insert(d.descriptor).second)
                warnings.push_back("channel " + d.descriptor + " (" + d.Label() +
                                   ") has no dark dataset: imported without dark-current correction");
        } else if (!SameChannelSettings(it->second.settings, d)) {
            if (noDark.insert(d.descriptor).second)
                warnings.push_back("the dark datasets of " + d.descriptor + " were recorded with other settings (" +
                                   Describe(it->second.settings) + "; " +
                                   StrFormat("%d bins", it->second.settings.bins) +
                                   "): refused; the channel is imported without dark-current correction");
        } else {
            SubtractDark(p.signal, it->second.mean);
            p.dark = true;
            p.darkDatasets = it->second.sum.datasets;
            p.darkShots = it->second.sum.shots;
        }
    }
    // On failure p is half filled, and the caller drops it.
    if (!ApplyBinShift(p.signal, d.binShiftValue, o.shiftFraction, p.shiftNote, error))
        return false;
    if (p.deadTime.firstBeyond >= 0) {
        // The reported bins are those of the stored, shifted profile.
        const int k = int(std::floor(d.binShiftValue));
        const int last = int(p.signal.size()) - 1;
        // A shift of 2.25 gives k = 2, and bins 10 ... 12 become 8 ... 10; a shift of -1 gives 11
        // ... 13. A bin moved past either end is reported as the first or last bin.
        p.deadTime.firstBeyond = std::clamp(p.deadTime.firstBeyond - k, 0, last);
        p.deadTime.lastBeyond = std::clamp(p.deadTime.lastBeyond - k, 0, last);
    }
    return true;
}

// The parts of every day being written.
struct DayParts {
    DateParts day;
    // Last part number tried for this day. It is kept when a part is finished, so the next one
    // continues from it.
    int part = 0;
    // Null until the day has a part in progress, and again after that part is finished or given
    // up.
    std::unique_ptr<PartWriter> writer;
};

} // namespace

// ---- the import

LICEL_IMPORT_RESULT ImportLicelFiles(const std::vector<std::string>& files, const LICEL_IMPORT_OPTIONS& o)
{
    LICEL_IMPORT_RESULT result;
    // Checked before anything is read or created, because the code goes into every database name
    // and Local ID.
    if (!IsStationCode(o.station)) {
        result.errors.push_back("station code \"" + o.station + "\" is not two letters or digits");
        return result;
    }
    // A limit of 0 or less becomes 1, one above the constant is lowered to it.
    const int perFile = std::clamp(o.maxRecordsPerFile, 1, kLicelMaxRecordsPerFile);
    std::error_code ec;
    // Only the output folder itself is made: a missing parent is more often
    // a mistyped path than a wish for a new tree of folders.
    if (!fs::is_directory(o.outFolder, ec)) {
        fs::path folder = fs::path(o.outFolder);
        if (!folder.has_filename())
            folder = folder.parent_path(); // "out/" names the folder "out"
        // A plain name such as "out" has an empty parent path, which stands for the current
        // folder.
        const fs::path parent = folder.parent_path().empty() ? fs::path(".") : folder.parent_path();
        if (!fs::is_directory(parent, ec)) {
            result.errors.push_back(o.outFolder + ": the output folder cannot be created: its parent folder " +
                                    parent.string() + " does not exist");
            return result;
        }
        std::error_code made;
        fs::create_directory(folder, made);
        // What counts is whether the folder exists now: create_directory also returns false when
        // another process has made it in the meantime.
        if (!fs::is_directory(o.outFolder, ec)) {
            result.errors.push_back(o.outFolder + ": the output folder cannot be created" +
                                    (made ? ": " + made.message() : std::string()));
            return result;
        }
    }

    // Pass 1: the headers, to order the files in time.
    std::vector<Input> inputs;
    // seen holds the resolved paths, regs the Reg Numbers for the workbook check. warned holds a
    // key for each message to be given once; the later steps share it, with keys such as "limit".
    std::set<std::string> seen, regs, warned;
    for (const std::string& path : files) {
        // Resolving the path finds a file given twice under different spellings. If that fails,
        // the path as given is compared instead.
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
            if (!Selected(o, d))
                continue;
            if (d.bins > 32768) {
                result.errors.push_back(StrFormat("%s: dataset %s has %d bins; a raw database holds at most 32768 "
                                                  "(N2 is a 16-bit field)",
                                                  path.c_str(), d.descriptor.c_str(), d.bins));
                // One selected dataset that is too long refuses the whole file, including its
                // shorter ones.
                bad = true;
                break;
            }
            ++in.records;
            regs.insert(o.regMap.RegNumber(d, o.station));
            // The range is tested first, so a label enters the set only when there is something to
            // warn about, and then warns once in the whole import.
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
    // Asked after all headers have been through Selected, so that a channel found only in the last
    // file is not reported.
    for (const std::string& t : o.channels.Unused())
        result.warnings.push_back("channel " + t + " matched no dataset");
    if (!o.configWorkbook.empty() && !inputs.empty())
        CheckConfigWorkbook(o.configWorkbook, o.station, regs, result.warnings);

    // The averaging, the pauses and the order of the rows all rest on this sequence. Equal start
    // times are ordered by path, so the result does not depend on the order in which the files
    // were given.
    std::stable_sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) {
        if (a.header.startDate != b.header.startDate)
            return a.header.startDate < b.header.startDate;
        return a.path < b.path;
    });

    LICEL_DARK_SET dark;
    if (!o.darkPaths.empty())
        LoadDarkSet(o, dark, result);

    // A pause longer than twice the median spacing of the files closes the
    // records of a count (stations record in bursts).
    double pause = 0;
    if (o.average.kind == AVERAGE_RULE::Count) {
        std::vector<double> starts;
        for (const Input& in : inputs)
            starts.push_back(in.header.startDate);
        // Date values count days: files 60 s apart give a pause of 120 / 86400.
        pause = 2.0 * MedianSpacing(starts);
    }

    // Pass 2: file by file in time order; records go to the parts of the
    // day of their first dataset as their groups close.
    const CRFieldCatalog cat;
    // Keyed by the whole-day part of the start date. Declared after cat, so that writers still
    // open on an early exit are destroyed before the catalogue they refer to.
    std::map<long long, DayParts> days;
    // Indices of files with data in a finished part; its size becomes filesImported.
    std::set<size_t> imported;
    std::set<std::string> noDark, glueUsed;
    std::map<std::string, int> beyond;                           // descriptor -> records beyond correction
    std::map<std::string, Group> open;                           // descriptor -> its open record
    // Groups that are complete and wait for the next emit.
    std::vector<Group> closed;

    auto finishPart = [&](DayParts& dp) {
        if (!dp.writer)
            return;
        const std::string path = (fs::path(o.outFolder) / LicelDatabaseName(o.station, dp.day, dp.part)).string();
        try {
            std::string written;
            const int rows = dp.writer->Rows();
            if (dp.writer->Finish(written)) {
                result.written.push_back(written);
                result.records += rows;
                // Files count as imported from this point, when the part has its final name; those
                // of a part that fails here are not counted.
                imported.insert(dp.writer->Files().begin(), dp.writer->Files().end());
            }
        } catch (const CDaoException& e) {
            result.errors.push_back(path + ": not written: " + e.what());
        }
        // Done after a failure too: destroying the writer removes its temporary file, and the next
        // batch of the day starts a new part.
        dp.writer.reset();
    };

    // Writes the closed groups: glued where asked, in time order, a batch
    // in one part of its day.
    auto emit = [&]() {
        if (closed.empty())
            return;
        std::vector<OutRecord> records;
        std::vector<bool> used(closed.size(), false);
        for (const std::string& label : o.glue) {
            int a = -1, p = -1;
            for (size_t k = 0; k < closed.size(); ++k) {
                if (used[k] || LicelUpper(closed[k].settings.Label()) != LicelUpper(label))
                    continue;
                // Takes the first unused analog and the first unused photon-counting group with
                // this label; any further ones become records of their own.
                if (closed[k].settings.photonCounting ? p < 0 : a < 0)
                    (closed[k].settings.photonCounting ? p : a) = int(k);
            }
            if (a < 0 && p < 0)
                continue;
            // Noted even if no pair comes about, so the label is not reported at the end as
            // matching nothing.
            glueUsed.insert(label);
            // Means over different files are means of different measurements, and a line fitted
            // between them would be meaningless. The groups stay unused here and are written
            // singly further down.
            if (a < 0 || p < 0 || closed[size_t(a)].inputs != closed[size_t(p)].inputs) {
                const Group& g = closed[size_t(a < 0 ? p : a)];
                if (warned.insert("glue pair " + label).second)
                    result.warnings.push_back("--glue " + label + ": " +
                                          fs::path(inputs[g.firstInput].path).filename().string() +
                                          ": no analog and photon-counting pair over the same files; kept apart");
                continue;
            }
            OutRecord an = MakeRecord(o, inputs, closed[size_t(a)]);
            OutRecord pc = MakeRecord(o, inputs, closed[size_t(p)]);
            OutRecord glued;
            std::string why;
            // Set whether or not the fit succeeds: a refused pair is added to the records right
            // here, and the loop below would write it again.
            used[size_t(a)] = used[size_t(p)] = true;
            if (GlueRecords(o, an, pc, glued, why)) {
                records.push_back(std::move(glued));
            } else {
                result.warnings.push_back(pc.localId + " and " + an.localId + ": " + why + "; both kept apart");
                an.notes += "; " + why;
                pc.notes += "; " + why;
                records.push_back(std::move(an));
                records.push_back(std::move(pc));
            }
        }
        for (size_t k = 0; k < closed.size(); ++k)
            if (!used[k])
                records.push_back(MakeRecord(o, inputs, closed[k]));
        closed.clear();
        // A glued record carries the dataset index of its photon-counting half and takes that
        // place among the records of the file.
        std::stable_sort(records.begin(), records.end(), [&](const OutRecord& x, const OutRecord& y) {
            if (x.firstInput != y.firstInput)
                return x.firstInput < y.firstInput;
            return x.datasetIndex < y.datasetIndex;
        });
        // By day of the first dataset, each day's share in one part.
        std::map<long long, std::vector<const OutRecord*>> byDay;
        // The pointers lead into records, which must not grow or be reordered from here on. The
        // floor drops the time of day: 45000.25 and 45000.75 both belong to day 45000.
        for (const OutRecord& r : records)
            byDay[static_cast<long long>(std::floor(inputs[r.firstInput].header.startDate))].push_back(&r);
        for (auto& [key, list] : byDay) {
            DayParts& dp = days[key];
            dp.day = inputs[list.front()->firstInput].header.start;
            // A batch is not split: with a limit of 100, 95 rows present and 8 to come, 103 is too
            // many, so the part is finished and all 8 go into the next.
            if (dp.writer && dp.writer->Rows() > 0 && dp.writer->Rows() + int(list.size()) > perFile)
                finishPart(dp);
            if (int(list.size()) > perFile && warned.insert("limit").second)
                result.warnings.push_back(StrFormat("%s gives %zu records at once, more than the %d records a "
                                                    "part may hold: such a file makes a part of its own",
                                                    inputs[list.front()->firstInput].path.c_str(), list.size(),
                                                    perFile));
            if (!dp.writer) {
                // The next free name of the day; existing databases are kept.
                std::string path;
                // The number is raised before it is used, so the first name tried ends in _01; if
                // that database exists, _02 follows.
                do
                    path = (fs::path(o.outFolder) / LicelDatabaseName(o.station, dp.day, ++dp.part)).string();
                while (fs::exists(path, ec));
                dp.writer = std::make_unique<PartWriter>(o, cat, path);
            }
            try {
                for (const OutRecord* r : list) {
                    dp.writer->Append(*r, inputs);
                    // Looks for the text CorrectionNotes writes. A glued record includes the Notes
                    // of its photon-counting half and is counted under its joined descriptor.
                    if (r->settings.photonCounting && r->notes.find("beyond dead-time") != std::string::npos) {
                        ++beyond[r->board];
                    }
                }
            } catch (const CDaoException& e) {
                // A failed row costs the whole part, earlier batches included: resetting the
                // writer deletes the temporary file, and none of its rows or files are counted.
                result.errors.push_back(
                    (fs::path(o.outFolder) / LicelDatabaseName(o.station, dp.day, dp.part)).string() +
                    ": not written: " + e.what());
                dp.writer.reset();
            }
            // Finished at once, so that no later batch is added to a part already over the limit.
            // If writing failed above, there is no writer and the call does nothing.
            if (int(list.size()) > perFile)
                finishPart(dp);
        }
    };

    // closeAll passes the key stored in the map itself, so key must not be used after the erase. A
    // key without an open group is ignored.
    auto close = [&](const std::string& key) {
        auto it = open.find(key);
        if (it == open.end())
            return;
        closed.push_back(std::move(it->second));
        open.erase(it);
    };
    auto closeAll = [&]() {
        while (!open.empty())
            close(open.begin()->first);
    };

    for (size_t k = 0; k < inputs.size(); ++k) {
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
            if (Selected(o, d)) {
                ++selected;
                fits = fits && d.bins <= 32768;
            }
        // Compares the number of selected datasets and repeats the limit on bins, since this
        // second read may meet other contents than the first.
        if (!fits || selected != inputs[k].records) {
            result.errors.push_back(inputs[k].path + ": the file changed while it was imported");
            continue;
        }
        // The gap is measured between neighbours in the sorted list, even if the earlier file
        // could not be read this time. A pause of 0 would make any gap count, so it switches the
        // rule off.
        if (o.average.kind == AVERAGE_RULE::Count && k > 0 && pause > 0 &&
            f.startDate - inputs[k - 1].header.startDate > pause) {
            // With nothing open the gap interrupts no record and needs no warning. The message
            // turns days into seconds and halves pause to give the median again.
            if (!open.empty())
                result.warnings.push_back(StrFormat("%s starts %.0f s after the file before it, more than twice the "
                                                    "median spacing of the files (%.0f s): new records start",
                                                    inputs[k].path.c_str(),
                                                    (f.startDate - inputs[k - 1].header.startDate) * 86400.0,
                                                    pause / 2 * 86400.0));
            closeAll();
        }
        const long long window =
            o.average.kind == AVERAGE_RULE::Window ? AverageWindowIndex(f.startDate, o.average.minutes) : 0;
        const std::string base = fs::path(inputs[k].path).filename().string();
        for (size_t j = 0; j < f.datasets.size(); ++j) {
            const LICEL_DATASET& d = f.datasets[j];
            if (!Selected(o, d))
                continue;
            Prepared p;
            // A refused dataset is left out alone; the others of the same file are still imported.
            if (!PrepareDataset(o, dark, d, int(j), p, error, noDark, result.warnings)) {
                result.errors.push_back(inputs[k].path + ": dataset " + d.descriptor + " left out: " + error);
                continue;
            }
            const std::string& key = d.descriptor;
            auto it = open.find(key);
            // A window is closed by the first later dataset of the same channel that falls into
            // another one, or at the end of the import.
            if (it != open.end() && o.average.kind == AVERAGE_RULE::Window && it->second.window != window)
                close(key);
            // Looked up again because close erases the entry and leaves the iterator invalid; the
            // same holds after the check of the settings.
            it = open.find(key);
            if (it != open.end() && !SameRecordSettings(it->second.settings, p.settings)) {
                result.warnings.push_back(base + ": dataset " + key + " was recorded with other settings than the "
                                          "record it would join (" + Describe(p.settings) + " instead of " +
                                          Describe(it->second.settings) + "): it starts a new record");
                close(key);
            }
            it = open.find(key);
            if (it == open.end()) {
                Group g;
                g.settings = p.settings;
                g.index = p.index;
                g.firstInput = k;
                g.window = window;
                // Keeps what the Notes need to say about the corrections. The signal is cleared,
                // as the profile itself goes into the sum.
                g.first = p;
                g.first.signal.clear();
                it = open.emplace(key, std::move(g)).first;
            }
            Group& g = it->second;
            AddProfile(g.sum, p.signal, p.settings.shots);
            g.lastInput = k;
            g.inputs.push_back(k);
            // The ranges are merged: 8 ... 10 and 6 ... 9 give 6 ... 10. The lower end needs the
            // test for -1, which would otherwise win every minimum; for the upper end the maximum
            // alone is enough.
            if (p.deadTime.firstBeyond >= 0) {
                g.beyondFirst = g.beyondFirst < 0 ? p.deadTime.firstBeyond
                                                  : std::min(g.beyondFirst, p.deadTime.firstBeyond);
                g.beyondLast = std::max(g.beyondLast, p.deadTime.lastBeyond);
            }
            // Without averaging the group closes with its first dataset, under a count as soon as
            // it holds that many.
            if (o.average.kind == AVERAGE_RULE::None ||
                (o.average.kind == AVERAGE_RULE::Count && g.sum.datasets >= o.average.count))
                close(key);
        }
        // Called after the whole file and not after each dataset, so that the analog and
        // photon-counting groups closed by the same file arrive together and can be glued.
        emit();
    }
    // The groups still open hold the last, perhaps incomplete, averages; they are written before
    // the days' remaining parts are finished.
    closeAll();
    emit();
    for (auto& [key, dp] : days)
        finishPart(dp);
    for (const std::string& label : o.glue)
        if (!glueUsed.count(label))
            result.warnings.push_back("--glue " + label + " matched no dataset");
    for (const auto& [board, count] : beyond)
        result.warnings.push_back(StrFormat("%s: %d records hold photon counts beyond the dead-time correction "
                                            "(see their Notes): set Left above the range given there",
                                            board.c_str(), count));
    result.filesImported = int(imported.size());
    // Parts of different days are finished in mixed order; sorting gives a list that is easy to
    // read.
    std::sort(result.written.begin(), result.written.end());
    return result;
}
