// The reference map over generated levels: the column sweep and its walk
// test, the points' shape, the build variables, point location and whole
// builds of the sample arena.
#include <cmath>
#include <vector>
#include "LevelFixture.h"
#include "RefMapPicture.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/MathLib.h"
#include "Shared/Basic/Random.h"

class RefMapLevel : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        static bool tables = false;
        if (!tables)
            InitSqrtTables(), tables = true;
        gReferenceMap.mfReset();
    }
    void TearDown() override
    {
        gReferenceMap.mfReset();
        LevelTest::TearDown();
    }
    CSObject* World() { return gServer.mpObjects[0]; }
    // The level bound and spawned, with the world object's box the level's, as the server's spawn leaves it.
    bool Load(const char* name)
    {
        if (!mfLoadLevel(name) || !gWorld.mcpModel || !World())
            return false;
        for (int i = 0; i < 3; i++) {
            World()->mins[i] = gWorld.mcpModel->mMins[i];
            World()->maxs[i] = gWorld.mcpModel->mMaxs[i];
        }
        return true;
    }
    int Count() { return gReferenceMap.mnPoints; }
    CReferenceMapPoint* Point(int i) { return gReferenceMap.mpPoints[i]; }
};

TEST_F(RefMapLevel, ColumnSweepPlacesGroundPoints)
{
    ASSERT_TRUE(Load("rmap_sweep"));
    // A column that never meets the inside of the level is the outside one
    // (-3). The ramp's column keeps to the ramp.
    struct { const char* what; float x, y, size; int result, points; } cases[] = {
        { "flat room", -1440, 0, 192, 0, 1 },
        { "40-high ledge", -1056, 0, 192, 0, 2 },
        { "thin wall", -672, 0, 192, 0, 2 },
        { "18 step", -288, 0, 192, 0, 1 },
        { "19 step", 96, 0, 192, 0, 2 },
        { "hurting half", 480, 0, 192, 0, 2 },
        { "60 degree ramp", 864, 0, 20, 0, 0 },
        { "outside the level", 0, 560, 192, -3, 0 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        gReferenceMap.mfReset();
        EXPECT_EQ(gReferenceMap.mfTraceVert(World(), c.x, c.y, c.size, c.size), c.result);
        EXPECT_EQ(Count(), c.points);
    }
    // The flat floor's point stands 31 above it, on the column's centre.
    gReferenceMap.mfReset();
    gReferenceMap.mfTraceVert(World(), -1440, 0, 192, 192);
    ASSERT_EQ(Count(), 1);
    EXPECT_NEAR(Point(0)->origin[2], 31, 0.1f);
    EXPECT_NEAR(Point(0)->origin[0], -1440, 0.1f);
    // On the 18 step the box fits over the samples' mean only 18 higher.
    gReferenceMap.mfReset();
    gReferenceMap.mfTraceVert(World(), -288, 0, 192, 192);
    ASSERT_EQ(Count(), 1);
    EXPECT_NEAR(Point(0)->origin[2], (2 * 30 + 3 * 48) / 5.0f + 18, 0.2f);
    // Samples under the hurting volume keep to their own point.
    gReferenceMap.mfReset();
    gReferenceMap.mfTraceVert(World(), 480, 0, 192, 192);
    ASSERT_EQ(Count(), 2);
    EXPECT_NE(Point(0)->ntriggers, Point(1)->ntriggers);
    EXPECT_EQ((Point(0)->cont_flags | Point(1)->cont_flags) & RMP_HURT, RMP_HURT);
}

TEST_F(RefMapLevel, AddPointRefusesDuplicatesOnTheSameGround)
{
    float a[3] = { 10, 20, 31 }, b[3] = { 10.03f, 19.97f, 31.03f }, c[3] = { 10.05f, 20, 31 };
    EXPECT_EQ(gReferenceMap.mfAddPoint(a, nullptr, nullptr, RMP_GROUND, nullptr), 0);
    EXPECT_EQ(gReferenceMap.mfAddPoint(b, nullptr, nullptr, RMP_GROUND, nullptr), -2);
    EXPECT_EQ(gReferenceMap.mfAddPoint(c, nullptr, nullptr, RMP_GROUND, nullptr), 0);
    CSObject* plat = mfSpawn("func_plat");
    EXPECT_EQ(gReferenceMap.mfAddPoint(b, nullptr, plat, RMP_GROUND, nullptr), 0);
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(Point(2)->num, 2);
    EXPECT_EQ(Point(2)->mfGround(), plat);
}

TEST_F(RefMapLevel, WalkAndFloorTests)
{
    ASSERT_TRUE(Load("rmap_sweep"));
    struct { const char* what; float a[3], b[3]; bool walk; } walks[] = {
        { "flat", { -1500, -60, 31 }, { -1380, 60, 31 }, true },
        { "18 step", { -288, -60, 31 }, { -288, 60, 49 }, true },
        { "19 step", { 96, -60, 31 }, { 96, 60, 50 }, false },
        { "40 ledge down", { -1056, 20, 71 }, { -1056, -100, 31 }, false },
        { "40 ledge up", { -1056, -60, 31 }, { -1056, 60, 71 }, false },
        { "through a wall", { -720, 0, 31 }, { -620, 0, 31 }, false },
    };
    for (auto& w : walks)
        EXPECT_EQ(StepTrace(w.a, w.b, false, false), w.walk) << w.what;

    struct { const char* what; float p[3]; bool floor; float z; } floors[] = {
        { "flat", { -1440, 0, 150 }, true, 30 },
        { "60 degree ramp", { 864, 0, 150 }, false, 150 },
        { "pit", { 1632, -80, 150 }, true, -98 },
    };
    for (auto& f : floors) {
        SCOPED_TRACE(f.what);
        STrace t;
        float p[3] = { f.p[0], f.p[1], f.p[2] };
        float z = FindBottom(World(), p, &t, -1000);
        EXPECT_EQ(!t.startsolid, f.floor);
        EXPECT_NEAR(z, f.z, 0.5f);
    }
    float inside[3] = { -672, 0, 100 }, open[3] = { -1440, 0, 31 };
    EXPECT_TRUE(HardSolidTest(inside, World(), gRefMapBoxMins, gRefMapBoxMaxs));
    EXPECT_FALSE(HardSolidTest(open, World(), gRefMapBoxMins, gRefMapBoxMaxs));
}

TEST_F(RefMapLevel, PointGeometry)
{
    ASSERT_TRUE(Load("rmap_sweep"));
    SRefMapBuild build;
    // An open square: at most 256 positions, each with a close one left.
    float at[3] = { -1440, 0, 31 };
    CReferenceMapPoint flat(at);
    flat.mfMakeEnvPoints(&build);
    ASSERT_GT(flat.nofenvpoi, 2);
    EXPECT_LE(flat.nofenvpoi, 256);
    for (int i = 0; i < flat.nofenvpoi; i++) {
        bool close = false;
        for (int j = 0; j < flat.nofenvpoi && !close; j++) {
            float dx = flat.environmentpoints[i][0] - flat.environmentpoints[j][0];
            float dy = flat.environmentpoints[i][1] - flat.environmentpoints[j][1];
            close = j != i && dx * dx + dy * dy <= 576;
        }
        EXPECT_TRUE(close) << i;
        EXPECT_NEAR(flat.environmentpoints[i][2], 30, 0.5f);
    }
    flat.mfComputeShape();
    EXPECT_GT(flat.radius, 100);
    EXPECT_NEAR(flat.maxz_off, -1, 0.5f);

    // Every column fails: the origin is the one position.
    float buried[3] = { -1440, 0, -16 };
    CReferenceMapPoint none(buried);
    none.mfMakeEnvPoints(&build);
    ASSERT_EQ(none.nofenvpoi, 1);
    EXPECT_EQ(none.environmentpoints[0][2], -16);

    // A position over the pit's edge drops toward -y.
    float edge[3] = { 1632, 40, 31 }, q[3] = { 1632, -14, 30.1f };
    CReferenceMapPoint pit(edge);
    pit.mfAddEnvPoint(q, 0);
    EXPECT_EQ(ClassifySupport(q), 8);
    pit.mfSetEnvFlags(&build);
    EXPECT_EQ(pit.envpoiflags[0], ENV_EDGE | ENV_DROP | 192);
    EXPECT_EQ(pit.hasabreakaway, 1);
    float solid[3] = { 1632, 40, 4 };
    pit.mfAddEnvPoint(solid, 0);
    pit.mfSetBlockedFlags();
    EXPECT_FALSE(pit.envpoiflags[0] & ENV_BLOCKED);
    EXPECT_TRUE(pit.envpoiflags[1] & ENV_BLOCKED);

    // Two positions 100 apart: the centre between them, radius 50.
    CReferenceMapPoint two(at);
    float p1[3] = { 0, 0, 30 }, p2[3] = { 60, 80, 40 };
    two.mfAddEnvPoint(p1, 0);
    two.mfAddEnvPoint(p2, 0);
    two.mfComputeShape();
    EXPECT_FLOAT_EQ(two.radius, 50);
    EXPECT_FLOAT_EQ(two.centr[0], 30);
    EXPECT_FLOAT_EQ(two.centr[1], 40);
    EXPECT_FLOAT_EQ(two.centr[2], 35);
}

TEST_F(RefMapLevel, ContainmentAndDistance)
{
    float at[3] = { 0, 0, 30 };
    CReferenceMapPoint p(at);
    float env[3] = { 20, 0, 10 };
    p.mfAddEnvPoint(env, 0);
    p.radius = 40;
    struct { float pos[3]; bool in, near; } cases[] = {
        { { 10, 10, 40 }, true, true },     // centre test
        { { 0, 34, 40 }, true, false },     // only the wider centre of the plain test
        { { 0, 0, 50 }, true, true },       // 20 up: not the centre, but over the position 20 lower
        { { 0, 0, 120 }, false, false },    // 110 above the position
        { { 200, 0, 30 }, false, false },   // beyond the radius
    };
    for (auto& c : cases) {
        int idx = -1;
        EXPECT_EQ(p.mfContainsPosition(c.pos, &idx), c.in) << c.pos[0] << " " << c.pos[2];
        idx = -1;
        EXPECT_EQ(p.mfContainsPositionNear(c.pos, &idx), c.near) << c.pos[0] << " " << c.pos[2];
    }
    // A swimmer up to 100 above the surface still belongs to a point in water.
    p.hasawater = 1;
    p.waterlevel = 60;
    float swim[3] = { 0, 0, 150 };
    EXPECT_TRUE(p.mfContainsPosition(swim, nullptr));
    // A ladder toward +x: 5 away from the ladder is out, 3 away weighs 6.6.
    CReferenceMapPoint l(at);
    l.poitype = RMP_LADDER;
    l.ladder_dir[0] = 1;
    l.radius = 40;
    float le[3] = { 30, 0, 100 };
    l.mfAddEnvPoint(le, 0);
    float away5[3] = { 25, 0, 100 }, away3[3] = { 27, 0, 100 };
    EXPECT_FALSE(l.mfContainsPosition(away5, nullptr));
    EXPECT_TRUE(l.mfContainsPosition(away3, nullptr));
    float far[3] = { 0, 0, -200 };
    EXPECT_EQ(p.mfDistanceTo(far, 1000), 1000);
    float below[3] = { 0, 0, 20 };
    p.hasawater = 0;
    EXPECT_NEAR(p.mfDistanceTo(below, 1000), 15, 0.01f);
}

TEST_F(RefMapLevel, BuildVariablesRelinkOnlyWhenChanged)
{
    float at[3] = { 0, 0, 31 };
    gReferenceMap.mfAddPoint(at, nullptr, nullptr, RMP_GROUND, nullptr);
    for (SRefMapBuildVar* v = gRefMapBuildVars; v->name; v++)
        v->used = GetVariableValue(v->name);
    const char* line = "  -vars changed-\npartial recalculation Reference Map\n";
    auto lines = [&] {
        int n = 0;
        for (auto& p : mSys.mPrinted)
            n += p.level == 5 && p.text == line;
        return n;
    };
    float g = GetVariableValue("sv_gravity");
    SetVariableValue("sv_gravity", g + 0.0005f);
    gReferenceMap.mfCheckBuildVars();
    EXPECT_EQ(lines(), 0);
    SetVariableValue("sv_gravity", g + 0.002f);
    gReferenceMap.mfCheckBuildVars();
    EXPECT_EQ(lines(), 1);
    gReferenceMap.mfCheckBuildVars();
    EXPECT_EQ(lines(), 1);
    SetVariableValue("sv_gravity", g);
    gReferenceMap.mfReset();
    gReferenceMap.mfCheckBuildVars();   // no points: nothing to check
    EXPECT_EQ(lines(), 1);
}

TEST_F(RefMapLevel, ArenaBuildLocationAndDeterminism)
{
    ASSERT_TRUE(Load("arena_dm"));
    CSObject* door = mfFind("func_door");
    ASSERT_NE(door, nullptr);
    int doorSolid = door->solid;
    NSRand(5);
    int expect = NRand();
    NSRand(5);
    gReferenceMap.mfBuildMap();
    EXPECT_EQ(NRand(), expect);   // the game's sequence is untouched
    EXPECT_EQ(door->solid, doorSolid);
    EXPECT_FALSE(gReferenceMap.mfIsLoaded());
    ASSERT_GT(Count(), 50);
    EXPECT_TRUE(mSys.mfSaid(5, "Ref_Map.mfCreateRefPoints... \n"));
    std::vector<std::vector<float>> first;
    for (int i = 0; i < Count(); i++)
        first.push_back({ Point(i)->origin[0], Point(i)->origin[1], Point(i)->origin[2] });

    // Location: the hint, then the grid, the ring search and the fallbacks.
    CReferenceMapPoint* p = Point(Count() / 2);
    float on[3] = { p->origin[0] + 4, p->origin[1] - 4, p->origin[2] };
    int env = -1;
    EXPECT_EQ(gReferenceMap.mfGetPointForPosition(on, p, nullptr, &env, 0), p);
    EXPECT_EQ(gReferenceMap.mfGetPointForPosition(on, nullptr, nullptr, &env, 0), p);
    EXPECT_EQ(gReferenceMap.mfFindPointInGrid(on), p);
    EXPECT_EQ(gReferenceMap.mfGetPointForPosition(on, nullptr, nullptr, &env, 1), p);   // no ladder: the ground point
    CSObject* wall = mfSpawn("func_wall");
    wall->ObjectType = OT_FUNC_WALL;
    EXPECT_EQ(gReferenceMap.mfGetPointForPosition(on, nullptr, wall, &env, 0), p);
    float outside[3] = { 9000, -9000, 0 };
    CReferenceMapPoint* nearest = gReferenceMap.mfGetPointForPosition(outside, nullptr, nullptr, &env, 0);
    ASSERT_NE(nearest, nullptr);
    float best = 1e30f;
    for (int i = 0; i < Count(); i++)
        best = std::min(best, Point(i)->mfDistanceTo(outside, 1e9f));
    EXPECT_FLOAT_EQ(nearest->mfDistanceTo(outside, 1e9f), best);
    float above[3] = { p->origin[0], p->origin[1], p->origin[2] + 150 };
    CReferenceMapPoint* up = gReferenceMap.mfGetPointForPosition(above, p, nullptr, &env, 0);
    ASSERT_NE(up, nullptr);
    EXPECT_LE(up->mfDistanceTo(above, 1e9f), p->mfDistanceTo(above, 1e9f));

    // A second build gives the same points.
    gReferenceMap.mfBuildMap();
    ASSERT_EQ(Count(), (int)first.size());
    for (int i = 0; i < Count(); i++)
        EXPECT_EQ(first[i], (std::vector<float>{ Point(i)->origin[0], Point(i)->origin[1], Point(i)->origin[2] }))
            << i;
}

TEST_F(RefMapLevel, ArenaPoolWaterLevel)
{
    ASSERT_TRUE(Load("arena_dm"));
    float at[3] = { -256, -900, -97 };
    CReferenceMapPoint p(at);
    memcpy(p.averagepoi, at, sizeof at);
    p.mfComputeWater();
    EXPECT_NEAR(p.waterlevel, -16, 1);
    EXPECT_EQ(p.freewatersurface, 1);
}

// The gym's deep pool has a shelf 16 under water (x 384..448) beside its
// deep part. A step down from the floor, it belongs to the floor's point:
// a body standing on it, 30 above the shelf, lies in that point's area, dry
// and with shelf positions. The feet, below the surface, count as level with
// the surface for points in water, and the deep water's points take them.
TEST_F(RefMapLevel, TheDeepPoolsShelfBelongsToTheFloorsPoint)
{
    ASSERT_TRUE(Load("gym"));
    gReferenceMap.mfBuildMap();
    const float standing[3] = { 416, -830, -16 + 30 }, feet[3] = { 416, -830, -16 };
    CReferenceMapPoint* p = gReferenceMap.mfFindPointInGrid(standing);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->hasawater);
    int env = -1;
    EXPECT_TRUE(p->mfContainsPosition(standing, &env));
    int onShelf = 0;
    for (int e = 0; e < p->nofenvpoi; e++) {
        const float* q = p->environmentpoints[e];
        onShelf += fabsf(q[0] - standing[0]) <= 32 && fabsf(q[1] - standing[1]) <= 32 && fabsf(q[2] - standing[2]) < 1;
    }
    EXPECT_GT(onShelf, 0);
    CReferenceMapPoint* q = gReferenceMap.mfFindPointInGrid(feet);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->hasawater);
    EXPECT_LT(q->origin[2], -64);
}

