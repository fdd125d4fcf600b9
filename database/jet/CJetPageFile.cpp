/*
 * Serves a file, or bytes in memory, as fixed-size pages through a least-recently-used cache, and
 * controls when written pages reach the disk. A read goes to the cache first, then to the held
 * pages, then to a block read from disk, which is decrypted in its buffers. A write updates the
 * cache and either goes out at once or waits in m_held until Flush. m_size is the length callers
 * see, while m_diskSize follows what was really written, so the two differ while pages past the
 * end are held. The page size and key must be set before pages are read.
 */
#include "database/jet/CJetPageFile.h"

#include "database/CDaoException.h"
#include "database/jet/CJetRc4.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <climits>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Reports errno as it stands, so it must be called before anything else can change it.
[[noreturn]] void SystemFail(const std::string& name, const char* what)
{
    throw CDaoException("'" + name + "': " + what + ": " + std::strerror(errno));
}

// Takes ownership of fd on failure: it is closed before the throw, so the caller must not close it
// again. LOCK_NB makes a conflict fail at once instead of waiting.
void LockOrFail(int fd, const std::string& name)
{
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may overwrite errno, so it is saved for the test and put back for the message.
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            throw CDaoException("'" + name + "': the file is already in use (opened exclusively elsewhere)");
        errno = err;
        SystemFail(name, "cannot lock the file");
    }
}

} // namespace

// Pages still in m_held are not written here; a caller that wants them on disk must call Flush
// first.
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
    // Only a refusal of write access leads to the read-only attempt; a missing file, for example,
    // keeps its error and is reported below.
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
    // The length from fstat becomes the file size, which is meaningful only for a regular file.
    if (!S_ISREG(st.st_mode)) {
        ::close(f->m_fd);
        f->m_fd = -1;
        throw CDaoException("'" + path + "': not a regular file");
    }
    // The descriptor leaves the object while the lock is tried, because LockOrFail closes it on
    // failure and the destructor would otherwise close it a second time.
    int fd = f->m_fd;
    f->m_fd = -1;
    LockOrFail(fd, path);
    f->m_fd = fd;
    f->m_size = uint64_t(st.st_size);
    f->m_diskSize = f->m_size;
    return f;
}

std::unique_ptr<CJetPageFile> CJetPageFile::Create(const std::string& path)
{
    std::unique_ptr<CJetPageFile> f(new CJetPageFile);
    f->m_name = path;
    // O_EXCL makes an existing path an error, so no existing file is truncated or reused.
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
    return FromBytes(name, std::vector<uint8_t>(data, data + size));
}

std::unique_ptr<CJetPageFile> CJetPageFile::FromBytes(const std::string& name, std::vector<uint8_t>&& bytes)
{
    // m_fd stays -1 and m_writable stays false, so WritePage refuses and no write or fsync is
    // tried on a missing descriptor.
    std::unique_ptr<CJetPageFile> f(new CJetPageFile);
    f->m_name = name;
    f->m_inMemory = true;
    f->m_memory = std::move(bytes);
    f->m_size = f->m_memory.size();
    f->m_diskSize = f->m_size;
    return f;
}

std::vector<uint8_t> CJetPageFile::TakeBytes()
{
    std::vector<uint8_t> out;
    if (!m_inMemory)
        return out;
    out.swap(m_memory);
    m_size = 0;
    m_diskSize = 0;
    // The cache has to go too: PageRef returns a cached page without comparing its number with the
    // file size.
    m_slots.clear();
    m_slotOf.clear();
    m_free.clear();
    m_head = m_tail = -1;
    return out;
}

// Works without the page size, the cache or the key: the bytes come back as stored. A file that
// ends early gives a shorter result, not an error.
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

// Cached buffers have the old page size, so they are dropped with it.
void CJetPageFile::SetPageSize(uint32_t pageSize)
{
    m_pageSize = pageSize;
    ClearCache();
}

void CJetPageFile::ClearCache()
{
    // Slots are made as pages are first cached (TakeFreeSlot): a small file
    // never makes the whole set.
    m_slots.clear();
    m_free.clear();
    m_slotOf.clear();
    m_head = m_tail = -1;
}

