// libFuzzer target of the workbook reader: any input must either read or
// throw CDaoException; crashes, hangs, leaks and huge allocations are bugs.
#include "database/xls/CXlsWorkbook.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        CXlsWorkbook wb = CXlsWorkbook::FromBytes("fuzz.xls", data, size);
        size_t cells = 0;
        for (const XlsSheet& s : wb.Sheets())
            for (const auto& row : s.rows)
                cells += row.size();
        (void)cells;
    } catch (const CDaoException&) {
    }
    return 0;
}
