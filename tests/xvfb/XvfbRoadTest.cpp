// The operator's whole road by mouse and keyboard on a real X server (Xvfb,
// no window manager): the window runs in this process with its real file
// dialogs and message boxes, while a second thread moves the pointer,
// clicks and types with xdotool, as a user at the screen would. Each step
// must change the window; a step that leaves it unchanged fails the test.
//
// Run by ctest through xvfb-run. Screenshots of the screen after Process,
// of the export's question and after Save DB go to $ORV_SHOT_DIR when it is
// set.
#include "app/COrvDlg.h"
#include "base/ProgramFolder.h"
#include "database/CDaoFile.h"
#include "retrieval/ResultsRow.h"
#include "tests/xvfb/XdoDrive.h"
#include "tools/make-raw-sample/RawSample.h"
#include "ui/CPrmDlg.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using namespace xvfbdrive;

// Any message box on the screen: a step went wrong.
QString OpenMessageBox(COrvDlg* dlg)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != dlg && w->inherits("CPPMessageBox"))
            return w->findChildren<QLabel*>().isEmpty() ? QString("a message box")
                                                        : w->findChildren<QLabel*>().first()->text();
    return QString();
}

class XvfbRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qgetenv("DISPLAY").isEmpty())
            GTEST_SKIP() << "needs an X server (run through xvfb-run)";
        if (!Sh("command -v xdotool >/dev/null"))
            GTEST_SKIP() << "xdotool is missing";
        dir = fs::temp_directory_path() / ("orv_xvfb_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "lib");
        const fs::path program(ORV_PROGRAM_DIR);
        for (const char* f : {"Config_ID.xls", "StandardAtmosphereModel.xls", "stations.ini", "orv-procrunner"})
            fs::copy_file(program / f, dir / f);
        // The library of the road: ORV_XVFB_LIBRARY names another of lib/
        // (a DLL, run by the Windows runner, which is then copied too).
        const char* lib = std::getenv("ORV_XVFB_LIBRARY");
        library = lib && *lib ? lib : "orvproc_klett.so";
        fs::copy_file(program / "lib" / library, dir / "lib" / library);
        if (fs::path(library).extension() == ".dll")
            fs::copy_file(program / "orv-winrunner.exe", dir / "orv-winrunner.exe");
        fs::create_directories(dir / "samples");
        rawPath = (dir / kSampleFileName).string();
        WriteRawSample(rawPath, RAW_SAMPLE_OPTIONS{});
        SetProgramFolderForTesting(dir.string() + "/");
    }
    void TearDown() override
    {
        SetProgramFolderForTesting("");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void Shot(const char* name)
    {
        const QByteArray out = qgetenv("ORV_SHOT_DIR");
        if (!out.isEmpty())
            Sh("import -window root " + Quote(out.toStdString() + "/" + name) + " 2>/dev/null");
    }
    fs::path dir;
    std::string rawPath;
    std::string library;
};

