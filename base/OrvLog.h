#pragma once
// The program's log: one line per outcome of a command (a database loaded,
// a library loaded, records processed, rows saved, a message shown, what a
// processing library printed). Core code writes through LogLine and never
// knows where the line goes; the window installs a sink that appends to
// orvane.log beside the program and feeds its log window, the command-line
// tools leave the default, which writes to standard error.
#include <functional>
#include <string>
#include <string_view>

using LogSink = std::function<void(std::string_view line)>;

// Hands one line (without its newline) to the current sink. Safe to call
// from any thread; lines never interleave.
void LogLine(std::string_view line);

// Replaces the sink and returns the previous one; an empty sink restores
// the default (standard error).
LogSink SetLogSink(LogSink sink);
