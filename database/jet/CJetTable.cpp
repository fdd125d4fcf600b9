/*
 * Reads rows of one Jet table and turns their bytes into values, and appends new rows. Reading is
 * lazy: RowAt and RowCount pull data pages through ScanNextPage, which grows a cached list of row
 * positions; Read then splits one row into field slices and Decode converts a slice by its column
 * type. AppendRow runs the other way: encode the values, plan and reserve pages, write long
 * values, stage index leaves in memory, then make the row reachable and update the counters. Both
 * directions share the cached page and row lists, so an append must leave them as a full scan
 * would.
 */
#include "database/jet/CJetTable.h"

#include "database/CDaoException.h"
#include "database/jet/CJetBytes.h"
#include "database/jet/CJetDataPage.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetIndexLeaf.h"
#include "database/jet/CJetLongValue.h"
#include "database/jet/CJetTextCodec.h"
#include "database/jet/CJetUsageMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <strings.h>

namespace {

constexpr uint32_t kMaxRowJet4 = 4060;    // largest row a Jet 4 page takes with its slot
constexpr uint32_t kInlineLimit = 64;     // long values up to this size stay in the row

// Prints the stored byte layout: the first three fields are little-endian numbers, so they go
// through JetU32 and JetU16, while the last eight bytes print in storage order. ParseGuid is the
// inverse, so text from here can be written back unchanged.
std::string GuidText(const uint8_t* b)
{
    char s[40];
    std::snprintf(s, sizeof s, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", JetU32(b, 0), JetU16(b, 4),
                  JetU16(b, 6), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return s;
}

// Collects the hex digits and skips braces and hyphens wherever they stand, so the form without
// punctuation is accepted too. Any other character, or a digit count other than 32, returns false
// with out untouched. For example "{00112233-4455-6677-8899-AABBCCDDEEFF}" is stored as 33 22 11
// 00 55 44 77 66 88 99 AA BB CC DD EE FF.
bool ParseGuid(const std::string& text, uint8_t out[16])
{
    std::string hex;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += c;
        else if (c != '{' && c != '}' && c != '-')
            return false;
    if (hex.size() != 32)
        return false;
    uint8_t raw[16];
    for (int i = 0; i < 16; ++i)
        raw[i] = uint8_t(std::strtoul(hex.substr(size_t(2 * i), 2).c_str(), nullptr, 16));
    // first three fields little-endian, the rest as written
    out[0] = raw[3]; out[1] = raw[2]; out[2] = raw[1]; out[3] = raw[0];
    out[4] = raw[5]; out[5] = raw[4];
    out[6] = raw[7]; out[7] = raw[6];
    std::memcpy(out + 8, raw + 8, 8);
    return true;
}

// Formats a 17-byte numeric: the top bit of byte 0 is the sign, and the next 16 bytes are four
// 32-bit words, most significant word first. The result is text, because the 128-bit magnitude can
// exceed what a double or a 64-bit integer holds exactly.
std::string NumericText(const uint8_t* b, int scale)
{
    unsigned __int128 v = 0;
    for (int w = 0; w < 4; ++w)
        v = (v << 32) | JetU32(b, size_t(1 + 4 * w));
    std::string digits;
    // The test comes after the body so that a zero value still yields the digit "0".
    do {
        digits.insert(digits.begin(), char('0' + int(v % 10)));
        v /= 10;
    } while (v);
    if (scale > 0) {
        // Pads until at least one digit stands before the point. With scale 2, 12345 becomes
        // "123.45", and 5 is first padded to "005" and then becomes "0.05".
        while (digits.size() <= size_t(scale))
            digits.insert(digits.begin(), '0');
        digits.insert(digits.end() - scale, '.');
    }
    if (b[0] & 0x80)
        digits.insert(digits.begin(), '-');
    return digits;
}

} // namespace

// Loads only the definition. Data pages are not visited until a row or the row count is asked for,
// so opening a large table stays cheap.
CJetTable::CJetTable(CJetDatabase& db, uint32_t tdefPage, std::string name)
    : m_db(db), m_name(std::move(name))
{
    m_def = CJetTableDef::Load(db.File(), db.Format(), db.CodePage(), tdefPage, m_name);
}

int CJetTable::FindColumn(const std::string& name) const
{
    for (size_t i = 0; i < m_def.columns.size(); ++i)
        if (strcasecmp(m_def.columns[i].name.c_str(), name.c_str()) == 0)
            return int(i);
    return -1;
}

std::string CJetTable::Where(uint32_t page) const
{
    return "'" + m_db.Name() + "': table '" + m_name + "', page " + std::to_string(page);
}

// Fetches the table's page numbers from its usage map once. The flag is separate from the list
// because a table without data pages has an empty list that is nevertheless loaded; it is set
// last, so a throw while reading the map lets the next call try again.
void CJetTable::LoadPageList()
{
    if (m_pagesLoaded)
        return;
    if (m_def.ownedMap != 0) {
        CJetUsageMap map(m_db.File(), m_db.Format(), m_def.ownedMap, "table '" + m_name + "'");
        m_dataPages = map.Pages();
    }
    m_pagesLoaded = true;
}

// Visits one more data page and adds its live rows to m_rows; false means every page has been
// visited. A page that yields no rows still returns true, so callers must loop on their own
// condition rather than expect a new row from each call.
bool CJetTable::ScanNextPage()
{
    LoadPageList();
    if (m_scanned >= m_dataPages.size())
        return false;
    const JetFormat& fmt = m_db.Format();
    uint32_t pageNo = m_dataPages[m_scanned++];
    JetPagePtr page = m_db.File().Page(pageNo);
    // A table is identified by the first page of its definition, and each data page names that
    // page as its owner. The check stops a damaged usage map from feeding another table's rows
    // into this one.
    if (!CJetDataPage::IsDataPage(*page) || CJetDataPage::Owner(*page) != m_def.pages.front())
        throw CDaoException("'" + m_db.Name() + "': page " + std::to_string(pageNo) + " is not a data page of table '" +
                            m_name + "'");
    std::string where = Where(pageNo);
    uint32_t n = CJetDataPage::RowCount(*page, fmt, where);
    for (uint32_t i = 0; i < n; ++i) {
        JetRowSlot s = CJetDataPage::Row(*page, fmt, i, where);
        if (s.deleted)
            continue;
        if (!s.lookup) {
            m_rows.push_back({pageNo, uint16_t(i)});
            continue;
        }
        // A relocated row: the slot holds row number and page of the real row.
        if (s.Size() < 4)
            throw CDaoException(where + ": relocated row " + std::to_string(i) + " has no pointer");
        uint8_t targetRow = (*page)[s.start];
        // The four-byte pointer is the row number in the first byte and the page number in the
        // next three. The page is checked against the file size before it is read.
        uint32_t targetPage = JetU24(page->data(), s.start + 1);
        if (targetPage >= m_db.File().PageCount())
            throw CDaoException(where + ": relocated row " + std::to_string(i) + " points to page " +
                                std::to_string(targetPage) + ", past the end of the file");
        JetPagePtr target = m_db.File().Page(targetPage);
        if (!CJetDataPage::IsDataPage(*target) || CJetDataPage::Owner(*target) != m_def.pages.front())
            throw CDaoException("'" + m_db.Name() + "': page " + std::to_string(targetPage) +
                                " is not a data page of table '" + m_name + "'");
        JetRowSlot t = CJetDataPage::Row(*target, fmt, targetRow, Where(targetPage));
        // Only one hop is followed, so a damaged file cannot send the scan round a loop. A target
        // slot marked deleted is still accepted: the scan of the target's own page skips such a
        // slot, so the row is listed once, in the place of its home slot.
        if (t.lookup && !t.deleted)
            throw CDaoException(where + ": relocated row " + std::to_string(i) + " points to another pointer");
        m_rows.push_back({targetPage, targetRow});
    }
    return true;
}

// Scans just far enough to know row i, so reading the first rows of a large table touches few
// pages. Positions already found are answered from m_rows without visiting their pages again.
bool CJetTable::RowAt(size_t i, JetRowRef& ref)
{
    while (m_rows.size() <= i)
        if (!ScanNextPage())
            return false;
    ref = m_rows[i];
    return true;
}

size_t CJetTable::RowCount()
{
    while (ScanNextPage()) {
    }
    return m_rows.size();
}

// The page is kept in out because the field slices point into its buffer; dropping out.page while
// using out.fields would leave them dangling.
void CJetTable::Read(const JetRowRef& ref, RowData& out)
{
    const JetFormat& fmt = m_db.Format();
    out.page = m_db.File().Page(ref.page);
    std::string where = Where(ref.page) + ", row " + std::to_string(ref.row);
    JetRowSlot s = CJetDataPage::Row(*out.page, fmt, ref.row, where);
    CJetRowCodec::Crack(fmt, m_def, out.page->data() + s.start, s.Size(), out.fields, where);
}

// Converts one field slice to a value. ref serves only to name the place in error messages. The
// size needed by the type is checked before any byte is read, since a slice from a damaged row may
// be shorter than its type.
CJetValue CJetTable::Decode(size_t column, const JetFieldSlice& f, const JetRowRef& ref)
{
    const JetColumn& col = m_def.columns[column];
    const JetFormat& fmt = m_db.Format();
    // A boolean has no bytes of its own: the presence of the field is the value. This must come
    // before the NULL test, or every false would be read as NULL.
    if (col.type == JET_BOOL)
        return CJetValue::MakeInt(CJetValue::Bool, f.present ? 1 : 0);
    if (!f.present)
        return CJetValue::MakeNull();
    const uint8_t* p = f.data;
    uint32_t need = 0;
    switch (col.type) {
    case JET_BYTE: need = 1; break;
    case JET_INT: need = 2; break;
    case JET_LONG: case JET_COMPLEX: case JET_FLOAT: need = 4; break;
    case JET_MONEY: case JET_BIGINT: case JET_DOUBLE: case JET_DATETIME: need = 8; break;
    case JET_GUID: need = 16; break;
    case JET_NUMERIC: need = 17; break;
    // Types without a fixed minimum keep need at 0, so texts, binaries and long values of any
    // length pass the size check.
    default: break;
    }
    if (f.size < need)
        throw CDaoException(Where(ref.page) + ", row " + std::to_string(ref.row) + ": column '" + col.name +
                            "' holds " + std::to_string(f.size) + " bytes, too few for its type");
    auto text = [&](const uint8_t* d, size_t n) {
        return fmt.jet3 ? CJetTextCodec::DecodeCodePage(d, n, m_db.CodePage()) : CJetTextCodec::DecodeJet4(d, n);
    };
    switch (col.type) {
    case JET_BYTE: return CJetValue::MakeInt(CJetValue::Byte, p[0]);
    case JET_INT: return CJetValue::MakeInt(CJetValue::Int, int16_t(JetU16(p, 0)));
    case JET_LONG: return CJetValue::MakeInt(CJetValue::Long, int32_t(JetU32(p, 0)));
    case JET_COMPLEX: return CJetValue::MakeInt(CJetValue::Long, int32_t(JetU32(p, 0)));
    // Both are 64-bit integers in the row. Money stays scaled by 10000, so 12.5 is held as 125000;
    // AsDouble divides by the same factor when a number is wanted. The bytes are copied with
    // memcpy because a field may start at an address that is not aligned for its type.
    case JET_MONEY: case JET_BIGINT: {
        int64_t v;
        std::memcpy(&v, p, 8);
        return CJetValue::MakeInt(col.type == JET_MONEY ? CJetValue::Money : CJetValue::BigInt, v);
    }
    case JET_FLOAT: {
        float v;
        std::memcpy(&v, p, 4);
        return CJetValue::MakeReal(CJetValue::Float, v);
    }
    case JET_DOUBLE: case JET_DATETIME: {
        double v;
        std::memcpy(&v, p, 8);
        return CJetValue::MakeReal(col.type == JET_DOUBLE ? CJetValue::Double : CJetValue::Date, v);
    }
    case JET_GUID: return CJetValue::MakeText(GuidText(p));
    case JET_NUMERIC: return CJetValue::MakeText(NumericText(p, col.scale));
    case JET_TEXT: return CJetValue::MakeText(text(p, f.size));
    case JET_MEMO: case JET_OLE: {
        std::string where = Where(ref.page) + ", row " + std::to_string(ref.row) + ", column '" + col.name + "'";
        // The field holds a reference rather than the plain value; CJetLongValue::Read turns it
        // into the full bytes. Only a memo is then decoded as text, an OLE value stays binary.
        std::vector<uint8_t> bytes = CJetLongValue::Read(m_db.File(), fmt, p, f.size, where);
        if (col.type == JET_MEMO)
            return CJetValue::MakeText(text(bytes.data(), bytes.size()));
        return CJetValue::MakeBinary(std::move(bytes));
    }
    default:
        return CJetValue::MakeBinary(std::vector<uint8_t>(p, p + f.size));
    }
}

// ---------------------------------------------------------------- appending

namespace {

// Gives the number behind a value for the encoders. Text must be a complete number, with trailing
// spaces allowed: "12 " gives 12, while "12x" throws. NULL has no case of its own and would end in
// the conversion error, so callers sort it out first.
double AsDouble(const CJetValue& v, const std::string& column)
{
    switch (v.kind) {
    case CJetValue::Bool: case CJetValue::Byte: case CJetValue::Int: case CJetValue::Long: case CJetValue::BigInt:
        return double(v.i);
    case CJetValue::Money: return double(v.i) / 10000.0;
    case CJetValue::Float: case CJetValue::Double: case CJetValue::Date: return v.d;
    case CJetValue::Text: {
        const char* s = v.text.c_str();
        char* end = nullptr;
        double d = std::strtod(s, &end);
        while (end && *end == ' ')
            ++end;
        if (end == s || (end && *end))
            throw CDaoException("data type conversion error: '" + v.text + "' is not a number for column '" + column + "'");
        return d;
    }
    default:
        throw CDaoException("data type conversion error: a binary value for the number column '" + column + "'");
    }
}

// Integer kinds are taken as they are, so a 64-bit value does not lose digits by passing through a
// double. Other kinds are rounded, with halves going to the even neighbour in the default rounding
// mode: 2.5 becomes 2 and 3.5 becomes 4. A result outside lo to hi throws, such as 300 for a byte
// column.
int64_t AsInteger(const CJetValue& v, const std::string& column, int64_t lo, int64_t hi)
{
    int64_t r;
    switch (v.kind) {
    case CJetValue::Bool: case CJetValue::Byte: case CJetValue::Int: case CJetValue::Long: case CJetValue::BigInt:
        r = v.i;
        break;
    default: {
        double d = std::nearbyint(AsDouble(v, column));
        // The comparison is written in the negative so that NaN, which fails both tests, is
        // rejected too.
        if (!(d >= double(lo) && d <= double(hi)))
            throw CDaoException("numeric field overflow in column '" + column + "'");
        r = int64_t(d);
    }
    }
    if (r < lo || r > hi)
        throw CDaoException("numeric field overflow in column '" + column + "'");
    return r;
}

} // namespace

// Builds the row bytes of a non-NULL value for a fixed-size column, in the layout Decode reads.
// The buffer starts zeroed at the column's full size. Values that do not fit throw instead of
// being cut off; AppendRow calls this while nothing has been written yet.
std::vector<uint8_t> CJetTable::EncodeFixed(const JetColumn& col, const CJetValue& v) const
{
    std::vector<uint8_t> b(col.FixedSize(), 0);
    switch (col.type) {
    case JET_BYTE: b[0] = uint8_t(AsInteger(v, col.name, 0, 255)); break;
    case JET_INT: JetPutU16(b.data(), 0, uint32_t(AsInteger(v, col.name, -32768, 32767))); break;
    case JET_LONG: case JET_COMPLEX:
        JetPutU32(b.data(), 0, uint32_t(AsInteger(v, col.name, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
        break;
    case JET_MONEY: {
        int64_t scaled;
        // A money value is already scaled and is copied exactly. Anything else is multiplied by
        // 10000 and rounded to the nearest unit, so 12.34 becomes 123400 even if the product falls
        // slightly short in floating point. The limit 9.2e18 lies just under the largest 64-bit
        // integer, and the negated test also catches NaN.
        if (v.kind == CJetValue::Money)
            scaled = v.i;
        else {
            double d = AsDouble(v, col.name) * 10000.0;
            if (!(std::fabs(d) < 9.2e18))
                throw CDaoException("numeric field overflow in column '" + col.name + "'");
            scaled = std::llround(d);
        }
        std::memcpy(b.data(), &scaled, 8);
        break;
    }
    case JET_BIGINT: {
        int64_t x = AsInteger(v, col.name, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
        std::memcpy(b.data(), &x, 8);
        break;
    }
    case JET_FLOAT: {
        float f = float(AsDouble(v, col.name));
        std::memcpy(b.data(), &f, 4);
        break;
    }
    case JET_DOUBLE: case JET_DATETIME: {
        double d = AsDouble(v, col.name);
        std::memcpy(b.data(), &d, 8);
        break;
    }
    case JET_GUID:
        if (v.kind != CJetValue::Text || !ParseGuid(v.text, b.data()))
            throw CDaoException("data type conversion error: not a GUID for column '" + col.name + "'");
        break;
    default:
        throw CDaoException("'" + m_db.Name() + "': writing column '" + col.name + "' of type " +
                            std::to_string(col.type) + " is not supported");
    }
    return b;
}

// Appends in stages so that pages nothing refers to yet are written first and the row becomes
// reachable late. Values are encoded and sized before pages are reserved, and index leaves are
// built in memory before the table's maps, existing data page, indexes or counters change. Keep
// that order when adding a step.
void CJetTable::AppendRow(const std::vector<CJetValue>& values)
{
    const JetFormat& fmt = m_db.Format();
    CJetPageFile& file = m_db.File();
    const std::string where = "'" + m_db.Name() + "': table '" + m_name + "'";
    if (fmt.jet3)
        throw CDaoException(where + ": appending rows to Jet 3 databases is not supported");
    if (!file.Writable())
        throw CDaoException(where + ": the database is read-only");
    if (values.size() != m_def.columns.size())
        throw CDaoException(where + ": internal error: wrong number of values");
    // The end of this method adds the new row to m_rows and stores its size as the row count, so a
    // partial scan would give a wrong count and a wrong position for the new row.
    RowCount();   // every page visited: counts and the last data page are known

    // 1. Column bytes; long values as payloads to place.
    const size_t nc = m_def.columns.size();
    std::vector<std::optional<std::vector<uint8_t>>> cells(nc);
    std::vector<std::vector<uint8_t>> payload(nc);
    std::vector<bool> isLong(nc, false);
    // Counted in a local copy. m_def and the definition page take the new number only in the last
    // step, so an append that throws before then does not use it up. With a stored counter of 7, a
    // NULL in the auto-number column gets 8.
    uint32_t newAutoNumber = m_def.autoNumber;
    for (size_t c = 0; c < nc; ++c) {
        const JetColumn& col = m_def.columns[c];
        const CJetValue& v = values[c];
        if (col.type == JET_LONG && (col.flags & 0x04) && v.kind == CJetValue::Null) {
            ++newAutoNumber;
            cells[c] = EncodeFixed(col, CJetValue::MakeInt(CJetValue::Long, newAutoNumber));
            continue;
        }
        if (col.type == JET_BOOL) {
            // An empty but present cell stands for true and an absent one for false, matching
            // Decode. NULL therefore ends up stored as false.
            if (v.kind != CJetValue::Null && AsDouble(v, col.name) != 0)
                cells[c] = std::vector<uint8_t>{};
            continue;
        }
        if (v.kind == CJetValue::Null)
            continue;
        if (col.IsFixed()) {
            cells[c] = EncodeFixed(col, v);
            continue;
        }
        switch (col.type) {
        case JET_TEXT: {
            std::string s = v.kind == CJetValue::Text ? v.text : std::to_string(AsDouble(v, col.name));
            // The column length is in bytes at two per UTF-16 unit, so a length of 100 allows 50.
            // The test uses the unencoded text, so the limit does not depend on how EncodeJet4
            // stores it.
            size_t chars = CJetTextCodec::Utf16Length(s);
            if (chars > col.length / 2u)
                throw CDaoException(where + ": a text of " + std::to_string(chars) + " characters does not fit column '" +
                                    col.name + "' (" + std::to_string(col.length / 2) + " characters)");
            cells[c] = CJetTextCodec::EncodeJet4(s, col.extFlags & 0x01);
            break;
        }
        case JET_BINARY:
            if (v.kind != CJetValue::Binary)
                throw CDaoException(where + ": column '" + col.name + "' takes binary values");
            if (v.bytes.size() > col.length)
                throw CDaoException(where + ": a value of " + std::to_string(v.bytes.size()) + " bytes does not fit column '" +
                                    col.name + "'");
            cells[c] = v.bytes;
            break;
        case JET_MEMO: {
            std::string s = v.kind == CJetValue::Text ? v.text : std::to_string(AsDouble(v, col.name));
            payload[c] = CJetTextCodec::EncodeJet4(s, col.extFlags & 0x01);
            isLong[c] = true;
            break;
        }
        case JET_OLE:
            if (v.kind == CJetValue::Binary)
                payload[c] = v.bytes;
            else if (v.kind == CJetValue::Text)
                payload[c].assign(v.text.begin(), v.text.end());
            else
                throw CDaoException(where + ": column '" + col.name + "' takes binary values");
            isLong[c] = true;
            break;
        default:
            throw CDaoException(where + ": writing column '" + col.name + "' of type " + std::to_string(col.type) +
                                " is not supported");
        }
    }
    for (size_t c = 0; c < nc; ++c)
        if (isLong[c] && payload[c].size() > CJetLongValue::kLengthMask / 64)
            throw CDaoException(where + ": a value of " + std::to_string(payload[c].size()) +
                                " bytes is too large for column '" + m_def.columns[c].name + "'");

    // 2. Which long values stay inline: small ones, as long as the row fits.
    std::vector<bool> inlineLv(nc, false);
    for (size_t c = 0; c < nc; ++c)
        if (isLong[c] && payload[c].size() <= kInlineLimit)
            inlineLv[c] = true;
    // Builds the complete row from the cells plus a reference for each long value. Early calls
    // pass zero refs, only to measure the row; step 6 fills in the real ones. The plan relies on a
    // reference taking the same space whatever it points to, since the room on the data page is
    // tested with the measured size.
    auto buildRow = [&](const std::vector<uint32_t>& refs) {
        std::vector<std::optional<std::vector<uint8_t>>> all = cells;
        for (size_t c = 0; c < nc; ++c) {
            if (!isLong[c])
                continue;
            if (inlineLv[c])
                all[c] = CJetLongValue::InlineRef(payload[c]);
            else
                all[c] = CJetLongValue::Ref(uint32_t(payload[c].size()), payload[c].size() <= fmt.lvalSingleMax, refs[c]);
        }
        return CJetRowCodec::EncodeJet4(m_def, all);
    };
    std::vector<uint32_t> refs(nc, 0);
    std::vector<uint8_t> row = buildRow(refs);
    // While the row is too long, the largest inline value moves out to a page of its own kind; on
    // a tie the earlier column goes. With inline values of 20, 60 and 64 bytes the 64-byte one
    // leaves first. Each pass turns one value from inline to external, so the loop ends, either
    // with a row that fits or with the error.
    while (row.size() > kMaxRowJet4) {
        size_t best = nc;
        for (size_t c = 0; c < nc; ++c)
            if (inlineLv[c] && payload[c].size() > 0 && (best == nc || payload[c].size() > payload[best].size()))
                best = c;
        if (best == nc)
            throw CDaoException(where + ": the row is too long (" + std::to_string(row.size()) + " bytes)");
        inlineLv[best] = false;
        row = buildRow(refs);
    }

    // 3. Plan pages: long values first, then the data page.
    struct LvWrite {
        size_t column;
        uint32_t page;
        bool newPage;
        std::vector<std::vector<uint8_t>> rows;   // rows to put on that page, in order
    };
    // This count must follow the same conditions as the writing in step 6, or next would run past
    // the reserved pages. Each column fills its own long-value page, so one column's value cannot
    // take the room counted on for another's in the same row.
    uint32_t pagesNeeded = 0;
    for (size_t c = 0; c < nc; ++c) {
        if (!isLong[c] || inlineLv[c])
            continue;
        size_t n = payload[c].size();
        if (n <= fmt.lvalSingleMax) {
            auto it = m_lvalPage.find(c);
            bool shared = false;
            if (it != m_lvalPage.end()) {
                JetPagePtr p = file.Page(it->second);
                shared = CJetDataPage::Fits(*p, fmt, n);
            }
            if (!shared)
                ++pagesNeeded;
        } else {
            // Division rounded up: if a chain page carried 4000 bytes, a value of 10000 would need
            // (10000 + 3999) / 4000 = 3 pages.
            pagesNeeded += uint32_t((n + fmt.lvalChainData - 1) / fmt.lvalChainData);
        }
    }
    // Page 0 is the file header and never a data page, so 0 can stand for "no data page yet". Only
    // the last page is tried, which keeps new rows at the end of the storage order; room left on
    // earlier pages is not used.
    uint32_t lastData = m_dataPages.empty() ? 0 : m_dataPages.back();
    bool newDataPage = true;
    JetPage dataPage;
    if (lastData) {
        // A private copy: the row is added to it in step 7, but the file keeps the old page until
        // step 9.
        dataPage = *file.Page(lastData);
        newDataPage = !CJetDataPage::Fits(dataPage, fmt, row.size());
    }
    if (newDataPage)
        ++pagesNeeded;

    // 4. Indexes: every one must be a single leaf that takes the new entry.
    //    Checked before anything is written.
    for (const auto& idx : m_def.physicalIndexes) {
        // A root that is itself a leaf means the whole index is one page, the only shape rebuilt
        // below. The page number is compared with the file size first, so a bad definition ends in
        // the error instead of a read past the end.
        JetPagePtr root = idx.rootPage < file.PageCount() ? file.Page(idx.rootPage) : nullptr;
        if (!root || (*root)[0] != CJetIndexLeaf::kLeafType)
            throw CDaoException(where + ": the table has an index this engine cannot update");
    }

    // 5. Reserve the new pages (marked in use in the global map).
    uint32_t next = pagesNeeded ? m_db.ReservePages(pagesNeeded) : 0;
    std::vector<uint32_t> newLvalPages;
    // Holds only pages newly taken by each column; a page reused from an earlier append was listed
    // in the column's maps back then.
    std::map<size_t, std::vector<uint32_t>> lvPagesByColumn;

    // 6. Long values: write their pages, nothing points at them yet.
    for (size_t c = 0; c < nc; ++c) {
        if (!isLong[c] || inlineLv[c])
            continue;
        const std::vector<uint8_t>& data = payload[c];
        if (data.size() <= fmt.lvalSingleMax) {
            uint32_t pageNo;
            JetPage page;
            auto it = m_lvalPage.find(c);
            if (it != m_lvalPage.end() && CJetDataPage::Fits(*file.Page(it->second), fmt, data.size())) {
                pageNo = it->second;
                page = *file.Page(pageNo);
            } else {
                pageNo = next++;
                page = CJetDataPage::NewPage(fmt, CJetDataPage::OwnerLval());
                lvPagesByColumn[c].push_back(pageNo);
            }
            uint32_t r = CJetDataPage::AppendRow(page, fmt, data.data(), data.size());
            file.WritePage(pageNo, page);
            // Remembered so that the next short value of this column can share the page. The map
            // lives in memory only, so a newly opened table starts a fresh page for each such
            // column.
            m_lvalPage[c] = pageNo;
            refs[c] = JetPgRow(pageNo, r);
        } else {
            size_t chunks = (data.size() + fmt.lvalChainData - 1) / fmt.lvalChainData;
            uint32_t first = next;
            next += uint32_t(chunks);
            // Written last to first is not needed: nothing refers to the chain yet.
            for (size_t k = 0; k < chunks; ++k) {
                size_t off = k * fmt.lvalChainData;
                size_t len = std::min<size_t>(fmt.lvalChainData, data.size() - off);
                std::vector<uint8_t> lrow(4 + len);
                // Each chain row starts with four bytes pointing to the next one, and 0 ends the
                // chain. The pages are new, so each piece is row 0 of its page. For 10000 bytes in
                // pieces of 4000 from page 40, pages 40 and 41 hold 4000 bytes each and point
                // onward, and page 42 holds the last 2000.
                JetPutU32(lrow.data(), 0, k + 1 < chunks ? JetPgRow(first + uint32_t(k) + 1, 0) : 0);
                std::memcpy(lrow.data() + 4, data.data() + off, len);
                JetPage page = CJetDataPage::NewPage(fmt, CJetDataPage::OwnerLval());
                CJetDataPage::AppendRow(page, fmt, lrow.data(), lrow.size());
                file.WritePage(first + uint32_t(k), page);
                lvPagesByColumn[c].push_back(first + uint32_t(k));
            }
            refs[c] = JetPgRow(first, 0);
        }
    }
    // Rebuilt because the row measured above still carries zero references where the long values
    // now have real places.
    row = buildRow(refs);

    // 7. The row on its data page (a new page is written complete).
    uint32_t dataPageNo;
    uint32_t rowNo;
    // A new page can be written at once, since the table's usage map does not list it yet and
    // scans will not find it. For an existing page only the copy changes here, as writing it would
    // show the row before its index entries are checked.
    if (newDataPage) {
        dataPageNo = next++;
        dataPage = CJetDataPage::NewPage(fmt, m_def.pages.front());
        rowNo = CJetDataPage::AppendRow(dataPage, fmt, row.data(), row.size());
        file.WritePage(dataPageNo, dataPage);
    } else {
        dataPageNo = lastData;
        rowNo = CJetDataPage::AppendRow(dataPage, fmt, row.data(), row.size());
    }

    // Stage the index leaves now that the row pointer is known.
    std::vector<std::pair<uint32_t, JetPage>> leaves;
    // Pairs an index position with whether the new key was absent from that index, which decides
    // if its distinct-key count grows.
    std::vector<std::pair<size_t, bool>> distinctBump;
    for (size_t i = 0; i < m_def.physicalIndexes.size(); ++i) {
        const auto& idx = m_def.physicalIndexes[i];
        std::vector<uint8_t> key;
        bool allNull = true, anyNull = false;
        for (const auto& ic : idx.columns) {
            // 0xFFFF marks an unused column slot of the index. Used slots name a column by its
            // number, which need not equal its position, hence the search below.
            if (ic.column == 0xFFFF)
                continue;
            bool asc = ic.order != 0;
            size_t c = nc;
            for (size_t k = 0; k < nc; ++k)
                if (m_def.columns[k].number == ic.column)
                    c = k;
            if (c == nc)
                throw CDaoException(where + ": an index names a missing column");
            const JetColumn& col = m_def.columns[c];
            const auto& cell = cells[c];
            // Neither true nor false counts as NULL here, so a boolean column keeps the key from
            // being treated as all NULL even when its cell is absent.
            if (col.type == JET_BOOL) {
                CJetIndexLeaf::AppendBool(key, cell.has_value(), asc);
                allNull = false;
                continue;
            }
            if (!cell) {
                CJetIndexLeaf::AppendNull(key, asc);
                anyNull = true;
                continue;
            }
            allNull = false;
            // The key is made from the encoded cell rather than the caller's value, so it reflects
            // any rounding or conversion done on the way into the row, and an auto-number that the
            // caller left NULL.
            const uint8_t* b = cell->data();
            switch (col.type) {
            case JET_BYTE: CJetIndexLeaf::AppendByte(key, b[0], asc); break;
            case JET_INT: CJetIndexLeaf::AppendInteger(key, int16_t(JetU16(b, 0)), 2, asc); break;
            case JET_LONG: CJetIndexLeaf::AppendInteger(key, int32_t(JetU32(b, 0)), 4, asc); break;
            case JET_MONEY: { int64_t x; std::memcpy(&x, b, 8); CJetIndexLeaf::AppendInteger(key, x, 8, asc); break; }
            case JET_FLOAT: { float x; std::memcpy(&x, b, 4); CJetIndexLeaf::AppendReal(key, x, true, asc); break; }
            case JET_DOUBLE: case JET_DATETIME: { double x; std::memcpy(&x, b, 8); CJetIndexLeaf::AppendReal(key, x, false, asc); break; }
            case JET_TEXT:
                if (!CJetIndexLeaf::AppendText(key, values[c].text, asc))
                    throw CDaoException(where + ": the text '" + values[c].text + "' cannot be stored in the index of column '" +
                                        col.name + "' by this engine");
                break;
            default:
                throw CDaoException(where + ": the table has an index this engine cannot update");
            }
        }
        // With this flag the index leaves out rows whose key columns are all NULL; such a row gets
        // no entry and does not change the statistics.
        if (allNull && (idx.flags & 0x02))
            continue;
        bool primary = false;
        for (const auto& li : m_def.logicalIndexes)
            if (li.physical == i && li.indexType == 1)
                primary = true;
        if (anyNull && (primary || (idx.flags & 0x08)))
            throw CDaoException(where + ": the index or primary key cannot contain a NULL value");
        JetPagePtr root = file.Page(idx.rootPage);
        auto entries = CJetIndexLeaf::Entries(*root, fmt, where);
        bool dup = false;
        // A leaf entry is the key followed by a four-byte row pointer, so a key of 5 bytes matches
        // only entries of 9 bytes that begin with it. Comparing the length as well keeps a key
        // from matching a longer one that merely starts the same.
        for (const auto& e : entries)
            if (e.size() == key.size() + 4 && std::equal(key.begin(), key.end(), e.begin()))
                dup = true;
        // A key with a NULL in it is exempt from uniqueness, so several such rows may coexist in a
        // unique index.
        if (dup && !anyNull && (idx.flags & 0x01))
            throw CDaoException(where + ": the row would duplicate a value of a unique index");
        std::vector<uint8_t> entry = key;
        CJetIndexLeaf::AppendRowPointer(entry, dataPageNo, uint8_t(rowNo));
        // Entries are kept in byte order, and the row pointer at the end orders equal keys among
        // themselves. Inserting at the upper bound preserves that order without sorting again.
        entries.insert(std::upper_bound(entries.begin(), entries.end(), entry), entry);
        auto leaf = CJetIndexLeaf::Build(fmt, m_def.pages.front(), entries);
        if (!leaf)
            throw CDaoException(where + ": an index of the table is full for this engine");
        leaves.emplace_back(idx.rootPage, std::move(*leaf));
        distinctBump.emplace_back(i, !dup);
    }

    // 8. Long-value column maps list their new pages.
    CJetUsageMap::Allocator alloc = m_db.TableMapAllocator();
    // Columns that got no new page are not in this map, so their usage maps stay untouched. This
    // precedes step 9 so that the pages are accounted for before a row refers to them.
    for (auto& [c, pages] : lvPagesByColumn) {
        const JetColumn& col = m_def.columns[c];
        if (col.lvOwnedMap)
            CJetUsageMap(file, fmt, col.lvOwnedMap, "column '" + col.name + "'").Set(pages, true, false, alloc);
        if (col.lvFreeMap)
            CJetUsageMap(file, fmt, col.lvFreeMap, "column '" + col.name + "'").Set(pages, true, false, alloc);
    }

    // 9. The row becomes visible: rewrite the data page, or map the new one.
    if (newDataPage) {
        CJetUsageMap(file, fmt, m_def.ownedMap, "table '" + m_name + "'").Set({dataPageNo}, true, false, alloc);
        if (m_def.freeMap)
            CJetUsageMap(file, fmt, m_def.freeMap, "table '" + m_name + "'").Set({dataPageNo}, true, false, alloc);
        m_dataPages.push_back(dataPageNo);
        // The new page counts as visited because its only row is added to m_rows by hand below;
        // otherwise the next scan would list that row a second time.
        m_scanned = m_dataPages.size();
    } else {
        file.WritePage(dataPageNo, dataPage);
    }
    m_rows.push_back({dataPageNo, uint16_t(rowNo)});

    // 10. Index pages, then the counters in the definition.
    for (auto& [pageNo, leaf] : leaves)
        file.WritePage(pageNo, leaf);
    JetPage tdef = *file.Page(m_def.pages.front());
    // Taken from the rows actually found plus the new one, not from the stored counter plus one,
    // so a stored count that had drifted is corrected by the next append.
    m_def.numRows = uint32_t(m_rows.size());
    JetPutU32(tdef.data(), fmt.tdNumRows, m_def.numRows);
    if (newAutoNumber != m_def.autoNumber) {
        m_def.autoNumber = newAutoNumber;
        JetPutU32(tdef.data(), fmt.tdAutoNumber, newAutoNumber);
    }
    for (auto [i, bump] : distinctBump) {
        uint32_t off = m_def.IndexStatOffset(i) + 4;
        // Only the first definition page is loaded and rewritten here, so a counter that would lie
        // beyond its end is left alone, both in the file and in memory.
        if (bump && off + 4 <= tdef.size()) {
            m_def.physicalIndexes[i].statDistinct++;
            JetPutU32(tdef.data(), off, m_def.physicalIndexes[i].statDistinct);
        }
    }
    file.WritePage(m_def.pages.front(), tdef);
    file.Flush();
}
