// The bots' navigation on the generated gym: the controls that turn the
// frame's decisions into keys and turns, route building over the reference
// map, its jump builders, route following with its checks, and the bot's
// position on its route.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include "BotLevelKit.h"
#include "LevelFixture.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/Game/GameObjects/Weapons.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/AIFunctionTable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealNav.h"
#include "Engine/Server/Game/GameObjects/Bots/BotInput.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/MathLib.h"

extern char gszBotMapsPath[];

namespace {

const float kStandHeight = 30;   // a standing body's reference position above its feet

const char* kNavAI =
    "{\n \"classname\" \"Objective\" \"name\" \"Go\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"Walk\" \"template\" \"1\""
    " \"autorun_procedure\" \"TEST_Nav_Walk\"\n}\n";

// The walking objective of the whole runs: to the leg's point along the route.
// The leg is a floor position; the target is where a body standing there has
// its reference position, 30 above its feet, as the map's points and the AI
// files' targets have it (the map finds the point that holds it there: a
// position below a water surface would be taken by the water's points).
float gLeg[3];
void NavWalk(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    auto* o = static_cast<CIdeal_Objective_Object*>(owner);
    o->world->knock_info.KnockFlags |= KF_MOVE_TO_TRACE | KF_LOOK_AT_TRACE;
    o->TargetsFild.move_to = 1;
    const float at[3] = { gLeg[0], gLeg[1], gLeg[2] + kStandHeight };
    if (memcmp(o->TargetsFild.targ_poi, at, sizeof at)) {
        memcpy(o->TargetsFild.targ_poi, at, sizeof at);
        o->world->mfMarkTraceInvalid();   // a new leg: a new route
    }
}
CAIFunction gNavWalk(NavWalk, GetAIFunctionRegistry(), "TEST_Nav_Walk", -1, 0);

class Nav : public LevelTest
{
protected:
    CS_VP_Ideal_Bot_Object*  mpBot = nullptr;
    CIdeal_AI_World*         W = nullptr;
    CIdeal_Objective_Object* mpGoal = nullptr;
    CBotLevelKit             mKit{ "nvnav_" };
    std::vector<std::unique_ptr<CReferenceMapPoint>> mPoints;

    void SetUp() override
    {
        LevelTest::SetUp();
        mKit.mfStart();
        gReferenceMap.mfReset();
        ASSERT_TRUE(mKit.mfWriteAIFile("nav", kNavAI));
        mKit.mfPlainBots();
    }
    void TearDown() override
    {
        gReferenceMap.mfReset();
        mPoints.clear();
        gServer.mfFreeAllObjects();
        LevelTest::TearDown();
    }
    bool Load(const char* name, bool map)
    {
        if (!mfLoadLevel(name) || !gWorld.mcpModel || !gServer.mpObjects[0])
            return false;
        for (int i = 0; i < 3; i++) {
            gServer.mpObjects[0]->mins[i] = gWorld.mcpModel->mMins[i];
            gServer.mpObjects[0]->maxs[i] = gWorld.mcpModel->mMaxs[i];
        }
        if (map)
            gReferenceMap.mfBuildMap();
        return !map || gReferenceMap.mnPoints > 0;
    }
    // A standing bot facing +x, its world spawned with the objective "Go" as main.
    void MakeBot(float x, float y, float z, const char* skill = "99999", const char* ai = "nav")
    {
        mpBot = static_cast<CS_VP_Ideal_Bot_Object*>(gServer.mfSpawnObjectByName("i_bot"));
        ASSERT_NE(mpBot, nullptr);
        mpBot->ps = new PlayerState();
        mpBot->ps->viewheight = 48;
        mpBot->mfBindWorld();
        snprintf(mpBot->skill_string, sizeof mpBot->skill_string, "%s", skill);
        W = &mpBot->mWorld;
        W->mfInit();
        W->AI_file = ai;
        W->mfSpawnWorld(nullptr);
        mpGoal = W->mfCreateObjective("Go", 0, 0, nullptr);
        ASSERT_NE(mpGoal, nullptr);
        const float mn[3] = { -16, -16, 0 }, mx[3] = { 16, 16, 64 };
        mpBot->mfSetMinMax(mn, mx);
        mpBot->solid = 2;
        mpBot->health = 100;
        mpBot->mass = 200;
        mpBot->flags = FL_ONGROUND;
        Place(x, y, z);
        W->knock_info.KnockFlags = KF_MOVE_TO_TRACE;
        W->knock_info.Direct_prohibited_buttons = 0xFFFFFFFFu;
        W->knock_info.Direct_latched_buttons = 0;
    }
    void Place(float x, float y, float z)
    {
        const float o[3] = { x, y, z };
        mpBot->mfSetOrigin(o);
        mpBot->mfLink();
        mpBot->velocity[0] = mpBot->velocity[1] = mpBot->velocity[2] = 0;
    }
    // A free-standing reference point with one environment position.
    CReferenceMapPoint* Point(float x, float y, float z)
    {
        mPoints.push_back(std::make_unique<CReferenceMapPoint>());
        CReferenceMapPoint* p = mPoints.back().get();
        p->origin[0] = x, p->origin[1] = y, p->origin[2] = z;
        p->nofenvpoi = 1;
        p->environmentpoints[0][0] = x, p->environmentpoints[0][1] = y, p->environmentpoints[0][2] = z;
        p->envpoiflags[0] = ENV_SHARED;
        p->radius = 16;
        return p;
    }
    void DirectRoute()
    {
        W->Trace.is_valid = 0;
        W->Trace.bDirectPath = true;
        W->Trace.TraceLength = 0;
        W->Trace.CurTracePos = 0;
    }
    void OnePointRoute(CReferenceMapPoint* p, int kind, const float* poi = nullptr)
    {
        W->Trace.is_valid = 0;
        W->Trace.bDirectPath = false;
        W->Trace.wait = false;
        W->Trace.TraceLength = 0;
        W->Trace.CurTracePos = 0;
        W->Trace.mfInsertPoint(0, p, 0, poi, 0, kind, 0);
    }
    // A spawned AI bot of that AI file, thinking from the next AI frame on.
    void MakeThinker(float x, float y, float z, const char* ai)
    {
        MakeBot(x, y, z, "99999", ai);
        ASSERT_TRUE(SpawnPlayer(mpBot, 0));
        mpBot->ps->numObj = mpBot->s.Id;
        mpBot->nextthink = gServer.mTime + 0.1f;
        snprintf(mpBot->AI_World_mapfile_name, sizeof mpBot->AI_World_mapfile_name, "%s", ai);
    }
    // The whole runs: a spawned AI bot whose main objective walks to gLeg.
    void MakeWalker(float x, float y, float z, const char* ai = "nav")
    {
        MakeThinker(x, y, z, ai);
        W->mfSetMainObjective(W->mfCreateObjective("Walk", 0, 0, nullptr));
    }
    // Puts the walker down at a floor position, standing still.
    void PutWalker(float x, float y, float z)
    {
        Place(x, y, z + 2);
        memcpy(mpBot->ps->origin, mpBot->origin, sizeof mpBot->ps->origin);
        memset(mpBot->ps->velocity, 0, sizeof mpBot->ps->velocity);
        mpBot->CurPoint = nullptr;
        W->mfMarkTraceInvalid();
    }
    // Walks to the leg's floor position until the bot stands within 48 of it
    // (40 in height), for at most 60 s of server time; each server frame
    // may look at the bot. The worst InaccessibleTraceCounter goes to worst.
    bool WalkLeg(const float* leg, int* worst = nullptr, const std::function<void()>& each = {})
    {
        memcpy(gLeg, leg, sizeof gLeg);
        float start = gServer.mTime;
        while (gServer.mTime - start < 60) {
            mfStep(kFrame);
            gHostState.mflCurTime = gServer.mTime;   // the host's frame clock
            if (each)
                each();
            if (worst && W->main_objective)
                *worst = std::max(*worst, (int)W->main_objective->InaccessibleTraceCounter);
            float d[2] = { mpBot->origin[0] - leg[0], mpBot->origin[1] - leg[1] };
            if (d[0] * d[0] + d[1] * d[1] < 48 * 48 && fabsf(mpBot->origin[2] - leg[2]) < 40)
                return true;
            if (mpBot->health <= 0)
                return false;
        }
        return false;
    }
    // The sample fallback AI file of the build with the leg walker, as "sample".
    // Without items the file's live item search is left out, so that a scene
    // of moving alone is not sent off for the map's items.
    void WriteSampleWalker(bool items = true)
    {
        const char* build = getenv("NORVA_BUILD");
        ASSERT_NE(build, nullptr) << "NORVA_BUILD names the build tree";
        FILE* in = fopen((std::string(build) + "/Data/BotMaps/baster.map").c_str(), "r");
        ASSERT_NE(in, nullptr);
        std::string text;
        char b[4096];
        for (size_t n; (n = fread(b, 1, sizeof b, in)) > 0;)
            text.append(b, n);
        fclose(in);
        if (!items) {
            const std::string search = "{\n \"classname\" \"Objective\"\n \"name\" \"OB_FindItem\"\n \"template\" \"0\"\n}\n";
            size_t at = text.find(search);
            ASSERT_NE(at, std::string::npos) << "the live item search";
            text.erase(at, search.size());
        }
        ASSERT_TRUE(mKit.mfWriteAIFile("sample", text + kNavAI));
    }
    std::string Where() const
    {
        char b[96];
        snprintf(b, sizeof b, "(%.0f %.0f %.0f)", mpBot->origin[0], mpBot->origin[1], mpBot->origin[2]);
        return b;
    }

    // One pass of the controls; the command they built.
    SUCmd Knock()
    {
        W->mfKnockOnKeys();
        return mpBot->BotCmd;
    }
};

CSObject* Body(float x, float y, float z, bool player)
{
    CSObject* o = gServer.mfSpawnObjectByName("info_null");
    if (!o)
        o = gServer.mfSpawnObject(0, 0, 0);
    const float at[3] = { x, y, z };
    o->mfSetOrigin(at);
    if (player && !o->ps)
        o->ps = new PlayerState();
    return o;
}

} // namespace

// ---------------------------------------------------------------- controls

TEST_F(Nav, MoveTargetFollowsTheObjectiveAndTheRoutePoint)
{
    ASSERT_TRUE(Load("gym", false));
    MakeBot(0, -300, 0);
    CSObject* ahead = Body(200, -300, 0, true);
    STargetsFild& tf = mpGoal->TargetsFild;
    // A direct route goes to the objective's move target; each is 200 ahead.
    struct { int move_to; bool moves; } direct[] = {
        { 0, false }, { 1, true }, { 2, true }, { 3, true }, { 4, true }, { 5, true }, { 6, true },
    };
    CReferenceMapPoint* rp = Point(200, -300, 30);
    for (auto& c : direct) {
        tf = STargetsFild();
        tf.move_to = (unsigned char)c.move_to;
        tf.targ_poi[0] = 200, tf.targ_poi[1] = -300;
        tf.RPoint = rp;
        STargetsFild::mfSet(tf.Carrying, tf.CarryingRef, ahead);
        STargetsFild::mfSet(tf.Enemy, tf.EnemyRef, ahead);
        STargetsFild::mfSet(tf.Defended, tf.DefendedRef, ahead);
        STargetsFild::mfSet(tf.TargItem, tf.TargItemRef, ahead);
        DirectRoute();
        SUCmd cmd = Knock();
        EXPECT_EQ(cmd.forwardmove > 0, c.moves) << "move_to " << c.move_to;
        EXPECT_EQ(cmd.sidemove, 0) << "move_to " << c.move_to;
    }
    // Without the target item the bot stays.
    tf.move_to = 6;
    STargetsFild::mfSet(tf.TargItem, tf.TargItemRef, nullptr);
    DirectRoute();
    EXPECT_EQ(Knock().forwardmove, 0);

    // A route point: its stored position for kinds 2 and 4 (ahead), its
    // environment position otherwise (behind); a waiting route stays.
    CReferenceMapPoint* behind = Point(-200, -300, 30);
    const float poi[3] = { 200, -300, 0 };
    mpBot->flags = 0;   // off the ground: no ground probe
    struct { int kind; bool wait; int forward; } kinds[] = {
        { CHANGE_BY_RPOINT, false, -1 },      { CHANGE_BY_ENVPOINT, false, -1 },
        { CHANGE_BY_POINT, false, 1 },        { CHANGE_BY_POINT_AND_FLY, false, 1 },
        { CHANGE_BY_MGM_LINK, false, -1 },    { CHANGE_BY_MGM_FRAME, false, -1 },
        { CHANGE_BY_POINT, true, 0 },
    };
    for (auto& c : kinds) {
        OnePointRoute(behind, c.kind, poi);
        W->Trace.wait = c.wait;
        SUCmd cmd = Knock();
        int got = cmd.forwardmove > 0 ? 1 : cmd.forwardmove < 0 ? -1 : 0;
        EXPECT_EQ(got, c.forward) << "kind " << c.kind << " wait " << c.wait;
    }
}

// A route point in water: the look goes at the point raised by half of the
// way from its mean position up to its water's surface, by twice that and
// 40 when the bot's air runs out within 2 s. The surface is the point's,
// wherever it lies, not the bot's own water level.
TEST_F(Nav, TheLookAtAWaterPointRisesTowardItsSurface)
{
    ASSERT_TRUE(Load("gym", false));
    MakeBot(0, -300, 0);
    W->knock_info.KnockFlags = KF_MOVE_TO_TRACE | KF_LOOK_AT_TRACE;
    CReferenceMapPoint* p = Point(200, -300, 30);
    p->hasawater = 1;
    p->waterlevel = 500;
    p->averagepoi[0] = 200, p->averagepoi[1] = -300, p->averagepoi[2] = 100;
    mpBot->waterlevel = 2;
    mpBot->flags = 0;
    struct { float airLeft, raise; } cases[] = { { 10, 0.5f * 400 }, { 1, 2 * 400 + 40 } };
    for (auto& c : cases) {
        OnePointRoute(p, CHANGE_BY_RPOINT);
        mpBot->ps->airOutTime = gServer.mTime + c.airLeft;
        mpBot->ps->viewangles[0] = mpBot->ps->viewangles[1] = 0;
        Knock();
        // The route point stands at the feet of its environment position,
        // level with the bot; the height is moved 64 toward 0.
        float up = c.raise - 64;
        float pitch = -atan2f(up, 200) * 180 / (float)M_PI;
        float lim = 68.5f;   // the turn limit of skill digit 4 = 9
        EXPECT_NEAR(mpBot->ps->viewangles[0], std::max(pitch, -lim), 0.1f) << "air left " << c.airLeft;
    }
}

