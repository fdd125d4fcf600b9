/*
 * Keeps an INI file in memory as vectors of sections and entries, with hash maps from lower-case
 * names to positions in those vectors. Open reads the bytes and Parse fills both; lookups go
 * through the maps, while listing and Serialize walk the vectors and so keep their order. SetValue
 * changes the store and, unless writes are deferred, saves the serialized text through Write. The
 * stored positions stay valid because sections and entries are only appended or cleared together,
 * never removed singly or reordered.
 */
#include "base/CIniEx.h"

#include "base/OrvLog.h"
#include "base/ProgramFolder.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {
// Names compare without regard to ASCII case: the index keys are lower case.
std::string Folded(const std::string& s)
{
    std::string f = s;
    for (char& c : f)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return f;
}

std::string Trim(const std::string& s)
{
    // The result is the half-open range from b to e. A blank text ends with b equal to e and gives
    // an empty string.
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

// A line of INI text holds no control characters other than tabs (the line
// ends are trimmed before); bytes of 128 and up are left to the encoding.
bool IsTextLine(const std::string& line)
{
    // The bytes must be unsigned here: as signed chars, those of 128 and up would be negative and
    // fail the test against 0x20.
    for (unsigned char c : line)
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return false;
    return true;
}

// The text goes to a temporary file that is renamed over the target only when complete, so a
// failure at any step leaves the target as it was.
bool WriteAtomically(const std::string& path, const std::string& text)
{
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fflush(f) == 0 && ok;
    // The order matters: fflush hands the buffered bytes to the system, fsync then forces them to
    // disk, and both come before the rename, so that the final name never stands for data still
    // unwritten.
    ok = ::fsync(::fileno(f)) == 0 && ok;
    // fclose is tested first so that the file is closed even when an earlier step has failed.
    if (std::fclose(f) != 0 || !ok) {
        std::remove(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}
} // namespace

bool CIniEx::Open(const std::string& path, int /*flags*/)
{
    // The path is kept even when reading fails, so a later SetValue can create the file there.
    m_path = path;
    m_notice.clear();
    m_sections.clear();
    m_sectionIndex.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string text;
    char buf[65536];
    bool cut = false;
    // The last read usually comes up short and fails the stream; gcount still lets its bytes in.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<size_t>(in.gcount()));
        if (text.size() > kMaxFileSize) {
            cut = true;
            break;
        }
    }
    if (cut) {
        // Only whole lines within the cap: a line cut in the middle would
        // give its key a value the file does not hold.
        const size_t lastEnd = text.rfind('\n', kMaxFileSize - 1);
        // A line feed at index 99 keeps 100 bytes. With none inside the cap, the single cut line
        // is dropped and the text is empty.
        text.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
        m_notice = path + ": the file is larger than " + std::to_string(kMaxFileSize >> 20) +
                   " MB; only its first " + std::to_string(text.size()) + " bytes (whole lines) are read";
        LogLine(m_notice);
    }
    // A blank file also fails to parse, but it has nothing worth keeping, so no copy is made.
    if (!Parse(text) && text.find_first_not_of(" \t\r\n") != std::string::npos) {
        // Not INI text: keep the bytes once beside the file, so that the
        // next write of a clean file loses nothing.
        WriteAtomically(path + ".bad", text);
    }
    return true;
}

bool CIniEx::OpenAtExeDirectory(const std::string& name, int flags)
{
    return Open(GetProgramFolder() + name, flags);
}

bool CIniEx::Parse(const std::string& text)
{
    m_sections.clear();
    m_sectionIndex.clear();
    // An index rather than a pointer, because adding a section can move the elements of
    // m_sections.
    size_t current = 0;
    bool inSection = false;
    bool anyLine = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || !IsTextLine(line))
            continue;
        // A comment marks the text as INI but is not stored, so Serialize does not give it back.
        if (line[0] == ';' || line[0] == '#') {
            anyLine = true;
            continue;
        }
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos)
                continue;
            const std::string name = Trim(line.substr(1, close - 1));
            if (name.empty())
                continue;
            anyLine = true;
            // A section named again goes on where it was.
            SectionFor(name);
            current = m_sectionIndex.at(Folded(name));
            inSection = true;
            continue;
        }
        // The first equals sign splits the line: "a=b=c" gives the key "a" and the value "b=c".
        // Keys ahead of the first section header are skipped.
        const size_t eq = line.find('=');
        if (eq == std::string::npos || !inSection)
            continue;
        const std::string key = Trim(line.substr(0, eq));
        if (key.empty())
            continue;
        anyLine = true;
        Section& sec = m_sections[current];
        // The first occurrence of a key wins, as with the system's INI reader.
        if (sec.index.emplace(Folded(key), sec.entries.size()).second)
            sec.entries.push_back(Entry{key, Trim(line.substr(eq + 1))});
    }
    if (!anyLine) {
        m_sections.clear();
        m_sectionIndex.clear();
    }
    return anyLine;
}

