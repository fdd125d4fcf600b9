#pragma once
// Helpers of the engine tests: temporary folders, running the oracle
// programs (mdbtools, the npm package mdb-reader) and our tool, and
// comparing JSON-line exports value by value.
#include "tests/support/RunCommand.h"
#include "tools/orv-mdb/CJson.h"

#include <string>
#include <vector>

namespace jettest {


// Runs a shell command, capturing standard output.
RunResult Run(const std::string& command);
std::string Shell(const std::string& s);   // single-quoted for the shell

// A fresh empty folder, removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Folder of the Access corpus; empty when it is missing.
std::string CorpusDir();
// True when the oracle can run. When it cannot, the calling test should
// skip, or fail when ORV_REQUIRE_ORACLES=1 (see ORACLE_OR_SKIP).
bool HaveMdbTools();
bool HaveMdbReader();
bool OraclesRequired();

std::string ToolPath();                 // our orv-mdb
std::string NodeModules();

// Rows as parsed JSON objects; lines that are not valid JSON are counted in
// *bad (and left out) when bad is given, else they fail the parse.
std::vector<CJson> ParseLines(const std::string& text, int* bad = nullptr);
RunResult OursExport(const std::string& file, const std::string& table);
RunResult MdbReaderExport(const std::string& file, const std::string& table);
RunResult MdbJsonExport(const std::string& file, const std::string& table);
std::vector<std::string> MdbReaderTables(const std::string& file);
std::vector<std::string> MdbToolsTables(const std::string& file);

// Compares two rows; returns "" when equal, else a description. Numbers
// compare with a relative tolerance of 1e-6 (single-precision columns);
// binary as base64 text; with mdbtoolsQuirks, empty texts of `ours` count as
// absent (mdbtools reports zero-length texts as NULL) and "$type" is ignored.
std::string CompareRows(const CJson& ours, const CJson& theirs, bool mdbtoolsQuirks = false);

} // namespace jettest

#define ORACLE_OR_SKIP(available, name)                                              \
    do {                                                                             \
        if (!(available)) {                                                          \
            if (jettest::OraclesRequired())                                          \
                FAIL() << name << " is required (ORV_REQUIRE_ORACLES=1) but missing"; \
            GTEST_SKIP() << name << " is not available";                             \
        }                                                                            \
    } while (0)
