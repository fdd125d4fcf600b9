/*
 * Writes selected lidar profiles and their parameters into one netCDF-4 file. WriteResultsNetcdf
 * works in two phases: first the dimensions, variables and attributes are defined, then, after
 * nc_enddef, the values are put. Per-profile values come from the profiles passed in, while the
 * level arrays are fetched in blocks, so that the export need not hold them all at once. Library
 * statuses go through NcFile::Check, which on failure throws and sets a flag that the destructor
 * and NetcdfWriteFailed read. The file is written under COutputFile's temporary name and committed
 * only after the library has closed it.
 */
#include "tools/orv-results/ResultsNetcdf.h"

#include "base/StrFormat.h"
#include "retrieval/CResultsReader.h"
#include "tools/orv-results/COutputFile.h"

#include <netcdf.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>

namespace {

// These fills are handed to the library by address, so each constant must keep the C type of the
// netCDF type it serves. The float and byte ones are also written directly, as padding and for
// flags that were not recorded.
constexpr float kFloatFill = 9.96921e36f;      // the netCDF default fill of floats
constexpr double kDoubleFill = 9.969209968386869e36;
constexpr short kShortFill = -32767;
constexpr int kIntFill = -2147483647;
constexpr signed char kByteFill = -127;

// Set by a failed Check and not cleared again, so it holds for the whole process and not for one
// file.
bool g_writeFailed = false;

// The open file; closed (or, after a failure, aborted) when it goes.
class NcFile {
public:
    NcFile(const std::string& temp, const std::string& shown) : m_shown(shown)
    {
        // COutputFile has already created a file under this name, so NC_CLOBBER is needed to write
        // over it. An exception from here skips the destructor, as the object is not yet built.
        Check(nc_create(temp.c_str(), NC_NETCDF4 | NC_CLOBBER, &m_id), "cannot create the file");
    }
    ~NcFile()
    {
        // After a failed write the library's own clean-up of the file can
        // crash (inside HDF5), so the handle is left to the process's end
        // then (the tool ends at once, see NetcdfWriteFailed).
        if (m_open && !g_writeFailed)
            nc_abort(m_id);
    }
    int Id() const { return m_id; }
    // Returns quietly on NC_NOERR and otherwise throws a message that names the final path the
    // user asked for, not the temporary one.
    void Check(int status, const char* what) const
    {
        if (status != NC_NOERR) {
            g_writeFailed = true;
            // The library's code says little on a failed write; the system's
            // reason, when it is one a write gives, says what happened.
            const int e = errno;
            // A full disk, for example, adds the system's text for ENOSPC in brackets. An errno
            // outside this list may be left over from an unrelated call and is not shown.
            const bool system = e == ENOSPC || e == EFBIG || e == EDQUOT || e == EIO || e == EACCES || e == EROFS ||
                                e == ENOENT || e == ENOTDIR;
            throw std::runtime_error("'" + m_shown + "': " + what + ": " + nc_strerror(status) +
                                     (system ? std::string(" (") + std::strerror(e) + ")" : std::string()));
        }
    }
    void Close()
    {
        // Cleared before nc_close, so that the destructor does not abort a handle whose close was
        // already tried, even when that close failed.
        m_open = false;
        Check(nc_close(m_id), "cannot write the file");
    }

private:
    std::string m_shown;
    int m_id = -1;
    bool m_open = true;
};

// Defines variables and their attributes.
class Def {
public:
    explicit Def(NcFile& f) : m_f(f) {}
    // Dimensions are given slowest first: {profile, level} stores the levels of one profile next
    // to each other, the layout the block buffers in WriteResultsNetcdf rely on.
    int Var(const char* name, nc_type type, std::initializer_list<int> dims)
    {
        int id = -1;
        std::vector<int> d(dims);
        m_f.Check(nc_def_var(m_f.Id(), name, type, int(d.size()), d.data(), &id), "cannot define a variable");
        return id;
    }
    void Text(int var, const char* name, const std::string& value)
    {
        m_f.Check(nc_put_att_text(m_f.Id(), var, name, value.size(), value.c_str()), "cannot write an attribute");
    }
    void Float(int var, const char* name, float v)
    {
        m_f.Check(nc_put_att_float(m_f.Id(), var, name, NC_FLOAT, 1, &v), "cannot write an attribute");
    }
    void Double(int var, const char* name, double v)
    {
        m_f.Check(nc_put_att_double(m_f.Id(), var, name, NC_DOUBLE, 1, &v), "cannot write an attribute");
    }
    // Sets _FillValue for the types listed and leaves others, such as NC_CHAR, without one. The 0
    // is the library's no_fill argument: filling stays on, with the value given.
    void Fill(int var, nc_type type)
    {
        switch (type) {
        case NC_FLOAT:
            m_f.Check(nc_def_var_fill(m_f.Id(), var, 0, &kFloatFill), "cannot set a fill value");
            break;
        case NC_DOUBLE:
            m_f.Check(nc_def_var_fill(m_f.Id(), var, 0, &kDoubleFill), "cannot set a fill value");
            break;
        case NC_SHORT:
            m_f.Check(nc_def_var_fill(m_f.Id(), var, 0, &kShortFill), "cannot set a fill value");
            break;
        case NC_INT:
            m_f.Check(nc_def_var_fill(m_f.Id(), var, 0, &kIntFill), "cannot set a fill value");
            break;
        case NC_BYTE:
            m_f.Check(nc_def_var_fill(m_f.Id(), var, 0, &kByteFill), "cannot set a fill value");
            break;
        default:
            break;
        }
    }
    // A variable with long_name, units (when given) and _FillValue.
    int Described(const char* name, nc_type type, std::initializer_list<int> dims, const std::string& longName,
                  const std::string& units = "", bool fill = true)
    {
        const int v = Var(name, type, dims);
        if (fill)
            Fill(v, type);
        Text(v, "long_name", longName);
        if (!units.empty())
            Text(v, "units", units);
        return v;
    }
    // Serves flag_values of byte variables, which CF wants in the same type as the variable they
    // describe.
    void Bytes(int var, const char* name, const std::vector<signed char>& values)
    {
        m_f.Check(nc_put_att_schar(m_f.Id(), var, name, NC_BYTE, values.size(), values.data()), "cannot write an attribute");
    }

private:
    NcFile& m_f;
};

// One scalar-per-profile variable: its id and how to get its value.
template <typename T>
struct PerProfile {
    int id;
    T (*get)(const RESULTS_PROFILE&);
};

// The text takes 20 characters and its NUL, which the buffer of 32 holds. gmtime_r gives UTC
// whatever the process's time zone is.
std::string UtcNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm {};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// The common value of a text over all sources, or the texts joined by ", ".
std::string Joined(const std::vector<NETCDF_SOURCE>& sources, std::string (*get)(const NETCDF_SOURCE&))
{
    // Keeps the order of first appearance: the values A, B, A give "A, B".
    std::vector<std::string> seen;
    for (const NETCDF_SOURCE& s : sources) {
        const std::string v = get(s);
        if (std::find(seen.begin(), seen.end(), v) == seen.end())
            seen.push_back(v);
    }
    std::string out;
    for (const std::string& v : seen)
        out += (out.empty() ? "" : ", ") + v;
    return out;
}

} // namespace

