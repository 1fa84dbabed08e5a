// Extended data and the enemy prediction: records by name, calls by mode,
// evaluation along the timed points, files, and the walk along a corridor.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "AIFixture.h"
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/EnemyPredict.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Shared/Basic/MathLib.h"

namespace {

// Creates the record by its registered name, as the AI code names it, and hands ownership to the
// caller. The result is null when the name is unknown or gives another type.
std::unique_ptr<CIdealXData_EnemyPredict> Predict()
{
    CIdealExtendedData* x = CreateExtendedData("EnemyPredict");
    return std::unique_ptr<CIdealXData_EnemyPredict>(dynamic_cast<CIdealXData_EnemyPredict*>(x));
}

// Start (0,0,0) at 10 s, then (100,0,0) at 11 s and (100,100,0) at 13 s.
void TwoPoints(CIdealXData_EnemyPredict* x)
{
    // The legs last 1 s and 2 s, so interpolation has to use each leg's own duration. Components
    // not written here keep the values the record was created with.
    x->StartTime = 10;
    memset(x->StartPoi, 0, sizeof x->StartPoi);
    x->NOfPredictPoints = 2;
    x->PredictTime[0] = 11;
    x->PredictPoi[0][0] = 100;
    x->PredictTime[1] = 13;
    x->PredictPoi[1][0] = 100;
    x->PredictPoi[1][1] = 100;
}

std::string TempPath(const char* name)
{
    // The process id keeps test processes running side by side apart. Within one process the same
    // name gives the same path, so a later write replaces the earlier file.
    return std::string(testing::TempDir()) + "/" + name + std::to_string(getpid());
}

void WriteText(const std::string& path, const std::string& text)
{
    // Mode "w" empties an existing file, so nothing of a longer earlier row remains behind a
    // shorter one.
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
}

} // namespace

TEST(ExtendedData, RecordsByNameAndCallsByMode)
{
    auto x = Predict();
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->ExDataName, "EnemyPredict");
    // The lookup ignores case, while ExDataName above keeps the registered spelling.
    std::unique_ptr<CIdealExtendedData> lower(CreateExtendedData("enemypredict"));
    EXPECT_NE(dynamic_cast<CIdealXData_EnemyPredict*>(lower.get()), nullptr);
    EXPECT_EQ(CreateExtendedData("NoSuchRecord"), nullptr);
    EXPECT_EQ(CreateExtendedData(nullptr), nullptr);

    CIdealExtendedData base;
    // Set beforehand so that the clearing shows. The plain base answers mode 0 with -1 and ends up
    // not in use; the prediction record answers 0 and marks itself in use, and its refusal of mode
    // 1 clears that again.
    base.InUse = 1;
    EXPECT_EQ(base.mfCallProcedure(0), -1);
    EXPECT_EQ(base.InUse, 0);
    EXPECT_EQ(x->mfCallProcedure(0), 0);
    EXPECT_EQ(x->InUse, 1);
    EXPECT_EQ(x->mfCallProcedure(1), -1);
    EXPECT_EQ(x->InUse, 0);

    // The listings name the record and the procedures with kind and role.
    std::string path = TempPath("xdata");
    // Opened for writing and reading: the listings go out through this stream and are read back
    // through it. The rewind between is required, since C does not allow a read straight after a
    // write without repositioning or a flush.
    FILE* f = fopen(path.c_str(), "w+");
    ASSERT_NE(f, nullptr);
    WriteExtendedDataClasses(f);
    WriteAIFunctionList(f);
    rewind(f);
    std::string text;
    char line[512];
    while (fgets(line, sizeof line, f))
        text += line;
    fclose(f);
    remove(path.c_str());
    // rfind with position 0 can match at the start alone, so the class listing has to open the
    // file.
    EXPECT_EQ(text.rfind("____Registered XData classes___\n\n", 0), 0u);
    EXPECT_NE(text.find("\nEnemyPredict\n"), std::string::npos);
    EXPECT_NE(text.find("____Registered AI functions___\n\n"), std::string::npos);
    // The leading blanks are part of the match, so a change in the column's padding fails here.
    EXPECT_NE(text.find("                      S_UpdateEnemy ("), std::string::npos);
    EXPECT_NE(text.find("EnemyTracking_Check ("), std::string::npos);
}

