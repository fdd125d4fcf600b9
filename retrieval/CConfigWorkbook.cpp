// Configuration workbook: identifiers, sheet selection and instrument values.
#include "retrieval/CConfigWorkbook.h"

#include "database/CDaoException.h"
#include "database/CDaoFile.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace {

// The casts keep tolower defined for bytes above 127, which a signed char would pass as negative
// numbers.
bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The file name without its folder (either separator).
std::string FileNameOf(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string CConfigWorkbook::PathIn(const std::string& programFolder)
{
    return programFolder + kFileName;
}

CConfigWorkbook::LoadResult CConfigWorkbook::Load(CDaoFile& book, const std::string& path,
                                                  std::vector<std::string>& ids)
{
    // With an error code, exists returns false instead of throwing, so a path that cannot be
    // examined also counts as missing.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return LOAD_MISSING;
    if (!book.OpenFile(path))
        return LOAD_NOT_OPENED;
    const short n = book.GetTableCount();
    // Identifiers are appended, so the list passed in must be empty if it is to describe this
    // workbook alone.
    for (short i = 0; i < n; ++i)
        ids.push_back(book.GetTableName(i));
    return LOAD_OK;
}

bool CConfigWorkbook::SelectSheet(CDaoFile& book, const std::vector<std::string>& ids,
                                  const std::string& rawDatabasePath)
{
    // For "/data/ab12.mdb" the prefix is "ab", which selects a sheet "AB"; a one-character file
    // name gives a one-character prefix.
    const std::string prefix = FileNameOf(rawDatabasePath).substr(0, 2);
    for (const std::string& id : ids) {
        if (!EqualNoCase(id, prefix))
            continue;
        book.OpenTable(book.FindTable(id));
        return true;
    }
    return false;
}

bool CConfigWorkbook::ReadValue(CDaoFile& book, const std::string& regNumber, double& value)
{
    try {
        const short nFields = book.GetFieldCount();
        for (short i = 1; i < nFields; ++i) {
            CDaoFieldInfo info;
            book.GetFieldInfo(i, info);
            if (!EqualNoCase(info.m_strName, regNumber))
                continue;
            // Rows count from 0, so row 16 needs at least 17 records; with 16 the value stays as
            // it was. The first matching column decides, and no later one is tried.
            if (book.GetRecordCount() <= kValueRow)
                return false;
            book.MoveTo(kValueRow);
            if (book.IsEOF())
                return false;
            // Text that does not start with a number converts to 0 and still returns true.
            value = std::atof(book.GetString(info.m_strName).c_str());
            return true;
        }
    } catch (const CDaoException&) {
        // No sheet is current: nothing to read, and the record's
        // preparation goes on with the value it had.
    }
    return false;
}