// Tells the caller, after an exception, whether a library call failed; the library's handle may
// then still be open, because the destructor leaves it alone.
bool NetcdfWriteFailed()
{
    return g_writeFailed;
}

// sourceOf[i] is the index in sources of profile i, so it needs one entry per profile. fetch is
// called with a first index and a count and has to put those profiles, level arrays included, into
// the block from element 0 on, in the same order as profiles.
void WriteResultsNetcdf(const std::string& path, const std::vector<NETCDF_SOURCE>& sources,
                        const std::vector<RESULTS_PROFILE>& profiles, const std::vector<size_t>& sourceOf,
                        const NETCDF_OPTIONS& options, const NETCDF_FETCH& fetch)
{
    if (profiles.empty())
        throw std::runtime_error("'" + path + "': no profile selected, nothing written");
    // Starts at 1 because the library takes a dimension length of 0 as NC_UNLIMITED, and the
    // contiguous storage chosen further down needs fixed dimensions. Profiles with 80, 120 and 0
    // levels give a dimension of 120; if all are empty it is 1.
    size_t levels = 1;
    for (const RESULTS_PROFILE& p : profiles)
        levels = std::max(levels, p.storedLevels);
    const size_t nProfiles = profiles.size();

    // Created before nc and so destroyed after it: on an exception nc's destructor runs before the
    // temporary file is removed. ReleaseForWriter comes before NcFile because the library opens
    // the path itself.
    COutputFile out(path);
    out.ReleaseForWriter();
    NcFile nc(out.TempPath(), path);
    Def def(nc);

    // Every value is written, so nothing needs pre-filling (for the string
    // variables pre-filling would also make the library replace each text).
    {
        int old = 0;
        nc.Check(nc_set_fill(nc.Id(), NC_NOFILL, &old), "cannot set the fill mode");
    }
    int dimProfile = -1, dimLevel = -1;
    nc.Check(nc_def_dim(nc.Id(), "profile", nProfiles, &dimProfile), "cannot define a dimension");
    nc.Check(nc_def_dim(nc.Id(), "level", levels, &dimLevel), "cannot define a dimension");

    // Global attributes.
    const int G = NC_GLOBAL;
    def.Text(G, "Conventions", "CF-1.8");
    def.Text(G, "featureType", "profile");
    def.Text(G, "title", "Aerosol backscatter profiles retrieved from elastic lidar measurements");
    def.Text(G, "source", "Orvane " + options.programVersion + " (orv-results export --netcdf)");
    def.Text(G, "program_version", options.programVersion);
    def.Text(G, "source_file", Joined(sources, [](const NETCDF_SOURCE& s) { return s.file; }));
    def.Text(G, "results_name", Joined(sources, [](const NETCDF_SOURCE& s) { return s.general->fileName; }));
    def.Text(G, "location", Joined(sources, [](const NETCDF_SOURCE& s) { return s.general->location; }));
    def.Text(G, "manager", Joined(sources, [](const NETCDF_SOURCE& s) { return s.general->manager; }));
    {
        // Stations are listed once each, in order of first appearance: code AB with place Hill
        // gives "AB (Hill)", and a code without a place stands alone.
        std::vector<std::string> names;
        for (const RESULTS_PROFILE& p : profiles) {
            const std::string s = p.original + (p.place.empty() ? "" : " (" + p.place + ")");
            if (std::find(names.begin(), names.end(), s) == names.end())
                names.push_back(s);
        }
        std::string station;
        for (const std::string& s : names)
            station += (station.empty() ? "" : ", ") + s;
        def.Text(G, "station", station);
    }
    def.Text(G, "history", UtcNow() + " " + options.history);
    // The sign is printed apart from the digits, because the hours of an offset such as -30
    // minutes are 0 and could not carry it: -30 gives "UTC-00:30" and 330 gives "UTC+05:30".
    const std::string zone =
        options.hasUtcOffset
            ? StrFormat("UTC: the station clock (UTC%c%02d:%02d, given to the export) minus its offset",
                        options.utcOffsetMinutes < 0 ? '-' : '+', std::abs(options.utcOffsetMinutes) / 60,
                        std::abs(options.utcOffsetMinutes) % 60)
            : std::string("as recorded by the station clock: the results database stores no time zone");
    def.Text(G, "time_zone", zone);

    // Texts per profile: char arrays with a length dimension of their own
    // (the classic form every netCDF reader knows; variable-length strings
    // cost the HDF5 library a heap operation per text). "_Encoding" lets
    // readers such as Python's netCDF4 hand them back as strings.
    struct TextVar {
        // Holds a text variable between its definition and its writing: width is the length in
        // bytes of the longest text, and texts[i] belongs to profile i.
        int id;
        size_t width;
        std::vector<std::string> texts;
    };
    std::vector<TextVar> textVars;
    // Gathers all texts at definition time, because the length dimension must be known before
    // nc_enddef; the values are written afterwards from textVars. The width starts at 1, as a
    // dimension of length 0 would be unlimited: when all texts are empty, each is stored as one
    // NUL byte.
    auto textVar = [&](const char* name, auto get) {
        TextVar t{-1, 1, std::vector<std::string>(nProfiles)};
        for (size_t i = 0; i < nProfiles; ++i) {
            t.texts[i] = get(i);
            t.width = std::max(t.width, t.texts[i].size());
        }
        int dim = -1;
        nc.Check(nc_def_dim(nc.Id(), (std::string(name) + "_length").c_str(), t.width, &dim), "cannot define a dimension");
        t.id = def.Var(name, NC_CHAR, {dimProfile, dim});
        def.Text(t.id, "_Encoding", "utf-8");
        textVars.push_back(std::move(t));
        return textVars.back().id;
    };

    // Coordinates and identity of each profile.
    const int vLocal = textVar("profile_id", [&](size_t i) { return profiles[i].local; });
    def.Text(vLocal, "long_name", "stored \"Local\" identifier: results name and row number");
    def.Text(vLocal, "cf_role", "profile_id");
    const int vSource = textVar("source_id", [&](size_t i) { return profiles[i].source; });
    def.Text(vSource, "long_name", "\"Local ID\" of the raw measurement");
    const int vFile = textVar("source_file", [&](size_t i) { return sources[sourceOf[i]].file; });
    def.Text(vFile, "long_name", "results database the profile was read from");
    // The false leaves out _FillValue, because a row number is written for each profile and none
    // is ever marked as missing.
    const int vRow = def.Described("row", NC_INT, {dimProfile}, "row of the profile in the table \"Specific\" of its file, 0 first", "", false);

    const int vTime = def.Described("time", NC_DOUBLE, {dimProfile}, "start of the measurement", "seconds since 1970-01-01 00:00:00");
    def.Text(vTime, "standard_name", "time");
    def.Text(vTime, "calendar", "standard");
    def.Text(vTime, "axis", "T");
    // The units name no zone, so this comment tells a reader whether the seconds count in UTC or
    // in station time.
    def.Text(vTime, "comment", "time zone " + zone);
    const int vStop = def.Described("stop_time", NC_DOUBLE, {dimProfile}, "end of the measurement", "seconds since 1970-01-01 00:00:00");
    def.Text(vStop, "calendar", "standard");
    const int vLat = def.Described("latitude", NC_FLOAT, {dimProfile}, "latitude of the lidar", "degrees_north");
    def.Text(vLat, "standard_name", "latitude");
    const int vLon = def.Described("longitude", NC_FLOAT, {dimProfile}, "longitude of the lidar", "degrees_east");
    def.Text(vLon, "standard_name", "longitude");
    const int vAlt = def.Described("station_altitude", NC_FLOAT, {dimProfile}, "altitude of the lidar above sea level", "m");
    def.Text(vAlt, "standard_name", "altitude");
    def.Text(vAlt, "positive", "up");
    const int vWave = def.Described("wavelength", NC_FLOAT, {dimProfile}, "wavelength of the measured light", "nm");
    def.Text(vWave, "standard_name", "radiation_wavelength");

    const int vRange = def.Described("range", NC_FLOAT, {dimProfile, dimLevel}, "distance from the lidar along the line of sight: (Left + level) x Step", "m");
    const int vHeight = def.Described("height", NC_FLOAT, {dimProfile, dimLevel}, "height above the lidar: range x cos(zenith angle)", "m");
    def.Text(vHeight, "standard_name", "height");
    def.Text(vHeight, "positive", "up");
    def.Text(vHeight, "axis", "Z");
    // CF readers look these names up in the file, so renaming one of the variables means changing
    // this string too. The same goes for ancillary_variables, which names flags that are defined
    // further down.
    const std::string coords = "time latitude longitude height";
    const int vBack = def.Described("backscatter", NC_FLOAT, {dimProfile, dimLevel}, "aerosol backscatter coefficient", "m-1 sr-1");
    def.Text(vBack, "coordinates", coords);
    def.Text(vBack, "ancillary_variables", "backscatter_error lidar_ratio bad_parameters retrieval_fault calibrated");
    const int vErr = def.Described("backscatter_error", NC_FLOAT, {dimProfile, dimLevel}, "error of the aerosol backscatter coefficient", "m-1 sr-1");
    def.Text(vErr, "coordinates", coords);
    const int vRatio = def.Described("lidar_ratio", NC_FLOAT, {dimProfile, dimLevel}, "aerosol extinction-to-backscatter ratio used by the retrieval", "sr");
    def.Text(vRatio, "coordinates", coords);

    // The profile's stored parameters.
    const int vLevels = def.Described("levels", NC_INT, {dimProfile}, "number of levels of the profile (the rest hold _FillValue)", "", false);
    const int vZen = def.Described("zenith_angle", NC_FLOAT, {dimProfile}, "zenith angle of the beam", "degree");
    def.Text(vZen, "standard_name", "sensor_zenith_angle");
    const int vAzi = def.Described("azimuth_angle", NC_FLOAT, {dimProfile}, "azimuth angle of the beam", "degree");
    def.Text(vAzi, "standard_name", "sensor_azimuth_angle");
    const int vStep = def.Described("range_resolution", NC_FLOAT, {dimProfile}, "bin width along the line of sight (Step)", "m");
    const int vLeft = def.Described("first_bin", NC_INT, {dimProfile}, "first bin of the retrieval interval (Left): level 0", "1");
    const int vRight = def.Described("last_bin", NC_INT, {dimProfile}, "last bin of the retrieval interval (Right)", "1");
    const int vRef = def.Described("reference_bin", NC_INT, {dimProfile}, "reference bin of the retrieval (Refferer)", "1");
    const int vShots = def.Described("shots", NC_INT, {dimProfile}, "number of laser shots (Flashes)", "1");
    const int vPol = def.Described("polarization", NC_SHORT, {dimProfile}, "polarization of the channel", "");
    {
        // The values have the variable's own type, short, and the words of flag_meanings match
        // them by position: 0 none, 1 parallel, 2 perpendicular.
        const short values[] = {0, 1, 2};
        nc.Check(nc_put_att_short(nc.Id(), vPol, "flag_values", NC_SHORT, 3, values), "cannot write an attribute");
        def.Text(vPol, "flag_meanings", "none parallel perpendicular");
    }
    const int vLR = def.Described("lidar_ratio_setting", NC_FLOAT, {dimProfile}, "lidar ratio of the retrieval (LR; the calibrated one when calibrated)", "sr");
    const int vLRE = def.Described("lidar_ratio_setting_error", NC_FLOAT, {dimProfile}, "error of the lidar ratio (LRE)", "sr");
    const int vRB = def.Described("reference_backscatter", NC_FLOAT, {dimProfile}, "backscatter at the reference bin (RB; the calibrated one when calibrated)", "m-1 sr-1");
    const int vRmsRB = def.Described("reference_backscatter_rms", NC_FLOAT, {dimProfile}, "RMS of the reference backscatter (RMS RB)", "m-1 sr-1");
    const int vRmsMol = def.Described("multiple_scattering_error", NC_FLOAT, {dimProfile}, "setting fi of the retrieval (RMS Mol)", "1");
    const int vIntegral = def.Described("backscatter_integral", NC_FLOAT, {dimProfile}, "backscatter integral over the retrieval interval (Integral)", "sr-1");
    const int vOptim = def.Described("calibrated_optical_thickness", NC_FLOAT, {dimProfile}, "optical thickness of the calibrated solution (Optim; _FillValue when not calibrated)", "1");
    const int vJulian = def.Described("start_julian_day", NC_FLOAT, {dimProfile}, "day of the year of the start, 1 on 1 January, time as fraction (StartJulianDay)", "day");
    const int vVersion = def.Described("library_version", NC_SHORT, {dimProfile}, "version of the processing library (VersionDll)", "", false);
    const int vRD1 = def.Described("smoothing_rd1", NC_SHORT, {dimProfile}, "first break bin of the raw smoothing window (RD1)", "", false);
    const int vRD2 = def.Described("smoothing_rd2", NC_SHORT, {dimProfile}, "second break bin of the raw smoothing window (RD2)", "", false);
    const int vRG1 = def.Described("smoothing_rg1", NC_SHORT, {dimProfile}, "raw smoothing half-width at RD1, bins (RG1)", "", false);
    const int vRG2 = def.Described("smoothing_rg2", NC_SHORT, {dimProfile}, "raw smoothing half-width at RD2, bins (RG2)", "", false);
    const int vRG3 = def.Described("smoothing_rg3", NC_SHORT, {dimProfile}, "raw smoothing half-width at the last bin (RG3)", "", false);
    const int vDelim = def.Described("result_smoothing_start", NC_SHORT, {dimProfile}, "first bin of the result smoothing (Delim)", "", false);
    const int vGate = def.Described("result_smoothing_width", NC_SHORT, {dimProfile}, "largest half-width of the result smoothing, bins (Gate)", "", false);
    const int vMode = textVar("acquisition_mode", [&](size_t i) { return profiles[i].mode; });
    def.Text(vMode, "long_name", "acquisition mode of the channel (Mode)");
    const int vEval = textVar("evaluation", [&](size_t i) { return profiles[i].evaluation; });
    def.Text(vEval, "long_name", "retrieval method (Evaluation)");
    const int vMol = textVar("atmosphere_model", [&](size_t i) { return profiles[i].molTable; });
    def.Text(vMol, "long_name", "atmosphere model of the molecular backscatter (MolTable)");
    const int vPlace = textVar("station_name", [&](size_t i) {
        const RESULTS_PROFILE& p = profiles[i];
        return p.original + (p.place.empty() ? "" : " " + p.place);
    });
    def.Text(vPlace, "long_name", "station code and name (Original, Place)");
    // Joins those of the three texts that are not empty with "; ": no notes, joined "J" and
    // problem "P" give "J; P".
    const int vNotes = textVar("notes", [&](size_t i) {
        const RESULTS_PROFILE& p = profiles[i];
        std::string t = p.notes;
        if (!p.joined.empty())
            t += (t.empty() ? "" : "; ") + p.joined;
        if (!p.problem.empty())
            t += (t.empty() ? "" : "; ") + p.problem;
        return t;
    });
    def.Text(vNotes, "long_name", "operator's notes and remarks of the reader (Notes, Joined)");

    // The processing library's flags; _FillValue where a row records none.
    auto flag = [&](const char* name, const char* longName, const char* meanings) {
        // meanings holds two words split by a blank, the first for 0 and the second for 1, which
        // is why the parts of one meaning are joined by underscores.
        const int v = def.Described(name, NC_BYTE, {dimProfile}, longName, "");
        def.Bytes(v, "flag_values", {0, 1});
        def.Text(v, "flag_meanings", meanings);
        def.Text(v, "comment", "_FillValue: not recorded in the results database (rows written before the flags were stored)");
        return v;
    };
    const int vBad = flag("bad_parameters", "the library found the parameters bad (BadParameters)", "parameters_ok bad_parameters");
    const int vFault = flag("retrieval_fault", "the retrieval failed (RetrievalFault)", "retrieval_ok retrieval_fault");
    const int vCal = flag("calibrated", "the evaluation used the radiometer calibration (Calibrated)", "not_calibrated calibrated");
    const int vC1 = flag("colour_flag_1", "first colour flag of the calibrated values (ColourFlag1)", "clear set");
    const int vC2 = flag("colour_flag_2", "second colour flag of the calibrated values (ColourFlag2)", "clear set");

    // The profile x level arrays are stored contiguously (uncompressed; a
    // third faster to write than chunks of whole profiles) and written a
    // block of profiles at a time.
    constexpr size_t kBlock = 256;
    for (int v : {vRange, vHeight, vBack, vErr, vRatio}) {
        // The storage has to be settled before nc_enddef, and contiguous storage allows no
        // unlimited dimension; profile and level both have fixed lengths.
        nc.Check(nc_def_var_chunking(nc.Id(), v, NC_CONTIGUOUS, nullptr), "cannot define the storage");
        // Every element is written (padding with the fill value included),
        // so the library need not pre-fill the storage; _FillValue stays.
        nc.Check(nc_def_var_fill(nc.Id(), v, 1, nullptr), "cannot set a fill value");
        // Turning the filling off passes no value, so the attribute is put by hand; readers need
        // it to recognise the padding.
        nc.Check(nc_put_att_float(nc.Id(), v, "_FillValue", NC_FLOAT, 1, &kFloatFill), "cannot set a fill value");
    }
    nc.Check(nc_enddef(nc.Id()), "cannot write the file's definitions");

    // Per-profile values.
    const double offsetSeconds = options.hasUtcOffset ? options.utcOffsetMinutes * 60.0 : 0.0;
    // This helper and the ones after it gather one value per profile, in the order of profiles,
    // and write the variable in a single call. The vector's type has to match the C type of the
    // put function it is handed to.
    auto putDoubles = [&](int var, auto get) {
        std::vector<double> v(nProfiles);
        for (size_t i = 0; i < nProfiles; ++i)
            v[i] = get(profiles[i]);
        nc.Check(nc_put_var_double(nc.Id(), var, v.data()), "cannot write a variable");
    };
    auto putFloats = [&](int var, auto get) {
        std::vector<float> v(nProfiles);
        for (size_t i = 0; i < nProfiles; ++i)
            v[i] = get(profiles[i]);
        nc.Check(nc_put_var_float(nc.Id(), var, v.data()), "cannot write a variable");
    };
    auto putInts = [&](int var, auto get) {
        std::vector<int> v(nProfiles);
        for (size_t i = 0; i < nProfiles; ++i)
            v[i] = get(profiles[i]);
        nc.Check(nc_put_var_int(nc.Id(), var, v.data()), "cannot write a variable");
    };
    auto putShorts = [&](int var, auto get) {
        std::vector<short> v(nProfiles);
        for (size_t i = 0; i < nProfiles; ++i)
            v[i] = static_cast<short>(get(profiles[i]));
        nc.Check(nc_put_var_short(nc.Id(), var, v.data()), "cannot write a variable");
    };
    // Writes 1 or 0 when the row records its flags and -127 otherwise, so that "not recorded"
    // stays apart from "clear".
    auto putBytes = [&](int var, auto get) {
        std::vector<signed char> v(nProfiles);
        for (size_t i = 0; i < nProfiles; ++i)
            v[i] = profiles[i].hasFlags ? static_cast<signed char>(get(profiles[i]) ? 1 : 0) : kByteFill;
        nc.Check(nc_put_var_schar(nc.Id(), var, v.data()), "cannot write a variable");
    };
    for (const TextVar& t : textVars) {
        // One flat array with a fixed width per text and zeros behind the shorter ones: with a
        // width of 5, the text of profile 2 begins at byte 10. A text that fills the width has no
        // NUL after it.
        std::string block(nProfiles * t.width, '\0');
        for (size_t i = 0; i < nProfiles; ++i)
            std::copy(t.texts[i].begin(), t.texts[i].end(), block.begin() + long(i * t.width));
        nc.Check(nc_put_var_text(nc.Id(), t.id, block.data()), "cannot write a variable");
    }
    using P = const RESULTS_PROFILE&;
    putInts(vRow, [](P p) { return int(p.nRow); });
    putDoubles(vTime, [&](P p) { return p.StartEpochSeconds() - offsetSeconds; });
    putDoubles(vStop, [&](P p) {
        // Day 25569 of the stored count is 1970-01-01, so the difference is in days since then.
        // The day comes from stopDate alone and the fraction from stopTime alone: 25570.0 and 0.5
        // give 1.5 days, or 129600 s.
        const double days = std::trunc(p.stopDate) - 25569.0 + (p.stopTime - std::floor(p.stopTime));
        // Rounds to whole milliseconds, which removes the noise a binary day fraction leaves,
        // before the offset is taken off.
        return std::round(days * 86400.0 * 1000.0) / 1000.0 - offsetSeconds;
    });
    putFloats(vLat, [](P p) { return p.latitude; });
    putFloats(vLon, [](P p) { return p.longitude; });
    putFloats(vAlt, [](P p) { return p.altitude; });
    putFloats(vWave, [](P p) { return p.lambda; });
    putInts(vLevels, [](P p) { return int(p.storedLevels); });
    putFloats(vZen, [](P p) { return p.zenith; });
    putFloats(vAzi, [](P p) { return p.azimuth; });
    putFloats(vStep, [](P p) { return p.step; });
    putInts(vLeft, [](P p) { return p.left; });
    putInts(vRight, [](P p) { return p.right; });
    putInts(vRef, [](P p) { return p.refferer; });
    putInts(vShots, [](P p) { return int(p.flashes); });
    putShorts(vPol, [](P p) { return p.polarization; });
    putFloats(vLR, [](P p) { return p.lr; });
    putFloats(vLRE, [](P p) { return p.lre; });
    putFloats(vRB, [](P p) { return p.rb; });
    putFloats(vRmsRB, [](P p) { return p.rmsRb; });
    putFloats(vRmsMol, [](P p) { return p.rmsMol; });
    putFloats(vIntegral, [](P p) { return p.integral; });
    // optim can be empty; the fill value then takes its place, as the variable's long_name
    // promises.
    putFloats(vOptim, [](P p) { return p.optim ? *p.optim : kFloatFill; });
    putFloats(vJulian, [](P p) { return p.startJulianDay; });
    putShorts(vVersion, [](P p) { return p.versionDll; });
    putShorts(vRD1, [](P p) { return p.rd1; });
    putShorts(vRD2, [](P p) { return p.rd2; });
    putShorts(vRG1, [](P p) { return p.rg1; });
    putShorts(vRG2, [](P p) { return p.rg2; });
    putShorts(vRG3, [](P p) { return p.rg3; });
    putShorts(vDelim, [](P p) { return p.delim; });
    putShorts(vGate, [](P p) { return p.gate; });
    putBytes(vBad, [](P p) { return p.badParameters; });
    putBytes(vFault, [](P p) { return p.retrievalFault; });
    putBytes(vCal, [](P p) { return p.calibrated; });
    putBytes(vC1, [](P p) { return p.colourFlag1; });
    putBytes(vC2, [](P p) { return p.colourFlag2; });

    // The profiles, a block of whole chunks at a time.
    std::vector<float> range(kBlock * levels), height(kBlock * levels), back(kBlock * levels), err(kBlock * levels),
        ratio(kBlock * levels);
    // Reused for each block, like the float buffers. After a shorter last block the elements past
    // count still hold earlier profiles, so nothing may read beyond count.
    std::vector<RESULTS_PROFILE> block(kBlock);
    for (size_t first = 0; first < nProfiles; first += kBlock) {
        // 600 profiles, for example, are written as blocks of 256, 256 and 88.
        const size_t count = std::min(kBlock, nProfiles - first);
        fetch(first, count, block);
        for (size_t k = 0; k < count; ++k) {
            const RESULTS_PROFILE& p = block[k];
            // The count the "levels" variable states (both passes read the
            // same state of the file, so they agree; never more than the
            // dimension).
            const size_t n = std::min({p.Levels(), profiles[first + k].storedLevels, levels});
            // Row k of a buffer starts at k x levels: with 120 levels, profile 2 of the block
            // begins at element 240. As n is at most levels, the writes stay inside that row.
            float* r = range.data() + k * levels;
            float* h = height.data() + k * levels;
            const double step = double(p.step);
            const double cosZ = std::cos(double(p.zenith) * M_PI / 180.0);
            for (size_t j = 0; j < n; ++j) {
                // Level j is bin left + j, counted from the lidar. With left 10, step 7.5 and j 4
                // the range is 14 x 7.5 = 105 m, and at a zenith angle of 60 degrees the height is
                // 52.5 m. The product is formed in double and rounded to float only when stored.
                const double d = (double(p.left) + double(j)) * step;
                r[j] = float(d);
                h[j] = float(d * cosZ);
            }
            std::fill(r + n, r + levels, kFloatFill);
            std::fill(h + n, h + levels, kFloatFill);
            // Copies the first n values into row k and pads the row up to levels; with n 0 the
            // whole row is padding. from must hold at least n values.
            auto copy = [&](std::vector<float>& to, const std::vector<float>& from) {
                float* t = to.data() + k * levels;
                std::copy(from.begin(), from.begin() + long(n), t);
                std::fill(t + n, t + levels, kFloatFill);
            };
            copy(back, p.backscatter);
            copy(err, p.error);
            copy(ratio, p.lidarRatio);
        }
        // Selects count profiles from first on, each at the full width. The width must be levels,
        // because the library reads the buffers as rows packed without gaps.
        const size_t start[2] = {first, 0};
        const size_t counts[2] = {count, levels};
        for (auto [var, buf] : {std::pair{vRange, &range}, {vHeight, &height}, {vBack, &back}, {vErr, &err}, {vRatio, &ratio}})
            nc.Check(nc_put_vara_float(nc.Id(), var, start, counts, buf->data()), "cannot write a variable");
    }
    // Closing makes the library write out what it still holds, so it has to come before Commit,
    // which reopens the temporary file, syncs it and renames it. A failed close throws, and the
    // final name is left untouched.
    nc.Close();
    out.Commit();
}