TEST(ExtendedData, PredictionEvaluatesAlongItsPoints)
{
    auto x = Predict();
    // At 12 the time lies halfway between point 0 (11 s) and point 1 (13 s), so y is 50 and the
    // index is 1, the point being approached. Exactly at 11 the index is still 0. Outside the
    // covered time the position stays at the nearer end and is not extrapolated.
    struct { float q; float pos[3]; int index; } rows[] = {
        { 9, { 0, 0, 0 }, 0 },        // before the sighting: the sighting
        { 10, { 0, 0, 0 }, 0 },
        { 10.5f, { 50, 0, 0 }, 0 },   // half the first step
        { 11, { 100, 0, 0 }, 0 },     // exactly at point 0
        { 12, { 100, 50, 0 }, 1 },
        { 20, { 100, 100, 0 }, 1 },   // past the last point
    };
    TwoPoints(x.get());
    for (auto& r : rows) {
        // Params carries the call both ways: time goes in, result and resultIndex come out, and
        // mode 0 does the evaluation.
        x->Params.time = r.q;
        ASSERT_EQ(x->mfCallProcedure(0), 0);
        for (int a = 0; a < 3; a++)
            EXPECT_FLOAT_EQ(x->Params.result[a], r.pos[a]) << "q " << r.q;
        EXPECT_EQ(x->Params.resultIndex, r.index) << "q " << r.q;
    }
    // Without points the answer is the sighting itself at any time. The last row left y at 100 and
    // the index at 1, so both must be written afresh.
    x->NOfPredictPoints = 0;
    x->Params.time = 50;
    x->mfCallProcedure(0);
    EXPECT_EQ(x->Params.result[1], 0);
    EXPECT_EQ(x->Params.resultIndex, 0);
}

TEST(ExtendedData, PredictionFilesRoundTripAndBadFilesLoadNoPoints)
{
    std::string path = TempPath("predict.xfile");
    auto x = Predict();
    TwoPoints(x.get());
    // A negative fraction that the text format has to carry through the save and the load.
    x->StartPoi[2] = -7.5f;
    ASSERT_TRUE(x->mfSave(path.c_str()));
    auto y = Predict();
    y->mfLoad(path.c_str());
    EXPECT_EQ(y->NOfPredictPoints, 2);
    EXPECT_EQ(y->StartTime, 10);
    EXPECT_EQ(y->StartPoi[2], -7.5f);
    EXPECT_EQ(y->PredictTime[1], 13);
    EXPECT_EQ(y->PredictPoi[1][1], 100);

    // The layout of a file: record name, start time, start point, number of points, then one line
    // per point with its time and position.
    std::string head = "EnemyPredict\n10.000000\n1.0 2.0 3.0\n";
    std::string lines;
    for (int i = 0; i < 32; i++)
        lines += "11.0   5.0 6.0 7.0\n";
    // A bad count, a value that is not a number or a missing line leaves 0 points, not those read
    // before the error: the short file announces 5, has 1 and ends at 0. An infinite start time
    // stops the load earlier, before the record is touched, so its 2 points stay. Trailing blanks
    // beyond any usual line length do not spoil a point.
    struct { const char* name; std::string text; int points; } rows[] = {
        { "count 33", head + "33\n" + lines, 0 },
        { "count -1", head + "-1\n" + lines, 0 },
        { "nan point", head + "2\n11.0   nan 0 0\n" + lines, 0 },
        { "inf start: nothing read, kept", "EnemyPredict\ninf\n1 2 3\n1\n" + lines, 2 },
        { "short file", head + "5\n11.0 1 2 3\n", 0 },
        { "a long line", head + "1\n11.0   1 2 3" + std::string(5000, ' ') + "\n" + lines, 1 },
    };
    for (auto& r : rows) {
        WriteText(path, r.text);
        auto z = Predict();
        // Filled with two points first, so that 0 shows the load cleared them and 2 shows it left
        // them alone.
        TwoPoints(z.get());
        z->mfLoad(path.c_str());
        EXPECT_EQ(z->NOfPredictPoints, r.points) << r.name;
    }
    // Another record's file: the record keeps what it held.
    WriteText(path, "CTF_TeamInfo\n0\n");
    auto w = Predict();
    TwoPoints(w.get());
    w->mfLoad(path.c_str());
    EXPECT_EQ(w->NOfPredictPoints, 2);
    remove(path.c_str());
}

// A corridor along +x (points 64 apart) with a side room off its middle.
class PredictionWalk : public AIWorldTest
{
protected:
    // Owns the map points. Links and local vectors hold plain pointers, which stay valid while
    // this vector grows because each point is allocated on its own; clearing it invalidates them
    // all.
    std::vector<std::unique_ptr<CReferenceMapPoint>> mPoints;

