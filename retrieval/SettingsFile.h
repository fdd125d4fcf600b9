#pragma once
// prm.ini: the site identity, the retrieval defaults copied into every
// parameter block, and the normalization trackbar position. Pure functions
// over a CIniEx store; the dialog's LoadSettings/SaveSettings call them.
#include "base/CIniEx.h"
#include "retrieval/Param.h"

#include <string>

struct ORV_SETTINGS {
    std::string managerId;
    std::string managerLocation;
    int executiveId = 0;
    int normalization = 0; // as read; the trackbar clamps it to 1...100
};

// Reads the twenty keys in their fixed order, each with its default text,
// converting integers with atoi and reals with atof; a real that is not
// finite ("nan", "inf") gives its default, as a missing key does. d_tau goes into both
// d_tau and CTau of the defaults block.
void ReadSettings(const CIniEx& ini, ORV_SETTINGS& settings, _PARAM& defaults);
// Writes the twenty keys in their fixed order and formats; normalization is
// the trackbar's current position. The file is written once, atomically,
// after the last key is set. Returns false when it could not be written
// (nothing is reported to the user).
bool WriteSettings(CIniEx& ini, const ORV_SETTINGS& settings, const _PARAM& defaults, int normalization);
