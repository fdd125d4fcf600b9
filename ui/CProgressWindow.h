#pragma once
// The progress of long work over many records (a retrieval run, a save): a
// modal window "Processing record k of n" that appears only once the work
// has lasted half a second, with a Cancel button that stops the work after
// the record in hand. The work itself runs on the GUI thread; each Step lets
// the window paint and take the Cancel click.
#include <QElapsedTimer>
#include <QPointer>
#include <QString>

class QProgressDialog;
class QWidget;

class CProgressWindow {
public:
    // verb: "Processing", "Saving"; total: the number of records.
    CProgressWindow(QWidget* parent, const QString& verb, int total);
    ~CProgressWindow();
    CProgressWindow(const CProgressWindow&) = delete;
    CProgressWindow& operator=(const CProgressWindow&) = delete;

    // Before record k (1-based) of the total: false once Cancel was pressed.
    bool Step(int k);
    bool WasShown() const { return m_bShown; }
    bool WasCancelled() const { return m_bCancelled; }
    // The text shown for record k.
    QString Text(int k) const;

    // Tests: the delay before the window appears, and a cancel that happens
    // as record k is about to start (0: none).
    static void SetDelayForTesting(int milliseconds);
    static void SetCancelBeforeForTesting(int k);

private:
    QWidget* m_parent;
    QString m_verb;
    int m_nTotal;
    QElapsedTimer m_timer;
    QPointer<QProgressDialog> m_dialog;
    bool m_bShown = false;
    bool m_bCancelled = false;
};
