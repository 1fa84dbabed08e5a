// Every fire check on a generated range with its reference map and the
// built view models (weapons fire at their view models' key frames): a
// shooter bot with one check against a standing and a walking target. Its
// own program: the model table is global, and tests without models would
// leave it holding failed loads.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>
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
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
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
    // events go 0.3 s after they began, world events after their life.
    static void Sweep()
    {
        gServerEventHeap.mfCleanHeap();
        for (int i = 1; i < gServer.num_objects && i < MAX_OBJECTS; i++)
            if (CSObject* o = gServer.mpObjects[i])
                if (!o->freed && o->freeAfterEvent && gPrGlobals.time - o->eventTime > 0.3f)
                    G_FreeObject(o);
    }
    static void Put(CSObject* b, float x, float y, float z = 2)
    {
        const float at[3] = { x, y, z };
        b->mfSetOrigin(at);
        b->mfLink();
        memcpy(b->ps->origin, b->origin, sizeof b->ps->origin);
    }
};

struct SCheckRun
{
    int   shots = 0;     // ammunition spent
    float damage = 0;    // health the target lost
    std::vector<float> fired;   // times of the shooter's fire events of the weapon
    int   otherFire = 0;        // its fire events of another subtype
    std::set<std::pair<int, float>> seen;

    // The shortest and the mean time between two fire events.
    float mfShortest() const
    {
        float m = 1e9f;
        for (size_t i = 1; i < fired.size(); i++)
            m = std::min(m, fired[i] - fired[i - 1]);
        return m;
    }
    float mfMean() const
    {
        return fired.size() > 1 ? (fired.back() - fired.front()) / (float)(fired.size() - 1) : 1e9f;
    }
};

// The fire events (22) the shooter posted since the last call: their times
// by subtype. An event is known by its slot and time (it lives 0.15 s).
void CountFire(const CSObject* shooter, int subtype, SCheckRun& run)
{
    for (CWorld_Event* e = gServerEventHeap.mfFirstUsed(); e; e = gServerEventHeap.mfNextUsed(e))
        if (e->event_type == 22 && e->actor == shooter && run.seen.insert({ e->Num, e->Event_time }).second) {
            if (e->event_sub_type == subtype)
                run.fired.push_back(e->Event_time);
            else
                run.otherFire++;
        }
}

}   // namespace

// The gates of the checks at skill digit 5: the shortest time between two
// passes ((9 - 5) x the step; the burst gate, its stamps equal, passes every
// frame, as no gate does).
enum EGateKind { kNoGate, kSingle };
struct SRangeRow
{
    const char* check;
    int         weapon;
    EGateKind   gate;
    float       step;
};

