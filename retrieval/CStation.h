#pragma once
// One station of the station list: its two-letter code (the first two
// characters of a record's "Local ID") and its name, "City, Country".
#include <string>

class CStation {
public:
    CStation(std::string code, std::string name);
    virtual ~CStation() = default;

    const std::string& GetCode() const { return m_strCode; }
    const std::string& GetName() const { return m_strName; }

private:
    std::string m_strCode;
    std::string m_strName;
};
