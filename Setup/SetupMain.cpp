// The Setup program.
#include "Setup/SetupApp.h"

static CSetupApp theApp;

int main(int argc, char** argv)
{
    return AfxWinMain(argc, argv);
}
