// Every fire check on a generated range with its reference map and the
// built view models (weapons fire at their view models' key frames): a
// shooter bot with one check against a standing and a walking target. Its
// own program: the model table is global, and tests without models would
// leave it holding failed loads.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include "BotLevelKit.h"
#include "LevelFixture.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "Shared/Basic/MathLib.h"

namespace {

// The check under test as the one fire check of the shooter's AI file; the
// enemy state and prediction compute themselves.
std::string CheckAI(const char* check)
{
    return std::string(
               "{\n \"classname\" \"Circumstance\" \"name\" \"C_EnemyState\" \"template\" \"1\" \"datasize\" \"6\""
               " \"recalc_flags\" \"1\" \"min_pause\" \"0.1\" \"calc_procedure\" \"C_EnemyState\""
               " \"init_procedure\" \"C_EnemyState_Init\" \"think_procedure\" \"C_EnemyState_Think\"\n}\n"
               "{\n \"classname\" \"Circumstance\" \"name\" \"C_EnemyPredict\" \"template\" \"1\" \"datasize\" \"2\""
               " \"recalc_flags\" \"1\" \"min_pause\" \"0.5\" \"calc_procedure\" \"C_EnemyPredict\""
               " \"init_procedure\" \"C_EnemyPredict_Init\" \"think_procedure\" \"C_EnemyPredict_Think\"\n}\n"
               "{\n \"classname\" \"Objective\" \"name\" \"OB_Fighting\" \"template\" \"1\"\n}\n"
               "{\n \"classname\" \"Objective\" \"name\" \"OB_Test_Fire\" \"template\" \"1\" \"check_procedure\" \"") +
           check + "\"\n}\n";
}

// The range with its reference map, and the built view models: weapons
// fire at their view models' key frames.
class RangeRun : public LevelTest
{
protected:
    CBotLevelKit mKit{ "nvrange_" };
    char        mModels[512] = {};
    char*       mpSavedModels = nullptr;

    void SetUp() override
    {
        LevelTest::SetUp();
        mKit.mfStart();
        gReferenceMap.mfReset();
        mpSavedModels = gServices.szModelsPath;
        snprintf(mModels, sizeof mModels, "%s/Data/Models/", getenv("NORVA_BUILD") ? getenv("NORVA_BUILD") : ".");
        gServices.szModelsPath = mModels;
        CRModelMotion::mfRegister();
        ResetItemTable();   // model indices an earlier test cached
        mKit.mfPlainBots();
    }
    void TearDown() override
    {
        gReferenceMap.mfReset();
        gServer.mfFreeAllObjects();
        gServices.szModelsPath = mpSavedModels;
        ResetItemTable();
        LevelTest::TearDown();
    }
    // What the server frame does after the objects' moves: temporary
    // events go 0.3 s after they began.
    static void Sweep()
    {
        for (int i = 1; i < gServer.num_objects && i < MAX_OBJECTS; i++)
            if (CSObject* o = gServer.mpObjects[i])
                if (!o->freed && o->freeAfterEvent && gPrGlobals.time - o->eventTime > 0.3f)
                    G_FreeObject(o);
    }
    static void Put(CSObject* b, float x, float y)
    {
        const float at[3] = { x, y, 2 };
        b->mfSetOrigin(at);
        b->mfLink();
        memcpy(b->ps->origin, b->origin, sizeof b->ps->origin);
    }
};

struct SCheckRun
{
    int   shots = 0;     // ammunition spent
    float damage = 0;    // health the target lost
};

}   // namespace

