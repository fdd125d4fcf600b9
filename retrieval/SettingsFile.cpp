/*
 * Moves the site identity, the retrieval defaults and the trackbar position between a CIniEx store
 * and two structures, as text. Reading supplies a default for each key and converts numbers by
 * their leading digits; writing formats them again, so a real keeps only the digits its format
 * prints. CTau is not written: reading rebuilds it from d_tau.
 */
#include "retrieval/SettingsFile.h"

#include "base/StrFormat.h"

#include <cmath>
#include <cstdlib>

namespace {
// The default is text and takes the same conversion, so "0001" gives 1. Text that does not start
// with a number gives 0, not the default.
int ReadInt(const CIniEx& ini, const char* section, const char* key, const std::string& def)
{
    return std::atoi(ini.GetValue(section, key, def).c_str());
}

// A real by its leading digits; a value that is not a finite number ("nan",
// "inf", "1e999") counts as missing and gives the default.
double ReadReal(const CIniEx& ini, const char* section, const char* key, const char* fmt, double def)
{
    // The default is printed with fmt and parsed back when the key is missing, so fmt must keep
    // its significant digits. Text such as "abc" parses as 0, which is finite, and so does not
    // bring the default back.
    const double v = std::atof(ini.GetValue(section, key, StrFormat(fmt, def)).c_str());
    return std::isfinite(v) ? v : def;
}
} // namespace

void ReadSettings(const CIniEx& ini, ORV_SETTINGS& s, _PARAM& d)
{
    s.managerId = ini.GetValue("LOCATION", "manager_ID", "pux");
    s.executiveId = ReadInt(ini, "LOCATION", "executive_ID", "0001");
    s.managerLocation = ini.GetValue("LOCATION", "manager_location", "zu");

    d.p = ReadReal(ini, "PARAMETERS", "p", "%f", 50.0);
    d.nr = ReadInt(ini, "PARAMETERS", "nr", StrFormat("%d", 600));
    // The exponent format matters here: "%f" would print 3e-8 as 0.000000 and the default would
    // become 0.
    d.br = ReadReal(ini, "PARAMETERS", "br", "%e", 3e-8);
    d.teta = ReadReal(ini, "PARAMETERS", "teta", "%f", 0.2);
    d.dbr = ReadReal(ini, "PARAMETERS", "dbr", "%e", 1e-8);
    d.fi = ReadReal(ini, "PARAMETERS", "fi", "%f", 0.01);
    d.g = ReadReal(ini, "PARAMETERS", "g", "%f", 0.0);

    d.d_tau = ReadReal(ini, "CIMEL", "d_tau", "%f", 0.0);
    // Must follow the read of d_tau, whose value it copies.
    d.CTau = d.d_tau;
    d.w_p = ReadReal(ini, "CIMEL", "w_p", "%f", 0.1);
    d.cf_br = ReadReal(ini, "CIMEL", "cf_br", "%f", 1.0);
    d.cf_pl = ReadReal(ini, "CIMEL", "cf_pl", "%f", 1.0);
    d.bs_min = ReadReal(ini, "CIMEL", "bs_min", "%f", -2.0);
    d.bs_max = ReadReal(ini, "CIMEL", "bs_max", "%f", 2.0);
    d.p_min = ReadReal(ini, "CIMEL", "p_min", "%f", 0.4);
    d.p_max = ReadReal(ini, "CIMEL", "p_max", "%f", 4.0);
    d.effect = ReadReal(ini, "CIMEL", "effect", "%f", 0.8);

    s.normalization = ReadInt(ini, "PLOT", "normalization", "50");
}

// The position comes from the normalization argument; s.normalization, the value last read, is not
// used.
bool WriteSettings(CIniEx& ini, const ORV_SETTINGS& s, const _PARAM& d, int normalization)
{
    // The twenty keys go to the file in one write, after the last is set.
    ini.DeferWrites();
    bool ok = true;
    auto set = [&](const char* section, const char* key, const std::string& text) {
        // SetValue stands before && so that it runs even after an earlier key failed; the other
        // way round, one failure would skip the remaining keys.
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
    // Flush comes first for the same reason: the write is attempted even when a key failed, and
    // either failure gives false.
    return ini.Flush() && ok;
}
