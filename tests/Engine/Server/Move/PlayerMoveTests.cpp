// Player movement on the sample gym: steps, jumps, falls, ducking, wading,
// ladders and swimming through the server path, command splitting, the
// view clamp, landing strength, and the prediction path and a fresh process
// giving the same bits as the server.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include "ChildRun.h"
#include "TempDir.h"
#include "ServerFixture.h"
#include "SampleLevel.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/World/World.h"

namespace {

int ServerContents(const float* p) { return gServer.mWorld.mfPointContents(p); }

std::vector<float> gStepTimes;   // frame time of every traced step
void RecordingTrace(STrace* out, const float* start, const float* mins, const float* maxs, const float* end,
                    int pass, int mask, void* extra)
{
    if (gStepTimes.empty() || gStepTimes.back() != gPlayerMove.mStep.frametime ||
        gPlayerMove.mnMoveCount != (int)gStepTimes.size())
        if ((int)gStepTimes.size() < gPlayerMove.mnMoveCount)
            gStepTimes.push_back(gPlayerMove.mStep.frametime);
    PlayerMoveTrace(out, start, mins, maxs, end, pass, mask, extra);
}

class PlayerMoveGym : public ServerTest
{
protected:
    PlayerState* ps = nullptr;
    SPlayerMove  pm = {};
    float        now = 1.0f;

    void SetUp() override
    {
        ServerTest::SetUp();
        BindSampleLevel("gym");
        ASSERT_NE(gWorld.mcpModel, nullptr);
        gServer.mWorld.mfClearWorld();
        gPlayerMove.mfRegisterVariables();
        ps = mfSpawnPlayer(0)->ps;
        ps->stats[0] = 100;
        ps->gravity = 800;
        ps->speed = 320;
        ps->groundObjectNum = 1023;
        ps->commandTime = now;
    }
    void TearDown() override
    {
        gWorld.mcpModel = nullptr;
        ServerTest::TearDown();
    }
    void Place(float x, float y, float z, float yaw, float pitch = 0)
    {
        ps->origin[0] = x;
        ps->origin[1] = y;
        ps->origin[2] = z;
        memset(ps->velocity, 0, sizeof ps->velocity);
        memset(ps->delta_angles, 0, sizeof ps->delta_angles);
        mYaw = yaw;
        mPitch = pitch;
    }
    // A fresh standing player at time 1, moved by the server (0) or by
    // prediction (1) from here on.
    void Start(int clientSide)
    {
        now = 1.0f;
        *ps = PlayerState();
        ps->numObj = 1;
        ps->stats[0] = 100;
        ps->gravity = 800;
        ps->speed = 320;
        ps->groundObjectNum = 1023;
        ps->commandTime = now;
        mClientSide = clientSide;
    }
    // One command of 1/60 s.
    void Command(int forward, int side = 0, int up = 0, int buttons = 0)
    {
        now += 1.0f / 60;
        pm = {};
        pm.ps = ps;
        pm.clientSide = mClientSide;
        pm.cmd.time = now;
        pm.cmd.viewangles[0] = (short)lrintf(mPitch * 65536 / 360);
        pm.cmd.viewangles[1] = (short)lrintf(mYaw * 65536 / 360);
        pm.cmd.forwardmove = (signed char)forward;
        pm.cmd.sidemove = (signed char)side;
        pm.cmd.upmove = (signed char)up;
        pm.cmd.buttons = (unsigned short)buttons;
        pm.tracemask = 0x2010103;
        pm.caller = !mClientSide;
        pm.trace = PlayerMoveTrace;
        pm.pointcontents = ServerContents;
        gPlayerMove.mfPlayerMove(&pm);
    }
    void Settle(int n = 20) { for (int i = 0; i < n; i++) Command(0); }
    int LastEvent() const { return ps->events[(ps->eventSequence - 1) & 1]; }
    int LastParm() const { return ps->eventParms[(ps->eventSequence - 1) & 1]; }
    float Speed() const { return std::hypot(ps->velocity[0], ps->velocity[1]); }

