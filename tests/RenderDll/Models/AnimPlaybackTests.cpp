// Playback on the four channels of a state: starting, stepping with events
// and lags, ends and loops, held frame times, blend modes and callbacks that
// change their channel.
#include "AnimFixture.h"
#include <cmath>

class AnimPlayback : public CAnimTest
{
protected:
    // The first entry covers keys 0 to 1000, more than any script here has, and the entry of -1
    // ends the table.
    SAnimEvent mEvents[2] = { { 0, 1000, nullptr, &CAnimTest::OnEvent }, { -1, -1, nullptr, nullptr } };
    void SetUp() override
    {
        CAnimTest::SetUp();
        // Frames 0 to 9 give a closing key 10, the highest key a range can reach. The action
        // 'nobase' has a track for Chest but none for the root.
        mfCompile(LinearScript({ "run", "walk", "fire" }, 9) +
                  ".StartScript\n.Action 'nobase' { Bone 'Chest' { KeyFrame '0' { RotX = 1 } } }\n.EndScript\n");
    }
    // Keys of the recorded calls of one kind, in call order. For 'x' the key is always 0, so only
    // the number of entries matters.
    std::vector<int> Keys(char kind = 'e') const
    {
        std::vector<int> k;
        for (const SAnimCall& c : mCalls)
            if (c.kind == kind)
                k.push_back(c.key);
        return k;
    }
    // A channel stores the action's id plus one, which leaves 0 to mean a free channel.
    int Id(const char* name) { return mpSet->mfFindAction(name)->mnId + 1; }
};

TEST_F(AnimPlayback, StartChoosesChannelRangeAndDirection)
{
    // Running elsewhere and flag 1: no restart, nothing touched.
    ASSERT_EQ(Start("run", 0, 0, 9, -1, -1, nullptr, nullptr, 0, 3), 3);
    // A copy of the whole state lets memcmp catch a change to any field, not only to the channels.
    SModelInfo before = mState;
    EXPECT_EQ(Start("run", ACH_NORESTART, 0, 9), 0);
    EXPECT_EQ(memcmp(&before, &mState, sizeof(mState)), 0);

    // Flag 2 frees the duplicates past the first and starts on channel 1.
    ASSERT_EQ(Start("run", 0, 0, 9, -1, -1, nullptr, nullptr, 0, 2), 2);
    // Channel numbers passed and returned count from 1, while Ch counts from 0. The action was
    // running on channels 2 and 3: the first of them stays, the other is freed, and the new start
    // takes channel 1.
    EXPECT_EQ(Start("run", ACH_FREESAME, 0, 9), 1);
    EXPECT_EQ(Ch(0).action, Id("run"));
    EXPECT_EQ(Ch(1).action, Id("run"));
    EXPECT_EQ(Ch(2).action, 0) << "the duplicate on channel 3 is freed";

    // A first key above the last plays backwards, and ends past the closing key are lowered to 10.
    // With ACH_LOOP and no loop range given, the loop takes the whole corrected range, so 2 to 50
    // loops over 2 to 10.
    struct { int flags, a, b, c, d, channel, result; int first, last, loopFirst, loopLast; bool loop, back; } rows[] = {
        { 0, 10, 2, -1, -1, 1, 1, 10, 2, -1, -1, false, true },     // backwards
        { ACH_LOOP, 2, 50, -1, -1, 1, 1, 2, 10, 2, 10, true, false },   // loop the whole range, end lowered
        { 0, 0, 5, 3, 50, 1, 1, 0, 5, 3, 10, true, false },         // a loop start loops whatever bit 2 says
        { 0, -3, -1, -1, -1, 1, 1, 0, 0, -1, -1, false, false },    // below 0 is 0
        { 0, 0, 9, -1, -1, 5, 0, 0, 0, 0, 0, false, false },        // no fifth channel
    };
    for (const auto& r : rows)
    {
        // Names the row in a failure message: the range 10 to 2 shows as 1002.
        SCOPED_TRACE(r.a * 100 + r.b);
        // Each row needs free channels, so nothing of the previous start may remain.
        mState = SModelInfo{};
        ASSERT_EQ(Start("walk", r.flags, r.a, r.b, r.c, r.d, nullptr, nullptr, 0, r.channel), r.result);
        if (!r.result)
            continue;
        const SAnimChannel& c = Ch(r.channel - 1);
        EXPECT_EQ(c.first, r.first);
        EXPECT_EQ(c.last, r.last);
        EXPECT_EQ(c.loopFirst, r.loopFirst);
        EXPECT_EQ(c.loopLast, r.loopLast);
        EXPECT_EQ((c.flags & ACH_LOOP) != 0, r.loop);
        EXPECT_EQ((c.flags & ACH_BACKWARDS) != 0, r.back);
        EXPECT_TRUE(c.flags & ACH_PLAYING);
    }

    // A blend request without a channel takes the first that is not playing.
    mState = SModelInfo{};
    ASSERT_EQ(Start("run", 0, 0, 9), 1);
    EXPECT_EQ(Start("fire", ACH_BLEND_ADD, 0, 9), 2);
    EXPECT_EQ(Ch(1).blendMode, 1);

    EXPECT_EQ(Start("nope", 0, 0, 9), 0);
    EXPECT_TRUE(mSys.mfSaid(3, "Can't find action <nope>\n"));
    EXPECT_EQ(Start("nobase", 0, 0, 9), 0) << "no keys for bone 0: nothing to time it by";
}

