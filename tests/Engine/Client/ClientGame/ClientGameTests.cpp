#include <sstream>
// The client game on the sample gym: snapshots taken in order and drawn
// between, impacts of simulated objects, the client trace among snapshot
// objects, prediction against the server's path bit for bit, the view, and
// the screen's layers on a recording render object.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "ObjectTraceCases.h"
#include "ServerFixture.h"
#include "SampleLevel.h"
#include "TestLevel.h"
#include "RecordingRender.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Console.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Interface.h"
#include "Engine/Client/Screen.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/Model.h"
#include "System/Win32/Event.h"

namespace {

SObjectState Obj(int id, float x, int kind = CLOB_MOVER)
{
    SObjectState s = {};
    s.Id = id;
    s.eCLOBType = kind;
    s.tPos.trType = 2;
    s.tPos.trBase[0] = x;
    s.groundObjectNum = 1023;
    return s;
}

class ClientGame : public ServerTest
{
protected:
    CRecordingRender mRender;
    PlayerState      mStart = {};

    void SetUp() override
    {
        ServerTest::SetUp();
        BindSampleLevel("gym");
        ASSERT_NE(gWorld.mcpModel, nullptr);
        gPlayerMove.mfRegisterVariables();
        static bool once = false;
        if (!once)
        {
            try
            {
                gcCLG.mfInit();
                gScreen.mfInit();
            }
            catch (...)
            {
                FAIL() << mSys.mText;
            }
            once = true;
        }
        gpRender = &mRender;
        try { gcCLG.mfNewGame(); } catch (...) { FAIL() << "newgame " << mSys.mText; }
        try { gClient.mClParse.mfReset(); } catch (...) { FAIL() << "reset " << mSys.mText; }
        gClient.mClParse.mLastPacket = {};
        gClient.mInput = CClientInput();
        // The eye's smoothers outlive a game: a test before may have left them moving.
        for (CSmoothVector& kick : gClient.mViewKick)
            kick.mfReset();
        gClient.mState = 2;
        gClient.mSignon = 4;
        gClient.mChannel = nullptr;
        gClient.mPlaying = 0;
        gcCLG.mTime = gcCLG.mPrevTime = 0;
        mStart.numObj = 1;
        mStart.stats[0] = 100;
        mStart.gravity = 800;
        mStart.speed = 320;
        mStart.groundObjectNum = 1023;
        mStart.viewheight = 55;
        mStart.commandTime = 1.0f;
    }
    void TearDown() override
    {
        gpRender = nullptr;
        gClient.mState = 1;
        gClient.mSignon = 0;
        gWorld.mcpModel = nullptr;
        ServerTest::TearDown();
    }

