/*
 * Runs the RC4 key schedule in the constructor and generates the keystream in Apply, whose state
 * carries over between calls, so restarting the stream takes a fresh object.
 */
#include "database/jet/CJetRc4.h"

#include <utility>

CJetRc4::CJetRc4(const uint8_t* key, size_t keyLength)
{
    for (int i = 0; i < 256; ++i)
        m_s[i] = uint8_t(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = uint8_t(j + m_s[i] + key[i % keyLength]);
        std::swap(m_s[i], m_s[j]);
    }
}

void CJetRc4::Apply(uint8_t* data, size_t length)
{
    for (size_t k = 0; k < length; ++k) {
        m_i = uint8_t(m_i + 1);
        m_j = uint8_t(m_j + m_s[m_i]);
        std::swap(m_s[m_i], m_s[m_j]);
        data[k] ^= m_s[uint8_t(m_s[m_i] + m_s[m_j])];
    }
}