// XORs one page in place with a keystream of its own, so the same call encrypts and decrypts. Page
// 0 and files with key 0 pass unchanged. The RC4 key is the database key XOR the page number, low
// byte first: key 0x12345678 and page 5 give 0x1234567D, used as 7D 56 34 12.
void CJetPageFile::Crypt(uint32_t n, uint8_t* data) const
{
    if (m_dbKey == 0 || n == 0)
        return;
    uint32_t k = m_dbKey ^ n;
    uint8_t key[4] = {uint8_t(k), uint8_t(k >> 8), uint8_t(k >> 16), uint8_t(k >> 24)};
    CJetRc4 rc4(key, 4);
    rc4.Apply(data, m_pageSize);
}

// Takes a slot out of the list, moving m_head or m_tail when it was at an end. The slot must be
// linked: on an unlinked one, prev and next of -1 would empty the whole list.
void CJetPageFile::Unlink(int32_t s)
{
    Slot& x = m_slots[size_t(s)];
    if (x.prev >= 0)
        m_slots[size_t(x.prev)].next = x.next;
    else
        m_head = x.next;
    if (x.next >= 0)
        m_slots[size_t(x.next)].prev = x.prev;
    else
        m_tail = x.prev;
    x.prev = x.next = -1;
}

void CJetPageFile::LinkFront(int32_t s)
{
    Slot& x = m_slots[size_t(s)];
    x.prev = -1;
    x.next = m_head;
    if (m_head >= 0)
        m_slots[size_t(m_head)].prev = s;
    m_head = s;
    if (m_tail < 0)
        m_tail = s;
}

// Evicts a page but leaves the buffer in its slot, so TakeFreeSlot can use it again without an
// allocation.
void CJetPageFile::Forget(int32_t s)
{
    Slot& x = m_slots[size_t(s)];
    Unlink(s);
    m_slotOf[x.page] = -1;
    m_free.push_back(s);
}

int32_t CJetPageFile::TakeFreeSlot()
{
    if (m_free.empty()) {
        if (m_slots.size() < kCachePages) {
            if (m_slots.empty())
                m_slots.reserve(std::min<size_t>(kCachePages, std::max<size_t>(PageCount(), 1)));
            m_slots.emplace_back();
            m_free.push_back(int32_t(m_slots.size() - 1));
        } else {
            // With no free slot and the full set made, the tail is the page unused for longest. A
            // block being read holds at most kReadAhead slots outside the list, far fewer than the
            // set, so a tail exists.
            Forget(m_tail);
        }
    }
    const int32_t s = m_free.back();
    m_free.pop_back();
    Slot& x = m_slots[size_t(s)];
    // A buffer someone still holds stays theirs; the slot gets a new one.
    if (!x.buffer || x.buffer.use_count() != 1)
        x.buffer = std::make_shared<JetPage>(m_pageSize);
    return s;
}

void CJetPageFile::Enter(int32_t s, uint32_t n)
{
    m_slots[size_t(s)].page = n;
    // Grows the table to the whole page count at once, so reading a file from front to back does
    // not resize it for each page.
    if (m_slotOf.size() <= n)
        m_slotOf.resize(std::max<size_t>(size_t(n) + 1, PageCount()), -1);
    m_slotOf[n] = s;
    LinkFront(s);
}

int32_t CJetPageFile::TakeSlot(uint32_t n)
{
    if (m_slots.empty())
        ClearCache();
    const int32_t s = TakeFreeSlot();
    Enter(s, n);
    return s;
}

void CJetPageFile::ReadBlock(uint32_t first, uint32_t count)
{
    // Read straight into the page buffers: one system call for the block.
    // The slots are taken out of the cache before the read and the pages
    // entered after it, so a failed read leaves no half-read page cached.
    if (m_slots.empty())
        ClearCache();
    m_taken.clear();
    m_iov.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
        const int32_t s = TakeFreeSlot();
        m_taken.push_back(s);
        // The pointer is to the buffer's own storage, so it stays valid if m_slots grows while
        // further slots are taken.
        m_iov[k].iov_base = m_slots[size_t(s)].buffer->data();
        m_iov[k].iov_len = m_pageSize;
    }
    const uint64_t offset = uint64_t(first) * m_pageSize;
    const size_t total = size_t(count) * m_pageSize;
    try {
        if (m_inMemory) {
            for (uint32_t k = 0; k < count; ++k)
                std::memcpy(m_iov[k].iov_base, m_memory.data() + offset + size_t(k) * m_pageSize, m_pageSize);
        } else {
            size_t done = 0;
            while (done < total) {
                // skip the buffers already filled
                size_t k = done / m_pageSize;
                // After a short read the next call resumes inside a page. With 4096-byte pages and
                // 6000 bytes done, k is 1 and within is 1904, so page 1 gets its remaining 2192
                // bytes and later buffers are still whole.
                size_t within = done % m_pageSize;
                iovec* v = m_iov.data() + k;
                v->iov_base = m_slots[size_t(m_taken[k])].buffer->data() + within;
                v->iov_len = m_pageSize - within;
                ssize_t r = ::preadv(m_fd, v, int(std::min<size_t>(count - k, IOV_MAX)), off_t(offset + done));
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
    } catch (...) {
        // No page was entered for these slots yet, so returning them to the free list is enough.
        for (int32_t s : m_taken)
            m_free.push_back(s);
        throw;
    }
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t n = first + k;
        const int32_t s = m_taken[k];
        // A page already in the cache keeps its entry, since a page must not own two slots; the
        // copy just read is dropped.
        if (n < m_slotOf.size() && m_slotOf[n] >= 0) {
            m_free.push_back(s);
            continue;
        }
        Crypt(n, m_slots[size_t(s)].buffer->data());
        Enter(s, n);
    }
}

