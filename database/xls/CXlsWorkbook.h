#pragma once
// A hardened reader of Excel 97-2003 workbooks (compound document + BIFF8
// records). It reads every sheet's cells into memory once; it never reads
// outside a buffer, loops on a corrupt chain or allocates without bound, and
// reports any problem as a CDaoException naming the file.
#include "database/CDaoException.h"

#include <string>
#include <vector>

struct XlsCell {
    enum Kind { Empty, Number, Text, Boolean, Error };
    Kind kind = Empty;
    double number = 0;     // Number; Boolean as 0/1; Error code
    std::string text;      // Text (UTF-8)
};

struct XlsSheet {
    std::string name;                          // sheet name (UTF-8)
    std::vector<std::vector<XlsCell>> rows;    // rows[r][c] over the used rectangle: from the
                                               // first row and column holding a value (0, 0)
                                               // to the last; rows are padded to its width;
                                               // empty for a sheet without values
};

class CXlsWorkbook {
public:
    // Reads the workbook at path. Throws CDaoException on any failure.
    static CXlsWorkbook Open(const std::string& path);
    // Reads a workbook held in memory (fuzzing, tests); name is used in messages.
    static CXlsWorkbook FromBytes(const std::string& name, const unsigned char* data, size_t size);

    const std::vector<XlsSheet>& Sheets() const { return m_sheets; }

private:
    std::vector<XlsSheet> m_sheets;
};
