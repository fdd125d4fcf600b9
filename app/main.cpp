#include "app/COrvApp.h"

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // A file-size limit (ulimit -f) makes a write fail as a full disk does,
    // with the engine's message, instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // --help is answered before the window system is touched.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(COrvApp::Usage(), stdout);
            return 0;
        }
    // A raw database named on the command line is loaded at start-up; an
    // unknown option or a second database prints the usage and ends with
    // status 2 before any window is made (Qt takes its own options first).
    COrvApp theApp(argc, argv);
    theApp.InitInstance();
    return theApp.ExitCode();
}