TEST_F(Nav, ButtonsLatchedProhibitedAndCareful)
{
    ASSERT_TRUE(Load("gym", false));
    MakeBot(0, -300, 0);
    mpGoal->TargetsFild.move_to = 1;
    mpGoal->TargetsFild.targ_poi[0] = 300, mpGoal->TargetsFild.targ_poi[1] = -300;
    DirectRoute();
    W->knock_info.Direct_latched_buttons = 1u << BOT_JUMP;
    W->knock_info.Direct_prohibited_buttons = 0;
    SUCmd cmd = Knock();
    EXPECT_EQ(cmd.forwardmove, 0);
    EXPECT_EQ(cmd.sidemove, 0);
    EXPECT_TRUE(cmd.buttons & 2);   // jump

    // A partial-ground bot walks a kind-2 point carefully: speed held, so
    // the command moves at the walking rate.
    W->knock_info.Direct_latched_buttons = 0;
    W->knock_info.Direct_prohibited_buttons = 0xFFFFFFFFu;
    DirectRoute();
    int fast = Knock().forwardmove;
    const float poi[3] = { 300, -300, 0 };
    OnePointRoute(Point(300, -300, 30), CHANGE_BY_POINT, poi);
    mpBot->flags = FL_ONGROUND | FL_PARTIALGROUND;
    EXPECT_GT(fast, 0);
    EXPECT_FALSE(W->mpBotInput->mInput.mSpeed.mnState & KB_DOWN);
    EXPECT_GT(Knock().forwardmove, 0);
    EXPECT_TRUE(W->mpBotInput->mInput.mSpeed.mnState & KB_DOWN);
}

TEST_F(Nav, TurnsAreLimitedBySkill)
{
    ASSERT_TRUE(Load("gym", false));
    struct { const char* skill; float step; } cases[] = {
        { "99990", 10 },     // (0 + 2)^2 / 2 + 8
        { "99999", 68.5f },  // (9 + 2)^2 / 2 + 8
    };
    for (auto& c : cases) {
        MakeBot(0, -300, 0, c.skill);
        W->knock_info.KnockFlags = KF_LOOK_AT_DIR;
        W->knock_info.DirForLook[0] = 0, W->knock_info.DirForLook[1] = -100, W->knock_info.DirForLook[2] = 55;
        float* va = mpBot->ps->viewangles;
        va[0] = va[1] = 0;
        // Looking 90 degrees to the left: at most the limit a frame.
        for (int frame = 0; frame < 3; frame++) {
            float before = va[1];
            Knock();
            EXPECT_NEAR(va[1] - before, std::min(c.step, 90 - before), 0.05f)
                << c.skill << " frame " << frame;
        }
        gServer.mfFreeAllObjects();
    }
}

TEST_F(Nav, AccuracyCorrectionOffTurnsExactly)
{
    ASSERT_TRUE(Load("gym", false));
    MakeBot(0, -300, 0);
    W->knock_info.KnockFlags = KF_LOOK_AT_DIR;
    W->knock_info.DirForLook[0] = 100, W->knock_info.DirForLook[1] = -300 + 100, W->knock_info.DirForLook[2] = 55;
    mpBot->ps->viewangles[1] = 0;
    Knock();
    EXPECT_NEAR(mpBot->ps->viewangles[1], 45, 0.05f);
    // Walking carefully holds speed, which turns the input faster: the view
    // still turns by the computed angle.
    W->knock_info.KnockFlags = KF_LOOK_AT_DIR | KF_MOVE_TO_TRACE;
    const float poi[3] = { 300, -300, 0 };
    OnePointRoute(Point(300, -300, 30), CHANGE_BY_POINT, poi);
    mpBot->flags = FL_ONGROUND | FL_PARTIALGROUND;
    mpBot->ps->viewangles[1] = 0;
    Knock();
    ASSERT_TRUE(W->mpBotInput->mInput.mSpeed.mnState & KB_DOWN);
    EXPECT_NEAR(mpBot->ps->viewangles[1], 45, 0.05f);
    mpBot->flags = FL_ONGROUND;
    // With the correction on the turn strays (skill digit 0 = 0 strays most).
    CLevelVar on("ai_accuracy_correct", "1");
    snprintf(mpBot->skill_string, sizeof mpBot->skill_string, "09999");
    float spread = 0;
    for (int i = 0; i < 8; i++) {
        mpBot->ps->viewangles[1] = 0;
        Knock();
        spread = std::max(spread, fabsf(mpBot->ps->viewangles[1] - 45));
    }
    EXPECT_GT(spread, 0.5f);
}

TEST_F(Nav, RocketJumpLatchesJumpAndFireAndLooksDown)
{
    ASSERT_TRUE(Load("gym", false));
    MakeBot(0, -300, 0);
    W->knock_info.KnockFlags = KF_ROCKET_JUMP | KF_LOOK_AT_TRACE;
    W->knock_info.Direct_latched_buttons = 1u << BOT_WEAPON0;
    DirectRoute();
    mpBot->ps->viewangles[0] = 0;
    SUCmd cmd = Knock();
    EXPECT_TRUE(cmd.buttons & 1);   // fire
    EXPECT_TRUE(cmd.buttons & 2);   // jump
    EXPECT_FALSE(W->knock_info.Direct_latched_buttons & (1u << BOT_WEAPON0));
    EXPECT_GT(mpBot->ps->viewangles[0], 5);   // pitched down, toward the floor
}

TEST_F(Nav, AirControlCorrectsASmallMissWithoutKeys)
{
    ASSERT_TRUE(Load("gym", false));
    MakeBot(0, -300, 200);
    mpBot->flags = 0;
    W->WorldFlags |= WF_IN_FLIGHT;
    // Falling from 200 toward a target on the floor 150 ahead; the landing
    // misses it by 30.
    mpGoal->TargetsFild.move_to = 1;
    mpGoal->TargetsFild.targ_poi[0] = 150, mpGoal->TargetsFild.targ_poi[1] = -300;
    DirectRoute();
    CLevelVar acc("pl_AirAccelerate", "10"), air("pl_maxairspeed", "400");
    float t = sqrtf(2 * 200 / GetVariableValue("sv_gravity"));
    mpBot->velocity[0] = 120 / t;
    SUCmd cmd = Knock();
    EXPECT_EQ(cmd.forwardmove, 0);
    EXPECT_EQ(cmd.sidemove, 0);
    EXPECT_NEAR(mpBot->velocity[0], 150 / t, 0.5f);
    // Gravity switched off gives no landing and writes nothing odd.
    CLevelVar g("sv_gravity", "0");
    mpBot->velocity[0] = 10;
    Knock();
    EXPECT_TRUE(std::isfinite(mpBot->velocity[0]));
    EXPECT_FLOAT_EQ(mpBot->velocity[0], 10);
}

// ---------------------------------------------------------------- building

TEST_F(Nav, StraightWalksAndMapSearches)
{
    ASSERT_TRUE(Load("gym", true));
    MakeBot(300, 200, 0);
    STargetsFild& tf = mpGoal->TargetsFild;
    tf.move_to = 1;
    // In plain sight on the flat floor: direct, no search.
    tf.targ_poi[0] = 600, tf.targ_poi[1] = 200, tf.targ_poi[2] = 0;
    ASSERT_TRUE(W->mfBuildTrace(mpGoal));
    EXPECT_TRUE(W->Trace.bDirectPath);
    EXPECT_EQ(W->Trace.is_valid, 0);
    EXPECT_EQ(mpGoal->BuildTraceCounter, 1);
    EXPECT_EQ(mpGoal->InaccessibleTraceCounter, 0);
    // Straight above: never walked directly.
    tf.targ_poi[0] = 300, tf.targ_poi[2] = 150;
    W->mfBuildTrace(mpGoal);
    EXPECT_FALSE(W->Trace.bDirectPath && W->Trace.is_valid == 0);
    // Behind the free-standing wall: a route over the map, both searches.
    tf.targ_poi[0] = -300, tf.targ_poi[1] = 350, tf.targ_poi[2] = 0;
    for (const char* fast : { "1", "0" }) {
        CLevelVar v("ai_fasttrace", fast);
        ASSERT_TRUE(W->mfBuildTrace(mpGoal)) << fast;
        EXPECT_FALSE(W->Trace.bDirectPath);
        EXPECT_GT(W->Trace.TraceLength, 1);
        EXPECT_LE(W->Trace.TraceLength, 63);
        EXPECT_LE(W->TraceSearchSteps, 8193);
        EXPECT_EQ(mpGoal->InaccessibleTraceCounter, 0);
    }
    // No target point: each failure counts.
    tf.move_to = 2;
    tf.RPoint = nullptr;
    int builds = mpGoal->BuildTraceCounter;
    EXPECT_FALSE(W->mfBuildTrace(mpGoal));
    EXPECT_FALSE(W->mfBuildTrace(mpGoal));
    EXPECT_EQ(mpGoal->InaccessibleTraceCounter, 2);
    EXPECT_EQ(mpGoal->BuildTraceCounter, builds + 2);
    EXPECT_EQ(W->Trace.is_valid, -1);
}

TEST_F(Nav, DepthFirstSearchStopsAfter8192Calls)
{
    ASSERT_TRUE(Load("gym", false));
    MakeBot(0, -300, 0);
    // A grid of 40 x 40 points, every one linked to its four neighbours,
    // and a target that is not in it.
    std::vector<CReferenceMapPoint*> g;
    for (int i = 0; i < 1600; i++)
        g.push_back(Point((float)(i % 40) * 40, (float)(i / 40) * 40, 30));
    for (int i = 0; i < 1600; i++) {
        int x = i % 40, y = i / 40;
        if (x + 1 < 40)
            g[i]->mfAddNeighbour(g[i + 1]), g[i + 1]->mfAddNeighbour(g[i]);
        if (y + 1 < 40)
            g[i]->mfAddNeighbour(g[i + 40]), g[i + 40]->mfAddNeighbour(g[i]);
    }
    CReferenceMapPoint* lost = Point(9000, 9000, 30);
    CReferenceMapPoint* targets[1] = { lost };
    CBot_Trace route;
    route.TraceLength = 0;
    route.builder_count = 64;
    g[0]->MapOperationCounter = NextMapOperation();
    g[0]->DepthMark = 0;
    g[0]->PrevPoint = nullptr;
    W->TraceSearchSteps = 0;
    W->mfFindTraceRec(g[0], targets, 1, 0, 0, &route, 0);
    EXPECT_EQ(W->TraceSearchSteps, 8193);
    EXPECT_EQ(route.TraceLength, 0);
}

TEST_F(Nav, PreparedRoutesMarkPadsAndLadderExits)
{
    ASSERT_TRUE(Load("gym", false));
    MakeBot(0, -300, 0);
    CSObject* pad = gServer.mfSpawnObject(OT_JUMPPAD, 0, 0);
    CReferenceMapPoint *a = Point(0, 0, 30), *b = Point(100, 0, 30), *c = Point(200, 0, 30);
    b->ntriggers = 1;
    b->Triggers[0].mfSet(pad);
    // A ladder point followed by a point with samples ahead and behind.
    CReferenceMapPoint* ladder = Point(300, 0, 30);
    ladder->poitype = RMP_LADDER;
    ladder->ladder_dir[0] = 1;
    CReferenceMapPoint* top = Point(330, 0, 60);
    top->nofenvpoi = 4;
    const float samples[4][3] = { { 250, 0, 60 }, { 300, 40, 60 }, { 360, 0, 60 }, { 300, -40, 60 } };
    memcpy(top->environmentpoints, samples, sizeof samples);
    W->Trace.is_valid = 0;
    W->Trace.bDirectPath = false;
    W->Trace.TraceLength = 0;
    W->Trace.CurTracePos = 0;
    CReferenceMapPoint* seq[5] = { a, b, c, ladder, top };
    for (int i = 0; i < 5; i++)
        W->Trace.mfInsertPoint(i, seq[i], 0, nullptr, 0, CHANGE_BY_RPOINT, 0);
    W->mfPrepareTrace();
    EXPECT_EQ(W->Trace.points[1].TypeOfChange, CHANGE_BY_POINT);
    EXPECT_TRUE(W->Trace.points[1].Flags & TRACE_USE_POI);
    EXPECT_FLOAT_EQ(W->Trace.points[1].Poi[2], 0);
    EXPECT_EQ(W->Trace.points[0].TypeOfChange, CHANGE_BY_RPOINT);
    EXPECT_EQ(W->Trace.points[4].EnvPoi, 2);   // the sample along the ladder
}

TEST_F(Nav, DebugMarkersStandAlongTheNewRouteOnly)
{
    ASSERT_TRUE(Load("gym", true));
    MakeBot(300, 200, 0);
    CLevelVar markers("ai_create_debug_markers", "1");
    STargetsFild& tf = mpGoal->TargetsFild;
    tf.move_to = 1;
    auto live = [](int subtype) {
        std::vector<CSObject*> out;
        for (int i = 0; i < gServer.num_objects && i < MAX_OBJECTS; i++) {
            CSObject* o = gServer.mpObjects[i];
            if (o && !o->freed && o->ObjectType == 90 && o->ObjectSubType == subtype)
                out.push_back(o);
        }
        return out;
    };
    std::vector<CSObject*> first;
    for (const float* to : { (const float[3]){ -300, 350, 0 }, (const float[3]){ -300, -400, 0 } }) {
        memcpy(tf.targ_poi, to, sizeof tf.targ_poi);
        ASSERT_TRUE(W->mfBuildTrace(mpGoal));
        ASSERT_FALSE(W->Trace.bDirectPath);
        std::vector<CSObject*> points = live(4), between = live(3);
        EXPECT_EQ((int)points.size(), W->Trace.TraceLength);
        EXPECT_FALSE(between.empty());
        // Each point marker holds its route point and stands at its floor sample.
        for (int i = 0; i < W->Trace.TraceLength && i < (int)points.size(); i++) {
            const SBotTracePoint& e = W->Trace.points[i];
            EXPECT_EQ(points[i]->CurPoint, e.RPoint) << i;
            EXPECT_FLOAT_EQ(points[i]->origin[0], e.RPoint->environmentpoints[e.EnvPoi][0]) << i;
        }
        for (CSObject* old : first)
            EXPECT_TRUE(old->freed);   // none of the old route's markers stays
        first = points;
        first.insert(first.end(), between.begin(), between.end());
    }
}

// ---------------------------------------------------------------- jumps

TEST_F(Nav, RocketJumpNeedsItsWeaponSkillAndHealth)
{
    ASSERT_TRUE(Load("gym", false));
    MakeBot(0, -300, 0);
    CLevelVar damage("w_missile_damage", "100");
    CLevelVar factor("tct_self_radius_damage_factor", "0.5");   // a blast of 50
    struct { const char* what; const char* skill; float health; int armour; int flags; float f; bool ok; } cases[] = {
        { "health - 15 covers it", "99999", 65, 0, FL_ONGROUND, 0.5f, true },
        { "one short", "99999", 64, 0, FL_ONGROUND, 0.5f, false },
        { "armour: 3.333 x health", "99999", 40, 5, FL_ONGROUND, 0.5f, true },
        { "no armour at 40", "99999", 40, 0, FL_ONGROUND, 0.5f, false },
        { "below 40", "99999", 39, 5, FL_ONGROUND, 0.5f, false },
        { "skill digit 4 below 5", "99994", 200, 0, FL_ONGROUND, 0.5f, false },
        { "blast factor over 0.7", "99999", 200, 0, FL_ONGROUND, 0.8f, false },
        { "in the air", "99999", 200, 0, 0, 0.5f, false },
        { "on a ladder", "99999", 200, 0, FL_ONGROUND | FL_ONLADDER, 0.5f, false },
        { "partial ground", "99999", 200, 0, FL_ONGROUND | FL_PARTIALGROUND, 0.5f, false },
    };
    PlayerState* ps = mpBot->ps;
    for (auto& c : cases) {
        ps->stats[7] = 0x20;
        ps->ammo[5] = 3;
        ps->stats[2] = 5;
        ps->stats[4] = (short)c.armour;
        mpBot->health = c.health;
        mpBot->flags = c.flags;
        char f[16];
        snprintf(f, sizeof f, "%g", c.f);
        SetVariable("tct_self_radius_damage_factor", c.f == 0.5f ? "0.5" : f);
        snprintf(mpBot->skill_string, sizeof mpBot->skill_string, "%s", c.skill);
        EXPECT_EQ(W->mfCanRocketJump(), c.ok) << c.what;
    }
    SetVariable("tct_self_radius_damage_factor", "0.5");
    mpBot->health = 200;
    mpBot->flags = FL_ONGROUND;
    snprintf(mpBot->skill_string, sizeof mpBot->skill_string, "99999");
    ps->stats[2] = 4;
    EXPECT_FALSE(W->mfCanRocketJump());   // another weapon in hand
    ps->stats[2] = 5;
    ps->ammo[5] = 0;
    EXPECT_FALSE(W->mfCanRocketJump());   // no rockets
}

