#include "app/COrvApp.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // --help is answered before the window system is touched.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(COrvApp::Usage(), stdout);
            return 0;
        }
    // A raw database named on the command line is loaded at start-up;
    // nothing else on it changes anything (Qt still reads its own options).
    COrvApp theApp(argc, argv);
    theApp.InitInstance();
    return 0;
}
