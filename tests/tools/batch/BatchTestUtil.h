#pragma once
// Helpers of the batch processor's tests: running orv-process with its
// standard error captured, and reading the rows of a results database with
// our engine, every column as the variant the engine gives.
#include "database/CVariant.h"

#include <map>
#include <string>
#include <vector>

namespace batchtest {

struct ToolRun {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// The tool in the build's program folder.
std::string ToolPath();
// The misbehaving libraries of the loader's tests.
std::string BadLibPath(const std::string& kind);
// Runs the tool with the arguments (each quoted for the shell); env is put
// before the command as it stands ("ORV_LIB_CALL_LIMIT_MS=300").
ToolRun RunTool(const std::vector<std::string>& args, const std::string& env = "");
// A shell command line that runs the tool with these arguments.
std::string ToolCommand(const std::vector<std::string>& args);

// One row: column name -> value.
using Row = std::map<std::string, CVariant>;
// The rows of a table of the database at path, in storage order.
std::vector<Row> ReadRows(const std::string& path, const std::string& table = "Specific");

// Sets up a program folder for the tool: the sample Config_ID.xls and
// symbolic links to the reference processing libraries in lib/.
void MakeProgramFolder(const std::string& dir);

} // namespace batchtest
