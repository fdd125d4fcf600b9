/*
 * Builds shell commands for orv-process, runs them, and reads the databases they leave behind.
 * RunTool joins an environment prefix to the quoted line of ToolCommand and hands it to
 * RunCommand, whose pipe carries standard output only, so standard error takes a detour through a
 * temporary file. ReadRows goes through CDaoFile and turns each record into a map from column name
 * to value. MakeProgramFolder must have filled a folder before the tool is pointed at it. The
 * paths of the tool, its libraries and the sample workbook come from macros set by the build.
 */
#include "tests/tools/batch/BatchTestUtil.h"

#include "database/CDaoFile.h"
#include "tests/database/jet/JetTestUtil.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace batchtest {

std::string ToolPath() { return std::string(ORV_PROGRAM_DIR) + "/orv-process"; }

std::string BadLibPath(const std::string& kind)
{
    return std::string(ORV_BINARY_DIR) + "/obj/tests/retrieval/fortdll/badlibs/lib/orvbad_" + kind + ".so";
}

std::string ToolCommand(const std::vector<std::string>& args)
{
    std::string c = jettest::Shell(ToolPath());
    for (const std::string& a : args)
        c += " " + jettest::Shell(a);
    return c;
}

ToolRun RunTool(const std::vector<std::string>& args, const std::string& env)
{
    // mkstemp overwrites the X's in place, hence an array and not a literal. It also creates the
    // file under a unique name, so tests running side by side do not share one.
    char tmpl[] = "/tmp/orv-batch-err-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0)
        ::close(fd);
    // env stays unquoted, since the shell takes NAME=value for an assignment only when it stands
    // bare before the command.
    const RunResult r = RunCommand(env + (env.empty() ? "" : " ") + ToolCommand(args) + " 2>" +
                                   jettest::Shell(tmpl));
    ToolRun t;
    t.status = r.status;
    t.out = r.out;
    std::ifstream in(tmpl);
    std::stringstream ss;
    ss << in.rdbuf();
    t.err = ss.str();
    std::filesystem::remove(tmpl);
    return t;
}

// No rows are returned both when the database cannot be opened and when the table is empty.
std::vector<Row> ReadRows(const std::string& path, const std::string& table)
{
    std::vector<Row> rows;
    CDaoFile db;
    if (!db.OpenFile(path))
        return rows;
    db.OpenTable(table);
    std::vector<std::string> names;
    for (short i = 0; i < db.GetFieldCount(); ++i) {
        CDaoFieldInfo info;
        db.GetFieldInfo(i, info);
        names.push_back(info.m_strName);
    }
    const long n = db.GetRecordCount();
    if (n == 0)
        return rows;
    db.MoveFirst();
    for (long r = 0; r < n; ++r, db.MoveNext()) {
        Row row;
        // row[name] creates an empty value first, which GetVariant then fills, so every row has an
        // entry for each column.
        for (const std::string& name : names)
            db.GetVariant(name, row[name]);
        rows.push_back(std::move(row));
    }
    return rows;
}

void MakeProgramFolder(const std::string& dir)
{
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(dir) / "lib");
    fs::copy_file(fs::path(ORV_SOURCE_DIR) / "samples" / "Config_ID.xls", fs::path(dir) / "Config_ID.xls",
                  fs::copy_options::overwrite_existing);
    // create_symlink throws when the link is already there, so a folder can be set up only once,
    // although the workbook may be overwritten.
    for (const char* name : {"orvproc_iteration", "orvproc_fernald", "orvproc_klett"})
        fs::create_symlink(fs::path(ORV_PROGRAM_DIR) / "lib" / (std::string(name) + ".so"),
                           fs::path(dir) / "lib" / (std::string(name) + ".so"));
}

} // namespace batchtest