    float mYaw = 0, mPitch = 0;
    int   mClientSide = 0;
};

TEST_F(PlayerMoveGym, StepOf18IsClimbedAndStepOf19StopsTheBox)
{
    struct { float x; bool climbs; } cases[] = { { -832, true }, { -736, false } };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.climbs ? "18" : "19");
        Place(c.x, -1000, 0.125f, 90);
        Settle();
        ASSERT_EQ(ps->groundObjectNum, 0);
        float z0 = ps->origin[2];
        for (int i = 0; i < 60; i++)
            Command(127);
        if (c.climbs)
            EXPECT_GT(ps->origin[2], z0 + 17.5f);   // on the first step or above
        else
        {
            EXPECT_NEAR(ps->origin[2], z0, 0.01f);
            EXPECT_LT(ps->origin[1], -960 - 16 + 0.01f);
        }
    }
}

TEST_F(PlayerMoveGym, JumpOnceWhileHeldAndPeakOf56)
{
    Place(0, -300, 0.125f, 90);
    Settle();
    float z0 = ps->origin[2];
    int seq = ps->eventSequence;
    float peak = z0;
    int jumps = 0;
    for (int i = 0; i < 120; i++)
    {
        int before = ps->eventSequence;
        Command(0, 0, 127, 2);
        if (ps->eventSequence != before && LastEvent() == 68)
        {
            jumps++;
            EXPECT_EQ(LastParm(), 0);
        }
        peak = std::max(peak, ps->origin[2]);
    }
    EXPECT_EQ(jumps, 1);
    EXPECT_NEAR(peak - z0, 56.25f, 0.05f);
    EXPECT_GT(ps->eventSequence, seq);
    // Releasing and pressing again jumps again.
    Command(0);
    Command(0, 0, 127, 2);
    EXPECT_EQ(LastEvent(), 68);
}

