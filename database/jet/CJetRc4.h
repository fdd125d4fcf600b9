#pragma once
// The RC4 stream cipher, which Jet uses to mask the header region and, in
// encrypted files, every page but the first. Being an XOR stream, the same
// call masks and unmasks.
#include <cstddef>
#include <cstdint>

class CJetRc4 {
public:
    CJetRc4(const uint8_t* key, size_t keyLength);
    void Apply(uint8_t* data, size_t length);

private:
    uint8_t m_s[256];
    uint8_t m_i = 0, m_j = 0;
};
