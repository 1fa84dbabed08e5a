// Test main: a system object for the engine code under test, and the two
// launcher exports the engine imports.
#include <gtest/gtest.h>
#include <csignal>
#include <cstring>
#include "Shared/Export.h"
#include "TestSystem.h"

static char gszTestCmdLine[1024] = "";
NORVA_EXPORT char* EXEget_lpCmdLine() { return gszTestCmdLine; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

void TestSetCmdLine(const char* text)
{
    strncpy(gszTestCmdLine, text, sizeof gszTestCmdLine - 1);
}

static void OnBrokenPipe(int) {}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // A whole run writes lines to the pipes of the programs it starts; one
    // that has ended makes the write fail, and the test says what it missed,
    // rather than the test program dying of the signal. A handler, not
    // SIG_IGN, so that the programs started keep the default.
    signal(SIGPIPE, OnBrokenPipe);
    CTestSystem sys;
    gpSystem = &sys;
    int r = RUN_ALL_TESTS();
    gpSystem = nullptr;
    return r;
}
