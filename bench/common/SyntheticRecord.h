#pragma once
// The synthetic 4000-bin record of the processing-library benchmarks: 7.5 m
// bins to 30 km at 532 nm, a boundary layer of backscatter `strength` up to
// `top` m over a faint free troposphere, aerosol lidar ratio s; the signal of
// the two-component lidar equation with trapezoid optical depths. The block
// has every error term on, the reference at 12 km with its true aerosol
// backscatter, preset lidar ratio `preset`, and the sun-photometer search
// settings (calibration starts when CTau is set, e.g. to tauToRef).
#include "retrieval/Param.h"

#include <cmath>
#include <cstdint>
#include <vector>

struct SyntheticRecord {
    static constexpr int kBins = 4000;
    static constexpr double kStep = 7.5;
    std::vector<double> signal, molecular, bsc, err, zenith, jsig, jbg, lr;
    std::vector<int32_t> acc;
    double ranges[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    _PARAM prm{};
    double tauToRef = 0; // the aerosol optical depth from the station to the reference

    SyntheticRecord(double s, double top, double strength, double preset)
    {
        const double sm = 8.497;
        signal.resize(kBins);
        molecular.resize(kBins);
        double tau = 0, tauA = 0, prevExt = 0, prevA = 0;
        for (int b = 0; b < kBins; ++b) {
            const double z = b * kStep;
            const double ba = strength * 0.5 * (1 - std::tanh((z - top) / 200)) + 2e-7 * std::exp(-z / 3000);
            const double bm = 1.549e-6 * std::exp(-z / 8000);
            const double ext = s * ba + sm * bm;
            if (b > 0) {
                tau += 0.5 * kStep * (prevExt + ext);
                tauA += 0.5 * kStep * (prevA + s * ba);
            }
            prevExt = ext;
            prevA = s * ba;
            molecular[size_t(b)] = bm;
            signal[size_t(b)] = b ? 1e15 * (ba + bm) * std::exp(-2 * tau) / (z * z) : 0.0;
            if (b == 1600)
                tauToRef = tauA;
        }
        for (auto* v : {&bsc, &err, &zenith, &jsig, &jbg, &lr})
            v->assign(kBins, 0.0);
        acc.assign(kBins, 0);
        prm.Step = kStep;
        prm.Lambda = 532;
        prm.Flashes = 600;
        prm.Background = 20;
        prm.N1 = 0;
        prm.N2 = kBins - 1;
        prm.Left = 20;
        prm.Right = kBins - 1;
        prm.nr = 1600; // 12 km
        prm.p = preset;
        prm.br = 2e-7 * std::exp(-12000.0 / 3000.0); // the true aerosol at the reference
        prm.teta = 5;
        prm.dbr = 1e-8;
        prm.fi = 0.01;
        prm.MolLidarRatio = sm;
        prm.w_p = 0.1;
        prm.d_tau = 0.01;
        prm.cf_br = prm.cf_pl = 1;
        prm.bs_min = -2;
        prm.bs_max = 2;
        prm.p_min = 0.4;
        prm.p_max = 4;
        prm.effect = 1;
    }
    int Offset() const { return prm.Left - prm.N1; }
};
