#include "tools/orv-process/CBatchProcessor.h"

#include "retrieval/CConfigWorkbook.h"
#include "base/CIniEx.h"
#include "base/OrvLog.h"
#include "base/ProgramFolder.h"
#include "base/StrFormat.h"
#include "retrieval/EntryArrays.h"
#include "retrieval/RecordPreparation.h"
#include "retrieval/ResultsRow.h"
#include "retrieval/RetrievalRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The loader's message without its trailing line feeds, on one line.
std::string OneLine(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    for (char& c : s)
        if (c == '\n')
            c = ' ';
    return s;
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The folder part of a path, ending in '/' ("./" for a bare name).
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An exclusive lock on a folder that serialises the opening (and creating)
// of results databases among batch runs: two runs that find no file would
// otherwise both create it, and one of them could lock the other's empty
// new file before its header is written.
class CFolderLock {
public:
    explicit CFolderLock(const std::string& folder)
    {
        m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~CFolderLock() { Release(); }
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;
    // true when locked, or when the folder cannot be locked at all (the
    // results file's own lock still keeps writers apart).
    bool TryLock()
    {
        if (m_fd < 0)
            return true;
        if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_bHeld = true;
            return true;
        }
        return errno != EWOULDBLOCK && errno != EINTR;
    }
    void Release()
    {
        if (m_bHeld)
            flock(m_fd, LOCK_UN);
        m_bHeld = false;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_bHeld = false;
};

// Whether the results database at path can be written: an existing file is
// opened for writing (not changed), else a file is made and removed in its
// folder. Checked once before the first record, so that a file or folder
// that cannot be written stops the run with one message instead of failing
// every record after all of them were processed.
bool CanWriteResults(const std::string& path, std::string& why)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno != ENOENT) {
        why = path + ": the results database cannot be written: " + std::strerror(errno);
        return false;
    }
    std::string probe = FolderOf(path) + ".orv-write-check-XXXXXX";
    const int made = ::mkstemp(probe.data());
    if (made < 0) {
        why = path + ": the results database cannot be created in its folder: " + std::strerror(errno);
        return false;
    }
    ::close(made);
    ::unlink(probe.c_str());
    return true;
}

// The results writer's refusal of a row whose values cannot make one
// (nothing was written).
bool IsRowCheck(const std::string& text)
{
    return text.rfind("the retrieval interval ", 0) == 0 || text.rfind("the result holds ", 0) == 0;
}

// The engine's text for a file opened exclusively elsewhere.
bool IsHeldElsewhere(const std::string& text)
{
    return text.find("already in use") != std::string::npos;
}

} // namespace

// One processed record, kept until its file's rows are saved: the block the
// library returned and the smoothed results of bins Left ... Right, in
// single precision (the precision in which a row stores them, so nothing
// that reaches the file is lost).
struct CBatchProcessor::RESULT {
    _PARAM param;
    long record = 0;
    int version = -1;
    std::vector<double> range;
    std::vector<float> backscatter, error, lidarRatio;
};

CBatchProcessor::CBatchProcessor(const BATCH_OPTIONS& options) : m_options(options)
{
    std::memset(&m_defaultParams, 0, sizeof m_defaultParams);
    std::memset(&m_currentParams, 0, sizeof m_currentParams);
    m_programDir = options.programDir.empty() ? GetProgramFolder() : options.programDir;
    // The Klett library of the program folder's lib/, else of the tool's own.
    m_libraryPath = options.library;
    if (m_libraryPath.empty()) {
        m_libraryPath = m_programDir + "lib/orvproc_klett.so";
        if (!FileExists(m_libraryPath))
            m_libraryPath = GetProgramFolder() + "lib/orvproc_klett.so";
    }
}

CBatchProcessor::~CBatchProcessor() = default;

