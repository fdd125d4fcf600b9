/*
 * Appends the rows of several results databases to one, leaving out rows whose key is already
 * present. MergeResults opens the readers first, then either locks the existing output and
 * collects its keys or builds a new file under a pending name. One loop then filters, checks and
 * copies the rows in both cases. The set of keys and the row count are carried through all inputs,
 * so a row added from one input is known to the next and the numbers given to "Local" run on.
 */
#include "tools/orv-results/ResultsMerge.h"

#include "base/StrFormat.h"
#include "database/CDaoException.h"
#include "database/CDaoFile.h"
#include "database/CPFieldCatalog.h"
#include "database/jet/CJetValue.h"
#include "retrieval/CResultsReader.h"
#include "tools/orv-results/ResultsToolOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

// Compares device and inode, so an input that reaches OUT by another path or a link is recognised
// too. When either file cannot be examined, as with an OUT that is yet to be created, the answer
// is false.
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Creates an empty results database at path with the catalogue's tables
// and the given General row.
void CreateResultsTables(CDaoFile& db, const std::string& path, const RESULTS_GENERAL& general)
{
    const CPFieldCatalog fields;
    db.CreateFile(path);
    // The file takes its name only when complete: one sync before that
    // instead of one per row.
    db.DeferSyncs(true);
    db.NewTable("General");
    for (int i = 0; i < fields.GetGeneralCount(); ++i)
        db.AddField(fields.GetGeneralColumnName(i), fields.GetGeneralType(i), fields.GetGeneralSize(i),
                    fields.GetGeneralAttributes(i));
    db.AppendTable();
    db.AddNew();
    db.SetString(fields.GetGeneralColumn("FileName"), general.fileName);
    db.SetString(fields.GetGeneralColumn("Location"), general.location);
    db.SetString(fields.GetGeneralColumn("Manager"), general.manager);
    db.Update();
    db.NewTable("Specific");
    for (int i = 0; i < fields.GetSpecificCount(); ++i)
        db.AddField(fields.GetSpecificColumnName(i), fields.GetSpecificType(i), fields.GetSpecificSize(i),
                    fields.GetSpecificAttributes(i));
    db.AppendTable();
    // Leaves Specific as the open table for the rows MergeResults appends; the branch for an
    // existing OUT opens it in the same way.
    db.OpenTable("Specific");
}

// A new OUT is built under this name and renamed when complete.
class CPendingFile {
public:
    // The process id keeps two merges into the same OUT apart: process 4321 builds
    // "all.mdb.part-4321". A file left there by an earlier process with that id is removed first.
    explicit CPendingFile(const std::string& final)
        : m_final(final), m_temp(final + StrFormat(".part-%ld", long(::getpid())))
    {
        ::unlink(m_temp.c_str());
    }
    ~CPendingFile()
    {
        if (!m_done)
            ::unlink(m_temp.c_str());
    }
    const std::string& Temp() const { return m_temp; }
    void Commit()
    {
        // Never over a file that appeared meanwhile (another merge).
        if (::link(m_temp.c_str(), m_final.c_str()) != 0)
            throw std::runtime_error("'" + m_final + "': cannot put the merged file in place: " + std::strerror(errno));
        ::unlink(m_temp.c_str());
        // Set only once the final name exists; if link fails, the destructor still removes the
        // temporary file.
        m_done = true;
    }

private:
    std::string m_final, m_temp;
    bool m_done = false;
};

} // namespace

// Joins the numbers by '|' and the texts by a control character, so that neighbouring values do
// not run together. Only the day of the date and the fraction of the time count. Seventeen digits
// identify a double and nine a single-precision value. Date 45000, time 0.5, wavelength 532,
// polarization 1, Left 10 and Right 200 begin the key with "45000|0.5|532|1|10|200|".
std::string MergeKey(const RESULTS_PROFILE& p)
{
    // Exact stored values: the date and time as their doubles' digits.
    return StrFormat("%.17g|%.17g|%.9g|%d|%d|%d|", std::trunc(p.date), p.time - std::floor(p.time), double(p.lambda),
                     p.polarization, p.left, p.right) +
           p.source + '\x1f' + p.mode + '\x1f' + p.evaluation;
}