    // A snapshot as the parser stores it.
    void Snapshot(int number, float time, int flags, const std::vector<SObjectState>& objects,
                  const PlayerState* ps = nullptr)
    {
        CClientParse& p = gClient.mClParse;
        SClientSnapshot& s = p.mSnapshots[number & CL_SNAPSHOT_MASK];
        s = {};
        s.bValid = 1;
        s.messageNum = number;
        s.serverTime = time;
        s.flags = flags;
        s.ps = ps ? *ps : mStart;
        s.numObjects = (int)objects.size();
        s.parseObjectsNum = p.mParseObjectsNum;
        for (auto& o : objects)
            p.mObjects[(p.mParseObjectsNum++) & CL_PARSE_MASK] = o;
        p.mLastPacket = s;
        p.mMessageNum = number;
    }
    void Process(float time)
    {
        gcCLG.mPrevTime = gcCLG.mTime;
        gcCLG.mTime = time;
        gcCLG.mfProcessSnapshots();
    }
    CCObject* O(int n) { return gcCLG.mfObjectNum(n); }
};

// ---------------------------------------------------------------- snapshots

TEST_F(ClientGame, SnapshotsAreTakenInOrderAndDrawnBetween)
{
    Snapshot(1, 1.0f, 0x1, { Obj(5, 0) });                  // still not active: skipped
    Snapshot(2, 1.1f, 0, { Obj(5, 0) });
    Process(1.0f);
    ASSERT_EQ(gcCLG.mSnap, &gcCLG.mFrames[gcCLG.mSnap - gcCLG.mFrames]);
    EXPECT_FLOAT_EQ(gcCLG.mSnap->serverTime, 1.1f);
    EXPECT_FLOAT_EQ(gcCLG.mTime, 1.1f) << "raised to the current snapshot";

    SObjectState teleported = Obj(7, 300);
    Snapshot(3, 1.2f, 0x1, { Obj(5, 10), Obj(6, 20), teleported });   // not active counts now
    Process(1.15f);
    ASSERT_NE(gcCLG.mNextSnap, nullptr);
    EXPECT_TRUE(O(5)->mbInterpolate);
    EXPECT_FALSE(O(6)->mbInterpolate) << "new in the next snapshot";
    gcCLG.mfBeginScene();
    gcCLG.mfAddPackObjects();
    EXPECT_NEAR(O(5)->mLerpOrigin[0], 5, 1e-3);

    teleported.renderfx ^= RFX_TELEPORT;
    teleported.tPos.trBase[0] = 900;
    Snapshot(4, 1.3f, 0, { Obj(5, 20), Obj(6, 40), teleported });
    Process(1.25f);
    EXPECT_FLOAT_EQ(gcCLG.mSnap->serverTime, 1.2f);
    EXPECT_FALSE(O(7)->mbInterpolate) << "teleport bit toggled";
    gcCLG.mfAddPackObjects();
    EXPECT_NEAR(O(5)->mLerpOrigin[0], 15, 1e-3);
    EXPECT_NEAR(O(6)->mLerpOrigin[0], 30, 1e-3);
    Process(1.3f);
    gcCLG.mfAddPackObjects();
    EXPECT_FLOAT_EQ(O(7)->mLerpOrigin[0], 900) << "jumps at the transition";
    EXPECT_FALSE(O(6)->mbInSnapshot && O(6)->mbInterpolate);
}

TEST_F(ClientGame, AJumpInSnapshotNumbersSkipsToTheParsersRing)
{
    Snapshot(1, 1.0f, 0, {});
    Process(1.0f);
    Snapshot(2000000000, 5.0f, 0, { Obj(3, 1) });
    Process(5.0f);
    EXPECT_EQ(gcCLG.mProcessedSnapshotNum, 2000000000);
    EXPECT_FLOAT_EQ(gcCLG.mSnap->serverTime, 5.0f);
    EXPECT_TRUE(O(3)->mbInSnapshot);
}

// ---------------------------------------------------------------- impacts

TEST_F(ClientGame, BounceStopsBelow40AndGlanceFollowsTheAngleOfImpact)
{
    gcCLG.mPrevTime = 0.9f;
    gcCLG.mTime = 1.0f;
    STrace floor = {};
    floor.fraction = 1;
    floor.plane.normal[2] = 1;
    struct { float speed; int type; } bounces[] = { { 39, 1 }, { 41, 3 } };
    for (auto& c : bounces)
    {
        CCObject o;
        o.mBounceFactor = 1;
        o.mCurrent.tPos.trType = 3;
        o.mCurrent.tPos.trDelta[2] = -c.speed;
        gcCLG.mfBounceTrajectory(&o, &floor);
        EXPECT_EQ(o.mCurrent.tPos.trType, c.type) << c.speed;
        EXPECT_FLOAT_EQ(o.mCurrent.tPos.trDelta[2], c.speed);
    }
    struct { float c; int kind; float dx, dz; } glances[] = {
        { -0.75f, CLOB_FREE, 0, 0 },
        { -0.95f, CLOB_SHOCKRING, 100 * std::sqrt(1 - 0.95f * 0.95f), 95 },   // mirrored
        { -0.3f, CLOB_SHOCKRING, 98, 20 },                                   // slides on
    };
    for (auto& c : glances)
    {
        CCObject o;
        o.mCurrent.eCLOBType = CLOB_SHOCKRING;
        o.mCurrent.tPos.trType = 3;
        o.mCurrent.tPos.trDelta[0] = 100 * std::sqrt(1 - c.c * c.c);
        o.mCurrent.tPos.trDelta[2] = 100 * c.c;
        floor.endpos[0] = 7;
        gcCLG.mfGlanceTrajectory(&o, &floor);
        EXPECT_EQ(o.mCurrent.eCLOBType, c.kind) << c.c;
        if (c.kind == CLOB_FREE)
            continue;
        EXPECT_NEAR(o.mCurrent.tPos.trDelta[0], c.dx, 1e-3) << c.c;
        EXPECT_NEAR(o.mCurrent.tPos.trDelta[2], c.dz, 1e-3) << c.c;
        EXPECT_FLOAT_EQ(o.mCurrent.tPos.trBase[0], 7);
        EXPECT_FLOAT_EQ(o.mPrevOrigin[0], c.c < -0.9f ? 7 : 0);
    }
}

// The axes follow the drawn angles whatever was set in between, and equal
// the shared conversion's bit for bit (a roll of -0 included).
TEST(ClientObjectAxes, FollowTheDrawnAnglesBitForBit)
{
    CCObject o;
    const float angles[][3] = { { 10, 20, 30 }, { 10, 20, 30 }, { -45, 90, 0 }, { -45, 90, -0.0f }, { 0, 0, 0 } };
    for (const auto& a : angles)
    {
        memcpy(o.mLerpAngles, a, sizeof o.mLerpAngles);
        o.mfSetIdentityAxis();
        o.mfAxisFromAngles();
        float f[3], r[3], u[3];
        AnglesToAxes(a, f, r, u);
        const float left[3] = { -r[0], -r[1], -r[2] };
        EXPECT_EQ(memcmp(o.mAxis[0], f, sizeof f), 0) << a[0] << " " << a[1] << " " << a[2];
        EXPECT_EQ(memcmp(o.mAxis[1], left, sizeof left), 0) << a[0] << " " << a[1] << " " << a[2];
        EXPECT_EQ(memcmp(o.mAxis[2], u, sizeof u), 0) << a[0] << " " << a[1] << " " << a[2];
    }
}

// A spinning piece's axes, turned on frame by frame, stay with the shared
// conversion of its angles: exactly for the first frame and for an angle
// that stays, within float error over eight seconds of small steps, and
// exactly again after a step too large to turn on.
TEST(ClientObjectAxes, SpinStaysWithTheAnglesOverManyFrames)
{
    struct SCase { float start[3], rate[3]; };
    const SCase cases[] = {
        { { 12, 30, 7 }, { 1, -1, 0 } },          // debris: slow pitch and yaw, a fixed roll
        { { -0.0f, 359, 0 }, { -0.7f, 0.9f, 0.3f } },
        { { 80, 170, 25 }, { 25, -60, 40 } },     // fast enough to need the full sines some frames
    };
    for (const SCase& c : cases)
    {
        CCObject o;
        float worst = 0;
        double t = 0;
        for (int frame = 0; frame < 800; frame++)
        {
            t += 0.005 + 0.015 * (frame % 3);       // uneven frames, 10 ms on average
            for (int k = 0; k < 3; k++)
                o.mLerpAngles[k] = c.start[k] + c.rate[k] * (float)t;
            if (frame == 400)
                o.mLerpAngles[1] += 5;              // a jump: taken afresh
            o.mfSpinAxes();
            float f[3], r[3], u[3];
            AnglesToAxes(o.mLerpAngles, f, r, u);
            const float want[3][3] = { { f[0], f[1], f[2] }, { -r[0], -r[1], -r[2] }, { u[0], u[1], u[2] } };
            if (frame == 0 || frame == 400)
                EXPECT_EQ(memcmp(o.mAxis, want, sizeof want), 0) << frame;
            for (int a = 0; a < 3; a++)
                for (int k = 0; k < 3; k++)
                    worst = std::max(worst, std::fabs(o.mAxis[a][k] - want[a][k]));
        }
        EXPECT_LE(worst, 1e-6f) << c.start[0] << " " << c.rate[0];
    }
}

// ---------------------------------------------------------------- client trace

TEST_F(ClientGame, TraceMeetsTheLevelThenTheSolidObjects)
{
    // A box 15 wide, 24 below and 32 above its origin.
    SObjectState box = Obj(9, 0);
    box.tPos.trBase[1] = -300;
    box.tPos.trBase[2] = 40;
    box.solid = 15 | (24 << 8) | ((32 + 32) << 16);
    box.eCLOBType = CLOB_PLAYER;
    SObjectState sunk = box;                            // reaching into the floor
    sunk.Id = 10;
    sunk.tPos.trBase[0] = 500;
    sunk.tPos.trBase[2] = 0;
    Snapshot(1, 1.0f, 0, { box, sunk });
    Process(1.0f);
    gcCLG.mfAddPackObjects();
    ASSERT_EQ(gcCLG.mnSolids, 2);
    struct { float y0, z, y1; int skip; float fraction; bool hitsBox; } cases[] = {
        { -300, 40, -300, -1, 85.0f / 200, true },     // straight through it
        { -284, 40, -284, -1, 1, false },              // 16 to the side: past it
        { -300, 73, -300, -1, 1, false },              // above its top
        { -300, 17, -300, -1, 85.0f / 200, true },     // within its depth
        { -300, 40, -300, 9, 1, false },               // its own trace skips it
    };
    for (auto& c : cases)
    {
        const float a[3] = { -100, c.y0, c.z }, b[3] = { 100, c.y1, c.z };
        STrace tr = gcCLG.mfTrace(a, nullptr, nullptr, b, c.skip, 0x2010103);
        EXPECT_NEAR(tr.fraction, c.fraction, 1e-3) << c.y0 << " " << c.z;
        EXPECT_EQ(tr.object == O(9), c.hitsBox) << c.y0 << " " << c.z;
    }
    // Inside the floor: fraction 0 from the level, the object never looked at.
    const float a[3] = { 400, -300, -2 }, b[3] = { 600, -300, -2 };
    STrace tr = gcCLG.mfTrace(a, nullptr, nullptr, b, -1, 0x2010103);
    EXPECT_EQ(tr.fraction, 0);
    EXPECT_EQ(tr.object, O(0));
    // The render driver's trace word is the same trace.
    STrace viaServices;
    const float c[3] = { -100, -300, 40 }, d[3] = { 100, -300, 40 };
    ClientServicesTrace(&viaServices, c, nullptr, nullptr, d, nullptr, 0x2010103);
    EXPECT_EQ(viaServices.object, O(9));
}

// The server world's table of traces among boxes, the boxes as snapshot
// objects of the same size.
TEST_F(ClientGame, TracesAmongBoxesKeepTheNearestHit)
{
    for (const SObjectTraceCase& c : ObjectTraceCases())
    {
        SCOPED_TRACE(c.what);
        std::vector<SObjectState> boxes;
        for (const SCaseBox& b : c.boxes)
        {
            SObjectState s = Obj(20 + (int)boxes.size(), b.centre[0], CLOB_PLAYER);
            s.tPos.trBase[1] = b.centre[1];
            s.tPos.trBase[2] = b.centre[2];
            const int h = (int)b.half;
            s.solid = h | (h << 8) | ((h + 32) << 16);
            boxes.push_back(s);
        }
        gClient.mClParse.mfReset();
        gcCLG.mfNewGame();
        Snapshot(1, 1.0f, 0, boxes);
        Process(1.0f);
        gcCLG.mfAddPackObjects();
        ASSERT_EQ(gcCLG.mnSolids, (int)boxes.size());
        const float mins[3] = { -c.half, -c.half, -c.half }, maxs[3] = { c.half, c.half, c.half };
        const STrace t = gcCLG.mfTrace(c.start, mins, maxs, c.end, -1, 0x2010103);
        EXPECT_EQ(t.object, c.hit < 0 ? O(0) : O(20 + c.hit));
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(t.endpos[k], c.endpos[k], c.tolerance) << k;
        EXPECT_EQ(t.startsolid != 0, c.startsolid);
        EXPECT_EQ(t.allsolid != 0, c.allsolid);
    }
}

TEST_F(ClientGame, AMovedDoorBlocksWhereItIsNow)
{
    // The gym's door: a brush model filling the doorway x -32..0, y 448..576, z 0..128.
    int door = 0;
    for (int h = 1; h < *gpNumModels; h++)
    {
        const CModel* m = (*gpppModels)[h];
        // (bounds a unit wider)
        if (m && m->mType == eMOD_brush && std::fabs(m->mMins[0] + 32) <= 1 && std::fabs(m->mMins[1] - 448) <= 1 &&
            std::fabs(m->mMaxs[2] - 128) <= 1)
            door = h;
    }
    ASSERT_GT(door, 0) << "the gym has its door";
    struct { float offset; float x0, x1; float fraction; bool hitsDoor; } cases[] = {
        { 0, -100, 100, 68.0f / 200, true },            // closed: blocks the doorway
        { 200, -100, 100, 1, false },                   // moved away: the doorway is open
        { 200, 100, 300, 68.0f / 200, true },           // and it blocks where it stands
    };
    for (auto& c : cases)
    {
        SObjectState s = Obj(12, c.offset);
        s.tPos.trType = 0;
        s.ModIndex = (unsigned char)door;
        s.solid = 0xffffff;
        gClient.mClParse.mfReset();
        gcCLG.mfNewGame();
        Snapshot(1, 1.0f, 0, { s });
        Process(1.0f);
        gcCLG.mfAddPackObjects();
        const float a[3] = { c.x0, 512, 100 }, b[3] = { c.x1, 512, 100 };
        STrace tr = gcCLG.mfTrace(a, nullptr, nullptr, b, -1, 0x2010103);
        EXPECT_NEAR(tr.fraction, c.fraction, 1e-3) << c.offset << " " << c.x0;
        EXPECT_EQ(tr.object == O(12), c.hitsDoor) << c.offset << " " << c.x0;
    }
}

TEST(ClientGameWater, PointContentsFollowAMovingWaterVolume)
{
    // A floor, and a 64-unit water cube as a brush model of its own.
    CTestLevel lvl;
    const float fmin[3] = { -512, -512, -16 }, fmax[3] = { 512, 512, 0 };
    lvl.AddBox(fmin, fmax, CONTENTS_SOLID);
    lvl.BeginSubModel();
    const float wmin[3] = { 0, 0, 0 }, wmax[3] = { 64, 64, 64 };
    lvl.AddBox(wmin, wmax, CONTENTS_WATER);
    lvl.EndSubModel();
    lvl.Build();
    gWorld.mfSetWorld(lvl.mpModel, 0);
    CModelBrush water;
    water.mType = eMOD_brush;
    water.mnHeadNode = lvl.mpModel->mModels.mpData[1].headnode;
    water.mnIndex = 1;
    CModel* table[2] = { nullptr, &water };
    int count = 2;
    TestSetModelTable(table, &count);

    // Drifting along x at 100 units a second from 300 at time 1.
    CCObject* o = gcCLG.mfObjectNum(3);
    o->mCurrent = {};
    o->mCurrent.Id = 3;
    o->mCurrent.eCLOBType = CLOB_MOVER;
    o->mCurrent.ModIndex = 1;
    o->mCurrent.solid = 0xffffff;
    o->mCurrent.tPos.trType = 3;
    o->mCurrent.tPos.trTime = 1;
    o->mCurrent.tPos.trBase[0] = 300;
    o->mCurrent.tPos.trDelta[0] = 100;
    o->mNext = o->mCurrent;
    gcCLG.mnSolids = 0;
    gcCLG.mfAddClipSolid(o, &o->mCurrent);
    struct { float now, x; bool wet; } cases[] = {
        { 1, 32, false },           // where the level put it: moved away
        { 1, 332, true },
        { 2, 332, false },          // a second later it has gone on
        { 2, 432, true },
        { 2, 500, false },          // past its far side (464)
    };
    for (auto& c : cases)
    {
        gcCLG.mTime = c.now;
        const float p[3] = { c.x, 32, 32 };
        EXPECT_EQ((gcCLG.mfPointContents(p) & CONTENTS_WATER) != 0, c.wet) << c.now << " " << c.x;
        EXPECT_EQ((gcCLG.mfPointContentsIn(p, gWorld.mfPointLeaf(p)) & CONTENTS_WATER) != 0, c.wet);
    }
    // A trace for water meets the volume where it stood at the snapshot.
    gcCLG.mPhysicsTime = 2;
    const float a[3] = { 200, 32, 32 }, b[3] = { 600, 32, 32 };
    STrace tr = gcCLG.mfTrace(a, nullptr, nullptr, b, -1, CONTENTS_WATER);
    EXPECT_NEAR(tr.fraction, 200.0f / 400, 1e-3);
    EXPECT_EQ(tr.object, o);
    gcCLG.mnSolids = 0;
    gcCLG.mPhysicsTime = 0;
    TestSetModelTable(nullptr, nullptr);
    gWorld.mcpModel = nullptr;
}

// ---------------------------------------------------------------- prediction

int ServerContents(const float* p) { return gServer.mWorld.mfPointContents(p); }

// One command of the server's move of the player state.
SPlayerMove ServerMove(PlayerState& ps, const SUCmd& c)
{
    SPlayerMove pm = {};
    pm.ps = &ps;
    pm.cmd = c;
    pm.tracemask = 0x2010103;
    pm.caller = 1;
    pm.trace = PlayerMoveTrace;
    pm.pointcontents = ServerContents;
    gPlayerMove.mfPlayerMove(&pm);
    return pm;
}

// The client's prediction with one more command not yet acknowledged.
void PredictWith(const SUCmd& c)
{
    CClientInput& in = gClient.mInput;
    in.mCmds[++in.mNumUCmd & CMD_MASK] = c;
    gcCLG.mPrevTime = gcCLG.mTime;
    gcCLG.mTime = c.time;
    gcCLG.mfPredictPlayerState();
}

TEST_F(ClientGame, PredictionReplaysTheServersMovesBitForBit)
{
    struct SRun
    {
        const char* name;
        float x, y, z, yaw, pitch;
        int forward, side, up, buttons;
    };
    const SRun runs[] = {
        { "walk", 0, -300, 0.125f, 90, 0, 127, 0, 0, 0 },
        { "strafe", 0, -300, 0.125f, 90, 0, 0, -127, 0, 0 },
        { "jump", 0, -300, 0.125f, 80, 0, 127, 40, 127, 0 },
        { "duck", 0, -300, 0.125f, 100, 0, 127, 0, -127, 0 },
        { "18-unit step", -832, -1000, 0.125f, 90, 0, 127, 0, 0, 0 },
        { "ladder", -892 + 16.5f, 128, 0.125f, 180, -45, 127, 0, 0, 0 },
        { "water", 544, -940, 10, 90, 20, 127, 0, 0, 0 },
    };
    for (const SRun& r : runs)
    {
        SCOPED_TRACE(r.name);
        SetUp();
        PlayerState start = mStart;
        start.origin[0] = r.x;
        start.origin[1] = r.y;
        start.origin[2] = r.z;
        // Commands 10 to 50 ms apart.
        std::vector<SUCmd> cmds;
        float t = 1.0f;
        unsigned seed = 7;
        for (int i = 0; i < 60; i++)
        {
            seed = seed * 1103515245u + 12345u;
            t += 0.010f + (float)((seed >> 16) % 41) * 0.001f;
            SUCmd c = {};
            c.time = t;
            c.viewangles[0] = (short)lrintf(r.pitch * 65536 / 360);
            c.viewangles[1] = (short)lrintf((r.yaw + (i % 7)) * 65536 / 360);
            c.forwardmove = (signed char)(i % 20 < 15 ? r.forward : 0);
            c.sidemove = (signed char)r.side;
            c.upmove = (signed char)(i % 12 < 6 ? r.up : 0);
            c.buttons = (unsigned short)r.buttons;
            cmds.push_back(c);
        }
        // The server's path, one command after another.
        std::vector<PlayerState> server;
        PlayerState ps = start;
        for (const SUCmd& c : cmds)
        {
            const SPlayerMove pm = ServerMove(ps, c);
            server.push_back(ps);
            // Past a move that ends in solid the server gets the box free,
            // prediction never does: the paths part there by design.
            if (gWorld.mfBoxTrace(ps.origin, ps.origin, pm.mins, pm.maxs, 0, 0x2010103).startsolid)
                break;
        }
        // The client's: the snapshot at the start, every command not yet
        // acknowledged replayed each frame.
        Snapshot(1, 1.0f, 0, {}, &start);
        Process(1.0f);
        EXPECT_GE(server.size(), 9u);
        for (size_t i = 0; i < server.size(); i++)
        {
            PredictWith(cmds[i]);
            ASSERT_EQ(gcCLG.mnPredictedCommands, (int)i + 1);
            PlayerState a = server[i], b = gcCLG.mPredicted;
            // Only the server's getting free keeps the last free origin. The
            // movement octant weighs the move history, which lies in the
            // client's own tail and sees each replayed command again.
            memcpy(b.old_origin, a.old_origin, sizeof a.old_origin);
            b.moveDirection = a.moveDirection;
            size_t at = 0;
            while (at < PS_CLIENT_TAIL && ((char*)&a)[at] == ((char*)&b)[at])
                at++;
            ASSERT_EQ(at, PS_CLIENT_TAIL) << "command " << i << " server " << a.origin[0] << " " << a.origin[1] << " " << a.origin[2] << " client " << b.origin[0] << " " << b.origin[1] << " " << b.origin[2];
        }
        EXPECT_NE(memcmp(server.back().origin, start.origin, sizeof start.origin), 0);
        EXPECT_EQ(gcCLG.mPredictError[0], 0);
        EXPECT_EQ(gcCLG.mPredictError[2], 0);
    }
}

// Two players on one spot: the server's move and the prediction both pass
// through the player the box overlaps as a step begins, so both walk out of
// it, and both are stopped by it on the way back, bit for bit alike.
TEST_F(ClientGame, PredictionWalksOutOfAPlayerItStandsInAsTheServerDoes)
{
    gServer.mWorld.mfClearWorld();
    const float spot[3] = { 0, -300, 0.125f };
    const float at[3] = { spot[0] + 8, spot[1], spot[2] };
    // The other player: its box 16 wide, 1 below and 64 above the origin on
    // both sides (the link packs it into the state's solid word).
    CSObject* other = mfSpawnPlayer(8);
    other->solid = 2;
    const float mn[3] = { -16, -16, -1 }, mx[3] = { 16, 16, 64 };
    other->mfSetOrigin(at);
    other->mfSetMinMax(mn, mx);
    other->mfLink();
    ASSERT_EQ(other->s.solid, 16 | (1 << 8) | ((64 + 32) << 16));
    SObjectState bob = Obj(other->s.Id, at[0], CLOB_PLAYER);
    bob.tPos.trBase[1] = at[1];
    bob.tPos.trBase[2] = at[2];
    bob.solid = other->s.solid;

    PlayerState start = mStart;
    memcpy(start.origin, spot, sizeof spot);
    // Away from the other player (west), then back at it (east).
    const int away = 20;
    std::vector<SUCmd> cmds;
    for (int i = 0; i < 56; i++)
    {
        SUCmd c = {};
        c.time = 1.0f + (i + 1) * 0.02f;
        c.viewangles[1] = (short)lrintf((i < away ? 180 : 0) * 65536.0f / 360);
        c.forwardmove = 127;
        cmds.push_back(c);
    }
    std::vector<PlayerState> server;
    PlayerState ps = start;
    for (const SUCmd& c : cmds)
    {
        ServerMove(ps, c);
        server.push_back(ps);
    }
    EXPECT_LT(server[away - 1].origin[0], at[0] - 32 - 32);
    EXPECT_NEAR(server.back().origin[0], at[0] - 32, 0.1f);

    Snapshot(1, 1.0f, 0, { bob }, &start);
    Process(1.0f);
    gcCLG.mfAddPackObjects();
    ASSERT_EQ(gcCLG.mnSolids, 1);
    for (size_t i = 0; i < cmds.size(); i++)
    {
        PredictWith(cmds[i]);
        ASSERT_EQ(gcCLG.mnPredictedCommands, (int)i + 1);
        PlayerState a = server[i], b = gcCLG.mPredicted;
        memcpy(b.old_origin, a.old_origin, sizeof a.old_origin);
        b.moveDirection = a.moveDirection;
        ASSERT_EQ(memcmp(&a, &b, PS_CLIENT_TAIL), 0)
            << "command " << i << " server " << a.origin[0] << " client " << b.origin[0];
    }
}

TEST_F(ClientGame, NetFieldsOfThePlayerStateLieBeforeTheClientTail)
{
    for (const SNetField& f : gaPlayerNetFields)
        EXPECT_LE(f.mnOffset + ((f.mnFlags & NETF_BYTE) ? 1 : 4), (int)PS_CLIENT_TAIL) << f.mszName;
}

TEST_F(ClientGame, AFullCommandRingKeepsThePreviousPrediction)
{
    Snapshot(1, 1.0f, 0, {});
    Process(1.0f);
    CClientInput& in = gClient.mInput;
    for (int i = 1; i <= 70; i++)
    {
        SUCmd c = {};
        c.time = 1.0f + i * 0.02f;
        c.forwardmove = 127;
        in.mCmds[++in.mNumUCmd & CMD_MASK] = c;
    }
    gcCLG.mPredictInit = 1;
    gcCLG.mPredicted.origin[0] = 1234;
    gcCLG.mTime = 1.0f + 70 * 0.02f;
    gcCLG.mfPredictPlayerState();
    EXPECT_EQ(gcCLG.mPredicted.origin[0], 1234);
    EXPECT_EQ(gcCLG.mnPredictedCommands, 0);
}

TEST_F(ClientGame, AnErrorDecaysInTheViewAndALiftCarriesThePredictedPlayer)
{
    // An error of 8 units raised at 2.0 is gone from the view 0.1 s later.
    gcCLG.mfViewRect();
    cg_ErrorDecay.mfSet("0.1");
    gcCLG.mPS = mStart;
    gcCLG.mPS.origin[1] = -300;
    struct { float now, offset; } decay[] = { { 2.01f, 7.2f }, { 2.05f, 4 }, { 2.1f, 0 }, { 2.2f, 0 } };
    for (auto& c : decay)
    {
        gcCLG.mTime = c.now;
        memset(gcCLG.mPredictError, 0, sizeof gcCLG.mPredictError);
        gcCLG.mfCalcView(0);
        const float rest = gcCLG.mViewOrigin[0];
        gcCLG.mPredictError[0] = 8;
        gcCLG.mErrorTime = 2.0f;
        gcCLG.mfCalcView(0);
        EXPECT_NEAR(gcCLG.mViewOrigin[0] - rest, c.offset, 1e-3) << c.now;
    }
    memset(gcCLG.mPredictError, 0, sizeof gcCLG.mPredictError);

    // The gym's platform, rising 50 units a second from its level place,
    // with the player standing on it.
    int plat = 0;
    for (int h = 1; h < *gpNumModels; h++)
    {
        const CModel* m = (*gpppModels)[h];
        if (m && m->mType == eMOD_brush && std::fabs(m->mMins[0] + 640) <= 1 && std::fabs(m->mMins[1]) <= 1)
            plat = h;
    }
    ASSERT_GT(plat, 0) << "the gym has its platform";
    SObjectState lift = Obj(7, 0);
    lift.tPos.trType = 3;
    lift.tPos.trTime = 1.0f;
    lift.tPos.trDelta[2] = 50;
    lift.ModIndex = (unsigned char)plat;
    lift.solid = 0xffffff;
    PlayerState start = mStart;
    start.origin[0] = -576;
    start.origin[1] = 64;
    start.origin[2] = 128.125f;
    Snapshot(1, 1.0f, 0, { lift }, &start);
    Process(1.0f);
    gcCLG.mfAddPackObjects();
    SUCmd c = {};
    c.time = 1.02f;
    gClient.mInput.mCmds[++gClient.mInput.mNumUCmd & CMD_MASK] = c;
    gcCLG.mPrevTime = 1.0f;
    gcCLG.mTime = 1.2f;
    gcCLG.mfPredictPlayerState();
    ASSERT_EQ(gcCLG.mPredicted.groundObjectNum, 7) << "standing on the lift";
    // Moved with the lift from the snapshot's time to now: 0.2 s at 50.
    EXPECT_NEAR(gcCLG.mPredicted.origin[2], 128.125f + 10, 0.2f);
    // Carried only by a mover.
    struct { int ground; float dz; } carried[] = { { 7, 25 }, { CG_NO_GROUND, 0 }, { 0, 0 } };
    for (auto& k : carried)
    {
        const float at[3] = { 1, 2, 3 };
        float out[3];
        gcCLG.mfAdjustForMover(at, k.ground, 1.0f, 1.5f, out);
        EXPECT_FLOAT_EQ(out[2], 3 + k.dz) << k.ground;
        EXPECT_FLOAT_EQ(out[0], 1);
    }
}

// Item models by row: row + 1 for each world model of the item table.
int ItemModelIndex(const char* name)
{
    for (int row = 0; gpItemTable[row].classname; row++)
        if (gpItemTable[row].worldModel && !strcmp(gpItemTable[row].worldModel, name))
            return row + 1;
    return 0;
}

TEST_F(ClientGame, ItemPickupsArePredictedUnlessTheServerWouldRefuse)
{
    int (*registry)(const char*) = gfnModelIndexForName;
    gfnModelIndexForName = ItemModelIndex;
    gcCLG.mfResetItemHandles();
    const int kSmallHealth = 16;    // "item_health_small", 100 at most
    struct SCase
    {
        const char* name;
        int row;
        short health, armor, weapons, ammoTag, ammo, team;
        bool taken;
    };
    const SCase cases[] = {
        { "health below its cap", kSmallHealth, 50, 0, 0, 0, 0, 0, true },
        { "health at its cap", kSmallHealth, 100, 0, 0, 0, 0, 0, false },
        { "ammo below its cap", ITEM_BULLETS, 100, 0, 0, 3, 199, 0, true },
        { "ammo at its cap", ITEM_BULLETS, 100, 0, 0, 3, 200, 0, false },
        { "armour below its cap", ITEM_ARMOR_COMBAT, 100, 199, 0, 0, 0, 0, true },
        { "armour at its cap", ITEM_ARMOR_COMBAT, 100, 200, 0, 0, 0, 0, false },
        { "a new weapon", ITEM_MACHINEGUN, 100, 0, 0, 3, 0, 0, true },
        { "an owned weapon, ammo short", ITEM_MACHINEGUN, 100, 0, 1 << ITEM_MACHINEGUN, 3, 10, 0, true },
        { "an owned weapon, ammo full", ITEM_MACHINEGUN, 100, 0, 1 << ITEM_MACHINEGUN, 3, 200, 0, false },
        { "an owned pistol (no ammo row)", ITEM_PISTOL, 100, 0, 1 << ITEM_PISTOL, 3, 0, 0, false },
        { "blue flag, team 1", ITEM_BLUEFLAG, 100, 0, 0, 0, 0, 1, false },
        { "blue flag, team 2", ITEM_BLUEFLAG, 100, 0, 0, 0, 0, 2, true },
        { "red flag, team 2", ITEM_REDFLAG, 100, 0, 0, 0, 0, 2, false },
        { "red flag, team 1", ITEM_REDFLAG, 100, 0, 0, 0, 0, 1, true },
    };
    gcCLG.mTime = 2.0f;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        PlayerState& ps = gcCLG.mPredicted;
        ps = mStart;
        ps.stats[0] = c.health;
        ps.stats[4] = c.armor;
        ps.stats[7] = c.weapons;
        ps.ammo[c.ammoTag] = c.ammo;
        ps.persistant[2] = c.team;
        CCObject item;
        item.mCurrent = Obj(20, 0, CLOB_ITEM);
        item.mCurrent.ModIndex = (unsigned char)(c.row + 1);
        gcCLG.mfPredictItemPickup(&item);
        EXPECT_EQ(ps.eventSequence, c.taken ? 1 : 0);
        EXPECT_EQ((item.mCurrent.renderfx & RFX_PICKEDUP) != 0, c.taken);
        if (!c.taken)
            continue;
        EXPECT_EQ(ps.events[0], 59);
        EXPECT_EQ(ps.eventParms[0], c.row);
        if (c.row == ITEM_MACHINEGUN)
        {
            EXPECT_TRUE(ps.stats[7] & (1 << ITEM_MACHINEGUN));
            EXPECT_EQ(ps.ammo[3], c.ammo ? c.ammo : 1) << "raised from 0 to 1 only";
        }
        // Touched again in the frame: still hidden, no second event.
        item.mCurrent.renderfx = 0;
        gcCLG.mfPredictItemPickup(&item);
        EXPECT_EQ(ps.eventSequence, 1);
        EXPECT_TRUE(item.mCurrent.renderfx & RFX_PICKEDUP);
    }

