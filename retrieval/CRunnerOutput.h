#pragma once
// What a processing library prints: the runner's standard output and error
// come to the program through one pipe, which this reads. A thread drains
// the pipe at all times (so a library that prints a lot never blocks on a
// full pipe), keeps the first kKeptBytes of each load and counts the rest;
// the owner's thread hands the kept text to the log (LogLine) one line at a
// time, each line prefixed with the library's file name, whenever it calls
// Flush (after every call of the library) and at Stop.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class CRunnerOutput {
public:
    static constexpr size_t kKeptBytes = 64 * 1024;

    CRunnerOutput() = default;
    ~CRunnerOutput();
    CRunnerOutput(const CRunnerOutput&) = delete;
    CRunnerOutput& operator=(const CRunnerOutput&) = delete;

    // Takes the reading end of the pipe (made non-blocking here) and starts
    // reading it; label prefixes every logged line. False when the thread
    // cannot be started (the descriptor is closed then).
    bool Start(int readFd, std::string label);
    // Reads what is in the pipe now and logs the complete lines kept so far.
    void Flush();
    // Reads what is left, logs the rest (an unfinished last line too, and
    // how many bytes were not kept), stops the thread and closes the pipe.
    void Stop();
    bool Running() const { return m_fd >= 0; }

    // Bytes read in this load, kept or not (tests).
    uint64_t TotalBytes();

private:
    void ReadLoop();
    // Reads until the pipe is empty, at most maxReads reads; false at its
    // end or on an error.
    bool Drain(int maxReads);
    void LogKeptLines(bool all);

    int m_fd = -1;
    int m_wakeFd = -1; // an eventfd that tells the thread to stop
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_pending; // kept bytes not logged yet
    size_t m_kept = 0;
    uint64_t m_total = 0;
    bool m_noteLogged = false;
    std::string m_label;
};
