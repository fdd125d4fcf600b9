/*
 * Stores a tagged value and renders it as text. The named constructors set the type code and then
 * fill one store: the eight raw bytes for scalars, the string for text, or the byte vector for
 * arrays. Getters copy bits out without looking at the code, so callers check the type first; the
 * text form and the comparison do depend on it.
 */
#include "database/CVariant.h"

#include "base/DateValue.h"
#include "base/StrFormat.h"

#include <cstdlib>
#include <cstring>

CVariant CVariant::Null() { CVariant v; v.m_vt = VT_NULL; return v; }
CVariant CVariant::Short(int16_t x) { CVariant v; v.m_vt = VT_I2; v.SetRaw(&x, 2); return v; }
CVariant CVariant::Long(int32_t x) { CVariant v; v.m_vt = VT_I4; v.SetRaw(&x, 4); return v; }
CVariant CVariant::Float(float x) { CVariant v; v.m_vt = VT_R4; v.SetRaw(&x, 4); return v; }
CVariant CVariant::Double(double x) { CVariant v; v.m_vt = VT_R8; v.SetRaw(&x, 8); return v; }
CVariant CVariant::Currency(int64_t x) { CVariant v; v.m_vt = VT_CY; v.SetRaw(&x, 8); return v; }
CVariant CVariant::Date(double x) { CVariant v; v.m_vt = VT_DATE; v.SetRaw(&x, 8); return v; }
CVariant CVariant::Text(std::string s) { CVariant v; v.m_vt = VT_BSTR; v.m_text = std::move(s); return v; }
// True is stored as -1, all sixteen bits set, as automation expects.
CVariant CVariant::Bool(bool b) { CVariant v; v.m_vt = VT_BOOL; int16_t x = b ? -1 : 0; v.SetRaw(&x, 2); return v; }
CVariant CVariant::Byte(uint8_t x) { CVariant v; v.m_vt = VT_UI1; v.SetRaw(&x, 1); return v; }
CVariant CVariant::Bytes(std::vector<uint8_t> b) { CVariant v; v.m_vt = VT_ARRAY | VT_UI1; v.m_bytes = std::move(b); return v; }
// Copies the range, so the caller keeps ownership of its buffer.
CVariant CVariant::Bytes(const uint8_t* data, size_t size) { return Bytes(std::vector<uint8_t>(data, data + size)); }

CVariant CVariant::Typed(unsigned short vt) { CVariant v; v.m_vt = vt; return v; }

// Accepts at most eight bytes. Zeroing first keeps the unused bytes defined, which wider getters
// and the comparison rely on.
void CVariant::SetRaw(const void* p, size_t n)
{
    std::memset(m_raw, 0, sizeof m_raw);
    std::memcpy(m_raw, p, n);
}

// Restores the default-constructed state, so a cleared value equals CVariant().
void CVariant::Clear()
{
    m_vt = VT_EMPTY;
    std::memset(m_raw, 0, sizeof m_raw);
    m_text.clear();
    m_bytes.clear();
}

int16_t CVariant::ShortVal() const { int16_t x; std::memcpy(&x, m_raw, 2); return x; }
// Copying avoids alignment and aliasing trouble. After Short(-1) this reads 65535 on a
// little-endian machine, because the upper two bytes are zero.
int32_t CVariant::LongVal() const { int32_t x; std::memcpy(&x, m_raw, 4); return x; }
float CVariant::FloatVal() const { float x; std::memcpy(&x, m_raw, 4); return x; }
double CVariant::DoubleVal() const { double x; std::memcpy(&x, m_raw, 8); return x; }
int64_t CVariant::CurrencyVal() const { int64_t x; std::memcpy(&x, m_raw, 8); return x; }

