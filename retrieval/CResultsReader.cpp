#include "retrieval/CResultsReader.h"

#include "database/CDaoException.h"
#include "database/CPFieldCatalog.h"
#include "database/jet/CJetCursor.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetTable.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The values read from a row of "Specific", by the program's names. The
// slot order is the order of m_col.
enum Slot {
    sLocal, sSource, sMode, sArea, sItems, sSystem, sOriginal, sEvaluation, sPlace, sMolTable,
    sJoined, sNotes,
    sDate, sTime, sStopDate, sStopTime, sTimePoint,
    sVersionDll, sPolarization, sLeft, sRight, sRefferer, sRD1, sRD2, sRG1, sRG2, sRG3, sDelim, sGate,
    sFlashes,
    sLambda, sStep, sZenith, sAzimuth, sAltitude, sLongitude, sLatitude, sLR, sLRE, sRB, sRmsRB,
    sRmsMol, sIntegral, sOptim, sStartJulianDay,
    sData, sLidarRatio,
    sBadParameters, sRetrievalFault, sCalibrated, sColourFlag1, sColourFlag2,
    kSlots
};

// Slot -> the program's name of the value (looked up in the results
// catalogue) or, for the flag columns that have no name there, the column.
struct SlotName {
    const char* name;
    bool isColumn;
};
constexpr SlotName kNames[kSlots] = {
    {"Local", false}, {"Source", false}, {"Mode", false}, {"Area", false}, {"Items", false},
    {"System", false}, {"Original", false}, {"Evaluation", false}, {"Place", false},
    {"MolTable", false}, {"Joined", false}, {"Notes", false},
    {"Date", false}, {"Time", false}, {"StopDate", false}, {"StopTime", false}, {"TimePoint", false},
    {"VersionDll", false}, {"Polarization", false}, {"Left", false}, {"Right", false},
    {"Refferer", false}, {"RD1", false}, {"RD2", false}, {"RG1", false}, {"RG2", false},
    {"RG3", false}, {"Delim", false}, {"Gate", false},
    {"Flashes", false},
    {"Lambda", false}, {"Step", false}, {"Zenith", false}, {"Azimuth", false}, {"Altitude", false},
    {"Longitude", false}, {"Latitude", false}, {"LR", false}, {"LRE", false}, {"RB", false},
    {"RMS RB", false}, {"RMS Mol", false}, {"Integral", false}, {"Optim", false},
    {"StartJulianDay", false},
    {"Data", false}, {"LidarRatio", false},
    {"BOOL_01", true}, {"BOOL_02", true}, {"BOOL_03", true}, {"SHORT_13", true}, {"SHORT_14", true},
};

const CPFieldCatalog& Catalog()
{
    static const CPFieldCatalog catalog;
    return catalog;
}

std::string ColumnOf(int slot)
{
    return kNames[slot].isColumn ? kNames[slot].name : Catalog().GetSpecificColumn(kNames[slot].name);
}

[[noreturn]] void SystemFail(const std::string& path, const char* what)
{
    throw CDaoException("'" + path + "': " + what + ": " + std::strerror(errno));
}

// The file's bytes as they stand at one moment: read whole through a plain
// read-only descriptor (no lock is taken, so a holder of the exclusive lock
// does not keep us out), then checked against the file's size and change
// time before and after; a file that changed meanwhile is read again.
std::vector<uint8_t> ReadSnapshot(const std::string& path)
{
    constexpr int kAttempts = 5;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            SystemFail(path, "cannot open the file");
        struct stat before {};
        if (fstat(fd, &before) != 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            SystemFail(path, "cannot read the file");
        }
        if (!S_ISREG(before.st_mode)) {
            ::close(fd);
            throw CDaoException("'" + path + "': not a regular file");
        }
        // Reserved before it is touched, so that a large file's copy can
        // lie in huge pages (far fewer page faults than 4 KB pages).
        std::vector<uint8_t> bytes;
        bytes.reserve(static_cast<size_t>(before.st_size));
        constexpr uintptr_t kHuge = uintptr_t(2) << 20;
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(bytes.data()) + kHuge - 1) & ~(kHuge - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes.data()) + bytes.capacity()) & ~(kHuge - 1);
        if (end > begin)
            ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
        bytes.resize(static_cast<size_t>(before.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const int err = errno;
                ::close(fd);
                errno = err;
                SystemFail(path, "cannot read the file");
            }
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        struct stat after {};
        const bool statOk = fstat(fd, &after) == 0;
        ::close(fd);
        if (statOk && got == bytes.size() && after.st_size == before.st_size &&
            after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec)
            return bytes;
        // Changed while being read (an append in progress): try again.
        ::usleep(20000);
    }
    throw CDaoException("'" + path + "': the file kept changing while it was read");
}

