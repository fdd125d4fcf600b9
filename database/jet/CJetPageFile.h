#pragma once
// The file as an array of fixed-size pages. Nothing above this class touches
// the file descriptor: pages are read through a small cache (with a short
// read-ahead, so chains of consecutive pages cost one system call per block),
// written whole, and flushed on request. The file is held under an exclusive
// advisory lock while open, so a second opener - in this process or another -
// is refused. A page file can also be made over bytes in memory (fuzzing).
#include <cstdint>
#include <functional>
#include <utility>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <sys/uio.h>

// Page buffers are not zero-filled when made with a size alone (they are
// read into at once); JetPage(n, 0) still fills.
template <class T>
struct JetNoInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = JetNoInitAllocator<U>;
    };
    JetNoInitAllocator() = default;
    template <class U>
    JetNoInitAllocator(const JetNoInitAllocator<U>&) {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(p)) U;
        else
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using JetPage = std::vector<uint8_t, JetNoInitAllocator<uint8_t>>;
using JetPagePtr = std::shared_ptr<const JetPage>;

class CJetPageFile {
public:
    ~CJetPageFile();
    CJetPageFile(const CJetPageFile&) = delete;
    CJetPageFile& operator=(const CJetPageFile&) = delete;

    // Opens an existing file for reading and writing under an exclusive lock
    // (read-only when the file cannot be written). Throws CDaoException.
    static std::unique_ptr<CJetPageFile> Open(const std::string& path);
    // Creates a new, empty file (fails when the path exists).
    static std::unique_ptr<CJetPageFile> Create(const std::string& path);
    // A read-only page file over a copy of the bytes; name is used in messages.
    static std::unique_ptr<CJetPageFile> FromBytes(const std::string& name, const uint8_t* data, size_t size);
    // The same over bytes it takes (no copy).
    static std::unique_ptr<CJetPageFile> FromBytes(const std::string& name, std::vector<uint8_t>&& bytes);
    // Hands back the bytes of a page file made from bytes, so their buffer
    // can be used again; the file is empty afterwards (every page lies past
    // its end).
    std::vector<uint8_t> TakeBytes();

    const std::string& Name() const { return m_name; }
    uint64_t FileSize() const { return m_size; }
    bool Writable() const { return m_writable; }

    // Reads bytes from the start of the file (the header page before the page
    // size is known). Short when the file is shorter.
    std::vector<uint8_t> ReadHead(size_t length);

    // Page size and page encryption are set once the header is decoded.
    void SetPageSize(uint32_t pageSize);
    void SetEncryptionKey(uint32_t dbKey) { m_dbKey = dbKey; }
    uint32_t PageSize() const { return m_pageSize; }
    uint32_t PageCount() const { return uint32_t(m_size / m_pageSize); }

    // A page of the file; throws CDaoException when it lies past the end.
    JetPagePtr Page(uint32_t n);
    // The same without a share of the buffer: valid only until the next
    // call on this page file (reading a page may evict it).
    const JetPage& PageRef(uint32_t n)
    {
        if (n < m_slotOf.size() && m_slotOf[n] >= 0) {
            const int32_t s = m_slotOf[n];
            if (s != m_head) {
                Unlink(s);
                LinkFront(s);
            }
            return *m_slots[size_t(s)].buffer;
        }
        return ReadPage(n);
    }
    // Writes a whole page; n may equal PageCount() (the file grows by one
    // page) or lie beyond it (the gap reads as zero-filled pages).
    //
    // What a write may point to decides when it reaches the file. Pages
    // written in the stage kWriteNow (pages nothing on disk points to yet:
    // new long values, new bitmap pages, reservations) go out at once.
    // Pages written in a later stage are held in memory (reads see them)
    // until Flush, which writes them stage by stage with an fsync before
    // each stage and one at the end: long values are on the disk before the
    // row pages that point to them, and those before the maps, indexes and
    // counters that make their rows visible. A page written in two stages
    // is held until the later one.
    enum Stage : uint8_t { kWriteNow = 0, kRowPages = 1, kLinks = 2 };
    void SetStage(Stage stage) { m_stage = stage; }
    Stage CurrentStage() const { return m_stage; }
    void WritePage(uint32_t n, const JetPage& page);
    // A new page nothing points to yet, written at once whatever the stage.
    void WriteFreshPage(uint32_t n, const JetPage& page);
    // Makes what went out at once durable before anything written after it
    // in the same stage: an fsync when pages went out since the last one.
    // Pages written in a later stage wait for Flush, which syncs first.
    void Barrier();
    // Writes the held pages in stage order with an fsync before each stage
    // and one at the end; when it returns, every page written is on disk.
    void Flush();
    size_t HeldPages() const { return m_held.size(); }

