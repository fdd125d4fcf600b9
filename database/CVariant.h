#pragma once
// A tagged value standing in for the automation variant: a variant-type code
// (VT_EMPTY, VT_NULL, VT_I2, ..., VT_ARRAY | VT_UI1) and the value of that
// type. The scalar members share eight zero-filled bytes, as the members of
// the automation variant share one union: a getter of the wrong width reads
// the bits of that member, not a converted number.
#include <cstdint>
#include <string>
#include <vector>

enum VARENUM : unsigned short {
    VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6,
    VT_DATE = 7, VT_BSTR = 8, VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11,
    VT_VARIANT = 12, VT_UNKNOWN = 13, VT_DECIMAL = 14, VT_I1 = 16, VT_UI1 = 17,
    VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21, VT_INT = 22, VT_UINT = 23,
    VT_VOID = 24, VT_HRESULT = 25, VT_PTR = 26, VT_SAFEARRAY = 27, VT_CARRAY = 28,
    VT_USERDEFINED = 29, VT_LPSTR = 30, VT_LPWSTR = 31, VT_RECORD = 36,
    VT_FILETIME = 64, VT_BLOB = 65, VT_STREAM = 66, VT_STORAGE = 67,
    VT_STREAMED_OBJECT = 68, VT_STORED_OBJECT = 69, VT_BLOB_OBJECT = 70, VT_CF = 71,
    VT_CLSID = 72,
    VT_ARRAY = 0x2000, VT_BYREF = 0x4000
};

class CVariant {
public:
    CVariant() = default;

    // Named constructors, one per variant type the engine produces or takes.
    static CVariant Null();
    static CVariant Short(int16_t v);                // VT_I2
    static CVariant Long(int32_t v);                 // VT_I4
    static CVariant Float(float v);                  // VT_R4
    static CVariant Double(double v);                // VT_R8
    static CVariant Currency(int64_t scaled);        // VT_CY, value * 10000
    static CVariant Date(double v);                  // VT_DATE
    static CVariant Text(std::string utf8);          // VT_BSTR
    static CVariant Bool(bool v);                    // VT_BOOL (-1 / 0)
    static CVariant Byte(uint8_t v);                 // VT_UI1
    static CVariant Bytes(std::vector<uint8_t> b);   // VT_ARRAY | VT_UI1
    static CVariant Bytes(const uint8_t* data, size_t size);
    // Any type code with zero-filled members (types the engine never makes).
    static CVariant Typed(unsigned short vt);

    unsigned short Type() const { return m_vt; }
    bool IsNull() const { return m_vt == VT_NULL; }
    bool IsEmpty() const { return m_vt == VT_EMPTY; }
    void Clear();

    // The union members, read whatever the type is (zero when never set).
    int16_t ShortVal() const;
    int32_t LongVal() const;
    float FloatVal() const;
    double DoubleVal() const;
    double DateVal() const { return DoubleVal(); }
    int64_t CurrencyVal() const;
    int16_t BoolVal() const { return ShortVal(); }
    uint8_t ByteVal() const { return m_raw[0]; }

    const std::string& TextVal() const { return m_text; }
    const std::vector<uint8_t>& BytesVal() const { return m_bytes; }
    std::vector<uint8_t>& BytesVal() { return m_bytes; }

    // The text form of the value by its type: "NULL", "%hd", "%d", "%e",
    // "%m %d %y" for dates, "TRUE"/"FALSE", "0x%02hX", "Array of VT_UI1", ...
    std::string ToString() const;

    // The standard constant name of a type code ("VT_I2"), empty when unknown.
    static std::string TypeName(unsigned short vt);

    bool operator==(const CVariant& o) const;

private:
    void SetRaw(const void* p, size_t n);

    unsigned short m_vt = VT_EMPTY;
    unsigned char m_raw[8] = {};
    std::string m_text;
    std::vector<uint8_t> m_bytes;
};