TEST_F(AnimPlayback, StepsRunEventsInKeyOrderWithTheirLag)
{
    // Frame time 0.1 from 5.0: key 3 is reached at 5.3.
    ASSERT_EQ(Start("run", 0, 0, 9, -1, -1, mEvents, nullptr, 5.0f), 1);
    EXPECT_EQ(mModel.mfAnimateTimed(&mState, &mUser, 5.35f), 1);
    ASSERT_EQ(Keys(), (std::vector<int>{ 0, 1, 2, 3 }));
    // The keys fall at 5.0, 5.1, 5.2 and 5.3, which is 0.35, 0.25, 0.15 and 0.05 before the
    // update. The first three are held to the frame time of 0.1.
    const float lags[4] = { 0.1f, 0.1f, 0.1f, 0.05f };   // since the key, at most one frame time
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(mCalls[i].lag, lags[i], 1e-4) << i;
    EXPECT_EQ(Ch(0).curKey, 3);
    EXPECT_EQ(Ch(0).nextKey, 4);
    EXPECT_FLOAT_EQ(Ch(0).evalTime, 5.35f);
    EXPECT_NEAR(mModel.mBones[0].mTrans[0], 3.5f, 1e-3) << "the root moves between its keys";

    // The client's update leaves the event time alone.
    mUser.eventTime = -1;
    // The value -1 set above works as a marker: if mfAnimate wrote the event time, the recorded
    // lag would differ. Key 4 is due at 5.4, so it is the one new event.
    mCalls.clear();
    mModel.mfAnimate(&mState, &mUser, 5.45f);
    ASSERT_EQ(Keys(), (std::vector<int>{ 4 }));
    EXPECT_EQ(mCalls[0].lag, -1);
}

TEST_F(AnimPlayback, AnEndedChannelRepeatsItsLastEventsAndEndsOnce)
{
    Start("run", 0, 0, 3, -1, -1, mEvents, &CAnimTest::OnEnd, 0.0f);
    // Key 3 is reached at 0.3, so by 1.0 the channel has ended, and the result 0 says that nothing
    // is playing any more.
    EXPECT_EQ(mModel.mfAnimate(&mState, &mUser, 1.0f), 0);
    EXPECT_EQ(Keys(), (std::vector<int>{ 0, 1, 2, 3 }));
    EXPECT_EQ(Keys('x').size(), 1u);
    for (float t : { 1.1f, 1.2f })
        mModel.mfAnimate(&mState, &mUser, t);
    // Each of the two later updates sends the event of the last key again, while ACH_ENDDONE keeps
    // the end callback from running a second time.
    EXPECT_EQ(Keys(), (std::vector<int>{ 0, 1, 2, 3, 3, 3 }));
    EXPECT_EQ(Keys('x').size(), 1u) << "the end callback runs once";
    EXPECT_TRUE(Ch(0).flags & ACH_ENDDONE);
    EXPECT_EQ(mState.FlagsAct & ACH_PLAYING, 0);
}