    // Out of reach (17 across), turned off, or a model no row has: nothing.
    struct { float x; const char* noPredict; int model; } none[] = {
        { 17.5f, "0", ITEM_BULLETS + 1 }, { 0, "1", ITEM_BULLETS + 1 }, { 0, "0", 250 },
    };
    for (auto& c : none)
    {
        gcCLG.mPredicted = mStart;
        CCObject item;
        item.mCurrent = Obj(20, c.x, CLOB_ITEM);
        item.mCurrent.ModIndex = (unsigned char)c.model;
        cg_NoPredictItems.mfSet(c.noPredict);
        gcCLG.mfPredictItemPickup(&item);
        EXPECT_EQ(gcCLG.mPredicted.eventSequence, 0) << c.x << " " << c.model;
        EXPECT_FALSE(item.mCurrent.renderfx & RFX_PICKEDUP);
    }
    cg_NoPredictItems.mfSet("0");

    // Through the prediction: walking onto the item hides it in the scene.
    SObjectState ammo = Obj(21, 0, CLOB_ITEM);
    ammo.tPos.trBase[1] = -300;
    ammo.ModIndex = ITEM_BULLETS + 1;
    PlayerState start = mStart;
    start.origin[1] = -300;
    start.origin[2] = 0.125f;
    Snapshot(1, 1.0f, 0, { ammo }, &start);
    Process(1.0f);
    SUCmd c = {};
    c.time = 1.02f;
    gClient.mInput.mCmds[++gClient.mInput.mNumUCmd & CMD_MASK] = c;
    gcCLG.mTime = 1.02f;
    gcCLG.mfPredictPlayerState();
    EXPECT_TRUE(O(21)->mCurrent.renderfx & RFX_PICKEDUP);
    EXPECT_EQ(gcCLG.mPredicted.events[0], 59);
    gfnModelIndexForName = registry;
}

