/*
 * Picks datasets by a comma-separated list of tokens. Parse brings each token to a normal form
 * once, so that Selects only has to compare strings. Selects also marks the tokens that matched,
 * and Unused reads those marks, so it means something only after the datasets have been offered to
 * Selects.
 */
#include "database/licel/CLicelChannelSelection.h"

#include "database/licel/LicelChannelName.h"

bool CLicelChannelSelection::Parse(const std::string& list, std::string& error)
{
    m_tokens.clear();
    size_t i = 0;
    // After the last token i becomes size + 1, which ends the loop; blank tokens, as in
    // "532.p,,BT3", are skipped.
    while (i <= list.size()) {
        size_t j = list.find(',', i);
        if (j == std::string::npos)
            j = list.size();
        const std::string t = LicelTrim(list.substr(i, j - i));
        i = j + 1;
        if (t.empty())
            continue;
        Token tok;
        tok.text = t;
        std::string body = t;
        const size_t colon = t.find(':');
        if (colon != std::string::npos) {
            const std::string kind = LicelLower(t.substr(colon + 1));
            if (kind == "an")
                tok.kind = 0;
            else if (kind == "pc")
                tok.kind = 1;
            else {
                error = "channel \"" + t + "\": the part after ':' must be an (analog) or pc (photon counting)";
                return false;
            }
            body = t.substr(0, colon);
        }
        tok.label = LicelNormalLabel(body);
        if (tok.label.empty()) {
            if (colon == std::string::npos && IsLicelDescriptor(body))
                tok.descriptor = LicelUpper(body);
            else {
                error = "channel \"" + t + "\" is neither a wavelength.polarisation (532.p, 1064.o, 355.s) "
                        "with an optional :an or :pc, nor a descriptor (BT0, BC3)";
                return false;
            }
        }
        m_tokens.push_back(tok);
    }
    return true;
}

bool CLicelChannelSelection::Selects(const LICEL_DATASET& d) const
{
    // No early return on a hit: with "532.p,532.p:an" an analog 532.p dataset has to mark both
    // tokens as used. Without tokens the result is false, so an empty selection must be recognised
    // through Empty().
    bool any = false;
    for (const Token& t : m_tokens) {
        bool hit;
        if (!t.descriptor.empty())
            hit = LicelUpper(d.descriptor) == t.descriptor;
        else
            hit = d.Label() == t.label && (t.kind < 0 || t.kind == (d.photonCounting ? 1 : 0));
        if (hit) {
            t.used = true;
            any = true;
        }
    }
    return any;
}

std::vector<std::string> CLicelChannelSelection::Unused() const
{
    std::vector<std::string> out;
    for (const Token& t : m_tokens)
        if (!t.used)
            out.push_back(t.text);
    return out;
}

