// The enemy prediction record: its registry, the position at a time, its
// check against a sighting, its file, and its walk over a hand-written
// map of a corridor with a side room.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include "LevelFixture.h"
#include "TempDir.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/EnemyPredict.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/MathLib.h"

namespace
{
// Two points 1 s apart after a start at time 10.
void TwoPoints(CIdealXData_EnemyPredict& r)
{
    r.StartTime = 10;
    r.StartPoi[0] = 0, r.StartPoi[1] = 0, r.StartPoi[2] = 0;
    r.NOfPredictPoints = 2;
    r.PredictTime[0] = 11, r.PredictPoi[0][0] = 100, r.PredictPoi[0][1] = 0, r.PredictPoi[0][2] = 0;
    r.PredictTime[1] = 12, r.PredictPoi[1][0] = 100, r.PredictPoi[1][1] = 200, r.PredictPoi[1][2] = 0;
}

std::string Slurp(const std::string& path)
{
    std::string s;
    if (FILE* f = fopen(path.c_str(), "r")) {
        char b[4096];
        size_t n;
        while ((n = fread(b, 1, sizeof b, f)) > 0)
            s.append(b, n);
        fclose(f);
    }
    return s;
}

void Write(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
}
}   // namespace

TEST(EnemyPredict, MadeByNameAndListed)
{
    std::unique_ptr<CIdealExtendedData> x(CreateExtendedData("enemypredict"));
    ASSERT_NE(dynamic_cast<CIdealXData_EnemyPredict*>(x.get()), nullptr);
    EXPECT_STREQ(x->ExDataName, "EnemyPredict");
    EXPECT_EQ(CreateExtendedData("NoSuchData"), nullptr);
    EXPECT_EQ(x->mfCallProcedure(3), -1);
    EXPECT_EQ(x->InUse, 0);
    EXPECT_EQ(x->mfCallProcedure(0), 0);
    EXPECT_EQ(x->InUse, 1);
    CTempDir dir;
    std::string path = dir.mfPath() + "/classes";
    FILE* f = fopen(path.c_str(), "w");
    WriteExtendedDataClasses(f);
    fclose(f);
    std::string text = Slurp(path);
    EXPECT_EQ(text.rfind("____Registered XData classes___\n\n", 0), 0u);
    EXPECT_NE(text.find("\nEnemyPredict\n"), std::string::npos);
}

TEST(EnemyPredict, PositionAtATime)
{
    CIdealXData_EnemyPredict r;
    TwoPoints(r);
    struct { float q; float x, y; int index; } cases[] = {
        { 9, 0, 0, 0 },        // before the sighting: where it was seen
        { 10, 0, 0, 0 },
        { 10.5f, 50, 0, 0 },   // half way to the first point
        { 11, 100, 0, 0 },     // exactly at the first point's time
        { 11.25f, 100, 50, 1 },
        { 30, 100, 200, 1 },   // after the last: the last
    };
    for (auto& c : cases) {
        r.Params.time = c.q;
        ASSERT_EQ(r.mfCallProcedure(0), 0);
        EXPECT_NEAR(r.Params.result[0], c.x, 1e-3f) << c.q;
        EXPECT_NEAR(r.Params.result[1], c.y, 1e-3f) << c.q;
        EXPECT_EQ(r.Params.resultIndex, c.index) << c.q;
    }
    r.NOfPredictPoints = 0;
    float at[3];
    int index = 5;
    r.mfEvaluate(20, at, &index);
    EXPECT_EQ(at[0], 0);
    EXPECT_EQ(index, 0);
}

