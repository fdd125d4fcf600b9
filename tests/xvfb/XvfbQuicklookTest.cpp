// The quicklook on a real X server (Xvfb, no window manager), by keyboard
// and mouse with xdotool: Ctrl+K in the main window opens it on a generated
// raw database with a layer near 3 km in three records; a right click on
// the layer moves the cursor only, a left click selects that record in the
// main window's table. A screenshot goes to $ORV_SHOT_DIR when it is set.
#include "app/COrvDlg.h"
#include "base/ProgramFolder.h"
#include "tests/xvfb/XdoDrive.h"
#include "tools/make-raw-sample/RawSample.h"
#include "ui/CQuicklookDlg.h"
#include "ui/CQuicklookView.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using namespace xvfbdrive;

// Gives the test a program folder of its own, holding copies of the configuration files and a
// freshly generated raw database, so that nothing is written to the real one.
class XvfbQuicklookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_FAIL returns from SetUp, and after a fatal failure here the test body does not
        // run, though TearDown still does.
        if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qgetenv("DISPLAY").isEmpty())
            GTEST_FAIL() << "needs an X server (run through xvfb-run)";
        if (!Sh("command -v xdotool >/dev/null"))
            GTEST_FAIL() << "xdotool is missing";
        // The process id keeps test processes that run at the same time apart; leftovers under the
        // same name are cleared first.
        dir = fs::temp_directory_path() / ("orv_xvfb_ql_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path program(ORV_PROGRAM_DIR);
        for (const char* f : {"Config_ID.xls", "StandardAtmosphereModel.xls", "stations.ini"})
            fs::copy_file(program / f, dir / f);
        rawPath = (dir / kSampleFileName).string();
        RAW_SAMPLE_OPTIONS o;
        o.records = 40;
        o.withRealSignals = false;
        // Adds the layer to records 8, 10 and 12. counts begins at bin n1, so bin b lies at index
        // b - n1: with n1 = 1, bins 395 to 405 are indices 394 to 404.
        o.shapeCounts = [](int record, int n1, std::vector<float>& counts) {
            if (std::set<int>{8, 10, 12}.count(record))
                for (int b = 395; b <= 405; ++b)
                    counts[size_t(b - n1)] += 1000.0f;
        };
        WriteRawSample(rawPath, o);
        // Must come before the test creates its window; the path is passed with its closing slash.
        SetProgramFolderForTesting(dir.string() + "/");
    }
    void TearDown() override
    {
        SetProgramFolderForTesting("");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
    std::string rawPath;
};

TEST_F(XvfbQuicklookTest, CtrlKThenAClickOnTheLayerSelectsItsRecord)
{
    auto window = std::make_unique<COrvDlg>();
    COrvDlg& dlg = *window;
    std::atomic<bool> done{false};
    std::string failure;

    // The main thread is held in DoModal below, so the user's actions run on a second thread and
    // touch widgets only through OnGui.
    std::thread user([&] {
        auto fail = [&](const std::string& why) {
            failure = why;
            OnGui([&] {
                // The reject is queued rather than called, so that OnGui can return to this thread
                // before the dialog closes.
                QTimer::singleShot(0, &dlg, [&] { dlg.reject(); });
                return true;
            });
        };
        if (!WaitFor([&] { return dlg.isVisible() && dlg.windowHandle() && dlg.windowHandle()->isExposed(); }))
            return fail("the window never showed");
        if (!OnGui([&] { return dlg.LoadDbFile(QString::fromStdString(rawPath)); }))
            return fail("the raw database did not load");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Focus the main window with a click on its record table, then Ctrl+K.
        Click(OnGui([&] { return Centre(dlg.m_recordTable.viewport()); }));
        // Read after the focusing click, since that click may itself change the selection.
        const int before = OnGui([&] { return dlg.m_nSelRecord; });
        Key("ctrl+k");
        // The picture is ready only once the window is exposed, building has ended and there is
        // data; the null check covers the time before the dialog exists.
        if (!WaitFor([&] {
                CQuicklookDlg* q = dlg.Quicklook();
                return q && q->isVisible() && q->windowHandle() && q->windowHandle()->isExposed() && !q->IsBuilding() &&
                       q->Data() != nullptr;
            }))
            return fail("Ctrl+K: no quicklook picture");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The layer in record 12: its middle at 3 km.
        const Point layer = OnGui([&] {
            CQuicklookDlg* q = dlg.Quicklook();
            for (const QUICKLOOK_COLUMN& c : q->Data()->columns)
                if (c.record == 12) {
                    // Aims at the middle of the record's time span, away from the neighbouring
                    // columns: a span from 10 to 20 gives 15.
                    const QPoint p = q->View()->mapToGlobal(q->View()->PointOf(0.5 * (c.start + c.stop), 3000.0));
                    return Point{p.x(), p.y()};
                }
            // A default Point is (-1, -1), for which ok() is false.
            return Point{};
        });
        if (!layer.ok())
            return fail("record 12 is not in the picture");
        Sh("xdotool mousemove --sync " + std::to_string(layer.x) + " " + std::to_string(layer.y) + " click 3");
        // Waiting for the label proves that the right click has been handled; without it the
        // selection check below could pass merely because the click had not arrived yet.
        if (!WaitFor([&] { return dlg.Quicklook()->CursorLabel()->text().contains("record 12"); }))
            return fail("a right click did not move the cursor onto record 12: " +
                        OnGui([&] { return dlg.Quicklook()->CursorLabel()->text(); }).toStdString());
        if (OnGui([&] { return dlg.m_nSelRecord; }) != before)
            return fail("a right click selected a record");
        Click(layer);
        // The selected row is expected to be one more than the record number, so record 12 is in
        // row 13.
        if (!WaitFor([&] { return dlg.m_nSelRecord == 12 && dlg.m_nSelRow == 13; }))
            return fail("a click on the layer did not select record 12");
        const QByteArray out = qgetenv("ORV_SHOT_DIR");
        if (!out.isEmpty())
            Sh("import -window root " + Quote(out.toStdString() + "/xvfb-quicklook.png") + " 2>/dev/null");
        OnGui([&] {
            dlg.Quicklook()->close();
            QTimer::singleShot(0, &dlg, [&] { dlg.reject(); });
            return true;
        });
        done = true;
    });

    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Runs on the GUI thread, inside the event loop of DoModal, and ends that loop if the user
    // thread gets stuck.
    QObject::connect(&watchdog, &QTimer::timeout, &dlg, [&] {
        failure = "the quicklook road took more than two minutes";
        dlg.reject();
    });
    watchdog.start(120000);
    dlg.DoModal();
    // The user thread may still be blocked in OnGui, waiting for this thread to run its call.
    // DoModal no longer handles events, so they are pumped here until the thread reports success
    // or a failure; joining at once could deadlock.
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
}

} // namespace
