#include "tools/orv-results/ResultsTool.h"

#include "base/CFileVersionInfo.h"
#include "base/StrFormat.h"
#include "database/CDaoException.h"
#include "retrieval/CResultsReader.h"
#include "tools/orv-results/COutputFile.h"
#include "tools/orv-results/ResultsMerge.h"
#include "tools/orv-results/ResultsNetcdf.h"
#include "tools/orv-results/ResultsText.h"
#include "tools/orv-results/ResultsToolOptions.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace {

std::string ProgramVersion()
{
    CFileVersionInfo v;
    v.Open();
    return StrFormat("%u.%u.%u.%u", v.GetFileVersionMajor(), v.GetFileVersionMinor(), v.GetFileVersionBuild(),
                     v.GetFileVersionQFE());
}

void Message(std::FILE* err, const std::string& text)
{
    std::fprintf(err, "orv-results: %s\n", text.c_str());
}

// The selected profiles of every input that can be read; a file that
// cannot is named on err and fails the run. Rows that cannot be decoded
// are named and left out. Without profiles the arrays are left empty and
// the readers kept, for FetchProfiles to unpack them block by block.
struct Loaded {
    std::vector<std::unique_ptr<RESULTS_GENERAL>> generals;
    std::vector<std::string> files;
    std::vector<std::unique_ptr<CResultsReader>> readers;   // kept only without profiles
    std::vector<RESULTS_PROFILE> profiles;
    std::vector<size_t> sourceOf;
    bool withProfiles = true;
    bool failed = false;
};

Loaded Load(const RESULTS_OPTIONS& o, std::FILE* err, bool withProfiles,
            CResultsReader::Access access = CResultsReader::Access::InPlace)
{
    Loaded l;
    l.withProfiles = withProfiles;
    for (const std::string& file : o.inputs) {
        try {
            auto reader = std::make_unique<CResultsReader>(file, access);
            const size_t index = l.files.size();
            const size_t firstProfile = l.profiles.size();
            // Messages wait for the end of the pass: a file read in place
            // that changed meanwhile is read again from a snapshot, and only
            // that pass counts.
            std::vector<std::string> messages;
            bool rowFailed = false;
            for (;;) {
                RESULTS_PROFILE p;
                while (true) {
                    try {
                        if (!(withProfiles ? reader->ReadNext(p) : reader->ReadNextWithoutProfiles(p)))
                            break;
                    } catch (const CDaoException& e) {
                        messages.push_back(std::string(e.what()) + "; row left out");
                        rowFailed = true;
                        continue;
                    }
                    if (!o.selection.Accepts(p))
                        continue;
                    if (!p.problem.empty())
                        messages.push_back("'" + file + "': row " + std::to_string(p.nRow) + ": " + p.problem);
                    l.profiles.push_back(std::move(p));
                    l.sourceOf.push_back(index);
                }
                if (!reader->Changed())
                    break;
                reader->ReopenAsSnapshot();
                l.profiles.resize(firstProfile);
                l.sourceOf.resize(firstProfile);
                messages.clear();
                rowFailed = false;
            }
            for (const std::string& m : messages)
                Message(err, m);
            l.failed = l.failed || rowFailed;
            l.files.push_back(file);
            l.generals.push_back(std::make_unique<RESULTS_GENERAL>(reader->General()));
            l.readers.push_back(withProfiles ? nullptr : std::move(reader));
        } catch (const CDaoException& e) {
            Message(err, e.what());
            l.failed = true;
        }
    }
    return l;
}

// A file read in place changed between the first pass over it and the end
// of the second: what was written may mix two states of it.
struct FileChanged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The arrays of the loaded profiles, in their order: from memory, or read
// again from the kept readers (each file's rows in order, so one pass).
class CProfileFetcher {
public:
    explicit CProfileFetcher(Loaded& l) : m_l(l) {}
    void operator()(size_t first, size_t count, std::vector<RESULTS_PROFILE>& block)
    {
        for (size_t k = 0; k < count; ++k) {
            const size_t i = first + k;
            if (m_l.withProfiles) {
                block[k] = m_l.profiles[i];
                continue;
            }
            const size_t s = m_l.sourceOf[i];
            CResultsReader& reader = *m_l.readers[s];
            if (s != m_source) {
                reader.Rewind();
                m_source = s;
            }
            // Rows that failed to decode in the first pass fail again and
            // were left out, so they are skipped here too.
            while (true) {
                bool more = false;
                try {
                    more = reader.ReadNext(block[k]);
                } catch (const CDaoException&) {
                    continue;
                }
                if (!more)
                    throw std::runtime_error("'" + m_l.files[s] + "': row " + std::to_string(m_l.profiles[i].nRow) +
                                             " of \"Specific\" is gone");
                if (block[k].nRow == m_l.profiles[i].nRow)
                    break;
            }
        }
        // The last block: every file read in place must still be as it was
        // when its first pass began.
        if (!m_l.withProfiles && first + count == m_l.profiles.size()) {
            for (size_t s = 0; s < m_l.readers.size(); ++s)
                if (m_l.readers[s] && m_l.readers[s]->Changed())
                    throw FileChanged("'" + m_l.files[s] + "': the file changed while it was read");
        }
    }

private:
    Loaded& m_l;
    size_t m_source = size_t(-1);
};