TEST_F(Nav, JumpPathsAndClearance)
{
    ASSERT_TRUE(Load("gym", false));
    MakeBot(0, -300, 0);
    CLevelVar stats("ai_trace_stats", "1");
    // Below the world's bottom: one straight trace.
    ResetTraceStats();
    float bottom = gServer.mpObjects[0]->mins[2];
    const float low[3] = { 0, -300, bottom - 10 }, lowTo[3] = { 100, -300, bottom - 10 };
    W->mfCheckJumpPath(low, lowTo);
    EXPECT_EQ(TraceStatsRows(), 1);
    // Over the open floor the arc is free; into the free-standing wall it is not.
    const float a[3] = { 300, 200, 40 }, b[3] = { 500, 200, 40 };
    EXPECT_TRUE(W->mfCheckJumpPath(a, b));
    const float c[3] = { -200, 350, 40 }, d[3] = { 200, 350, 40 };
    EXPECT_FALSE(W->mfCheckJumpPath(c, d));
    // The clearance of a level jump: v t - g t^2 / 2.
    float v = mpBot->mfJumpSpeed(), g = GetVariableValue("sv_gravity"), s = GetVariableValue("pl_maxspeed");
    float t = 200 / s;
    EXPECT_NEAR(W->mfJumpClearance(a, b), v * t - g * t * t / 2, 0.01f);
    // Without gravity or speed: no path and no clearance, and no hang.
    CLevelVar ng("sv_gravity", "0");
    W->mfCheckJumpPath(a, b);
    CLevelVar ns("pl_maxspeed", "0");
    EXPECT_LT(W->mfJumpClearance(a, b), -1e20f);
}

// ---------------------------------------------------------------- routes that begin with a flight

namespace {

// The map's point whose area holds a position on the floor.
CReferenceMapPoint* PointAt(float x, float y, float z)
{
    const float at[3] = { x, y, z + 30 };
    return gReferenceMap.mfFindPointInGrid(at);
}

// The index of the first route point of that kind, or -1.
int FirstOfKind(const CBot_Trace& t, int kind)
{
    for (int i = 0; i < t.TraceLength; i++)
        if (t.points[i].TypeOfChange == kind)
            return i;
    return -1;
}

} // namespace

TEST_F(Nav, DropsFromALedgeWalkToItsEdgeAndFly)
{
    ASSERT_TRUE(Load("gym", true));
    // On the 128 ledge of the west wall, the target on the floor east of it.
    MakeBot(-1000, 200, 130);
    mpBot->CurPoint = PointAt(-1000, 200, 128);
    ASSERT_NE(mpBot->CurPoint, nullptr);
    CReferenceMapPoint* target = PointAt(-700, 200, 0);
    ASSERT_NE(target, nullptr);
    CReferenceMapPoint* targets[1] = { target };
    CBot_Trace out;
    out.TraceLength = 0;
    ASSERT_TRUE(W->mfBuildTraceWithDownwardsJumping(mpGoal, targets, 1, &out));
    EXPECT_LE(out.TraceLength, 63);
    EXPECT_EQ(out.points[out.TraceLength - 1].RPoint, target);
    int fly = FirstOfKind(out, CHANGE_BY_POINT_AND_FLY);
    ASSERT_GE(fly, 0);
    EXPECT_TRUE(out.points[fly].Flags & TRACE_USE_POI);
    EXPECT_TRUE(out.points[fly].RPoint->hasabreakaway) << "the jump is off a ledge point";
    EXPECT_GT(out.points[fly].Poi[0], -896 - 16) << "the jump-off point lies beyond the ledge's east edge";
    EXPECT_LT(out.points[fly].Poi[2], out.points[fly].RPoint->origin[2]) << "below the edge sample";
    ASSERT_LT(fly + 1, out.TraceLength);
    EXPECT_LT(out.points[fly + 1].RPoint->origin[2], 100) << "it lands on the floor";
    for (int i = fly + 1; i < out.TraceLength; i++)
        EXPECT_LT(out.points[i].RPoint->origin[2], 100) << i << ": after the jump the route stays below";
    EXPECT_EQ(mpGoal->BuildTraceCounter, 1);
    EXPECT_EQ(W->Trace.target[0], target->origin[0]) << "the target goes into the bot's route";

    // Where the fall hurts, a bot with 20 health reads no row of the flight
    // that would: it lands nowhere on the floor. With 100 it may.
    CLevelVar heavy("sv_gravity", "3000");
    struct { float health; bool floor; } rows[] = { { 20, false }, { 100, true } };
    for (auto& r : rows) {
        mpBot->health = r.health;
        out.TraceLength = 0;
        bool built = W->mfBuildTraceWithDownwardsJumping(mpGoal, targets, 1, &out);
        int f = built ? FirstOfKind(out, CHANGE_BY_POINT_AND_FLY) : -1;
        bool floor = f >= 0 && f + 1 < out.TraceLength && out.points[f + 1].RPoint->origin[2] < 100;
        EXPECT_EQ(floor, r.floor) << "health " << r.health;
    }
}

TEST_F(Nav, JumpsAndRocketJumpsStartAtTheBotsPoint)
{
    ASSERT_TRUE(Load("gym", true));
    MakeBot(300, 200, 2);
    mpBot->CurPoint = PointAt(300, 200, 0);
    ASSERT_NE(mpBot->CurPoint, nullptr);
    CReferenceMapPoint* target = PointAt(600, 200, 0);
    ASSERT_NE(target, nullptr);
    CReferenceMapPoint* targets[2] = { target, nullptr };
    CBot_Trace out;
    // Either route search gives the same contract.
    for (const char* fast : { "1", "0" }) {
        CLevelVar v("ai_fasttrace", fast);
        out.TraceLength = 0;
        ASSERT_TRUE(W->mfBuildTraceWithJumping(mpGoal, targets, 2, &out)) << fast;
        EXPECT_EQ(out.points[0].RPoint, mpBot->CurPoint) << fast;
        EXPECT_EQ(out.points[0].TypeOfChange, CHANGE_BY_POINT_AND_JUMP) << fast;
        EXPECT_EQ(out.points[0].Flags, 0) << fast;
        EXPECT_EQ(out.points[out.TraceLength - 1].RPoint, target) << fast;
        EXPECT_NE(out.points[1].RPoint, mpBot->CurPoint) << fast << ": the own point weighs least as a landing";
    }

    // The rocket jump needs its check; then its first point holds the origin.
    out.TraceLength = 0;
    EXPECT_FALSE(W->mfBuildTraceWithRocketJumping(mpGoal, targets, 1, &out));
    CLevelVar damage("w_missile_damage", "100");
    CLevelVar factor("tct_self_radius_damage_factor", "0.5");
    mpBot->ps->stats[7] = 0x20;
    mpBot->ps->ammo[5] = 3;
    mpBot->ps->stats[2] = 5;
    mpBot->health = 200;
    ASSERT_TRUE(W->mfCanRocketJump());
    ASSERT_TRUE(W->mfBuildTraceWithRocketJumping(mpGoal, targets, 1, &out));
    EXPECT_EQ(out.points[0].TypeOfChange, CHANGE_BY_POINT_AND_ROCKETJUMP);
    EXPECT_EQ(out.points[0].Flags, TRACE_USE_POI);
    EXPECT_EQ(out.points[0].Poi[0], mpBot->origin[0]);
    EXPECT_EQ(out.points[0].Poi[2], mpBot->origin[2]);
    EXPECT_EQ(out.points[out.TraceLength - 1].RPoint, target);
}

TEST_F(Nav, InFlightTheRouteStartsWhereTheFlightComesDown)
{
    ASSERT_TRUE(Load("gym", true));
    MakeBot(300, 200, 150);
    mpBot->flags = 0;
    mpBot->velocity[0] = 250;
    mpBot->CurPoint = PointAt(300, 200, 0);
    ASSERT_NE(mpBot->CurPoint, nullptr);
    CReferenceMapPoint* target = PointAt(300, -400, 0);
    ASSERT_NE(target, nullptr);
    CReferenceMapPoint* targets[1] = { target };
    CBot_Trace out;
    out.TraceLength = 0;
    ASSERT_TRUE(W->mfBuildFlyTrace(mpGoal, targets, 1, &out));
    EXPECT_FALSE(out.bDirectPath);
    EXPECT_EQ(out.points[out.TraceLength - 1].RPoint, target);
    EXPECT_GT(out.points[0].RPoint->origin[0], 300) << "the route begins ahead, where the bot comes down";
    EXPECT_LT(out.points[0].RPoint->origin[2], 60);

    // The route building of a bot in flight takes it.
    W->WorldFlags |= WF_IN_FLIGHT;
    STargetsFild& tf = mpGoal->TargetsFild;
    tf.move_to = 2;
    tf.RPoint = target;
    W->Trace.is_valid = -1;
    ASSERT_TRUE(W->mfBuildTrace(mpGoal));
    EXPECT_EQ(W->Trace.is_valid, 0);
    EXPECT_FALSE(W->Trace.bDirectPath);
    EXPECT_EQ(W->Trace.points[W->Trace.TraceLength - 1].RPoint, target);
    // A bot that has come down since the flag was set (the checks run
    // before the move that lands it) walks: a flight search from the
    // ground finds nothing and would fail every pass until the next check.
    struct { const char* how; int flags; int water; } landed[] = {
        { "on the ground", FL_ONGROUND, 0 },
        { "on a ladder", FL_ONLADDER, 0 },
        { "in water", 0, 1 },
    };
    for (auto& l : landed) {
        SCOPED_TRACE(l.how);
        Place(300, 200, 0);
        mpBot->flags = l.flags;
        mpBot->waterlevel = l.water;
        mpBot->CurPoint = PointAt(300, 200, 0);
        W->WorldFlags |= WF_IN_FLIGHT;
        W->Trace.is_valid = -1;
        EXPECT_TRUE(W->mfBuildTrace(mpGoal));
        EXPECT_FALSE(W->WorldFlags & WF_IN_FLIGHT);
        EXPECT_EQ(W->Trace.is_valid, 0);
    }
    mpBot->waterlevel = 0;
    // Without anything to come down on, none.
    W->WorldFlags &= ~WF_IN_FLIGHT;
    CLevelVar ng("sv_gravity", "0");
    out.TraceLength = 0;
    EXPECT_FALSE(W->mfBuildFlyTrace(mpGoal, targets, 1, &out));
}

// ---------------------------------------------------------------- following

TEST_F(Nav, ChecksOnceAFrameAndEndsNearTheTarget)
{
    ASSERT_TRUE(Load("gym", false));
    MakeBot(0, -300, 0);
    gServer.mTime = 10;
    STargetsFild& tf = mpGoal->TargetsFild;
    tf.move_to = 1;
    tf.targ_poi[0] = 8, tf.targ_poi[1] = -300, tf.targ_poi[2] = 30;
    // Made in this frame's first pass: a later pass of the same frame
    // leaves it alone.
    DirectRoute();
    W->Trace.time_of_creation = 10;
    W->Trace.frame_of_creation = 0;
    W->PassNumber = 2;
    W->mfCheckTrace();
    EXPECT_EQ(W->Trace.is_valid, 0);
    // Checked: within 10 across and 40 up of the target, a finished route
    // is invalidated.
    W->PassNumber = 0;
    mpBot->flags = 0;   // no braking on the ground
    W->mfCheckTrace();
    EXPECT_EQ(W->Trace.is_valid, -1);
    DirectRoute();
    tf.targ_poi[0] = 40;
    EXPECT_GT(W->mfCheckTrace(), -1);
    EXPECT_EQ(W->Trace.is_valid, 0);
}

TEST_F(Nav, PointArrival)
{
    ASSERT_TRUE(Load("gym", false));
    MakeBot(0, 0, 0);
    CReferenceMapPoint* p = Point(0, 0, 30);
    SBotTracePoint e = {};
    e.RPoint = p;
    const float still[3] = { 0, 0, 0 };
    struct { const char* what; int kind; float poi[3]; float at[3]; float vel[3]; int flags; bool reached; } cases[] = {
        { "kind 2 level", CHANGE_BY_POINT, { 10, 0, 5 }, { 0, 0, 0 }, { 0, 0, 0 }, FL_ONGROUND, true },
        { "kind 2 too high", CHANGE_BY_POINT, { 10, 0, 18 }, { 0, 0, 0 }, { 0, 0, 0 }, FL_ONGROUND, false },
        { "kind 2 too low", CHANGE_BY_POINT, { 10, 0, -18 }, { 0, 0, 0 }, { 0, 0, 0 }, FL_ONGROUND, false },
        { "kind 2 low in air", CHANGE_BY_POINT, { 10, 0, -40 }, { 0, 0, 0 }, { 0, 0, 0 }, 0, true },
        { "kind 1 near", CHANGE_BY_ENVPOINT, {}, { 20, 0, 0 }, { 0, 0, 0 }, FL_ONGROUND, true },
        { "kind 1 passed fast", CHANGE_BY_ENVPOINT, {}, { 60, 0, 0 }, { 900, 0, 0 }, FL_ONGROUND, true },
        { "kind 1 far", CHANGE_BY_ENVPOINT, {}, { 60, 0, 0 }, { 0, 0, 0 }, FL_ONGROUND, false },
        { "kind 4 in the air", CHANGE_BY_POINT_AND_FLY, { 30, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 }, 0, true },
        { "kind 4 standing", CHANGE_BY_POINT_AND_FLY, { 30, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 }, FL_ONGROUND, false },
    };
    (void)still;
    for (auto& c : cases) {
        e.TypeOfChange = (unsigned char)c.kind;
        memcpy(e.Poi, c.poi, sizeof e.Poi);
        Place(c.at[0], c.at[1], c.at[2]);
        mpBot->flags = c.flags;
        EXPECT_EQ(W->mfIsPointReached(&e, mpBot->origin, c.vel), c.reached) << c.what;
    }
    // The route-following advance takes a kind-1 point passed a third of a
    // second ago.
    CReferenceMapPoint* q = Point(0, 0, 30);
    CReferenceMapPoint* next = Point(400, 0, 30);
    W->Trace.is_valid = 0;
    W->Trace.bDirectPath = false;
    W->Trace.TraceLength = 0;
    W->Trace.CurTracePos = 0;
    W->Trace.mfInsertPoint(0, q, 0, nullptr, 0, CHANGE_BY_ENVPOINT, 0);
    W->Trace.mfInsertPoint(1, next, 0, nullptr, 0, CHANGE_BY_ENVPOINT, 0);
    (void)q;
}

