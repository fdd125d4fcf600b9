// The main window's retrieval: loading a processing library, the Process
// command over every marked record, the Left, Right and Delimiter commands
// that edit a record's retrieval interval from the signal plot's cursor.
// The arithmetic lives in the retrieval core (RetrievalRun); these methods
// gather the window's state, call it and show what came out.
#include "app/COrvDlg.h"

#include "base/OrvLog.h"
#include "base/ProgramFolder.h"
#include "base/StrFormat.h"
#include "retrieval/CFortDLL.h"
#include "retrieval/EntryArrays.h"
#include "retrieval/RetrievalRun.h"
#include "ui/CProgressWindow.h"
#include "ui/kit/CPrompter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <cstring>

namespace {
const QColor kBackscatterAdded(0, 200, 200);
const QColor kErrorAdded(100, 0, 0);

// The library filter of this platform's file dialog.
#ifdef _WIN32
const char* const kLibraryFilter = "Library files (*.dll)";
const char* const kLibraryPattern = "*.dll";
#else
// Linux shared objects and 32-bit Windows DLLs (run under Wine); the loader
// tells them apart by their header.
const char* const kLibraryFilter = "Library files (*.so *.dll)";
const char* const kLibraryPattern = "*.so *.dll";
#endif
} // namespace

CFortDLL* COrvDlg::GetProcessingLibrary() const
{
    return m_pFortDll;
}

void COrvDlg::ShowLibraryMessage(const std::string& text)
{
    // The loader's messages are plain system boxes: no owner, title
    // "Error", the information icon, one OK button.
    if (text.empty())
        return;
    PromptMessage msg;
    msg.caption = "Error";
    msg.html = QString::fromStdString(text).toHtmlEscaped().replace("\n", "<br>");
    msg.style = MB_ICONINFORMATION;
    CPrompter::Instance().MessageBox(nullptr, msg);
}

void COrvDlg::OnLoadLib()
{
    // 1. The file dialog, opening in the folder last used (at first the
    // program folder's lib/, where the reference libraries lie).
    if (m_lastLibFolder.isEmpty())
        m_lastLibFolder = QString::fromStdString(GetProgramFolder()) + "lib";
    const QString path = CPrompter::Instance().GetOpenFileName(
        nullptr, "Load processing library file", m_lastLibFolder,
        QString("%1 (%2)").arg(kLibraryFilter, kLibraryPattern));
    if (path.isEmpty())
        return;
    m_lastLibFolder = QFileInfo(path).absolutePath();
    // 2. A file that cannot be read: M6.
    {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly)) {
            ShowMessage("Error", "Can't open library file:", path, MB_ICONHAND, 5);
            return;
        }
    }
    // 3. The loader reports its own failure (a file without FORT_DLL too:
    // the loader looks it up at once and unloads such a file).
    m_bLibLoaded = m_pFortDll->Load(path.toStdString()) != 0;
    if (m_bLibLoaded)
        LogLine("Library loaded: " + m_pFortDll->Path() +
                (m_pFortDll->IsWindowsLibrary() ? " (32-bit Windows DLL, run under Wine in " +
                                                      m_pFortDll->WinePrefixPath() + ")"
                                                : std::string()));
    ShowLibraryMessage(m_pFortDll->TakeMessage());
}

void COrvDlg::RemoveResults(_PARAM_ENTRY* entry)
{
    const int g = entry->nGridRow;
    entry->bProcessed = 0;
    m_plotBackscatter.RemoveSeries(g + kFirstResultSeriesId);
    m_plotBackscatter.RemoveSeries(g + kErrorSeriesOffset);
    // Cells outside the grid ignore the writes.
    if (m_nColBckSc >= 0)
        m_recordTable.SetItemText(g, m_nColBckSc, "0");
    if (m_nColIntegral >= 0)
        m_recordTable.SetItemText(g, m_nColIntegral, "0");
}

void COrvDlg::InvalidateResults(_PARAM_ENTRY* entry)
{
    if (entry && entry->bProcessed)
        RemoveResults(entry);
}

