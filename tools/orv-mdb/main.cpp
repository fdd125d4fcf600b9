// orv-mdb: lists, describes, exports, creates and appends to Access
// databases with the program's own engine, so that what it reads and writes
// can be compared with other readers.
//
//   orv-mdb tables FILE              user tables, one per line
//   orv-mdb schema FILE TABLE        name, type code, size, attributes (tab-separated)
//   orv-mdb export FILE TABLE        rows as JSON lines
//   orv-mdb create FILE SCHEMA.json  a new database with the tables of the schema
//   orv-mdb append FILE TABLE        rows (JSON lines on standard input) appended
#include "CJson.h"

#include "base/DateValue.h"
#include "base/StrFormat.h"
#include "database/CDaoFile.h"
#include "database/jet/CJetDatabase.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// Printed to stdout when asked for with --help, and to stderr by Usage after a wrong command line.
const char kUsage[] = "usage: orv-mdb tables FILE\n"
                      "       orv-mdb schema FILE TABLE\n"
                      "       orv-mdb export FILE TABLE\n"
                      "       orv-mdb create FILE SCHEMA.json\n"
                      "       orv-mdb append FILE TABLE < ROWS.jsonl\n"
                      "       orv-mdb --help\n";

// Returns 2 so that scripts can tell a wrong command line from a command that failed, for which
// main returns 1.
int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// Raises the precision until the text reads back as the same double. 0.1 is done at 15 digits as
// "0.1", where 17 digits would print 0.10000000000000001. With to at 17 every finite value
// succeeds; NaN never equals itself, so callers sort out non-finite values first.
std::string Shortest(double v, int from, int to)
{
    std::string s;
    for (int p = from; p <= to; ++p) {
        s = StrFormat("%.*g", p, v);
        if (std::strtod(s.c_str(), nullptr) == v)
            break;
    }
    return s;
}

// The check has to go through strtof, because a float needs fewer digits than the double it widens
// to. 0.1f is done at six digits as "0.1", and nine digits are enough for any finite float.
std::string ShortestFloat(float v)
{
    std::string s;
    for (int p = 6; p <= 9; ++p) {
        s = StrFormat("%.*g", p, double(v));
        if (std::strtof(s.c_str(), nullptr) == v)
            break;
    }
    return s;
}