TEST_F(Nav, LiftWaitOverThreeSecondsInvalidates)
{
    ASSERT_TRUE(Load("gym", true));
    MakeBot(300, 200, 0);
    mpBot->flags = FL_ONGROUND;
    gServer.mTime = 20;
    mpGoal->TargetsFild.move_to = 1;
    mpGoal->TargetsFild.targ_poi[0] = 2000;
    CReferenceMapPoint* cp = gReferenceMap.mfFindPointInGrid(mpBot->origin);
    ASSERT_NE(cp, nullptr);
    mpBot->CurPoint = cp;
    // Waiting at its own point for a far one.
    const float there[3] = { 300, -300, 30 };
    CReferenceMapPoint* far = gReferenceMap.mfFindPointInGrid(there);
    ASSERT_NE(far, nullptr);
    ASSERT_NE(far, cp);
    OnePointRoute(cp, CHANGE_BY_RPOINT);
    W->Trace.mfInsertPoint(1, far, 0, nullptr, 0, CHANGE_BY_RPOINT, 0);
    W->Trace.CurTracePos = 1;
    W->Trace.wait = true;
    W->Trace.start_wait_time = 19;
    W->Trace.time_of_creation = 20;
    W->PassNumber = 0;
    W->mfCheckTrace();
    EXPECT_EQ(W->Trace.is_valid, 0);
    gServer.mTime = 23.5f;
    W->Trace.time_of_creation = 23.5f;
    W->mfCheckTrace();
    EXPECT_EQ(W->Trace.is_valid, -1);
}

TEST_F(Nav, AWallWithNoWayRoundForAFullRouteInvalidates)
{
    ASSERT_TRUE(Load("gym", true));
    MakeBot(300, 350, 2);
    STargetsFild& tf = mpGoal->TargetsFild;
    tf.move_to = 1;
    tf.targ_poi[0] = -300, tf.targ_poi[1] = 350, tf.targ_poi[2] = 0;
    const float here[3] = { 300, 350, 32 }, behind[3] = { -200, 350, 32 };
    CReferenceMapPoint* own = gReferenceMap.mfFindPointInGrid(here);
    CReferenceMapPoint* far = gReferenceMap.mfFindPointInGrid(behind);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(far, nullptr);
    ASSERT_NE(own, far);
    // The bot at its own point, the next route point straight through the
    // free-standing wall.
    for (int length : { 3, 63 }) {
        mpBot->CurPoint = own;
        W->Trace.is_valid = 0;
        W->Trace.bDirectPath = false;
        W->Trace.wait = false;
        W->Trace.TraceLength = 0;
        W->Trace.mfInsertPoint(0, own, 0, nullptr, 0, CHANGE_BY_RPOINT, 0);
        while (W->Trace.TraceLength < length)
            W->Trace.mfInsertPoint(W->Trace.TraceLength, far, 0, nullptr, 0, CHANGE_BY_RPOINT, 0);
        W->Trace.CurTracePos = 1;
        W->Trace.time_of_creation = gServer.mTime - 1;
        W->PassNumber = 0;
        W->NOfAvoidPoints = 0;
        gHostState.mflCurTime += 1;
        W->mfCheckTrace();
        if (length == 63)
            EXPECT_EQ(W->Trace.is_valid, -1);
        else
            EXPECT_EQ(W->Trace.is_valid, 0) << "a short route is rebuilt round the wall";
    }
}

// ---------------------------------------------------------------- checks

namespace {
// A pit of harm off the map: x, y 5000..5100, its top 8 above the floor.
CSObject* SpawnHurtingPit()
{
    CSObject* pit = gServer.mfSpawnObject(0, 0, 0);
    if (!pit)
        return nullptr;
    pit->classname = "trigger_hurt";
    pit->dmg = 50;
    pit->solid = 1;
    const float mn[3] = { 5000, 5000, -64 }, mx[3] = { 5100, 5100, 8 };
    memcpy(pit->absmin, mn, sizeof mn);
    memcpy(pit->absmax, mx, sizeof mx);
    return pit;
}

// The point's positions, 30 above the floor, at these x, y.
void SetPositions(CReferenceMapPoint* p, std::initializer_list<std::pair<float, float>> at)
{
    p->nofenvpoi = 0;
    for (auto& a : at) {
        float* e = p->environmentpoints[p->nofenvpoi];
        e[0] = a.first, e[1] = a.second, e[2] = 30;
        p->envpoiflags[p->nofenvpoi++] = ENV_SHARED;
    }
}
} // namespace

// A pit of harm off the map (x, y 5000..5100, its top 8 above the floor)
// and a bot on foot north-west of it. The walk to the current slot keeps
// out of the pit's reach: another position of the slot's point, or a stop
// first at a position of the bot's own point or of a neighbour of both, or
// the slot of a hurting point left out. A walk clear of the reach, and a
// bot in the air, change nothing.
TEST_F(Nav, WalksKeepOutOfAHurtingTriggersReach)
{
    ASSERT_TRUE(Load("gym", true));
    CSObject* pit = SpawnHurtingPit();
    ASSERT_NE(pit, nullptr);
    MakeBot(4940, 5150, 0);
    auto link = [](CReferenceMapPoint* a, CReferenceMapPoint* b) {
        a->referenceneis[a->nofneis++] = b;
        b->referenceneis[b->nofneis++] = a;
    };
    struct Case
    {
        const char* name;
        std::initializer_list<std::pair<float, float>> slot, own, corner;
        bool hurtingFirst, inAir;
        int length;                 // the route's slots afterwards
        float stop[2];              // where a stop stands (0 0: none)
        float go[2];                // the position the slot takes at last
    } cases[] = {
        { "clear of the reach", { { 4940, 5300 } }, { { 4940, 5150 } }, {}, false, false, 1, { 0, 0 }, { 4940, 5300 } },
        { "another position of the slot's point", { { 5160, 4950 }, { 5170, 5160 } }, { { 4940, 5150 } }, {}, false,
          false, 1, { 0, 0 }, { 5170, 5160 } },
        { "a stop at the bot's own point", { { 5160, 4950 }, { 5160, 4980 } }, { { 4940, 5150 }, { 5160, 5160 } }, {},
          false, false, 2, { 5160, 5160 }, { 5160, 4980 } },
        { "a stop round the corner", { { 5160, 4950 } }, { { 4940, 5150 }, { 5000, 5150 } }, { { 5160, 5160 } }, false,
          false, 2, { 5160, 5160 }, { 5160, 4950 } },
        { "a hurting point left out", { { 5160, 4950 }, { 5170, 5160 } }, { { 4940, 5150 } }, {}, true, false, 1,
          { 0, 0 }, { 5170, 5160 } },
        { "in the air", { { 5160, 4950 } }, { { 4940, 5150 }, { 5160, 5160 } }, {}, false, true, 1, { 0, 0 },
          { 5160, 4950 } },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CReferenceMapPoint* slot = Point(5160, 4950, 30);
        CReferenceMapPoint* own = Point(4940, 5150, 30);
        CReferenceMapPoint* hurt = Point(5050, 5120, 30);
        hurt->cont_flags = RMP_HURT;
        SetPositions(slot, k.slot);
        SetPositions(own, k.own);
        if (k.corner.size()) {
            CReferenceMapPoint* corner = Point(5160, 5160, 30);
            SetPositions(corner, k.corner);
            link(own, corner);
            link(slot, corner);
        }
        Place(4940, 5150, 0);
        mpBot->flags = k.inAir ? 0 : FL_ONGROUND;
        mpBot->CurPoint = own;
        OnePointRoute(slot, CHANGE_BY_RPOINT);
        if (k.hurtingFirst)
            W->Trace.mfInsertPoint(0, hurt, 0, nullptr, 0, CHANGE_BY_RPOINT, 0);
        NavKeepWalkOffHurting(W->Trace, mpBot);
        ASSERT_EQ(W->Trace.TraceLength, k.length);
        const SBotTracePoint& first = W->Trace.points[0];
        if (k.stop[0] != 0) {
            EXPECT_EQ(first.TypeOfChange, CHANGE_BY_POINT);
            EXPECT_FLOAT_EQ(first.Poi[0], k.stop[0]);
            EXPECT_FLOAT_EQ(first.Poi[1], k.stop[1]);
            EXPECT_FLOAT_EQ(first.Poi[2], 0) << "a stop stands on the floor";
        }
        const SBotTracePoint& last = W->Trace.points[W->Trace.TraceLength - 1];
        ASSERT_EQ(last.RPoint, slot);
        EXPECT_FLOAT_EQ(slot->environmentpoints[last.EnvPoi][0], k.go[0]);
        EXPECT_FLOAT_EQ(slot->environmentpoints[last.EnvPoi][1], k.go[1]);
    }
    // A slot that goes to a position of its own across the pit: a stop
    // first at another position of its point, the slot keeping its Poi.
    {
        SCOPED_TRACE("a slot going to its own position");
        CReferenceMapPoint* slot = Point(5160, 5000, 30);
        CReferenceMapPoint* own = Point(4940, 5150, 30);
        SetPositions(slot, { { 5160, 5160 } });
        SetPositions(own, { { 4940, 5150 } });
        Place(4940, 5150, 0);
        mpBot->flags = FL_ONGROUND;
        mpBot->CurPoint = own;
        const float poi[3] = { 5160, 4950, 0 };
        OnePointRoute(slot, CHANGE_BY_RPOINT, poi);
        W->Trace.points[0].Flags = TRACE_USE_POI;
        EXPECT_TRUE(NavKeepWalkOffHurting(W->Trace, mpBot));
        ASSERT_EQ(W->Trace.TraceLength, 2);
        const SBotTracePoint& stop = W->Trace.points[0];
        EXPECT_EQ(stop.TypeOfChange, CHANGE_BY_POINT);
        EXPECT_EQ(stop.RPoint, slot);
        EXPECT_FLOAT_EQ(stop.Poi[0], 5160);
        EXPECT_FLOAT_EQ(stop.Poi[1], 5160);
        EXPECT_FLOAT_EQ(W->Trace.points[1].Poi[1], 4950) << "the slot keeps its own position";
    }
    // A straight walk across the pit is left to the map search.
    const float from[3] = { 4940, 5150, 0 }, across[3] = { 5160, 4950, 0 }, beside[3] = { 5170, 5160, 0 };
    EXPECT_TRUE(NavWalkMeetsHurting(from, across));
    EXPECT_FALSE(NavWalkMeetsHurting(from, beside));
    pit->dmg = 0;
    EXPECT_FALSE(NavWalkMeetsHurting(from, across)) << "a trigger that does no harm";
    G_FreeObject(pit);
}

// The same pit; the bot at the end of its route (or on a straight walk)
// walks on to its target across the pit's corner. A stop comes first at a
// position of its own point or of a neighbour, from which the walk on keeps
// clear; the route goes on from that stop and is no longer direct.
TEST_F(Nav, TheWalkOnFromARoutesEndKeepsOutOfAHurtingTriggersReach)
{
    ASSERT_TRUE(Load("gym", true));
    CSObject* pit = SpawnHurtingPit();
    ASSERT_NE(pit, nullptr);
    MakeBot(4940, 5150, 0);
    struct Case
    {
        const char* name;
        std::initializer_list<std::pair<float, float>> own, neighbour;
        bool straight, inAir;
        float target[2];
        float stop[2];   // where the stop stands (0 0: the route is left as it was)
    } cases[] = {
        { "a straight walk", { { 4940, 5150 }, { 5160, 5160 } }, {}, true, false, { 5160, 4950 }, { 5160, 5160 } },
        { "the end of a route", { { 4940, 5150 }, { 5160, 5160 } }, {}, false, false, { 5160, 4950 }, { 5160, 5160 } },
        { "a stop at a neighbour", { { 4940, 5150 } }, { { 5040, 5160 }, { 5165, 5165 } }, false, false,
          { 5160, 4950 }, { 5165, 5165 } },
        { "the shortest of the clear stops", { { 4940, 5150 }, { 5300, 5300 }, { 5160, 5160 } }, {}, false, false,
          { 5160, 4950 }, { 5160, 5160 } },
        { "a walk clear of the reach", { { 4940, 5150 }, { 5160, 5160 } }, {}, false, false, { 5170, 5300 }, { 0, 0 } },
        { "no stop it keeps clear from", { { 4940, 5150 }, { 4950, 5140 } }, {}, false, false, { 5160, 4950 },
          { 0, 0 } },
        { "in the air", { { 4940, 5150 }, { 5160, 5160 } }, {}, false, true, { 5160, 4950 }, { 0, 0 } },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        mPoints.clear();
        CReferenceMapPoint* own = Point(4940, 5150, 30);
        SetPositions(own, k.own);
        if (k.neighbour.size()) {
            CReferenceMapPoint* n = Point(5100, 5160, 30);
            SetPositions(n, k.neighbour);
            own->referenceneis[own->nofneis++] = n;
            n->referenceneis[n->nofneis++] = own;
        }
        Place(4940, 5150, 0);
        mpBot->flags = k.inAir ? 0 : FL_ONGROUND;
        mpBot->CurPoint = own;
        OnePointRoute(own, CHANGE_BY_RPOINT);
        if (k.straight)
            W->Trace.TraceLength = 0;
        W->Trace.CurTracePos = W->Trace.TraceLength;
        W->Trace.bDirectPath = true;
        const int length = W->Trace.TraceLength;
        const float end[3] = { k.target[0], k.target[1], 0 };
        const bool changed = NavKeepWalkOffHurting(W->Trace, mpBot, end);
        EXPECT_EQ(changed, k.stop[0] != 0);
        if (!changed) {
            EXPECT_TRUE(W->Trace.bDirectPath);
            EXPECT_EQ(W->Trace.TraceLength, length);
            continue;
        }
        ASSERT_EQ(W->Trace.TraceLength, length + 1);
        EXPECT_EQ(W->Trace.CurTracePos, length) << "the stop is the slot it goes to";
        EXPECT_FALSE(W->Trace.bDirectPath);
        const SBotTracePoint& stop = W->Trace.points[length];
        EXPECT_EQ(stop.TypeOfChange, CHANGE_BY_POINT);
        EXPECT_FLOAT_EQ(stop.Poi[0], k.stop[0]);
        EXPECT_FLOAT_EQ(stop.Poi[1], k.stop[1]);
        EXPECT_FLOAT_EQ(stop.Poi[2], 0) << "a stop stands on the floor";
        // Once there, the walk on keeps clear: nothing more to change.
        Place(k.stop[0], k.stop[1], 0);
        W->Trace.CurTracePos = W->Trace.TraceLength;
        W->Trace.bDirectPath = true;
        EXPECT_FALSE(NavKeepWalkOffHurting(W->Trace, mpBot, end));
    }
    G_FreeObject(pit);
}

