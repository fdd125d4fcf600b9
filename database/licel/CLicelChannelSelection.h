#pragma once
#include "database/licel/LicelFile.h"

#include <string>
#include <vector>

// Which datasets become records. An empty selection takes every active
// dataset. Tokens, compared ignoring case:
//   "532.p"      every dataset of that wavelength and polarisation
//   "532.p:an"   only its analog dataset ("pc": photon counting)
//   "BT3"        the dataset of that descriptor
class CLicelChannelSelection {
public:
    // Parses a comma-separated list; false and a message for a bad token.
    bool Parse(const std::string& list, std::string& error);
    bool Empty() const { return m_tokens.empty(); }
    bool Selects(const LICEL_DATASET& d) const;
    // Tokens that selected nothing so far (for a warning at the end).
    std::vector<std::string> Unused() const;

private:
    struct Token {
        std::string text;
        std::string label;       // "532.p" or ""
        std::string descriptor;  // "BT3" or ""
        int kind = -1;           // -1 any, 0 analog, 1 photon counting
        mutable bool used = false;
    };
    std::vector<Token> m_tokens;
};