bool CBatchProcessor::ApplySetting(const std::string& key, const std::string& value, std::string& why)
{
    // The keys of prm.ini that a run may override, converted as the settings
    // file converts them; a value that is not a number is refused here, where
    // prm.ini would silently read 0.
    struct REAL_KEY {
        const char* key;
        double _PARAM::*field;
    };
    static const REAL_KEY reals[] = {
        {"p", &_PARAM::p},           {"br", &_PARAM::br},         {"teta", &_PARAM::teta},
        {"dbr", &_PARAM::dbr},       {"fi", &_PARAM::fi},         {"g", &_PARAM::g},
        {"d_tau", &_PARAM::d_tau},   {"w_p", &_PARAM::w_p},       {"cf_br", &_PARAM::cf_br},
        {"cf_pl", &_PARAM::cf_pl},   {"bs_min", &_PARAM::bs_min}, {"bs_max", &_PARAM::bs_max},
        {"p_min", &_PARAM::p_min},   {"p_max", &_PARAM::p_max},   {"effect", &_PARAM::effect},
    };
    auto number = [&](bool integer) {
        char* end = nullptr;
        errno = 0;
        if (integer)
            (void)std::strtol(value.c_str(), &end, 10);
        else
            (void)std::strtod(value.c_str(), &end);
        const bool ok = !value.empty() && *end == '\0' && errno == 0;
        if (!ok)
            why = "--set " + key + "=" + value + ": " + (integer ? "not a whole number" : "not a number");
        return ok;
    };
    for (const REAL_KEY& r : reals) {
        if (key != r.key)
            continue;
        if (!number(false))
            return false;
        m_defaultParams.*r.field = std::atof(value.c_str());
        if (key == "d_tau")
            m_defaultParams.CTau = m_defaultParams.d_tau; // as prm.ini's d_tau does
        return true;
    }
    if (key == "nr" || key == "executive_ID") {
        if (!number(true))
            return false;
        (key == "nr" ? m_defaultParams.nr : m_settings.executiveId) = std::atoi(value.c_str());
        return true;
    }
    if (key == "manager_ID" || key == "manager_location") {
        (key == "manager_ID" ? m_settings.managerId : m_settings.managerLocation) = value;
        return true;
    }
    why = "--set: '" + key + "' is not a key of prm.ini that a run can set";
    return false;
}

bool CBatchProcessor::EnsureLibrary(std::string& why)
{
    if (m_library.IsLoaded())
        return true;
    if (m_library.Load(m_libraryPath))
        return true;
    why = OneLine(m_library.TakeMessage());
    if (why.empty())
        why = "Unable to load " + m_libraryPath;
    return false;
}

bool CBatchProcessor::Start(std::string& why, int& code)
{
    code = 2;
    // The per-record choices, read whole before anything else.
    if (!m_options.params.empty()) {
        if (!m_params.Load(m_options.params, why))
            return false;
        if (!m_params.HasFileColumn() && m_options.inputs.size() > 1) {
            why = "--params " + m_options.params +
                  ": without a \"file\" column it goes with one raw database only, and " +
                  std::to_string(m_options.inputs.size()) + " are given";
            return false;
        }
    }
    if ((!m_options.left.empty() && !ParseBoundChoice("--left", m_options.left, m_left, why)) ||
        (!m_options.right.empty() && !ParseBoundChoice("--right", m_options.right, m_right, why)))
        return false;
    code = 1;
    // prm.ini, as the window reads it at start-up, then the overrides.
    CIniEx ini;
    ini.Open(m_programDir + "prm.ini");
    ReadSettings(ini, m_settings, m_defaultParams);
    const std::string rejected = RejectedSettingsText(m_settings, m_programDir + "prm.ini");
    if (!rejected.empty())
        LogLine("orv-process: warning: " + rejected);
    for (const auto& [key, value] : m_options.settings)
        if (!ApplySetting(key, value, why)) {
            code = 2;
            return false;
        }
    // Config_ID.xls: without it the window refuses Load DB.
    const std::string config = CConfigWorkbook::PathIn(m_programDir);
    try {
        const CConfigWorkbook::LoadResult r = CConfigWorkbook::Load(m_configBook, config, m_configIds);
        if (r == CConfigWorkbook::LOAD_MISSING) {
            why = config + ": Config_ID.xls not found; place it in the program folder (or name another with "
                           "--program-dir)";
            return false;
        }
        if (r != CConfigWorkbook::LOAD_OK) {
            why = config + ": the configuration workbook cannot be read";
            return false;
        }
    } catch (const std::exception& e) {
        why = config + ": " + e.what();
        return false;
    }
    // The atmosphere model.
    if (m_options.model != "standard") {
        const bool cira = m_options.model == "cira";
        const std::string path = cira ? m_programDir + "CIRA.xls" : m_options.model.substr(7);
        if (!m_atm.Load(path)) {
            why = path + ": the atmosphere model cannot be read from this workbook: " + m_atm.GetLoadError();
            return false;
        }
        if (!cira)
            m_atm.SetCustomPath(path);
        m_atm.SetMode(cira ? CAtm::MODE_CIRA : CAtm::MODE_CUSTOM);
    }
    m_stations = std::make_unique<CStationList>(m_programDir + "stations.ini");
    // The results database must take the rows before any record is worked on.
    const std::string results = m_options.results.empty()
                                    ? m_programDir + FormatResultsNameNow(m_settings.managerLocation,
                                                                          m_settings.executiveId) + ".mdb"
                                    : m_options.results;
    if (!CanWriteResults(results, why))
        return false;
    // The library, in its runner beside the tool.
    if (!FileExists(m_libraryPath)) {
        why = m_libraryPath + ": no such processing library";
        return false;
    }
    return EnsureLibrary(why);
}

