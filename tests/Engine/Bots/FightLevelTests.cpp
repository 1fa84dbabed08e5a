// Fire checks on the generated gym: leads over the open floor and their
// fall-backs behind the free-standing wall, the rocket launcher's splash
// aim at the feet, and its blind fire only with rockets to spare and a
// prediction of where the enemy went.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include "BotLevelKit.h"
#include "LevelFixture.h"
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/EnemyPredict.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/FightProcedures.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "Shared/Basic/MathLib.h"

namespace {

const char* kFireAI =
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_EnemyState\" \"template\" \"1\" \"datasize\" \"6\"\n}\n"
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_EnemyPredict\" \"template\" \"1\" \"datasize\" \"2\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_Fighting\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_RLAUNCHER_Fire\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_RocketState\" \"template\" \"1\" \"datasize\" \"2\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_RL_Deviation\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_GrenadeState\" \"template\" \"1\" \"datasize\" \"2\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_GL_Deviation\" \"template\" \"1\"\n}\n";

class FireLevel : public LevelTest
{
protected:
    CS_VP_Ideal_Bot_Object*  mpBot = nullptr;
    CS_VP_Ideal_Bot_Object*  mpEnemy = nullptr;
    CIdeal_AI_World*         W = nullptr;
    CIdeal_Objective_Object* mpFire = nullptr;
    CIdeal_Circumstance_Object* mpState = nullptr;
    CBotLevelKit             mKit{ "nvfire_" };
    CIdeal_Procedure_Object  mProc;

    void SetUp() override
    {
        LevelTest::SetUp();
        mKit.mfStart();
        ASSERT_TRUE(mKit.mfWriteAIFile("fire", kFireAI));
        ASSERT_TRUE(mfLoadLevel("gym"));
        for (int i = 0; i < 3; i++) {
            gServer.mpObjects[0]->mins[i] = gWorld.mcpModel->mMins[i];
            gServer.mpObjects[0]->maxs[i] = gWorld.mcpModel->mMaxs[i];
        }
        mpBot = Body(300, 200);
        mpBot->mfBindWorld();
        snprintf(mpBot->skill_string, sizeof mpBot->skill_string, "99999");
        W = &mpBot->mWorld;
        W->mfInit();
        W->AI_file = "fire";
        W->mfSpawnWorld(nullptr);
        ASSERT_NE(W->mfCreateObjective("OB_Fighting", 1, 0, nullptr), nullptr);
        mpFire = W->mfCreateObjective("OB_RLAUNCHER_Fire", 1, 0, nullptr);
        ASSERT_NE(mpFire, nullptr);
        mpEnemy = Body(900, 200);
        STargetsFild::mfSet(mpFire->TargetsFild.Enemy, mpFire->TargetsFild.EnemyRef, mpEnemy);
        mpState = mpFire->mfGetCircumstance("C_EnemyState", mpEnemy);
        ASSERT_NE(mpState, nullptr);
        Seen(true);
        for (int k = 1; k <= 8; k++)
            mpBot->ps->stats[7] |= 1 << k;
        for (int a = 0; a < 7; a++)
            mpBot->ps->ammo[a] = 50;
        gPrGlobals.time = 100;
    }
    void TearDown() override
    {
        gServer.mfFreeAllObjects();
        LevelTest::TearDown();
    }
    CS_VP_Ideal_Bot_Object* Body(float x, float y)
    {
        auto* b = static_cast<CS_VP_Ideal_Bot_Object*>(gServer.mfSpawnObjectByName("i_bot"));
        b->ps = new PlayerState();
        b->ps->viewheight = 48;
        b->health = 100;
        b->flags = 0x200;
        const float mn[3] = { -16, -16, 0 }, mx[3] = { 16, 16, 64 };
        b->mfSetMinMax(mn, mx);
        b->solid = 2;
        Place(b, x, y);
        return b;
    }
    void Place(CSObject* b, float x, float y, float z = 2)
    {
        const float o[3] = { x, y, z };
        b->mfSetOrigin(o);
        b->mfLink();
    }
    void Seen(bool seen)
    {
        mpState->last_value = seen ? 1.0f : 0.0f;
        mpState->mfSetFloat(6, 100);
        mpState->mfSetFloat(11, gPrGlobals.time);
        mpState->mfSetFloat(12, gPrGlobals.time);
        for (int i = 0; i < 3; i++)
            mpState->mPoints[0][i] = mpEnemy->origin[i];
    }
    // Faces the enemy and runs the check with the weapon in hand.
    int Run(const char* check, int weapon)
    {
        float d[3] = { mpEnemy->origin[0] - mpBot->origin[0], mpEnemy->origin[1] - mpBot->origin[1], 0 };
        DirectionToAngles(d, mpBot->ps->viewangles);
        mpBot->ps->stats[2] = (short)weapon;
        W->knock_info = {};
        mpFire->mfSetVarInt(0, 0);
        mProc.ResultFrame.i_result = 0;
        GetAIFunctionRegistry()->mfFind(check, -1)->mpProcedure(mpFire, nullptr, &mProc);
        return mProc.ResultFrame.i_result;
    }
    const float* Look() const { return W->knock_info.DirForLook; }
    bool Fired() const { return W->knock_info.Direct_latched_buttons & 0x1000; }
};

} // namespace

