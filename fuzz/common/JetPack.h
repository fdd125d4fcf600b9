#pragma once
// A compact form of a Jet database for the fuzzers. Most bytes of a small
// database are the zeros between a page's header and the rows packed at its
// end, and whole pages of zeros; the fuzzers spend their time on the bytes
// that mean something when only those are stored:
//   "ORVP" u8 mode u8 log2(page size) u16 page count
//   then records: u16 page, u16 head length, head, u16 tail length, tail
// A page is zero-filled, then gets its head at the start and its tail at the
// end. Pages without a record are zero. Input that does not start with the
// magic is taken as a database file as it stands. The mode tells the reader
// target what to do with the database: 1 read it, 2 read it and then write
// to a copy of it (any other value reads as 1).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace jetpack {

constexpr uint32_t kMaxPages = 128; // expanded inputs stay within 512 KB (Jet 4)
constexpr uint8_t kModeRead = 1;
constexpr uint8_t kModeWrite = 2;

inline bool IsPacked(const uint8_t* data, size_t size)
{
    return size >= 8 && std::memcmp(data, "ORVP", 4) == 0;
}

inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

struct Record {
    uint16_t page = 0;
    std::vector<uint8_t> head, tail;
};

struct Packed {
    uint8_t mode = kModeRead;
    uint8_t shift = 12;
    uint16_t pages = 0;
    std::vector<Record> records;
};

// A record where it lies in the packed bytes.
struct RecordView {
    uint16_t page = 0;
    const uint8_t* head = nullptr;
    size_t headSize = 0;
    const uint8_t* tail = nullptr;
    size_t tailSize = 0;
};

// The header fields of packed bytes and their records, pointing into data
// (no copies); a truncated last record keeps what is there. False when the
// input is not packed.
inline bool ParseViews(const uint8_t* data, size_t size, Packed& header, std::vector<RecordView>& out)
{
    if (!IsPacked(data, size))
        return false;
    header.mode = data[4] == kModeWrite ? kModeWrite : kModeRead;
    header.shift = data[5] == 11 ? 11 : 12;
    header.pages = Get16(data + 6);
    header.records.clear();
    out.clear();
    size_t pos = 8;
    while (pos + 4 <= size) {
        RecordView r;
        r.page = Get16(data + pos);
        size_t n = Get16(data + pos + 2);
        pos += 4;
        n = n < size - pos ? n : size - pos;
        r.head = data + pos;
        r.headSize = n;
        pos += n;
        if (pos + 2 <= size) {
            size_t m = Get16(data + pos);
            pos += 2;
            m = m < size - pos ? m : size - pos;
            r.tail = data + pos;
            r.tailSize = m;
            pos += m;
        }
        out.push_back(r);
    }
    return true;
}

// Splits packed bytes into records; a truncated last record keeps what is
// there. False when the input is not packed.
inline bool Parse(const uint8_t* data, size_t size, Packed& out)
{
    std::vector<RecordView> views;
    if (!ParseViews(data, size, out, views))
        return false;
    for (const RecordView& v : views) {
        Record r;
        r.page = v.page;
        r.head.assign(v.head, v.head + v.headSize);
        r.tail.assign(v.tail, v.tail + v.tailSize);
        out.records.push_back(std::move(r));
    }
    return true;
}

// The packed bytes of a header (its records are not used) and record
// views, into out (reusing its storage); the same bytes as Serialize gives
// for the records the views stand for.
inline void SerializeViews(const Packed& header, const std::vector<RecordView>& records, std::vector<uint8_t>& out)
{
    size_t total = 8;
    for (const RecordView& r : records)
        total += 6 + r.headSize + r.tailSize;
    out.resize(total);
    uint8_t* o = out.data();
    std::memcpy(o, "ORVP", 4);
    o[4] = header.mode;
    o[5] = header.shift;
    o[6] = uint8_t(header.pages);
    o[7] = uint8_t(header.pages >> 8);
    o += 8;
    auto put = [&o](const uint8_t* bytes, size_t n) {
        o[0] = uint8_t(n);
        o[1] = uint8_t(n >> 8);
        if (n)
            std::memcpy(o + 2, bytes, n);
        o += 2 + n;
    };
    for (const RecordView& r : records) {
        o[0] = uint8_t(r.page);
        o[1] = uint8_t(r.page >> 8);
        o += 2;
        put(r.head, r.headSize);
        put(r.tail, r.tailSize);
    }
}