BATCH_FILE_SUMMARY CBatchProcessor::ProcessFile(const std::string& path, const Progress& progress,
                                                const Message& message)
{
    BATCH_FILE_SUMMARY s;
    s.file = path;
    auto note = [&](std::vector<BATCH_RECORD_NOTE>& list, long record, const std::string& reason) {
        list.push_back({record, reason});
        message(path + ": record " + std::to_string(record) + ": " + reason);
    };

    // Load DB: open the file, select the station's configuration sheet,
    // read the header; "Specific" becomes the current table.
    CDaoFile raw;
    RAW_HEADER header;
    try {
        if (!raw.OpenFile(path)) {
            s.error = std::string("can't open database file: ") + std::strerror(errno);
            message(path + ": " + s.error);
            return s;
        }
        CConfigWorkbook::SelectSheet(m_configBook, m_configIds, path);
        header = ReadRawHeaderFields(raw, m_rawFields);
        s.recordCount = raw.GetRecordCount();
    } catch (const std::exception& e) {
        s.error = std::string("can't open database file: ") + e.what();
        message(path + ": " + s.error);
        return s;
    }
    const std::vector<long> records = m_options.records.Resolve(s.recordCount);
    s.selected = static_cast<long>(records.size());
    // A --params line for a record the file does not hold is named, once.
    for (const PARAMS_LINE* line : m_params.LinesFor(path))
        if (line->record >= s.recordCount && !std::binary_search(records.begin(), records.end(), line->record))
            note(s.skipped, line->record,
                 StrFormat("--params line %d: no such record (the file holds %ld)", line->lineNumber, s.recordCount));

    auto cell = [&](const char* caption) { return InitialRecordCellText(raw, m_rawFields, caption); };
    auto select = [&](long record) {
        // A click on the record's row: its parameters from its cells, its
        // fields and the defaults, the filter width from the workbook.
        raw.MoveTo(record);
        // A record with numbers no measurement can have prepares nothing,
        // and the window then shows no record's parameters either.
        std::string impossible = CheckRecordNumbers(raw, m_rawFields).impossible;
        if (!impossible.empty()) {
            std::memset(&m_currentParams, 0, sizeof m_currentParams);
            return impossible;
        }
        ReadRecordParams(raw, m_rawFields, m_currentParams, m_defaultParams, cell);
        CConfigWorkbook::ReadValue(m_configBook, m_currentParams.RegNumber, m_currentParams.FilterWidth);
        return impossible;
    };
    // Loading selects the first record.
    if (s.recordCount > 0) {
        try {
            select(0);
        } catch (const std::exception&) {
            // Reported for each selected record below.
        }
    }

    std::string why;
    if (!EnsureLibrary(why)) {
        s.error = why;
        message(path + ": " + why);
        return s;
    }
    // Process: the library's version once per run, as the window takes it.
    s.version = m_library.GetVersion();
    // A runner that ended since the last file, or a GET_VERSION that crashed
    // or hung (which takes the runner with it), fails the file before any
    // record: its rows would carry a wrong version. The next file loads the
    // library again.
    if (!m_library.IsLoaded()) {
        s.error = OneLine(m_library.TakeMessage());
        if (s.error.empty())
            s.error = "the processing library was lost";
        message(path + ": " + s.error);
        return s;
    }
    m_library.TakeMessage();

    std::vector<RESULT> results;
    std::vector<double> values, divisors;
    long done = 0;
    std::string libraryLost;
    for (long record : records) {
        progress(done++, s.selected);
        if (!libraryLost.empty()) {
            s.failed.push_back({record, "not processed: " + libraryLost});
            continue;
        }
        if (record >= s.recordCount) {
            note(s.skipped, record, "no such record (the file holds " + std::to_string(s.recordCount) + ")");
            continue;
        }
        _PARAM_ENTRY e;
        try {
            // Marking the record: its entry takes a copy of the current block
            // and is prepared from its own row.
            const std::string impossible = select(record);
            if (!impossible.empty()) {
                note(s.skipped, record, impossible);
                continue;
            }
            std::memcpy(&e.param, &m_currentParams, sizeof e.param);
            e.nRecord = static_cast<int32_t>(record);
            e.nGridRow = static_cast<int32_t>(record + 1);
            if (e.param.N2 < e.param.N1) {
                note(s.skipped, record, StrFormat("N1 = %d lies above N2 = %d", e.param.N1, e.param.N2));
                continue;
            }
            // The record's choices: --left/--right over the cells' bounds,
            // then its --params line over everything, before it is prepared
            // (a preparation cell makes the window prepare it again).
            if (m_left.given)
                e.param.Left = m_left.Bin(e.param);
            if (m_right.given)
                e.param.Right = m_right.Bin(e.param);
            if (const PARAMS_LINE* line = m_params.Find(path, record)) {
                const std::string refused =
                    ApplyParamsLine(*line, e, ReadRawRecordFields(raw, m_rawFields).bckgr);
                if (!refused.empty()) {
                    note(s.skipped, record, StrFormat("--params line %d: ", line->lineNumber) + refused);
                    continue;
                }
            }
            const size_t n = BinCount(e.param);
            values.assign(n, 0.0);
            divisors.assign(n, 0.0);
            const size_t stored =
                PrepareRecordSignal(raw, m_rawFields, e.param, m_atm, values, divisors, &m_densityCache);
            e.modelHeights = m_atm.SelectedHeights();
            e.pSignal = values.data();
            e.pMolecular = divisors.data();
            LoadEntryArraysFromRow(raw, m_rawFields, e);
            if (stored < n)
                note(s.warnings, record,
                     StrFormat("the raw signal holds %zu of its %zu values; the missing ones are taken as zero",
                               stored, n));
        } catch (const std::exception& ex) {
            note(s.failed, record, std::string("can't prepare the record: ") + ex.what());
            continue;
        }
        // Process: the run's checks of the whole row of choices, once, then
        // the library call, as the window's Process makes them.
        const RECORD_RUN run = RunRecord(m_library, e);
        if (run.status == RECORD_RUN_SKIPPED) {
            note(s.skipped, record, run.reason);
            continue;
        }
        if (run.status == RECORD_RUN_FAILED) {
            const std::string said = OneLine(run.reason);
            note(s.failed, record, said.empty() ? std::string("the library call failed") : said);
            // A library that crashed or looped was unloaded with its runner:
            // the next record gets a fresh one.
            if (!EnsureLibrary(why)) {
                libraryLost = "the library could not be loaded again: " + why;
                s.error = libraryLost;
                message(path + ": " + libraryLost);
            }
            continue;
        }
        // A library that changed input fields of the block is named once
        // per load; the record keeps the program's values and goes on.
        if (const std::string said = OneLine(run.libraryMessage); !said.empty())
            note(s.warnings, record, said);
        // Values that are no numbers fail the record: nothing is saved.
        if (run.status == RECORD_RUN_BAD_RESULTS) {
            note(s.failed, record, run.reason);
            continue;
        }
        const _PARAM& p = e.param;
        ++s.processed;
        s.flags.push_back(
            {record, run.badParameters, run.retrievalFault, run.calibrated, run.colourFlag1, run.colourFlag2});
        if (run.Flagged() && !m_options.saveFaults) {
            std::string flags = run.badParameters ? "BadParameters" : "";
            if (run.retrievalFault)
                flags += std::string(flags.empty() ? "" : ", ") + "RetrievalFault";
            s.withheld.push_back({record, flags});
            continue;
        }
        RESULT r;
        std::memcpy(&r.param, &p, sizeof r.param);
        r.record = record;
        r.version = s.version;
        r.range = e.range;
        r.backscatter.assign(run.backscatter.begin(), run.backscatter.end());
        r.error.assign(run.error.begin(), run.error.end());
        r.lidarRatio.assign(run.lidarRatio.begin(), run.lidarRatio.end());
        results.push_back(std::move(r));
    }
    progress(s.selected, s.selected);

    if (!results.empty())
        SaveRows(raw, header, results, s, message);
    return s;
}