TEST_F(AnimPlayback, ALoopRestartsAtItsRange)
{
    Start("run", ACH_LOOP, 0, 3, -1, -1, mEvents, &CAnimTest::OnEnd, 0.0f);
    EXPECT_EQ(mModel.mfAnimate(&mState, &mUser, 0.35f), 1);
    // Reaching the last key at 0.3 restarts the loop at once, so key 3 sends no event of its own.
    // The new round counts from the update time 0.35, not from 0.3.
    EXPECT_EQ(Keys(), (std::vector<int>{ 0, 1, 2, 0 }));
    EXPECT_FLOAT_EQ(Ch(0).startTime, 0.35f);
    EXPECT_TRUE(Keys('x').empty());
}

TEST_F(AnimPlayback, BackwardsStepsDown)
{
    Start("run", 0, 9, 6, -1, -1, mEvents, nullptr, 0.0f);
    mModel.mfAnimate(&mState, &mUser, 1.0f);
    EXPECT_EQ(Keys(), (std::vector<int>{ 9, 8, 7, 6 }));
}

TEST_F(AnimPlayback, FrameTimesThatCannotAdvanceHold)
{
    // None of these can move a key forward: zero and negative times would never catch up with the
    // clock, infinity is never due, and comparisons with NaN fail. The channel must stay at key 0,
    // still playing, and not step without end.
    for (float ft : { 0.0f, -1.0f, NAN, INFINITY })
    {
        SCOPED_TRACE(ft);
        mState = SModelInfo{};
        mCalls.clear();
        Start("run", 0, 0, 9, -1, -1, mEvents, nullptr, 0.0f);
        Ch(0).frameTime = ft;   // the engine may scale it after the start
        EXPECT_EQ(mModel.mfAnimate(&mState, &mUser, 100.0f), 1);
        EXPECT_EQ(Ch(0).curKey, 0);
        EXPECT_EQ(Keys(), (std::vector<int>{ 0 }));
    }
}

TEST_F(AnimPlayback, AStoppedBlendChannelIsFreedAtTheNextUpdate)
{
    Start("run", ACH_LOOP, 0, 9);
    ASSERT_EQ(Start("fire", ACH_BLEND_ADD, 0, 1), 2);
    // The looping base keeps the result at 1, although the blend channel passed its last key at
    // 0.1.
    EXPECT_EQ(mModel.mfAnimate(&mState, &mUser, 0.5f), 1);
    EXPECT_EQ(Ch(1).action, Id("fire")) << "stopped in this update";
    // Freeing takes a second update, so between the two a reader still finds the action's id in
    // the stopped channel.
    mModel.mfAnimate(&mState, &mUser, 0.6f);
    EXPECT_EQ(Ch(1).action, 0);
}

TEST_F(AnimPlayback, ACallbackRestartingItsChannelEndsTheAdvance)
{
    // The hook is a plain function pointer, so the lambda captures nothing and gets the fixture as
    // its argument.
    mpfnOnEvent = [](CAnimTest* t) {
        if (t->mCalls.back().key == 2)
            t->Start("walk", 0, 5, 9, -1, -1, nullptr, nullptr, 0.2f, 1);
    };
    Start("run", 0, 0, 9, -1, -1, mEvents, &CAnimTest::OnEnd, 0.0f);
    mModel.mfAnimateTimed(&mState, &mUser, 0.55f);
    // Time 0.55 would allow keys up to 5, but the restart at key 2 replaces the channel's data in
    // the middle of the advance. Going on with the old action would write over the new key and
    // call the old events.
    EXPECT_EQ(Keys(), (std::vector<int>{ 0, 1, 2 }));
    EXPECT_EQ(Ch(0).action, Id("walk"));
    EXPECT_EQ(Ch(0).curKey, 5) << "the new action's data is kept";
    EXPECT_EQ(Ch(0).events, nullptr);
    EXPECT_EQ(Ch(0).flags & ACH_CHANGED, 0u) << "cleared by the store";
    EXPECT_TRUE(Keys('x').empty());
    // The new action began at key 5 at time 0.2, so key 6 is due at 0.3 and key 7 only at 0.4.
    mModel.mfAnimate(&mState, &mUser, 0.35f);
    EXPECT_EQ(Ch(0).curKey, 6);
}