TEST_F(FireLevel, LeadsOverTheOpenFloorAndTheirFallBacksBehindTheWall)
{
    // In the open: the linear blaster lead is where the run takes the enemy.
    mpEnemy->velocity[1] = 300;
    Run("HYPERBLASTER_Fire_Check_1", 6);
    const float T = 600.0f / 1400.0f;
    EXPECT_GE(Look()[1], 200 + 300 * T * 0.92f - 0.5f);
    EXPECT_LE(Look()[1], 200 + 300 * T + 0.5f);
    EXPECT_NEAR(Look()[2], 2 + 40, 0.01f);

    // Behind the free-standing wall every lead falls back to its own point.
    Place(mpBot, 300, 350);
    Place(mpEnemy, -300, 350);
    Seen(true);
    struct { const char* check; int weapon; float rise; } rows[] = {
        { "HYPERBLASTER_Fire_Check_1", 6, 42 },
        { "HYPERBLASTER_Fire_Check_2", 6, 40 },
        { "GLAUNCHER_Fire_Check_1", 3, 16 },
        { "RLAUNCHER_Fire_Check_1", 5, 0 },
        { "RLAUNCHER_Fire_Check_2", 5, 0 },
    };
    for (auto& r : rows) {
        EXPECT_EQ(Run(r.check, r.weapon), 0) << r.check;
        EXPECT_NEAR(Look()[0], -300, 0.01f) << r.check;
        EXPECT_NEAR(Look()[1], 350, 0.01f) << r.check;
        EXPECT_NEAR(Look()[2], 2 + r.rise, 0.01f) << r.check;
    }
}

TEST_F(FireLevel, RocketsAimAtTheFeetAndFireBlindOnlyWithAPrediction)
{
    // A standing enemy on the floor, seen from level ground: the point 32
    // over its origin (nothing above within the splash's reach).
    Place(mpEnemy, 900, 200);
    Seen(true);
    EXPECT_EQ(Run("RLAUNCHER_Fire_Check_3", 5), 0);
    EXPECT_NEAR(Look()[0], 900, 0.01f);
    EXPECT_NEAR(Look()[2], 2 + 32, 0.01f);
    // Seen from above: the splash goes to its feet.
    Place(mpBot, 300, 200, 100);
    EXPECT_EQ(Run("RLAUNCHER_Fire_Check_3", 5), 0);
    EXPECT_NEAR(Look()[0], 900, 0.01f);
    EXPECT_NEAR(Look()[2], 2 + 32 - 30, 0.01f);
    EXPECT_TRUE(Fired());
    Place(mpBot, 300, 200);
    // Out of sight for 5 s without a prediction: it looks where the enemy was, and holds fire.
    Seen(false);
    mpState->mfSetFloat(11, gPrGlobals.time - 5);
    EXPECT_EQ(Run("RLAUNCHER_Fire_Check_3", 5), 0);
    EXPECT_NEAR(Look()[2], 2 + 8, 0.01f);
    EXPECT_FALSE(Fired());
    // With a prediction: blind fire at the predicted point, with more than 2 rockets only.
    CIdeal_Circumstance_Object* p = mpFire->mfGetCircumstance("C_EnemyPredict", mpEnemy);
    ASSERT_NE(p, nullptr);
    auto* x = static_cast<CIdealXData_EnemyPredict*>(CreateExtendedData("EnemyPredict"));
    ASSERT_NE(x, nullptr);
    p->ExData = x;
    x->mpOwner = p;
    x->NOfPredictPoints = 2;
    x->PredictTime[0] = gPrGlobals.time - 10, x->PredictTime[1] = gPrGlobals.time + 10;
    const float a[3] = { 700, 100, 2 }, b[3] = { 700, 100, 2 };
    memcpy(x->PredictPoi[0], a, sizeof a);
    memcpy(x->PredictPoi[1], b, sizeof b);
    mpBot->ps->ammo[1] = 2;
    EXPECT_EQ(Run("RLAUNCHER_Fire_Check_3", 5), 0);
    EXPECT_FALSE(Fired()) << "2 rockets: no blind fire 5 s after the enemy was last perceived";
    EXPECT_EQ(mpFire->mfGetVarInt(2), 0);
    mpBot->ps->ammo[1] = 3;
    EXPECT_EQ(Run("RLAUNCHER_Fire_Check_3", 5), 0);
    EXPECT_NEAR(Look()[0], 700, 0.01f);
    EXPECT_NEAR(Look()[1], 100, 0.01f);
    EXPECT_NEAR(Look()[2], 2 + 32 + 16, 0.01f);
    EXPECT_EQ(mpFire->mfGetVarInt(2), 1);
    EXPECT_NEAR(mpFire->TargetsFild.targ_poi[0], 700, 0.01f);
    // Lost 33 s ago: the objective ends.
    mpState->mfSetFloat(11, gPrGlobals.time - 33);
    EXPECT_EQ(Run("RLAUNCHER_Fire_Check_3", 5), 7);
}

