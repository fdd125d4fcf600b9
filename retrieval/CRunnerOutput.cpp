/*
 * Two threads read the same non-blocking pipe: the one running ReadLoop, and the owner's when it
 * calls Flush or Stop. Both go through Drain, whose mutex guards the buffer and the counters.
 * LogKeptLines cuts text out of the buffer under that mutex but logs it after letting go, so slow
 * logging does not hold up reading. Stop joins the thread before it drains for the last time and
 * closes the descriptors.
 */
#include "retrieval/CRunnerOutput.h"

#include "base/OrvLog.h"
#include "base/StrFormat.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

CRunnerOutput::~CRunnerOutput()
{
    Stop();
}

bool CRunnerOutput::Start(int readFd, std::string label)
{
    // Ends an earlier run first: the fields below are reset without the mutex, and assigning to a
    // std::thread that is still joinable would terminate the program.
    Stop();
    m_label = std::move(label);
    m_pending.clear();
    m_kept = 0;
    m_total = 0;
    m_noteLogged = false;
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int flags = fcntl(readFd, F_GETFL);
    if (m_wakeFd < 0 || flags < 0 || fcntl(readFd, F_SETFL, flags | O_NONBLOCK) != 0) {
        close(readFd);
        if (m_wakeFd >= 0)
            close(m_wakeFd);
        m_wakeFd = -1;
        return false;
    }
    m_fd = readFd;
    try {
        m_thread = std::thread([this] { ReadLoop(); });
    } catch (const std::system_error&) {
        close(m_fd);
        close(m_wakeFd);
        m_fd = m_wakeFd = -1;
        return false;
    }
    return true;
}

bool CRunnerOutput::Drain(int maxReads)
{
    // One reader at a time, so that the bytes are kept in their order; a
    // bounded number of reads, so that a writer that never stops (a child
    // the library left behind) cannot hold the caller here.
    std::lock_guard<std::mutex> lock(m_mutex);
    char buf[65536];
    for (int k = 0; k < maxReads;) {
        const ssize_t n = read(m_fd, buf, sizeof buf);
        if (n > 0) {
            ++k;
            m_total += uint64_t(n);
            // With 60000 bytes already kept and 10000 just read, take is 5536, while m_total still
            // grows by the full 10000.
            const size_t take = m_kept < kKeptBytes ? std::min(size_t(n), kKeptBytes - m_kept) : 0;
            m_pending.append(buf, take);
            m_kept += take;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false; // end of the pipe: every writer has gone
    }
    return true;
}

void CRunnerOutput::ReadLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int r = poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        // The stop request is looked at before the pipe, so the thread ends even while data keeps
        // coming; Stop reads what is left.
        if (r < 0 || (fds[1].revents & POLLIN))
            return;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!Drain(16))
                return;
        }
    }
}

void CRunnerOutput::LogKeptLines(bool all)
{
    std::string lines, rest;
    bool note = false;
    uint64_t dropped = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // For "ab\ncd", end is 3: "ab\n" goes out now and "cd" waits for its newline or for Stop.
        const size_t end = all ? m_pending.size() : m_pending.rfind('\n') + 1; // npos + 1 == 0
        lines = m_pending.substr(0, end);
        m_pending.erase(0, end);
        if (m_kept >= kKeptBytes && m_total > m_kept && !m_noteLogged) {
            m_noteLogged = true;
            note = true;
        }
        if (all)
            dropped = m_total - m_kept;
    }
    size_t from = 0;
    while (from < lines.size()) {
        size_t nl = lines.find('\n', from);
        if (nl == std::string::npos)
            nl = lines.size();
        LogLine(m_label + ": " + lines.substr(from, nl - from));
        from = nl + 1;
    }
    if (note)
        LogLine(StrFormat("%s: the library printed more than %zu KB in this load; the rest is not kept",
                          m_label.c_str(), kKeptBytes / 1024));
    if (all && dropped > 0)
        LogLine(StrFormat("%s: %llu bytes of the library's output were not kept", m_label.c_str(),
                          static_cast<unsigned long long>(dropped)));
}

void CRunnerOutput::Flush()
{
    if (m_fd < 0)
        return;
    Drain(64);
    LogKeptLines(false);
}

void CRunnerOutput::Stop()
{
    if (m_fd < 0)
        return;
    // An eventfd takes an 8-byte count; a non-zero one makes it readable, which ends the thread's
    // poll, as that has no timeout.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = write(m_wakeFd, &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    Drain(64);
    LogKeptLines(true);
    close(m_fd);
    close(m_wakeFd);
    m_fd = m_wakeFd = -1;
}

uint64_t CRunnerOutput::TotalBytes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_total;
}