// ---------------------------------------------------------------- view

TEST_F(ClientGame, ViewRectangleFollowsViewsize)
{
    struct { const char* set; const char* back; int w, h; } cases[] = {
        { "120", "100", 1024, 768 }, { "10", "30", 306, 230 }, { "30", "30", 306, 230 }, { "50", "50", 512, 384 },
    };
    for (auto& c : cases)
    {
        viewsize.mfSet(c.set);
        gcCLG.mfViewRect();
        EXPECT_STREQ(viewsize.mpString, c.back);
        EXPECT_EQ(gScene.mnWidth, c.w) << c.set;
        EXPECT_EQ(gScene.mnHeight, c.h) << c.set;
        EXPECT_EQ(gScene.mnX, (1024 - c.w) / 2);
        EXPECT_EQ(gScene.mnY, (768 - c.h) / 2);
    }
    viewsize.mfSet("100");
}

TEST_F(ClientGame, ZoomTakesAFifthOfASecondEachWay)
{
    gcCLG.mfViewRect();
    gcCLG.mbZooming = 1;
    gcCLG.mZoomChangeTime = 10;
    struct { float t; int zooming; float fov; } cases[] = {
        { 9, 1, 22 },                                   // a change ahead of the clock is done
        { 10, 1, 90 }, { 10.075f, 1, 56 }, { 10.15f, 1, 22 }, { 11, 1, 22 },
        { 20, 0, 22 }, { 20.075f, 0, 56 }, { 20.2f, 0, 90 },
    };
    for (auto& c : cases)
    {
        if (gcCLG.mbZooming != c.zooming)
        {
            gcCLG.mbZooming = c.zooming;
            gcCLG.mZoomChangeTime = c.t;
        }
        gcCLG.mTime = c.t;
        gcCLG.mfCalcFov();
        EXPECT_NEAR(gScene.mFovX, c.fov, 0.01f) << c.t;
    }
    EXPECT_NEAR(gScene.mFovY, 2 * std::atan(768.0 / (1024.0 / std::tan(M_PI / 4))) * 180 / M_PI, 0.01);
}