    CReferenceMapPoint* mfPoint(float x, float y)
    {
        mPoints.push_back(std::make_unique<CReferenceMapPoint>());
        CReferenceMapPoint* p = mPoints.back().get();
        // The number is the point's index in mPoints, so numbering starts again at 0 after a
        // clear.
        p->num = (unsigned short)(mPoints.size() - 1);
        p->origin[0] = x;
        p->origin[1] = y;
        return p;
    }
    static void mfLink(CReferenceMapPoint* a, CReferenceMapPoint* b)
    {
        // Enters each point in the other's neighbour list, so a link can be walked both ways.
        // There is no bound check: a caller must keep the number of neighbours within the array.
        // The most used here is three, at the corridor point with the side room.
        a->referenceneis[a->nofneis++] = b;
        b->referenceneis[b->nofneis++] = a;
    }
};

TEST_F(PredictionWalk, AnEnemyRunningAlongTheCorridorIsPredictedAlongIt)
{
    static bool tables = false;
    if (!tables)
        InitSqrtTables(), tables = true;
    // Neither template names a calculation, so the enemy state keeps what the test writes into it.
    mfWriteAI("pred", "{\n \"classname\" \"Circumstance\" \"name\" \"C_EnemyState\" \"template\" \"1\" \"datasize\" \"6\"\n}\n"
                      "{\n \"classname\" \"Circumstance\" \"name\" \"C_EnemyPredict\" \"template\" \"1\""
                      " \"init_procedure\" \"C_EnemyPredict_Init\"\n}\n");
    // n is the most points a skill may predict; at 0.6 s each, 8 points reach about 4.8 s ahead.
    struct { const char* skill; int n; } rows[] = { { "99999", 31 }, { "00000", 1 }, { "04444", 8 } };
    for (auto& r : rows) {
        mPoints.clear();
        std::vector<CReferenceMapPoint*> corridor;
        // The last point lies at 159 * 64 = 10176. The longest budget, 31 * 0.6 + 0.2 = 18.8 s,
        // covers 5640 units at a speed of 300, so the corridor does not run out before the time
        // does.
        for (int i = 0; i < 160; i++) {
            corridor.push_back(mfPoint(64.0f * i, 0));
            if (i)
                mfLink(corridor[i - 1], corridor[i]);
        }
        CReferenceMapPoint* room = corridor[3];
        // The room leaves the corridor at x = 192, ahead of the enemy at 70, with points up to y =
        // 384. The walk has to pass this branch, and a turn into it would show as a y other than
        // 0.
        for (int j = 1; j <= 6; j++) {
            CReferenceMapPoint* p = mfPoint(192, 64.0f * j);
            mfLink(room, p);
            room = p;
        }
        mfSpawnAI("pred", r.skill);
        gPrGlobals.time = 50;
        CS_VP_Ideal_Bot_Object* enemy = mfMakeBot();
        CIdealObject* owner = mpWorld->mfNewObject(E_IO_Objective);
        CIdeal_Circumstance_Object* c = owner->mfGetCircumstance("C_EnemyPredict", enemy);
        ASSERT_NE(c, nullptr);
        auto* x = dynamic_cast<CIdealXData_EnemyPredict*>(c->ExData);
        ASSERT_NE(x, nullptr) << "the init makes the record";
        EXPECT_EQ(x->mpOwner, c);
        CIdeal_Circumstance_Object* e = owner->mfGetCircumstance("C_EnemyState", enemy);
        ASSERT_NE(e, nullptr);
        // Last seen at x = 70 running +x at 300; seen before further back.
        float at[3] = { 70, 0, 0 }, vel[3] = { 300, 0, 0 };
        memcpy(e->mPoints[0], at, sizeof at);
        memcpy(e->mPoints[1], vel, sizeof vel);
        // Slots 2 to 4 are earlier positions, at x = -130, -230 and -330: a straight trail behind
        // the enemy that agrees with its velocity.
        for (int k = 2; k <= 4; k++)
            e->mPoints[k][0] = 70 - 100.0f * (float)k;
        // Seen 1 s before the current time of 50. The prediction starts from this sighting, so
        // StartTime must be 49.
        e->mfSetFloat(11, 49);
        // Each skill starts at the same place in the random sequence, so the walk gives the same
        // result on each run.
        gRandomFractionIndex = 0;
        // corridor[1] at x = 64 is the map point nearest the sighting at 70. The return value is
        // the number of points stored.
        EXPECT_EQ(PredictEnemyRun(c, x, e, corridor[1]), x->NOfPredictPoints) << r.skill;
        EXPECT_EQ(x->StartTime, 49) << r.skill;
        EXPECT_EQ(x->StartPoi[0], 70) << r.skill;
        ASSERT_GT(x->NOfPredictPoints, 0) << r.skill;
        EXPECT_LE(x->NOfPredictPoints, r.n) << r.skill;
        // Starting from the sighting makes the first point obey the same rule as the rest: further
        // along and later than the one before.
        float lastX = 70, lastT = 49;
        for (int i = 0; i < x->NOfPredictPoints; i++) {
            EXPECT_EQ(x->PredictPoi[i][1], 0) << r.skill << " point " << i << " left the corridor";
            EXPECT_GT(x->PredictPoi[i][0], lastX) << r.skill << " point " << i;
            EXPECT_EQ(x->PredictPoi[i][2], -31) << r.skill;
            EXPECT_GT(x->PredictTime[i], lastT) << r.skill;
            lastX = x->PredictPoi[i][0];
            lastT = x->PredictTime[i];
        }
        // The budget (0.6 s a point) bounds how far the walk goes.
        EXPECT_LE(lastT - 49, 0.6f * r.n + 0.2f) << r.skill;
    }
}

