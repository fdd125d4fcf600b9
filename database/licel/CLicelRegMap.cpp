/*
 * Turns a text of KEY = REG lines into two maps sharing one upper-case key form, then answers for
 * a dataset by trying its keys from the most specific to the least. Load reads the file and hands
 * its text to Parse, which fills both maps; the lookups are const and only read them. Keys are
 * brought to one spelling while parsing and again in each lookup, so both sides have to build them
 * alike. Before a Parse the maps are empty and the lookups give their fallbacks.
 */
#include "database/licel/CLicelRegMap.h"

#include "base/StrFormat.h"
#include "database/licel/LicelChannelName.h"
#include "database/licel/LicelDeadTime.h"

#include <algorithm>

namespace {

// The keys a dataset answers to in the registration map, most specific first.
std::vector<std::string> KeysOf(const LICEL_DATASET& d)
{
    // A photon-counting dataset BT3 at 532.p answers to "BT3", "532.P:PC" and "532.P", in that
    // order. Parse must store keys in this same form, or the lookups miss them. ":GL" is not among
    // the keys, so a line for the glued record does not reach a single dataset.
    const std::string label = LicelUpper(d.Label());
    return {LicelUpper(d.descriptor), label + (d.photonCounting ? ":PC" : ":AN"), label};
}

} // namespace

bool CLicelRegMap::Parse(const std::string& text, const std::string& fileName, std::string& error)
{
    // Clearing first lets one object be parsed again. On a false return the maps keep the lines
    // accepted before the bad one.
    m_byKey.clear();
    m_deadTime.clear();
    size_t pos = 0;
    int number = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        // When the last line has no newline, end is text.size() and pos goes one past it, which
        // ends the loop.
        pos = end + 1;
        ++number;
        const size_t hash = line.find('#');
        // The cut comes before the split at '=', so a '#' inside a registration number also starts
        // a comment.
        if (hash != std::string::npos)
            line.resize(hash);
        line = LicelTrim(line);
        if (line.empty())
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = StrFormat("%s: line %d: expected CHANNEL = REG NUMBER", fileName.c_str(), number);
            return false;
        }
        const std::string key = LicelTrim(line.substr(0, eq));
        std::string value = LicelTrim(line.substr(eq + 1));
        // ", deadtime=3.7ns" after the number: the counter's dead time.
        double deadTime = 0;
        const size_t comma = value.rfind(',');
        if (comma != std::string::npos) {
            const std::string opt = LicelTrim(value.substr(comma + 1));
            // Only a last part that begins with "deadtime=" is taken off. Any other comma stays in
            // the registration number, so "A,B" is stored whole.
            if (LicelLower(opt.substr(0, 9)) == "deadtime=") {
                std::string why;
                if (!ParseDuration(opt.substr(9), deadTime, why)) {
                    error = StrFormat("%s: line %d: deadtime: %s", fileName.c_str(), number, why.c_str());
                    return false;
                }
                value = LicelTrim(value.substr(0, comma));
            }
        }
        // The key is stored in normal form, so "0532.P:an" and "532.p:AN" both become "532.P:AN".
        // The wavelength form is tried first; a descriptor is accepted only without a colon.
        std::string normal;
        const size_t colon = key.find(':');
        const std::string body = colon == std::string::npos ? key : key.substr(0, colon);
        const std::string kind = colon == std::string::npos ? "" : LicelLower(key.substr(colon + 1));
        const std::string label = LicelNormalLabel(body);
        if (!label.empty() && (kind.empty() || kind == "an" || kind == "pc" || kind == "gl"))
            normal = LicelUpper(label) + (kind.empty() ? "" : ":" + LicelUpper(kind));
        else if (colon == std::string::npos && IsLicelDescriptor(body))
            normal = LicelUpper(body);
        else {
            error = StrFormat("%s: line %d: \"%s\" is neither a wavelength.polarisation (532.p, with an optional "
                              ":an, :pc or :gl) nor a descriptor (BT0)",
                              fileName.c_str(), number, key.c_str());
            return false;
        }
        if (value.empty() || value.size() > 31) {
            error = StrFormat("%s: line %d: the Reg Number must have 1 to 31 characters", fileName.c_str(), number);
            return false;
        }
        // The cast to unsigned char lets bytes from 0x80 up pass; as signed values they would
        // compare below 0x20.
        if (!std::all_of(value.begin(), value.end(),
                         [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; })) {
            error = StrFormat("%s: line %d: the Reg Number holds a control character", fileName.c_str(), number);
            return false;
        }
        // A later line with the same key replaces the number of an earlier one.
        m_byKey[normal] = value;
        if (deadTime > 0)
            m_deadTime[normal] = deadTime;
    }
    return true;
}

bool CLicelRegMap::Load(const std::string& path, std::string& error)
{
    std::vector<uint8_t> bytes;
    // Files above 1 MiB (1 << 20 bytes) are refused rather than cut, because prefixOnly is false.
    if (!ReadFileBytes(path, bytes, error, 1 << 20, false))
        return false;
    return Parse(std::string(bytes.begin(), bytes.end()), path, error);
}

std::string CLicelRegMap::RegNumber(const LICEL_DATASET& d, const std::string& station) const
{
    for (const std::string& k : KeysOf(d)) {
        auto it = m_byKey.find(k);
        if (it != m_byKey.end())
            return it->second;
    }
    // The fallback is cut to 31 characters, the same limit Parse sets for numbers from the file.
    return (station + "-" + d.descriptor).substr(0, 31);
}


double CLicelRegMap::DeadTime(const LICEL_DATASET& d) const
{
    // The search goes on past a key that has a number but no dead time. With "BT3 = X" and "532.p
    // = Y, deadtime=3.7ns", dataset BT3 gets number X and a dead time of 3.7 ns.
    for (const std::string& k : KeysOf(d)) {
        auto it = m_deadTime.find(k);
        if (it != m_deadTime.end())
            return it->second;
    }
    return 0.0;
}

std::string CLicelRegMap::GluedRegNumber(const std::string& label, const std::string& fallback) const
{
    auto it = m_byKey.find(LicelUpper(label) + ":GL");
    return it != m_byKey.end() ? it->second : fallback;
}