// Always writes the time, also at midnight, in the layout that ParseIsoDate reads back with all
// six parts.
std::string IsoDate(double v)
{
    DateParts p = DateToParts(v);
    return StrFormat("%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

// The JSON text of a value; empty for NULL (the field is left out).
std::string JsonValue(const CVariant& v)
{
    switch (v.Type()) {
    // Only these two types give an empty result, which Export takes as "leave the field out".
    // Empty text is still kept apart, since Quote turns it into a pair of quotes.
    case VT_NULL: case VT_EMPTY: return {};
    case VT_BOOL: return v.BoolVal() ? "1" : "0";
    case VT_UI1: return std::to_string(v.ByteVal());
    case VT_I2: return std::to_string(v.ShortVal());
    case VT_I4: return std::to_string(v.LongVal());
    // JSON has no form for infinity or NaN, so these become null. The same holds for doubles
    // below.
    case VT_R4: return std::isfinite(v.FloatVal()) ? ShortestFloat(v.FloatVal()) : "null";
    case VT_R8: return std::isfinite(v.DoubleVal()) ? Shortest(v.DoubleVal(), 15, 17) : "null";
    // The amount is a whole number of ten-thousandths: -12345 prints as -1.2345, and 10050 as
    // 1.0050 thanks to the zero padding. The sign is removed in unsigned arithmetic because the
    // smallest int64_t has no positive counterpart.
    case VT_CY: {
        int64_t c = v.CurrencyVal();
        uint64_t a = c < 0 ? uint64_t(0) - uint64_t(c) : uint64_t(c);
        return StrFormat("%s%llu.%04llu", c < 0 ? "-" : "", (unsigned long long)(a / 10000), (unsigned long long)(a % 10000));
    }
    case VT_DATE: return CJson::Quote(IsoDate(v.DateVal()));
    case VT_BSTR: return CJson::Quote(v.TextVal());
    // The wrapping object tells bytes apart from ordinary text. Append looks for the same
    // "$binary" key, so the two must change together.
    case VT_ARRAY | VT_UI1: return "{\"$binary\":" + CJson::Quote(CJson::Base64(v.BytesVal())) + "}";
    default: return CJson::Quote(v.ToString());
    }
}

int Tables(const std::string& file)
{
    auto db = CJetDatabase::Open(file);
    for (const auto& name : db->UserTableNames())
        std::printf("%s\n", name.c_str());
    return 0;
}

// Prints the type code, size and attributes as plain numbers, the same kind of values that Create
// takes from a schema file.
int Schema(const std::string& file, const std::string& table)
{
    CDaoFile db;
    if (!db.OpenFile(file))
        throw CDaoException("'" + file + "': cannot open the file for reading");
    db.OpenTable(table);
    for (int i = 0; i < db.GetFieldCount(); ++i) {
        CDaoFieldInfo info;
        db.GetFieldInfo(i, info);
        std::printf("%s\t%d\t%ld\t%ld\n", info.m_strName.c_str(), info.m_nType, info.m_lSize, info.m_lAttributes);
    }
    return 0;
}

// Walks the table from the record OpenTable leaves current up to IsEOF. Column names are fetched
// once and fix the order of keys on every line. A row whose columns are all NULL still prints, as
// "{}", so the number of lines equals the number of rows.
int Export(const std::string& file, const std::string& table)
{
    CDaoFile db;
    if (!db.OpenFile(file))
        throw CDaoException("'" + file + "': cannot open the file for reading");
    db.OpenTable(table);
    std::vector<std::string> names;
    for (int i = 0; i < db.GetFieldCount(); ++i) {
        CDaoFieldInfo info;
        db.GetFieldInfo(i, info);
        names.push_back(info.m_strName);
    }
    std::string line;
    CVariant v;
    while (!db.IsEOF()) {
        line = "{";
        bool first = true;
        for (const auto& n : names) {
            db.GetVariant(n, v);
            std::string text = JsonValue(v);
            if (text.empty())
                continue;
            if (!first)
                line += ',';
            // Cleared only when a field is really written. Leading NULL columns are skipped, so
            // the column index could not tell whether a comma is due.
            first = false;
            line += CJson::Quote(n) + ":" + text;
        }
        line += "}\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        db.MoveNext();
    }
    return 0;
}

// Opened in binary so the bytes arrive unchanged. An empty file gives an empty string, which the
// JSON parser then refuses as an unexpected end.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read '" + path + "'");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int Create(const std::string& file, const std::string& schemaPath)
{
    // The schema is read and its "tables" array checked before CreateFile, so a missing or
    // malformed schema file stops the command before the database is touched.
    CJson schema = CJson::Parse(ReadAll(schemaPath));
    const CJson* tables = schema.Find("tables");
    if (!tables || tables->kind != CJson::Array)
        throw std::runtime_error("the schema has no \"tables\" array");
    CDaoFile db;
    db.CreateFile(file);
    for (const auto& t : tables->items) {
        const CJson* name = t.Find("name");
        const CJson* fields = t.Find("fields");
        if (!name || name->kind != CJson::String || !fields || fields->kind != CJson::Array)
            throw std::runtime_error("a table of the schema lacks \"name\" or \"fields\"");
        // NewTable starts a definition, AddField fills it and AppendTable completes it, so the
        // calls must stay in this order for each table.
        db.NewTable(name->text);
        for (const auto& f : fields->items) {
            const CJson* fn = f.Find("name");
            const CJson* type = f.Find("type");
            const CJson* size = f.Find("size");
            const CJson* attr = f.Find("attributes");
            if (!fn || fn->kind != CJson::String || !type || type->kind != CJson::Number)
                throw std::runtime_error("a field of table '" + name->text + "' lacks \"name\" or \"type\"");
            // Size and attributes are optional: when absent or not a number they are passed as 0.
            // Name and type were checked just above.
            db.AddField(fn->text, short(type->number), size && size->kind == CJson::Number ? long(size->number) : 0,
                        attr && attr->kind == CJson::Number ? long(attr->number) : 0);
        }
        db.AppendTable();
    }
    db.Close();
    return 0;
}

// Accepts a date alone or a date with a full time, told apart by how many numbers sscanf filled.
// "2024-05-17" gives 3 and passes, "2024-05-17T10:30" gives 5 and is refused. out is written only
// when the result is true.
bool ParseIsoDate(const std::string& s, double& out)
{
    DateParts p;
    int n = std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d", &p.year, &p.month, &p.day, &p.hour, &p.minute, &p.second);
    if (n != 3 && n != 6)
        return false;
    out = DateFromParts(p);
    return true;
}

// Adds one record per input line: AddNew, a SetVariant for each member, then Update. The first bad
// line ends the run with an exception, when the rows before it have already been through Update.
// Columns a line does not name are not set here, which matches Export leaving NULL fields out.
int Append(const std::string& file, const std::string& table)
{
    CDaoFile db;
    if (!db.OpenFile(file))
        throw CDaoException("'" + file + "': cannot open the file for reading");
    db.OpenTable(table);
    std::map<std::string, short> types;
    for (int i = 0; i < db.GetFieldCount(); ++i) {
        CDaoFieldInfo info;
        db.GetFieldInfo(i, info);
        // Keeps each column's type code for the conversions below. The lookup compares names
        // exactly, so the case of letters in the input has to match.
        types[info.m_strName] = info.m_nType;
    }
    std::string line;
    long lineNo = 0;
    while (std::getline(std::cin, line)) {
        // Counted before blank lines are skipped, so the number in an error message is the real
        // line of the input.
        ++lineNo;
        // The \r is listed because getline removes only the \n, and an empty line from a CRLF file
        // still holds it.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        CJson row = CJson::Parse(line);
        if (row.kind != CJson::Object)
            throw std::runtime_error("line " + std::to_string(lineNo) + " is not a JSON object");
        db.AddNew();
        for (const auto& [name, value] : row.members) {
            auto it = types.find(name);
            // A name the table lacks is an error rather than ignored, so a misspelt column cannot
            // lose its data unnoticed.
            if (it == types.end())
                throw CDaoException("'" + file + "': no column '" + name + "' in table '" + table + "'");
            short type = it->second;
            CVariant v;
            if (value.kind == CJson::Null)
                v = CVariant::Null();
            else if (value.kind == CJson::Object) {
                const CJson* b = value.Find("$binary");
                if (!b || b->kind != CJson::String)
                    throw std::runtime_error("line " + std::to_string(lineNo) + ": unknown object value");
                v = CVariant::Bytes(CJson::FromBase64(b->text));
            } else if (value.kind == CJson::Bool) {
                v = CVariant::Bool(value.boolean);
            } else if (value.kind == CJson::String) {
                double d;
                // In a date column, text that does not match the ISO layout falls through and is
                // handed on as text. Strings for other columns are never tried as dates.
                if (type == dbDate && ParseIsoDate(value.text, d))
                    v = CVariant::Date(d);
                else
                    v = CVariant::Text(value.text);
            } else {
                double d = value.number;
                // A JSON number does not say which width it came from, so the column's type picks
                // the variant. This also turns the 1 and 0 that Export writes for booleans back
                // into booleans.
                switch (type) {
                case dbBoolean: v = CVariant::Bool(d != 0); break;
                case dbByte: v = CVariant::Byte(uint8_t(d)); break;
                case dbInteger: v = CVariant::Short(int16_t(d)); break;
                case dbLong: v = CVariant::Long(int32_t(d)); break;
                case dbSingle: v = CVariant::Float(float(d)); break;
                // Back to ten-thousandths. Most decimals have no exact double, so the product can
                // land just beside the whole number, and rounding instead of cutting off brings
                // 1.2345 to 12345.
                case dbCurrency: v = CVariant::Currency(std::llround(d * 10000.0)); break;
                case dbDate: v = CVariant::Date(d); break;
                default: v = CVariant::Double(d); break;
                }
            }
            db.SetVariant(name, v);
        }
        db.Update();
    }
    db.Close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Options are looked for in every position before any command runs. The first one met decides:
    // --help prints and ends with 0, anything else is refused. A lone "-" counts as an ordinary
    // argument.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "orv-mdb: unknown option %s\n", a.c_str());
            return Usage();
        }
    }
    if (argc < 3)
        return Usage();
    std::string cmd = argv[1];
    // Lets cin use its own buffer, which speeds up reading many rows. It is harmless here because
    // input is read only through cin and output written only through stdio, so no stream is shared
    // between the two.
    std::ios::sync_with_stdio(false);
    try {
        // Each command insists on its exact number of arguments. One too many or too few ends in
        // the usage text, like an unknown command.
        if (cmd == "tables" && argc == 3)
            return Tables(argv[2]);
        if (cmd == "schema" && argc == 4)
            return Schema(argv[2], argv[3]);
        if (cmd == "export" && argc == 4)
            return Export(argv[2], argv[3]);
        if (cmd == "create" && argc == 4)
            return Create(argv[2], argv[3]);
        if (cmd == "append" && argc == 4)
            return Append(argv[2], argv[3]);
        return Usage();
    } catch (const std::exception& e) {
        // Rows already printed may still sit in the buffer. Flushing first keeps them ahead of the
        // message when both streams go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "orv-mdb: %s\n", e.what());
        return 1;
    }
}