// A sighting near the expected place keeps the prediction; one off it, or
// far from its start, does not. The first step (100) sets the tolerance.
TEST(EnemyPredict, SightingsCheckThePrediction)
{
    CIdealXData_EnemyPredict r;
    TwoPoints(r);
    const float onTrack[3] = { 60, 10, 0 }, offTrack[3] = { 0, 120, 0 };
    EXPECT_TRUE(r.mfStands(onTrack, 10.5f));
    EXPECT_FALSE(r.mfStands(offTrack, 10.5f));
    EXPECT_FALSE(r.mfStands(onTrack, 12));   // at 12 it should be far on
    SEnemySighting seen = {};
    seen.time = 11.5f;
    seen.position[0] = 100, seen.position[1] = 60;
    EXPECT_TRUE(r.mfIsFresh(seen));          // within 64 of the evaluated (100, 100)
    seen.position[0] = 0, seen.position[1] = 0;
    EXPECT_FALSE(r.mfIsFresh(seen));
    seen.time = 10.8f;                       // seen before the first point's time
    EXPECT_TRUE(r.mfIsFresh(seen));
    r.NOfPredictPoints = 0;
    EXPECT_FALSE(r.mfIsFresh(seen));
}

TEST(EnemyPredict, FileRoundTripAndHostileFiles)
{
    CTempDir dir;
    std::string path = dir.mfPath() + "/7.xfile";
    CIdealXData_EnemyPredict r;
    r.ExDataName = "EnemyPredict";
    TwoPoints(r);
    ASSERT_TRUE(r.mfSave(path.c_str()));
    const std::string text = Slurp(path);
    EXPECT_EQ(text.rfind("EnemyPredict\n10.000000\n0.000000 0.000000 0.000000\n2\n11.000000   100.000000 0", 0), 0u);
    CIdealXData_EnemyPredict back;
    back.mfLoad(path.c_str());
    EXPECT_EQ(back.NOfPredictPoints, 2);
    EXPECT_EQ(back.StartTime, 10);
    EXPECT_EQ(back.PredictPoi[1][1], 200);

    struct { const char* what; std::string from, to; int points; float start; } cases[] = {
        { "count past 32", "\n2\n", "\n40\n", 0, 10 },
        { "negative count", "\n2\n", "\n-1\n", 0, 10 },
        { "not a number", "11.000000   100.000000", "nan   100.000000", 0, 10 },
        { "infinite start", "10.000000\n", "inf\n", 2, 99 },   // nothing read: kept as it was
        { "another record", "EnemyPredict\n", "ASS_TeamInfo\n", 2, 99 },
    };
    for (auto& c : cases) {
        std::string bad = text;
        size_t at = bad.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.what;
        bad.replace(at, c.from.size(), c.to);
        Write(path, bad);
        CIdealXData_EnemyPredict x;
        TwoPoints(x);
        x.StartTime = 99;
        x.mfLoad(path.c_str());
        EXPECT_EQ(x.NOfPredictPoints, c.points) << c.what;
        EXPECT_EQ(x.StartTime, c.start) << c.what;
    }
    CIdealXData_EnemyPredict none;
    none.mfLoad((dir.mfPath() + "/missing.xfile").c_str());
    EXPECT_EQ(none.NOfPredictPoints, 0);
}

TEST(EnemyPredict, PointLimitBySkill)
{
    struct { int skill, points; } cases[] = { { 0, 1 }, { 1, 2 }, { 4, 8 }, { 9, 31 }, { 12, 32 } };
    for (auto& c : cases)
        EXPECT_EQ(PredictPointLimit(c.skill), c.points) << c.skill;
}

// A corridor along x with a side room off its middle, as a map file.
class EnemyPredictWalk : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        static bool tables = false;
        if (!tables)
            InitSqrtTables(), tables = true;
        gReferenceMap.mfReset();
        ASSERT_TRUE(mfLoadLevel("box"));
        std::string text = "{\n\"classname\" \"worldspawn\"\n\"initMaxClients\" \"" +
                           std::to_string(gServer.mnMaxClients) + "\"\n}\n";
        // Corridor points 0..5 at x -200..200 step 80; the room 6, 7 north of point 2.
        const float at[8][2] = { { -200, 0 }, { -120, 0 }, { -40, 0 }, { 40, 0 },
                                 { 120, 0 },  { 200, 0 },  { -40, 110 }, { -40, 190 } };
        const char* links[8] = { "1", "0 2", "1 3 6", "2 4", "3 5", "4", "2 7", "6" };
        for (int i = 0; i < 8; i++) {
            char block[512];
            int n = 1;
            for (const char* c = links[i]; *c; c++)
                n += *c == ' ';
            snprintf(block, sizeof block,
                     "{\n\"classname\" \"refpoint\"\n\"origin\" \"%.1f %.1f 31.0\"\n\"num\" \"%i\"\n"
                     "\"poitype\" \"6\"\n\"radius\" \"40.0\"\n\"nofneis\" \"%i\"\n\"referenceneis\" \"%s\"\n"
                     "\"nofenvpoi\" \"1\"\n\"environmentpoints0\" \"%.0f %.0f 30\"\n}\n",
                     at[i][0], at[i][1], i, n, links[i], at[i][0], at[i][1]);
            text += block;
        }
        ASSERT_TRUE(gReferenceMap.mfSpawnMapUnitsFromDictionary(text.c_str()));
        ASSERT_EQ(gReferenceMap.mnPoints, 8);
    }
    void TearDown() override
    {
        gReferenceMap.mfReset();
        LevelTest::TearDown();
    }
};

