// The main window's results: the monthly results database opened at
// start-up and the Save DB command, which appends one row per processed
// marked record through the results writer of the core and then clears
// what it saved.
#include "app/COrvDlg.h"

#include "base/ProgramFolder.h"
#include "retrieval/ResultsRow.h"
#include "retrieval/RetrievalRun.h"
#include "ui/kit/CPrompter.h"
#include "ui/CProgressWindow.h"

#include <QStringList>

#include <algorithm>
#include <vector>

void COrvDlg::OpenResultsDatabase()
{
    m_resultsError.clear();
    const std::string name = FormatResultsNameNow(m_managerLocation.toStdString(), m_executiveId);
    try {
        OpenResultsFile(m_resultsDb, GetProgramFolder(), name, m_managerLocation.toStdString(),
                        m_managerId.toStdString(), m_resultFields);
    } catch (const std::exception& e) {
        // Another copy of the program holds the file, it is damaged, or the
        // folder is read-only: the program starts anyway, and Save DB
        // refuses with the same reason.
        m_resultsDb.Close();
        m_resultsError = QString::fromStdString(e.what());
        ShowMessage("Error", "Can't open results database:",
                    m_resultsError.toHtmlEscaped() + "<br>Results cannot be saved in this session.", MB_ICONHAND,
                    5);
    }
}

int COrvDlg::UnsavedResultCount() const
{
    int n = 0;
    for (const _PARAM_ENTRY* e : m_entries)
        n += e->bProcessed ? 1 : 0;
    return n;
}

void COrvDlg::ClearSavedEntry(_PARAM_ENTRY* e)
{
    // As an unmarked row: no results, no grey curve, no mark.
    RemoveResults(e);
    m_plotSignal.RemoveSeries(e->nGridRow);
    const int mark = FindColumnByCaption("Mark");
    if (mark >= 0)
        m_recordTable.SetItemText(e->nGridRow, mark, QString());
    // The selected record's readouts of curves that are gone.
    if (e->nGridRow == m_nSelRow) {
        SetStatisticsText(IDC_VAL_BACKSCATTERING, "N/A");
        SetStatisticsText(IDC_VAL_ERROR, "N/A");
    }
}

void COrvDlg::SaveResults()
{
    if (!m_resultsDb.IsOpen()) {
        ShowMessage("Error", "Can't perform operation:",
                    "The results database is not open" +
                        (m_resultsError.isEmpty() ? QString(".") : ": " + m_resultsError.toHtmlEscaped()),
                    MB_ICONHAND, 5);
        return;
    }
    std::vector<_PARAM_ENTRY*> toSave, flagged;
    for (_PARAM_ENTRY* e : m_entries)
        if (e->bProcessed)
            (IsFlaggedRetrieval(e->param) ? flagged : toSave).push_back(e);
    // Records whose retrieval the library flagged as failed are saved only
    // when the operator says so; No keeps them marked with their results.
    std::vector<_PARAM_ENTRY*> kept;
    if (!flagged.empty()) {
        const CPrompter::Answer a = CPrompter::Instance().YesNoCancel(
            this, "Save DB",
            QString::asprintf("%d processed records have a retrieval fault or bad parameters. Save them too?",
                              int(flagged.size())));
        if (a == CPrompter::ANSWER_CANCEL)
            return;
        if (a == CPrompter::ANSWER_YES) {
            toSave.clear();
            for (_PARAM_ENTRY* e : m_entries)
                if (e->bProcessed)
                    toSave.push_back(e);
        } else {
            kept = flagged;
        }
    }

    CProgressWindow progress(this, "Saving", static_cast<int>(toSave.size()));
    std::vector<_PARAM_ENTRY*> saved;
    bool stopped = false;
    QString failure;
    int k = 0;
    for (_PARAM_ENTRY* e : toSave) {
        if (!progress.Step(++k)) {
            stopped = true;
            break;
        }
        // The curves as they stand in the backscatter plot.
        const int g = e->nGridRow;
        const int left = e->param.Left, right = e->param.Right;
        std::vector<double> backscatter, error;
        backscatter.reserve(static_cast<size_t>(right - left + 1));
        error.reserve(backscatter.capacity());
        for (int b = left; b <= right; ++b) {
            backscatter.push_back(m_plotBackscatter.GetSeriesValue(g + kFirstResultSeriesId, b));
            error.push_back(m_plotBackscatter.GetSeriesValue(g + kErrorSeriesOffset, b));
        }
        RESULTS_STATE state;
        state.resultsName = FormatResultsNameNow(m_managerLocation.toStdString(), m_executiveId);
        state.timePoint = m_timePoint;
        state.system = m_system.toStdString();
        state.atmosphereMode = m_atm.GetMode();
        state.stations = &m_stations;
        try {
            // Returns once the row is on disk; only then is the record cleared.
            SaveResultRow(m_resultsDb, m_rawDb, m_rawFields, m_resultFields, *e, backscatter, error, state);
        } catch (const std::exception& ex) {
            failure = QString::asprintf("Record %d: ", e->nRecord) + QString::fromStdString(ex.what()).toHtmlEscaped();
            stopped = true;
            break;
        }
        ClearSavedEntry(e);
        saved.push_back(e);
        m_recordTable.Invalidate();
    }
    if (!stopped && kept.empty()) {
        // Every entry goes, saved or not; an unprocessed one loses its mark
        // and grey curve too, so that the table shows no mark without entry.
        for (_PARAM_ENTRY* e : m_entries)
            if (e->bProcessed == 0)
                ClearSavedEntry(e);
        DeleteAllEntries();
    } else if (!stopped) {
        // Every entry but the flagged ones kept back goes, as above.
        for (_PARAM_ENTRY* e : std::vector<_PARAM_ENTRY*>(m_entries)) {
            if (std::find(kept.begin(), kept.end(), e) != kept.end())
                continue;
            if (e->bProcessed == 0)
                ClearSavedEntry(e);
            DeleteEntry(e);
        }
    } else {
        // Saved records are done; the record that failed and the ones after
        // it keep their marks, curves and processed flags for another try.
        for (_PARAM_ENTRY* e : saved)
            DeleteEntry(e);
    }
    // The raw cursor is back on the selected record.
    if (m_rawDb.IsOpen() && m_nSelRecord >= 0)
        m_rawDb.MoveTo(m_nSelRecord);
    m_recordTable.Invalidate();
    m_plotBackscatter.Redraw(false);
    m_plotSignal.Redraw(false);
    UpdateStatisticsPanel();
    if (!failure.isEmpty())
        ShowMessage("Error", "Can't save results:",
                    failure + QString::asprintf("<br>%d of %d records were saved; the others keep their results.",
                                                int(saved.size()), int(toSave.size())),
                    MB_ICONHAND, 5);
}
