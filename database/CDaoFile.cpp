/*
 * Presents one interface for tables and rows over two kinds of storage: a Jet database, read and
 * written through the engine, and an Excel workbook, which can only be read. The choice is made at
 * construction, and most methods branch on IsWorkbook(). A file is opened first, then a table, and
 * only then can rows be moved through or read. New rows gather in an edit buffer between AddNew
 * and Update, and new tables gather in a field list between NewTable and AppendTable, so neither
 * reaches the engine before its closing call. Values cross the engine's border as CVariant on this
 * side and CJetValue on the other, converted by two functions here.
 */
#include "database/CDaoFile.h"

#include "base/DateValue.h"
#include "base/StrFormat.h"
#include "database/jet/CJetCursor.h"
#include "database/jet/CJetDatabase.h"
#include "database/jet/CJetTable.h"
#include "database/xls/CXlsWorkbook.h"

#include <cerrno>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Close leaves m_strConnect as it is, so an object made for workbooks can open one workbook after
// another but does not turn into a database object.
const char* const kExcelConnect = "Excel 8.0;";

// The variant's own type alone picks the kind of the engine value; the type of the target column
// is not looked at here. The text in where only serves the error message, so that it can name file
// and table.
CJetValue ToJetValue(const CVariant& v, const std::string& where)
{
    switch (v.Type()) {
    case VT_EMPTY: case VT_NULL: return CJetValue::MakeNull();
    case VT_I2: return CJetValue::MakeInt(CJetValue::Int, v.ShortVal());
    case VT_I4: return CJetValue::MakeInt(CJetValue::Long, v.LongVal());
    case VT_R4: return CJetValue::MakeReal(CJetValue::Float, v.FloatVal());
    case VT_R8: return CJetValue::MakeReal(CJetValue::Double, v.DoubleVal());
    case VT_DATE: return CJetValue::MakeReal(CJetValue::Date, v.DateVal());
    case VT_CY: return CJetValue::MakeInt(CJetValue::Money, v.CurrencyVal());
    case VT_BSTR: return CJetValue::MakeText(v.TextVal());
    // Any nonzero boolean is stored as 1, so a variant holding -1 for true and one holding 1 give
    // the same value.
    case VT_BOOL: return CJetValue::MakeInt(CJetValue::Bool, v.BoolVal() != 0);
    case VT_UI1: return CJetValue::MakeInt(CJetValue::Byte, v.ByteVal());
    case VT_ARRAY | VT_UI1: return CJetValue::MakeBinary(v.BytesVal());
    default:
        throw CDaoException(where + ": a value of variant type " + std::to_string(v.Type()) + " cannot be stored");
    }
}

// Gives the bare name of a sheet or table: "Data$" becomes "Data". Each dollar sign and backslash
// goes, not just a trailing one.
std::string CleanName(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (c != '$' && c != '\\')
            out += c;
    return out;
}

std::string CellText(const XlsCell& c)
{
    if (c.kind == XlsCell::Text)
        return c.text;
    // Fifteen significant digits keep a numeric cell readable as a name: 355 gives "355" and 0.1
    // gives "0.1", without the tail of binary rounding. Column headings that are numbers are
    // matched by this text.
    if (c.kind == XlsCell::Number)
        return StrFormat("%.15g", c.number);
    if (c.kind == XlsCell::Boolean)
        return c.number != 0 ? "TRUE" : "FALSE";
    return {};
}

} // namespace

CVariant VariantFromJetValue(const CJetValue& v)
{
    switch (v.kind) {
    case CJetValue::Null: return CVariant::Null();
    case CJetValue::Bool: return CVariant::Bool(v.i != 0);
    case CJetValue::Byte: return CVariant::Byte(uint8_t(v.i));
    case CJetValue::Int: return CVariant::Short(int16_t(v.i));
    case CJetValue::Long: return CVariant::Long(int32_t(v.i));
    case CJetValue::Money: return CVariant::Currency(v.i);
    case CJetValue::Float: return CVariant::Float(float(v.d));
    case CJetValue::Double: return CVariant::Double(v.d);
    case CJetValue::Date: return CVariant::Date(v.d);
    case CJetValue::Text: return CVariant::Text(v.text);
    case CJetValue::Binary: return CVariant::Bytes(v.bytes);
    // CVariant gets 64-bit integers as a double, which is exact up to 2^53 in magnitude; beyond
    // that, neighbouring integers can fall on the same value. Money, by contrast, stays an integer
    // all the way.
    case CJetValue::BigInt: return CVariant::Double(double(v.i));
    }
    return CVariant::Null();
}