TEST_F(FireLevel, RocketLeadsSurviveAMissileSpeedOfZero)
{
    // The rocket flight time divides by the speed setting held to at least 1.
    mpEnemy->velocity[1] = 300;
    SetVariable("w_missile_speed", "0");
    for (const char* check : { "RLAUNCHER_Fire_Check_1", "RLAUNCHER_Fire_Check_2", "RLAUNCHER_Fire_Check_3" }) {
        EXPECT_EQ(Run(check, 5), 0) << check;
        for (int i = 0; i < 3; i++)
            EXPECT_TRUE(std::isfinite(Look()[i])) << check;
    }
    SetVariable("w_missile_speed", "950");
}

TEST_F(FireLevel, RocketDodgerJumpsOutOfARocketsWay)
{
    CIdeal_Objective_Object* o = W->mfCreateObjective("OB_RL_Deviation", 1, 0, nullptr);
    ASSERT_NE(o, nullptr);
    auto think = [&] {
        W->knock_info = {};
        o->mfSetNextThink(gPrGlobals.time);
        GetAIFunctionRegistry()->mfFind("RL_Deviation_Think", -1)->mpProcedure(o, nullptr, &mProc);
    };
    // Nothing flying: look again in 0.1 s.
    think();
    EXPECT_FLOAT_EQ(o->nextthink, gPrGlobals.time + 0.1f);
    EXPECT_EQ(W->knock_info.Direct_latched_buttons & 0x800, 0u);
    // A rocket flying away: keep on.
    CIdeal_Circumstance_Object* r = o->mfGetCircumstance("C_RocketState", mpEnemy);
    ASSERT_NE(r, nullptr);
    auto rocket = [&](float x, float vx, float hitX, float in) {
        const float at[3] = { x, 200, 50 }, v[3] = { vx, 0, 0 }, hit[3] = { hitX, 200, 50 };
        memcpy(r->mPoints[3], at, sizeof at);
        memcpy(r->mPoints[1], v, sizeof v);
        memcpy(r->mPoints[2], hit, sizeof hit);
        r->mfSetFloat(3, gPrGlobals.time + in);
    };
    rocket(700, 950, 2000, 1.4f);
    think();
    EXPECT_EQ(W->knock_info.Direct_latched_buttons & 0x800, 0u);
    EXPECT_FLOAT_EQ(o->nextthink, gPrGlobals.time + 0.1f);
    // One coming at the bot's chest, 0.5 s off: the bot jumps.
    rocket(800, -950, 316, 0.5f);
    think();
    EXPECT_NE(W->knock_info.Direct_latched_buttons & 0x800, 0u);
    EXPECT_LE(o->nextthink, gPrGlobals.time + 0.2f + 1e-4f);
    // In the air it does not decide.
    mpBot->flags = 0;
    think();
    EXPECT_EQ(W->knock_info.Direct_latched_buttons & 0x800, 0u);
}

