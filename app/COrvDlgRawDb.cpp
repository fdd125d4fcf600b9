// The main window's reading of the raw database and the preparation of a
// record's signal: thin methods that gather the record's fields and cells
// and call the preparation functions of the retrieval core.
#include "app/COrvDlg.h"

#include "app/CConfigWorkbook.h"
#include "base/DateValue.h"
#include "database/RawArrays.h"
#include "retrieval/EntryArrays.h"
#include "retrieval/RecordValidation.h"
#include "retrieval/SignalPrep.h"

#include <cstring>

namespace {
const QColor kSelectedSignal(0, 200, 0);
const QColor kMarkedSignal(150, 150, 150);
} // namespace

void COrvDlg::ReadRawHeader()
{
    m_rawDb.OpenTable("General");
    m_timePoint = m_rawDb.GetDateTime(m_rawFields.GetGeneralColumn("TimePoint"), DATE_PART_DATE);
    m_system = QString::fromStdString(m_rawDb.GetString(m_rawFields.GetGeneralColumn("System")));
    m_rawDb.OpenTable("Specific");
}

void COrvDlg::LoadEntryArrays(_PARAM_ENTRY* entry)
{
    if (!entry)
        return;
    FreeEntryArrays(entry);
    entry->pSignal = m_plotSignal.GetSeriesValues(entry->nGridRow);
    entry->pMolecular = m_plotSignal.GetSeriesDivisors(entry->nGridRow);
    AllocateEntryArrays(*entry);
    if (!entry->param.Joined)
        return;
    // The entry's own row is read, then the selected record is current again.
    CVariant background, original, zenith, accumulation;
    m_rawDb.MoveTo(entry->nRecord);
    m_rawDb.GetVariant(m_rawFields.GetArrayColumn("BackgroundArray"), background);
    m_rawDb.GetVariant(m_rawFields.GetArrayColumn("OriginalSignalArray"), original);
    m_rawDb.GetVariant(m_rawFields.GetArrayColumn("ZenithArray"), zenith);
    m_rawDb.GetVariant(m_rawFields.GetArrayColumn("AccumulationArray"), accumulation);
    const int storedN1 = m_rawDb.GetShort(m_rawFields.GetSpecificColumn("N1"));
    if (m_nSelRecord >= 0)
        m_rawDb.MoveTo(m_nSelRecord);
    // Elements of bins before the first gate are skipped; values that are
    // absent or short supply zeros for their missing elements; nothing is
    // read past their end.
    const size_t skipBytes = entry->param.N1 > storedN1 ? 4 * static_cast<size_t>(entry->param.N1 - storedN1) : 0;
    auto from = [skipBytes](const CVariant& v) {
        const std::vector<uint8_t>& b = v.BytesVal();
        return b.size() > skipBytes ? std::vector<uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(skipBytes), b.end())
                                    : std::vector<uint8_t>();
    };
    FillJoinedEntryArrays(*entry, from(background), from(original), from(zenith), from(accumulation));
}

void COrvDlg::ReadRecordParameters(_PARAM_ENTRY* entry)
{
    if (entry) {
        std::memcpy(&entry->param, &m_currentParams, sizeof entry->param);
        return;
    }
    RAW_RECORD_FIELDS raw = ReadRawRecordFields();
    // Bins before the first gate are not prepared.
    const RECORD_BINS shown = ShownRecordBins(raw.n1, raw.n2);
    raw.n1 = shown.first;
    FillRecordParams(m_currentParams, m_defaultParams, raw, [this](const char* caption) {
        return GetSelectedCellText(QString::fromUtf8(caption)).toStdString();
    });
    // The receiver's filter width from the station's configuration sheet;
    // without a matching instrument column it keeps its previous value.
    if (m_configBook.IsOpen())
        CConfigWorkbook::ReadValue(m_configBook, m_currentParams.RegNumber, m_currentParams.FilterWidth);
}

RAW_RECORD_FIELDS COrvDlg::ReadRawRecordFields()
{
    auto column = [this](const char* key) { return m_rawFields.GetSpecificColumn(key); };
    RAW_RECORD_FIELDS raw;
    raw.step = m_rawDb.GetFloat(column("Step"));
    raw.lambda = m_rawDb.GetFloat(column("Lambda"));
    raw.zenith = m_rawDb.GetFloat(column("Zenith"));
    raw.altitude = m_rawDb.GetFloat(column("Altitude"));
    raw.flashes = static_cast<int32_t>(m_rawDb.GetLong(column("Flashes")));
    raw.bckgr = m_rawDb.GetFloat(column("BckGr"));
    raw.n1 = m_rawDb.GetShort(column("N1"));
    raw.n2 = m_rawDb.GetShort(column("N2"));
    raw.joined = m_rawDb.GetString(column("Joined"));
    return raw;
}

