/*
 * Brings typed channel names to the one spelling that the channel selection and the registration
 * map compare, and tells labels from descriptors.
 */
#include "database/licel/LicelChannelName.h"

#include "base/StrFormat.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

std::string LicelUpper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string LicelTrim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

std::string LicelNormalLabel(const std::string& text)
{
    const size_t dot = text.rfind('.');
    // Exactly one character must follow the last period, and something must precede it; in
    // "532.5.p" the period before p is the one that counts.
    if (dot == std::string::npos || dot == 0 || dot + 2 != text.size())
        return {};
    const std::string num = text.substr(0, dot);
    char* end = nullptr;
    const double wl = std::strtod(num.c_str(), &end);
    // The whole number part must be consumed; !(wl > 0) also turns NaN away.
    if (!end || *end != '\0' || !(wl > 0) || !std::isfinite(wl))
        return {};
    const char pol = static_cast<char>(std::tolower(static_cast<unsigned char>(text[dot + 1])));
    if (pol != 'o' && pol != 'p' && pol != 's' && pol != 'l')
        return {};
    // This is the format of LICEL_DATASET::Label, and both must change together, or typed labels
    // no longer equal a dataset's.
    return StrFormat("%.6g.%c", wl, pol);
}

bool IsLicelDescriptor(const std::string& t)
{
    if (t.size() < 3 || t.size() > 6 || !std::isalpha(static_cast<unsigned char>(t[0])) ||
        !std::isalpha(static_cast<unsigned char>(t[1])))
        return false;
    return std::all_of(t.begin(), t.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && std::isalnum(static_cast<unsigned char>(c));
    });
}

std::string LicelLower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

