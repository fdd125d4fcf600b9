// Reader of Excel 97-2003 workbooks: the compound-document container first
// (header, FAT through the DIFAT, mini stream, directory), then the BIFF8
// records of the "Workbook" stream (globals with the shared strings and the
// sheet list, then one substream per worksheet).
//
// Every read goes through bounds-checked helpers; every sector chain is
// followed at most once per sector (a cycle is an error); every allocation is
// bounded by the size of the input. Any problem throws CDaoException with the
// file name and what is wrong.
#include "database/xls/CXlsWorkbook.h"
#include "base/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>

namespace {

// Largest workbook file we read at all.
constexpr uint64_t kMaxFileSize = 512ull * 1024 * 1024;
// Upper bound of cells a workbook may expand to once every sheet is padded to
// its rectangle (each cell is a few dozen bytes in memory).
constexpr uint64_t kMaxPaddedCells = 4ull * 1024 * 1024;
// A sparse sheet may expand to this many padded cells per stored cell before
// it is refused (besides the absolute cap above).
constexpr uint64_t kMaxSparseRatio = 64;
// Padded cells a sheet may have however few cells it stores, so that small tables with gaps do not
// fail the ratio.
constexpr uint64_t kMinPaddedAllowance = 1ull << 16;

// As a FAT entry this closes a chain. It is larger than any real sector number, so plain range
// checks reject it too.
constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kFreeSect = 0xFFFFFFFFu;
constexpr uint32_t kMaxRegSect = 0xFFFFFFFAu;
constexpr uint32_t kNoStream = 0xFFFFFFFFu;

// BIFF record types read here.
enum : uint16_t {
    rtFormula = 0x0006,
    rtEof = 0x000A,
    // Carries on the data of the record before it when they exceed the size of one record.
    rtContinue = 0x003C,
    rtBoundSheet = 0x0085,
    // One row's run of adjacent RK numbers. The last column stands at the end of the record, not
    // beside the first.
    rtMulRk = 0x00BD,
    rtMulBlank = 0x00BE,
    rtRString = 0x00D6,
    rtSst = 0x00FC,
    rtLabelSst = 0x00FD,
    rtBlank = 0x0201,
    rtNumber = 0x0203,
    rtLabel = 0x0204,
    rtBoolErr = 0x0205,
    rtString = 0x0207,
    rtRk = 0x027E,
    rtBof = 0x0809,
};

// Carries the file name into every error message. The parsing classes below keep a reference to
// it, so it must outlive them.
class Reader {
public:
    explicit Reader(std::string name) : m_name(std::move(name)) {}
    // The checks in this file rely on this not returning: the code after a failed test goes on as
    // if the test had passed.
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw CDaoException(m_name + ": " + what);
    }
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
};