TEST_F(PlayerMoveGym, DropFrom240LandsWithStrengthByWaterDepth)
{
    struct { const char* name; float x, y, floor; int parm; } cases[] = {
        { "floor", 0, -300, 0, 61 },
        { "pool 16", 64, -832, -16, 30 },
        // The landing step starts with the waist still dry: the feet count.
        { "pool 32", 256, -832, -32, 30 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Place(c.x, c.y, c.floor + 240.125f, 90);
        ps->groundObjectNum = 1023;
        ps->pm_flags = 0;
        ps->pm_time = 0;
        int fallEvents = 0, parm = -1;
        bool landed = false;
        for (int i = 0; i < 120 && !landed; i++)
        {
            int before = ps->eventSequence;
            Command(0);
            for (int q = before; q < ps->eventSequence; q++)
                if (ps->events[q & 1] == 53)
                {
                    fallEvents++;
                    parm = ps->eventParms[q & 1];
                }
            landed = ps->groundObjectNum != 1023;
        }
        ASSERT_TRUE(landed);
        EXPECT_NEAR(ps->origin[2], c.floor, 0.2f);
        if (c.parm < 0)
            EXPECT_EQ(fallEvents, 0);
        else
        {
            EXPECT_EQ(fallEvents, 1);
            EXPECT_NEAR(parm, c.parm, c.floor == 0 ? 0 : 1);
        EXPECT_LT(std::fabs(ps->velocity[2]), 1.0f);
        }
        EXPECT_TRUE(ps->pm_flags & 0x20);
        EXPECT_FLOAT_EQ(ps->pm_time, 0.25f);
    }
}

TEST_F(PlayerMoveGym, WalkSpeedsStandingDuckedAndWading)
{
    struct { const char* name; float x, y, z; int up; float speed; } cases[] = {
        { "walk", 0, -300, 0.125f, 0, 320 },
        { "ducked", 0, -300, 0.125f, -127, 80 },
        { "feet in the 16 pool", 64, -940, -15.875f, 0, 320 * (1 - 1 / 3.0f * 0.5f) },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Place(c.x, c.y, c.z, 90);   // along +y
        Settle(5);
        for (int i = 0; i < 30; i++)
            Command(127, 0, c.up);
        EXPECT_NEAR(Speed(), c.speed, 0.2f);
        EXPECT_NEAR(pm.xyspeed, c.speed, 0.2f);
    }
    EXPECT_EQ(pm.waterlevel, 1);
}

TEST_F(PlayerMoveGym, CrouchShrinksTheBoxAndStaysDuckedUnderTheTunnel)
{
    Place(-960 + 48, -700, 0.125f, 90);
    Settle(5);
    Command(0, 0, -127);
    EXPECT_EQ(pm.maxs[2], 32);
    EXPECT_EQ(ps->viewheight, 35);
    EXPECT_TRUE(ps->pm_flags & 1);
    for (int i = 0; i < 90; i++)
        Command(127, 0, -127);
    ASSERT_GT(ps->origin[1], -640 + 16);   // under the 48-high roof
    Command(0);
    EXPECT_EQ(pm.maxs[2], 32);
    EXPECT_TRUE(ps->pm_flags & 1);
    // In the open the player stands up again.
    Place(0, -300, 0.125f, 90);
    ps->pm_flags |= 1;
    Command(0);
    EXPECT_EQ(pm.maxs[2], 64);
    EXPECT_EQ(ps->viewheight, 55);
}

TEST_F(PlayerMoveGym, CornerStopsAndTurnedWallKeepsItsAlongPart)
{
    // Falling into the room's corner: floor and two walls.
    Place(1024 - 16.5f, 1024 - 16.5f, 1.0f, 45);
    ps->velocity[0] = ps->velocity[1] = 300;
    ps->velocity[2] = -100;
    Command(0);
    // What the overbounce pushes back off the walls is all that is left.
    EXPECT_LT(std::fabs(ps->velocity[0]), 0.5f);
    EXPECT_LT(std::fabs(ps->velocity[1]), 0.5f);
}

TEST_F(PlayerMoveGym, TurnedWallTakesTheIntoWallPartWithOverclip)
{
    // The patch wall runs along y = x + 448 with its open side to the north-west.
    Place(200, 682, 40, 0);
    ps->groundObjectNum = 1023;
    ps->velocity[0] = 300;
    ps->velocity[1] = -100;
    Command(0);
    // Along (100, 100) stays; into (200, -200) goes, times 1.001.
    EXPECT_NEAR(ps->velocity[0], 100 - 0.2f, 0.05f);
    EXPECT_NEAR(ps->velocity[1], 100 + 0.2f, 0.05f);
}

TEST_F(PlayerMoveGym, RampsBelowTheSlopeLimitAreWalkedAndSteepOnesSlide)
{
    struct { const char* name; float x, y0, rise, run; bool walks; } cases[] = {
        { "30", 192, 320, 56, 97, true },
        { "45", 448, 320, 96, 96, true },
        { "50", 704, 320, 100, 84, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.walks)
        {
            Place(c.x, c.y0 - 40, 0.125f, 90);
            Settle(5);
            float top = 0;
            int onRamp = 0, flying = 0;
            for (int i = 0; i < 40; i++)
            {
                Command(127);
                top = std::max(top, ps->origin[2]);
                if (ps->origin[1] > c.y0 + 16 && ps->origin[1] < c.y0 + c.run - 32)
                {
                    onRamp++;
                    flying += ps->groundObjectNum == 1023;
                }
            }
            EXPECT_GT(onRamp, 5);
            // Walked, not flown: the 45-degree patch loses its ground probe
            // once at a cell seam.
            EXPECT_LE(flying, 1);
            EXPECT_GT(top, c.rise);   // up and over the ledge's edge
            continue;
        }
        // Standing on the steep ramp: no ground, and it slides down.
        float y = c.y0 + c.run / 2;
        Place(c.x, y, (y + 16 - c.y0) * c.rise / c.run + 2, 90);
        ps->groundObjectNum = 1023;
        Settle(3);
        float z0 = ps->origin[2], y1 = ps->origin[1];
        Settle(10);
        EXPECT_EQ(ps->groundObjectNum, 1023);
        EXPECT_LT(ps->origin[2], z0 - 1);
        EXPECT_LT(ps->origin[1], y1);
        // Walking up it loses height too.
        Place(c.x, y, (y + 16 - c.y0) * c.rise / c.run + 2, 90);
        Settle(3);
        z0 = ps->origin[2];
        for (int i = 0; i < 20; i++)
            Command(127);
        EXPECT_LT(ps->origin[2], z0);
    }
}

TEST_F(PlayerMoveGym, WalkingOffTheFirstStepAndARunningJump)
{
    auto fallEvents = [&](int before) {
        int n = 0;
        for (int q = before; q < ps->eventSequence; q++)
            n += ps->events[q & 1] == 53;
        return n;
    };
    // Off the 18 step backwards onto the floor: a short drop, no landing event.
    Place(-832, -944, 18.125f, 270);
    Settle(5);
    ASSERT_NEAR(ps->origin[2], 18, 0.2f);
    int seq = ps->eventSequence;
    bool airborne = false;
    for (int i = 0; i < 60; i++)
    {
        Command(127);
        airborne |= ps->groundObjectNum == 1023;
    }
    EXPECT_TRUE(airborne);
    EXPECT_NEAR(ps->origin[2], 0, 0.2f);
    EXPECT_NE(ps->groundObjectNum, 1023);
    EXPECT_EQ(fallEvents(seq), 0);

    // Running jump at 320 along +y.
    Place(-300, -650, 0.125f, 90);
    Settle(5);
    for (int i = 0; i < 40; i++)
        Command(127);
    ASSERT_NEAR(Speed(), 320, 0.5f);
    float y0 = ps->origin[1];
    seq = ps->eventSequence;
    int parm = -1;
    Command(127, 0, 0, 2);
    ASSERT_EQ(ps->groundObjectNum, 1023);
    for (int i = 0; i < 120 && ps->groundObjectNum == 1023; i++)
    {
        int before = ps->eventSequence;
        Command(127, 0, 0, 2);
        for (int q = before; q < ps->eventSequence; q++)
            if (ps->events[q & 1] == 53)
                parm = ps->eventParms[q & 1];
    }
    EXPECT_NEAR(ps->origin[1] - y0, 240, 6);
    EXPECT_EQ(fallEvents(seq), 1);
    EXPECT_EQ(parm, 27);
}

TEST_F(PlayerMoveGym, WaterJumpOutOverTheEdge)
{
    // The shelf lies 16 below the surface: the solid point (4 up) and the
    // open point (20 up) cannot both be met there. At the pool's east edge
    // a ducked swimmer has the waist under water and the edge before it.
    Place(620, -832, -19, 0);
    ps->pm_flags |= 1;
    Command(0, 0, -127);
    ASSERT_EQ(pm.waterlevel, 2);
    Place(620, -832, -19, 0);
    Command(127, 0, -127, 2);
    EXPECT_TRUE(ps->pm_flags & 0x100);
    EXPECT_FLOAT_EQ(ps->pm_time, 2);
    EXPECT_NEAR(ps->velocity[0], 200, 0.01f);
    EXPECT_NEAR(ps->velocity[2], 300 - 2 * 800.0f / 60, 0.5f);   // the slide and the step both pull
    // Facing the shelf from the deep water nothing happens.
    Place(470, -832, -22, 180);
    ps->pm_flags = 1;
    ps->pm_time = 0;
    Command(127, 0, -127, 2);
    EXPECT_FALSE(ps->pm_flags & 0x100);
}

// On the 32-deep pool's floor a standing swimmer has the waist under water
// and swims: the rim before it, flush with the surface, is a wall it cannot
// step over. Up the pool's sloped north side it swims, and walks once the
// waist is out, onto the floor.
TEST_F(PlayerMoveGym, TheDeepPoolIsLeftUpItsSlopedSide)
{
    Place(256, -832, -31.875f, 90);
    Settle(5);
    ASSERT_EQ(pm.waterlevel, 2);
    int i = 0;
    for (; i < 120 && ps->origin[1] < -680; i++)
        Command(127);
    EXPECT_LT(i, 120);
    Settle(30);
    EXPECT_NEAR(ps->origin[2], 0, 0.2f);
    EXPECT_NE(ps->groundObjectNum, 1023);
    EXPECT_EQ(pm.waterlevel, 0);
}

TEST_F(PlayerMoveGym, LadderClimbsWithCappedSpeed)
{
    Place(-892 + 16.5f, 128, 0.125f, 180, -45);
    Settle(3);
    float z0 = ps->origin[2];
    for (int i = 0; i < 30; i++)
    {
        Command(127);
        EXPECT_LE(std::sqrt(Speed() * Speed() + ps->velocity[2] * ps->velocity[2]), 250.01f);
        EXPECT_LE(Speed(), 50.01f);
    }
    EXPECT_TRUE(ps->bOnLadder);
    EXPECT_TRUE(pm.onLadderFlag);
    EXPECT_GT(ps->origin[2], z0 + 40);
}

TEST_F(PlayerMoveGym, SwimForwardAndSinkWithWaterEventsInOrder)
{
    Place(544, -940, 10, 90);
    std::vector<int> events;
    auto run = [&](int n, int forward, float pitch) {
        mPitch = pitch;
        for (int i = 0; i < n; i++)
        {
            int before = ps->eventSequence;
            Command(forward);
            for (int q = before; q < ps->eventSequence; q++)
                if (ps->events[q & 1] >= 48 && ps->events[q & 1] <= 51)
                    events.push_back(ps->events[q & 1]);
        }
    };
    run(80, 0, 0);   // fall in and sink
    ASSERT_EQ(pm.waterlevel, 3);
    EXPECT_NEAR(ps->velocity[2], -60, 2);
    run(40, 127, 0);
    EXPECT_NEAR(Speed(), 160, 2);
    run(120, 127, -89);   // up and out
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(std::vector<int>(events.begin(), events.begin() + 4), (std::vector<int>{ 48, 50, 49, 51 }));
}

TEST_F(PlayerMoveGym, CommandsSplitIntoStepsOfAtMost66Milliseconds)
{
    Place(0, -300, 0.125f, 90);
    Settle(3);
    gStepTimes.clear();
    pm.trace = RecordingTrace;
    pm.cmd.time = ps->commandTime;
    int count = gPlayerMove.mnMoveCount;
    gPlayerMove.mfPlayerMove(&pm);
    EXPECT_EQ(gPlayerMove.mnMoveCount, count);   // nothing at commandTime

    gPlayerMove.mnMoveCount = 0;
    pm.cmd.time = ps->commandTime + 0.2f;
    gPlayerMove.mfPlayerMove(&pm);
    ASSERT_EQ(gStepTimes.size(), 4u);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(gStepTimes[i], 0.066f, 1e-5f);
    EXPECT_NEAR(gStepTimes[3], 0.002f, 1e-4f);
    EXPECT_EQ(ps->commandTime, pm.cmd.time);

    // Times that cannot advance end the loop.
    float before[3];
    memcpy(before, ps->origin, sizeof before);
    pm.cmd.time = NAN;
    gPlayerMove.mfPlayerMove(&pm);
    EXPECT_EQ(memcmp(before, ps->origin, sizeof before), 0);
    ps->commandTime = 4194304.0f;
    pm.cmd.time = 4194304.5f;
    gPlayerMove.mfPlayerMove(&pm);
    EXPECT_EQ(ps->commandTime, 4194304.5f);
}

TEST(PlayerMoveView, PitchIsHeldAt16000WithoutDrift)
{
    struct { int pitch, delta; float view; int newDelta; } cases[] = {
        { 17000, 0, 16000 * 360.0f / 65536, -1000 },
        { -17000, 0, -16000 * 360.0f / 65536, 1000 },
        { 1000, 500, 1500 * 360.0f / 65536, 500 },
    };
    for (auto& c : cases)
    {
        PlayerState ps = {};
        ps.stats[0] = 100;
        ps.delta_angles[0] = c.delta;
        SUCmd cmd = {};
        cmd.viewangles[0] = (short)c.pitch;
        gPlayerMove.mfUpdateViewAngles(&ps, &cmd);
        EXPECT_FLOAT_EQ(ps.viewangles[0], c.view);
        EXPECT_EQ(ps.delta_angles[0], c.newDelta);
        // The same command again does not drift.
        gPlayerMove.mfUpdateViewAngles(&ps, &cmd);
        EXPECT_FLOAT_EQ(ps.viewangles[0], c.view);
    }
}

TEST(PlayerMoveLanding, ImpactStrengthByWaterLevel)
{
    struct { int waterlevel; int parm; } cases[] = { { 0, 60 }, { 1, 30 }, { 2, -1 }, { 3, -1 } };
    for (auto& c : cases)
    {
        PlayerState ps = {};
        ps.gravity = 800;
        SPlayerMove pm = {};
        pm.ps = &ps;
        pm.waterlevel = c.waterlevel;
        gPlayerMove.mpMove = &pm;
        gPlayerMove.mStep = {};
        gPlayerMove.mStep.previous_velocity[2] = -600;
        gPlayerMove.mStep.groundTrace.plane.normal[2] = 1;
        gPlayerMove.mfLandingImpact();
        if (c.parm < 0)
            EXPECT_EQ(ps.eventSequence, 0) << c.waterlevel;
        else
        {
            ASSERT_EQ(ps.eventSequence, 1) << c.waterlevel;
            EXPECT_EQ(ps.events[0], 53);
            EXPECT_EQ(ps.eventParms[0], c.parm);
        }
    }
}

// The prediction path (client flag, level-only trace) gives the server's
// state bit for bit on the gym's open floor, where no object is in the way.
TEST_F(PlayerMoveGym, PredictionMatchesTheServerBitForBit)
{
    struct SCmd { int n, f, s, u, b; float yaw; };
    const SCmd script[] = {
        { 20, 0, 0, 0, 0, 90 }, { 30, 127, 0, 0, 0, 90 }, { 10, 127, 40, 127, 2, 80 },
        { 40, 127, -127, 0, 0, 100 }, { 20, 0, 0, -127, 0, 0 }, { 20, -127, 0, 0, 0x10, 270 },
    };
    auto run = [&](int clientSide, std::vector<PlayerState>& out) {
        Start(clientSide);
        Place(0, -300, 0.125f, 90);
        for (auto& c : script)
            for (int i = 0; i < c.n; i++)
            {
                mYaw = c.yaw;
                Command(c.f, c.s, c.u, c.b);
                out.push_back(*ps);
            }
    };
    std::vector<PlayerState> server, client;
    run(0, server);
    run(1, client);
    ASSERT_EQ(server.size(), client.size());
    // Only the server's getting free keeps the last free origin.
    for (size_t i = 0; i < server.size(); i++)
        memcpy(client[i].old_origin, server[i].old_origin, sizeof server[i].old_origin);
    for (size_t i = 0; i < server.size(); i++)
    {
        size_t at = 0;
        while (at < sizeof(PlayerState) && ((char*)&server[i])[at] == ((char*)&client[i])[at])
            at++;
        ASSERT_EQ(at, sizeof(PlayerState)) << "command " << i;
    }
    EXPECT_GT(std::hypot(server.back().origin[0], server.back().origin[1] + 300), 100);
}

TEST_F(PlayerMoveGym, PredictionNeverFreesTheBox)
{
    Place(0, -300, -1, 90);   // a unit into the floor
    pm = {};
    pm.ps = ps;
    pm.clientSide = 1;
    pm.trace = PlayerMoveTrace;
    pm.pointcontents = ServerContents;
    pm.tracemask = 0x2010103;
    pm.maxs[0] = pm.maxs[1] = 16;
    pm.mins[0] = pm.mins[1] = -16;
    pm.maxs[2] = 64;
    gPlayerMove.mpMove = &pm;
    float o[3];
    memcpy(o, ps->origin, sizeof o);
    EXPECT_TRUE(gPlayerMove.mfIsStuck());
    EXPECT_FALSE(gPlayerMove.mfFreeFromSolid(true));
    EXPECT_EQ(memcmp(o, ps->origin, sizeof o), 0);
    pm.clientSide = 0;
    EXPECT_TRUE(gPlayerMove.mfFreeFromSolid(true));
    EXPECT_FALSE(gPlayerMove.mfIsStuck());
    EXPECT_GE(ps->origin[2], 0);
}

} // namespace

