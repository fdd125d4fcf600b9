#pragma once
#include "database/licel/LicelFile.h"

#include <map>
#include <string>

// The instrument registration number of each channel, from a small text
// file of lines KEY = REG ("#" starts a comment); KEY as in the channel
// selection. Without a line for a dataset, the number is the station code,
// '-', and the dataset's descriptor ("AR-BT3").
//
// A line may add the dead time of a photon-counting channel after a comma:
//   532.p:pc = AR-0532PPC, deadtime=3.7ns
// and the key "532.p:gl" names the registration number of the record that
// glues the analog and photon-counting datasets of 532.p.
class CLicelRegMap {
public:
    // Parses the file's text; false and a message naming line and file.
    bool Parse(const std::string& text, const std::string& fileName, std::string& error);
    bool Load(const std::string& path, std::string& error);
    std::string RegNumber(const LICEL_DATASET& d, const std::string& station) const;
    // The dead time (s) the map gives for the dataset, or 0.
    double DeadTime(const LICEL_DATASET& d) const;
    // The number of the glued record of channel `label` ("532.p"), or
    // fallback when the map has no line "label:gl".
    std::string GluedRegNumber(const std::string& label, const std::string& fallback) const;

private:
    std::map<std::string, std::string> m_byKey;   // upper-case key
    std::map<std::string, double> m_deadTime;     // upper-case key -> s
};

