#pragma once
// The texts of stored raw fields in the record table, by DAO type.
#include <string>

// A single-precision value by the descriptor's decimals: 0 the value rounded
// (floor of value + 0.5) as "%d"; 1 to 6 that many decimals; 9 "%.2e";
// any other an empty text.
std::string FormatRawReal(double value, long decimals);
// A date value as "%04d-%02d-%02d" and its time of day as "%02d:%02d:%02d".
std::string FormatRawDate(double date);
std::string FormatRawTime(double date);
// A text field: the engine's "NULL" becomes empty.
std::string FormatRawText(const std::string& text);