namespace {

// Server and prediction stay equal bit for bit where the box climbs the 18
// stairs (the step down lands on every tread), stops at the 19 step and jumps.
TEST_F(PlayerMoveGym, PredictionMatchesTheServerOnStairsStepAndJump)
{
    struct SCmd { int n, f, u, b; };
    const SCmd script[] = { { 20, 0, 0, 0 }, { 90, 127, 0, 0 }, { 30, 0, 0, 2 }, { 40, 127, 0, 2 } };
    for (float x : { -832.0f, -736.0f }) {
        SCOPED_TRACE(x);
        auto run = [&](int clientSide, std::vector<PlayerState>& out) {
            Start(clientSide);
            Place(x, -1000, 0.125f, 90);
            for (auto& c : script)
                for (int i = 0; i < c.n; i++) {
                    Command(c.f, 0, c.u, c.b);
                    out.push_back(*ps);
                }
        };
        std::vector<PlayerState> server, client;
        run(0, server);
        run(1, client);
        ASSERT_EQ(server.size(), client.size());
        for (size_t i = 0; i < server.size(); i++) {
            memcpy(client[i].old_origin, server[i].old_origin, sizeof server[i].old_origin);
            ASSERT_EQ(memcmp(&server[i], &client[i], sizeof(PlayerState)), 0) << "command " << i;
        }
        if (x < -800) {
            float top = 0;
            for (size_t i = 0; i < 110; i++) {      // never sunk into a tread
                top = std::max(top, server[i].origin[2]);
                EXPECT_GT(server[i].origin[2] - 18 * std::floor(server[i].origin[2] / 18 + 0.001f), -0.001f) << i;
            }
            EXPECT_GT(top, 54);   // up three treads at least
        }
    }
}

} // namespace

