// Marking many records at once from the record table's context menu. Each
// row goes through what typing into its Mark cell does: the row is selected
// as a click selects it, the cell gets its text, and the end-of-edit handler
// runs, so every rule of marking (impossible records refused, entries made
// and prepared, unmarking dropping curves and results) applies to each row.
#include "app/COrvDlg.h"

#include "base/OrvLog.h"
#include "ui/CProgressWindow.h"

#include <QMenu>

std::vector<int> COrvDlg::AllRecordRows() const
{
    std::vector<int> rows;
    for (int r = 1; r < m_recordTable.GetRowCount(); ++r)
        rows.push_back(r);
    return rows;
}

std::vector<int> COrvDlg::RowsOfWavelength(const QString& lambda) const
{
    std::vector<int> rows;
    const int col = FindColumnByCaption("Lambda");
    if (col < 0)
        return rows;
    for (int r = 1; r < m_recordTable.GetRowCount(); ++r)
        if (m_recordTable.GetItemText(r, col) == lambda)
            rows.push_back(r);
    return rows;
}

QStringList COrvDlg::WavelengthsShown() const
{
    QStringList out;
    const int col = FindColumnByCaption("Lambda");
    if (col < 0)
        return out;
    for (int r = 1; r < m_recordTable.GetRowCount(); ++r) {
        const QString t = m_recordTable.GetItemText(r, col);
        if (!out.contains(t))
            out << t;
    }
    return out;
}

int COrvDlg::MarkRows(const std::vector<int>& rows, bool mark)
{
    const int markCol = FindColumnByCaption("Mark");
    if (!m_rawDb.IsOpen() || markCol < 0)
        return 0;
    // Only the rows that change: marking leaves a marked row's number,
    // unmarking an unmarked row has nothing to do.
    std::vector<int> todo;
    for (int r : rows)
        if (r >= 1 && r < m_recordTable.GetRowCount() && m_recordTable.GetItemText(r, markCol).isEmpty() == mark)
            todo.push_back(r);
    if (todo.empty())
        return 0;
    const int selectedBefore = m_nSelRow;
    QStringList messages;
    m_pCollectedMessages = &messages;
    CProgressWindow progress(this, mark ? "Marking" : "Unmarking", int(todo.size()));
    int done = 0;
    try {
        for (int r : todo) {
            if (!progress.Step(done + 1))
                break;
            // Click on the row, type into its Mark cell, end the edit.
            m_recordTable.SelectCell(r, markCol, true);
            m_recordTable.SetItemText(r, markCol, mark ? "1" : "");
            OnRecordTableEndEdit(r, markCol);
            ++done;
        }
    } catch (const std::exception& e) {
        m_pCollectedMessages = nullptr;
        ShowEngineError(e);
    }
    m_pCollectedMessages = nullptr;
    // The row selected before is selected again.
    if (selectedBefore >= 1 && selectedBefore != m_nSelRow)
        m_recordTable.SelectCell(selectedBefore, 0, true);
    m_recordTable.Invalidate();
    LogLine(QString("%1 %2 of %3 records%4")
                .arg(mark ? "Marked" : "Unmarked")
                .arg(done)
                .arg(todo.size())
                .arg(progress.WasCancelled() ? " (cancelled)" : "")
                .toStdString());
    if (!messages.isEmpty()) {
        QStringList shown;
        for (int i = 0; i < messages.size() && i < 20; ++i)
            shown << messages[i].toHtmlEscaped();
        if (messages.size() > 20)
            shown << QString("... and %1 more.").arg(messages.size() - 20);
        ShowMessage("Warning", QString("%1 of %2 rows gave a message:").arg(messages.size()).arg(todo.size()),
                    shown.join("<br>"), MB_ICONEXCLAMATION, 5);
    }
    return done;
}

void COrvDlg::FillRecordTableMenu(QMenu* menu, int row)
{
    const bool loaded = m_rawDb.IsOpen() && m_recordTable.GetRowCount() > 1;
    auto add = [&](const QString& text, std::vector<int> rows, bool mark) {
        QAction* a = menu->addAction(text);
        a->setEnabled(loaded && !rows.empty());
        // Queued: the menu has closed before the rows are marked.
        connect(a, &QAction::triggered, this, [this, rows = std::move(rows), mark] { MarkRows(rows, mark); },
                Qt::QueuedConnection);
    };
    add("Mark all records", AllRecordRows(), true);
    add("Unmark all records", AllRecordRows(), false);
    QMenu* byLambda = menu->addMenu("Mark records of wavelength");
    QMenu* unByLambda = menu->addMenu("Unmark records of wavelength");
    byLambda->setEnabled(loaded);
    unByLambda->setEnabled(loaded);
    for (const QString& l : WavelengthsShown()) {
        QAction* a = byLambda->addAction(l + " nm");
        const std::vector<int> rows = RowsOfWavelength(l);
        connect(a, &QAction::triggered, this, [this, rows] { MarkRows(rows, true); }, Qt::QueuedConnection);
        QAction* u = unByLambda->addAction(l + " nm");
        connect(u, &QAction::triggered, this, [this, rows] { MarkRows(rows, false); }, Qt::QueuedConnection);
    }
    // The rows from the selected one to the clicked one.
    std::vector<int> range;
    if (row >= 1 && m_nSelRow >= 1)
        for (int r = std::min(row, m_nSelRow); r <= std::max(row, m_nSelRow); ++r)
            range.push_back(r);
    const QString span = range.empty() ? QString("the selected row to this one")
                                       : QString("%1 ... %2").arg(range.front()).arg(range.back());
    menu->addSeparator();
    add("Mark rows " + span, range, true);
    add("Unmark rows " + span, range, false);
}

void COrvDlg::InstallRecordTableMenu()
{
    QWidget* area = m_recordTable.viewport();
    area->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(area, &QWidget::customContextMenuRequested, this, [this, area](const QPoint& at) {
        const QModelIndex index = m_recordTable.indexAt(at);
        const int row = index.isValid() ? index.row() + m_recordTable.GetFixedRowCount() : -1;
        auto* menu = new QMenu(area);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        FillRecordTableMenu(menu, row);
        menu->popup(area->mapToGlobal(at));
    });
}