// Built byte by byte, so neither the alignment of p nor the byte order of the host matters: 34 12
// gives 0x1234. The caller must have made sure that the bytes exist.
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t Le64(const unsigned char* p) { return uint64_t(Le32(p)) | (uint64_t(Le32(p + 4)) << 32); }
double LeDouble(const unsigned char* p)
{
    uint64_t bits = Le64(p);
    double d;
    // Copying the bits avoids reading a double through a pointer of another type, which the
    // language does not allow.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::vector<uint16_t>& units)
{
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // Each half of the pair gives ten bits: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            // The low half is used up; without this step the next turn would see it as a lone
            // surrogate.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        AppendUtf8(out, u);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Compound document

class CompoundFile {
public:
    // The order of the four steps matters: the header gives the sector size and the start sectors,
    // the FAT is needed to follow the directory's chain, and the directory's root entry locates
    // the mini stream. The data are not copied and must stay valid while the object is in use.
    CompoundFile(const Reader& r, const unsigned char* data, size_t size)
        : m_r(r), m_data(data), m_size(size)
    {
        ParseHeader();
        BuildFat();
        ReadDirectory();
        BuildMiniFat();
    }

    // The bytes of the first stream named `name` (case-insensitive ASCII);
    // false when there is none.
    bool ReadStream(const std::string& name, std::vector<unsigned char>& out) const
    {
        for (const DirEntry& e : m_dir) {
            if (e.type != 2 || !EqualsNoCase(e.name, name))
                continue;
            // The size alone decides where a stream lives: 4095 bytes are in mini sectors, 4096
            // bytes in regular ones. The start number counts in different units in the two cases,
            // so a wrong branch would read unrelated data.
            if (e.size < m_miniCutoff)
                ReadMini(e.start, e.size, out);
            else
                ReadChain(e.start, e.size, out);
            return true;
        }
        return false;
    }

private:
    struct DirEntry {
        std::string name;   // ASCII-folded name
        uint8_t type = 0;   // 1 storage, 2 stream, 5 root
        // First sector of the stream; for a stream below the cutoff it is a number of a mini
        // sector instead.
        uint32_t start = 0;
        uint64_t size = 0;
    };

    // The casts to unsigned char are needed because tolower is undefined for negative values other
    // than EOF.
    static bool EqualsNoCase(const std::string& a, const std::string& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }

    // Sectors after the header's own, with a partial last one counted as a whole. A file of 1537
    // bytes with 512-byte sectors has 1025 bytes after the header and so 3 sectors.
    uint64_t SectorCount() const { return m_size <= m_sectorSize ? 0 : (m_size - m_sectorSize + m_sectorSize - 1) / m_sectorSize; }

    // The bytes of sector `s`; a final sector cut short by the end of the file
    // is read as far as it goes, the rest zero.
    void CopySector(uint32_t s, unsigned char* dst) const
    {
        // The header takes up one whole sector, so sector 0 starts at m_sectorSize and sector 2 at
        // 1536 when sectors have 512 bytes. The 64-bit product cannot wrap for large sector
        // numbers.
        uint64_t off = (uint64_t(s) + 1) * m_sectorSize;
        // This must come before the subtraction below, which would wrap around for an offset past
        // the end.
        if (s > kMaxRegSect || off >= m_size)
            m_r.Fail("sector " + std::to_string(s) + " lies outside the file");
        uint64_t n = std::min<uint64_t>(m_sectorSize, m_size - off);
        std::memcpy(dst, m_data + off, n);
        if (n < m_sectorSize)
            std::memset(dst + n, 0, m_sectorSize - n);
    }

    void ParseHeader()
    {
        static const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        // The 512 bytes cover every header field read later, including the 109 FAT sector numbers,
        // which end at 76 + 4 x 109 = 512.
        if (m_size < 512 || std::memcmp(m_data, sig, 8) != 0)
            m_r.Fail("not an Excel 97-2003 workbook (no compound-document signature)");
        // This mark stands for little-endian data, the one order that the Le helpers decode.
        if (Le16(m_data + 0x1C) != 0xFFFE)
            m_r.Fail("bad byte-order mark in the compound-document header");
        uint16_t shift = Le16(m_data + 0x1E);
        uint16_t miniShift = Le16(m_data + 0x20);
        // The shift is the power of two of the sector size: 9 gives 512 bytes and 12 gives 4096.
        if (shift != 9 && shift != 12)
            m_r.Fail("unsupported sector size in the compound-document header");
        if (miniShift != 6)
            m_r.Fail("unsupported mini-sector size in the compound-document header");
        m_sectorSize = 1u << shift;
        m_miniSize = 1u << miniShift;
        m_nFatSectors = Le32(m_data + 0x2C);
        m_firstDir = Le32(m_data + 0x30);
        m_miniCutoff = Le32(m_data + 0x38);
        m_firstMiniFat = Le32(m_data + 0x3C);
        m_nMiniFatSectors = Le32(m_data + 0x40);
        m_firstDifat = Le32(m_data + 0x44);
        m_nDifatSectors = Le32(m_data + 0x48);
        if (m_miniCutoff != 4096)
            m_r.Fail("unsupported mini-stream cutoff in the compound-document header");
        // With 4096-byte sectors the 512 bytes checked above are not enough to hold the header's
        // sector.
        if (m_size < m_sectorSize)
            m_r.Fail("file shorter than its first sector");
    }

    void BuildFat()
    {
        const uint64_t nSectors = SectorCount();
        // No file can need more FAT sectors than it has sectors.
        if (m_nFatSectors == 0 || m_nFatSectors > nSectors)
            m_r.Fail("bad FAT sector count in the compound-document header");
        std::vector<uint32_t> fatSectors;
        fatSectors.reserve(m_nFatSectors);
        // The header itself lists up to 109 FAT sectors; the loop stops sooner when the file has
        // fewer, as the other slots hold no sector numbers.
        for (int i = 0; i < 109 && fatSectors.size() < m_nFatSectors; ++i)
            fatSectors.push_back(Le32(m_data + 0x4C + 4 * i));
        // Further FAT sector numbers live in the DIFAT chain.
        std::vector<unsigned char> buf(m_sectorSize);
        // Marks the DIFAT sectors already visited. A link back to one of them would otherwise add
        // the same numbers again.
        std::vector<bool> seen(nSectors, false);
        uint32_t s = m_firstDifat;
        // The last slot of a DIFAT sector links to the next one, so a 512-byte sector lists 128 -
        // 1 = 127 FAT sectors.
        const uint32_t perDifat = m_sectorSize / 4 - 1;
        while (fatSectors.size() < m_nFatSectors) {
            if (s == kEndOfChain || s == kFreeSect)
                m_r.Fail("DIFAT chain ends before all FAT sectors are listed");
            if (s >= nSectors || seen[s])
                m_r.Fail("DIFAT chain is broken or loops");
            seen[s] = true;
            CopySector(s, buf.data());
            for (uint32_t i = 0; i < perDifat && fatSectors.size() < m_nFatSectors; ++i)
                fatSectors.push_back(Le32(buf.data() + 4 * i));
            // Read before the next turn overwrites buf.
            s = Le32(buf.data() + 4 * perDifat);
        }
        const uint32_t perFat = m_sectorSize / 4;
        m_fat.reserve(uint64_t(fatSectors.size()) * perFat);
        // Entry i of the joined table is the sector that follows sector i, so the FAT sectors must
        // be appended in their listed order. One of 512 bytes describes 128 sectors.
        for (uint32_t fs : fatSectors) {
            if (fs >= nSectors)
                m_r.Fail("FAT sector lies outside the file");
            CopySector(fs, buf.data());
            for (uint32_t i = 0; i < perFat; ++i)
                m_fat.push_back(Le32(buf.data() + 4 * i));
        }
    }

    // Follows a chain of regular sectors from `start`, reading `limit` bytes
    // (all of the chain when limit is the maximum).
    void ReadChain(uint32_t start, uint64_t limit, std::vector<unsigned char>& out) const
    {
        out.clear();
        const uint64_t nSectors = SectorCount();
        // A size field that claims more than the file holds is refused before anything is read.
        // The maximum value is exempt because it means that the length is unknown.
        if (limit != std::numeric_limits<uint64_t>::max() && limit > m_size)
            m_r.Fail("stream is larger than the file");
        std::vector<bool> seen(nSectors, false);
        uint32_t s = start;
        // A limit of 0 reads nothing and does not look at the start sector.
        while (out.size() < limit) {
            if (s == kEndOfChain) {
                // Without a known length the end mark is the normal way out; with one, reaching it
                // here means that bytes are missing.
                if (limit == std::numeric_limits<uint64_t>::max())
                    break;
                m_r.Fail("sector chain ends before the stream's size");
            }
            // Both bounds are needed: the sector must lie in the file, and it must have a FAT
            // entry, or the lookup of its successor would run past the table.
            if (s >= nSectors || s >= m_fat.size() || seen[s])
                m_r.Fail("sector chain is broken or loops");
            seen[s] = true;
            size_t at = out.size();
            out.resize(at + m_sectorSize);
            CopySector(s, out.data() + at);
            s = m_fat[s];
        }
        // Whole sectors were added, so the padding is cut off: a stream of 5000 bytes takes ten
        // 512-byte sectors, 5120 bytes, and is trimmed to 5000.
        if (out.size() > limit)
            out.resize(limit);
    }

    void ReadDirectory()
    {
        std::vector<unsigned char> dir;
        // The directory's length is not taken from the header; its chain is followed to the end
        // mark.
        ReadChain(m_firstDir, std::numeric_limits<uint64_t>::max(), dir);
        // In files with 512-byte sectors only the low 32 bits of the size count, as the upper half
        // may hold leftover values.
        const bool v3 = m_sectorSize == 512;
        for (size_t off = 0; off + 128 <= dir.size(); off += 128) {
            const unsigned char* p = dir.data() + off;
            DirEntry e;
            // Type 0 marks an unused slot, which can stand between used ones, so the scan goes on
            // after it.
            e.type = p[0x42];
            if (e.type == 0)
                continue;
            // The length counts bytes, with the terminating zero, and is capped at the 64 bytes of
            // the name field, so that a larger value cannot lead into the entry's other fields.
            uint16_t nameBytes = std::min<uint16_t>(Le16(p + 0x40), 64);
            for (uint16_t i = 0; i + 1 < nameBytes; i += 2) {
                uint16_t c = Le16(p + i);
                if (c == 0)
                    break;
                // The names looked up here are plain ASCII, so other characters only need to
                // differ from them.
                e.name += c < 0x80 ? char(c) : '?';
            }
            e.start = Le32(p + 0x74);
            e.size = v3 ? Le32(p + 0x78) : Le64(p + 0x78);
            if (e.type == 5 && !m_haveRoot) {
                m_haveRoot = true;
                // Copied before the entry is moved into the list below, which would leave its name
                // unspecified. Only the first root entry counts.
                m_root = e;
            }
            m_dir.push_back(std::move(e));
        }
        if (!m_haveRoot)
            m_r.Fail("compound document has no root entry");
    }

    void BuildMiniFat()
    {
        // The tables stay empty here, so ReadMini fails for any small stream that is not empty.
        if (m_nMiniFatSectors == 0 || m_firstMiniFat == kEndOfChain)
            return;
        if (m_nMiniFatSectors > SectorCount())
            m_r.Fail("bad mini-FAT sector count");
        std::vector<unsigned char> bytes;
        ReadChain(m_firstMiniFat, std::numeric_limits<uint64_t>::max(), bytes);
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
            m_miniFat.push_back(Le32(bytes.data() + i));
        // The root entry's start and size describe the mini stream, which itself lies in regular
        // sectors whatever its size.
        if (m_root.size > 0 && m_root.start != kEndOfChain)
            ReadChain(m_root.start, m_root.size, m_miniStream);
    }

    void ReadMini(uint32_t start, uint64_t size, std::vector<unsigned char>& out) const
    {
        out.clear();
        std::vector<bool> seen(m_miniFat.size(), false);
        uint32_t s = start;
        while (out.size() < size) {
            // The end mark exceeds any table index, so a chain that closes too early fails here as
            // well.
            if (s >= m_miniFat.size() || seen[s])
                m_r.Fail("mini-sector chain is broken or loops");
            seen[s] = true;
            // Mini sectors count from the start of the mini stream and have no header before them,
            // so mini sector 3 starts at byte 192.
            uint64_t off = uint64_t(s) * m_miniSize;
            if (off + m_miniSize > m_miniStream.size())
                m_r.Fail("mini sector lies outside the mini stream");
            out.insert(out.end(), m_miniStream.begin() + off, m_miniStream.begin() + off + m_miniSize);
            s = m_miniFat[s];
        }
        // Drops the rest of the last mini sector: 100 bytes take two of them, 128 bytes, and are
        // cut to 100.
        out.resize(size);
    }

    const Reader& m_r;
    const unsigned char* m_data;
    uint64_t m_size;
    uint32_t m_sectorSize = 512, m_miniSize = 64;
    uint32_t m_nFatSectors = 0, m_firstDir = 0, m_miniCutoff = 4096, m_firstMiniFat = 0;
    uint32_t m_nMiniFatSectors = 0, m_firstDifat = 0, m_nDifatSectors = 0;
    // Successor tables: the entry at index s is the (mini) sector that follows s.
    std::vector<uint32_t> m_fat, m_miniFat;
    std::vector<DirEntry> m_dir;
    DirEntry m_root;
    bool m_haveRoot = false;
    std::vector<unsigned char> m_miniStream;
};

// ---------------------------------------------------------------------------
// BIFF8 records

struct Record {
    uint16_t type = 0;
    size_t offset = 0;     // of the record header in the stream
    // Points into the workbook stream and owns nothing; it is valid as long as that vector is
    // unchanged.
    const unsigned char* data = nullptr;
    uint16_t size = 0;
};

// Steps through the records by their length fields, without looking at their contents. It keeps a
// reference to the stream, so the vector must outlive it.
class RecordStream {
public:
    RecordStream(const Reader& r, const std::vector<unsigned char>& s) : m_r(r), m_s(s) {}

    void Seek(size_t pos) { m_pos = pos; }
    size_t Pos() const { return m_pos; }
    // Fewer than four bytes cannot hold a record header, so a short tail counts as the end.
    bool AtEnd() const { return m_pos + 4 > m_s.size(); }

    Record Next()
    {
        if (m_pos + 4 > m_s.size())
            m_r.Fail("workbook stream ends inside a record header");
        Record rec;
        rec.offset = m_pos;
        rec.type = Le16(&m_s[m_pos]);
        rec.size = Le16(&m_s[m_pos + 2]);
        // Longer data have to be split over CONTINUE records, so a larger length means that the
        // position is not at a real record header.
        if (rec.size > 8224)
            m_r.Fail("record longer than BIFF8 allows");
        if (m_pos + 4 + rec.size > m_s.size())
            m_r.Fail("workbook stream ends inside a record");
        // Set only after both length checks, so a returned record lies wholly inside the stream.
        rec.data = m_s.data() + m_pos + 4;
        m_pos += 4 + size_t(rec.size);
        return rec;
    }

    // The type of the next record, 0xFFFF at the end.
    uint16_t PeekType() const { return m_pos + 4 <= m_s.size() ? Le16(&m_s[m_pos]) : 0xFFFF; }

private:
    const Reader& m_r;
    const std::vector<unsigned char>& m_s;
    size_t m_pos = 0;
};

// A record's payload followed by the payloads of its CONTINUE records, with
// the places where each CONTINUE began (string characters that cross such a
// place restart with a fresh option byte).
class Payload {
public:
    Payload(const Reader& r) : m_r(r) {}

    void Append(const Record& rec)
    {
        // The old length is where the new part begins. Parts are added at the end, so the list
        // stays sorted, as the binary search in String requires.
        if (!m_bytes.empty() || !m_bounds.empty())
            m_bounds.push_back(m_bytes.size());
        m_bytes.insert(m_bytes.end(), rec.data, rec.data + rec.size);
    }
    void Reset(const Record& rec)
    {
        m_bytes.clear();
        m_bounds.clear();
        m_pos = 0;
        // The bytes are copied, so the parts of a split record become one contiguous buffer and a
        // number or string header can be read without regard to record borders.
        m_bytes.insert(m_bytes.end(), rec.data, rec.data + rec.size);
        m_bounds.push_back(0);
    }

    size_t Remaining() const { return m_bytes.size() - m_pos; }
    void Need(size_t n) const
    {
        if (n > Remaining())
            m_r.Fail("record ends inside its data");
    }
    uint8_t U8() { Need(1); return m_bytes[m_pos++]; }
    uint16_t U16() { Need(2); uint16_t v = Le16(&m_bytes[m_pos]); m_pos += 2; return v; }
    uint32_t U32() { Need(4); uint32_t v = Le32(&m_bytes[m_pos]); m_pos += 4; return v; }
    // Takes 64 bits so that a length from the file is compared before it is narrowed to size_t.
    void Skip(uint64_t n)
    {
        if (n > Remaining())
            m_r.Fail("record ends inside its data");
        m_pos += size_t(n);
    }

    // A BIFF8 string: cch (8 or 16 bits), option byte, optional rich-run and
    // extension counts, the characters, then the runs and the extension.
    std::string String(bool shortCount, bool allowRich)
    {
        uint32_t cch = shortCount ? U8() : U16();
        uint8_t flags = U8();
        uint32_t runs = 0, ext = 0;
        // The order of the two counts is fixed: the runs come first, then the extension size.
        // Callers that pass false do not read these fields at all.
        if (allowRich && (flags & 0x08))
            runs = U16();
        if (allowRich && (flags & 0x04))
            ext = U32();
        std::vector<uint16_t> units;
        // The count comes from the file, so the reservation is limited by the bytes left; a false
        // count then fails in the loop instead of claiming memory.
        units.reserve(std::min<size_t>(cch, Remaining()));
        bool wide = flags & 0x01;
        for (uint32_t i = 0; i < cch; ++i) {
            // Tested before each character, because one string can cross several borders and
            // change between one and two bytes per character at each. If the first part has 8224
            // bytes, the byte at position 8224 is an option byte and not text.
            if (m_pos > 0 && std::binary_search(m_bounds.begin(), m_bounds.end(), m_pos)) {
                // The characters go on in a CONTINUE record, which starts
                // with an option byte of its own.
                wide = U8() & 0x01;
            }
            // A narrow character is the low byte of a UTF-16 unit whose high byte is zero, so both
            // forms go into the same list.
            units.push_back(wide ? U16() : U8());
        }
        // Formatting runs take four bytes each. They and the extension are not used, but must be
        // passed over so that the next shared string starts at the right byte.
        Skip(uint64_t(runs) * 4);
        Skip(ext);
        return Utf16ToUtf8(units);
    }

private:
    const Reader& m_r;
    std::vector<unsigned char> m_bytes;
    std::vector<size_t> m_bounds;
    size_t m_pos = 0;
};

// Unpacks a number stored in 32 bits: bit 1 selects integer or floating point, bit 0 asks for a
// division by 100. For 0x134B both are set, so 4939 >> 2 = 1234 and the result is 12.34.
double DecodeRk(uint32_t rk)
{
    double v;
    if (rk & 0x02) {
        // The cast to a signed type comes before the shift, so that negative integers keep their
        // sign.
        v = double(int32_t(rk) >> 2);
    } else {
        // The other 30 bits are the top of a double whose low bits are zero: 0x3FF00000 gives 1.0.
        uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    if (rk & 0x01)
        v /= 100.0;
    return v;
}

struct SheetRef {
    std::string name;
    // Byte position of the sheet's BOF record, counted from the start of the workbook stream.
    uint32_t offset = 0;
};

class BiffParser {
public:
    BiffParser(const Reader& r, const std::vector<unsigned char>& stream)
        : m_r(r), m_stream(stream), m_rs(r, stream)
    {}

    // The globals come first because they supply the list of sheets and the shared strings that
    // cells refer to. Sheets are returned in the order of that list. One call per object: the
    // lists and the cell total are not reset.
    std::vector<XlsSheet> Parse()
    {
        ReadGlobals();
        std::vector<XlsSheet> sheets;
        sheets.reserve(m_refs.size());
        for (const SheetRef& ref : m_refs)
            sheets.push_back(ReadSheet(ref));
        return sheets;
    }

private:
    void ExpectBof(uint16_t wantType, const char* what)
    {
        if (m_rs.AtEnd())
            m_r.Fail(std::string(what) + ": no BOF record");
        Record bof = m_rs.Next();
        // The version and the type take the first four bytes, so the size is checked before they
        // are read.
        if (bof.type != rtBof || bof.size < 4)
            m_r.Fail(std::string(what) + ": does not start with a BOF record");
        uint16_t vers = Le16(bof.data);
        uint16_t dt = Le16(bof.data + 2);
        if (vers != 0x0600)
            m_r.Fail("not a BIFF8 workbook (Excel 5/95 and older are not supported)");
        if (dt != wantType)
            m_r.Fail(std::string(what) + ": unexpected substream type");
    }

    void ReadGlobals()
    {
        m_rs.Seek(0);
        ExpectBof(0x0005, "workbook globals");
        // The shared strings can be spread over many CONTINUE records, so their bytes are gathered
        // here and parsed only when a record of another type shows that the table is complete.
        Payload sst(m_r);
        bool inSst = false;
        for (;;) {
            if (m_rs.AtEnd())
                m_r.Fail("workbook globals have no EOF record");
            Record rec = m_rs.Next();
            if (rec.type == rtContinue) {
                // Continuations of other records in the globals are dropped, as none of those
                // records is read beyond its first part.
                if (inSst)
                    sst.Append(rec);
                continue;
            }
            // Stands before the test for EOF so that a table directly in front of the EOF record
            // is still parsed.
            if (inSst) {
                ParseSst(sst);
                inSst = false;
            }
            if (rec.type == rtEof)
                break;
            if (rec.type == rtBoundSheet) {
                Payload p(m_r);
                p.Reset(rec);
                SheetRef ref;
                // The reads follow the layout of the record, so the two bytes after the offset
                // must be taken even where a value is not used.
                ref.offset = p.U32();
                uint8_t visibility = p.U8();
                uint8_t dt = p.U8();
                (void)visibility;
                ref.name = p.String(true, false);
                if (dt == 0)    // worksheets only; charts and macro sheets are no tables
                    m_refs.push_back(std::move(ref));
            } else if (rec.type == rtSst) {
                sst.Reset(rec);
                inSst = true;
            }
        }
    }

    void ParseSst(Payload& p)
    {
        p.U32();                     // total references
        uint32_t unique = p.U32();
        // Each string takes at least three bytes, which bounds the count.
        m_sst.reserve(std::min<size_t>(unique, p.Remaining() / 3 + 1));
        for (uint32_t i = 0; i < unique; ++i) {
            if (p.Remaining() == 0)
                m_r.Fail("shared-string table is shorter than its count");
            // Strings are kept in file order, empty ones and duplicates included, because LABELSST
            // cells refer to them by position.
            m_sst.push_back(p.String(false, true));
        }
    }

    // A value with its sheet position, kept in a flat list until the used rectangle is known. A
    // 16-bit row covers all 65536 rows of the format.
    struct CellAt {
        uint16_t row, col;
        XlsCell cell;
    };

    void Put(std::vector<CellAt>& cells, uint16_t row, uint16_t col, XlsCell cell)
    {
        // MULRK and MULBLANK compute their columns from a range in the file, so the limit is
        // enforced here for all cell records at once.
        if (col > 255)
            m_r.Fail("cell column beyond the BIFF8 limit");
        cells.push_back({row, col, std::move(cell)});
    }

    static XlsCell NumberCell(double v)
    {
        XlsCell c;
        c.kind = XlsCell::Number;
        c.number = v;
        return c;
    }

    XlsSheet ReadSheet(const SheetRef& ref)
    {
        const std::string what = "sheet \"" + ref.name + "\"";
        // Ensures that the offset from the sheet list points into the stream before the shared
        // reader is moved there.
        if (ref.offset >= m_stream.size())
            m_r.Fail(what + ": its records lie outside the workbook stream");
        m_rs.Seek(ref.offset);
        ExpectBof(0x0010, what.c_str());

        std::vector<CellAt> cells;
        int depth = 0;                      // nested substreams (embedded charts)
        bool pendingString = false;         // a FORMULA waits for its STRING
        uint16_t pendRow = 0, pendCol = 0;
        for (;;) {
            if (m_rs.AtEnd())
                m_r.Fail(what + ": no EOF record");
            Record rec = m_rs.Next();
            // The sheet's own BOF has been read by ExpectBof, so another one opens a nested
            // substream whose EOF must not end the sheet.
            if (rec.type == rtBof) {
                ++depth;
                if (depth > 16)
                    m_r.Fail(what + ": substreams nested too deeply");
                continue;
            }
            if (rec.type == rtEof) {
                if (depth == 0)
                    break;
                --depth;
                continue;
            }
            // Cell records inside an embedded chart belong to its data and would otherwise
            // overwrite cells of the sheet.
            if (depth > 0)
                continue;
            Payload p(m_r);
            p.Reset(rec);
            switch (rec.type) {
            case rtNumber: {
                // The two reads happen in the order written, since each declarator is complete
                // before the next one starts. As arguments of one call their order would not be
                // fixed.
                uint16_t r = p.U16(), c = p.U16();
                // Skips the index of the cell format. Formats are not applied, so a date stays the
                // plain serial number that the cell stores.
                p.U16();
                p.Need(8);
                uint32_t lo = p.U32(), hi = p.U32();
                uint64_t bits = uint64_t(lo) | (uint64_t(hi) << 32);
                double v;
                std::memcpy(&v, &bits, sizeof v);
                Put(cells, r, c, NumberCell(v));
                break;
            }
            case rtRk: {
                uint16_t r = p.U16(), c = p.U16();
                p.U16();
                Put(cells, r, c, NumberCell(DecodeRk(p.U32())));
                break;
            }
            case rtMulRk: {
                uint16_t r = p.U16(), first = p.U16();
                if (rec.size < 6)
                    m_r.Fail(what + ": short MULRK record");
                // The last column is taken from the end of the record, after all the values.
                uint16_t last = Le16(rec.data + rec.size - 2);
                // Six bytes go to the row and the two columns, and each value takes six more. A
                // record of 18 bytes has (18 - 6) / 6 = 2 cells, so first = 3 needs last = 4.
                size_t n = (rec.size - 6) / 6;
                if (last < first || size_t(last - first + 1) != n)
                    m_r.Fail(what + ": MULRK column range does not match its size");
                for (size_t i = 0; i < n; ++i) {
                    p.U16();
                    Put(cells, r, uint16_t(first + i), NumberCell(DecodeRk(p.U32())));
                }
                break;
            }
            case rtLabelSst: {
                uint16_t r = p.U16(), c = p.U16();
                p.U16();
                uint32_t isst = p.U32();
                if (isst >= m_sst.size())
                    m_r.Fail(what + ": shared-string index out of range");
                XlsCell cell;
                cell.kind = XlsCell::Text;
                // Copied and not moved, because several cells can refer to the same shared string.
                cell.text = m_sst[isst];
                Put(cells, r, c, std::move(cell));
                break;
            }
            case rtLabel:
            case rtRString: {
                uint16_t r = p.U16(), c = p.U16();
                p.U16();
                XlsCell cell;
                cell.kind = XlsCell::Text;
                // Formatting runs after the text stay unread; that is harmless because each record
                // has its own payload.
                cell.text = p.String(false, false);
                Put(cells, r, c, std::move(cell));
                break;
            }
            case rtBoolErr: {
                uint16_t r = p.U16(), c = p.U16();
                p.U16();
                uint8_t v = p.U8();
                uint8_t isErr = p.U8();
                XlsCell cell;
                // The same byte is a truth value or an error code, depending on the flag after it;
                // number keeps it in both cases.
                cell.kind = isErr ? XlsCell::Error : XlsCell::Boolean;
                cell.number = v;
                Put(cells, r, c, std::move(cell));
                break;
            }
            case rtBlank: {
                uint16_t r = p.U16(), c = p.U16();
                // Recorded as an empty cell: it does not widen the used rectangle, but it does
                // replace an earlier value at the same position.
                Put(cells, r, c, XlsCell());
                break;
            }
            case rtMulBlank: {
                uint16_t r = p.U16(), first = p.U16();
                if (rec.size < 6)
                    m_r.Fail(what + ": short MULBLANK record");
                uint16_t last = Le16(rec.data + rec.size - 2);
                // Here each cell takes only its two-byte format index, so a record of 12 bytes has
                // (12 - 6) / 2 = 3 blank cells.
                size_t n = (rec.size - 6) / 2;
                if (last < first || size_t(last - first + 1) != n)
                    m_r.Fail(what + ": MULBLANK column range does not match its size");
                for (size_t i = 0; i < n; ++i)
                    Put(cells, r, uint16_t(first + i), XlsCell());
                break;
            }
            case rtFormula: {
                uint16_t r = p.U16(), c = p.U16();
                p.U16();
                // The result is read directly from rec.data below, past the payload's own checks,
                // so its eight bytes after the first six are verified here.
                p.Need(8);
                const unsigned char* v = rec.data + 6;
                XlsCell cell;
                // All ones in the top 16 bits mark a result that is not a number; the first byte
                // then tells its kind. Otherwise the eight bytes are an ordinary double.
                if (Le16(v + 6) == 0xFFFF) {
                    switch (v[0]) {
                    case 0:     // text, in the STRING record that follows
                        cell.kind = XlsCell::Text;
                        // The cell is stored below with empty text, and its position is remembered
                        // so that the STRING record can fill it in. Records between the two do not
                        // clear the flag.
                        pendingString = true;
                        pendRow = r;
                        pendCol = c;
                        break;
                    case 1:
                        cell.kind = XlsCell::Boolean;
                        cell.number = v[2];
                        break;
                    case 2:
                        cell.kind = XlsCell::Error;
                        cell.number = v[2];
                        break;
                    default:    // empty text
                        cell.kind = XlsCell::Text;
                        break;
                    }
                } else {
                    cell = NumberCell(LeDouble(v));
                }
                Put(cells, r, c, std::move(cell));
                break;
            }
            case rtString: {
                if (!pendingString)
                    break;
                pendingString = false;
                // The continuations have to be taken now, before the text is decoded; the main
                // loop would ignore them and a long text would fail for lack of data.
                while (m_rs.PeekType() == rtContinue)
                    p.Append(m_rs.Next());
                std::string text = p.String(false, false);
                // Searched from the back, because the waiting formula is among the latest cells
                // and a repeated position must resolve to its newest entry.
                for (auto it = cells.rbegin(); it != cells.rend(); ++it)
                    if (it->row == pendRow && it->col == pendCol) {
                        it->cell.text = std::move(text);
                        break;
                    }
                break;
            }
            default:
                break;
            }
        }
        return Assemble(ref.name, cells);
    }

    // Places the cells into the used rectangle (from the first row and column
    // that hold a value to the last); later records for a cell win.
    XlsSheet Assemble(const std::string& name, std::vector<CellAt>& cells)
    {
        XlsSheet sheet;
        sheet.name = name;
        // The minima start at the largest value and the maxima at 0, so the first cell with a
        // value sets all four.
        uint32_t r0 = UINT32_MAX, c0 = UINT32_MAX, r1 = 0, c1 = 0;
        size_t valued = 0;
        for (const CellAt& ca : cells) {
            if (ca.cell.kind == XlsCell::Empty)
                continue;
            ++valued;
            r0 = std::min<uint32_t>(r0, ca.row);
            c0 = std::min<uint32_t>(c0, ca.col);
            r1 = std::max<uint32_t>(r1, ca.row);
            c1 = std::max<uint32_t>(c1, ca.col);
        }
        // A sheet with no values stays in the result with its name and no rows.
        if (valued == 0)
            return sheet;
        uint64_t nRows = r1 - r0 + 1, nCols = c1 - c0 + 1;
        uint64_t padded = nRows * nCols;
        // A value in the first and the last row of two columns spans 65536 x 2 = 131072 cells,
        // above the minimum of 65536; it passes only with at least 2048 stored values, as 2048 x
        // 64 = 131072.
        uint64_t allowance = std::max<uint64_t>(kMinPaddedAllowance, valued * kMaxSparseRatio);
        // Tested before the rows are allocated. The second limit covers all sheets together, so
        // many moderate sheets cannot exceed it either.
        if (padded > allowance || m_paddedCells + padded > kMaxPaddedCells)
            m_r.Fail("sheet \"" + name + "\" is too large or too sparse to read");
        m_paddedCells += padded;
        sheet.rows.assign(size_t(nRows), std::vector<XlsCell>(size_t(nCols)));
        for (CellAt& ca : cells) {
            // Only blank cells can fall outside, because the rectangle was built from all the
            // others. Without this test their index would leave the rows.
            if (ca.row < r0 || ca.row > r1 || ca.col < c0 || ca.col > c1)
                continue;
            // The file's row and column numbers become positions relative to the first used cell,
            // so the sheet's original offset is not kept in rows.
            sheet.rows[ca.row - r0][ca.col - c0] = std::move(ca.cell);
        }
        return sheet;
    }

    const Reader& m_r;
    const std::vector<unsigned char>& m_stream;
    RecordStream m_rs;
    std::vector<SheetRef> m_refs;
    std::vector<std::string> m_sst;
    // Running total over the sheets read so far, compared with kMaxPaddedCells.
    uint64_t m_paddedCells = 0;
};

} // namespace

// Runs the two layers in turn: the container yields the bytes of the workbook stream, and the
// parser turns them into sheets. The reader and the stream are local and declared before the
// objects that refer to them.
CXlsWorkbook CXlsWorkbook::FromBytes(const std::string& name, const unsigned char* data, size_t size)
{
    Reader r(name);
    if (size > kMaxFileSize)
        r.Fail("file is too large for a workbook");
    CompoundFile cf(r, data, size);
    std::vector<unsigned char> stream;
    if (!cf.ReadStream("Workbook", stream)) {
        // The older stream name is looked up only to give a more exact message; its contents are
        // not parsed.
        if (cf.ReadStream("Book", stream))
            r.Fail("not a BIFF8 workbook (Excel 5/95 and older are not supported)");
        r.Fail("not an Excel workbook (no Workbook stream)");
    }
    BiffParser parser(r, stream);
    CXlsWorkbook wb;
    wb.m_sheets = parser.Parse();
    return wb;
}

CXlsWorkbook CXlsWorkbook::Open(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw CDaoException(path + ": cannot open the file for reading");
    in.seekg(0, std::ios::end);
    std::streamoff len = in.tellg();
    // tellg returns -1 on failure, which must not reach the conversion to an unsigned size.
    if (len < 0)
        throw CDaoException(path + ": cannot read the file");
    // Repeated from FromBytes because there it would come too late, after the whole file had been
    // loaded.
    if (uint64_t(len) > kMaxFileSize)
        throw CDaoException(path + ": file is too large for a workbook");
    in.seekg(0, std::ios::beg);
    std::vector<unsigned char> bytes(static_cast<size_t>(len));
    // A read that delivers fewer bytes than the measured length counts as an error, so no
    // half-filled buffer is parsed. An empty file skips the read and is refused later for lack of
    // a signature.
    if (len > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), len))
        throw CDaoException(path + ": cannot read the file");
    return FromBytes(path, bytes.data(), bytes.size());
}