namespace {

// The command script of the bit-for-bit checks: the open floor (walk,
// strafe, jump, duck, walk back), then into the 18 step with a jump on top,
// then against the 19 step.
class PlayerMoveScript : public PlayerMoveGym
{
protected:
    void Run(int clientSide, std::vector<PlayerState>& out)
    {
        struct SCmd { int n, f, s, u, b; float yaw; };
        struct SLeg { float x, y, z; std::vector<SCmd> cmds; };
        const SLeg legs[] = {
            { 0, -300, 0.125f, { { 20, 0, 0, 0, 0, 90 }, { 30, 127, 0, 0, 0, 90 }, { 10, 127, 40, 127, 2, 80 },
                                 { 40, 127, -127, 0, 0, 100 }, { 20, 0, 0, -127, 0, 0 },
                                 { 20, -127, 0, 0, 0x10, 270 } } },
            { -832, -1000, 0.125f, { { 10, 0, 0, 0, 0, 90 }, { 60, 127, 0, 0, 0, 90 }, { 30, 0, 0, 127, 2, 90 } } },
            { -736, -1000, 0.125f, { { 10, 0, 0, 0, 0, 90 }, { 40, 127, 0, 0, 0, 90 } } },
        };
        Start(clientSide);
        for (const SLeg& leg : legs)
        {
            Place(leg.x, leg.y, leg.z, 90);
            for (const SCmd& c : leg.cmds)
                for (int i = 0; i < c.n; i++)
                {
                    mYaw = c.yaw;
                    Command(c.f, c.s, c.u, c.b);
                    out.push_back(*ps);
                }
        }
        mClientSide = 0;
    }
};

// The same script in a fresh process of this program gives the same player
// states bit for bit: the movement keeps nothing between moves that
// changes what it does.
TEST_F(PlayerMoveScript, AFreshProcessMovesBitForBitAsThisOne)
{
    if (const char* file = getenv("NORVA_MOVE_STATES"))
    {
        std::vector<PlayerState> states;
        Run(0, states);
        FILE* f = fopen(file, "wb");
        ASSERT_NE(f, nullptr);
        fwrite(states.data(), sizeof(PlayerState), states.size(), f);
        fclose(f);
        return;
    }
    // This process moves on the ladder and in the deep pool first.
    Place(-892 + 16.5f, 128, 0.125f, 180, -45);
    for (int i = 0; i < 30; i++)
        Command(127);
    Place(620, -832, -19, 0);
    for (int i = 0; i < 30; i++)
        Command(127, 0, 127, 2);
    std::vector<PlayerState> here;
    Run(0, here);

    CTempDir dir("norva-move-", "/tmp");
    std::string file = dir.mfPath() + "/states.bin";
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    setenv("NORVA_MOVE_STATES", file.c_str(), 1);
    // The child runs in the temporary folder and finds the sample level
    // through the build folder.
    const bool ownBuild = !getenv("NORVA_BUILD");
    if (ownBuild)
    {
        char cwd[4096] = {};
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        setenv("NORVA_BUILD", (std::string(cwd) + "/..").c_str(), 1);
    }
    pid_t child = StartChild(dir.mfPath(), self,
                             { "--gtest_filter=PlayerMoveScript.AFreshProcessMovesBitForBitAsThisOne" }, nullptr, false);
    unsetenv("NORVA_MOVE_STATES");
    if (ownBuild)
        unsetenv("NORVA_BUILD");
    ASSERT_EQ(WaitChild(child, 60), 0);
    std::vector<PlayerState> fresh(here.size());
    FILE* f = fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    size_t got = fread(fresh.data(), sizeof(PlayerState), fresh.size() + 1, f);
    fclose(f);
    ASSERT_EQ(got, here.size());
    for (size_t i = 0; i < here.size(); i++)
        ASSERT_EQ(memcmp(&here[i], &fresh[i], sizeof(PlayerState)), 0) << "command " << i;
    // The script climbed the 18 step and stopped at the 19.
    EXPECT_GT(here[140 + 70 - 1].origin[2], 17.5f);
    EXPECT_LT(here.back().origin[2], 1.0f);
}

} // namespace