// Every fire check on a range: a shooter bot whose AI file names only that
// check, and a target bot 768 away that stands for 20 s and then walks side
// to side at 300 units/s for 20 s (460 units from wall to wall). Each check
// runs at skill 99999 (no gate: the weapon's own rate) and at 55555. At 5
// each check spends its weapon's ammunition, hurts the standing target and
// posts fire events of its weapon only: a single-shot gate holds them at
// least its interval apart, and a press the gate lets through while the
// weapon still fires is lost, so they come at the first whole interval the
// weapon allows; without a gate they come at the weapon's own rate. The
// leading checks of the rocket launcher and the hyperblaster hurt the
// walking target more than their plain checks.
TEST_F(RangeRun, EachFireCheckFiresAtItsGatesRateAndHitsTheTarget)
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
    // Weapon index -> the subtype of its fire events.
    static const int kSubtype[9] = { 0, 1, 2, 3, 4, 5, 6, 8, 7 };
    const SRangeRow rows[] = {
        { "PISTOL_Fire_Check", 0, kSingle, 0.22f },          { "MACHINEGUN_Fire_Check", 1, kNoGate, 0 },
        { "MACHINEGUN_Fire_Check_1", 1, kNoGate, 0 },        { "SHOTGUN_Fire_Check", 2, kSingle, 0.2f },
        { "SHOTGUN_Fire_Check_1", 2, kSingle, 0.2f },        { "GLAUNCHER_Fire_Check", 3, kSingle, 0.35f },
        { "GLAUNCHER_Fire_Check_1", 3, kSingle, 0.35f },     { "RIFLE_Fire_Check", 4, kSingle, 0.2f },
        { "RIFLE_Fire_Check_1", 4, kSingle, 0.2f },          { "RLAUNCHER_Fire_Check", 5, kSingle, 0.35f },
        { "RLAUNCHER_Fire_Check_1", 5, kSingle, 0.35f },     { "RLAUNCHER_Fire_Check_2", 5, kSingle, 0.35f },
        { "RLAUNCHER_Fire_Check_3", 5, kSingle, 0.35f },     { "HYPERBLASTER_Fire_Check", 6, kNoGate, 0 },
        { "HYPERBLASTER_Fire_Check_1", 6, kNoGate, 0 },      { "HYPERBLASTER_Fire_Check_2", 6, kNoGate, 0 },
        { "ELEKTRA_Fire_Check", 7, kNoGate, 0 },             { "ELEKTRA_Fire_Check_1", 7, kNoGate, 0 },
        { "SUPERSONIC_Fire_Check", 8, kSingle, 0.35f },
    };
    // One check at one skill: the standing phase, then the walking one.
    auto run = [&](const SRangeRow& row, const char* skill, SCheckRun* phase) {
        ASSERT_TRUE(mKit.mfWriteAIFile("range", CheckAI(row.check)));
        // The shooter as the whole runs make an AI bot: its world, then its body.
        auto* shooter = static_cast<CS_VP_Ideal_Bot_Object*>(gServer.mfSpawnObjectByName("i_bot"));
        ASSERT_NE(shooter, nullptr);
        shooter->ps = new PlayerState();
        shooter->ps->viewheight = 48;
        shooter->mfBindWorld();
        snprintf(shooter->skill_string, sizeof shooter->skill_string, "%s", skill);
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
        // Fire events of the run only (an earlier shooter's may live on).
        for (CWorld_Event* e = gServerEventHeap.mfFirstUsed(); e; e = gServerEventHeap.mfNextUsed(e))
            phase[0].seen.insert({ e->Num, e->Event_time });
        for (int p = 0; p < 2; p++) {
            if (p == 1)
                phase[1].seen = phase[0].seen;   // the standing phase's events are counted
            int sign = 1;
            float y = 0;
            for (float t = 0; t < 20; t += kFrame) {
                // Ammunition and health are topped up each frame; what went
                // is counted.
                for (int a = 0; a < 7; a++)
                    shooter->ps->ammo[a] = 200;
                target->health = 10000;
                target->ps->stats[0] = 10000;
                // The walk is all the target's velocity, and the shooter
                // stays on its spot: the knock-back of hits and blasts and
                // the supersonic's wind go, as the test holds both bodies.
                if (p == 1) {
                    y += sign * 300 * kFrame;
                    if (std::fabs(y) >= 230)
                        sign = -sign;
                }
                const float walk[3] = { 0, p == 1 ? sign * 300.0f : 0.0f, 0 };
                memcpy(target->velocity, walk, sizeof walk);
                Put(target, 384, y);
                if (std::fabs(shooter->origin[0] + 384) + std::fabs(shooter->origin[1]) > 1) {
                    memset(shooter->velocity, 0, sizeof shooter->velocity);
                    Put(shooter, -384, 0, shooter->origin[2]);
                }
                mfStep(kFrame);
                gHostState.mflCurTime = gServer.mTime;
                phase[p].damage += 10000 - target->health;
                phase[p].shots += 200 - ammo();
                CountFire(shooter, kSubtype[row.weapon], phase[p]);
                Sweep();
            }
            std::sort(phase[p].fired.begin(), phase[p].fired.end());
        }
        G_FreeObject(shooter);
        G_FreeObject(target);
        mfStep(kFrame);
    };
    std::map<std::string, SCheckRun> walking;
    for (const SRangeRow& row : rows) {
        SCOPED_TRACE(row.check);
        SCheckRun own[2], gated[2];
        ASSERT_NO_FATAL_FAILURE(run(row, "99999", own));
        ASSERT_NO_FATAL_FAILURE(run(row, "55555", gated));
        printf("%-26s standing: %3i shots %6.0f damage, %3zu events every %.2f s (shortest %.2f; without a gate "
               "%.2f); walking: %3i shots %6.0f damage\n", row.check, gated[0].shots, gated[0].damage,
               gated[0].fired.size(), gated[0].mfMean(), gated[0].mfShortest(), own[0].mfMean(), gated[1].shots,
               gated[1].damage);
        EXPECT_GT(gated[0].damage, 0) << "the standing target is hit";
        if (row.weapon) {
            EXPECT_GT(gated[0].shots, 0) << "ammunition spent";
        }
        EXPECT_EQ(gated[0].otherFire + gated[1].otherFire, 0) << "fire events of another weapon";
        ASSERT_GE(own[0].fired.size(), 3u);
        ASSERT_GE(gated[0].fired.size(), 3u);
        if (row.gate == kSingle) {
            // Stamps are whole tenths: a pass may come up to 0.1 s early.
            const float interval = 4 * row.step;
            EXPECT_GE(gated[0].mfShortest(), interval - 0.15f);
            const float whole = interval * (std::floor(own[0].mfMean() / interval) + 1);
            EXPECT_LE(gated[0].mfMean(), whole + 0.15f) << "own rate " << own[0].mfMean();
        } else {
            EXPECT_NEAR(gated[0].mfMean(), own[0].mfMean(), own[0].mfMean() * 0.2f);
        }
        walking[row.check] = gated[1];
    }
    EXPECT_GT(walking["RLAUNCHER_Fire_Check_1"].damage, walking["RLAUNCHER_Fire_Check"].damage);
    EXPECT_GT(walking["HYPERBLASTER_Fire_Check_1"].damage, walking["HYPERBLASTER_Fire_Check"].damage);
}
