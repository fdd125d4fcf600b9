#pragma once
// The station list: turns a station code into the station's name for the
// results database. The eight built-in stations come first, in a fixed
// order; the stations of stations.ini (section STATIONS, code = name)
// follow in file order, except those whose code the list already holds
// (compared ignoring case: a built-in code keeps its built-in name).
#include "base/CIniEx.h"
#include "retrieval/CStation.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CStationList {
public:
    // Builds the built-in stations, then Load(iniPath). The program passes
    // the stations.ini of its own folder.
    explicit CStationList(const std::string& iniPath);
    ~CStationList();
    CStationList(const CStationList&) = delete;
    CStationList& operator=(const CStationList&) = delete;

    // No file at path: creates it holding the list (WriteDefaults). Else
    // appends the file's stations whose codes the list does not contain; a
    // key without a value gives an empty name.
    void Load(const std::string& path);
    // Writes every station into section STATIONS of the settings file. A
    // file that cannot be written is left as it is (the list still works).
    void WriteDefaults();

    bool Contains(const std::string& code) const;
    // The name of the first station of that code (ignoring case), or "Unknown".
    std::string GetName(const std::string& code) const;

    int GetCount() const { return static_cast<int>(m_stations.size()); }
    // What reading stations.ini had to say (the file was cut at the INI
    // store's size cap); empty when nothing. Also on the log.
    const std::string& GetNotice() const { return m_ini.GetNotice(); }
    const CStation& GetAt(int i) const;   // std::invalid_argument when out of range

    // The built-in stations, in list order: {code, name}.
    struct BUILTIN_STATION {
        const char* code;
        const char* name;
    };
    static const std::vector<BUILTIN_STATION>& BuiltIns();

    // Names are stored in 255-character text columns; a longer name from
    // the file is cut to that length.
    static constexpr size_t kMaxNameLength = 255;

private:
    void Add(std::string code, std::string name);

    std::vector<std::unique_ptr<CStation>> m_stations;
    std::unordered_map<std::string, size_t> m_index;   // code in lower case -> its (first) station
    CIniEx m_ini;
};
