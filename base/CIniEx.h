#pragma once
// An INI file store: [sections] of key=value lines. Sections and keys keep
// the order in which they stand in the file (new ones are added at the
// end); names compare without regard to case, as INI readers usually do.
// Every SetValue writes the whole file back (through a temporary file and a
// rename), so the file holds the values even when the program is killed;
// between DeferWrites and Flush the values are only kept in memory and
// Flush writes the file once.
// A file with no line that reads as a section, a key or a comment (binary
// junk, another program's data) is not an INI file: the store starts empty
// and the bytes are kept beside it as <path>.bad. A file larger than
// kMaxFileSize is read only up to the last whole line within it, and that is
// said in a notice (GetNotice) and on the log.
// Looking up a section or a key takes constant time, so parsing a file is
// linear in its size whatever it holds (many keys, repeated keys).
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

class CIniEx {
public:
    // Flags of Open; kept for callers, the store reads and writes either way.
    enum { OPEN_READ = 1, OPEN_WRITE = 2, OPEN_CREATE = 4, OPEN_KEEP = 8 };

    // Opens (reads) the file at path; a missing or unreadable file is an
    // empty store, and so is a file that is not INI text (its bytes are
    // copied to path + ".bad" first). Returns true when the file was read.
    bool Open(const std::string& path, int flags = 0);
    // Opens a file of that name in the executable's folder.
    bool OpenAtExeDirectory(const std::string& name, int flags = 0);

    std::string GetValue(const std::string& section, const std::string& key,
                         const std::string& defaultText) const;
    // Sets the text and writes the file. A trailing line feed (or CR LF) of
    // the text is not stored: the value reads back as the same number.
    // Returns false when the file could not be written (nothing else is lost).
    // While writes are deferred it only changes the store and returns true.
    bool SetValue(const std::string& section, const std::string& key, const std::string& text);
    // Holds back the writes of SetValue until Flush.
    void DeferWrites() { m_deferred = true; }
    // Ends the deferral and writes the file once when a value was set since
    // DeferWrites (or since a write failed). Returns false when it could not
    // be written; the values stay in memory.
    bool Flush();
    // The keys of a section in file order.
    void GetKeysInSection(const std::string& section, std::vector<std::string>& keys) const;
    std::vector<std::string> GetSections() const;

    const std::string& GetPath() const { return m_path; }
    // What the last Open had to say about the file (it was cut at the size
    // cap); empty when nothing.
    const std::string& GetNotice() const { return m_notice; }

    // The largest file that is read whole.
    static constexpr size_t kMaxFileSize = size_t(16) << 20;

    // Parses INI text into a store (used by Open; exposed for tests).
    // Returns false when no line of the text reads as a section, a key or
    // a comment; the store is then empty.
    bool Parse(const std::string& text);
    std::string Serialize() const;

private:
    struct Entry {
        std::string key, value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
        std::unordered_map<std::string, size_t> index; // key in lower case -> its entry
    };
    const Section* FindSection(const std::string& name) const;
    Section& SectionFor(const std::string& name);  // found, or added at the end
    bool Write();

    std::string m_path;
    std::string m_notice;
    std::vector<Section> m_sections;
    std::unordered_map<std::string, size_t> m_sectionIndex; // name in lower case -> its section
    bool m_deferred = false;
    bool m_dirty = false;
};
