// Circumstances: when a request recomputes the cached value.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "AIFixture.h"
#include "Engine/Server/PrGlobals.h"

namespace {
int gnCalcs = 0;
bool gbCalcFrees = false;
void ProcCalc(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    auto* c = static_cast<CIdeal_Circumstance_Object*>(owner);
    c->last_value = (float)++gnCalcs;
    if (gbCalcFrees)
        c->mfFree();
}
CAIFunction gCalcProc(ProcCalc, GetAIFunctionRegistry(), "TEST_Cir_Calc", -1, 0);

struct SStep
{
    float dt;            // server time step before the request
    float move[3];       // bot origin change
    float yaw;           // bot view yaw set to (NAN: unchanged)
    bool  computes;
};
struct SCase
{
    const char* name;
    int   flags;
    float min_dist, min_pause, min_angle;
    float startYaw;
    std::vector<SStep> steps;
};
} // namespace

TEST_F(AIWorldTest, CircumstancesRecomputeOnlyWhenTheirConditionsSay)
{
    mfWriteAI("cir", "{\n \"classname\" \"Circumstance\" \"name\" \"C\" \"template\" \"1\" \"calc_procedure\" \"TEST_Cir_Calc\"\n}\n");
    mfSpawnAI("cir");
    const SCase cases[] = {
        {"no flags", 0, 0, 0, 0, 0, {{1, {}, NAN, false}, {5, {500, 0, 0}, NAN, false}}},
        {"pause 2", 0x0001, 0, 2, 0, 0,
         {{0.95f, {}, NAN, false}, {1.55f, {}, NAN, true}, {1, {}, NAN, false}, {1.5f, {}, NAN, true}}},
        {"sphere 100", 0x0002, 100, 0, 0, 0,
         {{0.1f, {}, NAN, false}, {0.1f, {80, 0, 0}, NAN, false}, {0.1f, {-80, 80, 80}, NAN, true}}},
        {"moved", 0x0020, 0, 0, 0, 0, {{0.1f, {0.02f, 0, 0}, NAN, false}, {0.1f, {0.02f, 0, 0}, NAN, true}}},
        {"yaw wraps", 0x0800, 0, 0, 3, 179, {{0.1f, {}, -179, false}, {0.1f, {}, -175, true}}},
        {"any turn", 0x1000, 0, 0, 0, 10, {{0.1f, {}, 10, false}, {0.1f, {}, 10.5f, true}}},
    };
    CIdealObject* o = mpWorld->mfNewObject(E_IO_Objective);
    for (const SCase& k : cases) {
        gPrGlobals.time = 100;
        memset(mpBot->origin, 0, sizeof mpBot->origin);
        if (mpBot->ps)
            mpBot->ps->viewangles[1] = k.startYaw;
        mpBot->angles[1] = k.startYaw;
        CIdeal_Circumstance_Object* c = o->mfGetCircumstance("C", nullptr);
        ASSERT_NE(c, nullptr) << k.name;
        c->recalc_flags = (unsigned short)k.flags;
        c->min_dist = k.min_dist;
        c->min_pause = k.min_pause;
        c->min_angle_dist = k.min_angle;
        // A starting point: the bot's place and view, computed just now.
        memset(c->last_self_pos, 0, sizeof c->last_self_pos);
        memset(c->last_self_angles, 0, sizeof c->last_self_angles);
        c->last_self_angles[1] = k.startYaw;
        c->last_time = gPrGlobals.time - 0.05f;
        for (size_t i = 0; i < k.steps.size(); i++) {
            const SStep& s = k.steps[i];
            gPrGlobals.time += s.dt;
            for (int a = 0; a < 3; a++)
                mpBot->origin[a] += s.move[a];
            if (!std::isnan(s.yaw)) {
                if (mpBot->ps)
                    mpBot->ps->viewangles[1] = s.yaw;
                mpBot->angles[1] = s.yaw;
            }
            int before = gnCalcs;
            c->mfGetValue();
            EXPECT_EQ(gnCalcs - before, s.computes ? 1 : 0) << k.name << " step " << i;
            // A second request at the same server time never computes.
            c->mfGetValue();
            EXPECT_EQ(gnCalcs - before, s.computes ? 1 : 0) << k.name << " step " << i << " again";
        }
        c->mfFree();
    }
    // Freed by its own computation: the value comes back, the object goes after.
    CIdeal_Circumstance_Object* c = o->mfGetCircumstance("C", nullptr);
    ASSERT_NE(c, nullptr);
    c->recalc_flags = 0x0001;
    c->min_pause = 0;
    gPrGlobals.time += 1;
    gbCalcFrees = true;
    int num = c->mfNum();
    float v = c->mfGetValue();
    EXPECT_EQ(v, (float)gnCalcs);
    gbCalcFrees = false;
    EXPECT_EQ(mpWorld->Objects[num], nullptr);
}

// A pause of one or two AI frames recomputes at the same cadence at every
// game time: the time gone between two readings of the float clock is an AI
// frame give or take the clock's rounding, whose sign changes with the
// clock's binary exponent. The clock runs as the server's does, adding each
// frame's time.
TEST_F(AIWorldTest, APausePassesAlikeAtEveryGameTime)
{
    mfWriteAI("cir", "{\n \"classname\" \"Circumstance\" \"name\" \"C\" \"template\" \"1\" \"calc_procedure\" \"TEST_Cir_Calc\"\n}\n");
    mfSpawnAI("cir");
    CIdealObject* o = mpWorld->mfNewObject(E_IO_Objective);
    for (float pause : { 0.1f, 0.2f }) {
        // More than the pause: one AI frame more than it holds.
        const int every = (int)std::lround(pause / 0.1f) + 1;
        for (float start : { 3.0f, 7.9f, 12.0f, 31.9f, 60.0f, 130.0f, 300.0f, 511.9f, 700.0f, 3000.0f }) {
            SCOPED_TRACE(testing::Message() << "pause " << pause << " from " << start << " s");
            gPrGlobals.time = start;
            CIdeal_Circumstance_Object* c = o->mfGetCircumstance("C", nullptr);
            ASSERT_NE(c, nullptr);
            c->recalc_flags = 0x0001;
            c->min_pause = pause;
            c->last_time = gPrGlobals.time - pause - 1;
            std::vector<int> at;
            for (int frame = 0; frame < 40; frame++) {
                const int before = gnCalcs;
                c->mfGetValue();
                if (gnCalcs != before)
                    at.push_back(frame);
                gPrGlobals.time += 0.1f;
            }
            ASSERT_GE(at.size(), 2u);
            EXPECT_EQ(at[0], 0);
            for (size_t i = 1; i < at.size(); i++)
                EXPECT_EQ(at[i] - at[i - 1], every) << "computation " << i;
            c->mfFree();
        }
    }
}
