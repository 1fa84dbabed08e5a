// The bot's route record: inserting, removing and dropping route points, the
// position a route point stands for, and the climbing direction.
#include <gtest/gtest.h>
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/BotTrace.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"

// Drives a bot's route record directly: points are put in, taken out and read back, and the tests
// watch how the length, the current position and the remaining points shift together. Fill appends
// points whose x equals their original index, so a coordinate read later tells which point now
// sits in a slot. The tests set the current position, the flags and the validity by hand between
// calls, since removal, climbing and dumping all depend on them.
static void Fill(CBot_Trace& t, int n)
{
    for (int i = 0; i < n; i++) {
        float p[3] = { (float)i, 0, 0 };
        // The index equals the length, so each call appends. A failed ASSERT leaves only this
        // helper, and the calling test goes on.
        ASSERT_TRUE(t.mfInsertPoint(t.TraceLength, nullptr, 0, p, 0, CHANGE_BY_POINT, 0));
    }
}

TEST(BotTrace, InsertRefusesPastTheLastSlotAndOutOfRange)
{
    CBot_Trace t;
    EXPECT_FALSE(t.mfInsertPoint(-1, nullptr, 0, nullptr, 0, 0, 0));
    // The route is empty, so index 0 is the only one that would fit; an index may equal the length
    // but not pass it.
    EXPECT_FALSE(t.mfInsertPoint(1, nullptr, 0, nullptr, 0, 0, 0));
    Fill(t, 62);
    float p[3] = { 99, 0, 0 };
    EXPECT_TRUE(t.mfInsertPoint(0, nullptr, 3, p, 0, CHANGE_BY_POINT, 0x10));
    EXPECT_EQ(t.TraceLength, 63);
    EXPECT_EQ(t.points[0].Poi[0], 99);
    EXPECT_EQ(t.points[0].EnvPoi, 3);
    EXPECT_EQ(t.points[1].Poi[0], 0);   // the rest moved up
    EXPECT_EQ(t.points[62].Poi[0], 61);
    // Index 63 equals the length and would be a plain append, so the refusal comes from the limit
    // of 63 points.
    EXPECT_FALSE(t.mfInsertPoint(63, nullptr, 0, p, 0, 0, 0));
    EXPECT_EQ(t.TraceLength, 63);
}

TEST(BotTrace, RemoveAndDropKeepTheCurrentPointInPlace)
{
    CBot_Trace t;
    // The x values run 0 to 5 and the current point is x = 3. Removing slot 1 leaves 0 2 3 4 5,
    // with x = 3 now in slot 2; removing slot 2 leaves 0 2 4 5, and x = 4 becomes current.
    Fill(t, 6);
    t.CurTracePos = 3;
    EXPECT_TRUE(t.mfRemovePoint(1));     // before the current point: it moves back
    EXPECT_EQ(t.CurTracePos, 2);
    EXPECT_TRUE(t.mfRemovePoint(2));     // the current one: the next takes its place
    EXPECT_EQ(t.CurTracePos, 2);
    EXPECT_EQ(t.points[2].Poi[0], 4);
    EXPECT_FALSE(t.mfRemovePoint(4));
    t.mfDropPassedPoints(0);
    t.mfDropPassedPoints(3);             // more than CurTracePos: nothing
    EXPECT_EQ(t.TraceLength, 4);
    // Both points before the current one go, leaving x = 4 and 5, and the position is rebased to
    // 0.
    t.mfDropPassedPoints(2);
    EXPECT_EQ(t.TraceLength, 2);
    EXPECT_EQ(t.CurTracePos, 0);
    EXPECT_EQ(t.points[0].Poi[0], 4);
}

TEST(BotTrace, FlaggedCleanUpStopsAfterEleven)
{
    CBot_Trace t;
    t.bDirectPath = false;
    Fill(t, 14);
    for (int i = 0; i < 12; i++)
        t.points[i].Flags = TRACE_REMOVE;
    t.CurTracePos = 13;
    // Twelve points carry the flag but one call takes eleven, so 14 - 11 = 3 stay, one of them
    // still flagged. The later call returns 0 despite that one, because the route is no longer
    // valid.
    EXPECT_EQ(t.mfRemoveFlaggedPoints(), 11);
    EXPECT_EQ(t.TraceLength, 3);
    t.is_valid = -1;
    EXPECT_EQ(t.mfRemoveFlaggedPoints(), 0);
}