// The returned share raises the buffer's use count, which makes TakeFreeSlot and CachePut allocate
// a new buffer instead of overwriting this one.
JetPagePtr CJetPageFile::Page(uint32_t n)
{
    PageRef(n);
    return m_slots[size_t(m_slotOf[n])].buffer;
}

const JetPage& CJetPageFile::ReadPage(uint32_t n)
{
    uint32_t count = PageCount();
    if (n >= count)
        throw CDaoException("'" + m_name + "': page " + std::to_string(n) +
                            " lies past the end of the file (" + std::to_string(count) + " pages)");
    // A page held back, or one in the gap before a held page past the end
    // of what is on disk (zero-filled, as the file would read).
    const uint32_t onDisk = uint32_t(std::min<uint64_t>(m_diskSize, m_size) / m_pageSize);
    // A held page must come from m_held, because the disk has older contents or none. Held pages
    // are kept unencrypted, so neither they nor the zero-filled gap go through Crypt.
    auto held = m_held.find(n);
    if (held != m_held.end() || n >= onDisk) {
        if (m_slots.empty())
            ClearCache();
        const int32_t s = TakeSlot(n);
        JetPage& b = *m_slots[size_t(s)].buffer;
        if (held != m_held.end())
            std::memcpy(b.data(), held->second.page.data(), m_pageSize);
        else
            std::memset(b.data(), 0, m_pageSize);
        return b;
    }
    // A file read from memory gains nothing by reading ahead: each page
    // read is a copy, so only the page asked for is copied.
    uint32_t last = m_inMemory ? n + 1 : std::min<uint32_t>(onDisk, n + kReadAhead);
    // Stop the read-ahead at the first page already cached or held.
    uint32_t end = n + 1;
    // Reading page 10 of 100 from disk covers pages 10 to 41. If page 15 is cached or held, the
    // block ends at 14, so stale disk contents cannot stand in for a held page.
    while (end < last && !(end < m_slotOf.size() && m_slotOf[end] >= 0) && (m_held.empty() || !m_held.count(end)))
        ++end;
    ReadBlock(n, end - n);
    return *m_slots[size_t(m_slotOf[n])].buffer;
}

void CJetPageFile::Put(uint32_t n, const JetPage& page)
{
    // Encryption works in place, so it is done on a copy; the caller's page, also used for the
    // cache, stays readable.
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
    m_unsynced = true;
    // Writing page 12 of 4096 bytes to a 10-page file makes the disk length 53248, which includes
    // the gap of pages 10 and 11.
    if (offset + m_pageSize > m_diskSize)
        m_diskSize = offset + m_pageSize;
    if (m_ioLog)
        m_ioLog({IoEvent::Write, offset, std::vector<uint8_t>(disk.begin(), disk.end())});
}

void CJetPageFile::Sync()
{
    // Without writes since the last fsync there is nothing to make durable, so repeated calls cost
    // nothing.
    if (m_fd < 0 || !m_writable || !m_unsynced)
        return;
    if (::fsync(m_fd) != 0)
        SystemFail(m_name, "cannot flush the file");
    m_unsynced = false;
    if (m_ioLog)
        m_ioLog({IoEvent::Sync, 0, {}});
}

void CJetPageFile::CachePut(uint32_t n, const JetPage& page)
{
    // The cache gets the written contents; a reader holding the old buffer
    // keeps the old contents.
    int32_t s = n < m_slotOf.size() ? m_slotOf[n] : -1;
    if (s >= 0) {
        Unlink(s);
        LinkFront(s);
        Slot& x = m_slots[size_t(s)];
        if (x.buffer.use_count() != 1)
            x.buffer = std::make_shared<JetPage>(m_pageSize);
    } else {
        s = TakeSlot(n);
    }
    std::memcpy(m_slots[size_t(s)].buffer->data(), page.data(), m_pageSize);
}

