#include "database/jet/CJetTextCodec.h"

#include "base/Utf8.h"

#include <cstring>

namespace {

// Code page 1252 in the range 0x80..0x9F; the rest equals Latin-1.
const char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Four UCS-2 code units read as one little-endian word: a bit of this mask
// is set in it when one of them is not ASCII.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "UCS-2 units are read as little-endian words");
constexpr uint64_t kUcs2NotAscii = 0xFF80FF80FF80FF80ull;

// True when every byte is 0x01..0x7F (no toggle byte, nothing beyond ASCII);
// eight bytes at a time, the last (partial) eight read as the final eight
// bytes of the run, overlapping the word before.
bool AsciiRun(const uint8_t* p, size_t n)
{
    constexpr uint64_t kLow = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    // a byte with its top bit set, or a zero byte
    auto bad = [](uint64_t v) { return ((v | ((v - kLow) & ~v)) & kHigh) != 0; };
    if (n < 8) {
        for (size_t k = 0; k < n; ++k)
            if (p[k] == 0 || p[k] >= 0x80)
                return false;
        return true;
    }
    uint64_t v;
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::memcpy(&v, p + k, 8);
        if (bad(v))
            return false;
    }
    if (k == n)
        return true;
    std::memcpy(&v, p + n - 8, 8);
    return !bad(v);
}

} // namespace