TEST(BotTrace, PositionsByChangeType)
{
    CReferenceMapPoint rp;
    rp.origin[0] = 10, rp.origin[1] = 20, rp.origin[2] = 30;
    float env[3] = { 1, 2, 100 };
    rp.mfAddEnvPoint(env, 0);
    rp.ladder_dir[0] = 1;
    // With the origin at z 30 and the environment point at x 1, z 100, the first row gives 100 -
    // 30 = 70 and 1 - 0.25 = 0.75. TRACE_USE_POI switches the ground object to the point's own
    // position but does not change the environment point row. The link row lowers the origin, 30 -
    // 30 = 0, with no shift in x.
    struct { int type, flags; float x, z; } cases[] = {
        { CHANGE_BY_GROUNDOBJ, 0, 0.75f, 70 },   // the environment position, 30 lower, off the ladder
        { CHANGE_BY_GROUNDOBJ, TRACE_USE_POI, 5, 7 },
        { CHANGE_BY_POINT, 0, 5, 7 },
        { CHANGE_BY_MGM_LINK, 0, 10, 0 },
        { CHANGE_BY_ENVPOINT, TRACE_USE_POI, 0.75f, 70 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.type);
        SBotTracePoint p = { &rp, 0, (unsigned char)c.type, (unsigned char)c.flags, 0, { 5, 6, 7 } };
        float out[3] = {};
        GetTracePointPosition(out, &p);
        EXPECT_FLOAT_EQ(out[0], c.x);
        EXPECT_FLOAT_EQ(out[2], c.z);
    }
    // Without its point nothing is written.
    SBotTracePoint none = { nullptr, 0, CHANGE_BY_RPOINT, 0, 0, {} };
    float out[3] = { 9, 9, 9 };
    GetTracePointPosition(out, &none);
    EXPECT_EQ(out[0], 9);
}

TEST(BotTrace, ClimbDirectionFromLadderOrGettingUp)
{
    CReferenceMapPoint ladder, ground;
    ladder.poitype = RMP_LADDER;
    ladder.ladder_dir[1] = -1;
    ladder.ladder_dir[2] = 0.5f;
    CBot_Trace t;
    t.bDirectPath = false;
    float d[3];
    EXPECT_FALSE(t.mfGetClimbDirection(d, 0));
    t.mfInsertPoint(0, &ground, 0, nullptr, 0, 0, 0);
    t.mfInsertPoint(1, &ladder, 0, nullptr, 0, 0, 0);
    EXPECT_TRUE(t.mfGetClimbDirection(d, 0));   // the next point is a ladder
    EXPECT_EQ(d[1], -1);
    // The ladder's direction has 0.5 upwards, but the climbing direction is kept level.
    EXPECT_EQ(d[2], 0);
    t.CurTracePos = 2;
    t.mfInsertPoint(2, &ground, 0, nullptr, 0, 0, 0);
    EXPECT_FALSE(t.mfGetClimbDirection(nullptr, 1));   // a passed ladder counts only with flag 0
    EXPECT_TRUE(t.mfGetClimbDirection(nullptr, 0));

    CBot_Trace up;
    up.bDirectPath = false;
    // The level distance from a to b is 50, from 30 and 40, so the direction is 0.6, 0.8 with the
    // height dropped.
    float a[3] = { 0, 0, 0 }, b[3] = { 30, 40, 50 };
    up.mfInsertPoint(0, nullptr, 0, a, 0, CHANGE_BY_POINT, 0);
    up.mfInsertPoint(1, nullptr, 0, b, 0, CHANGE_BY_POINT, 0);
    up.points[1].TypeOfChange = CHANGE_BY_GETTING_UP;
    up.points[1].Flags = TRACE_USE_POI;
    up.CurTracePos = 1;
    ASSERT_TRUE(up.mfGetClimbDirection(d, 0));
    EXPECT_NEAR(d[0], 0.6f, 0.002f);
    EXPECT_NEAR(d[1], 0.8f, 0.002f);
    EXPECT_EQ(d[2], 0);
}

TEST(BotTrace, DumpListsTheRouteOnlyWhileItIsInForce)
{
    CReferenceMapPoint rp;
    rp.num = 7;
    CBot_Trace t;
    t.bDirectPath = false;
    t.mfInsertPoint(0, &rp, 0, nullptr, 0, CHANGE_BY_MGM_FRAME, 0);
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    t.mfDump(f);
    t.is_valid = -1;
    t.mfDump(f);
    // The stream's text and size are settled by closing it, and the buffer belongs to the caller,
    // so it is copied before being freed.
    fclose(f);
    std::string s(text, size);
    free(text);
    // Both dumps go to the same text; equal first and last positions mean that the second dump did
    // not list the point again.
    EXPECT_EQ(s.find("(Num=7, Type=6,"), s.rfind("(Num=7, Type=6,"));
    EXPECT_NE(s.find(" 0.==>RPoint = 0x"), std::string::npos);
    EXPECT_NE(s.find("TypeOfChange = 6 (CHANGE_BY_MGM_FRAME)\n"), std::string::npos);
    EXPECT_NE(s.find("is_valid         = -1\n"), std::string::npos);
    EXPECT_EQ(TraceChangeName(11), std::string("UNKNOWN"));
}