CDaoFile::CDaoFile() = default;

CDaoFile::CDaoFile(bool bWorkbook)
{
    if (bWorkbook)
        m_strConnect = kExcelConnect;
}

CDaoFile::~CDaoFile()
{
    // An exception leaving a destructor would end the program, so a failed last sync is dropped
    // here. A caller that must know whether its rows reached the disk has to call Close itself.
    try {
        Close();
    } catch (const CDaoException&) {
    }
}

void CDaoFile::Fail(const std::string& what) const
{
    throw CDaoException("'" + m_strPath + "': " + what);
}

void CDaoFile::RequireOpen() const
{
    if (!IsOpen())
        throw CDaoException("no database is open");
}

void CDaoFile::RequireTable() const
{
    RequireOpen();
    // A workbook marks "no table" with sheet -1, a database with a missing cursor. NewTable drops
    // the cursor, so row calls fail here while a table is still being defined.
    if (IsWorkbook() ? m_nSheet < 0 : !m_pRecordset)
        Fail("no table is open");
}

// ------------------------------------------------------------------ file level

bool CDaoFile::OpenFile(const std::string& path)
{
    // The old file is closed before the new one is tried, so a failed open leaves nothing open. If
    // closing throws because held pages could not be written, the new file is not touched.
    Close();
    // The probe separates two outcomes: a path that cannot be opened for reading returns false,
    // while a file that opens but is locked or damaged ends in an exception.
    int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0)
        return false;
    ::close(probe);
    m_strPath = path;
    if (IsWorkbook()) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        // Workbooks are only read: readers share the file, so two copies of
        // the program can browse side by side; a writer that holds it
        // exclusively still keeps us out.
        if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
            ::close(fd);
            Fail("the file is already in use (opened exclusively elsewhere)");
        }
        try {
            m_pWorkbook = std::make_unique<CXlsWorkbook>(CXlsWorkbook::Open(path));
        } catch (...) {
            // m_fdLock is not set yet at this point, so Close could not release this descriptor;
            // it has to be unlocked and closed here before the error travels on.
            flock(fd, LOCK_UN);
            ::close(fd);
            throw;
        }
        // The descriptor is kept for as long as the workbook is open, because closing it would
        // give up the shared lock.
        m_fdLock = fd;
        return true;
    }
    m_pDatabase = CJetDatabase::Open(path);
    return true;
}

bool CDaoFile::OpenUnlockedReadOnly(const std::string& path)
{
    Close();
    // This comes after Close, so even a refused call has closed the file that was open before.
    if (IsWorkbook())
        Fail("workbooks are opened with OpenFile");
    int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0)
        return false;
    ::close(probe);
    m_strPath = path;
    m_pDatabase = CJetDatabase::OpenUnlockedReadOnly(path);
    return true;
}

void CDaoFile::CreateFile(const std::string& path)
{
    Close();
    m_strPath = path;
    if (IsWorkbook())
        Fail("workbooks cannot be created");
    m_pDatabase = CJetDatabase::Create(path);
}

void CDaoFile::DeferSyncs(bool on)
{
    // Grouping is a setting of the open database, not of this object: without a database the call
    // does nothing, and it must be made again after another file is opened.
    if (m_pDatabase)
        m_pDatabase->SetSyncGrouped(on);
}

void CDaoFile::Sync()
{
    if (m_pDatabase)
        m_pDatabase->Sync();
}

void CDaoFile::Close()
{
    // Rows of a group not yet synced go to the disk first; when they cannot,
    // the caller hears of it (the database is closed all the same).
    std::string unsynced;
    // Only pages still held back need a sync. The error text is kept rather than thrown at once,
    // so that the clean-up below runs in full and the lock is released; the exception follows as
    // the last step.
    if (m_pDatabase && m_pDatabase->File().HeldPages()) {
        try {
            m_pDatabase->Sync();
        } catch (const CDaoException& e) {
            unsynced = e.what();
        }
    }
    m_bEditing = false;
    m_editBuffer.clear();
    m_bDefining = false;
    m_newFields.clear();
    // The cursor was built on the table and the table came from the database, so they are released
    // in the reverse order.
    m_pRecordset.reset();
    m_pTableDef.reset();
    m_pDatabase.reset();
    m_pWorkbook.reset();
    m_nSheet = -1;
    m_nSheetRow = 0;
    if (m_fdLock >= 0) {
        flock(m_fdLock, LOCK_UN);
        ::close(m_fdLock);
        m_fdLock = -1;
    }
    if (!unsynced.empty())
        throw CDaoException(unsynced);
}