bool CBatchProcessor::OpenResultsWaiting(CDaoFile& db, std::string& path, std::string& why)
{
    const bool own = !m_options.results.empty();
    const std::string folder = own ? FolderOf(m_options.results) : m_programDir;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(m_options.waitSeconds));
    auto pause = std::chrono::milliseconds(20);
    for (;;) {
        // The name is formed at each try: a run that waits into a new month
        // writes to the new month's file, as a window started then would.
        const std::string name = own ? BaseName(m_options.results).substr(0, BaseName(m_options.results).size() - 4)
                                     : FormatResultsNameNow(m_settings.managerLocation, m_settings.executiveId);
        path = folder + name + ".mdb";
        std::string held;
        {
            CFolderLock lock(folder);
            if (lock.TryLock()) {
                try {
                    OpenResultsFile(db, folder, name, m_settings.managerLocation, m_settings.managerId,
                                    m_resultFields);
                    return true;
                } catch (const std::exception& e) {
                    if (!IsHeldElsewhere(e.what())) {
                        why = e.what();
                        return false;
                    }
                    held = e.what();
                }
            }
        }
        if (Clock::now() >= deadline) {
            why = path + ": the results database is held by another process" +
                  (held.empty() ? std::string() : " (an Orvane window holds its month's file while it runs)") +
                  StrFormat("; waited %g s. Close it, or write to another file with --results FILE.mdb",
                            m_options.waitSeconds);
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(200));
    }
}