std::string TextOf(const CJetValue& v)
{
    return v.kind == CJetValue::Text ? v.text : std::string();
}

double RealOf(const CJetValue& v)
{
    switch (v.kind) {
    case CJetValue::Float:
    case CJetValue::Double:
    case CJetValue::Date:
        return v.d;
    case CJetValue::Bool:
    case CJetValue::Byte:
    case CJetValue::Int:
    case CJetValue::Long:
    case CJetValue::BigInt:
        return static_cast<double>(v.i);
    default:
        return 0;
    }
}

long IntOf(const CJetValue& v)
{
    switch (v.kind) {
    case CJetValue::Bool:
    case CJetValue::Byte:
    case CJetValue::Int:
    case CJetValue::Long:
    case CJetValue::BigInt:
        return static_cast<long>(v.i);
    case CJetValue::Float:
    case CJetValue::Double:
        return static_cast<long>(v.d);
    default:
        return 0;
    }
}

void UnpackInto(const CJetValue& v, std::vector<float>& out, size_t from, size_t count)
{
    out.resize(count);
    if (count)
        std::memcpy(out.data(), v.bytes.data() + from * 4, count * 4);
}

} // namespace

std::vector<float> UnpackFloats(const uint8_t* data, size_t size)
{
    std::vector<float> out(size / 4);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint32_t u = uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 |
                           uint32_t(data[4 * i + 2]) << 16 | uint32_t(data[4 * i + 3]) << 24;
        std::memcpy(&out[i], &u, 4);
    }
    return out;
}

double RESULTS_PROFILE::StartDateTime() const
{
    // The date column holds midnight of the day (a whole number), the time
    // column the time of day on 30 December 1899; a negative date counts
    // back with the fraction still meaning the time of that day.
    const double day = std::trunc(date);
    const double fraction = time - std::floor(time);
    return day < 0 ? day - fraction : day + fraction;
}

double RESULTS_PROFILE::StartEpochSeconds() const
{
    // Day 25569 is 1 January 1970; rounded to the millisecond against the
    // single-precision-like noise of a stored day fraction.
    const double days = std::trunc(date) - 25569.0 + (time - std::floor(time));
    return std::round(days * 86400.0 * 1000.0) / 1000.0;
}

CResultsReader::CResultsReader(const std::string& path, Access access) : m_path(path), m_access(access)
{
    // A file that changed while its catalogue and columns were read in
    // place is read from a snapshot instead, also when what was read then
    // did not make sense (a page caught half-written).
    try {
        OpenDatabase();
    } catch (const CDaoException&) {
        if (!Changed())
            throw;
    }
    if (Changed())
        ReopenAsSnapshot();
}

CResultsReader::Stamp CResultsReader::StampOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        SystemFail(path, "cannot open the file");
    Stamp s;
    s.dev = static_cast<unsigned long>(st.st_dev);
    s.ino = static_cast<unsigned long>(st.st_ino);
    s.size = static_cast<long long>(st.st_size);
    s.mtimeSec = st.st_mtim.tv_sec;
    s.mtimeNsec = st.st_mtim.tv_nsec;
    s.ctimeSec = st.st_ctim.tv_sec;
    s.ctimeNsec = st.st_ctim.tv_nsec;
    return s;
}

bool CResultsReader::Changed() const
{
    if (m_access == Access::Snapshot)
        return false;
    // A file that is gone or cannot be looked at counts as changed.
    try {
        return !(StampOf(m_path) == m_stamp);
    } catch (const CDaoException&) {
        return true;
    }
}

void CResultsReader::ReopenAsSnapshot()
{
    m_cursor.reset();
    m_table.reset();
    m_db.reset();
    m_general = RESULTS_GENERAL();
    m_next = 0;
    m_onRow = false;
    m_access = Access::Snapshot;
    OpenDatabase();
}