namespace {

// Players caught in each other's boxes (two spawned on one spot, or one
// landing on another): a step passes through the players its box already
// overlaps when it begins, so they walk apart; the level, every other
// object and the players it does not overlap still stop it.
class PlayerMoveCrowd : public PlayerMoveGym
{
protected:
    void SetUp() override
    {
        PlayerMoveGym::SetUp();
        mA = gServer.mpObjects[1];
        mB = mfSpawnPlayer(1);
        mC = mfSpawnPlayer(2);
        mBox = mfSpawn();
        for (CSObject* o : { mA, mB, mC })
        {
            *o->ps = PlayerState();
            o->ps->numObj = o->s.Id;
            o->ps->stats[0] = 100;
            o->ps->gravity = 800;
            o->ps->speed = 320;
            o->ps->groundObjectNum = 1023;
            o->ps->commandTime = now;
        }
    }
    // Puts the object's standing box at the point, linked as the server does.
    void Put(CSObject* o, float x, float y, float z)
    {
        const float at[3] = { x, y, z }, mn[3] = { -16, -16, 0 }, mx[3] = { 16, 16, 64 };
        o->solid = 2;
        o->mfSetOrigin(at);
        o->mfSetMinMax(mn, mx);
        o->mfLink();
        if (o->ps)
        {
            memcpy(o->ps->origin, at, sizeof at);
            memset(o->ps->velocity, 0, sizeof o->ps->velocity);
        }
    }
    // One command of 1/60 s for the player; its object then goes where it
    // moved, as the server's think puts it.
    void Walk(CSObject* o, float yaw, int forward)
    {
        SPlayerMove m = {};
        m.ps = o->ps;
        m.cmd.time = o->ps->commandTime + 1.0f / 60;
        m.cmd.viewangles[1] = (short)lrintf(yaw * 65536 / 360);
        m.cmd.forwardmove = (signed char)forward;
        m.tracemask = 0x2010103;
        m.caller = 1;
        m.trace = PlayerMoveTrace;
        m.pointcontents = ServerContents;
        gPlayerMove.mfPlayerMove(&m);
        o->mfSetOrigin(o->ps->origin);
        o->mfLink();
    }
    // The players that a step of A would pass through, A standing where it is.
    std::vector<int> Passed()
    {
        pm = {};
        pm.ps = mA->ps;
        pm.trace = PlayerMoveTrace;
        pm.pointcontents = ServerContents;
        pm.tracemask = 0x2010103;
        pm.mins[0] = pm.mins[1] = -16;
        pm.maxs[0] = pm.maxs[1] = 16;
        pm.maxs[2] = 64;
        gPlayerMove.mpMove = &pm;
        gPlayerMove.mStep = {};
        gPlayerMove.mfPassOverlappedPlayers();
        const SMovePassed& p = gPlayerMove.mStep.passed;
        std::vector<int> numbers(p.numbers, p.numbers + p.count);
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    CSObject* mA = nullptr;
    CSObject* mB = nullptr;
    CSObject* mC = nullptr;
    CSObject* mBox = nullptr;   // a box that is no player
};

TEST_F(PlayerMoveCrowd, AStepPassesOnlyThePlayersItsBoxOverlaps)
{
    const float x = 0, y = -300, z = 0.125f;
    struct { const char* name; float az, bx, cx, boxx; std::vector<int> passed; } cases[] = {
        { "apart", z, 40, -40, 100, {} },
        { "a unit apart", z, 33, -33, 100, {} },
        { "one player", z, 8, -40, 100, { 2 } },
        { "two players", z, 8, -8, 100, { 2, 3 } },
        { "a box that is no player", z, 40, -40, 8, {} },
        { "a box and a player", z, -8, -40, 8, { 2 } },
        { "in the floor", -1, 40, -40, 100, {} },
        { "in the floor and a player", -1, 8, -40, 100, {} },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Put(mA, x, y, c.az);
        Put(mB, x + c.bx, y, z);
        Put(mC, x + c.cx, y, z);
        Put(mBox, x + c.boxx, y, z);
        EXPECT_EQ(Passed(), c.passed);
    }
}

TEST_F(PlayerMoveCrowd, TwoPlayersOnOneSpotWalkApartAndThenMeetAgain)
{
    Put(mA, 0, -300, 0.125f);
    Put(mB, 0, -300, 0.125f);
    for (int i = 0; i < 60; i++)
    {
        Walk(mA, 180, 127);
        Walk(mB, 0, 127);
    }
    EXPECT_LT(mA->origin[0], -100);
    EXPECT_GT(mB->origin[0], 100);
    EXPECT_NEAR(mA->origin[1], -300, 0.01f);
    // Apart, they block each other again: face to face, 32 between origins.
    for (int i = 0; i < 120; i++)
    {
        Walk(mA, 0, 127);
        Walk(mB, 180, 127);
    }
    EXPECT_GE(mB->origin[0] - mA->origin[0], 32 - 0.01f);
    EXPECT_LT(mB->origin[0] - mA->origin[0], 33);
}

} // namespace
