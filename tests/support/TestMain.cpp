// Test main: a system object for the engine code under test, and the two
// launcher exports the engine imports.
#include <gtest/gtest.h>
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

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    CTestSystem sys;
    gpSystem = &sys;
    int r = RUN_ALL_TESTS();
    gpSystem = nullptr;
    return r;
}