    // What the file is asked to do, for tests that replay a power cut: each
    // whole-page write with its bytes as they go to the file, each fsync and
    // each cut of the file's length.
    struct IoEvent {
        enum Kind { Write, Sync, Truncate } kind;
        uint64_t offset = 0;              // Write: where; Truncate: the new length
        std::vector<uint8_t> bytes;       // Write
    };
    void SetIoLog(std::function<void(const IoEvent&)> log) { m_ioLog = std::move(log); }

    // A group of writes that can be taken back: after BeginUndo, WritePage
    // keeps the old contents of each page of the file it overwrites first;
    // RollBack writes them back and cuts the file to its size at BeginUndo,
    // EndUndo forgets them.
    void BeginUndo();
    void EndUndo();
    void RollBack();

private:
    CJetPageFile() = default;
    void ReadBlock(uint32_t first, uint32_t count);
    const JetPage& ReadPage(uint32_t n);   // a page not in the cache
    // A slot out of the free list (evicting the least recently used page
    // when none is free) whose buffer is one nobody else holds; Enter caches
    // page n in it, linked at the front. TakeSlot does both for page n.
    int32_t TakeFreeSlot();
    void Enter(int32_t s, uint32_t n);
    int32_t TakeSlot(uint32_t n);
    void Unlink(int32_t s);
    void LinkFront(int32_t s);
    void Forget(int32_t s);
    void ClearCache();
    void Crypt(uint32_t n, uint8_t* data) const;
    void Put(uint32_t n, const JetPage& page);   // pwrite of a whole page
    void Sync();                                 // fsync when something went out since the last
    void CachePut(uint32_t n, const JetPage& page);

    std::string m_name;
    int m_fd = -1;
    bool m_writable = false;
    uint64_t m_size = 0;
    uint32_t m_pageSize = 4096;
    uint32_t m_dbKey = 0;
    std::vector<uint8_t> m_memory;   // FromBytes
    bool m_inMemory = false;

    // cache: a fixed set of slots, found through a table indexed by page
    // number and evicted in least-recently-used order (a list threaded
    // through the slots). Kept small (1 MB of 4 KB pages): a scan reuses the
    // buffer of the page it evicts for the next read-ahead, and buffers that
    // are still in the CPU's caches make those reads cheaper. It must hold
    // several read-ahead blocks.
    static constexpr size_t kCachePages = 256;
    static constexpr uint32_t kReadAhead = 32;
    static_assert(kCachePages >= 4 * kReadAhead, "a read-ahead block must stay cached while it is used");
    struct Slot {
        uint32_t page = 0;
        int32_t prev = -1, next = -1;        // LRU list, most recent first
        std::shared_ptr<JetPage> buffer;     // kept by a free slot for reuse
    };
    std::vector<Slot> m_slots;
    std::vector<int32_t> m_slotOf;   // page -> slot, -1 when not cached
    int32_t m_head = -1, m_tail = -1;
    std::vector<int32_t> m_free;     // slots holding no page
    std::vector<int32_t> m_taken;    // slots of the block being read
    std::vector<iovec> m_iov;

    // Pages written but held back until Flush, with the stage they wait for.
    struct Held {
        JetPage page;
        Stage stage;
    };
    std::map<uint32_t, Held> m_held;
    Stage m_stage = kWriteNow;
    uint64_t m_diskSize = 0;        // the length the file has on disk
    bool m_unsynced = false;        // pages went out since the last fsync
    std::function<void(const IoEvent&)> m_ioLog;

    bool m_undoing = false;
    uint64_t m_undoSize = 0;
    struct UndoPage {
        JetPage page;       // the contents before the group
        bool held;          // they were held, waiting for stage
        Stage stage;
    };
    std::map<uint32_t, UndoPage> m_undo;
};