// Steering at full speed on a direct route, the view turned onto the way:
// whichever way the bot walks, the counter-steer against a velocity 28
// degrees off the way is the forward key itself, never the one 45 degrees
// past the way.
TEST_F(Nav, SteeringWithTheViewOnTheWayPressesForward)
{
    ASSERT_TRUE(Load("gym", false));
    MakeBot(0, -300, 0);
    mpGoal->TargetsFild.move_to = 1;
    W->knock_info.KnockFlags = KF_MOVE_TO_TRACE | KF_LOOK_AT_TRACE;
    int wrong = 0;
    for (int yaw = 0; yaw < 360; yaw += 5) {
        const float a = yaw * (float)M_PI / 180, b = (yaw + 28) * (float)M_PI / 180;
        Place(0.3f, -300.7f, 0.1f);
        mpBot->flags = FL_ONGROUND;
        float* T = mpGoal->TargetsFild.targ_poi;
        T[0] = 0.3f + 121 * cosf(a), T[1] = -300.7f + 121 * sinf(a), T[2] = 46;
        mpBot->velocity[0] = 320 * cosf(b), mpBot->velocity[1] = 320 * sinf(b);
        mpBot->ps->viewangles[0] = 0, mpBot->ps->viewangles[1] = yaw - 37.0f;
        DirectRoute();
        SUCmd cmd = Knock();
        if (cmd.forwardmove <= 0 || cmd.sidemove != 0)
            wrong++, ADD_FAILURE() << "walking at " << yaw << " degrees: forward " << (int)cmd.forwardmove
                                   << ", side " << (int)cmd.sidemove;
    }
    EXPECT_EQ(wrong, 0);
}

// The bot walks north 3 units outside the pit's touching reach, east of it,
// looking north-north-west; its velocity is 30 degrees east of the way. The
// counter-steer would be the forward key, whose swing carries the bot into
// the reach: the key nearest the way that keeps out (forward and right) is
// pressed instead. A trigger that does no harm leaves the counter-steer.
TEST_F(Nav, SteeringKeepsOutOfAHurtingTriggersReach)
{
    ASSERT_TRUE(Load("gym", false));
    CSObject* pit = SpawnHurtingPit();
    ASSERT_NE(pit, nullptr);
    MakeBot(5124, 5000, 0);
    mpGoal->TargetsFild.move_to = 1;
    struct Case
    {
        const char* name;
        int dmg;
        float x;
        bool right;   // forward and right; else forward alone
    } cases[] = {
        { "beside the reach", 50, 5124, true },
        { "a trigger that does no harm", 0, 5124, false },
        { "far from the reach", 50, 5160, false },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        pit->dmg = k.dmg;
        Place(k.x, 5000, 0);
        mpBot->flags = FL_ONGROUND;
        mpBot->velocity[0] = 320 * 0.5f, mpBot->velocity[1] = 320 * 0.866f;
        float* T = mpGoal->TargetsFild.targ_poi;
        T[0] = k.x, T[1] = 5300, T[2] = 30;
        W->knock_info.KnockFlags = KF_MOVE_TO_TRACE | KF_LOOK_AT_DIR;
        W->knock_info.DirForLook[0] = k.x - 36.4f, W->knock_info.DirForLook[1] = 5100, W->knock_info.DirForLook[2] = 55;
        mpBot->ps->viewangles[0] = 0, mpBot->ps->viewangles[1] = 110;
        DirectRoute();
        SUCmd cmd = Knock();
        EXPECT_GT(cmd.forwardmove, 0);
        if (k.right)
            EXPECT_GT(cmd.sidemove, 0);
        else
            EXPECT_EQ(cmd.sidemove, 0);
    }
    G_FreeObject(pit);
}

// With its route invalid, a bot on the gym's floor gliding into a hurting
// trigger's touching reach (the trigger 100 wide, west of the bot) is
// stopped like one gliding over a hole; one gliding away, or into a trigger
// that does no harm, keeps its speed.
TEST_F(Nav, AGlideIntoAHurtingTriggersReachStops)
{
    ASSERT_TRUE(Load("gym", false));
    CSObject* pit = SpawnHurtingPit();
    ASSERT_NE(pit, nullptr);
    const float mn[3] = { 100, 150, -64 }, mx[3] = { 200, 250, 8 };
    memcpy(pit->absmin, mn, sizeof mn);
    memcpy(pit->absmax, mx, sizeof mx);
    MakeBot(240, 200, 0);
    struct Case
    {
        const char* name;
        int dmg;
        float vx;
        float speed;   // afterwards
    } cases[] = {
        { "into the reach", 50, -300, 30 },
        { "away from it", 50, 300, 300 },
        { "into a trigger that does no harm", 0, -300, 300 },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        pit->dmg = k.dmg;
        Place(240, 200, 0);
        mpBot->flags = FL_ONGROUND;
        mpBot->velocity[0] = k.vx;
        W->Trace.is_valid = -1;
        W->mfStopAtInvalidTrace();
        EXPECT_NEAR(std::hypot(mpBot->velocity[0], mpBot->velocity[1]), k.speed, 0.5f);
        EXPECT_TRUE(W->bStoppedAtInvalidTrace);
    }
    G_FreeObject(pit);
}

TEST_F(Nav, FlightBrakingAndHoles)
{
    ASSERT_TRUE(Load("gym", false));
    MakeBot(300, 200, 0);
    // Water is never flight, high in the air is.
    Place(300, 200, 200);
    mpBot->flags = 0;
    mpBot->waterlevel = 1;
    EXPECT_FALSE(W->mfIsInFlight());
    mpBot->waterlevel = 0;
    EXPECT_TRUE(W->mfIsInFlight());
    // A target item 25 above counts as level: the bot brakes on it.
    Place(300, 200, 0);
    mpBot->flags = FL_ONGROUND;
    CSObject* item = Body(310, 200, 43, false);
    mpGoal->TargetsFild.move_to = 6;
    STargetsFild::mfSet(mpGoal->TargetsFild.TargItem, mpGoal->TargetsFild.TargItemRef, item);
    mpBot->velocity[0] = 200;
    EXPECT_TRUE(W->mfSlowDownAtTarget());
    EXPECT_FLOAT_EQ(mpBot->velocity[0], 80);
    item->origin[0] = 340;
    EXPECT_FALSE(W->mfSlowDownAtTarget());
    // Running at the deep pool with an invalid route: slowed to 30 (its
    // floor lies 128 down; water does not hold a player up).
    mpGoal->TargetsFild.move_to = 1;
    const float poi[3] = { 544, -900, -32 };
    OnePointRoute(Point(544, -900, -2), CHANGE_BY_POINT, poi);
    W->Trace.bDirectPath = true;
    Place(544, -680, 0);
    mpBot->flags = FL_ONGROUND;
    mpBot->velocity[0] = 0, mpBot->velocity[1] = -40;
    W->mfStopAtInvalidTrace();   // the route is valid: nothing
    EXPECT_FLOAT_EQ(mpBot->velocity[1], -40);
    EXPECT_FALSE(W->bStoppedAtInvalidTrace);
    W->Trace.is_valid = -1;
    mpBot->velocity[1] = -300;
    W->mfStopAtInvalidTrace();
    EXPECT_NEAR(VecLength(mpBot->velocity), 30, 0.01f);
    EXPECT_TRUE(W->bStoppedAtInvalidTrace);
    // Off the ground the world holds nothing back.
    mpBot->flags = 0;
    W->mfStopAtInvalidTrace();
    EXPECT_FALSE(W->bStoppedAtInvalidTrace);
}

TEST_F(Nav, GroundProbe)
{
    ASSERT_TRUE(Load("gym", false));
    MakeBot(544, -690, 0);
    mpBot->flags = FL_ONGROUND;
    const float toPool[3] = { 0, -1, 0 }, along[3] = { 1, 0, 0 }, none[3] = { 0, 0, 0 };
    EXPECT_EQ(W->mfProbeGroundAhead(toPool), 0);   // over the deep pool: nothing in reach
    EXPECT_EQ(W->mfProbeGroundAhead(along), 1);
    EXPECT_EQ(W->mfProbeGroundAhead(none), 1);
}

// ---------------------------------------------------------------- position

TEST_F(Nav, CurrentPointCacheAndLanding)
{
    ASSERT_TRUE(Load("gym", false));
    MakeBot(0, 0, 0);
    CReferenceMapPoint* p = Point(0, 0, 30);
    mpBot->CurPoint = p;
    gHostState.mflCurTime = 5;
    EXPECT_TRUE(W->mfIsInCurPoint());
    Place(500, 0, 0);
    EXPECT_TRUE(W->mfIsInCurPoint());   // the same host time: the cached answer
    gHostState.mflCurTime = 5.1f;
    EXPECT_FALSE(W->mfIsInCurPoint());

    // Landing: above the height and rising lands; below it and sinking not.
    Place(0, 0, 100);
    mpBot->velocity[0] = 100, mpBot->velocity[2] = 50;
    float at[3], t = 0;
    ASSERT_TRUE(W->mfGetLandingPosition(at, 0, &t));
    float g = GetVariableValue("sv_gravity"), t1 = 50 / g;
    EXPECT_NEAR(t, t1 + sqrtf(2 * (100 + t1 * (50 - g * t1 / 2)) / g), 1e-3f);
    EXPECT_NEAR(at[0], 100 * t, 1e-2f);
    mpBot->velocity[2] = -10;
    EXPECT_FALSE(W->mfGetLandingPosition(at, 150, &t));
    CLevelVar ng("sv_gravity", "0");
    EXPECT_FALSE(W->mfGetLandingPosition(at, 0, &t));
}

TEST_F(Nav, LandingReachHasNoDriftAllowancePastTwoSeconds)
{
    ASSERT_TRUE(Load("gym", false));
    MakeBot(0, 0, 0);
    mpBot->flags = 0;
    CLevelVar acc("pl_AirAccelerate", "0");   // only the allowance for short falls is left
    float g = GetVariableValue("sv_gravity");
    CReferenceMapPoint* q = Point(0, 0, 30);
    memcpy(q->centr, q->origin, sizeof q->centr);
    q->radius = 16;
    // Falling straight down for t seconds onto a point whose centre lies dx
    // to the side: the reach is the radius + 32, + (2 - t) x 50 below 2 s.
    // The landing lies 18 below the centre's floor height, so the reach R
    // holds up to sqrt(R^2 - 18^2) aside.
    auto aside = [](float R) { return sqrtf(R * R - 18 * 18); };
    struct { float t, dx; bool lands; } cases[] = {
        { 1, aside(16 + 32 + 50) - 1, true }, { 1, aside(16 + 32 + 50) + 1, false },
        { 3, aside(16 + 32) - 1, true },      { 3, aside(16 + 32) + 1, false },
    };
    for (auto& c : cases) {
        float h = q->origin[2] - 48;
        Place(c.dx, 0, h + g * c.t * c.t / 2);
        float at[3], t = 0;
        ASSERT_TRUE(W->mfGetLandingPosition(at, h, &t));
        ASSERT_NEAR(t, c.t, 1e-3f);
        EXPECT_EQ(W->mfCanLandOnPoint(q), c.lands) << c.t << " s, " << c.dx << " aside";
    }
}

TEST_F(Nav, RejoinsTheRouteFromANeighbour)
{
    ASSERT_TRUE(Load("gym", true));
    MakeBot(300, 200, 0);
    CReferenceMapPoint* here = gReferenceMap.mfFindPointInGrid(mpBot->origin);
    ASSERT_NE(here, nullptr);
    ASSERT_GT(here->nofneis, 1);
    // A route through two of this point's neighbours, not through it.
    CReferenceMapPoint *a = here->referenceneis[0], *b = here->referenceneis[1];
    CReferenceMapPoint* far = Point(2000, 2000, 30);
    W->Trace.is_valid = 0;
    W->Trace.bDirectPath = false;
    W->Trace.TraceLength = 0;
    W->Trace.CurTracePos = 0;
    W->Trace.mfInsertPoint(0, far, 0, nullptr, 0, CHANGE_BY_RPOINT, 0);
    W->Trace.mfInsertPoint(1, a, 0, nullptr, 0, CHANGE_BY_RPOINT, 0);
    W->Trace.mfInsertPoint(2, b, 0, nullptr, 0, CHANGE_BY_RPOINT, 0);
    mpBot->CurPoint = here;
    ASSERT_TRUE(W->mfLocateOnTrace());
    EXPECT_EQ(mpBot->CurPoint, here);
    EXPECT_EQ(W->Trace.CurTracePos, 2);
    EXPECT_EQ(W->Trace.points[1].RPoint, here);
    EXPECT_EQ(W->Trace.points[1].TypeOfChange, CHANGE_BY_RPOINT);
}

// ---------------------------------------------------------------- whole runs

TEST_F(Nav, WalksItsLegsOverTheGymMap)
{
    ASSERT_TRUE(Load("gym", true));
    MakeWalker(300, 200, 0);   // on the level's player spot, west of the wall
    // Across the open floor, round the end of the free-standing wall, and back.
    const float legs[][3] = { { -600, 700, 0 }, { 300, 600, 0 }, { -300, 350, 0 } };
    for (const auto& leg : legs) {
        int worst = 0;
        EXPECT_TRUE(WalkLeg(leg, &worst)) << "leg to " << leg[0] << " " << leg[1] << ": the bot stands at " << Where();
        EXPECT_LE(worst, 10);
    }
}

// Steps of 16 and 18 are climbed; the steps of 19 are too high, and a bot
// bound past them goes round.
TEST_F(Nav, ClimbsTheGymsLowStepsAndGoesRoundTheHighOnes)
{
    ASSERT_TRUE(Load("gym", true));
    MakeWalker(300, 200, 0);
    struct { const char* name; float from[3], to[3]; bool overSteps; } legs[] = {
        { "up the steps of 16", { -928, -1000, 0 }, { -928, -850, 64 }, true },
        { "up the steps of 18", { -832, -1000, 0 }, { -832, -850, 72 }, true },
        { "past the steps of 19", { -736, -1000, 0 }, { -736, -790, 0 }, false },
    };
    for (auto& l : legs) {
        PutWalker(l.from[0], l.from[1], l.from[2]);
        float top = -1e9f;
        bool onSteps = false;
        bool arrived = WalkLeg(l.to, nullptr, [&]() {
            top = std::max(top, mpBot->origin[2]);
            onSteps |= fabsf(mpBot->origin[0] - l.to[0]) < 32 && mpBot->origin[1] > -960 && mpBot->origin[1] < -832 &&
                       mpBot->origin[2] > 20;
        });
        EXPECT_TRUE(arrived) << l.name << ": the bot stands at " << Where();
        if (!l.overSteps)
            EXPECT_FALSE(onSteps) << l.name << ": it climbed them (up to " << top << ")";
    }
}

// The gym's other movement cases, each from a start of its own: over the
// slick floor, up the ladder onto the 128 ledge, the jump pad onto the 192
// ledge, into the 32-deep pool and out up its sloped side, and down from the
// floor onto the deep pool's shelf, 16 under water beside the deep part.
TEST_F(Nav, TakesTheGymsIceLadderPadAndPools)
{
    ASSERT_TRUE(Load("gym", true));
    MakeWalker(300, 200, 0);
    struct { const char* name; float from[3], to[3]; } legs[] = {
        { "across the slick floor", { -832, -360, 0 }, { -832, -20, 0 } },
        { "up the ladder onto the ledge", { -820, 128, 0 }, { -960, 128, 128 } },
        { "by the jump pad onto the high ledge", { 400, 32, 0 }, { 900, 32, 192 } },
        { "into the pool 32 deep", { 256, -600, 0 }, { 256, -830, -32 } },
        { "out of it, up its sloped side", { 256, -830, -32 }, { 256, -600, 0 } },
        { "onto the deep pool's shelf", { 416, -600, 0 }, { 416, -830, -16 } },
    };
    std::string failed;
    for (auto& l : legs) {
        PutWalker(l.from[0], l.from[1], l.from[2]);
        int worst = 0;
        if (!WalkLeg(l.to, &worst) || worst > 10)
            failed += std::string("  ") + l.name + ": at " + Where() + ", inaccessible " + std::to_string(worst) + "\n";
    }
    EXPECT_EQ(failed, "") << "legs missed:\n" << failed;
}

