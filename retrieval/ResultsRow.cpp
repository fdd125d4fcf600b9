#include "retrieval/ResultsRow.h"

#include "base/OrvLog.h"

#include "base/DateValue.h"
#include "base/StrFormat.h"
#include "database/CDaoException.h"
#include "database/CDaoFile.h"
#include "database/CPFieldCatalog.h"
#include "database/CRFieldCatalog.h"
#include "retrieval/CStationList.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kGeneralTable = "General";
const char* const kSpecificTable = "Specific";

// Accepts a name only if it cannot lead out of the folder: both kinds of slash, "." and "..", and
// control characters are refused. The bytes are compared as unsigned, so those of UTF-8 letters,
// 0x80 and above, are not mistaken for values below 0x20.
bool IsPlainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

void DefineGeneral(CDaoFile& db, const CPFieldCatalog& f)
{
    db.NewTable(kGeneralTable);
    for (int i = 0; i < f.GetGeneralCount(); ++i)
        db.AddField(f.GetGeneralColumnName(i), f.GetGeneralType(i), f.GetGeneralSize(i), f.GetGeneralAttributes(i));
    db.AppendTable();
}

// The row goes into the current table, so "General" must have just been defined or opened.
void AddGeneralRow(CDaoFile& db, const CPFieldCatalog& f, const std::string& name, const std::string& location,
                   const std::string& manager)
{
    db.AddNew();
    db.SetString(f.GetGeneralColumn("FileName"), name);
    db.SetString(f.GetGeneralColumn("Location"), location);
    db.SetString(f.GetGeneralColumn("Manager"), manager);
    db.Update();
}

void DefineSpecific(CDaoFile& db, const CPFieldCatalog& f)
{
    db.NewTable(kSpecificTable);
    for (int i = 0; i < f.GetSpecificCount(); ++i)
        db.AddField(f.GetSpecificColumnName(i), f.GetSpecificType(i), f.GetSpecificSize(i),
                    f.GetSpecificAttributes(i));
    db.AppendTable();
}

// The first n characters (code points) of UTF-8 text.
std::string FirstCharacters(const std::string& s, size_t n)
{
    // i counts bytes and k characters. After each lead byte the continuation bytes (10xxxxxx) are
    // taken along, so a character is never cut: the first 2 characters of "Äb1" are 3 bytes.
    // Shorter text comes back whole.
    size_t i = 0;
    for (size_t k = 0; k < n && i < s.size(); ++k) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
    }
    return s.substr(0, i);
}

// The low 16 bits of a value as a signed 16-bit integer.
short Low16(int32_t v)
{
    // Values beyond the 16-bit range wrap and do not fail: 40000 becomes -25536.
    return static_cast<short>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu));
}

// A value rounded to single precision, as 4 little-endian bytes.
void PutFloatLe(uint8_t* p, double value)
{
    const float f = static_cast<float>(value);
    // The stored byte order is fixed, so that a file reads the same on every machine; a big-endian
    // host writes the bytes one by one, lowest first.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &f, 4);
    } else {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        p[0] = uint8_t(bits);
        p[1] = uint8_t(bits >> 8);
        p[2] = uint8_t(bits >> 16);
        p[3] = uint8_t(bits >> 24);
    }
}

// Puts the values of b directly after those of a, without a length or separator. With 3 values in
// each, b starts at byte 12 of 24, so a reader must know the bin count.
std::vector<uint8_t> PackProfiles(std::span<const double> a, std::span<const double> b)
{
    std::vector<uint8_t> out(4 * (a.size() + b.size()));
    uint8_t* p = out.data();
    for (double v : a) {
        PutFloatLe(p, v);
        p += 4;
    }
    for (double v : b) {
        PutFloatLe(p, v);
        p += 4;
    }
    return out;
}

