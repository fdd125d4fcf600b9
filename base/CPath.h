#pragma once
#include <string>

// A file path split into its folder part.
class CPath {
public:
    explicit CPath(std::string path);
    // The folder part of the path, ending in the separator; empty when the
    // path has no folder part.
    std::string GetLocation() const;
    // The name after the last separator.
    std::string GetFileName() const;

private:
    std::string m_path;
};
