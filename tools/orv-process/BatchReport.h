#pragma once
// The summaries of orv-process: one block of text, or one JSON object on a
// line, per raw database; and the exit status of a whole run.
#include "tools/orv-process/CBatchProcessor.h"

#include <string>

// "file: 50 records, 48 processed, 48 saved to X.mdb, 2 skipped, 0 failed"
// and one indented line per skipped, failed, flagged or noted record.
std::string SummaryText(const BATCH_FILE_SUMMARY& s);
// One JSON object (no line feed): file, results, records, selected,
// processed, saved, version, error, skipped[], failed[], warnings[], flags[].
std::string SummaryJson(const BATCH_FILE_SUMMARY& s);
// A JSON string literal of UTF-8 text.
std::string JsonString(const std::string& text);
// 0 every selected record saved; 1 a file failed, a record was skipped or
// failed, or (strict) a saved record carries BadParameters or
// RetrievalFault.
int SummaryExitCode(const BATCH_FILE_SUMMARY& s, bool strict);
