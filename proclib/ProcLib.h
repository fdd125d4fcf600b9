#pragma once
/* Orvane reference processing library: the two exports and what the library
 * does with every value it is given.
 *
 * The same solvers (the sources in proclib/) are built into three libraries that differ
 * only in the method; GET_VERSION tells which:
 *   1  "Iteration"  iterative solution of the lidar equation on the two-way
 *                   transmission: from the reference bin towards both ends,
 *                   each bin's backscatter and the transmission down to it
 *                   are iterated to agreement (Newton steps on the fixed
 *                   point); with a reference window the system constant is an
 *                   outer fixed point. It reaches the exact discrete solution
 *                   of a lidar equation whose transmission is the trapezoid
 *                   sum of the extinction over the bins.
 *   2  "Fernald"    two-component inversion (Fernald 1984, Klett 1985) in its
 *                   closed form with cumulative trapezoids, anchored at the
 *                   reference bin: backward below it, forward above it.
 *   3  "Klett"      the same inversion; when the block carries a sun-photometer
 *                   optical depth (CTau > 0) the lidar ratio (and, failing
 *                   that, the reference backscatter) is searched so that the
 *                   solution's optical depth matches the photometer's
 *                   ("Klett & calibration by radiometer data").
 *
 * FORT_DLL(signal, molecular, backscatter, error, block, zenith, joinedSignal,
 *          accumulation, joinedBackground, ranges, lidarRatio)
 * Every per-bin pointer points at the element of bin Left; element j is bin
 * Left + j, and only bins Left ... Right are read or written. The library
 * keeps no pointer after it returns and never throws; a call's result does
 * not depend on earlier calls (each thread keeps only its scratch memory).
 *
 * Inputs read from the arguments
 *   signal        background-subtracted signal P (raw value minus Background).
 *                 The range-corrected signal is X = P z^2, z = bin * Step.
 *   molecular     molecular backscatter coefficient, m^-1 sr^-1; every bin of
 *                 Left ... Right must be positive.
 *   zenith, joinedSignal, accumulation, joinedBackground
 *                 read only when Joined != 0 (they are zeros otherwise):
 *                 zenith (degrees) per bin replaces the block's Zenith in the
 *                 vertical projection of optical depths and of Integral;
 *                 joinedSignal + joinedBackground is the raw value of the bin
 *                 and accumulation its number of shots, which give the
 *                 bin's Poisson variance (below). A bin with accumulation <= 0
 *                 falls back to Flashes.
 *   ranges        nine values, three triples (N1, N2, P): bins N1 ... N2
 *                 (absolute bins, both included, clipped to Left ... Right)
 *                 use the lidar ratio P (sr) instead of the preset one. A
 *                 triple with any negative value is unused (the program
 *                 starts them all at -1); a used triple needs N1 <= N2 and
 *                 P > 0. Later triples win where they overlap. A null pointer
 *                 means no triples.
 *
 * Block fields read (everything else in the block is ignored)
 *   Step       bin length along the beam, m; > 0.
 *   Zenith     zenith angle, degrees; cos(Zenith) projects optical depths and
 *              Integral on the vertical.
 *   Background background that was subtracted from the raw values; with the
 *              signal it gives the raw value of a bin for the Poisson error.
 *   Flashes    number of laser shots; <= 0 counts as 1.
 *   N1, N2     stored bins of the record; Left ... Right must lie inside.
 *   Joined     non-zero: the per-bin arrays of joined records are used.
 *   Left, Right  the retrieval interval, at least 3 bins, Left < Right.
 *   nr         reference bin, Left <= nr <= Right.
 *   p          preset aerosol lidar ratio, sr (> 0); CLR replaces it when
 *              CLR > 0.
 *   teta       uncertainty of the lidar ratio, sr (>= 0); the error array
 *              carries half the difference of the solutions at S + teta and
 *              S - teta.
 *   br         aerosol backscatter at the reference bin, m^-1 sr^-1; the total
 *              reference backscatter molecular(nr) + br must be positive.
 *   dbr        RMS of br, m^-1 sr^-1 (>= 0); propagated into the error, and a
 *              non-zero dbr marks the reference as uncertain, which allows
 *              the calibration to search it (cf_br).
 *   g          multiple-scattering factor, 0 <= g < 1: the two-way
 *              transmission sees only (1 - g) of the aerosol extinction.
 *              0 is single scattering.
 *   fi         uncertainty of g (>= 0); the error array carries the change
 *              of the solution when g moves by fi.
 *   MolLidarRatio  molecular extinction-to-backscatter ratio, sr (> 0).
 *   CTau       aerosol optical depth of the whole column measured by the sun
 *              photometer at the lidar wavelength; > 0 starts the
 *              calibration (version 3 only).
 *   effect     share of CTau that lies between the station and the
 *              reference height, 0 < effect <= 1 (0.8 leaves a fifth of the
 *              column above the reference). The calibration matches the
 *              solution's optical depth from the station to bin nr with
 *              effect * CTau. Below Left the extinction is held at its value
 *              at Left (the overlap gap); a profile that grows towards the
 *              ground is thereby underestimated and the search answers with
 *              a larger lidar ratio.
 *   d_tau      uncertainty of CTau (absolute, >= 0). A target up to
 *              effect * d_tau beyond what a search bound reaches is still
 *              accepted at that bound (the colour flag says which); when the
 *              calibration succeeded, d_tau replaces teta as the lidar-ratio
 *              uncertainty through the slope of the optical depth with
 *              the lidar ratio. The settings seed CTau with the same value,
 *              so d_tau should be set to the photometer's uncertainty only
 *              together with the per-record CTau.
 *   w_p        half-width of the reference window, km of range. The
 *              reference signal is the mean, over the bins within w_p of
 *              nr (inside Left ... Right), of each bin's signal carried to
 *              nr under the assumption of a constant scattering ratio in the
 *              window; 0 uses bin nr alone.
 *   CLR        lidar ratio from the sun photometer, sr; > 0 replaces p as the
 *              preset lidar ratio (and as the centre of the search).
 *   cf_pl      non-zero: the calibration searches the lidar ratio.
 *   cf_br      non-zero: the calibration may search the reference
 *              backscatter, when the lidar-ratio search found no solution (or
 *              is off) and dbr > 0.
 *   p_min, p_max  bounds of the lidar-ratio search relative to the preset
 *              lidar ratio: the whole lidar-ratio profile (preset and
 *              triples) is scaled by a factor k, p_min <= k <= p_max
 *              (0 < p_min <= p_max).
 *   bs_min, bs_max  bounds of the reference-backscatter search in decades
 *              around br: br * 10^bs_min ... br * 10^bs_max (around dbr when
 *              br <= 0); bs_min <= bs_max.
 *
 * Calibration (version 3, CTau > 0). The solution's optical depth rises
 * monotonically with the lidar ratio and with the reference backscatter, so
 * each search is a bracketing root search (Illinois regula falsi) between
 * its bounds. First the lidar-ratio factor with the reference br (cf_pl);
 * when the target lies outside what the bounds reach, the lidar ratio stays
 * at the bound that stopped it and the reference backscatter is searched
 * (cf_br, dbr > 0). The profile written is the solution with the values
 * found, or with the bounds that stopped the searches.
 *
 * Outputs (bins Left ... Right only)
 *   backscatter   aerosol backscatter, m^-1 sr^-1 (negative values are kept).
 *   error         its standard error: Poisson noise of the signal (variance
 *                 of the raw value divided by the shots, propagated linearly
 *                 through the closed form), the reference (dbr), the lidar
 *                 ratio (teta, or d_tau when calibrated) and g (fi), added in
 *                 quadrature. The iteration reports the same error terms;
 *                 bins it solves beyond the closed form's forward
 *                 singularity get an error of 0.
 *                 Correlation from a smoothed signal is not included.
 *   lidarRatio    aerosol extinction-to-backscatter ratio used at each bin, sr.
 *
 * Block fields written (offsets 320 ... 371, on every call with a block)
 *   Integral       aerosol backscatter integrated over Left ... Right on the
 *                  vertical (trapezoid, cos of the zenith angle), sr^-1.
 *   CalTau         the column optical depth of the calibrated solution: its
 *                  optical depth from the station to nr divided by effect; -1
 *                  when no calibration ran or it found no solution.
 *   CalBackscatter reference aerosol backscatter of the solution written
 *                  (found by the search, or br).
 *   CalLidarRatio  lidar ratio of the solution outside the triples (found by
 *                  the search, or the preset one).
 *   Calibrated     1 when the calibration ran (version 3, CTau > 0 and a
 *                  search enabled), whether or not it found a solution.
 *   BadParameters  1 when the inputs cannot be inverted: a null array, Step
 *                  <= 0, Left >= Right or fewer than 3 bins, Left ... Right
 *                  outside N1 ... N2, nr outside Left ... Right, a
 *                  non-positive or non-finite molecular backscatter, a
 *                  non-finite signal, a non-positive lidar ratio or molecular
 *                  lidar ratio, a negative teta, dbr or fi, g outside [0, 1),
 *                  a non-positive total reference backscatter, a bad triple,
 *                  or, when calibrating, effect outside (0, 1] or search
 *                  bounds in the wrong order. The arrays are then zeroed
 *                  (when Left ... Right is a valid part of N1 ... N2) and the
 *                  other outputs are 0 with CalTau = -1.
 *   RetrievalFault 1 when the inversion cannot be carried out or gives
 *                  non-finite values: a non-positive reference signal, the
 *                  forward denominator above nr reaching zero, or in the
 *                  iteration an optical depth above nr below -0.01 (the
 *                  bins from there on are written as 0), an iteration that
 *                  does not converge (all bins 0), or an internal failure.
 *   ColourFlag1    reference backscatter: 0 when the searched reference is a
 *                  solution (or was not searched), -1 when the search stopped
 *                  at its lower bound, +1 at its upper bound.
 *   ColourFlag2    lidar ratio: 0 when the lidar ratio found is inside its
 *                  bounds (or was not searched), -1 stopped at p_min, +1 at
 *                  p_max.
 */
#include "retrieval/Param.h"

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define ORV_PROC_CALL __stdcall
#else
#define ORV_PROC_CALL
#endif

#if defined(_WIN32)
#define ORV_PROC_EXPORT __declspec(dllexport)
#else
#define ORV_PROC_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

ORV_PROC_EXPORT void ORV_PROC_CALL FORT_DLL(double* signal, double* molecular, double* backscatter,
                                            double* error, _PARAM* block, double* zenith,
                                            double* joinedSignal, int32_t* accumulation,
                                            double* joinedBackground, double* ranges,
                                            double* lidarRatio);

ORV_PROC_EXPORT int32_t ORV_PROC_CALL GET_VERSION(void);

#ifdef __cplusplus
}
#endif
