/*
 * Turns the text of an ini store into typed settings and back, falling back to a default per key
 * when a number cannot be used. On reading, a lookup first separates a missing key from a present
 * one; the numeric readers then parse the text and note a refused one in the settings structure.
 * The warning text is built afterwards from those notes, so it describes the latest read. Writing
 * formats each value, sets it in the store and flushes once at the end.
 */
#include "retrieval/SettingsFile.h"

#include "base/StrFormat.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {
// The key's text when it is present; the default text otherwise.
struct KeyText {
    std::string text;
    bool present;
};
KeyText Lookup(const CIniEx& ini, const char* section, const char* key)
{
    // A value can never hold a line feed, so this marker tells a missing key.
    static const std::string kMissing = "\n";
    // Passing the marker as the default separates a missing key from one present with empty text:
    // the first takes its default silently, the second is refused by the numeric readers.
    std::string v = ini.GetValue(section, key, kMissing);
    return v == kMissing ? KeyText{std::string(), false} : KeyText{std::move(v), true};
}

void Reject(ORV_SETTINGS& s, const char* key, const std::string& text)
{
    // RejectedSettingsText splits this entry at its first '=', so a key must not contain that
    // character; the text may.
    s.rejected.push_back(std::string(key) + "=" + text);
}

// An integer from the leading digits of the text (atoi's reading); no
// leading number, or one outside int, gives the default.
int ReadInt(const CIniEx& ini, ORV_SETTINGS& s, const char* section, const char* key, const std::string& def)
{
    const KeyText k = Lookup(ini, section, key);
    const std::string& text = k.present ? k.text : def;
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // make a good number look out of range.
    errno = 0;
    // Base 10 is fixed so that leading zeros do not mean octal: "0010" reads as 10, not 8.
    const long long v = std::strtoll(begin, &end, 10);
    // Parsing in the wider type lets a text such as "3000000000" be seen as too large for int
    // instead of being narrowed.
    const bool number = end != begin && errno != ERANGE && v >= INT_MIN && v <= INT_MAX;
    if (number)
        return static_cast<int>(v);
    // A missing key is no error, so only text that was really in the store is noted.
    if (k.present)
        Reject(s, key, text);
    return std::atoi(def.c_str());
}

// A real from the leading part of the text (atof's reading); no leading
// number, or a value that is not finite or not representable, gives the
// default.
double ReadReal(const CIniEx& ini, ORV_SETTINGS& s, const char* section, const char* key, const char* fmt,
                double def)
{
    // The default passes through its text, as the file would hold it.
    const double byDefault = std::atof(StrFormat(fmt, def).c_str());
    const KeyText k = Lookup(ini, section, key);
    if (!k.present)
        return byDefault;
    const char* begin = k.text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    // ERANGE catches "1e999", while "nan" and "inf" parse without a range error and need the
    // finiteness test.
    if (end != begin && errno != ERANGE && std::isfinite(v))
        return v;
    Reject(s, key, k.text);
    return byDefault;
}

// The default of each numeric key as the warning names it.
const char* DefaultText(const std::string& key)
{
    // These texts repeat the defaults passed in ReadSettings and must change with them, or the
    // warning would name a value that was not used. The lookup ignores the section, which works
    // because the numeric key names are distinct.
    static const struct {
        const char* key;
        const char* text;
    } defaults[] = {
        {"executive_ID", "0001"}, {"p", "50.000000"},  {"nr", "600"},         {"br", "3.000000e-08"},
        {"teta", "0.200000"},     {"dbr", "1.000000e-08"}, {"fi", "0.010000"}, {"g", "0.000000"},
        {"d_tau", "0.000000"},    {"w_p", "0.100000"},  {"cf_br", "1.000000"}, {"cf_pl", "1.000000"},
        {"bs_min", "-2.000000"},  {"bs_max", "2.000000"}, {"p_min", "0.400000"}, {"p_max", "4.000000"},
        {"effect", "0.800000"},   {"normalization", "50"},
    };
    for (const auto& d : defaults)
        if (key == d.key)
            return d.text;
    return "";
}
} // namespace

std::string RejectedSettingsText(const ORV_SETTINGS& s, const std::string& file)
{
    if (s.rejected.empty())
        return std::string();
    std::string text = file + ": " + (s.rejected.size() == 1 ? "a value is" : "values are") +
                       " not a number or out of range; the default is used instead:";
    for (size_t i = 0; i < s.rejected.size(); ++i) {
        const std::string& r = s.rejected[i];
        // Cutting at the first '=' keeps the key right even if the value holds one: "p=a=b" gives
        // "p".
        const std::string key = r.substr(0, r.find('='));
        // A refused "nr=abc" is listed as "nr=abc (600)".
        text += (i ? ", " : " ") + r + " (" + DefaultText(key) + ")";
    }
    return text;
}