// Reads raw values by display name with the getter of their DAO type.
class RawRow {
public:
    RawRow(CDaoFile& db, const CRFieldCatalog& fields) : m_db(db), m_fields(fields) {}
    std::string Column(const char* key) const
    {
        // An unknown name is reported here with the name itself, before an empty column name can
        // reach the database.
        const std::string c = m_fields.GetSpecificColumn(key);
        if (c.empty())
            throw CDaoException(std::string("the raw field catalogue has no field '") + key + "'");
        return c;
    }
    std::string Text(const char* key) { return m_db.GetString(Column(key)); }
    short Short(const char* key) { return m_db.GetShort(Column(key)); }
    float Float(const char* key) { return m_db.GetFloat(Column(key)); }
    double Date(const char* key, int part) { return m_db.GetDateTime(Column(key), part); }

private:
    CDaoFile& m_db;
    const CRFieldCatalog& m_fields;
};

// Writes values by name into the results row's columns.
class ResultRow {
public:
    ResultRow(CDaoFile& db, const CPFieldCatalog& fields) : m_db(db), m_fields(fields) {}
    std::string Column(const char* name) const
    {
        const std::string c = m_fields.GetSpecificColumn(name);
        if (c.empty())
            throw CDaoException(std::string("the results field catalogue has no field '") + name + "'");
        return c;
    }
    void Date(const char* name, double value) { m_db.SetDateTime(Column(name), value, DATE_PART_ALL); }
    void Text(const char* name, const std::string& value) { m_db.SetString(Column(name), value); }
    void Short(const char* name, int32_t value) { m_db.SetShort(Column(name), Low16(value)); }
    void Long(const char* name, int32_t value) { m_db.SetLong(Column(name), value); }
    void Real(const char* name, double value) { m_db.SetFloat(Column(name), static_cast<float>(value)); }
    void Bytes(const char* name, std::vector<uint8_t> value)
    {
        m_db.SetVariant(Column(name), CVariant::Bytes(std::move(value)));
    }

private:
    CDaoFile& m_db;
    const CPFieldCatalog& m_fields;
};

} // namespace

std::string FormatResultsName(const std::string& location, int year, int month, int executiveId)
{
    // The year is written as its offset from 2000: location "AB", March 2024 and id 7 give
    // "AB2403$0007". The name changes with the month, so each month gets a file of its own.
    return StrFormat("%s%02d%02d$%04d", location.c_str(), year - 2000, month, executiveId);
}

std::string FormatResultsNameNow(const std::string& location, int executiveId)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    return FormatResultsName(location, local.tm_year + 1900, local.tm_mon + 1, executiveId);
}

namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Reads errno for the reason, so it must be called before any other system call can change it.
[[noreturn]] void SystemFail(const std::string& path, const std::string& what)
{
    throw CDaoException("'" + path + "': " + what + ": " + std::strerror(errno));
}

// Removes a file left by a program killed while it made a new results
// database; refuses one that another running copy still holds (the engine
// holds its files under an exclusive flock).
void RemoveStaleFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return;
        SystemFail(path, "cannot open an unfinished results database");
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw CDaoException("'" + path + "': another copy of the program is creating this results database");
    }
    const int r = ::unlink(path.c_str());
    const int err = errno;
    ::close(fd);
    if (r != 0 && err != ENOENT) {
        errno = err;
        SystemFail(path, "cannot remove an unfinished results database");
    }
    if (r == 0)
        LogLine("'" + path + "': removed an unfinished results database that an interrupted run left behind");
}

// A program killed after giving a new results database its name and before
// removing its temporary name leaves that name behind, a second link to the
// finished file. Removed when nobody holds it (a copy of the program that is
// creating the file, or one that has it open, keeps it).
void RemoveLeftoverName(const std::string& temp)
{
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::unlink(temp.c_str());
    ::close(fd);
}

