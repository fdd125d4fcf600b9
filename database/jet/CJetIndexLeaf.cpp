/*
 * Turns column values into byte strings whose plain byte order is the index order, and packs or
 * unpacks sorted lists of such entries as one leaf page. A key grows column by column through the
 * Append functions, with the row pointer added last; the value encoders push a flag byte, then the
 * value's bytes, and let Finish invert those for a descending column. Build and Entries are
 * counterparts sharing the geometry from Layout: bit b of the bitmask says that an entry ends b
 * bytes after the entry area starts. No state is kept between calls, and nothing is sorted here.
 */
#include "database/jet/CJetIndexLeaf.h"

#include "database/CDaoException.h"
#include "database/jet/CJetBytes.h"

#include <cstring>

namespace {

// Entry area and bitmask positions of a leaf page.
struct LeafLayout {
    uint32_t prefixLen, mask, maskBytes, first;
};
LeafLayout Layout(const JetFormat& fmt)
{
    if (fmt.jet3)
        return {20, 22, 226, 0xF8};
    // The bitmask runs right up to the entry area: 27 + 453 = 480 = 0x1E0 here, and 22 + 226 = 248
    // = 0xF8 for Jet 3.
    return {24, 27, 453, 0x1E0};
}

// Codes of the general sort order for the characters it writes with simple
// codes; 0 = not simple.
const uint8_t* SimpleCode(char c, uint8_t& len)
{
    // The apostrophe and the hyphen have no entry, so text with either cannot be indexed, just
    // like text with control or non-ASCII bytes.
    static const struct { char c; uint8_t code[2]; uint8_t len; } table[] = {
        {' ', {0x07, 0}, 1}, {'!', {0x09, 0}, 1}, {'"', {0x0A, 0}, 1}, {'#', {0x0C, 0}, 1},
        {'$', {0x0E, 0}, 1}, {'%', {0x10, 0}, 1}, {'&', {0x12, 0}, 1}, {'(', {0x14, 0}, 1},
        {')', {0x16, 0}, 1}, {'*', {0x18, 0}, 1}, {'+', {0x2C, 0}, 1}, {',', {0x1A, 0}, 1},
        {'.', {0x1C, 0}, 1}, {'/', {0x1E, 0}, 1}, {':', {0x20, 0}, 1}, {';', {0x22, 0}, 1},
        {'<', {0x2E, 0}, 1}, {'=', {0x30, 0}, 1}, {'>', {0x32, 0}, 1}, {'?', {0x24, 0}, 1},
        {'@', {0x26, 0}, 1}, {'[', {0x27, 0}, 1}, {'\\', {0x29, 0}, 1}, {']', {0x2A, 0}, 1},
        {'^', {0x2B, 0x02}, 2}, {'_', {0x2B, 0x03}, 2}, {'`', {0x2B, 0x07}, 2}, {'{', {0x2B, 0x09}, 2},
        {'|', {0x2B, 0x0B}, 2}, {'}', {0x2B, 0x0D}, 2}, {'~', {0x2B, 0x0F}, 2},
    };
    static const uint8_t digits[10] = {0x36, 0x38, 0x3A, 0x3C, 0x3E, 0x40, 0x42, 0x44, 0x46, 0x48};
    static const uint8_t letters[26] = {0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x57, 0x59, 0x5B, 0x5C, 0x5E, 0x60,
                                        0x62, 0x64, 0x66, 0x68, 0x69, 0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x76, 0x78};
    len = 1;
    if (c >= '0' && c <= '9')
        return &digits[c - '0'];
    if (c >= 'A' && c <= 'Z')
        return &letters[c - 'A'];
    // Lower case shares the codes of upper case, so "abc" and "ABC" give the same key bytes.
    if (c >= 'a' && c <= 'z')
        return &letters[c - 'a'];
    for (const auto& e : table)
        if (e.c == c) {
            len = e.len;
            return e.code;
        }
    return nullptr;
}

} // namespace

std::vector<std::vector<uint8_t>> CJetIndexLeaf::Entries(const JetPage& page, const JetFormat& fmt, const std::string& where)
{
    const LeafLayout L = Layout(fmt);
    if (page[0] != kLeafType)
        throw CDaoException(where + ": index page is not a leaf");
    uint32_t freeSpace = JetU16(page.data(), 2);
    // Checked first so that end cannot fall before the entry area.
    if (freeSpace > page.size() - L.first)
        throw CDaoException(where + ": index page is corrupt");
    uint32_t end = uint32_t(page.size()) - freeSpace;
    uint32_t prefix = JetU16(page.data(), L.prefixLen);
    std::vector<std::vector<uint8_t>> out;
    uint32_t start = L.first;
    // Bit 0 would mean an empty entry, so the scan starts at 1; a bit exactly at end still counts,
    // as it closes the last entry.
    for (uint32_t bit = 1; L.first + bit <= end && bit < L.maskBytes * 8; ++bit) {
        if (!(page[L.mask + bit / 8] & (1 << (bit % 8))))
            continue;
        uint32_t stop = L.first + bit;
        std::vector<uint8_t> e;
        // The first entry is stored whole. Later ones omit the leading prefix bytes they share
        // with it, so these are copied back from the first.
        if (!out.empty() && prefix > 0) {
            if (prefix > out.front().size())
                throw CDaoException(where + ": index page is corrupt");
            e.assign(out.front().begin(), out.front().begin() + prefix);
        }
        e.insert(e.end(), page.begin() + start, page.begin() + stop);
        out.push_back(std::move(e));
        start = stop;
    }
    return out;
}

