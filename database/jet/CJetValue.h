#pragma once
// One column value as the engine reads and writes it.
#include <cstdint>
#include <string>
#include <vector>

struct CJetValue {
    enum Kind { Null, Bool, Byte, Int, Long, Money, Float, Double, Date, Text, Binary, BigInt };
    Kind kind = Null;
    int64_t i = 0;             // Bool (0/1), Byte, Int, Long, Money (x 10000), BigInt
    double d = 0;              // Float, Double, Date
    std::string text;          // Text (UTF-8): text, memo, GUID, decimal
    std::vector<uint8_t> bytes;// Binary: binary, long binary

    static CJetValue MakeNull() { return {}; }
    static CJetValue MakeInt(Kind k, int64_t v) { CJetValue x; x.kind = k; x.i = v; return x; }
    static CJetValue MakeReal(Kind k, double v) { CJetValue x; x.kind = k; x.d = v; return x; }
    static CJetValue MakeText(std::string s) { CJetValue x; x.kind = Text; x.text = std::move(s); return x; }
    static CJetValue MakeBinary(std::vector<uint8_t> b) { CJetValue x; x.kind = Binary; x.bytes = std::move(b); return x; }
};