TEST_F(Nav, ArenaRandomPairsArrive)
{
    ASSERT_TRUE(Load("arena_dm", true));
    MakeWalker(0, 0, 0);
    // Standing points on fixed ground, out of water and harm; the powerup
    // room behind the button door is left out (its door opens only when a
    // bot's AI presses the button).
    std::vector<CReferenceMapPoint*> ground;
    for (int i = 0; i < gReferenceMap.mnPoints; i++) {
        CReferenceMapPoint* p = gReferenceMap.mpPoints[i];
        bool northRoom = p->origin[1] > 512 && fabsf(p->origin[0]) < 288;
        if (p->poitype == RMP_GROUND && !p->mfGround() && !p->hasawater && !(p->cont_flags & RMP_HURT) &&
            !p->ntriggers && !northRoom)
            ground.push_back(p);
    }
    ASSERT_GT(ground.size(), 20u);
    unsigned seed = 12345;
    auto next = [&]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
    const int pairs = getenv("NAV_PAIRS") ? atoi(getenv("NAV_PAIRS")) : 200;
    int tried = 0, arrivedCount = 0;
    std::string misses;
    while (tried < pairs) {
        CReferenceMapPoint* a = ground[next() % ground.size()];
        CReferenceMapPoint* b = ground[next() % ground.size()];
        CReferenceMapPoint* t[1] = { b };
        if (a == b || a->mfFindRoute(64, t, 1) < 0)
            continue;   // not reachable over the map
        tried++;
        PutWalker(a->origin[0], a->origin[1], a->origin[2] - 30);
        const float leg[3] = { b->origin[0], b->origin[1], b->origin[2] - 30 };
        bool arrived = WalkLeg(leg);
        if (arrived) {
            arrivedCount++;
        } else {
            char line[160];
            snprintf(line, sizeof line, "  %i -> %i: (%.0f %.0f %.0f) to (%.0f %.0f %.0f), stopped at (%.0f %.0f %.0f)\n",
                     a->num, b->num, a->origin[0], a->origin[1], a->origin[2], b->origin[0], b->origin[1],
                     b->origin[2], mpBot->origin[0], mpBot->origin[1], mpBot->origin[2]);
            misses += line;
        }
        if (mpBot->health <= 0) {
            ASSERT_TRUE(SpawnPlayer(mpBot, 0));
            mpBot->ps->numObj = mpBot->s.Id;
            mpBot->nextthink = gServer.mTime + 0.1f;
        }
    }
    printf("%i of %i pairs arrived; the misses:\n%s", arrivedCount, tried, misses.c_str());
    EXPECT_GE(arrivedCount * 100, 95 * tried) << arrivedCount << " of " << tried << " arrived; the misses:\n"
                                              << misses;
}

// The north room's door opens only by its button. While it stands shut no
// route leads into the room, and a bot before the door, whose point lookup
// reaches through the doorway into the room, starts its search on its own
// side of the door; once the door opens, the route goes through it.
TEST_F(Nav, ArenaButtonDoorShutsTheNorthRoomUntilItOpens)
{
    ASSERT_TRUE(Load("arena_dm", true));
    auto* door = static_cast<CS_MovedGeomModel_Object*>(G_Find(nullptr, FOFS(targetname), "ndoor"));
    ASSERT_NE(door, nullptr);
    ASSERT_EQ(door->moveinfo.state, MOVE_STATE_BOTTOM);
    const float inRoom[3] = { 0, 800, 31 };
    CReferenceMapPoint* room = gReferenceMap.mfFindPointInGrid(inRoom);
    ASSERT_NE(room, nullptr);
    ASSERT_GT(room->origin[1], 544);

    struct { const char* at; float x, y; } before[] = {
        { "in the doorway's reach", 16, 496 },
        { "off to the side", -40, 490 },
    };
    for (auto& b : before) {
        SCOPED_TRACE(b.at);
        door->moveinfo.state = MOVE_STATE_BOTTOM;
        MakeBot(b.x, b.y, 0);
        mpGoal->TargetsFild.move_to = 2;
        mpGoal->TargetsFild.RPoint = room;
        W->main_objective = mpGoal;
        bool built = W->mfBuildTrace(mpGoal);
        std::string route;
        for (int i = 0; i < W->Trace.TraceLength; i++) {
            CReferenceMapPoint* r = W->Trace.points[i].RPoint;
            char one[64];
            snprintf(one, sizeof one, " %i(%.0f %.0f %.0f)k%i", r ? r->num : -1, r ? r->origin[0] : 0, r ? r->origin[1] : 0, r ? r->origin[2] : 0, W->Trace.points[i].TypeOfChange);
            route += one;
        }
        EXPECT_FALSE(built) << "a route through the shut door:" << route << " direct " << W->Trace.bDirectPath;
        ASSERT_NE(mpBot->CurPoint, nullptr);
        EXPECT_LT(mpBot->CurPoint->origin[1], 512) << "the bot starts behind the door, at point " << mpBot->CurPoint->num;

        door->moveinfo.state = MOVE_STATE_UP;   // the button was pressed
        mpBot->CurPoint = nullptr;
        ASSERT_TRUE(W->mfBuildTrace(mpGoal));
        ASSERT_GT(W->Trace.TraceLength, 0);
        EXPECT_EQ(W->Trace.points[W->Trace.TraceLength - 1].RPoint, room);
        G_FreeObject(mpBot);
    }
}

// The hidden scene's WOMAN picks her spot among those her routes reach:
// with the north room's door shut she picks none in the room, and a spot
// still in reach stays hers when she asks again on her way to it (a new
// choice would favour the far side of the old spot).
TEST_F(Nav, TheWomansSpotIsOneHerRoutesReachAndStaysHersOnTheWay)
{
    ASSERT_TRUE(Load("arena_dm", true));
    auto* door = static_cast<CS_MovedGeomModel_Object*>(G_Find(nullptr, FOFS(targetname), "ndoor"));
    ASSERT_NE(door, nullptr);
    ASSERT_EQ(door->moveinfo.state, MOVE_STATE_BOTTOM);
    SStaticAIFunction* spot = FindStaticAIFunction("EE_WOMAN_Go_GetTargetsFild");
    ASSERT_NE(spot, nullptr);
    auto pointAt = [](float x, float y) {
        const float at[3] = { x, y, 30 };
        return gReferenceMap.mfFindPointInGrid(at);
    };
    auto inRoom = [](const CReferenceMapPoint* p) { return p->origin[1] > 544 && std::fabs(p->origin[0]) < 256; };
    // From every point outside the room.
    MakeBot(0, 0, 0);
    int rooms = 0;
    for (int i = 0; i < gReferenceMap.mnPoints; i++) {
        CReferenceMapPoint* from = gReferenceMap.mpPoints[i];
        if (!from || inRoom(from) || !from->nofneis)
            continue;
        Place(from->origin[0], from->origin[1], from->origin[2] - 30);
        mpBot->CurPoint = from;
        mpGoal->TargetsFild.RPoint = nullptr;
        spot->function(mpGoal, nullptr, nullptr);
        rooms += mpGoal->TargetsFild.RPoint && inRoom(mpGoal->TargetsFild.RPoint);
    }
    EXPECT_EQ(rooms, 0) << "spots in the shut room";
    const struct { float x, y; } starts[] = { { 0, 300 }, { 300, 200 }, { -300, -300 }, { 200, -400 }, { -1280, 128 } };
    for (const auto& st : starts) {
        SCOPED_TRACE(std::to_string((int)st.x) + " " + std::to_string((int)st.y));
        MakeBot(st.x, st.y, 0);
        mpBot->CurPoint = pointAt(st.x, st.y);
        ASSERT_NE(mpBot->CurPoint, nullptr);
        mpGoal->TargetsFild.RPoint = nullptr;
        spot->function(mpGoal, nullptr, nullptr);
        CReferenceMapPoint* chosen = mpGoal->TargetsFild.RPoint;
        ASSERT_NE(chosen, nullptr);
        // Halfway there she asks again.
        const float half[2] = { (st.x + chosen->origin[0]) / 2, (st.y + chosen->origin[1]) / 2 };
        if (CReferenceMapPoint* on = pointAt(half[0], half[1])) {
            Place(half[0], half[1], 0);
            mpBot->CurPoint = on;
            spot->function(mpGoal, nullptr, nullptr);
            EXPECT_EQ(mpGoal->TargetsFild.RPoint, chosen) << "from (" << half[0] << " " << half[1] << ")";
        }
    }
}

// The arena's ladder to the balcony (x -464..-400 along the wall, its face
// toward the south) and a bot on it at its open east end, heading west for a
// position before the face: the walk meets the end. The bot steps back off
// the end, south, and keeps its route; rebuilding it, with new positions
// each time, only led it up and down the end.
TEST_F(Nav, AtTheLadderEndTheBotStepsOffAndKeepsItsRoute)
{
    ASSERT_TRUE(Load("arena_dm", true));
    CReferenceMapPoint *ladder = nullptr, *balcony = nullptr;
    for (int i = 0; i < gReferenceMap.mnPoints; i++) {
        CReferenceMapPoint* p = gReferenceMap.mpPoints[i];
        const float at[3] = { -432, 352, 48 };
        if (p->poitype == RMP_LADDER && p->ladder_dir[1] > 0.9f &&
            (!ladder || Horiz2(p->origin, at) + fabsf(p->origin[2] - at[2]) <
                            Horiz2(ladder->origin, at) + fabsf(ladder->origin[2] - at[2])))
            ladder = p;
    }
    ASSERT_NE(ladder, nullptr);
    const float top[3] = { -432, 440, 222 };
    balcony = gReferenceMap.mfFindPointInGrid(top);
    ASSERT_NE(balcony, nullptr);
    ASSERT_NE(balcony, ladder);
    for (float z : { 4.0f, 52.0f }) {
        SCOPED_TRACE(z);
        MakeBot(-384, 355, z);
        mpBot->flags = FL_ONLADDER;
        mpBot->CurPoint = ladder;
        W->main_objective = mpGoal;
        mpGoal->TargetsFild.move_to = 2;
        mpGoal->TargetsFild.RPoint = balcony;
        const float face[3] = { -432, 352, z + 20 };
        OnePointRoute(ladder, CHANGE_BY_POINT, face);
        W->Trace.mfInsertPoint(1, balcony, 0, nullptr, 0, CHANGE_BY_RPOINT, 0);
        W->Trace.time_of_creation = gServer.mTime - 1;
        W->PassNumber = 0;
        W->NOfAvoidPoints = 0;
        gHostState.mflCurTime += 1;
        W->mfCheckTrace();
        EXPECT_EQ(W->Trace.is_valid, 0);
        EXPECT_EQ(W->Trace.time_of_creation, gServer.mTime - 1) << "the route was rebuilt";
        ASSERT_EQ(W->Trace.TraceLength, 2);
        EXPECT_EQ(W->Trace.points[0].RPoint, ladder);
        EXPECT_LT(mpBot->velocity[1], -100) << "the bot does not step back off the ladder's end";
        EXPECT_EQ(W->NOfAvoidPoints, 0);
        G_FreeObject(mpBot);
    }
}

// A tour of the arena: the hall, both corridors through their doors, both
// bases and from them to the balcony (the bot picks its way: a teleporter,
// the jump pad or the ladder), the ladder, the platform, the
// centre platform and its jump pad, the pool's steps and the lava pit's
// edges. Each leg starts where the last one ended (or at the last leg's end
// when that one was missed). Legs marked open are walked and reported, not
// required: the bot does not manage them yet.
TEST_F(Nav, ToursTheArena)
{
    ASSERT_TRUE(Load("arena_dm", true));
    MakeWalker(0, 0, 0);
    PutWalker(-384, -384, 0);
    struct { const char* name; float to[3]; bool open; } legs[] = {
        { "across the hall", { 300, 300, 0 }, false },
        { "the hall's west side", { -300, 0, 0 }, false },
        { "through the west door", { -900, 0, 0 }, false },
        { "into the blue base", { -1280, 0, 0 }, false },
        { "from the blue base to the balcony, its teleporter nearest", { -320, 448, 192 }, false },
        { "down from the balcony", { -432, 300, 0 }, false },
        { "up the ladder", { -432, 440, 192 }, false },
        { "down again", { 200, 300, 0 }, false },
        { "the centre platform", { 0, 0, 64 }, false },
        { "down its steps", { 0, -250, 0 }, false },
        { "beside the jump pad", { -100, -400, 0 }, false },
        { "over the platform, by the pad or round", { 0, 300, 0 }, false },
        { "the water wing's ledge", { -300, -620, 0 }, false },
        { "down the pool's steps", { -100, -736, -48 }, false },
        { "out of the pool", { 100, -736, 0 }, false },
        { "the lava pit's north edge", { 350, -760, 0 }, false },
        { "the lava pit's east edge", { 480, -900, 0 }, false },
        { "the lava pit's south edge", { 350, -1024, 0 }, false },
        { "back to the hall from the south edge", { 300, -300, 0 }, false },
        { "through the east door", { 900, 0, 0 }, false },
        { "into the red base", { 1280, 0, 0 }, false },
        { "from the red base to the balcony", { 200, 448, 192 }, false },
        { "onto the platform's side", { 416, 300, 0 }, false },
        { "home", { -384, -384, 0 }, false },
    };
    auto inLava = [&]() {
        const float* o = mpBot->origin;
        return o[0] > 256 && o[0] < 448 && o[1] > -992 && o[1] < -832 && o[2] < 0;
    };
    std::string failed, open;
    int arrivedCount = 0;
    for (auto& l : legs) {
        int worst = 0;
        bool lava = false;
        bool arrived = WalkLeg(l.to, &worst, [&]() { lava |= inLava(); });
        arrivedCount += arrived;
        std::string line;
        if (!arrived || lava || worst > 10)
            line = std::string("  ") + l.name + (arrived ? "" : ": not arrived") + (lava ? ": in the lava" : "") +
                   (worst > 10 ? ": inaccessible " + std::to_string(worst) : "") + ", at " + Where() + "\n";
        (l.open ? open : failed) += line;
        if (mpBot->health <= 0) {
            ASSERT_TRUE(SpawnPlayer(mpBot, 0));
            mpBot->ps->numObj = mpBot->s.Id;
            mpBot->nextthink = gServer.mTime + 0.1f;
            PutWalker(l.to[0], l.to[1], l.to[2]);
        } else if (!arrived) {
            PutWalker(l.to[0], l.to[1], l.to[2]);
        }
    }
    printf("%i of 24 legs arrived\nrequired legs missed:\n%sopen legs missed:\n%s", arrivedCount, failed.c_str(),
           open.c_str());
    EXPECT_EQ(failed, "");
}

