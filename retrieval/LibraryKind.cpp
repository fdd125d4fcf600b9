/*
 * ExamineLibraryFile reads just enough of the file's head and leaves the decision to
 * ExamineLibraryBytes, which checks every offset against the size before it reads there.
 */
#include "retrieval/LibraryKind.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// Put together byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of p.
uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// The DOS header names the place of the PE header at 0x3c; real files put it
// within the first few hundred bytes, and nothing sensible lies past this.
constexpr size_t kMaxPeOffset = 64 * 1024;

} // namespace

LibraryKind ExamineLibraryBytes(const unsigned char* b, size_t size) {
    if (size >= 4 && std::memcmp(b, "\x7f" "ELF", 4) == 0)
        return LibraryKind::Elf;
    if (size < 0x40 || b[0] != 'M' || b[1] != 'Z')
        return LibraryKind::Other;
    const uint32_t pe = Le32(b + 0x3c);
    // The 6 bytes are the four of the signature and the two of the machine field: a PE header at
    // 0x80 needs at least 134 bytes.
    if (pe > kMaxPeOffset || size < size_t(pe) + 6 || std::memcmp(b + pe, "PE\0\0", 4) != 0)
        return LibraryKind::Other;
    switch (Le16(b + pe + 4)) {
    case 0x014c: return LibraryKind::Pe32;
    case 0x8664:
    case 0xaa64: return LibraryKind::Pe64;
    default: return LibraryKind::PeOther;
    }
}

LibraryKind ExamineLibraryFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return LibraryKind::Other;
    std::vector<unsigned char> head(0x40);
    f.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    head.resize(size_t(f.gcount()));
    // Without an MZ header the first 64 bytes settle it: the file is ELF or Other.
    if (head.size() < 0x40 || head[0] != 'M' || head[1] != 'Z')
        return ExamineLibraryBytes(head.data(), head.size());
    const uint32_t pe = Le32(head.data() + 0x3c);
    if (pe > kMaxPeOffset)
        return LibraryKind::Other;
    head.resize(size_t(pe) + 6);
    f.clear();
    f.seekg(0);
    f.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    // A file that ends before the machine field leaves head shorter than pe + 6, which gives
    // Other.
    head.resize(size_t(f.gcount()));
    return ExamineLibraryBytes(head.data(), head.size());
}
