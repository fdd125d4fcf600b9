#pragma once
// The commands of orv-results over parsed options: list, export and merge.
// Output goes to out, messages to err; the return value is the exit status
// (0 done, 1 a file could not be read or written).
#include <cstdio>
#include <string>

struct RESULTS_OPTIONS;

int RunResultsTool(const RESULTS_OPTIONS& options, const std::string& commandLine, std::FILE* out, std::FILE* err);
