// The links of a built map: neighbours chosen, tested and made mutual,
// clusters grown over them, and the points moved into their areas.
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>
#include "LevelFixture.h"
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"
#include "Engine/Server/Game/GameObjects/Triggers.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPointCluster.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/MathLib.h"

class RefMapLinks : public LevelTest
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
    bool Build(const char* name)
    {
        if (!mfLoadLevel(name) || !gWorld.mcpModel || !gServer.mpObjects[0])
            return false;
        for (int i = 0; i < 3; i++) {
            gServer.mpObjects[0]->mins[i] = gWorld.mcpModel->mMins[i];
            gServer.mpObjects[0]->maxs[i] = gWorld.mcpModel->mMaxs[i];
        }
        gReferenceMap.mfBuildMap();
        return gReferenceMap.mnPoints > 0;
    }
    static float Dist(const float* a, const float* b)
    {
        float d[3] = { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
        return sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    // The points reached from p over neighbour links.
    static std::set<CReferenceMapPoint*> Component(CReferenceMapPoint* p)
    {
        std::set<CReferenceMapPoint*> seen = { p };
        std::vector<CReferenceMapPoint*> todo = { p };
        while (!todo.empty()) {
            CReferenceMapPoint* q = todo.back();
            todo.pop_back();
            for (int k = 0; k < q->nofneis; k++)
                if (seen.insert(q->referenceneis[k]).second)
                    todo.push_back(q->referenceneis[k]);
        }
        return seen;
    }
    CReferenceMapPoint* Nearest(float x, float y, float z)
    {
        float at[3] = { x, y, z };
        CReferenceMapPoint* best = nullptr;
        for (int i = 0; i < gReferenceMap.mnPoints; i++) {
            CReferenceMapPoint* p = gReferenceMap.mpPoints[i];
            if (!p->mfGround() && (!best || Dist(p->origin, at) < Dist(best->origin, at)))
                best = p;
        }
        return best;
    }
};

TEST_F(RefMapLinks, ArenaNeighboursClustersAndAreas)
{
    ASSERT_TRUE(Build("arena_dm"));
    CReferenceMap& m = gReferenceMap;
    int mutualMissing = 0;
    for (int i = 0; i < m.mnPoints; i++) {
        CReferenceMapPoint* p = m.mpPoints[i];
        SCOPED_TRACE(testing::Message() << "point " << i);
        EXPECT_EQ(p->num, i);
        ASSERT_GT(p->nofenvpoi, 0);
        // Teleports, exits and pads lead where they throw (tested on their own).
        for (int k = 0; k < p->nofneis && !p->mfIsSpecial(); k++) {
            CReferenceMapPoint* q = p->referenceneis[k];
            ASSERT_NE(q, nullptr);
            EXPECT_NE(q, p);
            EXPECT_EQ(q->mfGround(), p->mfGround());
            // The areas touch, and a walk joins the two.
            EXPECT_TRUE(EnvPointsTouch(p, q, false, -1)) << "to " << q->num;
            // A teleport point leads only to its destination: the links into
            // it are one way.
            if (!q->mfHasNeighbour(p) && q->nofneis < RMP_MAX_NEIS && !q->mfIsSpecial()) {
                ADD_FAILURE() << "no link back from " << q->num << " to " << i;
                mutualMissing++;
            }
        }
        // The point stands inside its own area.
        EXPECT_TRUE(p->mfContainsPosition(p->origin, nullptr));
    }
    EXPECT_EQ(mutualMissing, 0);
    for (int c = 0; c < m.mnClusters; c++) {
        CReferenceMapPointCluster* cl = m.mpClusters[c];
        SCOPED_TRACE(testing::Message() << "cluster " << c);
        EXPECT_EQ(cl->num, c);
        ASSERT_GT(cl->nofpoints, 0);
        EXPECT_LE(cl->nofpoints, 16);
        for (int i = 0; i < cl->nofpoints; i++) {
            EXPECT_EQ(cl->points[i]->Cluster, cl);
            EXPECT_EQ(cl->points[i]->mfGround(), cl->points[0]->mfGround());
            EXPECT_LE(Dist(cl->points[i]->origin, cl->points[0]->origin), 512);
        }
    }
    // The hall floor, north room and each base hang together.
    CReferenceMapPoint* hall = Nearest(-300, -300, 31);
    CReferenceMapPoint* hall2 = Nearest(300, 300, 31);
    ASSERT_NE(hall, nullptr);
    EXPECT_TRUE(Component(hall).count(hall2));
    CReferenceMapPoint* blue = Nearest(-1280, 0, 31);
    EXPECT_TRUE(Component(blue).count(Nearest(-1100, 200, 31)));
    EXPECT_TRUE(mSys.mfSaid(5, "MakeEnvironmentPoints... \n"));
}

TEST_F(RefMapLinks, DeadlyPointsStayAlone)
{
    ASSERT_TRUE(Build("rmap_sweep"));
    int deadly = 0;
    for (int i = 0; i < gReferenceMap.mnPoints; i++) {
        CReferenceMapPoint* p = gReferenceMap.mpPoints[i];
        if (!(p->cont_flags & RMP_HURT))
            continue;
        deadly++;
        EXPECT_EQ(p->nofneis, 0) << i;
        EXPECT_EQ(p->Cluster, nullptr) << i;
        for (int j = 0; j < gReferenceMap.mnPoints; j++)
            EXPECT_FALSE(gReferenceMap.mpPoints[j]->mfHasNeighbour(p));
    }
    EXPECT_GT(deadly, 0);
}

class RefMapGraph : public LevelTest
{
protected:
    std::vector<CReferenceMapPoint*> mAdded;
    void TearDown() override
    {
        gReferenceMap.mfReset();
        LevelTest::TearDown();
    }
    CReferenceMapPoint* Add(float x, float y, float z = 31, CSObject* ground = nullptr)
    {
        float at[3] = { x, y, z };
        EXPECT_EQ(gReferenceMap.mfAddPoint(at, nullptr, ground, RMP_GROUND, nullptr), 0);
        return gReferenceMap.mpPoints[gReferenceMap.mnPoints - 1];
    }
};

TEST_F(RefMapGraph, NeighbourChoiceAndMutualLinks)
{
    CReferenceMapPoint* a = Add(0, 0);
    CReferenceMapPoint* near = Add(200, 0);
    Add(300, 0, 31);           // more than 288 on one axis
    Add(0, 0, 400);            // too high
    CSObject* plat = mfSpawn("func_plat");
    Add(50, 0, 31, plat);      // other ground
    gReferenceMap.mfSelectNeighbours(0);
    ASSERT_EQ(a->nofneis, 1);
    EXPECT_EQ(a->referenceneis[0], near);
    EXPECT_FLOAT_EQ(a->NeighbourReach, 40000);
    // A full list takes no reverse link; the link stays one-way.
    for (int k = 0; k < RMP_MAX_NEIS; k++)
        near->referenceneis[near->nofneis++] = a;   // the list is full
    near->nofneis = RMP_MAX_NEIS;
    CReferenceMapPoint* far = Add(250, 0);
    far->mfAddNeighbour(near);
    far->mfAddNeighbour(a);
    int before = near->nofneis;
    gReferenceMap.mfMakeLinksMutual();
    EXPECT_EQ(near->nofneis, before);
    EXPECT_TRUE(a->mfHasNeighbour(far));
    // A slot that gets a neighbour starts clear.
    bool keep[RMP_MAX_NEIS] = { false, true };
    a->NeiVisible[0] = 1;
    a->VisPair[1][0] = 7;
    a->mfCompactNeighbours(keep);
    EXPECT_EQ(a->VisPair[0][0], 7);
    EXPECT_EQ(a->VisPair[1][0], 0);
    EXPECT_EQ(a->NeiVisible[1], 0);
}

TEST_F(RefMapGraph, ClusterLimits)
{
    CReferenceMapPointCluster c;
    std::vector<CReferenceMapPoint*> pts;
    for (int i = 0; i < 17; i++)
        pts.push_back(Add((float)(i % 4) * 40, (float)(i / 4) * 40));
    EXPECT_TRUE(c.mfAddPoint(pts[0]));      // the first is always taken
    EXPECT_EQ(pts[0]->Cluster, &c);
    EXPECT_TRUE(c.mfAddPoint(pts[0]));      // already in
    EXPECT_EQ(c.nofpoints, 1);
    for (int i = 1; i < 16; i++)
        EXPECT_TRUE(c.mfAddPoint(pts[i])) << i;
    EXPECT_FALSE(c.mfAddPoint(pts[16]));    // a 17th
    EXPECT_EQ(c.mfRadiusWith(pts[16]), 1000000);
    CReferenceMapPointCluster d;
    d.mfAddPoint(pts[16]);
    CSObject* plat = mfSpawn("func_plat");
    EXPECT_FALSE(d.mfAddPoint(Add(0, 0, 31, plat)));   // another ground
    EXPECT_FALSE(d.mfAddPoint(Add(600, 0)));           // beyond 256 of the centre
    // Two members at one place: a centre there, no NaN.
    CReferenceMapPointCluster e;
    CReferenceMapPoint* twin = Add(0.5f, 0.5f, 31.5f);
    e.mfAddPoint(pts[0]);
    EXPECT_TRUE(e.mfAddPoint(twin));
    EXPECT_LT(e.mfRadiusWith(twin), 1);
    pts[0]->Cluster = nullptr;
}

TEST_F(RefMapGraph, GrowthStopsBeforeTheRadiusPasses256)
{
    // A row of points 100 apart, each linked to the next.
    std::vector<CReferenceMapPoint*> row;
    for (int i = 0; i < 8; i++) {
        row.push_back(Add(i * 100.0f, 0));
        if (i) {
            row[i - 1]->mfAddNeighbour(row[i]);
            row[i]->mfAddNeighbour(row[i - 1]);
        }
    }
    CReferenceMapPointCluster c;
    c.mfAddPoint(row[0]);
    c.mfGrow();
    ASSERT_GE(c.nofpoints, 2);
    EXPECT_LT(c.nofpoints, 8);
    float centre[3] = {};
    for (int i = 0; i < c.nofpoints; i++)
        centre[0] += c.points[i]->origin[0] / c.nofpoints;
    EXPECT_EQ(row[c.nofpoints]->Cluster, nullptr);
    for (auto* p : row)
        p->Cluster = nullptr;
}

TEST_F(RefMapLinks, LiftPointsLinkToTheFloorsAtEachStop)
{
    ASSERT_TRUE(Build("arena_dm"));
    auto* lift = static_cast<CS_MovedGeomModel_Object*>(mfFind("func_plat"));
    ASSERT_NE(lift, nullptr);
    std::vector<CReferenceMapPoint*> carried;
    for (int i = 0; i < gReferenceMap.mnPoints; i++)
        if (gReferenceMap.mpPoints[i]->mfGround() == lift)
            carried.push_back(gReferenceMap.mpPoints[i]);
    ASSERT_FALSE(carried.empty());
    float bottom[3], top[3];
    memcpy(bottom, lift->origin, sizeof bottom);
    memcpy(top, lift->moveinfo.start_origin, sizeof top);
    ASSERT_GT(top[2], bottom[2] + 100);
    // At rest below, then above, then below again: two frames each.
    struct { const float* at; int state; } stops[] = {
        { bottom, MOVE_STATE_BOTTOM }, { top, MOVE_STATE_TOP }, { bottom, MOVE_STATE_BOTTOM } };
    for (auto& s : stops) {
        lift->mfSetOrigin(s.at);
        lift->mfLink();
        lift->moveinfo.state = s.state;
        gReferenceMap.mfUpdateCarriedPoints(lift);
    }
    int linked[2] = {};
    for (CReferenceMapPoint* p : carried) {
        SCOPED_TRACE(testing::Message() << "point " << p->num);
        ASSERT_EQ(p->nmgmframes, 2);
        for (int f = 0; f < 2; f++) {
            const SMGMFrame& fr = p->mgmframes.mpData[f];
            EXPECT_EQ(fr.origin[2], f ? top[2] : bottom[2]);
            for (int k = 0; k < fr.count; k++) {
                CReferenceMapPoint* q = fr.points[k];
                EXPECT_EQ(q->mfGround(), nullptr);
                // Floor points below, balcony points above; each names the frame back.
                EXPECT_NEAR(q->origin[2], (f ? top[2] : bottom[2]) + p->cargo_origin[2], 40);
                bool back = false;
                for (int l = 0; l < q->nmgmlinks; l++)
                    back = back || (q->mgmlinks.mpData[l].point == p && q->mgmlinks.mpData[l].frame == f);
                EXPECT_TRUE(back);
                linked[f]++;
            }
        }
    }
    EXPECT_GT(linked[0], 0);
    EXPECT_GT(linked[1], 0);
    // A route from the floor by the lift to the balcony rides the lift.
    CReferenceMapPoint* from = carried[0]->mgmframes.mpData[0].points[0];
    CReferenceMapPoint* to = nullptr;
    for (CReferenceMapPoint* p : carried)
        if (p->mgmframes.mpData[1].count)
            to = p->mgmframes.mpData[1].points[0];
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    ASSERT_EQ(from->mfFindRoute(64, &to, 1), 1);
    bool rides = false;
    for (CReferenceMapPoint* p = to; p; p = p->PrevPoint)
        rides = rides || p->mfGround() == lift;
    EXPECT_TRUE(rides);
}

// Each point in a teleport leads only to the point at its destination, or
// to a new exit point there; items on the floor make no points of their own.
TEST_F(RefMapLinks, TeleportPointsLeadToTheirDestinations)
{
    ASSERT_TRUE(Build("arena_dm"));
    EXPECT_TRUE(mSys.mfSaid(5, "NItemPoints = 0...\n"));
    int teleports = 0, direct = 0;
    for (int i = 0; i < gReferenceMap.mnPoints; i++) {
        CReferenceMapPoint* p = gReferenceMap.mpPoints[i];
        EXPECT_NE(p->poitype, RMP_ITEM);
        CS_Teleport_Trigger_Object* tele = nullptr;
        for (int k = 0; k < p->ntriggers && !tele; k++)
            if (CSObject* t = p->Triggers[k].mfGet(); t && t->ObjectType == OT_TELEPORTER)
                tele = dynamic_cast<CS_Teleport_Trigger_Object*>(t);
        if (!tele)
            continue;
        teleports++;
        CSObject* dest = tele->mTargetRef.mfGet();
        ASSERT_NE(dest, nullptr);
        // The arena's destinations stand over the balcony: the teleport leads
        // to the balcony point there, or to an exit that drops onto the balcony.
        float D[3] = { dest->origin[0], dest->origin[1], dest->origin[2] + 30 };
        if (p->nofneis == 1) {
            CReferenceMapPoint* s = p->referenceneis[0];
            EXPECT_LT(hypotf(s->origin[0] - D[0], s->origin[1] - D[1]), s->radius + 0.01f) << i;
            EXPECT_GT(s->origin[2], D[2] - 256) << i;
            EXPECT_GT(s->origin[2], 200) << i;
            direct++;
            continue;
        }
        EXPECT_EQ(p->nofneis, 0) << i;
        CReferenceMapPoint* exit = nullptr;
        for (int j = 0; j < gReferenceMap.mnPoints; j++)
            if (gReferenceMap.mpPoints[j]->poitype == RMP_TELEPORT_EXIT &&
                Dist(gReferenceMap.mpPoints[j]->origin, D) < 0.05f)
                exit = gReferenceMap.mpPoints[j];
        ASSERT_NE(exit, nullptr) << i;
        ASSERT_GT(exit->nofneis, 0) << i;
        EXPECT_GT(exit->referenceneis[0]->origin[2], 200) << i;
    }
    EXPECT_GT(teleports, 0);
    EXPECT_GT(direct, 0);   // the blue one's destination lies within a balcony point
}

// Ladder points hang in front of each climbable face, sampled on the face,
// and join the floor below to the balcony above.
TEST_F(RefMapLinks, LadderPointsJoinTheFloorToTheBalcony)
{
    ASSERT_TRUE(Build("arena_dm"));
    std::vector<CReferenceMapPoint*> ladder;
    bool front = false, back = false;
    for (int i = 0; i < gReferenceMap.mnPoints; i++) {
        CReferenceMapPoint* p = gReferenceMap.mpPoints[i];
        if (p->poitype != RMP_LADDER)
            continue;
        SCOPED_TRACE(testing::Message() << "point " << i);
        ladder.push_back(p);
        // The brush stands at x -464..-400, y 368..384, z 0..192.
        EXPECT_GE(p->origin[0], -464 - 17 - 0.1f);
        EXPECT_LE(p->origin[0], -400 + 17 + 0.1f);
        EXPECT_LT(p->origin[2], 192 + 30);
        EXPECT_GT(p->nofenvpoi, 0);
        front |= p->ladder_dir[1] == 1 && fabsf(p->origin[1] - 352) < 1;
        back |= p->ladder_dir[1] == -1 && fabsf(p->origin[1] - 400) < 1;
    }
    EXPECT_TRUE(front);
    EXPECT_TRUE(back);
    // From a floor point by the ladder, over ladder points only, to the balcony.
    CReferenceMapPoint* floor = nullptr;
    CReferenceMapPoint* balcony = nullptr;
    for (CReferenceMapPoint* p : ladder)
        for (int k = 0; k < p->nofneis; k++) {
            CReferenceMapPoint* q = p->referenceneis[k];
            if (q->poitype != RMP_LADDER && q->origin[2] < 40)
                floor = q;
            if (q->poitype != RMP_LADDER && q->origin[2] > 200)
                balcony = q;
        }
    ASSERT_NE(floor, nullptr);
    ASSERT_NE(balcony, nullptr);
    std::set<CReferenceMapPoint*> seen = { floor };
    std::vector<CReferenceMapPoint*> todo = { floor };
    while (!todo.empty()) {
        CReferenceMapPoint* q = todo.back();
        todo.pop_back();
        for (int k = 0; k < q->nofneis; k++) {
            CReferenceMapPoint* n = q->referenceneis[k];
            if ((n->poitype == RMP_LADDER || n == balcony) && seen.insert(n).second)
                todo.push_back(n);
        }
    }
    EXPECT_TRUE(seen.count(balcony));
    ASSERT_EQ(floor->mfFindRoute(64, &balcony, 1), 1);
}

// A ladder 4 thick against a ledge: only the open long face gets points.
TEST_F(RefMapLinks, ThinLadderIsScannedOnItsLongSides)
{
    ASSERT_TRUE(Build("gym"));
    int onLadder = 0;
    for (int i = 0; i < gReferenceMap.mnPoints; i++) {
        CReferenceMapPoint* p = gReferenceMap.mpPoints[i];
        if (p->poitype != RMP_LADDER)
            continue;
        onLadder++;
        // Side 0 lies inside the ledge; sides 1 and 3 are too short to scan.
        EXPECT_EQ(p->ladder_dir[0], -1) << i;
        EXPECT_EQ(p->ladder_dir[1], 0) << i;
        EXPECT_NEAR(p->origin[0], -892 + 17, 2) << i;   // hanging against the face
        EXPECT_GT(p->nofenvpoi, 0) << i;
    }
    EXPECT_GT(onLadder, 0);
}
