// A listen server in one process: the game server on the box level and the
// client connected to it over the local loop, the frames run in the
// application's order, a recording render object in place of a driver.
#include "ListenFixture.h"
#include <cmath>
#include <cstring>
#include "Engine/Server/Game/GameObjects/SObject.h"

namespace {

TEST_F(ListenServer, TheViewIsThePlayersAndItsScreenComesInLayers)
{
    gCmd.mfExecuteString("lev box", CMD_SOURCE_LOCAL);
    ASSERT_TRUE(gServer.mbActive) << mSys.mText;
    for (int i = 0; i < 200 && !gcCLG.mFrameValid; i++)
        Frame();
    ASSERT_TRUE(gcCLG.mFrameValid) << "no usable snapshot: " << mSys.mText;
    for (int i = 0; i < 10; i++)
        Frame();
    CSObject* player = gServer.mpObjects[1];
    ASSERT_TRUE(player && player->ps);
    const PlayerState& ps = *player->ps;
    const SFrameDef& f = mRender.mFrame;
    EXPECT_NEAR(f.mOrigin[0], ps.origin[0], 1e-3);
    EXPECT_NEAR(f.mOrigin[1], ps.origin[1], 1e-3);
    EXPECT_NEAR(f.mOrigin[2], ps.origin[2] + 55, 1e-3) << "standing";
    EXPECT_NEAR(f.mAngles[1], ps.viewangles[1], 0.01);
    // The spawn point it stands on gave it its yaw.
    const CSObject* spot = nullptr;
    float best = 1e9f;
    for (int i = 0; i < gServer.num_objects; i++)
    {
        const CSObject* o = gServer.mpObjects[i];
        if (!o || !o->classname || strncmp(o->classname, "info_player", 11) != 0)
            continue;
        const float d = std::hypot(o->origin[0] - ps.origin[0], o->origin[1] - ps.origin[1]);
        if (d < best)
            best = d, spot = o;
    }
    ASSERT_NE(spot, nullptr);
    EXPECT_LT(best, 1.0f) << "the player stands on a spawn point";
    EXPECT_NEAR(std::remainder(f.mAngles[1] - spot->angles[1], 360.0f), 0, 0.01) << spot->angles[1];
    EXPECT_EQ(f.mnWidth, 1024);
    EXPECT_EQ(f.mnHeight, 768);
    EXPECT_FLOAT_EQ(f.mFovX, 90);
    EXPECT_NEAR(f.mFovY, 2 * std::atan(768.0 / 1024.0) * 180 / M_PI, 0.01);
    ASSERT_GE(f.mnNumEntities, 2);
    EXPECT_EQ(f.mpEntities[0], nullptr) << "entity 0 unused";
    ASSERT_NE(f.mpAreaBits, nullptr);
    EXPECT_EQ(memcmp(f.mpAreaBits, gcCLG.mSnap->areas, sizeof gcCLG.mSnap->areas), 0);
    EXPECT_NE(f.mpAreaBits[0], 0) << "the player's own area is seen";
    // One frame's screen: the view first inside its lock, the rest over it.
    mRender.mCalls.clear();
    Frame();
    const std::string calls = mRender.Calls();
    EXPECT_EQ(calls.rfind("mfLock\nview\n", 0), 0u) << calls;
    EXPECT_EQ(calls.substr(calls.size() - 9), "mfUnLock\n") << calls;
}

TEST_F(ListenServer, ScriptedInputKeepsThePredictionErrorAtZero)
{
    gCmd.mfExecuteString("lev box", CMD_SOURCE_LOCAL);
    for (int i = 0; i < 200 && !gcCLG.mFrameValid; i++)
        Frame();
    ASSERT_TRUE(gcCLG.mFrameValid) << mSys.mText;
    const float start[2] = { gcCLG.mPredicted.origin[0], gcCLG.mPredicted.origin[1] };
    // Forward, then forward while turning, then standing.
    CClientInput& in = gClient.mInput;
    int predicted = 0;
    for (int i = 0; i < 150; i++)
    {
        in.mMoveForward.mnState = i < 100 ? KB_DOWN : 0;
        in.mTurnLeft.mnState = i >= 40 && i < 100 ? KB_DOWN : 0;
        Frame();
        predicted += gcCLG.mnPredictedCommands > 0;
        ASSERT_EQ(gcCLG.mPredictError[0], 0) << "frame " << i;
        ASSERT_EQ(gcCLG.mPredictError[1], 0) << "frame " << i;
        ASSERT_EQ(gcCLG.mPredictError[2], 0) << "frame " << i;
    }
    in.mMoveForward.mnState = in.mTurnLeft.mnState = 0;
    EXPECT_GT(predicted, 100) << "commands were predicted";
    EXPECT_GT(std::hypot(gcCLG.mPredicted.origin[0] - start[0], gcCLG.mPredicted.origin[1] - start[1]), 50)
        << "the player moved";
    const PlayerState& ps = *gServer.mpObjects[1]->ps;
    EXPECT_EQ(memcmp(ps.origin, gcCLG.mPredicted.origin, sizeof ps.origin), 0) << "standing where the server has it";
}

} // namespace