TEST_F(PredictionWalk, AnEnemyMetOffThePredictionForcesARecompute)
{
    // recalc_flags 0 and a min_pause of 0.5 mean the think has to make the prediction look old
    // before it can be computed again, which is what the check on last_time looks for.
    mfWriteAI("pred", "{\n \"classname\" \"Circumstance\" \"name\" \"C_EnemyState\" \"template\" \"1\" \"datasize\" \"6\"\n}\n"
                      "{\n \"classname\" \"Circumstance\" \"name\" \"C_EnemyPredict\" \"template\" \"1\""
                      " \"init_procedure\" \"C_EnemyPredict_Init\" \"recalc_flags\" \"0\" \"min_pause\" \"0.5\"\n}\n");
    mfSpawnAI("pred");
    gPrGlobals.time = 50;
    CS_VP_Ideal_Bot_Object* enemy = mfMakeBot();
    CIdealObject* owner = mpWorld->mfNewObject(E_IO_Objective);
    CIdeal_Circumstance_Object* c = owner->mfGetCircumstance("C_EnemyPredict", enemy);
    ASSERT_NE(c, nullptr);
    auto* x = dynamic_cast<CIdealXData_EnemyPredict*>(c->ExData);
    ASSERT_NE(x, nullptr);
    CIdeal_Circumstance_Object* e = owner->mfGetCircumstance("C_EnemyState", enemy);
    ASSERT_NE(e, nullptr);
    TwoPoints(x);
    CAIFunction* think = GetAIFunctionRegistry()->mfFind("C_EnemyPredict_Think", -1);
    ASSERT_NE(think, nullptr);
    // The prediction from TwoPoints puts the enemy at (50, 0, 0) at 10.5 s, halfway along the
    // first leg. The second row is 90 units off to the side, the third 250 behind.
    struct { const char* name; float known[3]; float seen; bool recompute; } rows[] = {
        { "on the prediction", { 50, 0, 0 }, 10.5f, false },
        { "off to the side", { 50, 90, 0 }, 10.5f, true },
        { "far behind", { -200, 0, 0 }, 10.5f, true },
    };
    for (auto& r : rows) {
        gPrGlobals.time += 1;
        // Starting from now, last_time can fall more than 0.5 behind only if the think moves it
        // back; left alone, it means the prediction still holds.
        c->last_time = gPrGlobals.time;   // computed just now
        memcpy(e->mPoints[0], r.known, sizeof r.known);
        e->mfSetFloat(11, r.seen);
        think->mpProcedure(c, nullptr, nullptr);
        EXPECT_EQ(c->last_time < gPrGlobals.time - 0.5f, r.recompute) << r.name;
        EXPECT_FLOAT_EQ(c->nextthink, gPrGlobals.time + 0.1f) << r.name;
    }
}