bool CDaoFile::IsOpen() const
{
    return m_pDatabase != nullptr || m_pWorkbook != nullptr;
}

// ------------------------------------------------------------------ tables

std::vector<std::string> CDaoFile::TableNames()
{
    RequireOpen();
    std::vector<std::string> names;
    if (IsWorkbook()) {
        // Sheets are listed with a trailing "$", the form that OpenTable compares with. A sheet
        // "Data" is therefore opened as "Data$", and plain "Data" is not found.
        for (const auto& s : m_pWorkbook->Sheets())
            names.push_back(s.name + "$");
    } else {
        for (const auto& e : m_pDatabase->Tables())
            names.push_back(e.name);
    }
    return names;
}

short CDaoFile::GetTableCount()
{
    return short(TableNames().size());
}

void CDaoFile::GetTableInfo(int i, CDaoTableDefInfo& info)
{
    RequireOpen();
    std::vector<std::string> names = TableNames();
    if (i < 0 || size_t(i) >= names.size())
        Fail("there is no table definition " + std::to_string(i));
    info = CDaoTableDefInfo{};
    info.m_strName = names[size_t(i)];
    // The index fits both lists because TableNames walks Tables() in the same order without
    // leaving out an entry. Sorting or filtering there would attach the flags to the wrong table.
    if (!IsWorkbook())
        info.m_lAttributes = long(int32_t(m_pDatabase->Tables()[size_t(i)].flags));
}

std::string CDaoFile::GetTableName(int i)
{
    CDaoTableDefInfo info;
    GetTableInfo(i, info);
    return CleanName(info.m_strName);
}

std::string CDaoFile::FindTable(const std::string& name)
{
    // The comparison uses cleaned names and ignores case, but the raw name is returned, ready for
    // OpenTable: "data" finds "Data$". With several matches the first wins, and an empty result
    // means there is none.
    for (const auto& n : TableNames())
        if (strcasecmp(CleanName(n).c_str(), name.c_str()) == 0)
            return n;
    return {};
}

void CDaoFile::OpenTable(const std::string& name)
{
    RequireOpen();
    // A row begun with AddNew and a table definition not yet appended are both abandoned when
    // another table is opened. This happens before the lookup, so a wrong name also leaves no
    // table open.
    m_bEditing = false;
    m_pRecordset.reset();
    m_pTableDef.reset();
    m_bDefining = false;
    if (IsWorkbook()) {
        m_nSheet = -1;
        const auto& sheets = m_pWorkbook->Sheets();
        for (size_t i = 0; i < sheets.size(); ++i)
            if (strcasecmp((sheets[i].name + "$").c_str(), name.c_str()) == 0) {
                m_nSheet = int(i);
                break;
            }
        if (m_nSheet < 0)
            Fail("no table '" + name + "'");
        m_nSheetRow = 0;
        return;
    }
    m_pTableDef = m_pDatabase->OpenTable(name);
    m_pRecordset = std::make_unique<CJetCursor>(*m_pTableDef);
}

void CDaoFile::NewTable(const std::string& name)
{
    RequireOpen();
    if (IsWorkbook())
        Fail("the workbook is read-only");
    // From here until AppendTable the object describes the table in the making: GetFieldCount and
    // GetFieldInfo answer from m_newFields. Nothing is written to the database yet.
    m_pTableDef.reset();
    m_pRecordset.reset();
    m_bEditing = false;
    m_bDefining = true;
    m_strNewTable = name;
    m_newFields.clear();
}

void CDaoFile::AddField(const std::string& name, short type, long size, long attributes)
{
    RequireOpen();
    if (!m_bDefining)
        Fail("no table is being defined");
    // AppendTable has no case for dbTime and would refuse it, so such a field becomes a full date
    // field; GetFieldInfo then reports dbDate as well.
    if (type == dbTime)
        type = dbDate;
    m_newFields.push_back({name, type, size, attributes});
}

