#pragma once
// One open Access database (or, in workbook mode, one Excel 97-2003 workbook)
// with at most one current table and one cursor on a row of it.
//
// Database mode runs on our Jet engine (database/jet/); workbook mode on the
// workbook reader (database/xls/), each sheet a read-only table named
// sheet name + "$" whose first row holds the column names. Files are opened
// exclusively. Every failure of the engine throws CDaoException whose text
// names the file and what is wrong; only OpenFile reports a file that cannot
// be read at all by returning false.
#include "database/CDaoException.h"
#include "database/CVariant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CJetValue;

// A value as the engine read it, in the variant form the program's code
// works with (a BigInt becomes a double, as the program has no 64-bit type).
CVariant VariantFromJetValue(const CJetValue& v);

class CJetDatabase;
class CJetTable;
class CJetCursor;
class CXlsWorkbook;

// Primary information of a table definition.
struct CDaoTableDefInfo {
    std::string m_strName;
    long m_lAttributes = 0;     // engine flags of the catalogue row (system tables: 0x80000000)
};

// Primary information of a field.
struct CDaoFieldInfo {
    std::string m_strName;
    short m_nType = 0;          // DAO type code: 1 boolean, 2 byte, 3 integer, 4 long,
                                // 5 currency, 6 single, 7 double, 8 date, 9 binary,
                                // 10 text, 11 long binary, 12 memo, 15 GUID, 20 decimal
    long m_lSize = 0;           // bytes (text: characters)
    long m_lAttributes = 0;     // 1 fixed size, 2 variable size, 16 auto-increment
};

// DAO field type codes used by the program.
enum DaoFieldType : short {
    dbBoolean = 1, dbByte = 2, dbInteger = 3, dbLong = 4, dbCurrency = 5,
    dbSingle = 6, dbDouble = 7, dbDate = 8, dbBinary = 9, dbText = 10,
    dbLongBinary = 11, dbMemo = 12, dbGUID = 15, dbBigInt = 16, dbDecimal = 20,
    dbTime = 22
};
enum DaoFieldAttribute : long { dbFixedField = 1, dbVariableField = 2, dbAutoIncrField = 16 };

class CDaoFile {
public:
    CDaoFile();                                  // database mode
    explicit CDaoFile(bool bWorkbook);           // true: workbook mode ("Excel 8.0;")
    ~CDaoFile();
    CDaoFile(const CDaoFile&) = delete;
    CDaoFile& operator=(const CDaoFile&) = delete;

    // ---- file level
    // Closes, probes the file for reading (false when that fails, nothing
    // thrown), then opens it exclusively; throws CDaoException when the file
    // is not a readable database / workbook or is held by another opener.
    bool OpenFile(const std::string& path);
    // Closes, then creates a new, empty Jet 4 database at path (general sort
    // order, code page 1252) and keeps it open exclusively. Throws when the
    // path exists or cannot be written.
    void CreateFile(const std::string& path);
    // Closes, then opens the database at path for reading only and without
    // taking the file's lock: for a second reader of a file that this
    // process holds exclusively and never writes (a raw database shown in
    // the main window, read again by a view beside it). False when the file
    // cannot be read; throws CDaoException when it is not a database.
    bool OpenUnlockedReadOnly(const std::string& path);
    // Rows in groups: with DeferSyncs(true) Update returns once its row is
    // written, and Sync() makes every row written since the last sync
    // durable with a few fsyncs for all of them, in the engine's write
    // order, so the file is readable at every moment. Until then a power cut
    // or kill may lose those rows, never a row synced before. For a new
    // database written under a temporary name, one Sync before the rename;
    // for the batch tool, one per raw database. Close syncs too (and throws
    // when it cannot).
    void DeferSyncs(bool on);
    void Sync();
    void Close();
    bool IsOpen() const;
    const std::string& GetConnect() const { return m_strConnect; }
    const std::string& GetPath() const { return m_strPath; }

    // ---- table level
    short GetTableCount();
    void GetTableInfo(int i, CDaoTableDefInfo& info);
    std::string GetTableName(int i);                // '$' and '\' removed
    std::string FindTable(const std::string& name); // real name, or "" when none
    void OpenTable(const std::string& name);
    void NewTable(const std::string& name);
    void AddField(const std::string& name, short type, long size, long attributes);
    void AppendTable();
    short GetFieldCount();
    void GetFieldInfo(int i, CDaoFieldInfo& info);

    // ---- row level
    long GetRecordCount();
    void MoveFirst();          // throws on a table without rows
    // MoveFirst for a loop that reads rows until IsEOF: false, with nothing
    // thrown, for a table without rows. Unlike GetRecordCount it visits only
    // the first data page, so a single pass over the rows reads each page once.
    bool MoveFirstIfAny();
    void MoveNext();           // nothing at the end
    void MoveTo(long n);       // MoveFirst, then n x MoveNext
    bool IsEOF();              // the cursor is past the last row
    void AddNew();
    void Update();   // returns once the row is on disk (see DeferSyncs)

    // ---- field values of the current row (or of the edit buffer between
    // AddNew and Update), by column name (case-insensitive)
    std::string GetString(const std::string& name);
    short GetShort(const std::string& name);
    long GetLong(const std::string& name);
    float GetFloat(const std::string& name);
    double GetDateTime(const std::string& name, int part);
    void GetVariant(const std::string& name, CVariant& var);
    double GetDouble(int index);                    // by 0-based column index
    // For loops over many rows: the 0-based index of a column of the current
    // table, found once by name (case-insensitive; throws as the by-name
    // getters do for an unknown column), and the value at that index, the
    // same variant GetVariant(name) gives.
    int GetFieldIndex(const std::string& name);
    void GetVariantAt(int index, CVariant& var);

    void SetString(const std::string& name, const std::string& text);
    void SetShort(const std::string& name, short value);
    void SetLong(const std::string& name, long value);
    void SetFloat(const std::string& name, float value);
    void SetDateTime(const std::string& name, double& date, int part);
    void SetVariant(const std::string& name, const CVariant& var);

private:
    struct PendingField { std::string name; short type; long size; long attributes; };
    struct SheetCursor;

    bool IsWorkbook() const { return !m_strConnect.empty(); }
    [[noreturn]] void Fail(const std::string& what) const;
    void RequireOpen() const;
    void RequireTable() const;
    CVariant ReadField(const std::string& name);
    CVariant ReadFieldAt(int index);
    int ColumnIndex(const std::string& name) const;
    void StoreField(const std::string& name, CVariant value);
    std::vector<std::string> TableNames();

    std::string m_strConnect;    // "" database mode, "Excel 8.0;" workbook mode
    std::string m_strPath;

    // database mode
    std::unique_ptr<CJetDatabase> m_pDatabase;
    std::unique_ptr<CJetTable> m_pTableDef;
    std::unique_ptr<CJetCursor> m_pRecordset;
    bool m_bDefining = false;
    std::string m_strNewTable;
    std::vector<PendingField> m_newFields;
    bool m_bEditing = false;
    std::vector<CVariant> m_editBuffer;

    // workbook mode
    std::unique_ptr<CXlsWorkbook> m_pWorkbook;
    int m_fdLock = -1;
    int m_nSheet = -1;
    long m_nSheetRow = 0;
};
