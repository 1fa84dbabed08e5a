// The lines kept across level changes and the chat ring.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "CaptureSystem.h"
#include "Engine/App/AppCommands.h"
#include "Engine/App/ChatStore.h"
#include "Engine/App/SurvivingLines.h"

TEST(SurvivingLines, OnlyWholeSingleCommandsOfAtMost127CharactersAreKept)
{
    CCaptureSystem sys;
    // The command buffer is global to the test program, so it is made only if no earlier test has
    // made it.
    if (!gCmd.mText.mpData)
        gCmd.mfInit();
    struct { std::string line; bool kept; } cases[] = {
        { "bot n=Ann", true },
        { "bot n=Bob\n", true },                  // its own line end is no break
        { std::string(127, 'a'), true },
        { std::string(128, 'a'), false },
        { "bot n=Cid; quit", false },
        { "bot n=Dan\nquit", false },
        { "bot n=Eve\rquit", false },
    };
    CSurvivingLines lines;
    for (auto& c : cases)
    {
        sys.mfClear();
        EXPECT_EQ(lines.mfAdd(c.line.c_str()), c.kept ? 1 : 0) << c.line;
        // A refused line is reported at level 3 and a kept one says nothing there, so an empty
        // text has to go with kept.
        EXPECT_EQ(sys.mfTextOf(3).empty(), c.kept) << c.line;
    }
    // Kept are Ann at 0, Bob at 1 without its line end, and the 127 letters at 2.
    ASSERT_EQ(lines.mnCount, 3);
    EXPECT_STREQ(lines.mLines[1], "bot n=Bob");

    // This ends only because "bot" is a line that mfAdd accepts while there is room.
    while (lines.mnCount < CSurvivingLines::MAX_LINES)
        lines.mfAdd("bot");
    sys.mfClear();
    EXPECT_EQ(lines.mfAdd("bot n=49th"), 0);
    EXPECT_FALSE(sys.mfTextOf(3).empty());

    // Removal moves the later lines down one place and keeps their order, so Bob goes from 1 to 0.
    lines.mfRemove(0);
    EXPECT_STREQ(lines.mLines[0], "bot n=Bob");
    MSG_Clear(&gCmd.mText);
    lines.mfAppendToBuffer();
    std::string text((const char*)gCmd.mText.mpData, gCmd.mText.mnCurSize);
    // 10 characters for Bob, 127 letters with their line end for 128, and 4 for the first "bot"
    // make 142; the further "bot" lines are left out of the compare.
    EXPECT_EQ(text.substr(0, 10 + 128 + 4), "bot n=Bob\n" + std::string(127, 'a') + "\nbot\n");
    MSG_Clear(&gCmd.mText);
}

TEST(ChatStore, SixteenLinesRingAndTheNewestComesFirst)
{
    CChatStore store;
    EXPECT_EQ(store.mfRecent(0), nullptr);
    for (int i = 0; i < 17; i++)
        store.mfStore(("line " + std::to_string(i)).c_str());
    EXPECT_STREQ(store.mfRecent(0), "line 16");
    EXPECT_STREQ(store.mfRecent(15), "line 1");
    EXPECT_EQ(store.mfRecent(16), nullptr);
    EXPECT_STREQ(store.mLines[0], "line 16");   // the 17th took the first place
    store.mfStore(std::string(3000, 'x').c_str());
    // A line of 3000 characters is cut to 2047, not refused.
    EXPECT_EQ(strlen(store.mfRecent(0)), 2047u);
}