TEST_F(ClientGame, AStepUpEasesTheEyeAndSettles)
{
    gcCLG.mfViewRect();
    gcCLG.mPS = mStart;
    gcCLG.mPS.origin[1] = -300;
    gcCLG.mSnapJump = 1;
    float t = 3.0f, most = -100, first = 0;
    for (int i = 0; i < 100; i++, t += 0.02f)
    {
        if (i == 10)
            gcCLG.mPS.origin[2] += 16;      // up a step
        gcCLG.mPrevTime = gcCLG.mTime;
        gcCLG.mTime = t;
        gcCLG.mfCalcView(0);
        gcCLG.mSnapJump = 0;
        const float off = gcCLG.mViewOrigin[2] - (gcCLG.mPS.origin[2] + 55);
        if (i < 10) {
            EXPECT_NEAR(off, 0, 1e-3) << i;
        }
        if (i == 10) {
            first = off;
        }
        if (i >= 10)
            most = std::max(most, off);
    }
    EXPECT_LT(first, -8) << "the eye does not take the step at once";
    // The smoother is held at 7 above its rest before each step; one
    // frame's rise can pass that a little.
    EXPECT_GT(most, 0);
    EXPECT_LE(most, 9.0f);
    EXPECT_NEAR(gcCLG.mViewOrigin[2] - (gcCLG.mPS.origin[2] + 55), 0, 0.1f) << "settled";
}