TEST_F(RefMapLevel, ResetDropsEveryReferenceToThePoints)
{
    float at[3] = { 0, 0, 31 };
    gReferenceMap.mfAddPoint(at, nullptr, nullptr, RMP_GROUND, nullptr);
    CSObject* o = mfSpawn();
    o->CurPoint = Point(0);
    static int hooks = 0;
    AddReferenceMapResetHook([] { hooks++; });
    int before = hooks;
    gReferenceMap.mfReset();
    EXPECT_EQ(o->CurPoint, nullptr);
    EXPECT_EQ(hooks, before + 1);
    EXPECT_EQ(Count(), 0);
}

TEST_F(RefMapLevel, CarriedPointOutlivesItsCarrier)
{
    CSObject* plat = mfSpawn("func_plat");
    plat->ObjectType = OT_PLAT;
    plat->origin[2] = 100;
    float at[3] = { 0, 0, 131 };
    ASSERT_EQ(gReferenceMap.mfAddPoint(at, nullptr, plat, RMP_GROUND, nullptr), 0);
    CReferenceMapPoint* p = Point(0);
    EXPECT_TRUE(plat->bCarriesRecords);
    EXPECT_FALSE(plat->carriedRecords.mfIsEmpty());
    EXPECT_FLOAT_EQ(p->cargo_origin[2], 31);
    int slot = plat->s.Id;
    G_FreeObject(plat);
    delete gServer.mpObjects[slot];
    gServer.mpObjects[slot] = nullptr;
    EXPECT_TRUE(p->CarriedRecord.link.mfIsEmpty());
    EXPECT_EQ(p->mfGround(), nullptr);
    gReferenceMap.mfReset();   // unlinks nothing freed
}