TEST_F(AnimPlayback, RootMotionReportsTheMoveSinceTheLastReport)
{
    // A root callback for keys 1 to 3 only, with no event callback.
    SAnimEvent events[2] = { { 1, 3, &CAnimTest::OnRoot, nullptr }, { -1, -1, nullptr, nullptr } };
    Start("run", 0, 0, 9, -1, -1, events, nullptr, 0.0f);
    mModel.mfAnimate(&mState, &mUser, 0.35f);
    int n = 0;
    for (const SAnimCall& c : mCalls)
        if (c.kind == 'r')
        {
            n++;
            EXPECT_NEAR(c.delta[0], 1, 1e-5);
            EXPECT_EQ(c.delta[1], 0);
        }
    // One report for each of the keys 1, 2 and 3, with a move of 1 each. Pos adds up to 3 and does
    // not include the half step to 3.5 that the time 0.35 would give.
    EXPECT_EQ(n, 3);
    EXPECT_NEAR(mState.Pos[0], 3, 1e-5);
}

TEST_F(AnimPlayback, StopAndParameters)
{
    Start("run", ACH_LOOP, 0, 9, -1, -1, nullptr, nullptr, 0, 1);
    Start("walk", ACH_LOOP, 0, 9, -1, -1, nullptr, nullptr, 0, 2);
    // The stop counts channels from 1, so 2 is Ch(1). It clears that channel's flags completely
    // and leaves the other channel running.
    EXPECT_EQ(mModel.mfStopAnimation(&mState, 2), 1);
    EXPECT_EQ(Ch(1).action, 0);
    EXPECT_EQ(Ch(1).flags, 0u);
    EXPECT_EQ(Ch(0).action, Id("run"));

    UAnimParamValue v;
    v.f = 0.5f;
    EXPECT_EQ(mModel.mfSetAnimParam(&mState, 1, "FrameTime", v), 1);
    // The value is read back from the action in the set, so the change goes further than the
    // channel it was made through.
    EXPECT_FLOAT_EQ(mpSet->mfFindAction("run")->mfFindParam("FrameTime")->mValue.f, 0.5f);
    EXPECT_EQ(mModel.mfSetAnimParam(&mState, 1, "Speed", v), 0);
    EXPECT_NE(mSys.mWindow.find("CMAnimation::mfParseParam: Can't find param <Speed>"), std::string::npos);

    // With -1 instead of a channel number, the channel loses its action and ACH_PLAYING but keeps
    // its other flags, unlike the stop by number above.
    EXPECT_EQ(mModel.mfStopAnimation(&mState, -1), 1);
    EXPECT_EQ(Ch(0).action, 0);
    EXPECT_TRUE(Ch(0).flags & ACH_LOOP) << "other flags stay";
    EXPECT_FALSE(Ch(0).flags & ACH_PLAYING);

    // A model without an animation set must accept all three calls: it starts nothing, still
    // answers 1 for the pose and stores no channel.
    CRModelMotion bare;
    EXPECT_EQ(bare.mfStartAnimation(&mState, "run", 0, 0, 9, -1, -1, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(bare.mfEvaluatePose(&mState, 1, 0), 1);
    EXPECT_EQ(bare.mfStoreChannels(&mState, 0), 0);
}

class AnimBlend : public CAnimTest
{
protected:
    // The script's signs are turned on reading, so RotX = -30 and TransZ = -6 become pitch 30 and
    // x 6. The tracks of 'base' have a single key and so hold still, which leaves 'over' as the
    // only moving part of the blend.
    void SetUp() override
    {
        CAnimTest::SetUp();
        // Chest: base pitch 10, x 2; over pitch 30/50/70, x 6/10/14 at keys 0-2.
        mfCompile(".StartScript\n"
                  ".Action 'base' { Input { Var 'FrameTime' = 0.1 } Bone 'Pelvis' { KeyFrame '0' { } }"
                  " Bone 'Chest' { KeyFrame '0' { RotX = -10 TransZ = -2 } } }\n"
                  ".Action 'over' { Input { Var 'FrameTime' = 0.1 } Bone 'Pelvis' { KeyFrame '2' { } }"
                  " Bone 'Chest' { KeyFrame '0' { RotX = -30 TransZ = -6 } KeyFrame '1' { RotX = -50 TransZ = -10 }"
                  " KeyFrame '2' { RotX = -70 TransZ = -14 } } }\n"
                  ".Action 'turn' { Input { Var 'FrameTime' = 0.1 } Bone 'Pelvis' { KeyFrame '0' { RotY = 170 }"
                  " KeyFrame '1' { RotY = -170 } } }\n.EndScript\n");
    }
};

TEST_F(AnimBlend, ModesByHand)
{
    // At 0.05 'over' is halfway from key 0 to 1, with pitch 40 and x 8, and at 0.15 halfway from
    // key 1 to 2, with 60 and 12. Adding therefore gives 50 and 10, and following gives 35 and 7.
    struct { int flag; float time; float pitch, x; } rows[] = {
        { ACH_BLEND_ADD, 0.05f, 10 + 40, 2 + 8 },                      // current + T
        { ACH_BLEND_SHARE, 0.05f, 10 + (40 - 10) / 1.0f, (8 + 2) / 1.0f },   // ordinal 1
        { ACH_BLEND_FADE, 0.05f, 10 + 0.151515f * 20, 2 + 0.151515f * 4 },   // u = 0.05 x 0.1 x 30.30303, toward key 0
        { ACH_BLEND_FOLLOW, 0.15f, 10 + 0.5f * (60 - 10), 2 + 0.5f * (12 - 2) },   // p = 1 / 2 at key 1
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.flag);
        mState = SModelInfo{};
        ASSERT_EQ(Start("base", ACH_LOOP, 0, 1, -1, -1, nullptr, nullptr, 0, 1), 1);
        ASSERT_EQ(Start("over", r.flag, 0, 2, -1, -1, nullptr, nullptr, 0, 2), 2);
        // The update chooses the keys, and only the evaluation after it writes the blended pose to
        // the bones, so the order matters.
        mModel.mfAnimate(&mState, &mUser, r.time);
        mModel.mfEvaluatePose(&mState, 1, r.time);
        EXPECT_NEAR(mModel.mBones[1].mAngles[0], r.pitch, 1e-3);
        EXPECT_NEAR(mModel.mBones[1].mTrans[0], r.x, 1e-3);
    }
}

TEST_F(AnimBlend, AnglesTakeTheShortWayAndUntrackedBonesRest)
{
    // A leftover angle on Leg, which 'turn' has no track for. Without the return to rest, it would
    // stay in the pose.
    mModel.mBones[3].mAngles[1] = 45;
    Start("turn", 0, 0, 1);
    // Halfway between the two keys. The short way spans 20 degrees and has its middle at 180,
    // while a plain average of 170 and -170 would give 0.
    mModel.mfAnimate(&mState, &mUser, 0.05f);
    mModel.mfEvaluatePose(&mState, 1, 0.05f);
    EXPECT_NEAR(mModel.mBones[0].mAngles[1], 180, 1e-3) << "170 to -170 through 180";
    EXPECT_EQ(mModel.mBones[3].mAngles[1], 0) << "a bone no channel moves goes back to rest";
}
