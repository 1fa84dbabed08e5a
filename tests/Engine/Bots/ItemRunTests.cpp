// A bot alone on the arena with the fallback AI file, stepped in process:
// which items it goes for, what it picks up, how far it gets, and that it
// keeps out of the lava and the water's harm.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "LevelFixture.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "Shared/Basic/MathLib.h"

namespace {

// What a bot does on its way, frame by frame: its longest stand while it
// has a route to follow (measured in all three axes: a bot climbing a ladder
// moves; a bot waiting on its route, or building a new one, is not
// counted), its first touch of a damaging trigger's box (the lava, a hurting
// pit), and harm taken under water.
struct SBotWatch
{
    const CS_VP_Ideal_Bot_Object* bot = nullptr;
    float worstStill = 0, stoodAt[3] = {};
    bool  hurt = false, drowned = false;
    float hurtAt[3] = {};

    void mfStart(const CS_VP_Ideal_Bot_Object* b, float now)
    {
        *this = SBotWatch();
        bot = b;
        mfRestart(now);
        mHealth = b->health;
        for (CSObject* t = G_Find(nullptr, FOFS(classname), "trigger_hurt"); t;
             t = G_Find(t, FOFS(classname), "trigger_hurt"))
            if (t->dmg > 0 && t->solid != 0)
                mBoxes.push_back(t);
    }
    // A stand starts over where the bot is now.
    void mfRestart(float now)
    {
        memcpy(mStillAt, bot->origin, sizeof mStillAt);
        mStillSince = now;
    }
    void mfFrame(float now)
    {
        const float* o = bot->origin;
        const CBot_Trace& trace = bot->mWorld.Trace;
        if (std::hypot(o[0] - mStillAt[0], o[1] - mStillAt[1], o[2] - mStillAt[2]) > 16 || trace.wait ||
            trace.is_valid != 0)
            mfRestart(now);
        if (now - mStillSince > worstStill) {
            worstStill = now - mStillSince;
            memcpy(stoodAt, o, sizeof stoodAt);
        }
        for (const CSObject* t : mBoxes) {
            bool touches = true;
            for (int i = 0; i < 3; i++)
                touches = touches && bot->absmin[i] <= t->absmax[i] && bot->absmax[i] >= t->absmin[i];
            if (touches && !hurt) {
                hurt = true;
                memcpy(hurtAt, o, sizeof hurtAt);
            }
        }
        if (bot->health < mHealth && bot->waterlevel >= 3)
            drowned = true;
        mHealth = bot->health;
    }
    std::string mfSay() const
    {
        char line[200];
        snprintf(line, sizeof line, "longest stand on a route %.1f s at (%.0f %.0f %.0f)%s", worstStill, stoodAt[0],
                 stoodAt[1], stoodAt[2], drowned ? ", harmed under water" : "");
        std::string said = line;
        if (hurt) {
            snprintf(line, sizeof line, ", touched a damaging trigger at (%.0f %.0f %.0f)", hurtAt[0], hurtAt[1],
                     hurtAt[2]);
            said += line;
        }
        return said;
    }

private:
    float                        mStillAt[3] = {}, mStillSince = 0, mHealth = 0;
    std::vector<const CSObject*> mBoxes;
};

class ItemRun : public LevelTest
{
protected:
    CS_VP_Ideal_Bot_Object* mpBot = nullptr;
    CIdeal_AI_World*        W = nullptr;
    GameObjectHook          mOldPostMove = nullptr;

