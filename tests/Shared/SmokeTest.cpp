/*
 * Checks that gpMalloc hands out and takes back a block and gpSystem is set.
 */
#include <gtest/gtest.h>
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

TEST(Smoke, EngineObjectsLinkIntoTests)
{
    void* p = gpMalloc->Malloc(16, "test");
    ASSERT_NE(p, nullptr);
    gpMalloc->Free(p);
    EXPECT_NE(gpSystem, nullptr);
}