void CResultsReader::OpenDatabase()
{
    const std::string& path = m_path;
    if (m_access == Access::InPlace) {
        // Noted before the open, so that a write that lands while the file
        // is being opened or read shows as a change.
        m_stamp = StampOf(path);
        m_db = CJetDatabase::OpenUnlockedReadOnly(path);
    } else {
        m_db = CJetDatabase::FromBytes(path, ReadSnapshot(path));
    }
    if (!m_db->FindTable("General") || !m_db->FindTable("Specific")) {
        std::string missing = !m_db->FindTable("General") ? "\"General\"" : "";
        if (!m_db->FindTable("Specific"))
            missing += std::string(missing.empty() ? "" : " and ") + "\"Specific\"";
        throw CDaoException("'" + path + "': not a results database: no table " + missing);
    }
    {
        std::unique_ptr<CJetTable> general = m_db->OpenTable("General");
        const CPFieldCatalog& cat = Catalog();
        int cols[3];
        std::string missing;
        for (int i = 0; i < 3; ++i) {
            cols[i] = general->FindColumn(cat.GetGeneralColumnName(i));
            if (cols[i] < 0)
                missing += (missing.empty() ? "" : ", ") + cat.GetGeneralColumnName(i) + " (" + cat.GetGeneralName(i) + ")";
        }
        if (!missing.empty())
            throw CDaoException("'" + path + "': not a results database: table \"General\" lacks the column(s) " + missing);
        CJetCursor cursor(*general);
        if (!cursor.IsEOF()) {
            m_general.fileName = TextOf(cursor.Value(size_t(cols[0])));
            m_general.location = TextOf(cursor.Value(size_t(cols[1])));
            m_general.manager = TextOf(cursor.Value(size_t(cols[2])));
        }
    }
    m_table = m_db->OpenTable("Specific");
    CheckColumns();
    m_cursor = std::make_unique<CJetCursor>(*m_table);
}

CResultsReader::~CResultsReader() = default;

void CResultsReader::CheckColumns()
{
    m_col.assign(kSlots, -1);
    std::string missing;
    int nMissing = 0;
    for (int s = 0; s < kSlots; ++s) {
        const std::string column = ColumnOf(s);
        m_col[size_t(s)] = m_table->FindColumn(column);
        if (m_col[size_t(s)] >= 0)
            continue;
        if (++nMissing <= 6)
            missing += (missing.empty() ? "" : ", ") + column +
                       (kNames[s].isColumn ? std::string() : " (" + std::string(kNames[s].name) + ")");
    }
    if (nMissing > 6)
        missing += ", and " + std::to_string(nMissing - 6) + " more";
    if (nMissing)
        throw CDaoException("'" + m_path + "': not a results database: table \"Specific\" lacks the column(s) " + missing);
}

long CResultsReader::GetRowCount()
{
    return static_cast<long>(m_table->RowCount());
}

void CResultsReader::Rewind()
{
    m_next = 0;
    m_onRow = false;
    m_cursor->MoveTo(0);
}

std::vector<std::string> CResultsReader::ColumnNames() const
{
    std::vector<std::string> names;
    for (const JetColumn& c : m_table->Columns())
        names.push_back(c.name);
    return names;
}

const CJetValue& CResultsReader::StoredValue(size_t column)
{
    if (!m_onRow)
        throw CDaoException("'" + m_path + "': no row has been read");
    try {
        return m_cursor->Value(column);
    } catch (const CDaoException& e) {
        throw CDaoException("'" + m_path + "': row " + std::to_string(m_next - 1) + " of \"Specific\": " + e.what());
    }
}

bool CResultsReader::ReadNext(RESULTS_PROFILE& p)
{
    return Read(p, true);
}

bool CResultsReader::ReadNextWithoutProfiles(RESULTS_PROFILE& p)
{
    return Read(p, false);
}

