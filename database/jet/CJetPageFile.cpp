#include "database/jet/CJetPageFile.h"

#include "database/CDaoException.h"
#include "database/jet/CJetRc4.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <climits>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

[[noreturn]] void SystemFail(const std::string& name, const char* what)
{
    throw CDaoException("'" + name + "': " + what + ": " + std::strerror(errno));
}

void LockOrFail(int fd, const std::string& name)
{
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            throw CDaoException("'" + name + "': the file is already in use (opened exclusively elsewhere)");
        errno = err;
        SystemFail(name, "cannot lock the file");
    }
}

} // namespace

CJetPageFile::~CJetPageFile()
{
    if (m_fd >= 0) {
        flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

std::unique_ptr<CJetPageFile> CJetPageFile::Open(const std::string& path)
{
    std::unique_ptr<CJetPageFile> f(new CJetPageFile);
    f->m_name = path;
    f->m_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    f->m_writable = true;
    if (f->m_fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        f->m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        f->m_writable = false;
    }
    if (f->m_fd < 0)
        SystemFail(path, "cannot open the file");
    struct stat st {};
    if (fstat(f->m_fd, &st) != 0) {
        int fd = f->m_fd;
        f->m_fd = -1;
        ::close(fd);
        SystemFail(path, "cannot read the file");
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(f->m_fd);
        f->m_fd = -1;
        throw CDaoException("'" + path + "': not a regular file");
    }
    int fd = f->m_fd;
    f->m_fd = -1;
    LockOrFail(fd, path);
    f->m_fd = fd;
    f->m_size = uint64_t(st.st_size);
    return f;
}

std::unique_ptr<CJetPageFile> CJetPageFile::Create(const std::string& path)
{
    std::unique_ptr<CJetPageFile> f(new CJetPageFile);
    f->m_name = path;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        SystemFail(path, "cannot create the file");
    LockOrFail(fd, path);
    f->m_fd = fd;
    f->m_writable = true;
    f->m_size = 0;
    return f;
}

std::unique_ptr<CJetPageFile> CJetPageFile::FromBytes(const std::string& name, const uint8_t* data, size_t size)
{
    std::unique_ptr<CJetPageFile> f(new CJetPageFile);
    f->m_name = name;
    f->m_inMemory = true;
    f->m_memory.assign(data, data + size);
    f->m_size = size;
    return f;
}

std::vector<uint8_t> CJetPageFile::ReadHead(size_t length)
{
    size_t n = size_t(std::min<uint64_t>(length, m_size));
    std::vector<uint8_t> out(n);
    if (n == 0)
        return out;
    if (m_inMemory) {
        std::memcpy(out.data(), m_memory.data(), n);
        return out;
    }
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(m_fd, out.data() + done, n - done, off_t(done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            SystemFail(m_name, "read error");
        if (r == 0)
            break;
        done += size_t(r);
    }
    out.resize(done);
    return out;
}

void CJetPageFile::SetPageSize(uint32_t pageSize)
{
    m_pageSize = pageSize;
    m_cache.clear();
    m_lru.clear();
    m_spare.clear();
}

void CJetPageFile::Crypt(uint32_t n, uint8_t* data) const
{
    if (m_dbKey == 0 || n == 0)
        return;
    uint32_t k = m_dbKey ^ n;
    uint8_t key[4] = {uint8_t(k), uint8_t(k >> 8), uint8_t(k >> 16), uint8_t(k >> 24)};
    CJetRc4 rc4(key, 4);
    rc4.Apply(data, m_pageSize);
}

std::shared_ptr<JetPage> CJetPageFile::NewBuffer()
{
    if (!m_spare.empty()) {
        std::shared_ptr<JetPage> p = std::move(m_spare.back());
        m_spare.pop_back();
        return p;
    }
    return std::make_shared<JetPage>(m_pageSize);
}

void CJetPageFile::Remember(uint32_t n, std::shared_ptr<JetPage> page)
{
    auto it = m_cache.find(n);
    if (it != m_cache.end()) {
        m_lru.erase(it->second.second);
        m_cache.erase(it);
    }
    m_lru.push_front(n);
    m_cache.emplace(n, std::make_pair(std::move(page), m_lru.begin()));
    while (m_cache.size() > kCachePages) {
        uint32_t victim = m_lru.back();
        m_lru.pop_back();
        auto it = m_cache.find(victim);
        if (it->second.first.use_count() == 1 && m_spare.size() < 64)
            m_spare.push_back(std::move(it->second.first));
        m_cache.erase(it);
    }
}

void CJetPageFile::ReadBlock(uint32_t first, uint32_t count)
{
    // Read straight into the page buffers: one system call for the block.
    std::vector<std::shared_ptr<JetPage>> pages(count);
    std::vector<struct iovec> iov(count);
    for (uint32_t k = 0; k < count; ++k) {
        pages[k] = NewBuffer();
        iov[k].iov_base = pages[k]->data();
        iov[k].iov_len = m_pageSize;
    }
    uint64_t offset = uint64_t(first) * m_pageSize;
    const size_t total = size_t(count) * m_pageSize;
    if (m_inMemory) {
        for (uint32_t k = 0; k < count; ++k)
            std::memcpy(pages[k]->data(), m_memory.data() + offset + size_t(k) * m_pageSize, m_pageSize);
    } else {
        size_t done = 0;
        while (done < total) {
            // skip the buffers already filled
            size_t k = done / m_pageSize;
            size_t within = done % m_pageSize;
            iov[k].iov_base = pages[k]->data() + within;
            iov[k].iov_len = m_pageSize - within;
            ssize_t r = ::preadv(m_fd, iov.data() + k, int(std::min<size_t>(count - k, IOV_MAX)), off_t(offset + done));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                SystemFail(m_name, "read error");
            if (r == 0)
                throw CDaoException("'" + m_name + "': the file ended while reading page " +
                                    std::to_string(first + done / m_pageSize));
            done += size_t(r);
        }
    }
    for (uint32_t k = 0; k < count; ++k) {
        if (m_cache.count(first + k))
            continue;
        Crypt(first + k, pages[k]->data());
        Remember(first + k, std::move(pages[k]));
    }
}

JetPagePtr CJetPageFile::Page(uint32_t n)
{
    auto it = m_cache.find(n);
    if (it != m_cache.end()) {
        if (it->second.second != m_lru.begin())
            m_lru.splice(m_lru.begin(), m_lru, it->second.second);
        return it->second.first;
    }
    uint32_t count = PageCount();
    if (n >= count)
        throw CDaoException("'" + m_name + "': page " + std::to_string(n) +
                            " lies past the end of the file (" + std::to_string(count) + " pages)");
    // A file read from memory gains nothing by reading ahead: each page
    // read is a copy, so only the page asked for is copied.
    uint32_t last = m_inMemory ? n + 1 : std::min<uint32_t>(count, n + kReadAhead);
    // Stop the read-ahead at the first page already cached.
    uint32_t end = n + 1;
    while (end < last && !m_cache.count(end))
        ++end;
    ReadBlock(n, end - n);
    return m_cache.find(n)->second.first;
}

void CJetPageFile::WritePage(uint32_t n, const JetPage& page)
{
    if (!m_writable)
        throw CDaoException("'" + m_name + "': the file is read-only");
    if (page.size() != m_pageSize)
        throw CDaoException("'" + m_name + "': internal error: page of wrong size");
    if (m_undoing && uint64_t(n + 1) * m_pageSize <= m_undoSize && !m_undo.count(n))
        m_undo.emplace(n, *Page(n));
    auto copy = std::make_shared<JetPage>(page.begin(), page.end());
    JetPage disk = page;
    Crypt(n, disk.data());
    uint64_t offset = uint64_t(n) * m_pageSize;
    size_t done = 0;
    while (done < disk.size()) {
        ssize_t r = ::pwrite(m_fd, disk.data() + done, disk.size() - done, off_t(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            SystemFail(m_name, "write error");
        done += size_t(r);
    }
    if (offset + m_pageSize > m_size)
        m_size = offset + m_pageSize;
    Remember(n, std::move(copy));
}

void CJetPageFile::BeginUndo()
{
    m_undo.clear();
    m_undoSize = m_size;
    m_undoing = true;
}

void CJetPageFile::EndUndo()
{
    m_undoing = false;
    m_undo.clear();
}

void CJetPageFile::RollBack()
{
    m_undoing = false;
    std::map<uint32_t, JetPage> undo;
    undo.swap(m_undo);
    for (const auto& [n, page] : undo)
        WritePage(n, page);
    if (m_size > m_undoSize) {
        if (::ftruncate(m_fd, off_t(m_undoSize)) != 0)
            SystemFail(m_name, "cannot restore the file size");
        m_size = m_undoSize;
        // Pages past the old end are gone from the cache too.
        const uint32_t count = PageCount();
        for (auto it = m_lru.begin(); it != m_lru.end();) {
            if (*it >= count) {
                m_cache.erase(*it);
                it = m_lru.erase(it);
            } else {
                ++it;
            }
        }
    }
    Flush();
}

void CJetPageFile::Flush()
{
    if (m_fd >= 0 && m_writable && ::fsync(m_fd) != 0)
        SystemFail(m_name, "cannot flush the file");
}
