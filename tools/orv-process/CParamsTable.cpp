/*
 * Reads a CSV of per-record values, finds the lines that belong to a raw database and writes their
 * values into a record's parameter block; it also turns a bin or height option into a bin. Load
 * splits and checks the whole text first, so the later steps can cast whole numbers and look up
 * names without checking again. Find and LinesFor hand out pointers into the loaded lines, and
 * ApplyParamsLine takes one such line together with the entry it changes.
 */
#include "tools/orv-process/CParamsTable.h"

#include "retrieval/RecordCellEdit.h"

#include "base/StrFormat.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <set>
#include <sstream>

namespace {

// The carriage return counts as blank because Load reads in binary mode, where std::getline leaves
// it at the end of a CRLF line. Text of blanks only gives an empty string.
std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return {};
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// The cells of one CSV line: commas separate, a cell in double quotes may
// hold commas and doubled quotes.
std::vector<std::string> SplitCsv(const std::string& line)
{
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            cells.push_back(Trim(cell));
            cell.clear();
        } else {
            cell += c;
        }
    }
    // No comma follows the last cell, so it is stored here. A line thus has at least one cell, and
    // "12," has two, the second empty.
    cells.push_back(Trim(cell));
    return cells;
}

// A finite number, all of text.
bool ReadNumber(const std::string& text, bool integer, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old ERANGE would refuse a good
    // number.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // The end pointer must reach the terminator: "12a" stops at the a and is refused. The finite
    // test catches "inf" and "nan", which strtod accepts without a range error. On false, value
    // keeps what it had.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(v))
        return false;
    // Whole is judged by value, not spelling: "1e3" passes as 1000, "2.5" does not. The bounds are
    // those of a 32-bit int, so the casts in Load, ApplyParamsLine and Bin are defined.
    if (integer && (v != std::floor(v) || v < -2147483648.0 || v > 2147483647.0))
        return false;
    value = v;
    return true;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The nine range values of the parameters dialog, by column.
int RangeIndex(const std::string& name)
{
    // The position in this list is the index into entry.range, so the order must stay as it is:
    // N2b is 4, the second value of the second triple.
    static const char* const names[9] = {"N1a", "N2a", "Pa", "N1b", "N2b", "Pb", "N1c", "N2c", "Pc"};
    for (int i = 0; i < 9; ++i)
        if (name == names[i])
            return i;
    return -1;
}

} // namespace

// Names are matched with their case. A column whose value ApplyParamsLine casts to int32_t belongs
// in the first set, since only there does Load refuse a fraction. A name in neither set leaves
// integer false.
bool IsParamsColumn(const std::string& name, bool& integer)
{
    static const std::set<std::string> integers = {"Left", "Right", "RD1", "RD2", "RG1", "RG2", "RG3",
                                                   "PD",   "PG",    "nr",  "N1a", "N2a", "N1b", "N2b",
                                                   "N1c",  "N2c"};
    static const std::set<std::string> reals = {"Base", "CTau", "CLR", "Nonlinear", "Nonsync", "Sync", "p",
                                                "teta", "br",   "dbr", "fi",        "Pa",      "Pb",   "Pc"};
    integer = integers.count(name) != 0;
    return integer || reals.count(name) != 0;
}

