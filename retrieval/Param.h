#pragma once
/* The 376-byte parameter block of one measurement. It is also the binary
 * interface to the processing library, which reads the record's values and
 * settings from it and writes its scalar results into it, so the layout is
 * fixed: little-endian, natural alignment, explicit padding. Bins are
 * absolute range-bin indices (bin 0 is the first range gate).
 *
 * This header is plain C/C++ with no other includes of the program, so a
 * processing library can build against it alone. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _PARAM {
    double Step;          /*   0 range resolution of one bin, m */
    double Lambda;        /*   8 laser wavelength, nm */
    double Zenith;        /*  16 zenith angle of the beam, degrees */
    double Background;    /*  24 background subtracted from every raw bin */
    double Altitude;      /*  32 station altitude above sea level, m */
    int32_t Flashes;      /*  40 accumulated laser shots */
    int32_t pad44;
    double FilterWidth;   /*  48 full width of the receiver filter, nm */
    char RegNumber[32];   /*  56 instrument registration number, NUL-terminated */
    int32_t N1;           /*  88 first stored bin of the raw signal */
    int32_t N2;           /*  92 last stored bin of the raw signal */
    int32_t Joined;       /*  96 1 for a joined record */
    int32_t pad100;
    double Nonlinear;     /* 104 nonlinearity coefficient */
    double Nonsync;       /* 112 coefficient of the non-synchronous channel */
    double Sync;          /* 120 coefficient of the synchronous channel */
    int32_t Left;         /* 128 first bin of the retrieval interval */
    int32_t Right;        /* 132 last bin of the retrieval interval */
    int32_t RD1;          /* 136 first break bin of the raw smoothing window */
    int32_t RD2;          /* 140 second break bin of the raw smoothing window */
    int32_t RG1;          /* 144 smoothing half-width reached at RD1, bins */
    int32_t RG2;          /* 148 smoothing half-width reached at RD2, bins */
    int32_t RG3;          /* 152 smoothing half-width reached at N2, bins */
    int32_t PD;           /* 156 first bin of the result smoothing */
    int32_t PG;           /* 160 largest half-width of the result smoothing */
    int32_t pad164;
    double g;             /* 168 setting g */
    int32_t nr;           /* 176 reference point, bin */
    int32_t pad180;
    double p;             /* 184 lidar ratio, sr */
    double teta;          /* 192 lidar ratio error, sr */
    double br;            /* 200 reference backscatter */
    double dbr;           /* 208 RMS of the reference backscatter */
    double fi;            /* 216 setting fi */
    double MolLidarRatio; /* 224 molecular extinction-to-backscatter ratio, sr */
    double CTau;          /* 232 optical thickness from the sun photometer */
    double d_tau;         /* 240 setting d_tau */
    double w_p;           /* 248 setting w_p */
    double CLR;           /* 256 lidar ratio from the sun photometer; 0 = none */
    double cf_br;         /* 264 */
    double cf_pl;         /* 272 */
    double bs_min;        /* 280 */
    double bs_max;        /* 288 */
    double p_min;         /* 296 */
    double p_max;         /* 304 */
    double effect;        /* 312 */
    double Integral;      /* 320 backscatter integral over the interval (output) */
    double CalTau;        /* 328 optical thickness of the calibrated solution; < 0 none */
    double CalBackscatter;/* 336 reference backscatter found by the calibration */
    double CalLidarRatio; /* 344 lidar ratio found by the calibration, sr */
    int32_t Calibrated;   /* 352 non-zero when the radiometer calibration was used */
    int32_t BadParameters;/* 356 1 lights the "bad parameters" light */
    int32_t RetrievalFault;/*360 1 lights the "retrieval fault" light */
    int32_t ColourFlag1;  /* 364 first colour flag of the calibrated values */
    int32_t ColourFlag2;  /* 368 second colour flag of the calibrated values */
    int32_t pad372;
} _PARAM;

#ifdef __cplusplus
}
#define ORV_PARAM_ASSERT(field, off) static_assert(offsetof(_PARAM, field) == off, "_PARAM." #field)
#else
#define ORV_PARAM_ASSERT(field, off) _Static_assert(offsetof(_PARAM, field) == off, "_PARAM." #field)
#endif

ORV_PARAM_ASSERT(Step, 0);
ORV_PARAM_ASSERT(Lambda, 8);
ORV_PARAM_ASSERT(Zenith, 16);
ORV_PARAM_ASSERT(Background, 24);
ORV_PARAM_ASSERT(Altitude, 32);
ORV_PARAM_ASSERT(Flashes, 40);
ORV_PARAM_ASSERT(FilterWidth, 48);
ORV_PARAM_ASSERT(RegNumber, 56);
ORV_PARAM_ASSERT(N1, 88);
ORV_PARAM_ASSERT(N2, 92);
ORV_PARAM_ASSERT(Joined, 96);
ORV_PARAM_ASSERT(Nonlinear, 104);
ORV_PARAM_ASSERT(Nonsync, 112);
ORV_PARAM_ASSERT(Sync, 120);
ORV_PARAM_ASSERT(Left, 128);
ORV_PARAM_ASSERT(Right, 132);
ORV_PARAM_ASSERT(RD1, 136);
ORV_PARAM_ASSERT(RD2, 140);
ORV_PARAM_ASSERT(RG1, 144);
ORV_PARAM_ASSERT(RG2, 148);
ORV_PARAM_ASSERT(RG3, 152);
ORV_PARAM_ASSERT(PD, 156);
ORV_PARAM_ASSERT(PG, 160);
ORV_PARAM_ASSERT(g, 168);
ORV_PARAM_ASSERT(nr, 176);
ORV_PARAM_ASSERT(p, 184);
ORV_PARAM_ASSERT(teta, 192);
ORV_PARAM_ASSERT(br, 200);
ORV_PARAM_ASSERT(dbr, 208);
ORV_PARAM_ASSERT(fi, 216);
ORV_PARAM_ASSERT(MolLidarRatio, 224);
ORV_PARAM_ASSERT(CTau, 232);
ORV_PARAM_ASSERT(d_tau, 240);
ORV_PARAM_ASSERT(w_p, 248);
ORV_PARAM_ASSERT(CLR, 256);
ORV_PARAM_ASSERT(cf_br, 264);
ORV_PARAM_ASSERT(cf_pl, 272);
ORV_PARAM_ASSERT(bs_min, 280);
ORV_PARAM_ASSERT(bs_max, 288);
ORV_PARAM_ASSERT(p_min, 296);
ORV_PARAM_ASSERT(p_max, 304);
ORV_PARAM_ASSERT(effect, 312);
ORV_PARAM_ASSERT(Integral, 320);
ORV_PARAM_ASSERT(CalTau, 328);
ORV_PARAM_ASSERT(CalBackscatter, 336);
ORV_PARAM_ASSERT(CalLidarRatio, 344);
ORV_PARAM_ASSERT(Calibrated, 352);
ORV_PARAM_ASSERT(BadParameters, 356);
ORV_PARAM_ASSERT(RetrievalFault, 360);
ORV_PARAM_ASSERT(ColourFlag1, 364);
ORV_PARAM_ASSERT(ColourFlag2, 368);
#ifdef __cplusplus
static_assert(sizeof(_PARAM) == 376, "_PARAM is 376 bytes");
#else
_Static_assert(sizeof(_PARAM) == 376, "_PARAM is 376 bytes");
#endif
#undef ORV_PARAM_ASSERT