TEST_F(ClientGame, TheDamageKickPeaksAfterATenthAndIsGoneAfterHalfASecond)
{
    gcCLG.mfViewRect();
    gcCLG.mPS = mStart;
    gcCLG.mPS.origin[1] = -300;
    gcCLG.mDamagePitch = 10;
    gcCLG.mDamageRoll = -4;
    struct { float t, share; } cases[] = { { 5.05f, 0.5f }, { 5.1f, 1 }, { 5.3f, 0.5f }, { 5.5f, 0 }, { 5.7f, 0 } };
    for (auto& c : cases)
    {
        gcCLG.mTime = c.t;
        gcCLG.mDamageTime = 0;
        gcCLG.mfCalcView(0);
        const float pitch = gcCLG.mViewAngles[0], roll = gcCLG.mViewAngles[2];
        gcCLG.mDamageTime = 5;
        gcCLG.mfCalcView(0);
        EXPECT_NEAR(gcCLG.mViewAngles[0] - pitch, 10 * c.share, 1e-3) << c.t;
        EXPECT_NEAR(gcCLG.mViewAngles[2] - roll, -4 * c.share, 1e-3) << c.t;
    }
    gcCLG.mDamageTime = gcCLG.mDamagePitch = gcCLG.mDamageRoll = 0;
}

// ---------------------------------------------------------------- frame and screen

TEST_F(ClientGame, FrameDrawsTheViewOfTheSnapshotsPlayer)
{
    PlayerState ps = mStart;
    ps.origin[0] = 10;
    ps.origin[1] = -300;
    ps.origin[2] = 0.125f;
    ps.viewangles[1] = 90;
    Snapshot(1, 1.0f, 0, { Obj(4, 0) }, &ps);
    gClient.mClParse.mSnapshots[1].areas[0] = 0x5;
    gClient.mClParse.mLastPacket.areas[0] = 0x5;
    SUCmd look = {};
    look.viewangles[1] = 16384;                         // the command's view: yaw 90
    gClient.mInput.mCmds[++gClient.mInput.mNumUCmd & CMD_MASK] = look;
    cg_NoPredict.mfSet("1");
    gcCLG.mfFrame(1.0);
    cg_NoPredict.mfSet("0");
    ASSERT_TRUE(gcCLG.mFrameValid);
    const SFrameDef& f = mRender.mFrame;
    EXPECT_FLOAT_EQ(f.mOrigin[0], 10);
    EXPECT_FLOAT_EQ(f.mOrigin[2], 0.125f + 55);
    EXPECT_FLOAT_EQ(f.mAngles[1], 90);
    EXPECT_EQ(f.mnWidth, 1024);
    EXPECT_EQ(f.mnHeight, 768);
    EXPECT_FLOAT_EQ(f.mFovX, 90);
    EXPECT_GT(f.mFovY, 60);
    ASSERT_NE(f.mpAreaBits, nullptr);
    EXPECT_EQ(f.mpAreaBits[0], 0x5);
    // The entity list: entity 0 unused, the player first, seen from its own
    // eyes (the render core draws no model for it).
    ASSERT_GE(f.mnNumEntities, 2);
    ASSERT_NE(f.mpEntities, nullptr);
    EXPECT_EQ(f.mpEntities[0], nullptr);
    EXPECT_EQ(f.mpEntities[1], static_cast<SRenderEntity*>(O(1)));
    EXPECT_TRUE(f.mpEntities[1]->mnFlags & RF_EFFECTONLY);
}

