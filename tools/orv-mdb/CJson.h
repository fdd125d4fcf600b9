#pragma once
// A small JSON value with a strict parser and a writer of the text forms
// the export uses. Enough for schema files and row lines.
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class CJson {
public:
    enum Kind { Null, Bool, Number, String, Array, Object };

    static CJson Parse(const std::string& text);   // throws std::runtime_error

    Kind kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;                           // String; Number: its literal
    std::vector<CJson> items;                   // Array
    std::vector<std::pair<std::string, CJson>> members;   // Object, in order

    const CJson* Find(const std::string& key) const;

    static std::string Quote(const std::string& utf8);
    static std::string Base64(const std::vector<uint8_t>& bytes);
    static std::vector<uint8_t> FromBase64(const std::string& text);   // throws on bad input
};
