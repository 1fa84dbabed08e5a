/*
 * Checks the call history that mfCriticalError prints before ending the process with code 1, which
 * is why each test runs in a death-test child. Entries are pushed from the innermost function
 * outwards while an exception unwinds, so the report starts with the text given to mfCriticalError
 * and then lists the last push first.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <string>
#include "System/Win32/SystemDriver.h"

using testing::HasSubstr;
using testing::Not;

static const char kHead[] = "Norva Critical Error!\nHistory:\n";

TEST(History, CriticalReportListsOutermostFirst)
{
    EXPECT_EXIT({
        EXPECT_EQ(gpSystem->mfPushHistory("%s", "a"), 1);
        EXPECT_EQ(gpSystem->mfPushHistory("%s", "b"), 2);
        EXPECT_EQ(gpSystem->mfPushHistory("%s", "c"), 3);
        gpSystem->mfCriticalError("RunNorvaEngine");
    }, testing::ExitedWithCode(1),
       HasSubstr(std::string("General Protection Fault: ") + kHead + "RunNorvaEngine --> c --> b --> a\n\nSee"));
}

TEST(History, CriticalTextAloneWhenNothingWasPushed)
{
    EXPECT_EXIT(gpSystem->mfCriticalError("RunNorvaEngine"), testing::ExitedWithCode(1),
                HasSubstr(std::string(kHead) + "RunNorvaEngine\n\nSee"));
}

namespace {
// The macros supply the braces of the try and catch blocks. The catch records the function's name
// and lets the exception travel on to the caller.
void Inner() { TRACE_TRY throw "Out of memory"; TRACE_CATCH("CModel::mfLoadModel") }
void Outer() { TRACE_TRY Inner(); TRACE_CATCH("CRealNorvaApp::mfNextFrame") }
}

TEST(History, ThrownTextPassesTracedFunctionsUnchanged)
{
    EXPECT_EXIT({
        try { Outer(); }
        catch (const char* text)
        {
            // The text is added last but belongs at the inner end, after mfLoadModel, so an
            // ordinary push would misplace it.
            if (std::string(text) == "Out of memory")
                PushHistoryInnermost(text);
        }
        gpSystem->mfCriticalError("RunNorvaEngine");
    }, testing::ExitedWithCode(1),
       HasSubstr(std::string(kHead) +
                 "RunNorvaEngine --> CRealNorvaApp::mfNextFrame --> CModel::mfLoadModel --> Out of memory\n"));
}

TEST(History, EntryThatDoesNotFitIsLeftOut)
{
    // Each entry is 1000 characters, a letter and 999 dots. Eight of them, A to H, fit; the ninth,
    // I, is dropped whole.
    EXPECT_EXIT({
        for (int i = 0; i < 9; i++)
            gpSystem->mfPushHistory("%c%s", 'A' + i, std::string(999, '.').c_str());
        gpSystem->mfCriticalError("%s", "RunNorvaEngine");
    }, testing::ExitedWithCode(1), testing::AllOf(HasSubstr("H..."), Not(HasSubstr("I..."))));
}