TEST_F(RefMapLevel, SampleLevelsBuildStandingPoints)
{
    // Every point stands where the box is free, floor below, in the level;
    // each build leaves its picture beside the tests.
    for (const char* level : { "box", "gym", "arena_dm" }) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(Load(level));
        gReferenceMap.mfBuildMap();
        EXPECT_GT(Count(), 0);
        int standing = 0;
        for (int i = 0; i < Count(); i++) {
            CReferenceMapPoint* p = Point(i);
            EXPECT_EQ(p->num, i);
            float down[3] = { p->origin[0], p->origin[1], p->origin[2] - 2 };
            STrace t = gServer.mWorld.mfTrace(p->origin, gRefMapBoxMins, gRefMapBoxMaxs, down, nullptr,
                                               MASK_PLAYERSOLID, 0);
            standing += !t.startsolid && t.fraction < 1;
        }
        EXPECT_GT(standing, Count() * 3 / 4);
        EXPECT_TRUE(WriteRefMapPicture(gReferenceMap, std::string(level) + "_rmap.png"));
        gReferenceMap.mfReset();
    }
}

TEST_F(RefMapLevel, GridWithoutStaticPointsIsOneCell)
{
    CSObject* plat = mfSpawn("func_plat");
    float at[3] = { -500, -700, 31 };
    gReferenceMap.mfAddPoint(at, nullptr, plat, RMP_GROUND, nullptr);
    gReferenceMap.mfBuildGrid();
    EXPECT_EQ(gReferenceMap.mnGridWidth, 1);
    EXPECT_EQ(gReferenceMap.mnGridHeight, 1);
    EXPECT_EQ(gReferenceMap.mfGridCellIndex(at), 0);
    EXPECT_EQ(gReferenceMap.mpEntityPoints, Point(0));
    EXPECT_EQ(gReferenceMap.mfFindPointInGrid(at), Point(0));
    int env = -1;
    EXPECT_EQ(gReferenceMap.mfGetPointForPosition(at, nullptr, plat, &env, 0), Point(0));
}