bool CParamsTable::Load(const std::string& path, std::string& why)
{
    m_lines.clear();
    m_bFileColumn = false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "--params: can't read " + path;
        return false;
    }
    auto fail = [&](int line, const std::string& text) {
        why = "--params " + path + StrFormat(", line %d: ", line) + text;
        return false;
    };
    std::string text;
    int lineNumber = 0;
    std::vector<std::string> header;
    std::vector<bool> integerColumn;
    int fileColumn = -1;
    std::set<std::pair<std::string, long>> seen;
    while (std::getline(in, text)) {
        // Blank lines are counted too, so the number in a message is the line's place in the file.
        ++lineNumber;
        if (lineNumber == 1 && text.rfind("\xEF\xBB\xBF", 0) == 0)
            text.erase(0, 3); // a byte-order mark some spreadsheets write
        if (Trim(text).empty())
            continue;
        std::vector<std::string> cells = SplitCsv(text);
        // The first line that isn't blank is the header. SplitCsv returns at least one cell, so
        // header is no longer empty after it and later lines are read as data.
        if (header.empty()) {
            header = cells;
            integerColumn.assign(header.size(), false);
            std::set<std::string> names;
            // Starts at 1 because the first column is the record number whatever its heading says.
            for (size_t c = 1; c < header.size(); ++c) {
                bool integer = false;
                if (header[c] == "file") {
                    fileColumn = int(c);
                } else if (!IsParamsColumn(header[c], integer)) {
                    return fail(lineNumber, "unknown column '" + header[c] +
                                                "' (columns: file, Left, Right, Base, RD1, RD2, RG1, RG2, RG3, PD, "
                                                "PG, CTau, CLR, Nonlinear, Nonsync, Sync, nr, p, teta, br, dbr, fi, "
                                                "N1a, N2a, Pa, N1b, N2b, Pb, N1c, N2c, Pc)");
                }
                if (!names.insert(header[c]).second)
                    return fail(lineNumber, "column '" + header[c] + "' is given twice");
                integerColumn[c] = integer;
            }
            m_bFileColumn = fileColumn >= 0;
            continue;
        }
        if (cells.size() > header.size())
            return fail(lineNumber, StrFormat("%zu cells, but the header names %zu columns", cells.size(),
                                              header.size()));
        // A short row is filled up with empty cells, which keep the record's values: under four
        // columns, "12,350" sets the second column only.
        cells.resize(header.size());
        PARAMS_LINE line;
        line.lineNumber = lineNumber;
        double record = 0;
        if (!ReadNumber(cells[0], true, record) || record < 0)
            return fail(lineNumber, "'" + cells[0] + "' is not a record number");
        line.record = static_cast<long>(record);
        if (fileColumn >= 0) {
            line.file = cells[size_t(fileColumn)];
            if (line.file.empty())
                return fail(lineNumber, "the file cell is empty");
        }
        for (size_t c = 1; c < header.size(); ++c) {
            if (int(c) == fileColumn || cells[c].empty())
                continue;
            double v = 0;
            if (!ReadNumber(cells[c], integerColumn[c], v))
                return fail(lineNumber, header[c] + " = '" + cells[c] + "' is not " +
                                            (integerColumn[c] ? "a whole number" : "a number"));
            line.values.emplace_back(header[c], v);
        }
        // Without a file column line.file is empty, so a record number may occur once in the
        // table; with one, once for each file name. Find relies on this when it returns the first
        // match.
        if (!seen.insert({line.file, line.record}).second)
            return fail(lineNumber, "record " + std::to_string(line.record) +
                                        (line.file.empty() ? std::string() : " of " + line.file) +
                                        " is given twice");
        m_lines.push_back(std::move(line));
    }
    if (header.empty()) {
        why = "--params " + path + ": the file is empty (a header row is needed)";
        return false;
    }
    return true;
}

// Lines come in table order, and without a file column they go with any path. The pointers hold
// until the next Load or the end of the table. The file cell is compared with a name stripped of
// its folders, so a cell that contains '/' matches nothing.
std::vector<const PARAMS_LINE*> CParamsTable::LinesFor(const std::string& rawPath) const
{
    std::vector<const PARAMS_LINE*> out;
    const std::string name = BaseName(rawPath);
    for (const PARAMS_LINE& l : m_lines)
        if (!m_bFileColumn || l.file == name)
            out.push_back(&l);
    return out;
}

const PARAMS_LINE* CParamsTable::Find(const std::string& rawPath, long record) const
{
    const std::string name = BaseName(rawPath);
    for (const PARAMS_LINE& l : m_lines)
        if (l.record == record && (!m_bFileColumn || l.file == name))
            return &l;
    return nullptr;
}