// Makes the folder's entries (a new name) durable.
void SyncFolder(const std::string& folder)
{
    // Done as far as possible: a folder that cannot be opened or synced is not reported, since the
    // database itself is already complete.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Creates the results database at path complete or not at all: it is made
// under a temporary name beside it and given its name once both tables and
// the General row are on disk, so a program killed at any moment leaves no
// half-made file behind that would refuse every later start of the month.
void CreateResultsFile(const std::string& folder, const std::string& path, const std::string& name,
                       const std::string& location, const std::string& manager, const CPFieldCatalog& fields)
{
    const std::string temp = path + ".new";
    RemoveStaleFile(temp);
    // Declared outside the try block so that the handler can close it before the temporary name is
    // removed.
    CDaoFile made;
    try {
        made.CreateFile(temp);
        DefineGeneral(made, fields);
        AddGeneralRow(made, fields, name, location, manager);
        DefineSpecific(made, fields);
        // Every step above flushed the file. A link never replaces a file
        // that another copy of the program made meanwhile.
        if (::link(temp.c_str(), path.c_str()) != 0) {
            // EEXIST means that another copy finished first; its file is kept and this one is
            // dropped. Any other link error, as on a file system without hard links, falls back to
            // a rename, after which the unlink below finds nothing to remove.
            if (errno != EEXIST && ::rename(temp.c_str(), path.c_str()) != 0)
                SystemFail(path, "cannot give the new results database its name");
        }
        ::unlink(temp.c_str());
        // Closed only after the temporary name is gone, so another copy never finds that name
        // unlocked and takes it for a leftover.
        made.Close();
    } catch (...) {
        made.Close();
        ::unlink(temp.c_str());
        throw;
    }
    SyncFolder(folder);
}

} // namespace

void OpenResultsFile(CDaoFile& db, const std::string& folder, const std::string& name, const std::string& location,
                     const std::string& manager, const CPFieldCatalog& fields)
{
    db.Close();
    if (!IsPlainFileName(name))
        throw CDaoException("the results name '" + name + "' is not a plain file name");
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name + ".mdb";

    if (!Exists(path))
        CreateResultsFile(folder, path, name, location, manager, fields);
    else
        RemoveLeftoverName(path + ".new");
    if (!db.OpenFile(path))
        throw CDaoException("'" + path + "': the results database cannot be opened for reading");
    try {
        // A file made elsewhere, or by an earlier version killed while it
        // created the file, may lack a table or the General row: finish it.
        if (db.FindTable(kGeneralTable).empty()) {
            DefineGeneral(db, fields);
            AddGeneralRow(db, fields, name, location, manager);
        } else {
            db.OpenTable(kGeneralTable);
            if (db.GetRecordCount() == 0)
                AddGeneralRow(db, fields, name, location, manager);
        }
        if (db.FindTable(kSpecificTable).empty())
            DefineSpecific(db, fields);
        db.OpenTable(kSpecificTable);
        // The rows are counted from the table's pages once, here; the
        // engine keeps the count as rows are appended, so "Local" costs
        // nothing per row however large the file is.
        db.GetRecordCount();
    } catch (...) {
        db.Close();
        throw;
    }
}

std::string EvaluationText(int version, int calibrated)
{
    if (version == 1)
        return "Iteration";
    if (version == 2)
        return "Fernald";
    // The calibration flag matters only for versions other than 1 and 2.
    return calibrated != 0 ? "Klett & calibration by radiometer data" : "Klett";
}

std::string MolTableText(int atmosphereMode)
{
    switch (atmosphereMode) {
    case 0: return "Standard";
    case 1: return "CIRA";
    case 2: return "Custom";
    // An unknown mode gives an empty text, and SaveResultRow then leaves "MolTable" unset.
    default: return {};
    }
}

