/*
 * Passes log lines to one sink shared by the whole process. The same mutex is held while the sink
 * runs and while it is replaced, so a sink must not call LogLine or SetLogSink itself.
 */
#include "base/OrvLog.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex& LogMutex()
{
    static std::mutex m;
    return m;
}

LogSink& CurrentSink()
{
    static LogSink sink;
    return sink;
}

} // namespace

void LogLine(std::string_view line)
{
    std::lock_guard<std::mutex> lock(LogMutex());
    if (const LogSink& sink = CurrentSink())
        sink(line);
    else
        std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
}

LogSink SetLogSink(LogSink sink)
{
    std::lock_guard<std::mutex> lock(LogMutex());
    LogSink old = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return old;
}