    void SetUp() override
    {
        LevelTest::SetUp();
        static bool tables = false;
        if (!tables)
            InitSqrtTables(), tables = true;
        gPlayerMove.mfRegisterVariables();
        gReferenceMap.mfReset();
        const char* build = getenv("NORVA_BUILD");
        ASSERT_NE(build, nullptr) << "NORVA_BUILD names the build tree";
        snprintf(gszBotMapsPath, sizeof gszBotMapsPath, "%s/Data/BotMaps", build);
        SetVariable("ai_trace_stats", "0");
        SetVariable("ai_create_debug_markers", "0");
        gHostState.mflCurTime = 1;
        // The player's end of frame: stats, air and drowning, as the server
        // frame runs it.
        mOldPostMove = gPrGlobals.PostMove;
        gPrGlobals.PostMove = PlayerEndFrame;
    }
    void TearDown() override
    {
        gPrGlobals.PostMove = mOldPostMove;
        gReferenceMap.mfReset();
        gServer.mfFreeAllObjects();
        LevelTest::TearDown();
    }
    bool Load(const char* name)
    {
        if (!mfLoadLevel(name) || !gWorld.mcpModel || !gServer.mpObjects[0])
            return false;
        for (int i = 0; i < 3; i++) {
            gServer.mpObjects[0]->mins[i] = gWorld.mcpModel->mMins[i];
            gServer.mpObjects[0]->maxs[i] = gWorld.mcpModel->mMaxs[i];
        }
        if (!gReferenceMap.mfLoadMap(name))
            gReferenceMap.mfBuildMap();
        return gReferenceMap.mnPoints > 0;
    }
    // An AI bot of that AI file, spawned as a player at a spawn spot.
    void MakeBot(const char* aiFile, const char* skill)
    {
        mpBot = static_cast<CS_VP_Ideal_Bot_Object*>(gServer.mfSpawnObjectByName("i_bot"));
        ASSERT_NE(mpBot, nullptr);
        mpBot->ps = new PlayerState();
        mpBot->ps->viewheight = 48;
        mpBot->mfBindWorld();
        snprintf(mpBot->skill_string, sizeof mpBot->skill_string, "%s", skill);
        snprintf(mpBot->AI_World_mapfile_name, sizeof mpBot->AI_World_mapfile_name, "%s", aiFile);
        W = &mpBot->mWorld;
        W->mfInit();
        W->AI_file = aiFile;
        W->mfSpawnWorld(nullptr);
        ASSERT_TRUE(SpawnPlayer(mpBot, 0));
        mpBot->ps->numObj = mpBot->s.Id;
        mpBot->nextthink = gServer.mTime + 0.1f;
    }
    // The run below, with the fraction table's rolling index at start once
    // the level and its map are in.
    void mfAlone(int start);
    int Owned() const
    {
        int n = 0;
        for (int b = 1; b < 9; b++)
            n += (mpBot->ps->stats[7] >> b) & 1;
        return n;
    }
};

// The boomerang lies 30 units from the corner of the lava pit's trigger: the
// bot takes it and goes on without touching the trigger's reach.
void ItemRun::mfAlone(int start)
{
    ASSERT_TRUE(Load("arena_dm"));
    gRandomFractionIndex = (unsigned char)start;
    MakeBot("baster", "99999");
    ASSERT_TRUE(W->mfFindInKindList("OB_FindItem", nullptr, E_IO_Objective)) << "the search lives";

    struct STake
    {
        int   subtype;
        float time;
    };
    std::vector<STake> targets;
    std::string pickups;
    CSObject* lastTarget = nullptr;
    const int ownedAtStart = Owned();
    int owned = ownedAtStart;
    float health = mpBot->health, distance = 0;
    float last[3];
    memcpy(last, mpBot->origin, sizeof last);
    short ammo[16];
    memcpy(ammo, mpBot->ps->ammo, sizeof ammo);
    bool died = false;
    SBotWatch watch;
    watch.mfStart(mpBot, gServer.mTime);
    const float start = gServer.mTime;
    while (gServer.mTime - start < 120) {
        mfStep(kFrame);
        gHostState.mflCurTime = gServer.mTime;
        const float now = gServer.mTime - start;
        const float* o = mpBot->origin;
        if (mpBot->health <= 0) {
            died = true;
            break;
        }
        // What it goes for.
        CIdeal_Objective_Object* m = W->main_objective;
        CSObject* target = m && m->name && !strcmp(m->name, "OB_TakeItem") ? m->mfGetTargItem() : nullptr;
        if (target && target != lastTarget)
            targets.push_back({ target->ObjectSubType, now });
        lastTarget = target;
        // What it picked up.
        const int k = Owned();
        if (k != owned || mpBot->health > health || memcmp(ammo, mpBot->ps->ammo, sizeof ammo)) {
            char line[160];
            snprintf(line, sizeof line, "  %.1f s: weapons %i, health %.0f, bullets %i shells %i rockets %i cells %i\n",
                     now, k, mpBot->health, mpBot->ps->ammo[3], mpBot->ps->ammo[0], mpBot->ps->ammo[1],
                     mpBot->ps->ammo[2]);
            pickups += line;
        }
        owned = k;
        health = mpBot->health;
        memcpy(ammo, mpBot->ps->ammo, sizeof ammo);
        // Where it goes.
        distance += std::hypot(o[0] - last[0], o[1] - last[1]);
        memcpy(last, o, sizeof last);
        watch.mfFrame(gServer.mTime);
    }
    std::string took;
    for (const STake& t : targets)
        took += " " + std::to_string(t.subtype) + "@" + std::to_string((int)t.time);
    printf("targets:%s\npickups:\n%sdistance %.0f, %s, weapons %i -> %i\n", took.c_str(), pickups.c_str(), distance,
           watch.mfSay().c_str(), ownedAtStart, Owned());
    ASSERT_FALSE(died) << "alone, the bot died at (" << mpBot->origin[0] << " " << mpBot->origin[1] << " "
                       << mpBot->origin[2] << ")";
    ASSERT_FALSE(targets.empty());
    const int first = targets[0].subtype;
    EXPECT_FALSE((first >= 1 && first <= 4) || first == 29 || first == 30) << "first target " << first;
    EXPECT_GE(Owned(), ownedAtStart + 3);
    EXPECT_GE(distance, 5000);
    EXPECT_LT(watch.worstStill, 3) << watch.mfSay();
    EXPECT_FALSE(watch.drowned);
    EXPECT_FALSE(watch.hurt) << watch.mfSay();
}

// A bot's routes draw positions from the fraction table, so where its index
// stands when the game starts picks one of 256 runs.
class ItemRunFrom : public ItemRun, public ::testing::WithParamInterface<int>
{
};

} // namespace

TEST_F(ItemRun, AloneOnTheArenaItGoesForWeaponsAndKeepsMoving)
{
    mfAlone(0);
}

// The same run from eight starts of the table.
TEST_P(ItemRunFrom, AloneOnTheArenaFromAnotherStartOfTheFractions)
{
    mfAlone(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Starts, ItemRunFrom, ::testing::Range(0, 256, 32));
// Starts whose runs lead the bot down the balcony's ladder from its top: on
// its feet at the top, the pull into the ladder kept it on the floor above
// for up to 30 s.
INSTANTIATE_TEST_SUITE_P(LadderTop, ItemRunFrom, ::testing::Values(10, 88, 132, 246));
// Starts whose runs take the bot along the lava pit's east strip or round
// its north edge: running at full speed, the turns of its route swung it
// into the trigger's reach, and from four of them into the lava.
INSTANTIATE_TEST_SUITE_P(LavaPit, ItemRunFrom, ::testing::Values(13, 17, 36, 46, 53, 100, 161, 238));