// ---------------------------------------------------------------- perception

namespace {

// What the bot's AI log says, line by line.
std::vector<std::string> gAILog;
void KeepAILog(int, const char* text) { gAILog.push_back(text ? text : ""); }

int LogLinesWith(const char* text)
{
    int n = 0;
    for (const std::string& l : gAILog)
        n += l.find(text) != std::string::npos;
    return n;
}

// Perception only: the enemy states and the nearest enemies, the tracking
// objective, its instructions and sentences, and notes to the log of what
// the bot tells itself.
const char* kWatchAI =
    "{\n \"classname\" \"Objective\" \"name\" \"Go\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"Walk\" \"template\" \"1\" \"autorun_procedure\" \"TEST_Nav_Walk\"\n}\n"
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_EnemyState\" \"template\" \"1\" \"datasize\" \"6\""
    " \"recalc_flags\" \"1\" \"min_pause\" \"0.1\" \"calc_procedure\" \"C_EnemyState\""
    " \"init_procedure\" \"C_EnemyState_Init\" \"think_procedure\" \"C_EnemyState_Think\"\n}\n"
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_Nearst_Enemy\" \"template\" \"1\" \"datasize\" \"6\""
    " \"recalc_flags\" \"1\" \"min_pause\" \"0.5\" \"calc_procedure\" \"C_Nearst_Enemy\"\n}\n"
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_Nearst_Items\" \"template\" \"1\" \"datasize\" \"6\""
    " \"recalc_flags\" \"1\" \"min_pause\" \"0.5\" \"calc_procedure\" \"C_Nearst_Items\"\n}\n"
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_ItemState\" \"template\" \"1\" \"datasize\" \"2\""
    " \"recalc_flags\" \"1\" \"min_pause\" \"0.5\" \"calc_procedure\" \"C_ItemState\""
    " \"think_procedure\" \"C_ItemState_Think\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_UpdateEnemy\" \"template\" \"1\" \"type\" \"90\""
    " \"sentenceprocedure\" \"S_UpdateEnemy\" \"sentflags\" \"1\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_CheckAttack\" \"template\" \"1\" \"type\" \"90\" \"subtype\" \"1\""
    " \"sentenceprocedure\" \"S_CheckAttack\" \"sentflags\" \"1\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_Note\" \"template\" \"1\" \"type\" \"91\""
    " \"sentenceprocedure\" \"S_CheckCombat\" \"sentflags\" \"1\"\n}\n"
    "{\n \"classname\" \"Instruction\" \"name\" \"IN_UpdateEnemy\" \"template\" \"1\""
    " \"eventtypes\" \"5 6 22 24 29\" \"event0subtypes\" \"0\" \"event1subtypes\" \"0\""
    " \"event2subtypes\" \"0 1 2 3 4 5 6 7 8 9\" \"event3subtypes\" \"0\" \"event4subtypes\" \"0 1 2\""
    " \"sentences\" \"S_UpdateEnemy\"\n}\n"
    "{\n \"classname\" \"Instruction\" \"name\" \"IN_CheckAttack\" \"template\" \"1\""
    " \"eventtypes\" \"22\" \"event0subtypes\" \"0 1 2 3 4 5 6 7 8\" \"sentences\" \"S_CheckAttack\"\n}\n"
    "{\n \"classname\" \"Instruction\" \"name\" \"IN_Note\" \"template\" \"1\""
    " \"eventtypes\" \"27\" \"event0subtypes\" \"1 4 5\" \"sentences\" \"S_Note\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"Track\" \"template\" \"1\""
    " \"check_procedure\" \"EnemyTracking_Check\" \"think_procedure\" \"EnemyTracking_Think\" \"thinktime\" \"1\""
    " \"instructions\" \"IN_UpdateEnemy IN_CheckAttack IN_Note\"\n}\n";

} // namespace

// A bot that only watches: an enemy comes into its sight, fires away from
// it and then at it. Its log tells "Enemy_Visible!" once the enemy is in
// sight and "Under_Attack!" only after the shot at it; its enemy state
// knows the pistol and when the enemy was last seen.
TEST_F(Nav, AWatchingBotSeesItsEnemyAndTellsAnAimedShot)
{
    ASSERT_TRUE(Load("arena_dm", true));
    ASSERT_TRUE(mKit.mfWriteAIFile("nav", kWatchAI));
    CLevelVar log("ai_write_bot_log", "1");
    CLevelVar events("ai_event_logout", "1");
    gAILog.clear();
    gpfnIdealPrintHook = KeepAILog;
    struct SUnhook { ~SUnhook() { gpfnIdealPrintHook = nullptr; } } unhook;

    MakeWalker(0, 0, 0);
    PutWalker(-300, 0, 0);
    W->mfSetMainObjective(W->mfCreateObjective("Track", 0, 0, nullptr));
    ASSERT_NE(W->main_objective, nullptr);
    W->knock_info.KnockFlags = 0;

    // The enemy, another bot that does nothing of itself, first behind the
    // closed west door.
    CS_VP_Ideal_Bot_Object* enemy = SpawnStillBot();
    ASSERT_NE(enemy, nullptr);
    // Its view, held by the command its body replays every frame.
    auto look = [&](float yaw) {
        enemy->ps->viewangles[0] = 0;
        enemy->ps->viewangles[1] = yaw;
        memset(enemy->BotCmd.viewangles, 0, sizeof enemy->BotCmd.viewangles);
        for (int i = 0; i < 3; i++)
            enemy->ps->delta_angles[i] = (short)(int)(enemy->ps->viewangles[i] * 65536 / 360);
    };
    auto put = [&](float x, float y) {
        const float at[3] = { x, y, 2 };
        enemy->mfSetOrigin(at);
        enemy->mfLink();
        memcpy(enemy->ps->origin, enemy->origin, sizeof enemy->ps->origin);
        memset(enemy->velocity, 0, sizeof enemy->velocity);
        memset(enemy->ps->velocity, 0, sizeof enemy->ps->velocity);
    };
    auto frames = [&](int n) {
        for (int i = 0; i < n; i++) {
            mfStep(kFrame);
            gHostState.mflCurTime = gServer.mTime;
        }
    };
    put(-1200, 0);
    frames(40);
    EXPECT_EQ(LogLinesWith("Enemy_Visible!"), 0) << "no enemy in sight yet";

    // Into the hall, in the watcher's sight.
    put(0, -300);
    float until = gServer.mTime + 10;
    while (LogLinesWith("Enemy_Visible!") == 0 && gServer.mTime < until)
        frames(1);
    EXPECT_GE(LogLinesWith("Enemy_Visible!"), 1);
    EXPECT_EQ(LogLinesWith("Under_Attack!"), 0);

    // A shot away from the watcher: nothing is under attack.
    const float* w = mpBot->origin;
    const float* e = enemy->origin;
    float toWatcher = atan2f(w[1] - e[1], w[0] - e[0]) * 180 / (float)M_PI;
    look(toWatcher + 180);
    PistolFire(enemy);
    frames(20);
    EXPECT_EQ(LogLinesWith("Under_Attack!"), 0) << "the shot went the other way";

    // A shot at it.
    look(toWatcher);
    float shot = gServer.mTime;
    PistolFire(enemy);
    until = gServer.mTime + 10;
    while (LogLinesWith("Under_Attack!") == 0 && gServer.mTime < until)
        frames(1);
    EXPECT_GE(LogLinesWith("Under_Attack!"), 1);

    // What the watcher knows of its enemy.
    CIdeal_Circumstance_Object* state = W->main_objective ? W->main_objective->mfGetCircumstance("C_EnemyState", enemy)
                                                          : nullptr;
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->mfGetShortLo(1) & 0xFFFF, 0x001) << "the pistol only";
    EXPECT_GE(state->mfGetFloat(11), shot - 0.001f) << "seen at or after the last shot";
    if (getenv("NAV_LOG"))
        for (const std::string& l : gAILog)
            printf("%s", l.c_str());
}

// ---------------------------------------------------------------- movement scenes
// The bot runs the sample fallback AI file (perception, fights, dodgers and
// the movement objectives) with the leg walker beside it.

namespace {
struct SHookAILog
{
    SHookAILog()
    {
        gAILog.clear();
        gpfnIdealPrintHook = KeepAILog;
    }
    ~SHookAILog() { gpfnIdealPrintHook = nullptr; }
};

bool LiveObjective(CIdeal_AI_World* w, const char* name)
{
    SListLink* head = &w->LiveLists[E_IO_Objective];
    for (SListLink* l = head->mpNext; l && l != head; l = l->mpNext) {
        CIdealObject* o = LINK_OWNER(CIdealObject, kindLink, l);
        if (!o->mfObjFree() && o->name && !strcmp(o->name, name))
            return true;
    }
    return false;
}
} // namespace

// Thrown by the jump pad with nothing to walk to, the bot's origin control
// proposes a landing; the landing objective ends with "NOT_FLY" once the
// bot stands again, on a point with neighbours.
TEST_F(Nav, ThePadsFlightEndsInALandingOnAPointWithNeighbours)
{
    ASSERT_TRUE(Load("arena_dm", true));
    WriteSampleWalker(false);   // no item search: the landing alone
    CLevelVar log("ai_write_bot_log", "1"), ends("ai_objective_logout", "1");
    SHookAILog hook;
    MakeWalker(0, 0, 0, "sample");
    PutWalker(-200, -400, 0);
    W->mfSetMainObjective(mpGoal);
    mpGoal->TargetsFild.move_to = 0;
    for (int i = 0; i < 10; i++)
        mfStep(kFrame), gHostState.mflCurTime = gServer.mTime;
    PutWalker(0, -400, 8);   // onto the pad
    float top = mpBot->origin[2];
    float until = gServer.mTime + 15;
    while (!LogLinesWith("OB_Landing, result = 1 (NOT_FLY)") && gServer.mTime < until) {
        mfStep(kFrame);
        gHostState.mflCurTime = gServer.mTime;
        top = std::max(top, mpBot->origin[2]);
    }
    EXPECT_GT(top, 100) << "thrown";
    EXPECT_GE(LogLinesWith("Create objective OB_Landing"), 1);
    ASSERT_GE(LogLinesWith("OB_Landing, result = 1 (NOT_FLY)"), 1) << "the bot stands at " << Where();
    EXPECT_TRUE(mpBot->flags & FL_ONGROUND);
    float probe[3] = { mpBot->origin[0], mpBot->origin[1], mpBot->origin[2] + 30 };
    int env = 0;
    CReferenceMapPoint* p = gReferenceMap.mfGetPointForPosition(probe, mpBot->CurPoint, mpBot->groundobject, &env, 0);
    ASSERT_NE(p, nullptr) << Where();
    EXPECT_GT(p->nofneis, 0) << Where();
    EXPECT_GT(mpBot->health, 0);
}

// On the pool's floor, with 10 s and with 1.5 s of air left, the bot on its
// way out of the pool presses jump to come up, at the latest when less than
// 2 s of air are left, and surfaces. How fast it rises and whether it gets
// out are the player move's and the route following's: it swims up at 11 to
// 35 units a second while it moves on, and it comes to a stop under water
// beside the pool's steps with its route in force and no key pressed, so it
// may start up only at 2 s and take drowning damage; the damage and getting
// out are recorded, not required.
TEST_F(Nav, UnderWaterTheBotPressesJumpAndSurfaces)
{
    ASSERT_TRUE(Load("arena_dm", true));
    WriteSampleWalker();
    gPrGlobals.PostMove = PlayerEndFrame;   // air, drowning and the player's stats
    MakeWalker(0, 0, 0, "sample");
    for (float air : { 10.0f, 1.5f }) {
        SCOPED_TRACE(air);
        mpBot->health = 100;
        PutWalker(-256, -900, -128);
        mfStep(kFrame);
        ASSERT_EQ(mpBot->waterlevel, 3) << "under water at " << Where();
        mpBot->ps->airOutTime = gPrGlobals.time + air;
        float least = mpBot->health, surfaced = -1, jumpedAt = -1, start = gServer.mTime;
        const float out[3] = { 100, -736, 0 };
        bool arrived = WalkLeg(out, nullptr, [&]() {
            least = std::min(least, mpBot->health);
            if (jumpedAt < 0 && (W->knock_info.Direct_latched_buttons & (1u << BOT_JUMP)))
                jumpedAt = gServer.mTime - start;
            if (surfaced < 0 && mpBot->waterlevel < 3)
                surfaced = gServer.mTime - start;
        });
        ASSERT_GE(jumpedAt, 0) << "never pressed jump";
        // Below 2 s of air it presses jump whatever its route says.
        EXPECT_LE(jumpedAt, std::max(0.0f, air - 2) + 0.3f);
        EXPECT_GE(surfaced, 0) << "the bot stands at " << Where();
        RecordProperty(air >= 10 ? "long_surfaced_s" : "short_surfaced_s", std::to_string(surfaced));
        RecordProperty(air >= 10 ? "long_damage" : "short_damage", std::to_string(100 - least));
        RecordProperty(air >= 10 ? "long_left_pool" : "short_left_pool", arrived ? 1 : 0);
    }
}

// Killed, the bot lives again 2 to 3 s later; the objectives of its old
// life are gone, the permanent ones of its AI file kept.
TEST_F(Nav, AKilledBotComesBackWithItsPermanentObjectives)
{
    ASSERT_TRUE(Load("arena_dm", true));
    WriteSampleWalker();
    CLevelVar log("ai_write_bot_log", "1"), out("ai_write_bot_output", "1");
    gPrGlobals.PostMove = PlayerEndFrame;   // the player's stats, which the respawn reads
    SHookAILog hook;
    MakeWalker(0, 0, 0, "sample");
    PutWalker(-384, -384, 0);
    W->mfSetMainObjective(mpGoal);
    mpGoal->TargetsFild.move_to = 0;
    CIdeal_Objective_Object* walk = W->mfCreateObjective("OB_Walk", 1, 0, nullptr);
    ASSERT_NE(walk, nullptr);
    walk->parent_objective = mpGoal;
    for (int i = 0; i < 10; i++)
        mfStep(kFrame), gHostState.mflCurTime = gServer.mTime;
    const char* permanent[] = { "OB_OriginControl", "OB_RespawnWatcher", "OB_Swimming", "OB_Polish", "OB_SlimPolish",
                                "OB_Fighting_Control", "OB_EnemyTracking" };
    for (const char* name : permanent)
        ASSERT_TRUE(LiveObjective(W, name)) << name;

    ApplyDamage(mpBot, gServer.mpObjects[0], gServer.mpObjects[0], nullptr, mpBot->origin, nullptr, 1000, 0,
                DAMAGE_NO_PROTECTION, LOC_UNKNOWN, 0, -1);
    ASSERT_LE(mpBot->health, 0);
    float died = gServer.mTime, back = -1;
    while (gServer.mTime - died < 10 && back < 0) {
        mfStep(kFrame);
        gHostState.mflCurTime = gServer.mTime;
        if (mpBot->health > 0)
            back = gServer.mTime - died;
    }
    EXPECT_GE(back, 2.0f);
    EXPECT_LE(back, 3.0f);
    EXPECT_FALSE(LiveObjective(W, "OB_Walk")) << "an objective of the old life";
    EXPECT_GE(LogLinesWith("Respawn: delete object"), 1);
    for (const char* name : permanent)
        EXPECT_TRUE(LiveObjective(W, name)) << name;
    if (getenv("NAV_LOG"))
        for (const std::string& l : gAILog)
            printf("%s", l.c_str());
}