// Cuts at the last dot only, and just appends the number when there is none: "AB" with 5 gives
// "AB.005". Three digits are the least width, so 1000 gives ".1000".
std::string RenumberLocal(const std::string& local, long number)
{
    const size_t dot = local.rfind('.');
    const std::string name = dot == std::string::npos ? local : local.substr(0, dot);
    return name + StrFormat(".%03lu", static_cast<unsigned long>(number));
}

MERGE_REPORT MergeResults(const std::string& out, const std::vector<std::string>& inputs,
                          const CResultsSelection& selection, bool allowDuplicates,
                          const std::function<void(const std::string&)>& warn)
{
    MERGE_REPORT report;

    // Every input is read (from its snapshot) before OUT is touched: a bad
    // input is named and left out, the others go on.
    std::vector<std::unique_ptr<CResultsReader>> readers;
    std::vector<std::string> names;
    for (const std::string& in : inputs) {
        if (SameFile(in, out)) {
            warn("'" + in + "': is the output file itself; left out");
            ++report.failedInputs;
            continue;
        }
        try {
            readers.push_back(std::make_unique<CResultsReader>(in));
            names.push_back(in);
        } catch (const CDaoException& e) {
            warn(std::string(e.what()) + "; left out");
            ++report.failedInputs;
        }
    }

    struct stat st {};
    const bool exists = ::stat(out.c_str(), &st) == 0;
    // Declared before db, so that on an exception db is destroyed first and the temporary file is
    // removed after it.
    std::unique_ptr<CPendingFile> pending;
    CDaoFile db;
    RESULTS_GENERAL outGeneral;
    std::unordered_set<std::string> keys;
    long count = 0;
    if (exists) {
        // Held exclusively while appending; its rows are read from a
        // snapshot taken after the lock, so no other writer adds rows between.
        if (!db.OpenFile(out))
            throw std::runtime_error("'" + out + "': cannot open the file: " + std::strerror(errno));
        CResultsReader current(out);
        outGeneral = current.General();
        RESULTS_PROFILE p;
        while (current.ReadNext(p)) {
            keys.insert(MergeKey(p));
            ++count;
        }
        db.OpenTable("Specific");
    } else {
        if (readers.empty())
            throw std::runtime_error("'" + out + "': not created: no input could be read");
        outGeneral = readers.front()->General();
        pending = std::make_unique<CPendingFile>(out);
        CreateResultsTables(db, pending->Temp(), outGeneral);
        report.created = true;
    }
    report.rowsBefore = count;

    const CPFieldCatalog fields;
    const std::string localColumn = fields.GetSpecificColumn("Local");
    for (size_t r = 0; r < readers.size(); ++r) {
        CResultsReader& in = *readers[r];
        if (in.General().location != outGeneral.location) {
            warn("'" + names[r] + "': its Location \"" + in.General().location + "\" differs from \"" +
                 outGeneral.location + "\" of '" + out + "'; left out");
            ++report.failedInputs;
            continue;
        }
        const std::vector<std::string> columns = in.ColumnNames();
        RESULTS_PROFILE p;
        while (true) {
            try {
                if (!in.ReadNext(p))
                    break;
            } catch (const CDaoException& e) {
                warn(std::string(e.what()) + "; row left out");
                ++report.failedInputs;
                continue;
            }
            if (!selection.Accepts(p))
                continue;
            const std::string key = MergeKey(p);
            if (!allowDuplicates && keys.count(key)) {
                ++report.duplicates;
                continue;
            }
            // Every value is read before the row is begun, so a damaged long
            // value leaves no half row behind.
            std::vector<CVariant> values;
            values.reserve(columns.size());
            for (size_t c = 0; c < columns.size(); ++c)
                values.push_back(VariantFromJetValue(in.StoredValue(c)));
            db.AddNew();
            for (size_t c = 0; c < columns.size(); ++c) {
                // Nulls are not set in the new row. This test comes before the one for Local, so a
                // row without a Local stays without one.
                if (values[c].IsNull())
                    continue;
                // count is the number of rows OUT holds at this moment: with 17 rows there before,
                // the first row added is numbered 017 and the next 018.
                if (columns[c] == localColumn)
                    db.SetString(columns[c], RenumberLocal(p.local, count));
                else
                    db.SetVariant(columns[c], values[c]);
            }
            db.Update();
            keys.insert(key);
            ++count;
            ++report.added;
        }
    }
    // Syncs were deferred for a new file, so its contents are synced here, before Commit gives it
    // the final name.
    if (pending)
        db.Sync();
    db.Close();
    if (pending)
        pending->Commit();
    return report;
}