void ReadSettings(const CIniEx& ini, ORV_SETTINGS& s, _PARAM& d)
{
    // Without this, a second read into the same structure would list the earlier refusals again.
    s.rejected.clear();
    s.managerId = ini.GetValue("LOCATION", "manager_ID", "pux");
    s.executiveId = ReadInt(ini, s, "LOCATION", "executive_ID", "0001");
    s.managerLocation = ini.GetValue("LOCATION", "manager_location", "zu");

    d.p = ReadReal(ini, s, "PARAMETERS", "p", "%f", 50.0);
    d.nr = ReadInt(ini, s, "PARAMETERS", "nr", StrFormat("%d", 600));
    // The small defaults need "%e": through "%f", 3e-8 would become "0.000000" and be read as
    // zero.
    d.br = ReadReal(ini, s, "PARAMETERS", "br", "%e", 3e-8);
    d.teta = ReadReal(ini, s, "PARAMETERS", "teta", "%f", 0.2);
    d.dbr = ReadReal(ini, s, "PARAMETERS", "dbr", "%e", 1e-8);
    d.fi = ReadReal(ini, s, "PARAMETERS", "fi", "%f", 0.01);
    d.g = ReadReal(ini, s, "PARAMETERS", "g", "%f", 0.0);

    d.d_tau = ReadReal(ini, s, "CIMEL", "d_tau", "%f", 0.0);
    // Copied after the read, so CTau also gets the default when d_tau is missing or refused.
    d.CTau = d.d_tau;
    d.w_p = ReadReal(ini, s, "CIMEL", "w_p", "%f", 0.1);
    d.cf_br = ReadReal(ini, s, "CIMEL", "cf_br", "%f", 1.0);
    d.cf_pl = ReadReal(ini, s, "CIMEL", "cf_pl", "%f", 1.0);
    d.bs_min = ReadReal(ini, s, "CIMEL", "bs_min", "%f", -2.0);
    d.bs_max = ReadReal(ini, s, "CIMEL", "bs_max", "%f", 2.0);
    d.p_min = ReadReal(ini, s, "CIMEL", "p_min", "%f", 0.4);
    d.p_max = ReadReal(ini, s, "CIMEL", "p_max", "%f", 4.0);
    d.effect = ReadReal(ini, s, "CIMEL", "effect", "%f", 0.8);

    s.normalization = ReadInt(ini, s, "PLOT", "normalization", "50");
}

bool WriteSettings(CIniEx& ini, const ORV_SETTINGS& s, const _PARAM& d, int normalization)
{
    // The twenty keys go to the file in one write, after the last is set.
    ini.DeferWrites();
    bool ok = true;
    auto set = [&](const char* section, const char* key, const std::string& text) {
        // SetValue stands left of && so that it still runs after an earlier failure; one failed
        // key makes the result false but does not stop the others.
        ok = ini.SetValue(section, key, text) && ok;
    };
    set("LOCATION", "manager_ID", s.managerId);
    set("LOCATION", "manager_location", s.managerLocation);
    set("LOCATION", "executive_ID", StrFormat("%04d\n", s.executiveId));

    set("PARAMETERS", "p", StrFormat("%f", d.p));
    set("PARAMETERS", "nr", StrFormat("%d", d.nr));
    set("PARAMETERS", "br", StrFormat("%e", d.br));
    set("PARAMETERS", "teta", StrFormat("%f", d.teta));
    set("PARAMETERS", "dbr", StrFormat("%e", d.dbr));
    set("PARAMETERS", "fi", StrFormat("%f", d.fi));
    set("PARAMETERS", "g", StrFormat("%f\n", d.g));

    set("CIMEL", "d_tau", StrFormat("%f", d.d_tau));
    set("CIMEL", "w_p", StrFormat("%f", d.w_p));
    set("CIMEL", "cf_br", StrFormat("%f", d.cf_br));
    set("CIMEL", "cf_pl", StrFormat("%f", d.cf_pl));
    set("CIMEL", "bs_min", StrFormat("%f", d.bs_min));
    set("CIMEL", "bs_max", StrFormat("%f", d.bs_max));
    set("CIMEL", "p_min", StrFormat("%f", d.p_min));
    set("CIMEL", "p_max", StrFormat("%f", d.p_max));
    set("CIMEL", "effect", StrFormat("%f\n", d.effect));

    set("PLOT", "normalization", StrFormat("%d", normalization));
    // Flush comes first for the same reason: the deferred write is attempted even when a key could
    // not be set.
    return ini.Flush() && ok;
}