// Seen running east along the corridor at its west end: the prediction
// runs east along it, point after point, not into the side room.
TEST_F(EnemyPredictWalk, RunsOnAlongTheCorridor)
{
    SEnemySighting seen = {};
    seen.position[0] = -130, seen.position[2] = 1;
    seen.velocity[0] = 300;
    for (int i = 0; i < 3; i++)
        seen.earlier[i][0] = -220.0f - 30 * i, seen.earlier[i][2] = 1;
    seen.time = 20;
    for (int trial = 0; trial < 8; trial++) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        CIdealXData_EnemyPredict r;
        int n = r.mfPredict(seen, gReferenceMap.mpPoints[1], 9);
        ASSERT_GE(n, 2);
        EXPECT_LE(n, 31);
        EXPECT_EQ(r.StartTime, 20);
        EXPECT_EQ(r.StartPoi[0], -130);
        float lastX = -130, lastT = 20;
        for (int i = 0; i < 2; i++) {
            EXPECT_GT(r.PredictPoi[i][0], lastX) << i;
            EXPECT_EQ(r.PredictPoi[i][1], 0) << i;
            EXPECT_EQ(r.PredictPoi[i][2], 0) << i;   // origin lowered by 31
            EXPECT_GT(r.PredictTime[i], lastT) << i;
            lastX = r.PredictPoi[i][0];
            lastT = r.PredictTime[i];
        }
        for (int i = 1; i < n; i++)
            EXPECT_GE(r.PredictTime[i], r.PredictTime[i - 1]) << i;
        // Where the walk expects the enemy a moment later, a sighting stands.
        float at[3];
        int index;
        r.mfEvaluate(r.PredictTime[0], at, &index);
        EXPECT_TRUE(r.mfStands(at, r.PredictTime[0]));
    }
    // The lowest skill walks 0.6 s at most: one point.
    CIdealXData_EnemyPredict low;
    EXPECT_LE(low.mfPredict(seen, gReferenceMap.mpPoints[1], 0), 1);
    CIdealXData_EnemyPredict none;
    EXPECT_EQ(none.mfPredict(seen, nullptr, 9), 0);
}

// Every point of the corridor under one teleporter: each step takes no time,
// yet the walk ends (it used to run on for ever within one server frame).
TEST_F(EnemyPredictWalk, EndsAmongPointsUnderATeleporter)
{
    CSObject* teleporter = gServer.mfSpawnObjectByName("misc_teleporter");
    ASSERT_NE(teleporter, nullptr);
    ASSERT_EQ(teleporter->ObjectType, 72);
    for (int i = 0; i < gReferenceMap.mnPoints; i++) {
        CReferenceMapPoint* p = gReferenceMap.mpPoints[i];
        p->Triggers[0].mfSet(teleporter);
        p->ntriggers = 1;
    }
    SEnemySighting seen = {};
    seen.position[0] = -130, seen.position[2] = 1;
    seen.velocity[0] = 300;
    seen.time = 20;
    CIdealXData_EnemyPredict r;
    int n = r.mfPredict(seen, gReferenceMap.mpPoints[1], 9);
    EXPECT_LE(n, 31);
    for (int i = 0; i < gReferenceMap.mnPoints; i++)
        gReferenceMap.mpPoints[i]->ntriggers = 0;
    G_FreeObject(teleporter);
}
