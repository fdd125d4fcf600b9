#pragma once
// printf-style formatting into std::string. The C library does the
// formatting, so "%.3e", "%04d" and friends give exactly the C texts.
#include <cstdarg>
#include <string>

std::string StrFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string StrFormatV(const char* fmt, va_list args);
