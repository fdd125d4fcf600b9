// Writes a few small databases with the engine, as seeds for the fuzzer:
// every column type, long values inline, on one page and chained.
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetTable.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-seeds FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    try {
        for (int variant = 0; variant < 3; ++variant) {
            std::string path = dir + "/seed" + std::to_string(variant) + ".mdb";
            std::remove(path.c_str());
            auto db = CJetDatabase::Create(path);
            std::vector<JetColumnSpec> cols = {
                {"T", JET_TEXT, 510, 0x02, 0x01}, {"L", JET_LONG, 4, 0x03, 0}, {"S", JET_INT, 2, 0x03, 0},
                {"F", JET_FLOAT, 4, 0x03, 0},     {"D", JET_DATETIME, 8, 0x03, 0}, {"B", JET_BOOL, 1, 0x03, 0},
                {"M", JET_MEMO, 0, 0x02, 0x01},   {"O", JET_OLE, 0, 0x02, 0},     {"Y", JET_BYTE, 1, 0x03, 0},
                {"C", JET_MONEY, 8, 0x03, 0},     {"G", JET_DOUBLE, 8, 0x03, 0}};
            auto table = db->CreateTable("Specific", cols);
            for (int r = 0; r < 3 + variant * 4; ++r) {
                std::vector<CJetValue> v(cols.size());
                v[0] = CJetValue::MakeText("row " + std::to_string(r));
                v[1] = CJetValue::MakeInt(CJetValue::Long, r);
                v[2] = CJetValue::MakeInt(CJetValue::Int, -r);
                v[3] = CJetValue::MakeReal(CJetValue::Float, r * 0.5);
                v[4] = CJetValue::MakeReal(CJetValue::Date, 40000 + r);
                v[5] = CJetValue::MakeInt(CJetValue::Bool, r % 2);
                v[6] = CJetValue::MakeText(std::string(size_t(r * 300 * (variant + 1)), 'm'));
                v[7] = CJetValue::MakeBinary(std::vector<uint8_t>(size_t(r * 1500 * variant), uint8_t(r)));
                v[8] = CJetValue::MakeInt(CJetValue::Byte, r);
                v[9] = CJetValue::MakeInt(CJetValue::Money, r * 12345);
                if (r % 3)
                    v[10] = CJetValue::MakeReal(CJetValue::Double, r / 3.0);
                table->AppendRow(v);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
