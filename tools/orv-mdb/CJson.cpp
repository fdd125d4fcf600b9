/*
 * Reads JSON text into a tree of CJson values and writes the quoted and base64 text forms. Parse
 * hands the text to a Parser, which walks it once from left to right and calls itself for nested
 * arrays and objects. A syntax error throws at once, so a caller gets a whole tree or none. Quote,
 * Base64 and FromBase64 keep no state of their own and share only the kB64 alphabet with each
 * other.
 */
#include "CJson.h"

#include "base/Utf8.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

// One pass over m_s with m_p as the cursor, which moves only after a bounds check and so never
// passes the end. The text is held by reference and must outlive the parser.
class Parser {
public:
    explicit Parser(const std::string& s) : m_s(s) {}
    // A document is exactly one value. After it only white space may follow, so "1 2" is refused
    // at offset 2.
    CJson Document()
    {
        CJson v = Value(0);
        Space();
        if (m_p != m_s.size())
            Fail("trailing characters");
        return v;
    }

private:
    [[noreturn]] void Fail(const char* what) const
    {
        throw std::runtime_error(std::string("JSON: ") + what + " at offset " + std::to_string(m_p));
    }
    void Space()
    {
        while (m_p < m_s.size() && (m_s[m_p] == ' ' || m_s[m_p] == '\t' || m_s[m_p] == '\n' || m_s[m_p] == '\r'))
            ++m_p;
    }
    // White space before c is consumed even when the answer is false. Callers can therefore test
    // for one sign after another without skipping spaces themselves.
    bool Eat(char c)
    {
        Space();
        if (m_p < m_s.size() && m_s[m_p] == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    // Checks only the letters of word. In "truex" the x stays unread and is refused by the caller,
    // as trailing text or as a missing comma or bracket.
    void Literal(const char* word)
    {
        for (const char* w = word; *w; ++w, ++m_p)
            if (m_p >= m_s.size() || m_s[m_p] != *w)
                Fail("bad literal");
    }
    unsigned Hex4()
    {
        // One check covers all four digits, so the loop below can read without testing the end
        // again.
        if (m_p + 4 > m_s.size())
            Fail("bad escape");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = m_s[m_p++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
            else Fail("bad escape");
        }
        return v;
    }
    // Must be called with m_p on the opening quote. Returns the decoded text and leaves m_p just
    // past the closing quote.
    std::string String()
    {
        std::string out;
        ++m_p;   // opening quote
        while (true) {
            if (m_p >= m_s.size())
                Fail("unterminated string");
            char c = m_s[m_p++];
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_p >= m_s.size())
                Fail("bad escape");
            char e = m_s[m_p++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = Hex4();
                if (cp >= 0xD800 && cp <= 0xDBFF && m_p + 6 <= m_s.size() && m_s[m_p] == '\\' && m_s[m_p + 1] == 'u') {
                    m_p += 2;
                    unsigned lo = Hex4();
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                AppendUtf8(out, cp);
                break;
            }
            default: Fail("bad escape");
            }
        }
    }
    CJson Value(int depth)
    {
        // Each nested value costs a stack frame, so the limit keeps deep input from exhausting the
        // stack. The outermost value has depth 0.
        if (depth > 64)
            Fail("nesting too deep");
        Space();
        if (m_p >= m_s.size())
            Fail("unexpected end");
        CJson v;
        char c = m_s[m_p];
        if (c == '{') {
            ++m_p;
            v.kind = CJson::Object;
            // An empty object must be caught here, because the loop below demands a key on every
            // turn, also after a comma.
            if (Eat('}'))
                return v;
            do {
                Space();
                if (m_p >= m_s.size() || m_s[m_p] != '"')
                    Fail("expected a key");
                std::string key = String();
                if (!Eat(':'))
                    Fail("expected ':'");
                // Members keep the order of the text, and a repeated key is stored again rather
                // than replaced.
                v.members.emplace_back(key, Value(depth + 1));
            } while (Eat(','));
            if (!Eat('}'))
                Fail("expected '}'");
        } else if (c == '[') {
            ++m_p;
            v.kind = CJson::Array;
            if (Eat(']'))
                return v;
            do
                v.items.push_back(Value(depth + 1));
            while (Eat(','));
            if (!Eat(']'))
                Fail("expected ']'");
        } else if (c == '"') {
            v.kind = CJson::String;
            v.text = String();
        } else if (c == 't') {
            Literal("true");
            v.kind = CJson::Bool;
            v.boolean = true;
        } else if (c == 'f') {
            Literal("false");
            v.kind = CJson::Bool;
        } else if (c == 'n') {
            // Nothing to set, since a new CJson already has the kind Null.
            Literal("null");
        } else {
            size_t start = m_p;
            // Gathers whatever could belong to a number and leaves the judgement to strtod. "1-2"
            // is taken whole, strtod stops at the minus, and the leftover makes it an error.
            while (m_p < m_s.size() && std::string("+-0123456789.eE").find(m_s[m_p]) != std::string::npos)
                ++m_p;
            v.text = m_s.substr(start, m_p - start);
            char* end = nullptr;
            v.number = std::strtod(v.text.c_str(), &end);
            if (v.text.empty() || *end)
                Fail("bad number");
            v.kind = CJson::Number;
        }
        return v;
    }

    const std::string& m_s;
    size_t m_p = 0;
};

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

CJson CJson::Parse(const std::string& text)
{
    return Parser(text).Document();
}

// Searches in order, so the first of several equal keys wins. The pointer refers into members and
// holds only while that vector is unchanged.
const CJson* CJson::Find(const std::string& key) const
{
    for (const auto& [k, v] : members)
        if (k == key)
            return &v;
    return nullptr;
}

std::string CJson::Quote(const std::string& s)
{
    std::string out = "\"";
    // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up do not look like control
    // characters. They pass through unchanged.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

std::string CJson::Base64(const std::vector<uint8_t>& b)
{
    std::string out;
    // Each started group of three bytes makes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((b.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < b.size(); i += 3) {
        uint32_t v = (uint32_t(b[i]) << 16) | (uint32_t(b[i + 1]) << 8) | b[i + 2];
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
    }
    // One byte is left over. 0x4D becomes 0x4D0000, whose top two groups of six bits are 19 and
    // 16, so the text is "TQ==". Empty input matches neither branch and gives an empty string.
    if (i + 1 == b.size()) {
        uint32_t v = uint32_t(b[i]) << 16;
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == b.size()) {
        uint32_t v = (uint32_t(b[i]) << 16) | (uint32_t(b[i + 1]) << 8);
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::vector<uint8_t> CJson::FromBase64(const std::string& text)
{
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=' || c == '\n' || c == '\r')
            continue;
        // Built once, on the first character decoded. Entries left at -1 mark characters outside
        // the alphabet.
        static const auto decode = [] {
            std::array<int8_t, 256> t {};
            t.fill(-1);
            for (int i = 0; i < 64; ++i)
                t[static_cast<unsigned char>(kB64[i])] = int8_t(i);
            return t;
        }();
        int8_t d = decode[static_cast<unsigned char>(c)];
        if (d < 0)
            throw std::runtime_error("bad base64 text");
        acc = (acc << 6) | uint32_t(d);
        bits += 6;
        // acc is never cleared, because the uint8_t cast keeps only the newest eight bits. For
        // "TQ" acc is 19 * 64 + 16 = 1232 with 12 bits, and 1232 >> 4 gives back 0x4D. The four
        // bits left at the end are padding and are dropped.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}
