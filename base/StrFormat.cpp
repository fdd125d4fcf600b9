/*
 * Formats into a small stack buffer first and repeats the work in a string of the needed size only
 * when the text does not fit.
 */
#include "base/StrFormat.h"

#include <cstdio>

std::string StrFormatV(const char* fmt, va_list args)
{
    char small[256];
    va_list copy;
    // vsnprintf uses up the list it is given, so the first pass takes a copy and leaves args for
    // the second.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string StrFormat(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string s = StrFormatV(fmt, args);
    va_end(args);
    return s;
}