TEST_F(XvfbRoadTest, LoadMarkParametersLoadLibProcessSaveExit)
{
    auto window = std::make_unique<COrvDlg>();
    COrvDlg& dlg = *window;
    std::atomic<bool> done{false};
    std::string failure;
    int nrSet = -1;
    const std::string exportCsv = (dir / "export.csv").string();
    fs::file_time_type exportTime;
    std::string questionText;

    std::thread user([&] {
        auto fail = [&](const std::string& why) {
            failure = why;
            std::fprintf(stderr, "xvfb road: %s\n", why.c_str());
            Shot("xvfb-failure.png");
            const QString box = OnGui([&] { return OpenMessageBox(&dlg); });
            if (!box.isEmpty())
                failure += " (a message box says: " + box.toStdString() + ")";
            OnGui([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d != &dlg)
                        d->reject();
                QTimer::singleShot(0, &dlg, [&] { dlg.reject(); });
                return true;
            });
        };
        auto button = [&](const char* caption) {
            return OnGui([&] {
                for (int i = 0; i < dlg.ButtonCount(); ++i)
                    if (dlg.CommandButton(i)->text() == caption)
                        return Centre(dlg.CommandButton(i));
                return Point{};
            });
        };
        auto chooseFile = [&](const std::string& path) {
            if (!WaitFor([] { return VisibleTop<QFileDialog>() != nullptr; }))
                return false;
            const Point edit = OnGui([] {
                QFileDialog* fd = VisibleTop<QFileDialog>();
                auto* e = fd->findChild<QLineEdit*>("fileNameEdit");
                return Centre(e ? static_cast<QWidget*>(e) : fd);
            });
            Click(edit);
            Key("ctrl+a");   // a save dialog proposes a name: typing replaces it
            TypeText(path);
            Key("Return");
            return WaitFor([] { return VisibleTop<QFileDialog>() == nullptr; });
        };
        auto cell = [&](QAbstractItemView* view, int gridRow, int gridCol) {
            view->scrollTo(view->model()->index(gridRow - 1, gridCol - 1));
            return Centre(view->viewport(), view->visualRect(view->model()->index(gridRow - 1, gridCol - 1)));
        };

        if (!WaitFor([&] { return dlg.isVisible() && dlg.windowHandle() && dlg.windowHandle()->isExposed(); }))
            return fail("the window never showed");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        // 1. Load DB: the file dialog, the sample's path typed, Enter. On a
        // busy machine the first click may reach the window before it takes
        // input; a user would click again.
        Click(button("Load DB"));
        if (!WaitFor([] { return VisibleTop<QFileDialog>() != nullptr; }, 5000))
            Click(button("Load DB"));
        if (!chooseFile(rawPath))
            return fail("Load DB: no file dialog, or it did not close");
        if (!WaitFor([&] { return dlg.windowTitle() == "Orvane - " + QString::fromStdString(rawPath); }))
            return fail("Load DB: the title did not change");

        // 2. Mark three rows: click the Mark cell, type a number, Enter.
        for (int row = 1; row <= 3; ++row) {
            const Point p = OnGui([&] { return cell(&dlg.m_recordTable, row, dlg.FindColumnByCaption("Mark")); });
            Click(p);
            TypeText(std::to_string(row));
            Key("Return");
            if (!WaitFor([&] { return dlg.m_entries.size() == size_t(row); }))
                return fail("marking row " + std::to_string(row) + " made no entry");
        }

        // 3. Parameters: the first record's reference point, then OK.
        Click(button("Parameters"));
        if (!WaitFor([] { return VisibleTop<CPrmDlg>() != nullptr; }))
            return fail("Parameters: no dialog");
        nrSet = OnGui([&] {
            const _PARAM& p = dlg.m_entries[0]->param;
            return p.Left + (p.Right - p.Left) / 3;
        });
        Click(OnGui([&] { return cell(VisibleTop<CPrmDlg>()->UpperGrid(), 1, 1); }));
        TypeText(std::to_string(nrSet));
        Key("Return");
        Click(OnGui([] { return Centre(VisibleTop<CPrmDlg>()->OkButton()); }));
        if (!WaitFor([] { return VisibleTop<CPrmDlg>() == nullptr; }))
            return fail("Parameters: OK did not close the dialog");
        if (!WaitFor([&] { return dlg.m_entries[0]->param.nr == nrSet; }))
            return fail("Parameters: the reference point was not stored");

        // 4. Load Lib.
        Click(button("Load Lib"));
        if (!chooseFile((dir / "lib" / library).string()))
            return fail("Load Lib: no file dialog, or it did not close");
        if (!WaitFor([&] { return dlg.m_bLibLoaded; }))
            return fail("Load Lib: no library loaded");

        // 5. Process.
        Click(button("Process"));
        if (!WaitFor([&] { return dlg.UnsavedResultCount() == 3; }))
            return fail("Process: the records were not processed");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Shot("xvfb-after-process.png");

        // 5b. Ctrl+E on the first (processed) record: its file dialog, then
        // the CSV and both pictures. Again onto the same name: one question
        // before anything is replaced, answered with Return (its default, No).
        Click(OnGui([&] { return cell(&dlg.m_recordTable, 1, dlg.FindColumnByCaption("Local ID")); }));
        if (!WaitFor([&] { return dlg.m_nSelRow == 1; }))
            return fail("selecting row 1 for the export");
        Key("ctrl+e");
        if (!chooseFile(exportCsv))
            return fail("Ctrl+E: no file dialog, or it did not close");
        if (!WaitFor([&] { return fs::exists(dir / "export-signal.png") && fs::exists(dir / "export-backscatter.png") && fs::exists(exportCsv); }))
            return fail("Ctrl+E: the CSV and the two pictures were not written");
        exportTime = fs::last_write_time(exportCsv);
        // Without a window manager nothing gives the window the focus back
        // when the dialog closes: a click on the table does, as a user's would.
        Click(OnGui([&] { return cell(&dlg.m_recordTable, 1, dlg.FindColumnByCaption("Local ID")); }));
        Key("ctrl+e");
        if (!chooseFile(exportCsv))
            return fail("Ctrl+E again: no file dialog, or it did not close");
        if (!WaitFor([] { return VisibleTop<QMessageBox>() != nullptr; }))
            return fail("Ctrl+E again: no question before replacing the files");
        questionText = OnGui([] { return VisibleTop<QMessageBox>()->text().toStdString(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Shot("xvfb-export-question.png");
        Key("Return");
        if (!WaitFor([] { return VisibleTop<QMessageBox>() == nullptr; }))
            return fail("Ctrl+E again: the question stayed");

        // 6. Save DB.
        Click(button("Save DB"));
        if (!WaitFor([&] { return dlg.m_entries.empty(); }))
            return fail("Save DB: the records were not saved");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Shot("xvfb-after-save.png");

        // 7. Exit.
        Click(button("Exit"));
        if (!WaitFor([&] { return !dlg.isVisible(); }))
            return fail("Exit: the window stayed");
        done = true;
    });

    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &dlg, [&] {
        failure = "the road took more than two minutes";
        dlg.reject();
    });
    watchdog.start(120000);
    dlg.DoModal();
    // The user thread may still wait on the GUI thread: let it finish.
    while (user.joinable()) {
        QApplication::processEvents();
        if (done || !failure.empty()) {
            QApplication::processEvents();
            user.join();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_TRUE(done);

    // The export: the record's metadata first, then the columns with the
    // height; the question named the three files, and No left the CSV.
    EXPECT_EQ(fs::last_write_time(exportCsv), exportTime);
    for (const char* f : {"export.csv", "export-signal.png", "export-backscatter.png"})
        EXPECT_NE(questionText.find(f), std::string::npos) << questionText;
    {
        std::ifstream in(exportCsv);
        std::string first, line;
        std::getline(in, first);
        EXPECT_EQ(first.rfind("# Local ID: ", 0), 0u) << first;
        while (std::getline(in, line) && line.rfind("#", 0) == 0) {
        }
        EXPECT_EQ(line.rfind("bin,distance (m),height (km),", 0), 0u) << line;
    }

    // prm.ini written at exit; three rows in the month's results file.
    EXPECT_TRUE(fs::exists(dir / "prm.ini"));
    const std::string results =
        (dir / (FormatResultsNameNow(dlg.m_managerLocation.toStdString(), dlg.m_executiveId) + ".mdb")).string();
    window.reset(); // the window holds its results file until it goes
    CDaoFile db;
    ASSERT_TRUE(db.OpenFile(results));
    db.OpenTable("Specific");
    ASSERT_EQ(db.GetRecordCount(), 3);
    db.MoveFirst();
    EXPECT_EQ(db.GetShort("SHORT_03"), nrSet) << "the reference point set in the dialog";
}

} // namespace