// Codes fall into three dense ranges, each with its own table offset: 17 reads mid[1], "VT_UI1".
// Codes in the gaps, such as VT_DECIMAL (14), give an empty text.
std::string CVariant::TypeName(unsigned short vt)
{
    static const char* const low[] = {"VT_EMPTY", "VT_NULL", "VT_I2", "VT_I4", "VT_R4", "VT_R8", "VT_CY",
                                      "VT_DATE", "VT_BSTR", "VT_DISPATCH", "VT_ERROR", "VT_BOOL", "VT_VARIANT",
                                      "VT_UNKNOWN"};
    static const char* const mid[] = {"VT_I1", "VT_UI1", "VT_UI2", "VT_UI4", "VT_I8", "VT_UI8", "VT_INT", "VT_UINT",
                                      "VT_VOID", "VT_HRESULT", "VT_PTR", "VT_SAFEARRAY", "VT_CARRAY",
                                      "VT_USERDEFINED", "VT_LPSTR", "VT_LPWSTR"};
    static const char* const high[] = {"VT_FILETIME", "VT_BLOB", "VT_STREAM", "VT_STORAGE", "VT_STREAMED_OBJECT",
                                       "VT_STORED_OBJECT", "VT_BLOB_OBJECT", "VT_CF", "VT_CLSID"};
    if (vt <= 13)
        return low[vt];
    if (vt >= 16 && vt <= 31)
        return mid[vt - 16];
    if (vt >= 64 && vt <= 72)
        return high[vt - 64];
    return {};
}

std::string CVariant::ToString() const
{
    // Flags are handled before the switch, whose cases match plain codes only. The mask strips
    // them: 0x2011 leaves 0x11, giving "Array of VT_UI1"; the elements are not printed.
    if (m_vt & (VT_ARRAY | VT_BYREF)) {
        std::string s;
        if (m_vt & VT_ARRAY)
            s = "Array of ";
        if (m_vt & VT_BYREF)
            s += "Pointer to ";
        return s + TypeName(m_vt & 0x0FFF);
    }
    switch (m_vt) {
    case VT_EMPTY: return {};
    case VT_NULL: return "NULL";
    case VT_I2: return StrFormat("%hd", ShortVal());
    case VT_I4: return StrFormat("%d", LongVal());
    case VT_R4: return StrFormat("%e", double(FloatVal()));
    case VT_R8: return StrFormat("%e", DoubleVal());
    case VT_CY: {
        // Plain decimal form with up to four decimals, as the default
        // locale's number format shows it.
        int64_t v = CurrencyVal();
        bool neg = v < 0;
        // Negating as unsigned also works for the smallest int64_t, whose magnitude does not fit
        // the signed type.
        uint64_t a = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
        // The sign is written separately so that -5000 becomes "-0.5"; the whole part alone would
        // lose it.
        std::string s = StrFormat("%s%llu", neg ? "-" : "", (unsigned long long)(a / 10000));
        unsigned frac = unsigned(a % 10000);
        if (frac) {
            // Padding to four digits keeps leading zeros: 500 gives "0500", trimmed to "05", hence
            // "0.05".
            std::string f = StrFormat("%04u", frac);
            while (!f.empty() && f.back() == '0')
                f.pop_back();
            s += "." + f;
        }
        return s;
    }
    case VT_DATE: {
        DateParts p = DateToParts(DateVal());
        // Adding 100 before the second remainder keeps a negative year within 0 to 99. The time of
        // day is not shown.
        return StrFormat("%02d %02d %02d", p.month, p.day, ((p.year % 100) + 100) % 100);
    }
    case VT_BSTR: return m_text;
    case VT_BOOL: return ShortVal() != 0 ? "TRUE" : "FALSE";
    case VT_UI1: return StrFormat("0x%02hX", (unsigned short)ByteVal());
    case VT_DISPATCH: case VT_ERROR: case VT_VARIANT: case VT_UNKNOWN:
        return TypeName(m_vt);
    default:
        // VT_UI1 lies in the first range but was handled above by value; the other codes here show
        // only their type name.
        if ((m_vt >= 16 && m_vt <= 31) || (m_vt >= 64 && m_vt <= 72))
            return TypeName(m_vt);
        return {};
    }
}

// Compares bits, not numbers: Short(1) differs from Long(1), 0.0 differs from -0.0, and two Null()
// values are equal.
bool CVariant::operator==(const CVariant& o) const
{
    return m_vt == o.m_vt && std::memcmp(m_raw, o.m_raw, sizeof m_raw) == 0 && m_text == o.m_text && m_bytes == o.m_bytes;
}
