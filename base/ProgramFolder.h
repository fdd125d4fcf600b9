#pragma once
// The folder of the running executable. Every file the program reads or
// writes beside itself (settings, workbooks, results databases) is found
// from here, never from the current directory.
#include <string>

// The executable's folder, ending in '/'.
std::string GetProgramFolder();
// Tests run the dialog in a temporary folder; an empty text restores the
// executable's own folder.
void SetProgramFolderForTesting(const std::string& folder);
