#pragma once
// A file written under a temporary name beside its final one and renamed
// onto it only once every byte is on disk: a full disk, an unwritable
// folder or a failure half-way leaves nothing under the final name (an
// earlier file of that name stays as it was), and the temporary file is
// removed. Failures throw std::runtime_error naming the file and the reason.
#include <string>
#include <string_view>

class COutputFile {
public:
    // Creates the temporary file "<final>.part-XXXXXX" in the same folder.
    explicit COutputFile(std::string finalPath);
    // Removes the temporary file when Commit was not reached.
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    const std::string& FinalPath() const { return m_final; }
    // The temporary file's path, for a writer that opens it itself (the
    // netCDF library): ReleaseForWriter closes our descriptor first, and
    // Write is not used then.
    const std::string& TempPath() const { return m_temp; }
    void ReleaseForWriter();
    // Appends bytes (buffered; write errors surface here or at Commit).
    void Write(std::string_view bytes);
    // Flushes, syncs, closes and renames onto the final name.
    void Commit();

private:
    void Flush();
    [[noreturn]] void Fail(const std::string& what, int err);

    std::string m_final;
    std::string m_temp;
    int m_fd = -1;
    std::string m_buffer;
    bool m_committed = false;
};