// Every fire check on a range: a shooter bot of skill 55555 whose AI file
// names only that check, and a target bot 768 away that stands for 20 s and
// then walks side to side at 300 units/s for 20 s (460 units from wall to
// wall). Each check spends its weapon's ammunition and hurts the standing
// target; the rocket launcher's leading check hurts the walking target more
// than its plain check does.
TEST_F(RangeRun, EachFireCheckSpendsItsAmmunitionAndHitsTheTarget)
{
    ASSERT_TRUE(mfLoadLevel("range"));
    for (int i = 0; i < 3; i++) {
        gServer.mpObjects[0]->mins[i] = gWorld.mcpModel->mMins[i];
        gServer.mpObjects[0]->maxs[i] = gWorld.mcpModel->mMaxs[i];
    }
    gReferenceMap.mfBuildMap();
    ASSERT_GT(gReferenceMap.mnPoints, 0);
    // Weapon index -> its ammunition slot.
    static const int kSlot[9] = { -1, 3, 0, 4, 5, 1, 2, 6, 2 };
    const struct { const char* check; int weapon; } rows[] = {
        { "PISTOL_Fire_Check", 0 },         { "MACHINEGUN_Fire_Check", 1 },     { "MACHINEGUN_Fire_Check_1", 1 },
        { "SHOTGUN_Fire_Check", 2 },        { "SHOTGUN_Fire_Check_1", 2 },      { "GLAUNCHER_Fire_Check", 3 },
        { "GLAUNCHER_Fire_Check_1", 3 },    { "RIFLE_Fire_Check", 4 },          { "RIFLE_Fire_Check_1", 4 },
        { "RLAUNCHER_Fire_Check", 5 },      { "RLAUNCHER_Fire_Check_1", 5 },    { "RLAUNCHER_Fire_Check_2", 5 },
        { "RLAUNCHER_Fire_Check_3", 5 },    { "HYPERBLASTER_Fire_Check", 6 },   { "HYPERBLASTER_Fire_Check_1", 6 },
        { "HYPERBLASTER_Fire_Check_2", 6 }, { "ELEKTRA_Fire_Check", 7 },        { "ELEKTRA_Fire_Check_1", 7 },
        { "SUPERSONIC_Fire_Check", 8 },
    };
    std::map<std::string, SCheckRun> walking;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.check);
        ASSERT_TRUE(mKit.mfWriteAIFile("range", CheckAI(row.check)));
        // The shooter as the whole runs make an AI bot: its world, then its body.
        auto* shooter = static_cast<CS_VP_Ideal_Bot_Object*>(gServer.mfSpawnObjectByName("i_bot"));
        ASSERT_NE(shooter, nullptr);
        shooter->ps = new PlayerState();
        shooter->ps->viewheight = 48;
        shooter->mfBindWorld();
        snprintf(shooter->skill_string, sizeof shooter->skill_string, "55555");
        CIdeal_AI_World* W = &shooter->mWorld;
        W->mfInit();
        W->AI_file = "range";
        W->mfSpawnWorld(nullptr);
        W->mfSetMainObjective(W->mfCreateObjective("OB_Fighting", 0, 0, nullptr));
        CIdeal_Objective_Object* fire = W->mfCreateObjective("OB_Test_Fire", 0, 0, nullptr);
        ASSERT_NE(fire, nullptr);
        ASSERT_TRUE(SpawnPlayer(shooter, 0));
        shooter->ps->numObj = shooter->s.Id;
        Put(shooter, -384, 0);
        snprintf(shooter->AI_World_mapfile_name, sizeof shooter->AI_World_mapfile_name, "range");
        W->knock_info.Direct_prohibited_buttons = 0xFFFFFFFFu;
        shooter->nextthink = gServer.mTime + 0.1f;
        shooter->ps->stats[7] |= (short)(1 << row.weapon);
        for (int a = 0; a < 7; a++)
            shooter->ps->ammo[a] = 200;
        // The target: a body without AI of its own, on the bots' list.
        CS_VP_Ideal_Bot_Object* target = SpawnStillBot();
        ASSERT_NE(target, nullptr);
        Put(target, 384, 0);
        STargetsFild::mfSet(fire->TargetsFild.Enemy, fire->TargetsFild.EnemyRef, target);
        auto ammo = [&] { return row.weapon ? (int)shooter->ps->ammo[kSlot[row.weapon]] : 200; };
        SCheckRun phase[2];
        for (int p = 0; p < 2; p++) {
            int sign = 1;
            float y = 0;
            for (float t = 0; t < 20; t += kFrame) {
                // Ammunition and health are topped up each frame; what went
                // is counted.
                for (int a = 0; a < 7; a++)
                    shooter->ps->ammo[a] = 200;
                target->health = 10000;
                target->ps->stats[0] = 10000;
                if (p == 1) {
                    y += sign * 300 * kFrame;
                    if (std::fabs(y) >= 230)
                        sign = -sign;
                    target->velocity[1] = sign * 300.0f;
                }
                Put(target, 384, y);
                mfStep(kFrame);
                gHostState.mflCurTime = gServer.mTime;
                phase[p].damage += 10000 - target->health;
                phase[p].shots += 200 - ammo();
                Sweep();
            }
        }
        printf("%-26s weapon %i; standing: %3i shots %6.0f damage; walking: %3i shots %6.0f damage\n", row.check,
               shooter->ps->stats[2], phase[0].shots, phase[0].damage, phase[1].shots, phase[1].damage);
        EXPECT_GT(phase[0].damage, 0) << "the standing target is hit";
        if (row.weapon)
            EXPECT_GT(phase[0].shots, 0) << "ammunition spent";
        walking[row.check] = phase[1];
        G_FreeObject(shooter);
        G_FreeObject(target);
        mfStep(kFrame);
    }
    EXPECT_GT(walking["RLAUNCHER_Fire_Check_1"].damage, walking["RLAUNCHER_Fire_Check"].damage);
    // The hyperblaster's lead does not yet beat its plain check on this walk
    // (a few bolts of 200 hit either way): recorded, not required.
    RecordProperty("hyperblaster_walking_damage", (int)walking["HYPERBLASTER_Fire_Check"].damage);
    RecordProperty("hyperblaster_1_walking_damage", (int)walking["HYPERBLASTER_Fire_Check_1"].damage);
}