TEST_F(FireLevel, StrafingStepsAwayFromTheWallSideAndStopsInTheAir)
{
    // The free-standing wall's east face, found by a trace along y = 350.
    const float a[3] = { -200, 350, 40 }, b[3] = { 200, 350, 40 };
    const float zero[3] = { 0, 0, 0 };
    STrace t = gServer.mWorld.mfTrace(b, zero, zero, a, nullptr, 0x103, 0);
    ASSERT_LT(t.fraction, 1.0f);
    const float face = t.endpos[0];
    // The bot 30 clear of the face, the enemy 200 south: the west step runs into the wall.
    Place(mpBot, face + 16 + 30, 350);
    Place(mpEnemy, face + 16 + 30, 150);
    CIdeal_Objective_Object* s = W->mfCreateObjective("OB_Fighting", 1, 0, nullptr);
    ASSERT_NE(s, nullptr);
    STargetsFild::mfSet(s->TargetsFild.Enemy, s->TargetsFild.EnemyRef, mpEnemy);
    mpState = s->mfGetCircumstance("C_EnemyState", mpEnemy);
    Seen(true);
    for (int side : { 0, 1 }) {
        W->knock_info = {};
        s->mfSetVarInt(0, 1);   // strafing
        s->mfSetVarInt(1, side);
        s->mfSetVarInt(2, (int)(gPrGlobals.time * 20));
        GetAIFunctionRegistry()->mfFind("FightingPros_Think", -1)->mpProcedure(s, nullptr, &mProc);
        const float* m = W->knock_info.DirForMove;
        EXPECT_TRUE(W->knock_info.KnockFlags & KF_MOVE_TO_DIR) << side;
        EXPECT_EQ(s->TargetsFild.move_to, 4) << side;
        EXPECT_GT(m[0], mpBot->origin[0] + 20) << "the step goes east, away from the wall, side " << side;
        EXPECT_EQ(s->mfGetVarInt(0), 1);
    }
    // In the air strafing stops.
    mpBot->flags = 0;
    GetAIFunctionRegistry()->mfFind("FightingPros_Think", -1)->mpProcedure(s, nullptr, &mProc);
    EXPECT_EQ(s->mfGetVarInt(0), 0);
    EXPECT_EQ(W->Trace.is_valid, -1);
}

TEST_F(FireLevel, DuelThatLostSightGoesOnWhileItsLineIsClear)
{
    CIdeal_Objective_Object* f = W->mfCreateObjective("OB_Fighting", 1, 0, nullptr);
    CIdeal_Objective_Object* s = W->mfCreateObjective("OB_RLAUNCHER_Fire", 1, 2, f);
    ASSERT_TRUE(f && s);
    ASSERT_EQ(W->main_objective, s);
    s->parent_objective = f;
    s->TargetsFild.targ_time = gPrGlobals.time + 35;
    s->TargetsFild.targ_value = 600;
    STargetsFild::mfSet(s->TargetsFild.Enemy, s->TargetsFild.EnemyRef, mpEnemy);
    mpState = s->mfGetCircumstance("C_EnemyState", mpEnemy);
    auto check = [&] {
        mProc.ResultFrame.i_result = 0;
        GetAIFunctionRegistry()->mfFind("FightingDuel_Check", -1)->mpProcedure(s, nullptr, &mProc);
        return mProc.ResultFrame.i_result;
    };
    // Over the open floor: unseen for 1 s, the line to where it was is clear.
    Seen(false);
    mpState->mfSetFloat(12, gPrGlobals.time - 1);
    EXPECT_EQ(check(), 0);
    mpState->mfSetFloat(12, gPrGlobals.time - 1.6f);
    EXPECT_EQ(check(), 7);
    // Behind the wall: without a current point it ends; on another point than
    // atom 1 names it goes on with a new route, a number with no point giving no target.
    const float a[3] = { -200, 350, 40 }, b[3] = { 200, 350, 40 }, zero[3] = { 0, 0, 0 };
    STrace t = gServer.mWorld.mfTrace(b, zero, zero, a, nullptr, 0x103, 0);
    Place(mpBot, t.endpos[0] + 46, 350);
    Place(mpEnemy, t.endpos[0] - 400, 350);
    Seen(false);
    mpState->mfSetFloat(12, gPrGlobals.time - 1);
    mpBot->CurPoint = nullptr;
    EXPECT_EQ(check(), 7);
    CReferenceMapPoint here(mpBot->origin);
    here.num = 3;
    mpBot->CurPoint = &here;
    s->mfSetVarInt(1, 3);
    EXPECT_EQ(check(), 7) << "standing on the point it went to, still unseen";
    s->mfSetVarInt(1, 77);   // no such point
    W->Trace.is_valid = 0;
    s->TargetsFild.move_to = 2;
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(W->Trace.is_valid, -1);
    EXPECT_EQ(s->TargetsFild.move_to, 2);
    mpBot->CurPoint = nullptr;
}