int List(const RESULTS_OPTIONS& o, std::FILE* out, std::FILE* err)
{
    const Loaded l = Load(o, err, false);
    if (o.json) {
        for (size_t i = 0; i < l.profiles.size(); ++i)
            std::fprintf(out, "%s\n", ListJson(l.files[l.sourceOf[i]], l.profiles[i]).c_str());
    } else {
        std::vector<std::vector<std::string>> rows{ListHeader()};
        for (size_t i = 0; i < l.profiles.size(); ++i)
            rows.push_back(ListCells(l.files[l.sourceOf[i]], l.profiles[i]));
        std::fputs(FormatTable(rows).c_str(), out);
    }
    return l.failed ? 1 : 0;
}

void MakeFolder(const std::string& folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            throw std::runtime_error("'" + folder + "': not a folder");
        return;
    }
    if (::mkdir(folder.c_str(), 0755) != 0)
        throw std::runtime_error("'" + folder + "': cannot create the folder: " + std::strerror(errno));
}

int Export(const RESULTS_OPTIONS& o, const std::string& commandLine, std::FILE* out, std::FILE* err)
{
    // The CSV files need every profile's arrays; the netCDF file alone is
    // written from a first pass without them and a second block by block.
    Loaded l = Load(o, err, !o.csvFolder.empty());
    bool failed = l.failed;
    if (l.profiles.empty()) {
        Message(err, "no profile selected, nothing written");
        return 1;
    }
    if (!o.csvFolder.empty()) {
        try {
            MakeFolder(o.csvFolder);
            if (o.csvLong) {
                std::string text = LongCsvHeader();
                COutputFile file(o.csvFolder + "/profiles.csv");
                for (size_t i = 0; i < l.profiles.size(); ++i) {
                    AppendLongCsv(l.files[l.sourceOf[i]], l.profiles[i], text);
                    if (text.size() > (1u << 20)) {
                        file.Write(text);
                        text.clear();
                    }
                }
                file.Write(text);
                file.Commit();
                std::fprintf(out, "%s: %zu profiles\n", file.FinalPath().c_str(), l.profiles.size());
            } else {
                // One file per profile, named after its Local; a name that
                // two profiles would share gets the row's file number too.
                std::map<std::string, int> used;
                for (size_t i = 0; i < l.profiles.size(); ++i) {
                    const RESULTS_PROFILE& p = l.profiles[i];
                    std::string name = SafeFileName(p.local.empty() ? "row" + std::to_string(p.nRow) : p.local);
                    if (used[name]++)
                        name += StrFormat("-%zu-%ld", l.sourceOf[i] + 1, p.nRow);
                    COutputFile file(o.csvFolder + "/" + name + ".csv");
                    file.Write(ProfileCsv(l.files[l.sourceOf[i]], *l.generals[l.sourceOf[i]], p));
                    file.Commit();
                }
                std::fprintf(out, "%s: %zu profile files\n", o.csvFolder.c_str(), l.profiles.size());
            }
        } catch (const std::exception& e) {
            Message(err, e.what());
            failed = true;
        }
    }
    if (!o.netcdfPath.empty()) {
        NETCDF_OPTIONS no;
        no.hasUtcOffset = o.hasUtcOffset;
        no.utcOffsetMinutes = o.utcOffsetMinutes;
        no.programVersion = ProgramVersion();
        no.history = commandLine;
        for (int attempt = 0;; ++attempt) {
            try {
                std::vector<NETCDF_SOURCE> sources;
                for (size_t i = 0; i < l.files.size(); ++i)
                    sources.push_back({l.files[i], l.generals[i].get()});
                CProfileFetcher fetch(l);
                WriteResultsNetcdf(o.netcdfPath, sources, l.profiles, l.sourceOf, no, std::ref(fetch));
                std::fprintf(out, "%s: %zu profiles\n", o.netcdfPath.c_str(), l.profiles.size());
            } catch (const FileChanged& e) {
                // Nothing was kept under the final name; everything is read
                // again, this time from snapshots that cannot change.
                if (attempt == 0) {
                    l = Load(o, err, false, CResultsReader::Access::Snapshot);
                    failed = failed || l.failed;
                    if (!l.profiles.empty())
                        continue;
                }
                Message(err, e.what());
                failed = true;
            } catch (const std::exception& e) {
                Message(err, e.what());
                failed = true;
            }
            break;
        }
    }
    return failed ? 1 : 0;
}

int Merge(const RESULTS_OPTIONS& o, std::FILE* out, std::FILE* err)
{
    try {
        const MERGE_REPORT r = MergeResults(o.output, o.inputs, o.selection, o.allowDuplicates,
                                            [&](const std::string& m) { Message(err, m); });
        std::fprintf(out, "%s: %s, %ld rows before, %ld added, %ld already there\n", o.output.c_str(),
                     r.created ? "created" : "appended to", r.rowsBefore, r.added, r.duplicates);
        return r.failedInputs ? 1 : 0;
    } catch (const std::exception& e) {
        Message(err, e.what());
        return 1;
    }
}

} // namespace

int RunResultsTool(const RESULTS_OPTIONS& o, const std::string& commandLine, std::FILE* out, std::FILE* err)
{
    switch (o.command) {
    case ResultsCommand::List:
        return List(o, out, err);
    case ResultsCommand::Export:
        return Export(o, commandLine, out, err);
    case ResultsCommand::Merge:
        return Merge(o, out, err);
    case ResultsCommand::None:
        break;
    }
    return 2;
}