void CJetPageFile::WritePage(uint32_t n, const JetPage& page)
{
    if (!m_writable)
        throw CDaoException("'" + m_name + "': the file is read-only");
    if (page.size() != m_pageSize)
        throw CDaoException("'" + m_name + "': internal error: page of wrong size");
    auto held = m_held.find(n);
    // Saves the old contents once per page, before anything changes, so a second write cannot
    // replace them with contents from within the group. Pages past m_undoSize need no copy,
    // because RollBack cuts them off.
    if (m_undoing && uint64_t(n + 1) * m_pageSize <= m_undoSize && !m_undo.count(n)) {
        if (held != m_held.end())
            m_undo.emplace(n, UndoPage{held->second.page, true, held->second.stage});
        else
            m_undo.emplace(n, UndoPage{*Page(n), false, kWriteNow});
    }
    // A page already held stays held even in stage kWriteNow, and its stage can only rise: held
    // for kLinks and written again in kRowPages, it still waits for kLinks.
    if (held != m_held.end()) {
        held->second.page = page;
        held->second.stage = std::max(held->second.stage, m_stage);
    } else if (m_stage != kWriteNow) {
        m_held.emplace(n, Held{page, m_stage});
    } else {
        Put(n, page);
    }
    // The visible size grows for held pages too, and before CachePut, so PageCount already
    // includes page n when the slot table is sized.
    if (uint64_t(n + 1) * m_pageSize > m_size)
        m_size = uint64_t(n + 1) * m_pageSize;
    CachePut(n, page);
}

void CJetPageFile::WriteFreshPage(uint32_t n, const JetPage& page)
{
    const Stage stage = m_stage;
    m_stage = kWriteNow;
    try {
        WritePage(n, page);
    } catch (...) {
        // The caller's stage is restored on failure as well; otherwise its later pages would skip
        // the ordering that Flush gives.
        m_stage = stage;
        throw;
    }
    m_stage = stage;
}

void CJetPageFile::Barrier()
{
    // In the later stages pages are held, and Flush does the syncing.
    if (m_stage == kWriteNow)
        Sync();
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
    std::map<uint32_t, UndoPage> undo;
    undo.swap(m_undo);
    for (auto& [n, u] : undo) {
        // A page held before the group returns to m_held with its old stage, so it still waits for
        // the next Flush.
        if (u.held) {
            m_held[n] = Held{u.page, u.stage};
        } else {
            // The page may have gone out; what was on disk goes back.
            m_held.erase(n);
            Put(n, u.page);
        }
        CachePut(n, u.page);
    }
    if (m_size > m_undoSize) {
        // Drops held pages added past the old end, or Flush would extend the file again. An old
        // size of 40960 with 4096-byte pages drops page 10 and up.
        m_held.erase(m_held.lower_bound(uint32_t(m_undoSize / m_pageSize)), m_held.end());
        // When the growth was only held in memory, the disk file never got longer and needs no
        // cut.
        if (m_diskSize > m_undoSize) {
            if (::ftruncate(m_fd, off_t(m_undoSize)) != 0)
                SystemFail(m_name, "cannot restore the file size");
            m_diskSize = m_undoSize;
            m_unsynced = true;
            if (m_ioLog)
                m_ioLog({IoEvent::Truncate, m_undoSize, {}});
        }
        m_size = m_undoSize;
        // Pages past the old end are gone from the cache too.
        for (uint32_t n = PageCount(); n < m_slotOf.size(); ++n)
            if (m_slotOf[n] >= 0)
                Forget(m_slotOf[n]);
    }
    Sync();
}

void CJetPageFile::Flush()
{
    if (m_fd < 0 || !m_writable)
        return;
    for (Stage stage : {kRowPages, kLinks}) {
        bool first = true;
        for (auto it = m_held.begin(); it != m_held.end();) {
            if (it->second.stage != stage) {
                ++it;
                continue;
            }
            // The sync comes only when the stage has a page to write, so an empty stage costs no
            // fsync.
            if (first)
                Sync();   // what the pages of this stage point to is on disk first
            first = false;
            Put(it->first, it->second.page);
            // Erased only after Put returns, so a page whose write throws is still held.
            it = m_held.erase(it);
        }
    }
    Sync();
}
