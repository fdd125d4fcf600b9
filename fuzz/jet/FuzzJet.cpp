// libFuzzer target: open a database from bytes, list its tables, and read
// every value of every table. Any failure must be a CDaoException.
#include "database/CDaoException.h"
#include "database/CVariant.h"
#include "database/jet/CJetCursor.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetTable.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        auto db = CJetDatabase::FromBytes("fuzz.mdb", data, size);
        db->UserTableNames();
        for (const auto& entry : db->Tables()) {
            try {
                auto table = db->OpenTable(entry.name);
                CJetCursor cursor(*table);
                size_t rows = 0;
                for (cursor.MoveTo(0); !cursor.IsEOF() && rows < 100000; cursor.MoveNext(), ++rows)
                    for (size_t c = 0; c < table->Columns().size(); ++c) {
                        const CJetValue& v = cursor.Value(c);
                        (void)v;
                    }
                table->RowCount();
            } catch (const CDaoException&) {
            }
        }
    } catch (const CDaoException&) {
    }
    return 0;
}