void CDaoFile::AppendTable()
{
    RequireOpen();
    if (!m_bDefining)
        Fail("no table is being defined");
    // The definition ends here even if a field is refused below. CreateTable runs only after each
    // field has passed, so a refusal creates no table, and the caller must start again with
    // NewTable.
    m_bDefining = false;
    std::vector<JetColumnSpec> columnDefs;
    for (const auto& f : m_newFields) {
        JetColumnSpec s;
        s.name = f.name;
        s.flags = 0x03;
        switch (f.type) {
        case dbBoolean: s.type = JET_BOOL; s.length = 1; break;
        case dbByte: s.type = JET_BYTE; s.length = 1; break;
        case dbInteger: s.type = JET_INT; s.length = 2; break;
        // The 0x04 bit marks the counter column; GetFieldInfo reads the same bit back as
        // dbAutoIncrField. It is honoured for dbLong alone.
        case dbLong: s.type = JET_LONG; s.length = 4; if (f.attributes & dbAutoIncrField) s.flags |= 0x04; break;
        case dbCurrency: s.type = JET_MONEY; s.length = 8; break;
        case dbSingle: s.type = JET_FLOAT; s.length = 4; break;
        case dbDouble: s.type = JET_DOUBLE; s.length = 8; break;
        case dbDate: s.type = JET_DATETIME; s.length = 8; break;
        case dbGUID: s.type = JET_GUID; s.length = 16; break;
        case dbText:
            if (f.size < 0 || f.size > 255)
                Fail("field '" + f.name + "': invalid text size " + std::to_string(f.size));
            s.type = JET_TEXT;
            // Text length is counted in bytes, two per character, and size 0 stands for the
            // maximum: a size of 50 gives 100 bytes, and 0 gives 510. GetFieldInfo halves it again
            // on reading.
            s.length = uint16_t(2 * (f.size ? f.size : 255));
            s.flags = 0x02;
            s.extFlags = 0x01;
            break;
        case dbBinary:
            if (f.size < 0 || f.size > 255)
                Fail("field '" + f.name + "': invalid binary size " + std::to_string(f.size));
            s.type = JET_BINARY;
            s.length = uint16_t(f.size ? f.size : 255);
            s.flags = 0x02;
            break;
        case dbMemo: s.type = JET_MEMO; s.length = 0; s.flags = 0x02; s.extFlags = 0x01; break;
        case dbLongBinary: s.type = JET_OLE; s.length = 0; s.flags = 0x02; break;
        default:
            Fail("field '" + f.name + "': field type " + std::to_string(f.type) + " is not supported");
        }
        columnDefs.push_back(s);
    }
    m_newFields.clear();
    m_pTableDef = m_pDatabase->CreateTable(m_strNewTable, columnDefs);
    // The new table is left open with a cursor on it, so AddNew can follow without a call to
    // OpenTable.
    m_pRecordset = std::make_unique<CJetCursor>(*m_pTableDef);
}

short CDaoFile::GetFieldCount()
{
    RequireOpen();
    if (m_bDefining)
        return short(m_newFields.size());
    RequireTable();
    if (IsWorkbook()) {
        const auto& rows = m_pWorkbook->Sheets()[size_t(m_nSheet)].rows;
        // The first row of a sheet holds the column names, so its width is the number of fields.
        return short(rows.empty() ? 0 : rows[0].size());
    }
    return short(m_pTableDef->Columns().size());
}

void CDaoFile::GetFieldInfo(int i, CDaoFieldInfo& info)
{
    short n = GetFieldCount();
    if (i < 0 || i >= n)
        Fail("there is no field " + std::to_string(i));
    info = CDaoFieldInfo{};
    if (m_bDefining) {
        const auto& f = m_newFields[size_t(i)];
        info.m_strName = f.name;
        info.m_nType = f.type;
        info.m_lSize = f.size;
        info.m_lAttributes = f.attributes;
        return;
    }
    if (IsWorkbook()) {
        const auto& rows = m_pWorkbook->Sheets()[size_t(m_nSheet)].rows;
        info.m_strName = CellText(rows[0][size_t(i)]);
        // A sheet has no declared column types, so the first data row alone decides. Later cells
        // may differ, and ReadFieldAt goes by the kind of each cell, not by this answer.
        bool number = rows.size() > 1 && rows[1][size_t(i)].kind == XlsCell::Number;
        info.m_nType = number ? dbDouble : dbText;
        info.m_lSize = number ? 8 : 255;
        info.m_lAttributes = number ? dbFixedField : dbVariableField;
        return;
    }
    const JetColumn& c = m_pTableDef->Columns()[size_t(i)];
    info.m_strName = c.name;
    const bool jet3 = m_pDatabase->Format().jet3;
    switch (c.type) {
    case JET_NUMERIC: info.m_nType = dbDecimal; break;
    case JET_BIGINT: info.m_nType = dbBigInt; break;
    // Apart from the two cases above, the engine's type numbers are passed on unchanged as DAO
    // type numbers, so the two sets of constants must keep agreeing.
    default: info.m_nType = c.type; break;
    }
    // Turns bytes into characters for text, except in a jet3 file, where the stored length is
    // taken as the character count: 100 bytes are reported as 50, or as 100 in jet3.
    info.m_lSize = c.type == JET_TEXT && !jet3 ? c.length / 2 : c.length;
    if (c.IsLongValue())
        info.m_lSize = 0;
    info.m_lAttributes = c.IsFixed() ? dbFixedField : dbVariableField;
    if (c.type == JET_LONG && (c.flags & 0x04))
        info.m_lAttributes |= dbAutoIncrField;
}

