#pragma once
// prm.ini: the site identity, the retrieval defaults copied into every
// parameter block, and the normalization trackbar position. Pure functions
// over a CIniEx store; the dialog's LoadSettings/SaveSettings call them.
#include "base/CIniEx.h"
#include "retrieval/Param.h"

#include <string>
#include <vector>

struct ORV_SETTINGS {
    std::string managerId;
    std::string managerLocation;
    int executiveId = 0;
    int normalization = 0; // as read; the trackbar clamps it to 1...100
    // The numeric keys whose text gave their default instead, as
    // "key=text", in reading order (see ReadSettings).
    std::vector<std::string> rejected;
};

// Reads the twenty keys in their fixed order, each with its default text.
// A number is read from the leading part of its text, as atoi and atof
// read it ("12abc" is 12, "7.5 sr" is 7.5). A text with no leading number
// ("abc", empty), an integer outside the range of int, or a real that is
// not finite or not representable ("nan", "inf", "1e999", "1e-999") gives
// the key's default, as a missing key does, and is listed in
// settings.rejected. d_tau goes into both d_tau and CTau of the defaults block.
void ReadSettings(const CIniEx& ini, ORV_SETTINGS& settings, _PARAM& defaults);

// The one warning for the rejected values of ReadSettings, naming each
// key, its text and the default taken; empty when none was rejected.
// file: the settings file's path as the warning names it.
std::string RejectedSettingsText(const ORV_SETTINGS& settings, const std::string& file);
// Writes the twenty keys in their fixed order and formats; normalization is
// the trackbar's current position. The file is written once, atomically,
// after the last key is set. Returns false when it could not be written
// (nothing is reported to the user).
bool WriteSettings(CIniEx& ini, const ORV_SETTINGS& settings, const _PARAM& defaults, int normalization);
