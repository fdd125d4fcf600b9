#include "database/jet/CJetHeader.h"

#include "database/CDaoException.h"
#include "database/jet/CJetBytes.h"
#include "database/jet/CJetRc4.h"

#include <array>
#include <cmath>
#include <cstring>

JetFormat JetFormat::Jet4()
{
    return JetFormat{};
}

JetFormat JetFormat::Jet3()
{
    // The defaults of JetFormat are the Jet 4 layout; a field that differs in Jet 3 must be set
    // here, or Jet 3 pages are read at Jet 4 offsets.
    JetFormat f;
    f.version = 0;
    f.jet3 = true;
    f.pageSize = 2048;
    f.dataRowCount = 8;
    f.dataRowTable = 10;
    f.tdNumRows = 12;
    f.tdAutoNumber = 16;
    f.tdTableType = 20;
    f.tdMaxCols = 21;
    f.tdNumVarCols = 23;
    f.tdNumCols = 25;
    f.tdNumIdx = 27;
    f.tdNumRealIdx = 31;
    f.tdOwnedMap = 35;
    f.tdFreeMap = 39;
    f.tdVarStart = 43;
    f.idxStatSize = 8;
    f.colDescSize = 18;
    f.physIdxSize = 39;
    f.logIdxSize = 20;
    f.cdType = 0;
    f.cdNumber = 1;
    f.cdVarIndex = 3;
    f.cdFlags = 13;
    f.cdFixedOffset = 14;
    f.cdLength = 16;
    f.cdPrecision = 11;
    f.cdScale = 12;
    f.cdExtFlags = 0;   // none in Jet 3
    f.lvalSingleMax = 2032;
    f.lvalChainData = 2028;
    return f;
}

void CJetHeader::Mask(uint8_t* page, bool jet3)
{
    // The key is fixed, and so is its key stream: it is made once.
    static const std::array<uint8_t, 128> stream = [] {
        static const uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
        std::array<uint8_t, 128> s {};
        CJetRc4 rc4(key, 4);
        rc4.Apply(s.data(), s.size());
        return s;
    }();
    const size_t n = jet3 ? 126 : 128;
    for (size_t k = 0; k < n; ++k)
        page[0x18 + k] ^= stream[k];
}

CJetHeader CJetHeader::Parse(const std::string& name, const std::vector<uint8_t>& head, uint64_t fileSize)
{
    auto fail = [&](const std::string& what) -> CDaoException {
        return CDaoException("'" + name + "': " + what);
    };
    if (head.size() < 0x100 || head[0] != 0x00)
        throw fail("not an Access database");
    std::string engine(reinterpret_cast<const char*>(&head[4]), 16);
    engine = engine.c_str();
    if (engine != "Standard Jet DB" && engine != "Standard ACE DB")
        throw fail("not an Access database");
    CJetHeader h;
    h.m_engine = engine;
    int version = head[0x14];
    if (version == 0)
        h.m_format = JetFormat::Jet3();
    else if (version >= 1 && version <= 6)
        h.m_format = JetFormat::Jet4();
    else
        throw fail("unknown database format version " + std::to_string(version));
    h.m_format.version = version;
    if (fileSize < uint64_t(h.m_format.pageSize) * 3)
        throw fail("the file is too short to be an Access database (" + std::to_string(fileSize) + " bytes)");
    // Only the first 256 bytes are read below (the masked region ends at
    // 0x98); head holds at least that many, checked above.
    uint8_t plain[0x100];
    std::memcpy(plain, head.data(), sizeof plain);
    Mask(plain, h.m_format.jet3);
    h.m_codePage = JetU16(plain, 0x3C);
    h.m_dbKey = JetU32(plain, 0x3E);
    if (!h.m_format.jet3) {
        double d;
        std::memcpy(&d, &plain[0x72], 8);
        h.m_creationDate = std::isfinite(d) ? d : 0;
    }
    return h;
}

std::vector<uint8_t> CJetHeader::BuildJet4(double creationDate)
{
    std::vector<uint8_t> p(4096, 0);
    p[0] = 0x00;
    p[1] = 0x01;
    // The byte after these 15 stays zero and ends the name when Parse reads it.
    std::memcpy(&p[4], "Standard Jet DB", 15);
    p[0x14] = 0x01;
    static const uint8_t fixed[24] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                      0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
    std::memcpy(&p[0x18], fixed, 24);
    JetPutU16(p.data(), 0x3C, 1252);
    JetPutU32(p.data(), 0x3E, 0);
    // Empty password: the stored bytes equal the mask derived from the date.
    int32_t seed = int32_t(std::trunc(creationDate));
    // Ten copies of the whole day number fill 0x42 to 0x69, just short of the next field. A date
    // of 45000.75 gives 45000 in each.
    for (int k = 0; k < 10; ++k)
        JetPutU32(p.data(), 0x42 + 4 * k, uint32_t(seed));
    JetPutU32(p.data(), 0x6A, 0x21AA);
    JetPutU16(p.data(), 0x6E, 0x0409);    // general sort order, legacy version
    std::memcpy(&p[0x72], &creationDate, 8);
    // Fields between 0x18 and 0x97 must be in place by now; a later write there would be stored
    // plain and come out garbled in Parse.
    Mask(p.data(), false);
    // Outside the masked region, as every Jet 4 file carries it.
    JetPutU32(p.data(), 0x98, 0x0654);
    std::memcpy(&p[0x9C], "4.0", 4);
    // The closing 256 cells.
    JetPutU16(p.data(), 0xE00, 0x0100);
    // Each cell has two bytes and the last ends at 0xE00 + 511 = 0xFFF, the final byte of the
    // page.
    for (int k = 1; k < 256; ++k) {
        p[0xE00 + 2 * k] = 0x00;
        p[0xE00 + 2 * k + 1] = 0x01;
    }
    return p;
}