bool CResultsReader::Read(RESULTS_PROFILE& p, bool withProfiles)
{
    // The cursor stays on the row read until the next call, for StoredValue.
    if (m_onRow)
        m_cursor->MoveNext();
    else if (m_next == 0)
        m_cursor->MoveTo(0);
    m_onRow = false;
    if (m_cursor->IsEOF())
        return false;
    const long row = m_next;
    try {
        auto v = [&](int slot) -> const CJetValue& { return m_cursor->Value(size_t(m_col[size_t(slot)])); };
        p.nRow = row;
        p.local = TextOf(v(sLocal));
        p.source = TextOf(v(sSource));
        p.mode = TextOf(v(sMode));
        p.area = TextOf(v(sArea));
        p.items = TextOf(v(sItems));
        p.system = TextOf(v(sSystem));
        p.original = TextOf(v(sOriginal));
        p.evaluation = TextOf(v(sEvaluation));
        p.place = TextOf(v(sPlace));
        p.molTable = TextOf(v(sMolTable));
        p.joined = TextOf(v(sJoined));
        p.notes = TextOf(v(sNotes));
        p.date = RealOf(v(sDate));
        p.time = RealOf(v(sTime));
        p.stopDate = RealOf(v(sStopDate));
        p.stopTime = RealOf(v(sStopTime));
        p.timePoint = RealOf(v(sTimePoint));
        p.versionDll = int(IntOf(v(sVersionDll)));
        p.polarization = int(IntOf(v(sPolarization)));
        p.left = int(IntOf(v(sLeft)));
        p.right = int(IntOf(v(sRight)));
        p.refferer = int(IntOf(v(sRefferer)));
        p.rd1 = int(IntOf(v(sRD1)));
        p.rd2 = int(IntOf(v(sRD2)));
        p.rg1 = int(IntOf(v(sRG1)));
        p.rg2 = int(IntOf(v(sRG2)));
        p.rg3 = int(IntOf(v(sRG3)));
        p.delim = int(IntOf(v(sDelim)));
        p.gate = int(IntOf(v(sGate)));
        p.flashes = IntOf(v(sFlashes));
        p.lambda = float(RealOf(v(sLambda)));
        p.step = float(RealOf(v(sStep)));
        p.zenith = float(RealOf(v(sZenith)));
        p.azimuth = float(RealOf(v(sAzimuth)));
        p.altitude = float(RealOf(v(sAltitude)));
        p.longitude = float(RealOf(v(sLongitude)));
        p.latitude = float(RealOf(v(sLatitude)));
        p.lr = float(RealOf(v(sLR)));
        p.lre = float(RealOf(v(sLRE)));
        p.rb = float(RealOf(v(sRB)));
        p.rmsRb = float(RealOf(v(sRmsRB)));
        p.rmsMol = float(RealOf(v(sRmsMol)));
        p.integral = float(RealOf(v(sIntegral)));
        const CJetValue& optim = v(sOptim);
        p.optim = optim.kind == CJetValue::Null ? std::nullopt : std::optional<float>(float(RealOf(optim)));
        p.startJulianDay = float(RealOf(v(sStartJulianDay)));

        const CJetValue& colour1 = v(sColourFlag1);
        p.hasFlags = colour1.kind != CJetValue::Null;
        p.badParameters = int(IntOf(v(sBadParameters)));
        p.retrievalFault = int(IntOf(v(sRetrievalFault)));
        p.calibrated = int(IntOf(v(sCalibrated)));
        p.colourFlag1 = int(IntOf(colour1));
        p.colourFlag2 = int(IntOf(v(sColourFlag2)));
        if (!p.hasFlags)
            p.badParameters = p.retrievalFault = p.calibrated = p.colourFlag1 = p.colourFlag2 = 0;

        // "Data": n backscatter values, then n errors; "LidarRatio": n
        // values. n is taken from "Data"; anything that does not fit is
        // named in problem and the values kept are only whole ones.
        p.problem.clear();
        const CJetValue& data = v(sData);
        const CJetValue& ratio = v(sLidarRatio);
        const size_t dataBytes = data.kind == CJetValue::Binary ? data.bytes.size() : 0;
        const size_t ratioBytes = ratio.kind == CJetValue::Binary ? ratio.bytes.size() : 0;
        const size_t n = dataBytes / 8;
        static_assert(sizeof(float) == 4);
        p.storedLevels = n;
        if (withProfiles) {
            UnpackInto(data, p.backscatter, 0, n);
            UnpackInto(data, p.error, n, n);
            const size_t nRatio = std::min(ratioBytes / 4, n);
            UnpackInto(ratio, p.lidarRatio, 0, nRatio);
            p.lidarRatio.resize(n, std::nanf(""));
        } else {
            p.backscatter.clear();
            p.error.clear();
            p.lidarRatio.clear();
        }
        const long expected = static_cast<long>(p.right) - p.left + 1;
        if (dataBytes % 8 != 0 || static_cast<long>(n) != expected)
            p.problem = "\"Data\" holds " + std::to_string(dataBytes) + " bytes, Left " + std::to_string(p.left) +
                        " ... Right " + std::to_string(p.right) + " needs " + std::to_string(expected > 0 ? expected * 8 : 0);
        else if (ratioBytes != 4 * n)
            p.problem = "\"LidarRatio\" holds " + std::to_string(ratioBytes) + " bytes, \"Data\" has " +
                        std::to_string(n) + " values";
    } catch (const CDaoException& e) {
        // Counted as read, so that the next call goes on with the next row.
        ++m_next;
        m_onRow = true;
        throw CDaoException("'" + m_path + "': row " + std::to_string(row) + " of \"Specific\": " + e.what());
    }
    ++m_next;
    m_onRow = true;
    return true;
}

std::vector<RESULTS_PROFILE> CResultsReader::ReadAll()
{
    std::vector<RESULTS_PROFILE> rows;
    for (;;) {
        Rewind();
        rows.clear();
        RESULTS_PROFILE p;
        try {
            while (ReadNext(p))
                rows.push_back(p);
        } catch (const CDaoException&) {
            // A row that fails to decode in a file being appended to may be
            // one caught half-written: read a snapshot before blaming the row.
            if (!Changed())
                throw;
            ReopenAsSnapshot();
            continue;
        }
        if (!Changed())
            return rows;
        ReopenAsSnapshot();
    }
}