// ------------------------------------------------------------------ rows

long CDaoFile::GetRecordCount()
{
    RequireTable();
    if (IsWorkbook()) {
        const auto& rows = m_pWorkbook->Sheets()[size_t(m_nSheet)].rows;
        // The heading row is not a record: a sheet of 11 rows has 10 records, and one with
        // headings alone has none.
        return rows.empty() ? 0 : long(rows.size() - 1);
    }
    return long(m_pTableDef->RowCount());
}

void CDaoFile::MoveFirst()
{
    RequireTable();
    if (IsWorkbook()) {
        if (GetRecordCount() == 0)
            Fail("no current record");
        m_nSheetRow = 0;
        return;
    }
    m_pRecordset->MoveFirst();
}

bool CDaoFile::MoveFirstIfAny()
{
    RequireTable();
    if (IsWorkbook()) {
        m_nSheetRow = 0;
        return GetRecordCount() > 0;
    }
    JetRowRef first;
    // Asking for row 0 is enough to tell whether the table is empty, without counting its rows.
    // Callers can so loop over an empty table without handling an exception.
    if (!m_pTableDef->RowAt(0, first))
        return false;
    m_pRecordset->MoveFirst();
    return true;
}

void CDaoFile::MoveNext()
{
    RequireTable();
    if (IsWorkbook()) {
        // The position stops one past the last record, which is what IsEOF tests: with 3 records
        // it runs 0, 1, 2, 3 and then stays at 3.
        if (m_nSheetRow < GetRecordCount())
            ++m_nSheetRow;
        return;
    }
    m_pRecordset->MoveNext();
}

void CDaoFile::MoveTo(long n)
{
    // Starting from the first record means that an empty sheet fails here even for n = 0. In a
    // sheet, an n past the end is cut to the record count, which leaves the position at EOF.
    MoveFirst();
    if (n <= 0)
        return;
    if (IsWorkbook()) {
        m_nSheetRow = std::min<long>(n, GetRecordCount());
        return;
    }
    m_pRecordset->MoveTo(size_t(n));
}

bool CDaoFile::IsEOF()
{
    RequireTable();
    if (IsWorkbook())
        return m_nSheetRow >= GetRecordCount();
    return m_pRecordset->IsEOF();
}

void CDaoFile::AddNew()
{
    RequireTable();
    if (IsWorkbook())
        Fail("the workbook is read-only");
    m_bEditing = true;
    // One slot per column in table order, all null, so a field that is never set is stored as
    // null. A second AddNew before Update throws away what was set so far.
    m_editBuffer.assign(m_pTableDef->Columns().size(), CVariant::Null());
}

void CDaoFile::Update()
{
    RequireTable();
    if (!m_bEditing)
        Fail("Update without AddNew");
    m_bEditing = false;   // a failed row is lost, as the edit buffer of the engine is
    std::vector<CJetValue> values;
    const std::string where = "'" + m_strPath + "': table '" + m_pTableDef->Name() + "'";
    // All values are converted before the append, so a variant type that cannot be stored stops
    // the row before the table is touched.
    for (const auto& v : m_editBuffer)
        values.push_back(ToJetValue(v, where));
    m_editBuffer.clear();
    m_pTableDef->AppendRow(values);
}

// ------------------------------------------------------------------ values

