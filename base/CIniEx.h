#pragma once
// An INI file store: [sections] of key=value lines. Sections and keys keep
// the order in which they stand in the file (new ones are added at the
// end); names compare without regard to case, as INI readers usually do.
// Every SetValue writes the whole file back (through a temporary file and a
// rename), so the file holds the values even when the program is killed.
#include <string>
#include <vector>

class CIniEx {
public:
    // Flags of Open; kept for callers, the store reads and writes either way.
    enum { OPEN_READ = 1, OPEN_WRITE = 2, OPEN_CREATE = 4, OPEN_KEEP = 8 };

    // Opens (reads) the file at path; a missing or unreadable file is an
    // empty store. Returns true when the file was read.
    bool Open(const std::string& path, int flags = 0);
    // Opens a file of that name in the executable's folder.
    bool OpenAtExeDirectory(const std::string& name, int flags = 0);

    std::string GetValue(const std::string& section, const std::string& key,
                         const std::string& defaultText) const;
    // Sets the text and writes the file. A trailing line feed (or CR LF) of
    // the text is not stored: the value reads back as the same number.
    // Returns false when the file could not be written (nothing else is lost).
    bool SetValue(const std::string& section, const std::string& key, const std::string& text);
    // The keys of a section in file order.
    void GetKeysInSection(const std::string& section, std::vector<std::string>& keys) const;
    std::vector<std::string> GetSections() const;

    const std::string& GetPath() const { return m_path; }

    // Parses INI text into a store (used by Open; exposed for tests).
    void Parse(const std::string& text);
    std::string Serialize() const;

private:
    struct Entry {
        std::string key, value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    const Section* FindSection(const std::string& name) const;
    bool Write() const;

    std::string m_path;
    std::vector<Section> m_sections;
};