void COrvDlg::RunRetrieval()
{
    // 0. The library's runner alive and its version known before anything
    // changes: a runner that ended since Load Lib (killed, or ended by the
    // system), or a GET_VERSION that crashed or hung, is said, and the plots,
    // cells and unsaved results stay as they are.
    const int version = m_pFortDll->CheckRunner() ? m_pFortDll->GetVersion() : -1;
    if (!m_pFortDll->IsLoaded()) {
        m_bLibLoaded = false;
        const std::string why = m_pFortDll->TakeMessage();
        LogLine("Process: " + why);
        ShowLibraryMessage(why);
        return;
    }
    // 1. The check pass: every reference point inside its interval. When
    // it fails the backscatter plot is emptied and no record is processed.
    const int bad = FindReferenceOutOfBounds(m_entries);
    if (bad >= 0) {
        for (_PARAM_ENTRY* e : m_entries)
            RemoveResults(e);
        m_plotBackscatter.RemoveAllSeries();
        ShowMessage("Error", QString::asprintf("Can't perform calculations for record: %d", m_entries[bad]->nRecord),
                    "Reference point is out of bondaries.", MB_ICONHAND, 5);
        m_plotBackscatter.Redraw(false);
        return;
    }
    // 2. The processing pass, record by record. Each record's old results
    // (curves and cells) go just before its own call, so that records the
    // run does not reach (cancelled, or the library lost) keep theirs,
    // consistent with their cells and still counted as unsaved.
    const bool errorsHidden = m_plotBackscatter.InfoBar() && m_plotBackscatter.InfoBar()->GetCheck();
    CProgressWindow progress(this, "Processing", static_cast<int>(m_entries.size()));
    QStringList skipped, failed;
    int k = 0;
    for (_PARAM_ENTRY* e : std::vector<_PARAM_ENTRY*>(m_entries)) {
        if (!progress.Step(++k))
            break;
        if (!m_pFortDll->IsLoaded())
            break; // the library was lost on an earlier record, which said why
        RemoveResults(e);
        // 2.1 Fresh outputs; a joined record's arrays from its own row.
        LoadEntryArrays(e);
        // 2.2 The checks, the library call and the check of what came back,
        // as the batch tool makes them. A call that fails leaves the record
        // unprocessed (the loader has unloaded the library and said why).
        const RECORD_RUN run = RunRecord(*m_pFortDll, *e);
        if (run.status == RECORD_RUN_SKIPPED) {
            skipped << QString::asprintf("record %d: ", e->nRecord) + QString::fromStdString(run.reason).toHtmlEscaped();
            continue;
        }
        ShowLibraryMessage(run.status == RECORD_RUN_FAILED ? run.reason : run.libraryMessage);
        if (run.status == RECORD_RUN_FAILED) {
            m_bLibLoaded = m_pFortDll->IsLoaded();
            continue;
        }
        // 2.3 Values that are no numbers fail the record: nothing of them
        // is drawn, shown or saved (the run has cleared them).
        if (run.status == RECORD_RUN_BAD_RESULTS) {
            failed << QString::asprintf("record %d: ", e->nRecord) + QString::fromStdString(run.reason).toHtmlEscaped();
            LogLine(StrFormat("Process: record %d: %s", e->nRecord, run.reason.c_str()));
            continue;
        }
        // 2.4 ... 2.8 Processed; its two curves, smoothed.
        e->bProcessed = 1;
        e->nVersion = version;
        const int g = e->nGridRow;
        const PlotRangeInt bins(e->param.Left, e->param.Right);
        m_plotBackscatter.AddSeries(g + kErrorSeriesOffset, bins, e->param.Step, kErrorAdded);
        if (errorsHidden)
            m_plotBackscatter.HideSeries(g + kErrorSeriesOffset);
        m_plotBackscatter.AddSeries(g + kFirstResultSeriesId, bins, e->param.Step, kBackscatterAdded);
        for (size_t j = 0; j < run.backscatter.size(); ++j) {
            m_plotBackscatter.SetPointValue(g + kFirstResultSeriesId, static_cast<int>(j), run.backscatter[j]);
            m_plotBackscatter.SetPointDivisor(g + kFirstResultSeriesId, static_cast<int>(j), 1.0);
            m_plotBackscatter.SetPointValue(g + kErrorSeriesOffset, static_cast<int>(j), run.error[j]);
            m_plotBackscatter.SetPointDivisor(g + kErrorSeriesOffset, static_cast<int>(j), 1.0);
        }
        m_plotBackscatter.CommitSeries(g + kFirstResultSeriesId);
        m_plotBackscatter.CommitSeries(g + kErrorSeriesOffset);
    }
    // 3. Colours, panel, scale and a redraw, also after a cancel.
    HighlightSelectedSeries();
    UpdateStatisticsPanel();
    m_plotBackscatter.SetScale(
        ComputeResultScale(m_entries, m_plotBackscatter.GetNormalization(), m_plotBackscatter.GetYDataRange().high));
    m_plotBackscatter.Redraw(false);
    if (!failed.isEmpty())
        ShowMessage("Error", "Can't perform calculations:", failed.join("<br>") + ".", MB_ICONHAND, 5);
    if (!skipped.isEmpty())
        ShowMessage("Warning", "Records not processed:", skipped.join("<br>") + ".", MB_ICONEXCLAMATION, 5);
}

