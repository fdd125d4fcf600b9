// orv-xls FILE
// Prints every table of an Excel 97-2003 workbook as the program sees it
// through the database layer in workbook mode, one JSON line per table:
//   {"table": "AB$", "columns": ["name", ...], "rows": [["text", ...], ...]}
// Each cell is the text GetString gives (numbers in the "%e" form, empty
// cells "NULL"). A file that cannot be read gives a message on stderr and
// exit status 1.
#include "database/CDaoException.h"
#include "database/CDaoFile.h"
#include "tools/orv-mdb/CJson.h"

#include <cstdio>
#include <string>
#include <vector>


int main(int argc, char** argv)
{
    const char* usage = "usage: orv-xls FILE\n       orv-xls --help\n";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "orv-xls: unknown option %s\n%s", a.c_str(), usage);
            return 2;
        }
    }
    if (argc != 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string path = argv[1];
    try {
        CDaoFile book(true);
        if (!book.OpenFile(path)) {
            std::fprintf(stderr, "orv-xls: cannot open %s for reading\n", path.c_str());
            return 1;
        }
        std::string out;
        const short nTables = book.GetTableCount();
        for (short t = 0; t < nTables; ++t) {
            CDaoTableDefInfo info;
            book.GetTableInfo(t, info);
            book.OpenTable(info.m_strName);
            std::vector<std::string> columns;
            for (short c = 0; c < book.GetFieldCount(); ++c) {
                CDaoFieldInfo f;
                book.GetFieldInfo(c, f);
                columns.push_back(f.m_strName);
            }
            out += "{\"table\": " + CJson::Quote(info.m_strName) + ", \"columns\": [";
            for (size_t c = 0; c < columns.size(); ++c)
                out += (c ? ", " : "") + CJson::Quote(columns[c]);
            out += "], \"rows\": [";
            if (book.GetRecordCount() > 0) {
                bool first = true;
                for (book.MoveFirst(); !book.IsEOF(); book.MoveNext()) {
                    out += first ? "[" : ", [";
                    first = false;
                    for (size_t c = 0; c < columns.size(); ++c)
                        out += (c ? ", " : "") + CJson::Quote(book.GetString(columns[c]));
                    out += "]";
                }
            }
            out += "]}\n";
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    } catch (const CDaoException& e) {
        std::fprintf(stderr, "orv-xls: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orv-xls: %s: %s\n", path.c_str(), e.what());
        return 1;
    }
}