const CIniEx::Section* CIniEx::FindSection(const std::string& name) const
{
    const auto it = m_sectionIndex.find(Folded(name));
    return it == m_sectionIndex.end() ? nullptr : &m_sections[it->second];
}

CIniEx::Section& CIniEx::SectionFor(const std::string& name)
{
    // The position offered is the one the new section will take, so it must be read before the
    // push_back. For a known name emplace changes nothing and returns the older position, and the
    // first spelling of the name stays.
    const auto [it, added] = m_sectionIndex.emplace(Folded(name), m_sections.size());
    if (added)
        m_sections.push_back(Section{name, {}, {}});
    return m_sections[it->second];
}

std::string CIniEx::GetValue(const std::string& section, const std::string& key,
                             const std::string& defaultText) const
{
    if (const Section* s = FindSection(section)) {
        const auto it = s->index.find(Folded(key));
        if (it != s->index.end())
            return s->entries[it->second].value;
    }
    return defaultText;
}

bool CIniEx::SetValue(const std::string& section, const std::string& key, const std::string& text)
{
    // Trailing line ends are dropped before inner ones become spaces, so "a\nb\r\n" is stored as
    // "a b".
    std::string value = text;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    // Line feeds inside a value would start new lines of the file.
    for (char& c : value)
        if (c == '\n' || c == '\r')
            c = ' ';
    Section& target = SectionFor(section);
    const auto [it, added] = target.index.emplace(Folded(key), target.entries.size());
    if (added)
        target.entries.push_back(Entry{key, value});
    else
        target.entries[it->second].value = value;
    // Marked before the write is tried, so that after a failure Flush still knows there is
    // something to save.
    m_dirty = true;
    if (m_deferred)
        return true;
    return Write();
}

bool CIniEx::Flush()
{
    // The deferral ends even if the write below fails; from here on each SetValue writes at once
    // again.
    m_deferred = false;
    if (!m_dirty)
        return true;
    return Write();
}

void CIniEx::GetKeysInSection(const std::string& section, std::vector<std::string>& keys) const
{
    keys.clear();
    if (const Section* s = FindSection(section))
        for (const auto& e : s->entries)
            keys.push_back(e.key);
}

std::vector<std::string> CIniEx::GetSections() const
{
    std::vector<std::string> names;
    for (const auto& s : m_sections)
        names.push_back(s.name);
    return names;
}

std::string CIniEx::Serialize() const
{
    std::string out;
    for (size_t i = 0; i < m_sections.size(); ++i) {
        if (i)
            out += "\n";
        out += "[" + m_sections[i].name + "]\n";
        for (const auto& e : m_sections[i].entries)
            out += e.key + "=" + e.value + "\n";
    }
    return out;
}

bool CIniEx::Write()
{
    // A store that was never given a path cannot be written. The dirty mark is cleared only after
    // a successful rename.
    if (m_path.empty() || !WriteAtomically(m_path, Serialize()))
        return false;
    m_dirty = false;
    return true;
}
