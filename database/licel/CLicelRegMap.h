#pragma once
#include "database/licel/LicelFile.h"

#include <map>
#include <string>

// The instrument registration number of each channel, from a small text
// file of lines KEY = REG ("#" starts a comment); KEY as in the channel
// selection. Without a line for a dataset, the number is the station code,
// '-', and the dataset's descriptor ("AR-BT3").
class CLicelRegMap {
public:
    // Parses the file's text; false and a message naming line and file.
    bool Parse(const std::string& text, const std::string& fileName, std::string& error);
    bool Load(const std::string& path, std::string& error);
    std::string RegNumber(const LICEL_DATASET& d, const std::string& station) const;

private:
    std::map<std::string, std::string> m_byKey;   // upper-case key
};

