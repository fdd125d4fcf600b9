#pragma once
// The one exception type of the database layer: every failure of the Jet
// engine or the workbook reader (bad file, missing table or column, locked
// file, corrupt page) throws it with a text that names the file and what is
// wrong. The GUI catches it at the command boundary and shows the text.
#include <stdexcept>
#include <string>

class CDaoException : public std::runtime_error {
public:
    explicit CDaoException(const std::string& message) : std::runtime_error(message) {}
    std::string GetErrorMessage() const { return what(); }
};
