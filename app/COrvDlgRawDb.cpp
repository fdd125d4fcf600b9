// The main window's reading of the raw database and the preparation of a
// record's signal: thin methods that gather the record's fields and cells
// and call the preparation functions of the retrieval core.
#include "app/COrvDlg.h"

#include "app/CConfigWorkbook.h"
#include "base/DateValue.h"
#include "database/RawArrays.h"
#include "retrieval/EntryArrays.h"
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
    if (m_nSelRecord >= 0)
        m_rawDb.MoveTo(m_nSelRecord);
    // Values that are absent or short supply zeros for their missing
    // elements; nothing is read past their end.
    FillJoinedEntryArrays(*entry, background.BytesVal(), original.BytesVal(), zenith.BytesVal(),
                          accumulation.BytesVal());
}

void COrvDlg::ReadRecordParameters(_PARAM_ENTRY* entry)
{
    if (entry) {
        std::memcpy(&entry->param, &m_currentParams, sizeof entry->param);
        return;
    }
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
    FillRecordParams(m_currentParams, m_defaultParams, raw, [this](const char* caption) {
        return GetSelectedCellText(QString::fromUtf8(caption)).toStdString();
    });
    // The receiver's filter width from the station's configuration sheet;
    // without a matching instrument column it keeps its previous value.
    if (m_configBook.IsOpen())
        CConfigWorkbook::ReadValue(m_configBook, m_currentParams.RegNumber, m_currentParams.FilterWidth);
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
    CVariant data;
    m_rawDb.GetVariant(m_rawFields.GetSpecificColumn("Data"), data);
    const double latitude = m_rawDb.GetFloat(m_rawFields.GetSpecificColumn("Latitude"));
    const double date = m_rawDb.GetDateTime(m_rawFields.GetSpecificColumn("Date"), DATE_PART_DATE);
    if (entry && m_nSelRecord >= 0)
        m_rawDb.MoveTo(m_nSelRecord);
    // A short value is never read past its end: the missing counts are zero.
    std::vector<float> D = UnpackFloats(data.BytesVal(), n);
    const size_t stored = PackedCount(data.BytesVal());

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
                              [this](double h) { return m_atm.Density(h); });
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