inline std::vector<uint8_t> Serialize(const Packed& p)
{
    std::vector<uint8_t> out = {'O', 'R', 'V', 'P', p.mode, p.shift};
    Put16(out, p.pages);
    for (const Record& r : p.records) {
        Put16(out, r.page);
        Put16(out, uint32_t(r.head.size()));
        out.insert(out.end(), r.head.begin(), r.head.end());
        Put16(out, uint32_t(r.tail.size()));
        out.insert(out.end(), r.tail.begin(), r.tail.end());
    }
    return out;
}

// The mode of an input (kModeRead for an unpacked one).
inline uint8_t Mode(const uint8_t* data, size_t size)
{
    return IsPacked(data, size) && data[4] == kModeWrite ? kModeWrite : kModeRead;
}

// The database file of packed bytes into out, reusing its storage (an
// unpacked input is copied as is).
inline void ExpandInto(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    if (!IsPacked(data, size)) {
        out.assign(data, data + size);
        return;
    }
    // The records are read where they lie, as Parse splits them.
    const size_t pageSize = size_t(1) << (data[5] == 11 ? 11 : 12);
    const uint32_t count = Get16(data + 6);
    const uint32_t pages = count < kMaxPages ? count : kMaxPages;
    out.assign(pages * pageSize, 0);
    size_t pos = 8;
    while (pos + 4 <= size) {
        const uint32_t n = Get16(data + pos);
        size_t h = Get16(data + pos + 2);
        pos += 4;
        h = h < size - pos ? h : size - pos;
        const uint8_t* head = data + pos;
        pos += h;
        const uint8_t* tail = nullptr;
        size_t t = 0;
        if (pos + 2 <= size) {
            t = Get16(data + pos);
            pos += 2;
            t = t < size - pos ? t : size - pos;
            tail = data + pos;
            pos += t;
        }
        if (n >= pages)
            continue;
        uint8_t* page = out.data() + n * pageSize;
        if (h > pageSize)
            h = pageSize;
        if (h)
            std::memcpy(page, head, h);
        if (t > pageSize) {
            tail += t - pageSize;
            t = pageSize;
        }
        if (t)
            std::memcpy(page + pageSize - t, tail, t);
    }
}

// The database file of packed bytes (an unpacked input is copied as is).
inline std::vector<uint8_t> Expand(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file;
    ExpandInto(data, size, file);
    return file;
}

// The packed form of a database file; the page size is read from the Jet
// version byte of the header (2048 for Jet 3, else 4096).
inline std::vector<uint8_t> Pack(const std::vector<uint8_t>& file, uint8_t mode = kModeRead)
{
    Packed p;
    p.mode = mode;
    p.shift = file.size() > 0x14 && file[0x14] == 0 ? 11 : 12;
    const size_t pageSize = size_t(1) << p.shift;
    const size_t count = file.size() / pageSize;
    p.pages = uint16_t(count < kMaxPages ? count : kMaxPages);
    for (uint32_t n = 0; n < p.pages; ++n) {
        const uint8_t* page = file.data() + n * pageSize;
        // The longest run of zeros splits the page into head and tail.
        size_t bestStart = pageSize, bestLen = 0;
        for (size_t i = 0; i < pageSize;) {
            if (page[i]) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < pageSize && !page[j])
                ++j;
            if (j - i > bestLen) {
                bestStart = i;
                bestLen = j - i;
            }
            i = j;
        }
        if (bestLen == pageSize)
            continue; // a page of zeros needs no record
        Record r;
        r.page = uint16_t(n);
        if (bestLen < 8) {
            r.head.assign(page, page + pageSize);
        } else {
            r.head.assign(page, page + bestStart);
            r.tail.assign(page + bestStart + bestLen, page + pageSize);
        }
        p.records.push_back(std::move(r));
    }
    return Serialize(p);
}

} // namespace jetpack
