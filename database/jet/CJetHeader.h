#pragma once
// The header page: which format the file is (Jet 3, Jet 4, ACE), its page
// size and layout constants, the text code page, the database key of
// encrypted files, the creation date. Builds the header page of a new Jet 4
// file as well.
#include <cstdint>
#include <string>
#include <vector>

// Layout constants that differ between Jet 3 and Jet 4 (ACE uses Jet 4's).
struct JetFormat {
    int version = 1;             // header byte 0x14: 0 Jet 3, 1 Jet 4, 2+ ACE
    bool jet3 = false;
    uint32_t pageSize = 4096;
    uint32_t dataRowCount = 12;  // offset of the row count on a data page
    uint32_t dataRowTable = 14;  // first entry of the row offset table
    // table definition
    uint32_t tdNumRows = 16, tdAutoNumber = 20, tdTableType = 40, tdMaxCols = 41,
             tdNumVarCols = 43, tdNumCols = 45, tdNumIdx = 47, tdNumRealIdx = 51,
             tdOwnedMap = 55, tdFreeMap = 59, tdVarStart = 63;
    uint32_t idxStatSize = 12, colDescSize = 25, physIdxSize = 52, logIdxSize = 28;
    // column descriptor
    uint32_t cdType = 0, cdNumber = 5, cdVarIndex = 7, cdFlags = 15, cdFixedOffset = 21,
             cdLength = 23, cdPrecision = 11, cdScale = 12, cdExtFlags = 16;
    // long values: largest single-row value and the data bytes of a chain row
    uint32_t lvalSingleMax = 4076, lvalChainData = 4072;

    static JetFormat Jet4();
    static JetFormat Jet3();
};

class CJetHeader {
public:
    // Decodes the first page's bytes; name is used in messages. Throws
    // CDaoException for anything that is not a Jet database we can read.
    static CJetHeader Parse(const std::string& name, const std::vector<uint8_t>& head, uint64_t fileSize);

    // The header page of a new Jet 4 database (general sort order, code page
    // 1252, no password) created at the given date value.
    static std::vector<uint8_t> BuildJet4(double creationDate);

    const JetFormat& Format() const { return m_format; }
    uint16_t CodePage() const { return m_codePage; }
    uint32_t DatabaseKey() const { return m_dbKey; }
    double CreationDate() const { return m_creationDate; }
    const std::string& EngineName() const { return m_engine; }

    // Masks or unmasks the header region in place (the same operation).
    static void Mask(uint8_t* page, bool jet3);

private:
    JetFormat m_format;
    uint16_t m_codePage = 1252;
    uint32_t m_dbKey = 0;
    double m_creationDate = 0;
    std::string m_engine;
};
