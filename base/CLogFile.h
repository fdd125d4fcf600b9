#pragma once
// The program's log file: one line per call, prefixed with the local date
// and time, appended to a file that is rotated at a size: when the next line
// would take the file past the limit, the file becomes NAME.1 (replacing an
// older NAME.1) and a new file is started.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class CLogFile {
public:
    // stamp: the text before each line (default: "YYYY-MM-DD HH:MM:SS ").
    explicit CLogFile(std::string path, uint64_t maxBytes = 1024 * 1024,
                      std::function<std::string()> stamp = {});
    // Appends the line (control characters, line breaks included, become
    // spaces, so one call stays one line); false when the file cannot be
    // written.
    bool Append(std::string_view line);
    const std::string& Path() const { return m_path; }
    // The current local time as the default stamp gives it.
    static std::string LocalStamp();

private:
    std::string m_path;
    uint64_t m_maxBytes;
    std::function<std::string()> m_stamp;
};