std::u16string CJetTextCodec::Utf8ToUtf16(const std::string& s)
{
    std::u16string out;
    // Enough for any input: no sequence yields more units than it has bytes.
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            bool ok = i + len <= n;
            // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for length 2, 3 or 4. E2
            // 82 AC goes 0x02, 0x82, 0x20AC.
            char32_t v = c & (0x7F >> len);
            for (size_t k = 1; ok && k < len; ++k) {
                unsigned char cc = static_cast<unsigned char>(s[i + k]);
                if ((cc & 0xC0) != 0x80)
                    ok = false;
                v = (v << 6) | (cc & 0x3F);
            }
            // On failure only the lead byte is replaced and decoding resumes at the next one, so
            // E2 41 gives U+FFFD and then "A".
            if (ok && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF))
                cp = v;
            else
                len = 1;
        }
        i += len;
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D DE00.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string CJetTextCodec::Utf16ToUtf8(const std::u16string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // A high surrogate is joined only with a low one right after it, and both units are
        // consumed; a surrogate standing alone becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string CJetTextCodec::DecodeJet4(const uint8_t* data, size_t size)
{
    std::string out;
    DecodeJet4(data, size, out);
    return out;
}

void CJetTextCodec::DecodeJet4(const uint8_t* data, size_t size, std::string& out)
{
    if (size > 2 && data[0] == 0xFF && data[1] == 0xFE) {
        // Compressed: one byte per character, a zero byte toggles to
        // two-byte characters and back.
        if (AsciiRun(data + 2, size - 2)) {
            // All one-byte ASCII: the bytes are the UTF-8 text.
            out.assign(reinterpret_cast<const char*>(data + 2), size - 2);
            return;
        }
        out.clear();
        out.reserve(size);
        std::u16string wide;
        bool compressed = true;
        size_t i = 2;
        while (i < size) {
            if (data[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                size_t j = i;
                while (j < size && data[j] != 0 && data[j] < 0x80)
                    ++j;
                if (j > i) {
                    out.append(reinterpret_cast<const char*>(data + i), j - i);
                    i = j;
                } else {
                    AppendUtf8(out, data[i]);
                    ++i;
                }
            } else {
                if (i + 1 >= size)
                    break;
                wide.clear();
                while (i + 1 < size && data[i] != 0) {
                    wide += char16_t(data[i] | (data[i + 1] << 8));
                    i += 2;
                }
                out += Utf16ToUtf8(wide);
            }
        }
        return;
    }
    out.clear();
    // Plain UCS-2: ASCII code units copy straight across; anything else goes
    // through the UTF-16 conversion (surrogate pairs, replacement characters).
    // Four code units at a time while they are all ASCII (each is below
    // 0x80: low byte below 0x80, high byte zero).
    size_t k = 0;
    for (uint64_t v; k + 8 <= size; k += 8) {
        std::memcpy(&v, data + k, 8);
        if (v & kUcs2NotAscii)
            break;
    }
    while (k + 1 < size && data[k] < 0x80 && data[k + 1] == 0)
        k += 2;
    if (k + 1 >= size) {
        const size_t n = size / 2;
        out.resize(n);
        size_t i = 0;
        for (uint64_t v; i + 4 <= n; i += 4) {
            std::memcpy(&v, data + 2 * i, 8);
            out[i] = char(v);
            out[i + 1] = char(v >> 16);
            out[i + 2] = char(v >> 32);
            out[i + 3] = char(v >> 48);
        }
        for (; i < n; ++i)
            out[i] = char(data[2 * i]);
        return;
    }
    std::u16string u;
    u.resize(size / 2);
    for (size_t i = 0; i + 1 < size; i += 2)
        u[i / 2] = char16_t(data[i] | (data[i + 1] << 8));
    out = Utf16ToUtf8(u);
}

std::vector<uint8_t> CJetTextCodec::EncodeUcs2(const std::string& utf8)
{
    std::u16string u = Utf8ToUtf16(utf8);
    std::vector<uint8_t> out;
    out.reserve(u.size() * 2);
    for (char16_t c : u) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

std::vector<uint8_t> CJetTextCodec::EncodeJet4(const std::string& utf8, bool allowCompression)
{
    std::u16string u = Utf8ToUtf16(utf8);
    bool narrow = true;
    for (char16_t c : u)
        if (c == 0 || c > 0xFF)
            narrow = false;
    std::vector<uint8_t> out;
    // The marker costs two bytes, so compression gains only from three characters on: 5 bytes in
    // place of 6, but 4 against 4 for two.
    if (allowCompression && narrow && u.size() > 2 && u.size() <= 1024) {
        out.reserve(u.size() + 2);
        out.push_back(0xFF);
        out.push_back(0xFE);
        for (char16_t c : u)
            out.push_back(uint8_t(c));
        return out;
    }
    if (!u.empty() && u[0] == 0xFEFF) {
        // Plain bytes FF FE would read as the compression marker. Store the
        // value in compressed form, switching to two-byte characters for
        // every character that does not fit one byte; this works only when
        // none of those characters has a zero byte.
        bool possible = true;
        // A wide character with a zero low byte would be read back as a toggle, and so would a
        // zero character.
        for (char16_t c : u)
            if (c == 0 || (c > 0xFF && ((c & 0xFF) == 0 || (c >> 8) == 0)))
                possible = false;
        if (possible) {
            out = {0xFF, 0xFE};
            bool compressed = true;
            for (char16_t c : u) {
                bool wide = c > 0xFF;
                // Equal flags mean the current mode does not suit this character, so a toggle goes
                // first. U+FEFF followed by "A" becomes FF FE 00 FF FE 00 41.
                if (wide == compressed) {
                    out.push_back(0);
                    compressed = !compressed;
                }
                out.push_back(uint8_t(c));
                if (wide)
                    out.push_back(uint8_t(c >> 8));
            }
            return out;
        }
        u.erase(u.begin());   // a leading byte-order mark cannot be stored otherwise
    }
    out.reserve(u.size() * 2);
    for (char16_t c : u) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

std::string CJetTextCodec::DecodeCodePage(const uint8_t* data, size_t size, uint16_t codePage)
{
    std::string out;
    out.reserve(size);
    // The ASCII bytes before the first other one are their own UTF-8; eight
    // at a time.
    size_t k = 0;
    for (uint64_t v; k + 8 <= size; k += 8) {
        std::memcpy(&v, data + k, 8);
        if (v & 0x8080808080808080ull)
            break;
    }
    while (k < size && data[k] < 0x80)
        ++k;
    out.append(reinterpret_cast<const char*>(data), k);
    for (size_t i = k; i < size; ++i) {
        uint8_t b = data[i];
        char32_t c = b;
        if (b >= 0x80 && b <= 0x9F && codePage == 1252)
            c = kCp1252High[b - 0x80];
        AppendUtf8(out, c);
    }
    return out;
}