int CDaoFile::ColumnIndex(const std::string& name) const
{
    RequireTable();
    if (IsWorkbook()) {
        const auto& rows = m_pWorkbook->Sheets()[size_t(m_nSheet)].rows;
        if (!rows.empty())
            for (size_t c = 0; c < rows[0].size(); ++c)
                if (strcasecmp(CellText(rows[0][c]).c_str(), name.c_str()) == 0)
                    return int(c);
        Fail("no column '" + name + "' in table '" + m_pWorkbook->Sheets()[size_t(m_nSheet)].name + "$'");
    }
    int c = m_pTableDef->FindColumn(name);
    if (c < 0)
        Fail("no column '" + name + "' in table '" + m_pTableDef->Name() + "'");
    return c;
}

CVariant CDaoFile::ReadFieldAt(int index)
{
    RequireTable();
    if (IsWorkbook()) {
        const auto& rows = m_pWorkbook->Sheets()[size_t(m_nSheet)].rows;
        if (m_nSheetRow >= GetRecordCount())
            Fail("no current record");
        // Record 0 is the second row of the sheet, below the headings, hence the + 1.
        const auto& row = rows[size_t(m_nSheetRow) + 1];
        if (index < 0 || size_t(index) >= row.size())
            Fail("there is no field " + std::to_string(index));
        const XlsCell& cell = row[size_t(index)];
        switch (cell.kind) {
        case XlsCell::Number: return CVariant::Double(cell.number);
        case XlsCell::Text: return CVariant::Text(cell.text);
        case XlsCell::Boolean: return CVariant::Bool(cell.number != 0);
        default: return CVariant::Null();
        }
    }
    if (index < 0 || size_t(index) >= m_pTableDef->Columns().size())
        Fail("there is no field " + std::to_string(index) + " in table '" + m_pTableDef->Name() + "'");
    // Between AddNew and Update, reads return the row being built, not the record under the
    // cursor, and moving the cursor does not change that. Fields not yet set read as null.
    if (m_bEditing)
        return m_editBuffer[size_t(index)];
    if (m_pRecordset->IsEOF())
        Fail("table '" + m_pTableDef->Name() + "': no current record");
    return VariantFromJetValue(m_pRecordset->Value(size_t(index)));
}

CVariant CDaoFile::ReadField(const std::string& name)
{
    return ReadFieldAt(ColumnIndex(name));
}

void CDaoFile::StoreField(const std::string& name, CVariant value)
{
    RequireTable();
    if (IsWorkbook())
        Fail("the workbook is read-only");
    // The column is looked up before the edit state is checked, so a misspelt name is reported as
    // such even without AddNew. Whether the value can be stored at all shows only in Update.
    int c = ColumnIndex(name);
    if (!m_bEditing)
        Fail("Update or CancelUpdate without AddNew or Edit (field '" + name + "')");
    m_editBuffer[size_t(c)] = std::move(value);
}

std::string CDaoFile::GetString(const std::string& name) { return ReadField(name).ToString(); }
short CDaoFile::GetShort(const std::string& name) { return ReadField(name).ShortVal(); }
long CDaoFile::GetLong(const std::string& name) { return ReadField(name).LongVal(); }
float CDaoFile::GetFloat(const std::string& name) { return ReadField(name).FloatVal(); }
double CDaoFile::GetDateTime(const std::string& name, int part) { return CutDate(ReadField(name).DateVal(), part); }
void CDaoFile::GetVariant(const std::string& name, CVariant& var) { var = ReadField(name); }
double CDaoFile::GetDouble(int index) { return ReadFieldAt(index).DoubleVal(); }
int CDaoFile::GetFieldIndex(const std::string& name) { return ColumnIndex(name); }
void CDaoFile::GetVariantAt(int index, CVariant& var) { var = ReadFieldAt(index); }

void CDaoFile::SetString(const std::string& name, const std::string& text) { StoreField(name, CVariant::Text(text)); }
void CDaoFile::SetShort(const std::string& name, short value) { StoreField(name, CVariant::Short(value)); }
void CDaoFile::SetLong(const std::string& name, long value) { StoreField(name, CVariant::Long(int32_t(value))); }
void CDaoFile::SetFloat(const std::string& name, float value) { StoreField(name, CVariant::Float(value)); }
void CDaoFile::SetDateTime(const std::string& name, double& date, int part)
{
    // The caller's variable is changed as well, so that it holds exactly the date that goes into
    // the row.
    date = CutDate(date, part);
    StoreField(name, CVariant::Date(date));
}
void CDaoFile::SetVariant(const std::string& name, const CVariant& var) { StoreField(name, var); }