// A box dropped across the bot's way through the hall: the bot pushes it
// or goes round, and is never held for 5 s before it arrives.
TEST_F(Nav, ABoxAcrossTheWayHoldsTheBotLessThanFiveSeconds)
{
    ASSERT_TRUE(Load("arena_dm", true));
    WriteSampleWalker(false);   // no item search: the walk alone
    gPrGlobals.PostMove = PlayerEndFrame;
    MakeWalker(0, 0, 0, "sample");
    PutWalker(-300, 300, 0);
    const float to[3] = { 300, 300, 0 };
    memcpy(gLeg, to, sizeof gLeg);
    for (int i = 0; i < 10; i++)
        mfStep(kFrame), gHostState.mflCurTime = gServer.mTime;
    CSObject* box = gServer.mfSpawnObjectByName("box");
    ASSERT_NE(box, nullptr);
    const float at[3] = { 0, 300, 40 };
    box->mfSetOrigin(at);
    box->mfLink();
    float moved[3] = { mpBot->origin[0], mpBot->origin[1], mpBot->origin[2] };
    float since = gServer.mTime, longest = 0, closest = 1e9f;
    bool arrived = WalkLeg(to, nullptr, [&]() {
        float b[2] = { mpBot->origin[0] - box->origin[0], mpBot->origin[1] - box->origin[1] };
        closest = std::min(closest, sqrtf(b[0] * b[0] + b[1] * b[1]));
        float d[2] = { mpBot->origin[0] - moved[0], mpBot->origin[1] - moved[1] };
        if (d[0] * d[0] + d[1] * d[1] > 32 * 32) {
            memcpy(moved, mpBot->origin, sizeof moved);
            since = gServer.mTime;
        }
        longest = std::max(longest, gServer.mTime - since);
    });
    EXPECT_TRUE(arrived) << "the bot stands at " << Where() << ", the box at " << box->origin[0] << " "
                         << box->origin[1];
    EXPECT_LT(closest, 64.0f) << "the box was not in the way";
    EXPECT_LT(longest, 5.0f);
    RecordProperty("longest_hold_s", std::to_string(longest));
    RecordProperty("box_moved", std::to_string(fabsf(box->origin[1] - at[1]) + fabsf(box->origin[0] - at[0])));
}

// ---------------------------------------------------------------- box

namespace {

// When each think object asked to be woken and when it was.
struct SThinkRecord
{
    float asked = -1, worstLate = 0;
    int   calls = 0;
};
std::map<const CIdealObject*, SThinkRecord> gThinkTimes;

// How often each think object of the box file thinks, by name.
float ThinkEvery(const CIdealObject* o)
{
    return !strcmp(o->name, "Each") ? 0.1f : !strcmp(o->name, "Third") ? 0.3f : 2.0f;
}

// Thinks as often as its name says; records how late each call came after
// the time it asked for.
void BoxThink(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    SThinkRecord& r = gThinkTimes[owner];
    if (r.asked >= 0)
        r.worstLate = std::max(r.worstLate, gPrGlobals.time - r.asked);
    r.calls++;
    r.asked = gPrGlobals.time + ThinkEvery(owner);
    owner->nextthink = r.asked;
}
CAIFunction gBoxThink(BoxThink, GetAIFunctionRegistry(), "TEST_Box_Think", -1, 0);

} // namespace

// A bot spawned on the box level from a file of think objects: 30 s of
// server time are 300 AI frames, and every object is woken at the AI frame
// it asked for, also one asking for the very next.
TEST_F(Nav, OnTheBoxThirtySecondsAreThreeHundredAIFramesAndEveryThinkIsOnTime)
{
    ASSERT_TRUE(Load("box", false));
    std::string file;
    for (const char* name : { "Each", "Third", "Two" })
        file += std::string("{\n \"classname\" \"Sentence\" \"name\" \"") + name +
                "\" \"template\" \"1\" \"think_procedure\" \"TEST_Box_Think\" \"thinktime\" \"0\"\n}\n"
                "{\n \"classname\" \"Sentence\" \"name\" \"" + name + "\" \"template\" \"0\"\n}\n";
    ASSERT_TRUE(mKit.mfWriteAIFile("boxthink", file));
    gThinkTimes.clear();
    gPrGlobals.PutClientObjInServer = SpawnPlayer;
    auto* b = AsIdealBot(gServer.mfSpawnObjectByName("i_bot"));
    ASSERT_NE(b, nullptr);
    b->mfParseMapKey("aifile", "boxthink");
    b->mfSpawn();
    ASSERT_FALSE(b->freed);
    ASSERT_STREQ(b->AI_World_mapfile_name, "boxthink");
    const int frames0 = b->mWorld.AI_Frame;
    const float start = gServer.mTime;
    for (int i = 0; i < 1500; i++)
        mfStep(0.02f), gHostState.mflCurTime = gServer.mTime;
    EXPECT_NEAR(gServer.mTime - start, 30, 0.01);
    EXPECT_NEAR(b->mWorld.AI_Frame - frames0, 300, 1);
    ASSERT_EQ(gThinkTimes.size(), 3u);
    for (auto& [owner, r] : gThinkTimes) {
        SCOPED_TRACE(owner->name);
        const float every = ThinkEvery(owner);
        EXPECT_NEAR(r.calls, 30 / every, 1);
        // Woken at the AI frame it asked for: late by at most one server
        // frame, never by a whole AI frame.
        EXPECT_LE(r.worstLate, 0.021f);
    }
    EXPECT_FALSE(b->freed);
}

// ---------------------------------------------------------------- reacting on the box

namespace {

// What the firing sentence saw at each of its runs.
struct SBurstRun
{
    CSObject*     subject;
    float         weight;
    CWorld_Event* event;
};
std::vector<SBurstRun> gBurstRuns;

void BurstRun(CIdealObject* owner, CWorld_Event* e, CIdeal_Procedure_Object*)
{
    auto* s = static_cast<CIdeal_Sentence_Object*>(owner);
    SPossibleOperation* op = s->chosen_operation;
    gBurstRuns.push_back({ op ? op->Subj : nullptr, op ? op->plus : -100, e });
}
// Weighs up a shot that someone other than the bot itself fired.
void BurstRule(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    auto* r = static_cast<CIdeal_Rule_Object*>(owner);
    SPossibleOperation* op = r->current_sentence ? r->current_sentence->chosen_operation : nullptr;
    if (op && op->Subj != r->world->Bot)
        op->plus += 1;
}
CAIFunction gBurstRun(BurstRun, GetAIFunctionRegistry(), "TEST_Burst_Run", -1, 0);
CAIFunction gBurstRule(BurstRule, GetAIFunctionRegistry(), "TEST_Burst_Rule", -1, 0);

const char* kBurstAI =
    "{\n \"classname\" \"Objective\" \"name\" \"Go\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_T\" \"template\" \"1\" \"type\" \"3\" \"subtype\" \"1\""
    " \"sentenceprocedure\" \"TEST_Burst_Run\"\n}\n"
    "{\n \"classname\" \"Instruction\" \"name\" \"I_T\" \"template\" \"1\""
    " \"eventtypes\" \"22\" \"event0subtypes\" \"0 1 2 3 4 5 6 7 8\" \"sentences\" \"S_T\"\n}\n"
    "{\n \"classname\" \"Instruction\" \"name\" \"I_T\" \"template\" \"0\"\n}\n"
    "{\n \"classname\" \"Rule\" \"name\" \"R_T\" \"template\" \"0\" \"evaluation_procedure\" \"TEST_Burst_Rule\""
    " \"senttypes\" \"3\" \"sent0subtypes\" \"1\"\n}\n";

// The objective chain: "Watch" hands over to "Parent", which starts "Kid";
// the kid is done 2 s after it began, and the parent once it was told.
float gKidStart = 0;
struct SChainSeen
{
    std::vector<std::pair<std::string, int>> mains;   // each new main objective and the route mark it found
    int   told = 0, toldResult = 0;
    void* toldData = nullptr;
    float toldAt = 0;
} gChain;
CIdeal_Objective_Object* gLastMain = nullptr;

void ChainAutorun(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    auto* o = static_cast<CIdeal_Objective_Object*>(owner);
    CIdeal_AI_World* w = o->world;
    if (o != gLastMain) {
        gChain.mains.emplace_back(o->name, w->Trace.is_valid);
        gLastMain = o;
    }
    // A route in hand (not built here): only a change of objective drops it.
    w->Trace.is_valid = 5;
    if (!strcmp(o->name, "Parent") && !gChain.told && !w->mfFindInKindList("Kid", nullptr, E_IO_Objective)) {
        gKidStart = gPrGlobals.time;
        w->mfCreateObjective("Kid", 0, 2, o);
    }
}
void ChainCheck(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* p)
{
    const bool kid = !strcmp(owner->name, "Kid");
    p->ResultFrame.i_result = kid ? (gPrGlobals.time >= gKidStart + 2 ? 5 : 0) : (gChain.told ? 1 : 0);
}
void ChainChild(CIdealObject*, CWorld_Event* e, CIdeal_Procedure_Object*)
{
    gChain.told++;
    gChain.toldResult = e->i_command;
    gChain.toldData = e->data;
    gChain.toldAt = gPrGlobals.time;
}
CAIFunction gChainAutorun(ChainAutorun, GetAIFunctionRegistry(), "TEST_Chain_Autorun", -1, 0);
CAIFunction gChainCheck(ChainCheck, GetAIFunctionRegistry(), "TEST_Chain_Check", -1, 0);
CAIFunction gChainChild(ChainChild, GetAIFunctionRegistry(), "TEST_Chain_Child", -1, 0);

const char* kChainAI =
    "{\n \"classname\" \"Objective\" \"name\" \"Go\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"Watch\" \"template\" \"1\" \"autorun_procedure\" \"TEST_Chain_Autorun\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"Parent\" \"template\" \"1\" \"priority\" \"3\""
    " \"autorun_procedure\" \"TEST_Chain_Autorun\" \"check_procedure\" \"TEST_Chain_Check\""
    " \"check_child_procedure\" \"TEST_Chain_Child\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"Kid\" \"template\" \"1\""
    " \"autorun_procedure\" \"TEST_Chain_Autorun\" \"check_procedure\" \"TEST_Chain_Check\"\n}\n";

} // namespace

// A client fires five machine-gun shots 1 s apart near a bot on the box
// level: the bot's instruction on fire events offers its sentence for each,
// the rule weighs it up as a shot of someone else, and the sentence runs
// once for each shot, with the shooter as its subject.
TEST_F(Nav, OnTheBoxEachShotOfAClientRunsTheBotsFireSentenceOnce)
{
    ASSERT_TRUE(Load("box", false));
    ASSERT_TRUE(mKit.mfWriteAIFile("burst", kBurstAI));
    MakeThinker(-128, 0, 2, "burst");
    Place(-128, 0, 2);
    ASSERT_NE(W->EventSpammer.mfLookup(22, 1), nullptr);

    CSObject* shooter = mfPlayerAt(0, 80, 0, 2);
    ASSERT_TRUE(shooter && shooter->ps);
    shooter->ps->viewheight = 48;
    shooter->ps->stats[7] |= (short)(1 << ITEM_MACHINEGUN);
    shooter->ps->stats[2] = ITEM_MACHINEGUN;
    shooter->s.weapon = ITEM_MACHINEGUN;
    shooter->ps->ammo[3] = 50;

    gBurstRuns.clear();
    const int frames0 = mpBot->mWorld.AI_Frame;
    std::vector<CWorld_Event*> posted;
    for (int shot = 0; shot < 5; shot++) {
        const int before = gServerEventHeap.NOfEvents;
        MachineGunFire(shooter);
        ASSERT_EQ(gServerEventHeap.NOfEvents, before + 1) << "shot " << shot;
        // 1 s of 0.02 s server frames, the event living on over two AI frames.
        for (int i = 0; i < 50; i++)
            mfStep(0.02f), gHostState.mflCurTime = gServer.mTime;
    }
    EXPECT_NEAR(mpBot->mWorld.AI_Frame - frames0, 50, 1);
    EXPECT_EQ(shooter->ps->ammo[3], 45);
    ASSERT_EQ(gBurstRuns.size(), 5u);
    for (const SBurstRun& r : gBurstRuns) {
        EXPECT_EQ(r.subject, shooter);
        EXPECT_FLOAT_EQ(r.weight, 1) << "weighed up by the rule";
        ASSERT_NE(r.event, nullptr);
        EXPECT_EQ(r.event->event_type, 22);
        EXPECT_EQ(r.event->event_sub_type, 1);
    }
    EXPECT_FALSE(mpBot->freed);
}

// Over 3 s on the box level a bot's objectives hand over in a chain: the
// watching objective gives way to a parent of higher priority, which starts
// a child; the child is done after 2 s and tells its parent, which then is
// done too, and the main objective goes back along the chain to the one it
// replaced. Each change of the main objective drops the route.
TEST_F(Nav, OnTheBoxAnObjectiveChainHandsBackAndDropsTheRouteAtEachChange)
{
    ASSERT_TRUE(Load("box", false));
    ASSERT_TRUE(mKit.mfWriteAIFile("chain", kChainAI));
    MakeThinker(-128, 0, 2, "chain");
    Place(-128, 0, 2);
    gChain = {};
    gLastMain = nullptr;
    gKidStart = 1e9f;
    CIdeal_Objective_Object* watch = W->mfCreateObjective("Watch", 0, 2, nullptr);
    ASSERT_EQ(W->main_objective, watch);
    auto frames = [&](float seconds) {
        for (float t = 0; t < seconds - 1e-4f; t += 0.02f)
            mfStep(0.02f), gHostState.mflCurTime = gServer.mTime;
    };
    frames(0.5f);
    CIdeal_Objective_Object* parent = W->mfCreateObjective("Parent", 0, 1, nullptr);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(W->main_objective, parent);
    EXPECT_EQ(parent->prev_main_objective, watch);
    const float start = gServer.mTime;
    frames(3);
    EXPECT_NEAR(gServer.mTime - start, 3, 0.01);

    EXPECT_EQ(gChain.told, 1);
    EXPECT_EQ(gChain.toldResult, 5);
    EXPECT_NE(gChain.toldData, nullptr);
    EXPECT_NEAR(gChain.toldAt - gKidStart, 2, 0.1 + 0.001);
    EXPECT_EQ(W->mfFindInKindList("Kid", nullptr, E_IO_Objective), nullptr);
    EXPECT_EQ(W->mfFindInKindList("Parent", nullptr, E_IO_Objective), nullptr);
    EXPECT_EQ(W->main_objective, watch);
    // Watch, Parent (made from outside the frame), Kid, Parent again, Watch again.
    const std::vector<std::pair<std::string, int>> want = {
        { "Watch", -1 }, { "Parent", -1 }, { "Kid", -1 }, { "Parent", -1 }, { "Watch", -1 } };
    EXPECT_EQ(gChain.mains, want);
    // Between changes the route stays as the objective left it.
    EXPECT_EQ(W->Trace.is_valid, 5);
    EXPECT_FALSE(mpBot->freed);
}