void CBatchProcessor::SaveRows(CDaoFile& raw, const RAW_HEADER& header, const std::vector<RESULT>& results,
                               BATCH_FILE_SUMMARY& s, const Message& message)
{
    CDaoFile db;
    std::string why;
    if (!OpenResultsWaiting(db, s.results, why)) {
        s.error = why;
        message(s.file + ": " + why);
        for (const RESULT& r : results)
            s.failed.push_back({r.record, "not saved: the results database could not be opened"});
        return;
    }
    // The raw header, as Load DB keeps it for every row.
    RESULTS_STATE state;
    state.timePoint = header.timePoint;
    state.system = header.system;
    state.atmosphereMode = m_atm.GetMode();
    state.stations = m_stations.get();
    std::vector<double> backscatter, error;
    // The rows of this raw database reach the disk together: one sync after
    // the last append (in the engine's write order), and only then are they
    // counted as saved.
    db.DeferSyncs(true);
    std::vector<long> written;
    std::string stopped; // why the rows after a failed write are not tried
    long stoppedAt = -1;
    for (const RESULT& r : results) {
        // The entry as the window holds it when saving: its block, its
        // lidar ratio array from bin N1 (the interval filled), its version.
        _PARAM_ENTRY e;
        std::memcpy(&e.param, &r.param, sizeof e.param);
        e.nRecord = static_cast<int32_t>(r.record);
        e.nGridRow = static_cast<int32_t>(r.record + 1);
        e.nVersion = r.version;
        e.bProcessed = 1;
        e.range = r.range;
        const size_t o = static_cast<size_t>(r.param.Left - r.param.N1);
        e.lidarRatio.assign(BinCount(r.param), 0.0);
        for (size_t j = 0; j < r.lidarRatio.size(); ++j)
            e.lidarRatio[o + j] = r.lidarRatio[j];
        backscatter.assign(r.backscatter.begin(), r.backscatter.end());
        error.assign(r.error.begin(), r.error.end());
        state.resultsName = FormatResultsNameNow(m_settings.managerLocation, m_settings.executiveId);
        if (!stopped.empty()) {
            s.failed.push_back({r.record, "not saved: saving stopped at record " + std::to_string(stoppedAt)});
            continue;
        }
        try {
            SaveResultRow(db, raw, m_rawFields, m_resultFields, e, backscatter, error, state);
            written.push_back(r.record);
        } catch (const std::exception& ex) {
            s.failed.push_back({r.record, std::string("not saved: ") + ex.what()});
            message(s.file + ": record " + std::to_string(r.record) + ": not saved: " + ex.what());
            // A row the checks refused leaves the file as it was; a write
            // that failed (a full disk, a size limit) would fail for every
            // later row too: they are not tried, and said once.
            if (!IsRowCheck(ex.what())) {
                stoppedAt = r.record;
                stopped = "saving stopped at record " + std::to_string(r.record) + ": " + ex.what();
            }
        }
    }
    if (!stopped.empty() && s.error.empty())
        s.error = stopped;
    try {
        db.Sync();
        db.Close();
        s.saved += long(written.size());
    } catch (const std::exception& ex) {
        // Written but not known to be on disk: none of them counts as saved.
        for (long record : written)
            s.failed.push_back({record, std::string("not saved: ") + ex.what()});
        message(s.file + ": " + std::to_string(written.size()) + " rows not saved: " + ex.what());
        if (s.error.empty())
            s.error = std::string("the rows could not be synced: ") + ex.what();
        try {
            db.Close();
        } catch (const std::exception&) {
        }
    }
}
