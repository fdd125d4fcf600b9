/*
 * Turns stored field values into table texts, with RecordCellText choosing the conversion by
 * column type. Reals, dates and times are written into small stack buffers that become a QString
 * in one step. Values that do not fit the buffer or the fixed digit positions go to the FormatRaw
 * functions instead.
 */
#include "ui/RecordTableText.h"

#include "base/DateValue.h"
#include "database/CDaoFile.h"
#include "database/RawCellText.h"

#include <charconv>
#include <cmath>

namespace {

// Two decimal digits of 0 ... 99 at p.
void PutTwo(char* p, int v)
{
    // Callers check the range first: 7 gives "07", but 100 would give ':' as its first character.
    p[0] = char('0' + v / 10);
    p[1] = char('0' + v % 10);
}

} // namespace

QString RecordRealText(double value, long decimals)
{
    // Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
    if (decimals == 0)
        return QString::number(static_cast<int>(std::floor(value + 0.5)));
    // std::to_chars with a precision writes what printf's "%.*f" and "%.*e"
    // write in the C locale: exact values, ties to even, "nan" and "inf".
    char buf[64];
    std::to_chars_result r{buf, std::errc::value_too_large};
    if (decimals >= 1 && decimals <= 6)
        r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, int(decimals));
    else if (decimals == 9)
        r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 2);
    else
        return QString();
    // A finite single-precision value needs at most 47 characters (sign, 39 digits, point, 6
    // decimals), so only larger doubles get here.
    if (r.ec != std::errc()) // longer than the buffer: left to printf
        return QString::fromStdString(FormatRawReal(value, decimals));
    return QString::fromLatin1(buf, r.ptr - buf);
}

QString RecordDateText(double date)
{
    const DateParts d = DateToParts(date);
    // Tests only that the digits fit their places, not that the date exists.
    if (d.year < 0 || d.year > 9999 || d.month < 0 || d.month > 99 || d.day < 0 || d.day > 99)
        return QString::fromStdString(FormatRawDate(date));
    // Exactly the ten characters, with no terminator; the length is passed to fromLatin1 instead.
    char b[10];
    PutTwo(b, d.year / 100);
    PutTwo(b + 2, d.year % 100);
    b[4] = b[7] = '-';
    PutTwo(b + 5, d.month);
    PutTwo(b + 8, d.day);
    return QString::fromLatin1(b, 10);
}

QString RecordTimeText(double date)
{
    const DateParts d = DateToParts(date);
    if (d.hour < 0 || d.hour > 99 || d.minute < 0 || d.minute > 99 || d.second < 0 || d.second > 99)
        return QString::fromStdString(FormatRawTime(date));
    char b[8];
    PutTwo(b, d.hour);
    b[2] = b[5] = ':';
    PutTwo(b + 3, d.minute);
    PutTwo(b + 6, d.second);
    return QString::fromLatin1(b, 8);
}

QString RecordNumberText(long number)
{
    // The longest 64-bit number takes 20 characters with its sign, so the conversion cannot run
    // out of room and r.ec needs no test.
    char b[24];
    const std::to_chars_result r = std::to_chars(b, b + sizeof b, number);
    return QString::fromLatin1(b, r.ptr - b);
}

QString RecordCellText(const CVariant& value, short type, long decimals)
{
    switch (type) {
    case dbBoolean: {
        // Built once, so all Boolean cells share the characters of these two strings.
        static const QString yes = QStringLiteral("TRUE"), no = QStringLiteral("FALSE");
        // Any nonzero value counts as TRUE, and a null as FALSE.
        return value.BoolVal() != 0 && !value.IsNull() ? yes : no;
    }
    case dbInteger:
        return QString::number(value.ShortVal());
    case dbLong:
        return QString::number(value.LongVal());
    case dbSingle:
        return RecordRealText(value.FloatVal(), decimals);
    case dbDate:
        return RecordDateText(value.DateVal());
    case dbTime:
        return RecordTimeText(value.DateVal());
    case dbText:
    case dbMemo: {
        // A stored text straight from the value, without the two copies of
        // its bytes that ToString and FormatRawText make.
        if (value.Type() == VT_BSTR) {
            const std::string& t = value.TextVal();
            // A stored text that is exactly "NULL" shows as an empty cell; other texts are read as
            // UTF-8.
            return t == "NULL" ? QString() : QString::fromUtf8(t.data(), qsizetype(t.size()));
        }
        return QString::fromStdString(FormatRawText(value.ToString()));
    }
    default:
        return QString();
    }
}