void SaveResultRow(CDaoFile& results, CDaoFile& raw, const CRFieldCatalog& rawFields,
                   const CPFieldCatalog& resultFields, const _PARAM_ENTRY& entry,
                   std::span<const double> backscatter, std::span<const double> error,
                   const RESULTS_STATE& state)
{
    const _PARAM& P = entry.param;
    // What the row is made of is checked before anything is written.
    if (P.Right < P.Left)
        throw CDaoException("the retrieval interval " + std::to_string(P.Left) + " ... " +
                            std::to_string(P.Right) + " is empty");
    const size_t n = size_t(int64_t(P.Right) - P.Left + 1);
    if (backscatter.size() != n || error.size() != n)
        throw CDaoException("the result holds " + std::to_string(backscatter.size()) + " backscatter and " +
                            std::to_string(error.size()) + " error values for the " + std::to_string(n) +
                            " bins of the retrieval interval");
    const int64_t first = int64_t(P.Left) - P.N1;
    if (first < 0 || size_t(first) + n > entry.lidarRatio.size())
        throw CDaoException("the retrieval interval " + std::to_string(P.Left) + " ... " +
                            std::to_string(P.Right) + " lies outside the lidar ratio profile of bins " +
                            std::to_string(P.N1) + " ... " +
                            std::to_string(int64_t(P.N1) + int64_t(entry.lidarRatio.size()) - 1));

    raw.MoveTo(entry.nRecord);
    RawRow in(raw, rawFields);
    ResultRow out(results, resultFields);

    results.AddNew();
    const int V = entry.nVersion;
    out.Date("Date", in.Date("Date", DATE_PART_DATE));
    out.Date("StopDate", in.Date("StopDate", DATE_PART_DATE));
    out.Date("Time", in.Date("Time", DATE_PART_TIME));
    out.Date("StopTime", in.Date("Stop", DATE_PART_TIME));
    out.Date("TimePoint", state.timePoint);
    out.Text("Evaluation", EvaluationText(V, P.Calibrated));
    out.Text("Items", "Backscatter; ErrorBackscatter");
    out.Text("Local", state.resultsName + "." + StrFormat("%03u", unsigned(results.GetRecordCount())));
    const size_t notes = strnlen(entry.notes, sizeof entry.notes);
    if (notes > 0)
        out.Text("Notes", std::string(entry.notes, notes));
    const std::string localId = in.Text("Local ID");
    out.Text("Source", localId);
    out.Text("Mode", in.Text("Mode"));
    const std::string code = FirstCharacters(localId, 2);
    out.Text("Original", code);
    out.Text("Place", state.stations ? state.stations->GetName(code) : std::string("Unknown"));
    out.Text("System", state.system);
    const std::string molTable = MolTableText(state.atmosphereMode);
    if (!molTable.empty())
        out.Text("MolTable", molTable);
    if (P.Joined != 0)
        out.Text("Joined", "Joined");
    out.Short("VersionDll", V);
    out.Short("Polarization", in.Short("Polar"));
    out.Short("Left", P.Left);
    out.Short("Right", P.Right);
    out.Short("RD1", P.RD1);
    out.Short("RD2", P.RD2);
    out.Short("RG1", P.RG1);
    out.Short("RG2", P.RG2);
    out.Short("RG3", P.RG3);
    out.Short("Delim", P.PD);
    out.Short("Gate", P.PG);
    out.Short("Refferer", P.nr);
    const bool calibrated = P.CalTau >= 0;
    out.Real("LR", calibrated ? P.CalLidarRatio : P.p);
    out.Real("RB", calibrated ? P.CalBackscatter : P.br);
    if (calibrated)
        out.Real("Optim", P.CalTau);
    out.Real("Lambda", P.Lambda);
    out.Real("Step", P.Step);
    out.Long("Flashes", P.Flashes);
    out.Real("Zenith", P.Zenith);
    out.Real("Azimuth", in.Float("Azimuth"));
    out.Real("StartJulianDay", in.Float("Julian"));
    out.Real("Altitude", P.Altitude);
    out.Real("Longitude", in.Float("Longitude"));
    out.Real("Latitude", in.Float("Latitude"));
    out.Real("LRE", P.teta);
    out.Real("RMS RB", P.dbr);
    out.Real("RMS Mol", P.fi);
    out.Real("Integral", P.Integral);
    out.Bytes("Data", PackProfiles(backscatter, error));
    out.Bytes("LidarRatio", PackProfiles(std::span<const double>(entry.lidarRatio).subspan(size_t(first), n), {}));
    // The library's status flags go into spare columns of "Specific", so a
    // row whose retrieval failed can be told from a good one when read back.
    results.SetVariant(kFlagColumns.badParameters, CVariant::Bool(P.BadParameters != 0));
    results.SetVariant(kFlagColumns.retrievalFault, CVariant::Bool(P.RetrievalFault != 0));
    results.SetVariant(kFlagColumns.calibrated, CVariant::Bool(P.Calibrated != 0));
    results.SetShort(kFlagColumns.colourFlag1, Low16(P.ColourFlag1));
    results.SetShort(kFlagColumns.colourFlag2, Low16(P.ColourFlag2));
    results.Update();
}