QString COrvDlg::CheckRecordNumbers(bool withBins)
{
    const RAW_RECORD_FIELDS raw = ReadRawRecordFields();
    const double latitude = m_rawDb.GetFloat(m_rawFields.GetSpecificColumn("Latitude"));
    const double date = m_rawDb.GetDateTime(m_rawFields.GetSpecificColumn("Date"), DATE_PART_ALL);
    std::string m = ImpossibleRecordMessage(raw, latitude, date);
    if (m.empty() && withBins)
        m = ShownRecordBins(raw.n1, raw.n2).message;
    return QString::fromStdString(m);
}

void COrvDlg::SmoothRawSignal(int nGridRow, std::span<float> data)
{
    const _PARAM_ENTRY* entry = nGridRow == 0 ? nullptr : FindEntryByRow(nGridRow);
    const _PARAM& p = entry ? entry->param : m_currentParams;
    SmoothRawData(data, SmoothingOf(p));
}

void COrvDlg::PrepareSignal(_PARAM_ENTRY* entry)
{
    _PARAM& p = entry ? entry->param : m_currentParams;
    const int id = entry ? entry->nGridRow : 0;
    const int record = entry ? entry->nRecord : m_nSelRecord;
    // A new preparation makes earlier results of the record stale.
    InvalidateResults(entry);
    m_plotSignal.RemoveSeries(id);
    if (p.N2 < p.N1) {
        ShowMessage("Error", "Can't prepare signal:",
                    QString::asprintf("Record %d has N1 = %d above N2 = %d.", record, p.N1, p.N2), MB_ICONHAND, 5);
        return;
    }
    const size_t n = BinCount(p);

    // 1. The raw counts of bins N1 ... N2 from the record's own row.
    if (entry)
        m_rawDb.MoveTo(record);
    // Element 0 of the stored arrays is the stored N1, which may lie before
    // the first gate: those elements are skipped.
    const int storedN1 = m_rawDb.GetShort(m_rawFields.GetSpecificColumn("N1"));
    const size_t skip = p.N1 > storedN1 ? static_cast<size_t>(p.N1 - storedN1) : 0;
    CVariant data;
    m_rawDb.GetVariant(m_rawFields.GetSpecificColumn("Data"), data);
    const double latitude = m_rawDb.GetFloat(m_rawFields.GetSpecificColumn("Latitude"));
    const double date = m_rawDb.GetDateTime(m_rawFields.GetSpecificColumn("Date"), DATE_PART_DATE);
    if (entry && m_nSelRecord >= 0)
        m_rawDb.MoveTo(m_nSelRecord);
    // A short value is never read past its end: the missing counts are zero.
    std::vector<float> D = UnpackFloats(data.BytesVal(), n + skip);
    D.erase(D.begin(), D.begin() + static_cast<std::ptrdiff_t>(skip));
    const size_t packed = PackedCount(data.BytesVal());
    const size_t stored = packed > skip ? packed - skip : 0;

    // 2. A fresh series of the record's bins.
    m_plotSignal.AddSeries(id, PlotRangeInt(p.N1, p.N2), p.Step, entry ? kMarkedSignal : kSelectedSignal);
    // 3. The raw smoothing.
    SmoothRawSignal(entry ? entry->nGridRow : 0, D);
    // 4.-7. Molecular optics over the atmosphere model of the record's month
    // and latitude, then the prepared values and their divisors.
    m_atm.Select(date, latitude);
    double* values = m_plotSignal.GetSeriesValues(id);
    double* divisors = m_plotSignal.GetSeriesDivisors(id);
    if (values && divisors)
        ComputePreparedSeries(p, D, std::span<double>(values, n), std::span<double>(divisors, n),
                              m_densityCache.Densities(m_atm, p.N1, n, p.Step, p.Zenith, p.Altitude));
    // 8. A marked record's entry takes the buffers and its other arrays.
    if (entry)
        LoadEntryArrays(entry);
    // 9. Ready for drawing.
    m_plotSignal.CommitSeries(id);

    if (stored < n)
        ShowMessage("Warning", "Incomplete raw signal:",
                    QString::asprintf("Record %d holds %zu of its %zu values; the missing ones are taken as zero.",
                                      record, stored, n),
                    MB_ICONEXCLAMATION, 3);
}
