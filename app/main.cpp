#include "app/COrvApp.h"

int main(int argc, char** argv)
{
    // The command line is ignored (Qt still reads its own platform options).
    COrvApp theApp(argc, argv);
    theApp.InitInstance();
    return 0;
}
