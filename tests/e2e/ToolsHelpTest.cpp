// Every command-line tool of the project answers --help with its usage on
// standard output and exit status 0, and an unknown option with exit status
// 2, creating nothing. (The program itself ignores what it does not know on
// its command line; its --help is tested with the window.)
#include "tests/support/RunCommand.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(ToolsHelp, HelpAndUnknownOptions)
{
    struct Tool { std::string command; const char* usage; } tools[] = {
        {std::string(ORV_TOOLS_DIR) + "/make_raw_sample", "usage: make_raw_sample"},
        {std::string(ORV_TOOLS_DIR) + "/orv-mdb", "usage: orv-mdb"},
        {std::string(ORV_TOOLS_DIR) + "/orv-xls", "usage: orv-xls"},
        {std::string(ORV_TOOLS_DIR) + "/proclib-plot", "usage: proclib-plot"},
#ifdef ORV_WITH_GUI_TOOLS
        {std::string(ORV_TOOLS_DIR) + "/plot-shot", "usage: plot-shot"},
#endif
        {"/usr/bin/python3 " + std::string(ORV_SOURCE_DIR) + "/tools/make-samples/make_samples.py",
         "usage: make_samples.py"},
    };
    // A scratch working folder: nothing may appear in it.
    const fs::path cwd = fs::temp_directory_path() / ("orv_toolshelp_" + std::to_string(::getpid()));
    fs::remove_all(cwd);
    fs::create_directories(cwd);
    for (const Tool& t : tools) {
        SCOPED_TRACE(t.command);
        const std::string in = "cd '" + cwd.string() + "' && QT_QPA_PLATFORM=offscreen ";
        const RunResult help = RunCommand(in + t.command + " --help 2>/dev/null");
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find(t.usage), std::string::npos) << help.out;
        const RunResult unknown = RunCommand(in + t.command + " --no-such-option 2>&1");
        EXPECT_EQ(unknown.status, 2) << unknown.out;
        EXPECT_NE(unknown.out.find("usage:"), std::string::npos) << unknown.out;
        EXPECT_TRUE(fs::is_empty(cwd)) << "the tool created " << fs::directory_iterator(cwd)->path();
    }
    // make_raw_sample with an option where its OUTPUT belongs writes nothing.
    const RunResult misplaced = RunCommand("cd '" + cwd.string() + "' && " + tools[0].command + " --force 2>&1");
    EXPECT_EQ(misplaced.status, 2) << misplaced.out;
    EXPECT_TRUE(fs::is_empty(cwd));
    fs::remove_all(cwd);
}

#ifdef ORV_WITH_GUI_TOOLS
// plot-shot runs to its end (closing the window answers the question about
// its synthetic, unsaved results) and writes every picture, among them the
// side-by-side picture of the column spans and the full polyline.
TEST(ToolsRun, PlotShotWritesItsPicturesAndExits)
{
    const fs::path out = fs::temp_directory_path() / ("orv_plotshot_" + std::to_string(::getpid()));
    fs::remove_all(out);
    const RunResult run = RunCommand("QT_QPA_PLATFORM=offscreen timeout 60 " + std::string(ORV_TOOLS_DIR) +
                                     "/plot-shot --out '" + out.string() + "' --size 1600x1000 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* name : {"window.png", "backscatter.png", "signal.png", "panel.png", "decimation.png"})
        EXPECT_GT(fs::exists(out / name) ? fs::file_size(out / name) : 0u, 1000u) << name;
    fs::remove_all(out);
}
#endif
