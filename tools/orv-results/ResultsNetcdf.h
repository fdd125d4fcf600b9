#pragma once
// Saved profiles as one netCDF-4 file in the CF-1.8 conventions for
// profiles (featureType "profile"): dimensions profile x level, the range
// and height of every element, the start time, the wavelength, the
// backscatter, its error and the lidar ratio (levels past a profile's end
// hold _FillValue), every stored parameter of a profile, the library's
// flags with flag_values / flag_meanings, and the station, the program
// version and the source files as global attributes. Written through the
// netCDF C library into a temporary file that takes the final name only
// when complete.
#include <functional>
#include <string>
#include <vector>

struct RESULTS_GENERAL;
struct RESULTS_PROFILE;

struct NETCDF_SOURCE {
    std::string file;                  // the results database as named by the user
    const RESULTS_GENERAL* general = nullptr;
};

struct NETCDF_OPTIONS {
    bool hasUtcOffset = false;         // the station clock's offset from UTC is known
    int utcOffsetMinutes = 0;          // station clock - UTC
    std::string programVersion;        // "1.26.1.0"
    std::string history;               // the command line, for the history attribute
};

// Fills block[k] with profile first + k (its arrays unpacked), k < count;
// called with increasing first, a block of whole chunks at a time, so that
// the profiles' arrays need not all be in memory at once.
using NETCDF_FETCH = std::function<void(size_t first, size_t count, std::vector<RESULTS_PROFILE>& block)>;

// profiles[i] came from sources[sourceOf[i]]; its scalar values (and
// storedLevels) are taken from profiles, its arrays from fetch. Throws
// std::runtime_error naming the file and the netCDF library's reason;
// nothing is left under path then. At least one profile is needed.
void WriteResultsNetcdf(const std::string& path, const std::vector<NETCDF_SOURCE>& sources,
                        const std::vector<RESULTS_PROFILE>& profiles, const std::vector<size_t>& sourceOf,
                        const NETCDF_OPTIONS& options, const NETCDF_FETCH& fetch);

// True once a write through the netCDF library failed in this process.
// The HDF5 library beneath it may then crash in its exit-time clean-up of
// the file it could not close, so the tool ends with _exit (after flushing
// its output; the temporary file is already removed).
bool NetcdfWriteFailed();
