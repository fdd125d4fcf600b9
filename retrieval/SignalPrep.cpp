/*
 * Fills a record's parameter block, then turns its raw counts into a background-free signal and a
 * molecular divisor for each bin. FillRecordParams has to run before ComputePreparedSeries, which
 * reads the wavelength, background and first bin it sets. FilterWidth is read as well but not
 * filled here, so the block must already hold it. SmoothingOf extracts the window for smoothing
 * the counts, which happens before they are passed in as data.
 */
#include "retrieval/SignalPrep.h"

#include "retrieval/MolecularOptics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

double BinHeight(double range, double zenith, double altitude)
{
    // std::cos takes radians, hence the conversion. A range of 1000 m at zenith 60 from a station
    // at 200 m gives 500 + 200 = 700 m.
    return range * std::cos(zenith * std::numbers::pi / 180.0) + altitude;
}

int32_t JoinedFlag(const std::string& text) { return text == "Joined" ? 1 : 0; }

void CopyRegNumber(char (&dst)[32], const std::string& text)
{
    std::memset(dst, 0, sizeof dst);
    // At most 31 bytes are copied over the zeroed field, so the last byte stays the terminator.
    std::memcpy(dst, text.data(), std::min(text.size(), sizeof dst - 1));
}

void FillRecordParams(_PARAM& p, const _PARAM& defaults, const RAW_RECORD_FIELDS& raw,
                      const std::function<std::string(const char*)>& cell)
{
    // An empty or non-numeric cell gives 0 here and in f, with no error reported.
    auto i = [&](const char* caption) { return std::atoi(cell(caption).c_str()); };
    auto f = [&](const char* caption) { return std::atof(cell(caption).c_str()); };

    // 1. The parameter cells of the row.
    p.Left = i("Left");
    p.Right = i("Right");
    p.RD1 = i("RD1");
    p.RD2 = i("RD2");
    p.RG1 = i("RG1");
    p.RG2 = i("RG2");
    p.RG3 = i("RG3");
    p.PD = i("PD");
    p.PG = i("PG");
    p.Nonlinear = f("Nonlinear");
    p.Nonsync = f("Nonsync");
    p.Sync = f("Sync");
    // 2.-4. The record's raw fields.
    p.Step = raw.step;
    p.Lambda = raw.lambda;
    p.Zenith = raw.zenith;
    p.Altitude = raw.altitude;
    p.Flashes = raw.flashes;
    // The cell is subtracted once, here: a raw background of 12.5 with a Base of 2.5 stores 10,
    // and the prepared series subtracts that 10 from each count.
    p.Background = raw.bckgr - f("Base");
    p.N1 = raw.n1;
    p.N2 = raw.n2;
    p.Joined = JoinedFlag(raw.joined);
    // 5. The settings tail from the defaults (CTau starts as d_tau, CLR as 0).
    p.g = defaults.g;
    p.nr = defaults.nr;
    p.p = defaults.p;
    p.teta = defaults.teta;
    p.br = defaults.br;
    p.dbr = defaults.dbr;
    p.fi = defaults.fi;
    p.CTau = defaults.CTau;
    p.d_tau = defaults.d_tau;
    p.w_p = defaults.w_p;
    p.CLR = defaults.CLR;
    p.cf_br = defaults.cf_br;
    p.cf_pl = defaults.cf_pl;
    p.bs_min = defaults.bs_min;
    p.bs_max = defaults.bs_max;
    p.p_min = defaults.p_min;
    p.p_max = defaults.p_max;
    p.effect = defaults.effect;
    // 6. The registration number, cut to the field's 31 characters.
    CopyRegNumber(p.RegNumber, cell("Reg Number"));
}

RAW_SMOOTHING SmoothingOf(const _PARAM& p)
{
    RAW_SMOOTHING w;
    w.N1 = p.N1;
    w.N2 = p.N2;
    w.RD1 = p.RD1;
    w.RD2 = p.RD2;
    w.RG1 = p.RG1;
    w.RG2 = p.RG2;
    w.RG3 = p.RG3;
    return w;
}

void ComputePreparedSeries(_PARAM& p, std::span<const float> data, std::span<double> values,
                           std::span<double> divisors, const std::function<double(double)>& density)
{
    p.MolLidarRatio = MolecularLidarRatio(p.Lambda, p.FilterWidth);
    const double s = MolecularExtinctionPerPT(p.Lambda);
    // The shorter output sets the length, so neither span is overrun if their sizes differ.
    const size_t n = std::min(values.size(), divisors.size());
    for (size_t i = 0; i < n; ++i) {
        // Bins are absolute, so the range does not restart at N1: with N1 = 10 and Step 7.5,
        // element 2 is bin 12 at 90 m.
        const double z = BinRange(p.N1 + static_cast<int>(i), p.Step);
        const double h = BinHeight(z, p.Zenith, p.Altitude);
        const double alpha = MolecularExtinction(s, density(h));
        const double d = i < data.size() ? static_cast<double>(data[i]) : 0.0;
        // The result is not clamped: a count below the background gives a negative value, and an
        // element past the end of data gives -Background.
        values[i] = d - p.Background;
        divisors[i] = alpha / p.MolLidarRatio;
    }
}

// Step, Zenith and Altitude are not read in this overload, so the densities must already belong to
// the heights of this record's bins.
void ComputePreparedSeries(_PARAM& p, std::span<const float> data, std::span<double> values,
                           std::span<double> divisors, std::span<const double> densities)
{
    p.MolLidarRatio = MolecularLidarRatio(p.Lambda, p.FilterWidth);
    const double s = MolecularExtinctionPerPT(p.Lambda);
    const size_t n = std::min(values.size(), divisors.size());
    for (size_t i = 0; i < n; ++i) {
        const double alpha = MolecularExtinction(s, i < densities.size() ? densities[i] : 0.0);
        const double d = i < data.size() ? static_cast<double>(data[i]) : 0.0;
        values[i] = d - p.Background;
        divisors[i] = alpha / p.MolLidarRatio;
    }
}
