// bench_loaddb [records]: Load DB through the real main window (offscreen)
// until the first record is plotted, against a plain scan of "Specific" with
// the engine that reads the same fields of every row (each the best of three
// runs); then the mean time of selecting a record of 4000 bins.
#include "app/COrvDlg.h"
#include "base/ProgramFolder.h"
#include "database/CDaoFile.h"
#include "database/CRFieldCatalog.h"
#include "tools/make-raw-sample/RawSample.h"
#include "ui/kit/CPrompter.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Visits every row and reads the stored visible fields the table shows.
static double PlainScan(const std::string& path)
{
    const CRFieldCatalog cat;
    const auto t0 = Clock::now();
    CDaoFile db;
    db.OpenFile(path);
    db.OpenTable("Specific");
    const long n = db.GetRecordCount();
    db.MoveFirst();
    double sink = 0;
    for (long r = 0; r < n; ++r) {
        for (int i = 0; i < cat.GetSpecificCount(); ++i) {
            if (!cat.IsSpecificVisible(i) || cat.GetSpecificType(i) == 0)
                continue;
            const std::string& c = cat.GetSpecificColumnName(i);
            switch (cat.GetSpecificType(i)) {
            case dbInteger: sink += db.GetShort(c); break;
            case dbLong: sink += db.GetLong(c); break;
            case dbSingle: sink += db.GetFloat(c); break;
            case dbDate:
            case dbTime: sink += db.GetDateTime(c, 3); break;
            default: sink += double(db.GetString(c).size()); break;
            }
        }
        db.MoveNext();
    }
    const auto t1 = Clock::now();
    if (sink == -1)
        std::puts("");
    return Ms(t0, t1);
}

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 10000;
    const fs::path dir = fs::temp_directory_path() / ("orv_bench_loaddb_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(ORV_SOURCE_DIR) / "samples" / "Config_ID.xls", dir / "Config_ID.xls");
    RAW_SAMPLE_OPTIONS o;
    o.records = records;
    o.maxBins = 4000;
    o.withRealSignals = false;
    const std::string path = (dir / "MS1004#10k.mdb").string();
    WriteRawSample(path, o);

    SetProgramFolderForTesting(dir.string() + "/");
    CScriptedPrompter prompter;
    CPrompter::SetInstance(&prompter);
    COrvDlg::SetWorkAreaForTesting(QRect(0, 0, 1280, 800));
    double loadMs = 0, scanMs = 0, selectMs = 0;
    {
        COrvDlg dlg;
        dlg.OnInitDialog();
        dlg.show();
        QApplication::processEvents();

        // The file is opened exclusively: the scans run before Load DB. Each
        // side is the best of three runs, so that a busy machine disturbs the
        // ratio less; a later Load DB replaces the records of the one before.
        const int runs = 3;
        scanMs = PlainScan(path);
        for (int k = 1; k < runs; ++k)
            scanMs = std::min(scanMs, PlainScan(path));
        CShadeButtonST* load = dlg.CommandButton(0);
        for (int k = 0; k < runs; ++k) {
            prompter.fileAnswers.push_back(QString::fromStdString(path));
            load->setFocus(Qt::MouseFocusReason);
            const auto t0 = Clock::now();
            load->click();
            dlg.m_plotSignal.repaint(); // the first record drawn
            const double ms = Ms(t0, Clock::now());
            loadMs = k == 0 ? ms : std::min(loadMs, ms);
            if (!prompter.messages.empty() || dlg.m_recordTable.GetRowCount() != records + 1) {
                std::fprintf(stderr, "bench_loaddb: Load DB failed\n");
                return 1;
            }
        }
        // Selecting records of 4000 bins (the even ones are 532 nm records).
        const int picks = 20;
        const auto s0 = Clock::now();
        for (int k = 0; k < picks; ++k) {
            dlg.m_recordTable.SelectCell(1 + 2 * ((k * 37) % std::max(records / 2, 1)), 0, true);
            dlg.m_plotSignal.repaint();
        }
        selectMs = Ms(s0, Clock::now()) / picks;
        std::printf("load %.1f ms, scan %.1f ms, select %.2f ms (%d records)\n", loadMs, scanMs, selectMs, records);
    }
    CPrompter::SetInstance(nullptr);
    fs::remove_all(dir);
    std::printf("RESULT load_vs_scan=%.2f select_ms=%.2f\n", loadMs / scanMs, selectMs);
    return 0;
}
