/*
 * Turns the text typed into a cell into a value in the parameter block and the text the cell then
 * shows. The caption picks the field, and the field's type picks the integer or real parser. The
 * block is written last, so an empty, unreadable or out-of-bounds entry leaves it as it was.
 * Nothing is kept between calls.
 */
#include "retrieval/RecordCellEdit.h"

#include "base/StrFormat.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Points into p, so callers can read or write through the result; null also serves as the test
// that a caption is not an integer field.
int32_t* IntField(const std::string& caption, _PARAM& p)
{
    if (caption == "RD1") return &p.RD1;
    if (caption == "RD2") return &p.RD2;
    if (caption == "RG1") return &p.RG1;
    if (caption == "RG2") return &p.RG2;
    if (caption == "RG3") return &p.RG3;
    if (caption == "PG") return &p.PG;
    return nullptr;
}

// Sets format only on a match; otherwise it returns null and leaves format untouched.
double* RealField(const std::string& caption, _PARAM& p, const char*& format)
{
    if (caption == "Nonlinear") { format = "%.06f"; return &p.Nonlinear; }
    if (caption == "Nonsync") { format = "%.02f"; return &p.Nonsync; }
    if (caption == "Sync") { format = "%.02f"; return &p.Sync; }
    if (caption == "CTau") { format = "%.03f"; return &p.CTau; }
    if (caption == "CLR") { format = "%.03f"; return &p.CLR; }
    return nullptr;
}

bool ChangesPreparation(const std::string& c)
{
    return c == "Base" || c == "RD1" || c == "RD2" || c == "RG1" || c == "RG2" || c == "RG3";
}

} // namespace

LEADING_NUMBER ReadLeadingReal(const std::string& text)
{
    LEADING_NUMBER n;
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // strtod also accepts "inf" and "nan" and overflows to infinity, hence the finiteness test.
    if (end == begin || !std::isfinite(v))
        return n;
    n.value = v;
    n.ok = true;
    // Exact only when the text is the number alone, without blanks.
    n.exact = *end == '\0' && !text.empty() && !std::isspace(static_cast<unsigned char>(text[0]));
    return n;
}

LEADING_NUMBER ReadLeadingInt(const std::string& text)
{
    LEADING_NUMBER n;
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so a stale ERANGE would reject a good
    // number.
    errno = 0;
    const long long v = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return n;
    n.value = static_cast<double>(v);
    n.ok = true;
    // "007" and "+7" read as 7 but do not show it: they are written anew.
    n.exact = *end == '\0' && text == StrFormat("%lld", v);
    return n;
}

std::string ExactRealText(double v)
{
    // Seventeen significant digits restore any finite double, so the loop ends by then; 0.1
    // already succeeds at precision 1.
    for (int precision = 1; precision <= 17; ++precision) {
        const std::string t = StrFormat("%.*g", precision, v);
        if (std::strtod(t.c_str(), nullptr) == v)
            return t;
    }
    return StrFormat("%.17g", v);
}

std::string RecordCellText(const std::string& caption, const _PARAM& block, double bckgr)
{
    // The field helpers need a mutable block, so they get a copy.
    _PARAM p = block;
    if (caption == "Base")
        return StrFormat("%.3f", bckgr - p.Background);
    if (int32_t* v = IntField(caption, p))
        return StrFormat("%d", *v);
    const char* format = nullptr;
    if (double* v = RealField(caption, p, format))
        return StrFormat(format, *v);
    return {};
}

RECORD_CELL_EDIT ApplyRecordCellEdit(const std::string& caption, const std::string& text, _PARAM& p,
                                     double bckgr, const std::string& previous)
{
    RECORD_CELL_EDIT r;
    r.text = text;
    const bool known = caption == "Base" || IntField(caption, p);
    const char* format = nullptr;
    if (!known && !RealField(caption, p, format))
        return r; // no rule: nothing stored, the text stays
    if (text.empty()) {
        r.text = RecordCellText(caption, p, bckgr);
        return r;
    }
    const bool integer = IntField(caption, p) != nullptr;
    const LEADING_NUMBER n = integer ? ReadLeadingInt(text) : ReadLeadingReal(text);
    if (!n.ok) {
        r.refused = true;
        r.text = previous.empty() ? RecordCellText(caption, p, bckgr) : previous;
        r.message = "\"" + text + "\" is not a number; " + caption + " keeps its value.";
        return r;
    }
    // An integer cell given "7.9" parses 7 and shows "7".
    if (!n.exact)
        r.text = integer ? StrFormat("%d", static_cast<int32_t>(n.value)) : ExactRealText(n.value);
    if (caption == "Base") {
        // Inverse of the displayed difference: with bckgr 10, a typed 2.5 stores 7.5, which shows
        // again as 2.500.
        p.Background = bckgr - n.value;
    } else if (int32_t* field = IntField(caption, p)) {
        const int32_t v = static_cast<int32_t>(n.value);
        // Each break is checked against the other's current value, so to move both above the old
        // RD2, RD2 must be edited first.
        const bool inBounds = caption == "RD1"   ? (p.Left <= v && v <= p.RD2)
                              : caption == "RD2" ? (p.RD1 <= v && v <= p.Right)
                                                 : true;
        if (!inBounds) {
            // Overwrites any text rewritten above; refused stays false and no message is given.
            r.text = StrFormat("%d", *field);
            return r;
        }
        *field = v;
    } else {
        *RealField(caption, p, format) = n.value;
    }
    r.stored = true;
    r.reprepare = ChangesPreparation(caption);
    return r;
}