void COrvDlg::OnProcess()
{
    RunRetrieval();
    m_recordTable.AutoSizeColumns();
    m_recordTable.ExpandLastColumn();
    m_recordTable.Invalidate();
}

_PARAM& COrvDlg::SelectedParams()
{
    _PARAM_ENTRY* e = m_nSelRow > 0 ? FindEntryByRow(m_nSelRow) : nullptr;
    return e ? e->param : m_currentParams;
}

void COrvDlg::SetBoundFromCursor(_PARAM& b, int command)
{
    const bool left = command == 144;
    const int colLeft = FindColumnByCaption("Left"), colRight = FindColumnByCaption("Right");
    const int oldLeft = std::atoi(GetSelectedCellText("Left").toUtf8().constData());
    const int oldRight = std::atoi(GetSelectedCellText("Right").toUtf8().constData());
    const BOUND_FROM_CURSOR r = BoundFromCursor(b, left, m_plotSignal.GetCursorBin(), oldLeft, oldRight);
    if (r.refused) {
        m_plotSignal.SetCursorBin(r.value);
        m_plotBackscatter.SetCursorBin(r.value);
    }
    (left ? b.Left : b.Right) = r.value;
    const int col = left ? colLeft : colRight;
    if (m_nSelRow > 0 && col >= 0)
        m_recordTable.SetItemText(m_nSelRow, col, QString::asprintf("%d", r.value));
    if (m_nSelRow > 0 && colLeft >= 0 && b.Left != oldLeft)
        m_recordTable.SetModified(true, m_nSelRow, colLeft);
    if (m_nSelRow > 0 && colRight >= 0 && b.Right != oldRight)
        m_recordTable.SetModified(true, m_nSelRow, colRight);
    m_recordTable.Invalidate();
    if (r.refused)
        ShowMessage("Error", "Can't perform action:", "Reference point is out of bondaries.", MB_ICONHAND, 5);
}

void COrvDlg::OnLeftRight(int command)
{
    _PARAM& b = SelectedParams();
    _PARAM_ENTRY* entry = m_nSelRow > 0 ? FindEntryByRow(m_nSelRow) : nullptr;
    const int oldLeft = b.Left, oldRight = b.Right;
    SetBoundFromCursor(b, command);
    if (m_nSelRow > 0) {
        const int l = std::atoi(GetSelectedCellText("Left").toUtf8().constData());
        const int r = std::atoi(GetSelectedCellText("Right").toUtf8().constData());
        b.Left = m_currentParams.Left = l;
        b.Right = m_currentParams.Right = r;
    }
    if (entry && (b.Left != oldLeft || b.Right != oldRight))
        InvalidateResults(entry);
    m_plotBackscatter.Redraw(false);
}

void COrvDlg::OnDelimiter()
{
    _PARAM& b = SelectedParams();
    _PARAM_ENTRY* entry = m_nSelRow > 0 ? FindEntryByRow(m_nSelRow) : nullptr;
    const int bin = m_plotSignal.GetCursorBin();
    const bool changed = b.PD != bin;
    b.PD = m_currentParams.PD = bin;
    if (m_nSelRow > 0) {
        const int col = FindColumnByCaption("PD");
        if (col >= 0) {
            m_recordTable.SetItemText(m_nSelRow, col, QString::asprintf("%d", bin));
            m_recordTable.SetModified(true, m_nSelRow, col);
        }
    }
    if (entry && changed)
        InvalidateResults(entry);
    m_recordTable.Invalidate();
    m_recordTable.AutoSizeColumns();
    m_plotBackscatter.Redraw(false);
}
