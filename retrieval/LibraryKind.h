#pragma once
// What kind of file a processing library is, from its first bytes: the
// loader runs a Linux shared object in its own runner and a 32-bit Windows
// DLL in the Windows runner under Wine.
#include <cstddef>
#include <string>

enum class LibraryKind {
    Other, // not readable, too short, or neither ELF nor PE
    Elf,   // an ELF file
    Pe32,  // a PE file for 32-bit x86 (machine 0x14c)
    Pe64,  // a PE file for 64-bit x86 or ARM (machine 0x8664 or 0xaa64)
    PeOther, // a PE file for another machine
};

// The kind of the file at path.
LibraryKind ExamineLibraryFile(const std::string& path);
// The same from the file's first bytes (at least the whole PE header when
// it is one; fewer bytes give Other).
LibraryKind ExamineLibraryBytes(const unsigned char* bytes, size_t size);
