/*
 * Collects bytes in memory and hands them to a temporary file in pieces of a mebibyte or more,
 * until Commit puts the file in place. A descriptor of 0 or above is this object's to close; -1
 * means it is closed or left to another writer, and Commit then reopens the file by its path.
 */
#include "tools/orv-results/COutputFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdexcept>
#include <unistd.h>

COutputFile::COutputFile(std::string finalPath) : m_final(std::move(finalPath))
{
    std::string pattern = m_final + ".part-XXXXXX";
    // mkstemp writes the chosen name over the X's in pattern, so m_temp takes it only after
    // success and is empty until then.
    m_fd = ::mkstemp(pattern.data());
    if (m_fd < 0)
        Fail("cannot create the file", errno);
    m_temp = pattern;
    ::fcntl(m_fd, F_SETFD, FD_CLOEXEC);
    ::fchmod(m_fd, 0644);
}

COutputFile::~COutputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_temp.empty())
        ::unlink(m_temp.c_str());
}

void COutputFile::Fail(const std::string& what, int err)
{
    throw std::runtime_error("'" + m_final + "': " + what + ": " + std::strerror(err));
}

void COutputFile::Write(std::string_view bytes)
{
    m_buffer.append(bytes);
    if (m_buffer.size() >= (1u << 20))
        Flush();
}

void COutputFile::Flush()
{
    size_t done = 0;
    // write may take fewer bytes than offered: done moves past those and the rest is offered
    // again.
    while (done < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail("cannot write the file", errno);
        done += size_t(n);
    }
    m_buffer.clear();
}

void COutputFile::ReleaseForWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void COutputFile::Commit()
{
    if (m_fd < 0) {
        // Written by another writer, which has closed it: sync it here.
        m_fd = ::open(m_temp.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            Fail("cannot write the file", errno);
    }
    {
        Flush();
        if (::fsync(m_fd) != 0)
            Fail("cannot write the file", errno);
        // Cleared before close, so that the destructor does not repeat a failed one.
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            Fail("cannot write the file", errno);
    }
    if (::rename(m_temp.c_str(), m_final.c_str()) != 0)
        Fail("cannot rename the finished file into place", errno);
    m_committed = true;
}
