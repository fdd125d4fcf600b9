#pragma once
// Molecular (Rayleigh) optics of the preparation: the molecular
// extinction-to-backscatter ratio seen through the receiver filter and the
// molecular extinction per unit of pressure over temperature. Both are
// empirical fits in the wavelength in nanometres; the constants are the
// program's own and are kept to every digit because the processing library
// and stored results depend on them.

// S_m: molecular extinction-to-backscatter ratio, sr.
// lambda: laser wavelength, nm; filterWidth: full width of the receiver
// filter, nm.
//   t = 1e7 (1/lambda - 1/(lambda + filterWidth/2))   half-width in wavenumbers, cm^-1
//   e = 1 - exp(-t^2 / 3528)                           share of the rotational Raman wings cut off
//   a = 5.3711... lambda^(-1.4875... + 81.002.../lambda) + 0.02463...   depolarisation term
//   n = sqrt(1.07794 - 1.4115e-11 lambda^2 + 896.97/lambda^2 + 5.2062e7/lambda^4)
//   S_m = (8 pi / 3) (n - a e)
// A filter width of 0 is the limit of an infinitely narrow filter, which
// passes only the Cabannes line: about 8.71 sr at 532 nm. The wider the
// filter, the more of the rotational Raman wings it passes, and the ratio
// falls towards the total (Cabannes plus rotational Raman) value of about
// 8.50 sr.
double MolecularLidarRatio(double lambda, double filterWidth);

// s(lambda): molecular extinction per unit of P/T, (m^-1) / (Pa / K).
//   s = 0.01 (8.7342e-4 lambda^2.23668 - 21.6938)^(-1/0.558244)
// so that alpha_m = s P / T; at sea level of the standard atmosphere
// (101325 Pa, 288.15 K) it gives 1.316e-5 m^-1 at 532 nm.
double MolecularExtinctionPerPT(double lambda);

// Specific gas constant of dry air, J kg^-1 K^-1: P / T = R_air rho.
inline constexpr double kAirGasConstant = 287.05287;

// alpha_m: molecular extinction, m^-1, from s(lambda) and the air density
// rho in kg m^-3 (alpha_m = s P/T = s R_air rho).
inline double MolecularExtinction(double extinctionPerPT, double density)
{
    return kAirGasConstant * extinctionPerPT * density;
}