// Values are written straight into entry, in column order within each pass. When one is refused,
// those applied before it remain, so an entry is complete only if the returned text is empty.
std::string ApplyParamsLine(const PARAMS_LINE& line, _PARAM_ENTRY& entry, double bckgr)
{
    _PARAM& p = entry.param;
    // The interval and the delimiter first, as the cursor commands set them.
    for (const auto& [name, v] : line.values) {
        const int32_t i = static_cast<int32_t>(v);
        if (name == "Left")
            p.Left = i;
        else if (name == "Right")
            p.Right = i;
        else if (name == "PD")
            p.PD = i;
    }
    for (const auto& [name, v] : line.values) {
        if (name == "Left" || name == "Right" || name == "PD")
            continue;
        if (name == "nr") {
            p.nr = static_cast<int32_t>(v);
        } else if (name == "p" || name == "teta" || name == "br" || name == "dbr" || name == "fi") {
            double _PARAM::*field = name == "p"      ? &_PARAM::p
                                    : name == "teta" ? &_PARAM::teta
                                    : name == "br"   ? &_PARAM::br
                                    : name == "dbr"  ? &_PARAM::dbr
                                                     : &_PARAM::fi;
            p.*field = v;
        } else if (const int k = RangeIndex(name); k >= 0) {
            // A range shorter than nine values is filled up with -1, and the values already there
            // stay. Giving only Pa on an empty range leaves the other eight at -1.
            if (entry.range.size() < 9)
                entry.range.resize(9, -1.0);
            entry.range[size_t(k)] = v;
        } else {
            // A record-table cell: the text a typist would enter.
            bool integer = false;
            // Called for integer alone; Load has already refused unknown names.
            IsParamsColumn(name, integer);
            const std::string text = integer ? StrFormat("%d", static_cast<int32_t>(v)) : ExactRealText(v);
            const RECORD_CELL_EDIT edit = ApplyRecordCellEdit(name, text, p, bckgr);
            if (!edit.stored)
                return StrFormat("%s = %s was refused: RD1 and RD2 must keep Left <= RD1 <= RD2 <= Right "
                                 "(Left = %d, RD1 = %d, RD2 = %d, Right = %d)",
                                 name.c_str(), text.c_str(), p.Left, p.RD1, p.RD2, p.Right);
        }
    }
    return {};
}

int BOUND_CHOICE::Bin(const _PARAM& p) const
{
    if (!height)
        return static_cast<int>(value);
    // Height covered by one bin along a beam tilted by Zenith degrees. With Step 7.5 and Zenith 60
    // it is 3.75, so 12000 m falls in bin 3200.
    const double perBin = p.Step * std::cos(p.Zenith * std::numbers::pi / 180.0);
    const double bin = std::round(value / perBin);
    // A zero Step makes the quotient infinite or NaN, and casting that or a value beyond int is
    // undefined, so -1 is returned instead.
    if (!std::isfinite(bin) || bin > 2147483647.0 || bin < -2147483648.0)
        return -1;
    return static_cast<int>(bin);
}

bool ParseBoundChoice(const std::string& option, const std::string& text, BOUND_CHOICE& choice, std::string& why)
{
    choice = BOUND_CHOICE{};
    std::string number = text;
    double scale = 1;
    // "km" is tested before "m", since it ends in m as well: "0.35km" would otherwise leave
    // "0.35k" and be refused. It becomes 0.35 * 1000 = 350 m.
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "km") == 0) {
        number = text.substr(0, text.size() - 2);
        scale = 1000;
        choice.height = true;
    } else if (text.size() > 1 && text.back() == 'm') {
        number = text.substr(0, text.size() - 1);
        choice.height = true;
    }
    double v = 0;
    // A bin must be a whole number, while a height may have a fraction. Zero is allowed in both.
    // On refusal given stays false.
    if (!ReadNumber(number, !choice.height, v) || v < 0) {
        why = option + ": '" + text + "' is not a bin or a height such as 12000m or 0.35km";
        return false;
    }
    choice.value = v * scale;
    choice.given = true;
    return true;
}