// Grenades: a bounce that leaves the grenade rising at 50 or more goes on,
// the first one below 50 rests it on the floor; never more than 30 steps.
TEST(Projectiles, GrenadeFlightBouncesThenRests)
{
    // The second row meets the floor after less than 0.17 s of its 0.35 and is still moving at the
    // end. The last starts 10000 up, so no bounce slows it, and its x of 300 shows the step limit:
    // 30 * 0.1 s * 100.
    struct { const char* name; float vz, z, duration; bool rests; } rows[] = {
        { "dropped from 10 comes to rest", 0, 10, 3, true },
        { "thrown down hard bounces first", -600, 100, 0.35f, false },
        { "no time: stays", 0, 50, 0, false },
        { "atom 5 far ahead: 30 steps at most", 400, 10000, 1000, false },
    };
    for (auto& r : rows) {
        float pos[3] = { 0, 0, r.z }, vel[3] = { 100, 0, r.vz }, out[3], outV[3];
        GrenadeFlight(pos, vel, r.duration, 0, out, outV);
        if (r.rests) {
            EXPECT_EQ(out[2], 0) << r.name;
            EXPECT_EQ(outV[0], 0) << r.name;
            EXPECT_EQ(outV[2], 0) << r.name;
        } else {
            EXPECT_NE(outV[0], 0) << r.name;
        }
        if (r.duration == 0)
            EXPECT_EQ(out[2], r.z) << r.name;
        if (r.duration >= 1000)
            EXPECT_FLOAT_EQ(out[0], 300) << r.name << ": 30 steps of 0.1 s at 100";
    }
    // The bounce itself: falling at 600 onto the floor clips with 1.5 and goes on up.
    float pos[3] = { 0, 0, 30 }, vel[3] = { 0, 0, -600 }, out[3], outV[3];
    // Falling at 600, the grenade covers the 30 units to the floor within this one step of 0.1 s.
    // Clipping with 1.5 turns -600 into -600 + 900 = 300 upwards, well above the 50 below which it
    // would rest.
    GrenadeFlight(pos, vel, 0.1f, 0, out, outV);
    EXPECT_EQ(out[2], 0);
    EXPECT_GT(outV[2], 50);
}

// Adds nothing to the world fixture; it gives the rocket test a suite name of its own.
class ProjectileTest : public AIWorldTest
{
};

// A rocket flying away retires its circumstance beyond 256 units, keeps it
// nearer; an unseen rocket past its impact by more than 1 s retires.
TEST_F(ProjectileTest, RocketsThatNoLongerMatterRetire)
{
    mfWriteAI("proj", "{\n \"classname\" \"Circumstance\" \"name\" \"C_RocketState\" \"template\" \"1\" \"datasize\" \"2\""
                      " \"init_procedure\" \"C_RocketState_Init\"\n}\n");
    mfSpawnAI("proj");
    gPrGlobals.time = 100;
    CAIFunction* think = GetAIFunctionRegistry()->mfFind("C_RocketState_Think", -1);
    ASSERT_NE(think, nullptr);
    // An impactAge of 0 puts the impact at the current time, not yet 1 s past. The last row shows
    // that the seen flag alone does not keep a rocket whose last sighting is 6 s old, while a
    // fresh sighting keeps one even at 3000 units.
    struct { const char* name; float x, vx, impactAge, seenAge; bool seen, keeps; } rows[] = {
        { "away at 300", 300, 900, 0, 0, false, false },
        { "away at 200", 200, 900, 0, 0, false, true },
        { "towards at 300", 300, -900, 0, 0, false, true },
        { "seen keeps", 3000, 900, 0, 0, true, true },
        { "impact 1.5 s ago", 100, -900, 1.5f, 0, false, false },
        { "last seen 6 s ago", 100, -900, 0, 6, true, false },
    };
    CIdealObject* owner = mpWorld->mfNewObject(E_IO_Objective);
    for (auto& r : rows) {
        // Each row builds its own circumstance by hand, since a retired one cannot serve the next
        // row. The calloc count must match mfSetDataSize, and it starts the atoms at zero.
        CIdeal_Circumstance_Object* c = static_cast<CIdeal_Circumstance_Object*>(mpWorld->mfNewObject(E_IO_Circumstance));
        ASSERT_NE(c, nullptr);
        c->name = "C_RocketState";
        c->mfSetDataSize(2);
        c->parent = owner;
        c->mData = (SIdealDataUnit*)calloc(2, sizeof(SIdealDataUnit));
        const float now = gPrGlobals.time;
        c->mfSetFloat(0, now - 1);
        // Atom 1 is the time last seen and atom 3 the time of impact. Below, mPoints[3] is the
        // current position and mPoints[1] the velocity, so the sign of vx decides between flying
        // away and coming closer.
        c->mfSetFloat(1, now - r.seenAge);
        c->mfSetFloat(3, now - r.impactAge);
        c->last_value = r.seen ? 1 : 0;
        c->mPoints[3][0] = r.x;
        c->mPoints[1][0] = r.vx;
        // Keeps the object readable after the think may have retired it, until the mfUnProtect at
        // the end of the row.
        c->mfProtect();
        think->mpProcedure(c, nullptr, nullptr);
        EXPECT_EQ(!c->mfObjFree(), r.keeps) << r.name;
        // The next think is checked for kept rockets alone; a retired one has none to expect.
        if (r.keeps)
            EXPECT_FLOAT_EQ(c->nextthink, now + 0.3f) << r.name;
        c->mfUnProtect("test");
    }
}