TEST_F(FireLevel, GrenadeDodgerRunsOnPastAFarGrenadeAndJumpsOffOneAtItsFeet)
{
    CIdeal_Objective_Object* o = W->mfCreateObjective("OB_GL_Deviation", 1, 0, nullptr);
    ASSERT_NE(o, nullptr);
    CIdeal_Circumstance_Object* g = o->mfGetCircumstance("C_GrenadeState", mpEnemy);
    ASSERT_NE(g, nullptr);
    auto grenade = [&](float x, float y, float in) {
        const float at[3] = { x, y, 4 };
        memcpy(g->mPoints[3], at, sizeof at);
        memcpy(g->mPoints[2], at, sizeof at);
        memset(g->mPoints[6], 0, sizeof g->mPoints[6]);
        g->mfSetFloat(5, gPrGlobals.time + in);
    };
    auto think = [&] {
        W->knock_info = {};
        o->mfSetNextThink(gPrGlobals.time);
        GetAIFunctionRegistry()->mfFind("GL_Deviation_Think", -1)->mpProcedure(o, nullptr, &mProc);
    };
    // Resting 600 away, going off in 2.5 s: nothing comes near, keep on.
    grenade(900, 200, 2.5f);
    think();
    EXPECT_EQ(W->knock_info.Direct_latched_buttons & 0x800, 0u);
    EXPECT_FLOAT_EQ(o->nextthink, gPrGlobals.time + 0.1f);
    EXPECT_EQ(o->mfGetVarInt(0), 0);
    // At its feet, going off in 0.3 s: standing is no better, so it jumps.
    grenade(mpBot->origin[0] + 10, mpBot->origin[1], 0.3f);
    think();
    EXPECT_NE(W->knock_info.Direct_latched_buttons & 0x800, 0u);
}

// A dodging jump is refused by a wall in its way, not by the level floor it
// starts from: on open ground jumps are rated, one into a wall is not.
TEST_F(FireLevel, DodgingJumpsAreRefusedByAWallNotByTheFloor)
{
    // At the bot's spot the floor is open to the east; 54 to the west a
    // wall stands.
    const float J = mpBot->mfJumpSpeed();
    const struct { const char* name; float v[3]; bool refused; } rows[] = {
        { "straight up", { 0, 0, J }, false },
        { "east, over the open floor", { 300, 0, J }, false },
        { "south-east, over the open floor", { 212, -212, J }, false },
        { "west, into the wall", { -300, 0, J }, true },
    };
    for (const auto& r : rows)
        EXPECT_EQ(JumpLandingPenalty(mpBot->origin, r.v, mpBot) >= 1000000.0f, r.refused) << r.name;
}

// In sight, the enemy's state learns the weapon in its hand (not the one it
// is switching to): the firepower and the characters' rules read it.
TEST_F(FireLevel, EnemyStateLearnsTheWeaponInHand)
{
    CAIFunction* f = GetAIFunctionRegistry()->mfFind("C_EnemyState", -1);
    ASSERT_NE(f, nullptr);
    mpState->mfSetShortLo(1, 1);
    mpState->mfSetShortHi(1, 1);
    struct { int inHand, pending, last, known; } rows[] = {
        { 5, -1, 0x020, 0x021 },   // the rocket launcher
        { 5, 3, 0x020, 0x021 },    // switching to the grenade launcher: still the launcher in hand
        { 2, -1, 0x004, 0x025 },   // the shotgun, added to what was seen
        { 0, -1, 0x001, 0x025 },   // the pistol: the last bit only
    };
    for (auto& r : rows) {
        mpEnemy->ps->stats[2] = (short)r.inHand;
        mpEnemy->ps->stats[1] = (short)r.pending;
        // The sight line ends at a random spot of the enemy's box: a few
        // looks see it.
        mpState->last_value = 0;
        for (int look = 0; look < 50 && mpState->last_value != 1; look++)
            f->mpProcedure(mpState, nullptr, nullptr);
        ASSERT_EQ(mpState->last_value, 1) << "in sight";
        EXPECT_EQ(mpState->mfGetShortHi(1) & 0xFFFF, r.last) << r.inHand << " " << r.pending;
        EXPECT_EQ(mpState->mfGetShortLo(1) & 0xFFFF, r.known) << r.inHand << " " << r.pending;
    }
}
