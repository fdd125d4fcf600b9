// Text forms and union behaviour of the variant stand-in.
#include "database/CVariant.h"

#include "base/DateValue.h"

#include <gtest/gtest.h>

TEST(CVariant, TextFormsByType)
{
    struct Case { CVariant v; const char* text; };
    // Currency counts ten-thousandths: 35000 gives "3.5" and 20000 gives "2", with trailing zeros
    // and a bare point dropped. Dates come out as month, day and two-digit year. An empty variant
    // has no text, while a null one gives the word "NULL".
    const Case cases[] = {
        {CVariant(), ""},
        {CVariant::Null(), "NULL"},
        {CVariant::Short(-12), "-12"},
        {CVariant::Long(2000000000), "2000000000"},
        {CVariant::Float(0.1f), "1.000000e-01"},
        {CVariant::Double(-1234.5), "-1.234500e+03"},
        {CVariant::Currency(35000), "3.5"},
        {CVariant::Currency(-12345678), "-1234.5678"},
        {CVariant::Currency(20000), "2"},
        {CVariant::Date(DateFromParts({2010, 4, 15, 14, 30, 5})), "04 15 10"},
        {CVariant::Date(DateFromParts({1999, 12, 31, 0, 0, 0})), "12 31 99"},
        {CVariant::Text("text"), "text"},
        {CVariant::Bool(true), "TRUE"},
        {CVariant::Bool(false), "FALSE"},
        {CVariant::Byte(0x0A), "0x0A"},
        {CVariant::Bytes({1, 2, 3}), "Array of VT_UI1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.v.ToString(), c.text) << "type " << c.v.Type();
}

TEST(CVariant, TypeNamesAndFlags)
{
    EXPECT_EQ(CVariant::TypeName(VT_DISPATCH), "VT_DISPATCH");
    EXPECT_EQ(CVariant::TypeName(VT_ERROR), "VT_ERROR");
    EXPECT_EQ(CVariant::TypeName(VT_VARIANT), "VT_VARIANT");
    EXPECT_EQ(CVariant::TypeName(VT_UNKNOWN), "VT_UNKNOWN");
    EXPECT_EQ(CVariant::TypeName(VT_I1), "VT_I1");
    EXPECT_EQ(CVariant::TypeName(VT_UI2), "VT_UI2");
    EXPECT_EQ(CVariant::TypeName(VT_LPWSTR), "VT_LPWSTR");
    EXPECT_EQ(CVariant::TypeName(VT_FILETIME), "VT_FILETIME");
    EXPECT_EQ(CVariant::TypeName(VT_CLSID), "VT_CLSID");
    // A type without a name gives an empty text, not an error.
    EXPECT_EQ(CVariant::TypeName(VT_DECIMAL), "");
    EXPECT_EQ(CVariant::TypeName(VT_RECORD), "");
    EXPECT_EQ(CVariant::TypeName(73), "");
    struct Case { unsigned short vt; const char* text; };
    // Flags become prefixes before the base type's name, array ahead of pointer. A base without a
    // name leaves the bare prefix with its trailing space. VT_EMPTY is named under the array flag,
    // although a plain empty variant prints nothing.
    const Case cases[] = {
        {VT_DISPATCH, "VT_DISPATCH"}, {VT_ERROR, "VT_ERROR"}, {VT_VARIANT, "VT_VARIANT"},
        {VT_UNKNOWN, "VT_UNKNOWN"}, {VT_I1, "VT_I1"}, {VT_UI4, "VT_UI4"}, {VT_CLSID, "VT_CLSID"},
        {VT_DECIMAL, ""}, {VT_RECORD, ""}, {100, ""},
        {VT_ARRAY | VT_I2, "Array of VT_I2"}, {VT_BYREF | VT_I4, "Pointer to VT_I4"},
        {VT_ARRAY | VT_BYREF | VT_BSTR, "Array of Pointer to VT_BSTR"}, {VT_ARRAY | VT_DECIMAL, "Array of "},
        {VT_ARRAY | VT_EMPTY, "Array of VT_EMPTY"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CVariant::Typed(c.vt).ToString(), c.text) << "type " << c.vt;
}

TEST(CVariant, ScalarMembersShareZeroFilledBytes)
{
    // A getter of the wrong width reads the bits of that member.
    CVariant l = CVariant::Long(0x12345678);
    // The short shares the low 16 bits of the long on a little-endian machine.
    EXPECT_EQ(l.ShortVal(), 0x5678);
    CVariant s = CVariant::Short(-1);
    // The short fills two bytes and the rest stay zero, so the result is 65535; there is no sign
    // extension to -1.
    EXPECT_EQ(s.LongVal(), 0xFFFF);
    CVariant n = CVariant::Null();
    EXPECT_EQ(n.ShortVal(), 0);
    EXPECT_EQ(n.LongVal(), 0);
    EXPECT_EQ(n.FloatVal(), 0.0f);
    EXPECT_EQ(n.DoubleVal(), 0.0);
    // True is stored with all 16 bits set, so code must compare the short with 0, not with 1.
    EXPECT_EQ(CVariant::Bool(true).ShortVal(), -1);
}