TEST_F(ClientGame, SceneObjectsReachTheRenderCoreAsEntities)
{
    // One object of each kind the scene treats apart, all in view.
    SObjectState mover = Obj(4, 100);
    mover.ModIndex = 7;
    mover.ModEfNum = 2;
    mover.renderfx = RFX_LIGHT100;
    mover.tAngles.trType = 2;
    mover.tAngles.trBase[1] = 90;
    SObjectState item = Obj(5, 200, CLOB_ITEM);
    item.ModIndex = 9;
    item.tAngles.trType = 2;
    item.tAngles.trBase[1] = 180;
    SObjectState pad = Obj(6, 300, CLOB_JUMPPAD);
    SObjectState taken = Obj(8, 400, CLOB_ITEM);
    taken.renderfx = RFX_PICKEDUP;
    SObjectState other = Obj(2, 500, CLOB_PLAYER);
    other.tAngles.trType = 2;
    other.tAngles.trBase[1] = 45;
    PlayerState ps = mStart;
    ps.origin[1] = -300;
    Snapshot(1, 1.0f, 0, { other, mover, item, pad, taken }, &ps);
    // Model 9 is the first item row's world model (an item of no row is not drawn).
    gcCLG.mfResolveItem(0);
    gcCLG.maItems[0].mnWorldModel = 9;
    cg_NoPredict.mfSet("1");
    gcCLG.mfFrame(1.0);
    cg_NoPredict.mfSet("0");
    const SFrameDef& f = mRender.mFrame;
    ASSERT_NE(f.mpEntities, nullptr);
    std::vector<const SRenderEntity*> drawn(f.mpEntities + 1, f.mpEntities + f.mnNumEntities);
    auto has = [&](int n) { return std::count(drawn.begin(), drawn.end(), O(n)) == 1; };
    EXPECT_EQ(f.mpEntities[0], nullptr);
    EXPECT_TRUE(has(1) && has(2) && has(4) && has(5));
    EXPECT_FALSE(has(6)) << "a jump pad is not drawn";
    EXPECT_FALSE(has(8)) << "an item picked up by prediction is hidden";

    struct { int n; uint32_t flags; int model; float x; float forward[3]; } cases[] = {
        { 4, RFX_LIGHT100, 7, 100, { 0, 1, 0 } },       // turned by its angles
        { 5, 0, 9, 200, { -1, 0, 0 } },
        { 2, RFX_WEAPONONBODY, 0, 500, { 1, 0, 0 } },   // upright, carrying the pistol's hands model
    };
    for (auto& c : cases)
    {
        const SRenderEntity* e = O(c.n);
        EXPECT_EQ(e->mnFlags, c.flags) << c.n;
        EXPECT_EQ(e->mnModel, c.model) << c.n;
        EXPECT_FLOAT_EQ(e->mOrigin[0], c.x) << c.n;
        EXPECT_EQ(e->mOrigin[0], O(c.n)->mLerpOrigin[0]) << c.n;
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(e->mAxes[0][i], c.forward[i], 1e-5) << c.n << " axis " << i;
        EXPECT_EQ(memcmp(e->mAxes, O(c.n)->mAxis, sizeof e->mAxes), 0) << c.n;
        EXPECT_EQ(e->mpEffector, nullptr) << c.n;
    }
    EXPECT_EQ(O(4)->mnSkin, 2);
    // What the render core writes into an entity stays until it writes again.
    O(4)->mLightDir[2] = -1;
    gcCLG.mfFrame(1.01);
    EXPECT_EQ(O(4)->mLightDir[2], -1);
}

TEST_F(ClientGame, SpritesAndLightsReachTheRenderCoreAsItsRecords)
{
    Snapshot(1, 1.0f, 0, {});
    gcCLG.mfFrame(1.0);
    gcCLG.mfBeginScene();
    SSpriteRecord sprite = {};
    for (int i = 0; i < CG_SPRITES + 10; i++)
    {
        sprite.mSize = (float)i;
        gcCLG.mfAddSprite(&sprite);
    }
    EXPECT_EQ(gcCLG.mnNumSprites, CG_SPRITES) << "sprites past the list are dropped";
    EXPECT_EQ(gcCLG.mSprites[CG_SPRITES - 1].mSize, CG_SPRITES - 1);
    const float at[3] = { 1, 2, 3 };
    for (int i = 0; i < CG_DLIGHTS + 3; i++)
        gcCLG.mfAddLight(at, 100 + i, 1, 0.5f, 0.25f);
    gcCLG.mfHandScene();
    EXPECT_EQ(gScene.mnNumSprites, CG_SPRITES);
    EXPECT_EQ(gScene.mpSprites, gcCLG.mSprites);
    ASSERT_EQ(gScene.mnNumDLights, CG_DLIGHTS);
    const SDLight& last = gScene.mpDLights[CG_DLIGHTS - 1];
    EXPECT_EQ(last.mRadius, 100 + CG_DLIGHTS - 1);
    EXPECT_EQ(last.mOrigin[2], 3);
    EXPECT_EQ(last.mColor[1], 0.5f);
    EXPECT_EQ(last.mnNoGlow, 0);
}

TEST_F(ClientGame, ScreenLayersComeInOrderAndPrecacheTakesThreeFrames)
{
    Snapshot(1, 1.0f, 0, {});
    gConsole.mbFreeStanding = 0;
    for (int frame = 0; frame < 4; frame++)
    {
        mRender.mCalls.clear();
        gcCLG.mfFrame(1.0 + frame * 0.01);
    }
    EXPECT_EQ(gcCLG.mnPrecacheStep, 3);
    // The first frames: view, "Precache data...", textures bound, then cleared.
    mRender.mCalls.clear();
    gcCLG.mnPrecacheStep = 0;
    std::string all;
    for (int frame = 0; frame < 3; frame++)
    {
        mRender.mCalls.clear();
        gcCLG.mfFrame(2.0 + frame * 0.01);
        all += mRender.Calls();
    }
    EXPECT_NE(all.find("mfLock\nview\n"), std::string::npos) << all;
    EXPECT_NE(all.find("mfPrecacheTextures"), std::string::npos) << all;
    EXPECT_EQ(all.find("mfPrecacheTextures"), all.rfind("mfPrecacheTextures"));
    EXPECT_STREQ(gScreen.mszCenterString, "");

    // Two stereo passes: the view twice, each between its own lock and unlock.
    cl_Stereo_Separation.mfSet("4");
    mRender.mCalls.clear();
    gcCLG.mfFrame(3.0);
    cl_Stereo_Separation.mfSet("0");
    // (Text layers and the HUD's pictures between them do not count here.)
    auto layers = [&](bool withText) {
        std::string out, line;
        for (std::istringstream in(mRender.Calls()); std::getline(in, line);)
            if ((withText || line.compare(0, 5, "text ") != 0) && line.compare(0, 22, "mfDrawPartialPicForNum") != 0)
                out += line + "\n";
        return out;
    };
    std::string passes = layers(false);
    EXPECT_EQ(passes, "mfLock\nview\nmfUnLock\nmfLock\nview\nmfUnLock\n");
    // A later centre print replaces the earlier; while the console has the
    // keys it counts down unseen.
    gScreen.mfCenterPrint("first");
    gScreen.mfCenterPrint("second");
    EXPECT_STREQ(gScreen.mszCenterString, "second");
    gnInterfaceMode = IM_CONSOLE;
    mRender.mCalls.clear();
    gcCLG.mfFrame(3.1);
    EXPECT_EQ(layers(true), "mfLock\nview\nmfUnLock\n");
    EXPECT_FLOAT_EQ(gScreen.mCenterTimeLeft, 10 - 0.1f);
}

