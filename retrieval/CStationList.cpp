/*
 * Keeps the stations in a vector for their order and a lower-case index for lookup, both filled
 * through Add. The constructor adds the built-ins before it loads the settings file, so a code
 * found in both keeps the built-in name. A missing file is created from the list held at that
 * moment; from an existing one, stations are only read.
 */
#include "retrieval/CStationList.h"

#include <stdexcept>
#include <sys/stat.h>

namespace {

const char* const kSection = "STATIONS";

// Cuts UTF-8 text to at most max UTF-16 code units (the unit a Jet text
// column counts), never inside a character.
std::string CutToUtf16Units(const std::string& s, size_t max)
{
    size_t units = 0;
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // A byte that starts no valid sequence counts as one character of one unit.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (i + len > s.size())
            len = s.size() - i;
        // A four-byte character takes a surrogate pair: with 254 units used and a max of 255 it
        // would reach 256, so the cut falls before it.
        const size_t u = len == 4 ? 2 : 1;
        if (units + u > max)
            break;
        units += u;
        i += len;
    }
    return s.substr(0, i);
}

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

} // namespace

const std::vector<CStationList::BUILTIN_STATION>& CStationList::BuiltIns()
{
    // The stations of the network the program is set up for. The sample
    // raw database comes from "ms".
    static const std::vector<BUILTIN_STATION> stations = {
        {"ab", "Aldburg, Norland"},      {"br", "Brenmoor, Norland"},
        {"cv", "Calvessa, Teravia"},     {"dn", "Dunvale, Teravia"},
        {"kh", "Korsholm, Estmark"},     {"ms", "Marsden Hill, Estmark"},
        {"rv", "Rivenna, Solmara"},      {"tz", "Tazora, Solmara"},
    };
    return stations;
}

CStationList::CStationList(const std::string& iniPath)
{
    for (const BUILTIN_STATION& s : BuiltIns())
        Add(s.code, s.name);
    Load(iniPath);
}

CStationList::~CStationList()
{
    m_stations.clear();
    m_index.clear();
}

void CStationList::Add(std::string code, std::string name)
{
    // This must come before the push_back: size() is still the new station's position and code has
    // not been moved from. emplace leaves an existing entry alone, so a repeated code keeps
    // pointing at its first station.
    m_index.emplace(Lower(code), m_stations.size());
    m_stations.push_back(std::make_unique<CStation>(std::move(code), CutToUtf16Units(name, kMaxNameLength)));
}

void CStationList::Load(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        m_ini.Open(path);   // an empty store bound to the path
        WriteDefaults();
        return;
    }
    m_ini.Open(path);
    std::vector<std::string> keys;
    m_ini.GetKeysInSection(kSection, keys);
    // Each Add is visible to the next Contains, so keys differing only in case yield one station,
    // the first.
    for (const std::string& key : keys)
        if (!Contains(key))
            Add(key, m_ini.GetValue(kSection, key, ""));
}

void CStationList::WriteDefaults()
{
    for (const auto& s : m_stations)
        if (!m_ini.SetValue(kSection, s->GetCode(), s->GetName()))
            return;
}

bool CStationList::Contains(const std::string& code) const
{
    return m_index.count(Lower(code)) != 0;
}

std::string CStationList::GetName(const std::string& code) const
{
    const auto it = m_index.find(Lower(code));
    return it == m_index.end() ? std::string("Unknown") : m_stations[it->second]->GetName();
}

const CStation& CStationList::GetAt(int i) const
{
    if (i < 0 || i >= GetCount())
        throw std::invalid_argument("station list: no station at position " + std::to_string(i));
    return *m_stations[static_cast<size_t>(i)];
}
