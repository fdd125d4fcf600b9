/*
 * Runs the tool under test and two outside readers of Access files through the shell, and turns
 * what they print into values that can be compared. An export call quotes its arguments with
 * Shell, builds one command line and hands it to Run. ParseLines makes a JSON value of each
 * non-blank output line, and CompareRows reports the first difference between two such rows. The
 * availability checks have to come first, because the export calls start their programs without
 * looking for them.
 */
#include "JetTestUtil.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace jettest {

RunResult Run(const std::string& command)
{
    return RunCommand(command);
}

std::string Shell(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

TempDir::TempDir()
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/orv-jet-XXXXXX";
    const char* d = mkdtemp(tmpl);
    m_path = d ? d : "/tmp";
}

TempDir::~TempDir()
{
    std::error_code ec;
    // When mkdtemp failed the path is the shared /tmp itself, which must never be removed. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    if (m_path != "/tmp")
        std::filesystem::remove_all(m_path, ec);
}

std::string CorpusDir()
{
    const char* env = std::getenv("ORV_CORPUS_DIR");
    // A non-empty ORV_CORPUS_DIR wins outright: if it has no access/README.md the result is empty,
    // with no second try in the shared folder.
    std::string dir = env && *env ? std::string(env) + "/access" : std::string(ORV_SHARED_DIR) + "/corpus/access";
    return std::filesystem::exists(dir + "/README.md") ? dir : std::string();
}

bool OraclesRequired()
{
    const char* e = std::getenv("ORV_REQUIRE_ORACLES");
    return e && std::string(e) == "1";
}

bool HaveMdbTools()
{
    return Run("command -v mdb-json >/dev/null 2>&1 && command -v mdb-tables >/dev/null 2>&1 && echo yes").out == "yes\n";
}

std::string NodeModules()
{
    return std::string(ORV_SOURCE_DIR) + "/tests/oracles/node_modules";
}

bool HaveMdbReader()
{
    if (!std::filesystem::exists(NodeModules() + "/mdb-reader"))
        return false;
    return Run("command -v node >/dev/null 2>&1 && echo yes").out == "yes\n";
}

std::string ToolPath()
{
    return std::string(ORV_TOOLS_DIR) + "/orv-mdb";
}

std::vector<CJson> ParseLines(const std::string& text, int* bad)
{
    std::vector<CJson> rows;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // A last line without a newline still counts; pos then becomes size + 1, which ends the
        // loop.
        if (nl == std::string::npos)
            nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.find_first_not_of(" \r\t") == std::string::npos)
            continue;
        if (bad) {
            try {
                rows.push_back(CJson::Parse(line));
            } catch (const std::exception&) {
                // Adds to the caller's counter without resetting it, so the caller must set it to
                // 0 first.
                ++*bad;
            }
        } else {
            rows.push_back(CJson::Parse(line));
        }
    }
    return rows;
}

RunResult OursExport(const std::string& file, const std::string& table)
{
    return Run(Shell(ToolPath()) + " export " + Shell(file) + " " + Shell(table));
}

RunResult MdbReaderExport(const std::string& file, const std::string& table)
{
    return Run("node " + Shell(std::string(ORV_SOURCE_DIR) + "/tests/database/jet/mdbreader_dump.js") + " " + Shell(NodeModules()) +
               " " + Shell(file) + " " + Shell(table));
}

RunResult MdbJsonExport(const std::string& file, const std::string& table)
{
    // Dates are compared as plain text, so mdb-json is told to print them in the form
    // 2011-01-31T05:07:00.
    return Run("mdb-json -T '%Y-%m-%dT%H:%M:%S' " + Shell(file) + " " + Shell(table));
}

static std::vector<std::string> Lines(const std::string& s)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t nl = s.find('\n', pos);
        if (nl == std::string::npos)
            nl = s.size();
        if (nl > pos)
            out.push_back(s.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

std::vector<std::string> MdbReaderTables(const std::string& file)
{
    // Without a table argument the dump script's output is taken as table names, one to a line.
    return Lines(Run("node " + Shell(std::string(ORV_SOURCE_DIR) + "/tests/database/jet/mdbreader_dump.js") + " " +
                     Shell(NodeModules()) + " " + Shell(file)).out);
}

std::vector<std::string> MdbToolsTables(const std::string& file)
{
    return Lines(Run("mdb-tables -1 " + Shell(file)).out);
}

static std::string Describe(const CJson& v)
{
    switch (v.kind) {
    case CJson::Null: return "null";
    case CJson::Bool: return v.boolean ? "true" : "false";
    case CJson::Number: return v.text;
    case CJson::String: return "\"" + v.text.substr(0, 80) + (v.text.size() > 80 ? "...\"" : "\"");
    case CJson::Object: {
        const CJson* b = v.Find("$binary");
        return b ? "binary(" + std::to_string(b->text.size()) + " base64 chars)" : "{...}";
    }
    default: return "[...]";
    }
}

static bool SameValue(const CJson& a, const CJson& b)
{
    if (a.kind == CJson::Number && b.kind == CJson::Number) {
        double x = a.number, y = b.number;
        // The tolerance grows with the larger value: 1000 and 1000.0005 are equal (0.0005 <=
        // 0.001), while 0 equals nothing but 0.
        return x == y || std::fabs(x - y) <= 1e-6 * std::max(std::fabs(x), std::fabs(y));
    }
    if (a.kind != b.kind)
        return false;
    if (a.kind == CJson::String)
        return a.text == b.text;
    if (a.kind == CJson::Object) {
        const CJson* x = a.Find("$binary");
        const CJson* y = b.Find("$binary");
        // Objects are equal only as binary values: one without "$binary" on either side counts as
        // different.
        return x && y && x->text == y->text;
    }
    return a.kind == CJson::Null || a.boolean == b.boolean;
}

std::string CompareRows(const CJson& ours, const CJson& theirs, bool mdbtoolsQuirks)
{
    auto skip = [&](const CJson& v) {
        return mdbtoolsQuirks && v.kind == CJson::String && v.text.empty();
    };
    for (const auto& [k, v] : ours.members) {
        const CJson* t = theirs.Find(k);
        if (!t) {
            if (skip(v))
                continue;
            return "field '" + k + "': ours " + Describe(v) + ", theirs absent";
        }
        if (!SameValue(v, *t))
            return "field '" + k + "': ours " + Describe(v) + ", theirs " + Describe(*t);
    }
    // The first loop can't see fields that only the other reader shows, so a second pass looks for
    // them. Field order plays no part.
    for (const auto& [k, v] : theirs.members)
        if (!ours.Find(k))
            return "field '" + k + "': ours absent, theirs " + Describe(v);
    return {};
}

} // namespace jettest