// Writes entries uncompressed: the prefix length stays 0, so Entries returns them as they are. An
// empty list gives a valid page whose free space is the whole entry area, 4096 - 480 = 3616 bytes
// in Jet 4. Entries must not be empty strings, since such an entry would mark no new end and
// vanish on reading.
std::optional<JetPage> CJetIndexLeaf::Build(const JetFormat& fmt, uint32_t ownerTdef,
                                            const std::vector<std::vector<uint8_t>>& entries)
{
    const LeafLayout L = Layout(fmt);
    JetPage p(fmt.pageSize, 0);
    p[0] = kLeafType;
    p[1] = 0x01;
    JetPutU32(p.data(), 4, ownerTdef);
    uint32_t pos = L.first;
    for (const auto& e : entries) {
        if (pos + e.size() > fmt.pageSize || (pos + e.size() - L.first) >= L.maskBytes * 8)
            return std::nullopt;
        std::memcpy(p.data() + pos, e.data(), e.size());
        pos += uint32_t(e.size());
        // The bit is set after advancing, as it marks the end: a first entry of 9 bytes sets bit 1
        // of mask byte 1.
        uint32_t bit = pos - L.first;
        p[L.mask + bit / 8] |= uint8_t(1 << (bit % 8));
    }
    JetPutU16(p.data(), 2, fmt.pageSize - pos);
    return p;
}

// Inverting the bytes reverses their sort order. Starting at from spares the flag byte and the
// columns already in the key.
void CJetIndexLeaf::Finish(std::vector<uint8_t>& key, size_t from, bool ascending)
{
    if (!ascending)
        for (size_t i = from; i < key.size(); ++i)
            key[i] = uint8_t(~key[i]);
}

void CJetIndexLeaf::AppendNull(std::vector<uint8_t>& key, bool ascending)
{
    // Nulls sort first when ascending (0x00 below 0x7F) and last when descending (0xFF above
    // 0x80). No value bytes follow.
    key.push_back(ascending ? 0x00 : 0xFF);
}

void CJetIndexLeaf::AppendInteger(std::vector<uint8_t>& key, int64_t v, int bytes, bool ascending)
{
    key.push_back(ascending ? 0x7F : 0x80);
    size_t from = key.size();
    uint64_t u = uint64_t(v);
    for (int i = bytes - 1; i >= 0; --i)
        key.push_back(uint8_t(u >> (8 * i)));
    // Flipping the sign bit makes negatives sort below positives: in 4 bytes, -1 becomes 7F FF FF
    // FF and 0 becomes 80 00 00 00. Needs bytes between 1 and 8; higher bytes of v are dropped.
    key[from] ^= 0x80;
    Finish(key, from, ascending);
}

void CJetIndexLeaf::AppendByte(std::vector<uint8_t>& key, uint8_t v, bool ascending)
{
    key.push_back(ascending ? 0x7F : 0x80);
    size_t from = key.size();
    key.push_back(v);
    Finish(key, from, ascending);
}

void CJetIndexLeaf::AppendBool(std::vector<uint8_t>& key, bool v, bool ascending)
{
    key.push_back(ascending ? 0x7F : 0x80);
    size_t from = key.size();
    // True gets the lower code and so sorts before false when ascending.
    key.push_back(v ? 0x00 : 0xFF);
    Finish(key, from, ascending);
}

void CJetIndexLeaf::AppendReal(std::vector<uint8_t>& key, double v, bool isFloat, bool ascending)
{
    key.push_back(ascending ? 0x7F : 0x80);
    size_t from = key.size();
    uint8_t b[8];
    size_t n;
    if (isFloat) {
        float f = float(v);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        for (int i = 0; i < 4; ++i)
            b[i] = uint8_t(u >> (24 - 8 * i));
        n = 4;
    } else {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i)
            b[i] = uint8_t(u >> (56 - 8 * i));
        n = 8;
    }
    // IEEE bits of negatives grow with magnitude, so all are inverted; otherwise only the sign bit
    // flips. As floats, -2 gives 3F FF FF FF, -1 gives 40 7F FF FF and 1 gives BF 80 00 00.
    if (b[0] & 0x80) {
        for (size_t i = 0; i < n; ++i)
            b[i] = uint8_t(~b[i]);
    } else {
        b[0] ^= 0x80;
    }
    key.insert(key.end(), b, b + n);
    Finish(key, from, ascending);
}

bool CJetIndexLeaf::TextIndexable(const std::string& utf8)
{
    for (char c : utf8) {
        uint8_t len;
        if (!SimpleCode(c, len))
            return false;
    }
    return true;
}

bool CJetIndexLeaf::AppendText(std::vector<uint8_t>& key, const std::string& utf8, bool ascending)
{
    std::string s = utf8;
    // Trailing spaces do not count in the key: "ab " and "ab" are equal.
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    if (s.size() > 255)
        s.resize(255);
    // Tested before the first push, so key is untouched when this returns false. Characters cut
    // off above no longer matter.
    if (!TextIndexable(s))
        return false;
    key.push_back(ascending ? 0x7F : 0x80);
    size_t from = key.size();
    for (char c : s) {
        uint8_t len;
        const uint8_t* code = SimpleCode(c, len);
        key.insert(key.end(), code, code + len);
    }
    // The end mark 0x01 is below every character code byte, so "AB" sorts before "ABC". "Ab"
    // ascending becomes 7F 4A 4C 01 00; when descending, the end bytes are inverted too.
    key.push_back(0x01);
    key.push_back(0x00);
    Finish(key, from, ascending);
    return true;
}

// Stored big-endian and never inverted, whatever the column directions. The page number must fit
// in 24 bits.
void CJetIndexLeaf::AppendRowPointer(std::vector<uint8_t>& entry, uint32_t page, uint8_t row)
{
    entry.push_back(uint8_t(page >> 16));
    entry.push_back(uint8_t(page >> 8));
    entry.push_back(uint8_t(page));
    entry.push_back(row);
}
