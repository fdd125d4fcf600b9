#pragma once
// The text forms of a Licel channel that the channel selection and the
// registration map accept: "532.p" (wavelength and polarisation letter),
// "532.p:an" / ":pc", and dataset descriptors such as "BT3".
#include <string>

std::string LicelUpper(std::string s);
std::string LicelLower(std::string s);
std::string LicelTrim(const std::string& s);
// "0532.P" -> "532.p": the label form of LICEL_DATASET::Label, or "" when
// text is not a wavelength, a period and a polarisation letter (o, p, s, l).
std::string LicelNormalLabel(const std::string& text);
// A dataset descriptor: two letters and up to four letters or digits
// ("BT0", "BC3", "BTA").
bool IsLicelDescriptor(const std::string& t);