// The renderer's animations (texture procedures, texture sequences) run on
// the time each frame hands it: the application's running time, so two
// frames 20 ms apart an hour into a game are 20 ms apart for them, however
// large the system clock's reading (which counts from wherever the
// processor's counter started: a float of it steps by 1/8 s at two weeks).
TEST_F(ClientGame, TheRendererGetsTheRunningTimeOfEachFrame)
{
    Snapshot(1, 1.0f, 0, {});
    gConsole.mbFreeStanding = 0;
    const float saved = gHostState.mflCurTime;
    std::vector<float> times;
    for (double t : { 3600.0, 3600.02, 3600.04 })
    {
        gHostState.mflCurTime = (float)t;
        mRender.mLockTimes.clear();
        gcCLG.mfFrame(1.0 + (t - 3600));
        ASSERT_EQ(mRender.mLockTimes.size(), 1u) << mRender.Calls();
        times.push_back(mRender.mLockTimes[0]);
    }
    gHostState.mflCurTime = saved;
    EXPECT_FLOAT_EQ(times[0], 3600.0f);
    EXPECT_NEAR(times[1] - times[0], 0.02, 0.001);
    EXPECT_NEAR(times[2] - times[1], 0.02, 0.001);
}

TEST_F(ClientGame, StereoPassesSeparateTheEyesAlongLeft)
{
    PlayerState ps = mStart;
    ps.origin[1] = -300;
    Snapshot(1, 1.0f, 0, {}, &ps);
    cg_NoPredict.mfSet("1");
    gcCLG.mfFrame(1.0);
    const float mono = mRender.mFrame.mOrigin[0];
    cl_Stereo_Separation.mfSet("4");
    gcCLG.mfFrame(1.01);
    cl_Stereo_Separation.mfSet("0");
    cg_NoPredict.mfSet("0");
    // The second pass is drawn last: at -separation / 2 along left (yaw 0: left is +y).
    EXPECT_NEAR(mRender.mFrame.mOrigin[0], mono, 1e-3);
    EXPECT_NEAR(mRender.mFrame.mOrigin[1], -300 + 2, 1e-3);
}

TEST_F(ClientGame, EscapeBeforeTheFirstSnapshotQueuesOneDisconnect)
{
    MSG_Clear(&gCmd.mText);
    gnLastKey = 27;
    gcCLG.mfFrame(1.0);
    gcCLG.mfFrame(1.01);
    EXPECT_EQ(std::string((char*)gCmd.mText.mpData, gCmd.mText.mnCurSize), "disconnect\n");
    EXPECT_EQ(gnLastKey, 0);
    MSG_Clear(&gCmd.mText);
}

TEST_F(ClientGame, LoadingScreenLinesAndTheirClearing)
{
    gWorld.mcpModel = nullptr;
    mRender.mCalls.clear();
    std::string longText(200, 'x');
    gScreen.mfDrawLoadingScreen(longText.c_str(), 3, 1, -1, 50);
    EXPECT_EQ(strlen(gScreen.mszLoading[3]), 127u);
    EXPECT_NE(mRender.Calls().find("mfDrawPicForNum"), std::string::npos) << "the logo without a level";
    EXPECT_NE(mRender.Calls().find("text \\b0/0/0/185|"), std::string::npos);
    gScreen.mfDrawLoadingScreen("left", 4, 1, 0, 10);
    mRender.mCalls.clear();
    gScreen.mfDrawLoadingScreen(nullptr, 0, 0, 0, 0);
    EXPECT_TRUE(mRender.mCalls.empty()) << mRender.Calls();
    for (auto& line : gScreen.mszLoading)
        EXPECT_EQ(line[0], 0);
    // The loading screen holds the plain screen update back.
    mRender.mCalls.clear();
    gScreen.mfUpdate(SCR_CONSOLE);
    EXPECT_TRUE(mRender.mCalls.empty());
    gScreen.mfEndLoadingScreen();
}

// The HUD's target names: the client trace from the view finds the player
// under the crosshair, whose name shows and then fades over a second; the
// crosshair's pulse grows while a target is in sight.
TEST_F(ClientGame, TheHudNamesThePlayerUnderTheCrosshair)
{
    SObjectState bob = Obj(9, 0);
    bob.tPos.trBase[1] = -300;
    bob.tPos.trBase[2] = 40;
    bob.solid = 15 | (24 << 8) | ((32 + 32) << 16);
    bob.eCLOBType = CLOB_PLAYER;
    Snapshot(1, 1.0f, 0, { bob });
    Process(1.0f);
    gcCLG.mfAddPackObjects();
    ASSERT_EQ(gcCLG.mnSolids, 1);
    for (CVariable* v : { &cl_IdentityTarget, &cl_CrosshaireType })
        if (!v->mfIsRegistered())
            v->mfRegister();
    SetVariable("cl_IdentityTarget", "1");
    SetVariable("cl_CrosshaireType", "1");
    gInterface.mfInit();
    CClientParse& p = gClient.mClParse;
    p.mnScoreEntries = 2;
    snprintf(p.mScores[0].name, sizeof p.mScores[0].name, "Me");
    p.mScores[0].clientNum = 1;
    snprintf(p.mScores[1].name, sizeof p.mScores[1].name, "Bob");
    p.mScores[1].clientNum = 9;
    p.mScores[1].seenTime = -10;
    CCObject* me = gcCLG.mPlayerObject ? gcCLG.mPlayerObject : O(1);
    gcCLG.mPlayerObject = me;
    const float eye[3] = { -200, -300, 40 };
    memcpy(me->mLerpOrigin, eye, sizeof eye);
    memcpy(gcCLG.mViewOrigin, eye, sizeof eye);
    gcCLG.mViewAngles[0] = gcCLG.mViewAngles[1] = gcCLG.mViewAngles[2] = 0;   // toward +x: Bob
    gClient.mRealTime = 10;
    gClient.mFrameTime = 0.05;
    gInterface.mCrossScale = 0.5f;
    auto named = [&](const std::string& text) {
        for (auto& c : mRender.mCalls)
            if (c == "text " + text)
                return true;
        return false;
    };
    mRender.mCalls.clear();
    gInterface.mfDraw();
    EXPECT_TRUE(named("\\b255/255/255/255|Bob"));
    EXPECT_FLOAT_EQ(p.mScores[1].seenTime, 10);
    EXPECT_NEAR(gInterface.mCrossScale, 0.8f, 1e-5);      // in sight: toward 1.0

    // Looking away: the name fades, gone after a second.
    gcCLG.mViewAngles[1] = 180;
    gClient.mRealTime = 10.5;
    mRender.mCalls.clear();
    gInterface.mfDraw();
    EXPECT_TRUE(named("\\b255/255/255/127|Bob"));
    EXPECT_NEAR(gInterface.mCrossScale, 0.5f, 1e-5);
    gClient.mRealTime = 11.2;
    mRender.mCalls.clear();
    gInterface.mfDraw();
    EXPECT_FALSE(named("\\b255/255/255/127|Bob"));
    for (auto& c : mRender.mCalls)
        EXPECT_EQ(c.find("|Bob"), std::string::npos);

    // Identification off: no trace at all.
    SetVariable("cl_IdentityTarget", "0");
    gcCLG.mViewAngles[1] = 0;
    const int traces = gcCLG.mnTraces;
    mRender.mCalls.clear();
    gInterface.mfDraw();
    EXPECT_EQ(gcCLG.mnTraces, traces);
    EXPECT_EQ(p.mScores[1].seenTime, 10);
    SetVariable("cl_IdentityTarget", "1");
    gClient.mFrameTime = 0;
    p.mnScoreEntries = 0;
}

} // namespace
