// The main window's reading of the raw database and the preparation of a
// record's signal: thin methods that gather the record's fields and cells
// and call the preparation functions of the retrieval core.
#include "app/COrvDlg.h"

#include "retrieval/CConfigWorkbook.h"
#include "retrieval/EntryArrays.h"
#include "retrieval/RecordPreparation.h"
#include "retrieval/SignalPrep.h"

#include <cstring>

namespace {
const QColor kSelectedSignal(0, 200, 0);
const QColor kMarkedSignal(150, 150, 150);
} // namespace

void COrvDlg::ReadRawHeader()
{
    const RAW_HEADER h = ReadRawHeaderFields(m_rawDb, m_rawFields);
    m_timePoint = h.timePoint;
    m_system = QString::fromStdString(h.system);
}

void COrvDlg::LoadEntryArrays(_PARAM_ENTRY* entry)
{
    if (!entry)
        return;
    FreeEntryArrays(entry);
    entry->pSignal = m_plotSignal.GetSeriesValues(entry->nGridRow);
    entry->pMolecular = m_plotSignal.GetSeriesDivisors(entry->nGridRow);
    if (!entry->param.Joined) {
        AllocateEntryArrays(*entry);
        return;
    }
    // The entry's own row is read, then the selected record is current again.
    // Values that are absent or short supply zeros for their missing
    // elements; nothing is read past their end.
    m_rawDb.MoveTo(entry->nRecord);
    LoadEntryArraysFromRow(m_rawDb, m_rawFields, *entry);
    if (m_nSelRecord >= 0)
        m_rawDb.MoveTo(m_nSelRecord);
}

void COrvDlg::ReadRecordParameters(_PARAM_ENTRY* entry)
{
    if (entry) {
        std::memcpy(&entry->param, &m_currentParams, sizeof entry->param);
        return;
    }
    ReadRecordParams(m_rawDb, m_rawFields, m_currentParams, m_defaultParams, [this](const char* caption) {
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

    // 2. A fresh series of the record's bins.
    m_plotSignal.AddSeries(id, PlotRangeInt(p.N1, p.N2), p.Step, entry ? kMarkedSignal : kSelectedSignal);
    double* values = m_plotSignal.GetSeriesValues(id);
    double* divisors = m_plotSignal.GetSeriesDivisors(id);
    // 1., 3.-7. From the record's own row: its raw counts, smoothed with
    // the block's window; molecular optics over the atmosphere model of its
    // month and latitude; the prepared values and their divisors.
    const size_t fill = values && divisors ? n : 0;
    size_t stored = 0;
    try {
        if (entry)
            m_rawDb.MoveTo(record);
        stored = PrepareRecordSignal(m_rawDb, m_rawFields, p, m_atm, std::span<double>(values, fill),
                                     std::span<double>(divisors, fill), &m_densityCache);
    } catch (...) {
        m_plotSignal.RemoveSeries(id); // no half-made curve stays behind
        throw;
    }
    if (entry)
        entry->modelHeights = m_atm.SelectedHeights();
    if (entry && m_nSelRecord >= 0)
        m_rawDb.MoveTo(m_nSelRecord);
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
