// The navigation laboratory's map: the shaft's two ladders, the exit over
// the pit, the floating health, the train's stops and the deadly pit floor.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>
#include "LevelFixture.h"
#include "RefMapPicture.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/MathLib.h"

namespace
{
class RefMapNavlab : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        static bool tables = false;
        if (!tables)
            InitSqrtTables(), tables = true;
        gPlayerMove.mfRegisterVariables();
        gReferenceMap.mfReset();
        ASSERT_TRUE(mfLoadLevel("navlab"));
        ASSERT_NE(gWorld.mcpModel, nullptr);
        for (int i = 0; i < 3; i++) {
            gServer.mpObjects[0]->mins[i] = gWorld.mcpModel->mMins[i];
            gServer.mpObjects[0]->maxs[i] = gWorld.mcpModel->mMaxs[i];
        }
        gReferenceMap.mfBuildMap();
        ASSERT_GT(gReferenceMap.mnPoints, 0);
    }
    void TearDown() override
    {
        gReferenceMap.mfReset();
        LevelTest::TearDown();
    }
};
}   // namespace

// Each ladder of the shaft has its points, climbing from the floor; the two
// ladders face each other 56 apart, and no link joins them.
TEST_F(RefMapNavlab, ShaftLaddersStayApart)
{
    int west = 0, east = 0;
    for (int i = 0; i < gReferenceMap.mnPoints; i++) {
        CReferenceMapPoint* p = gReferenceMap.mpPoints[i];
        if (p->poitype != RMP_LADDER)
            continue;
        SCOPED_TRACE(testing::Message() << "ladder point " << i);
        west += p->ladder_dir[0] == -1;
        east += p->ladder_dir[0] == 1;
        bool floor = false;
        for (int k = 0; k < p->nofneis; k++) {
            CReferenceMapPoint* q = p->referenceneis[k];
            if (q->poitype == RMP_LADDER)
                EXPECT_EQ(q->ladder_dir[0], p->ladder_dir[0]) << "linked to " << q->num;
            floor = floor || q->poitype != RMP_LADDER;
        }
        // Only the lowest point of each ladder stands by the floor.
        if (p->origin[2] < 120)
            EXPECT_TRUE(floor);
    }
    EXPECT_GT(west, 0);
    EXPECT_GT(east, 0);
}

// The teleport's destination hangs over the pit: an exit point there drops
// onto the pit floor's north half, best first, never onto the deadly south;
// the deadly floor stays alone; the floating health gets a point of its own.
TEST_F(RefMapNavlab, PitExitDeadlyFloorAndFloatingHealth)
{
    const float D[3] = { 0, 256, 70 };
    CReferenceMapPoint* exit = nullptr;
    int deadly = 0, items = 0;
    for (int i = 0; i < gReferenceMap.mnPoints; i++) {
        CReferenceMapPoint* p = gReferenceMap.mpPoints[i];
        if (p->poitype == RMP_TELEPORT_EXIT && fabsf(p->origin[0] - D[0]) < 1 && fabsf(p->origin[1] - D[1]) < 1 &&
            fabsf(p->origin[2] - D[2]) < 1)
            exit = p;
        if (p->cont_flags & RMP_HURT) {
            deadly++;
            EXPECT_EQ(p->nofneis, 0) << i;
            EXPECT_EQ(p->Cluster, nullptr) << i;
        }
        if (p->poitype == RMP_ITEM) {
            items++;
            EXPECT_NEAR(p->origin[0], 560, 0.5f);
            EXPECT_NEAR(p->origin[1], -320, 0.5f);
            ASSERT_EQ(p->nofenvpoi, 1);
            EXPECT_EQ(p->envpoiflags[0], 3);
        }
    }
    EXPECT_GT(deadly, 0);
    EXPECT_EQ(items, 1);
    EXPECT_TRUE(mSys.mfSaid(5, "NItemPoints = 1...\n"));
    ASSERT_NE(exit, nullptr);
    ASSERT_GT(exit->nofneis, 1);
    for (int k = 0; k < exit->nofneis; k++) {
        CReferenceMapPoint* q = exit->referenceneis[k];
        EXPECT_LT(q->origin[2], -200) << k;
        EXPECT_GT(q->origin[1], 0) << k;
        EXPECT_FALSE(q->cont_flags & RMP_HURT) << k;
        if (k)
            EXPECT_GE(exit->referenceneis[k - 1]->PointCost, q->PointCost) << k;
    }
    // The teleport's point keeps no link of its own: the exit is the way on.
    for (int i = 0; i < gReferenceMap.mnPoints; i++)
        if (gReferenceMap.mpPoints[i]->cont_flags & RMP_TELEPORT)
            EXPECT_EQ(gReferenceMap.mpPoints[i]->nofneis, 0) << i;
}

// The train rests at each ledge: one frame per stop, each joining the
// ledge's points; coming back adds none, a stop elsewhere adds one.
TEST_F(RefMapNavlab, TrainStopsMakeOneFramePerStop)
{
    auto* train = static_cast<CS_MovedGeomModel_Object*>(mfFind("func_train"));
    ASSERT_NE(train, nullptr);
    std::vector<CReferenceMapPoint*> carried;
    for (int i = 0; i < gReferenceMap.mnPoints; i++)
        if (gReferenceMap.mpPoints[i]->mfGround() == train)
            carried.push_back(gReferenceMap.mpPoints[i]);
    ASSERT_FALSE(carried.empty());
    CReferenceMapPoint* p = carried[0];
    // Its positions cover the train's 128 x 128 top, each floor sampled once.
    float lo = 1e9f, hi = -1e9f;
    for (int e = 0; e < p->nofenvpoi; e++) {
        lo = std::min(lo, p->environmentpoints[e][0]);
        hi = std::max(hi, p->environmentpoints[e][0]);
        for (int f = 0; f < e; f++)
            EXPECT_FALSE(!memcmp(p->environmentpoints[e], p->environmentpoints[f], sizeof(float) * 3)) << e;
    }
    EXPECT_GT(hi - lo, 96);
    // The train left its first corner before the map was built: out to the
    // east ledge (640 at 160, then 3 s), back west, and east once more.
    mfRun(6.0f);
    EXPECT_EQ(p->nmgmframes, 1);
    mfRun(7.0f);
    EXPECT_EQ(p->nmgmframes, 2);
    mfRun(7.0f);
    EXPECT_EQ(p->nmgmframes, 2);
    ASSERT_EQ(p->nmgmframes, 2);
    for (int f = 0; f < 2; f++) {
        const SMGMFrame& fr = p->mgmframes.mpData[f];
        SCOPED_TRACE(testing::Message() << "frame " << f << " at " << fr.origin[0]);
        EXPECT_GT(fr.count, 0);
        bool westStop = fr.origin[0] < 320;
        for (int k = 0; k < fr.count; k++) {
            EXPECT_EQ(fr.points[k]->mfGround(), nullptr);
            EXPECT_EQ(fr.points[k]->origin[0] < 0, westStop) << fr.points[k]->num;
            EXPECT_NEAR(fr.points[k]->origin[2], 30, 2);
        }
    }
    // Held over the middle of the pit: a third place, a third frame.
    const float mid[3] = { 320, 0, 0 };
    train->mfSetOrigin(mid);
    train->mfLink();
    gReferenceMap.mfUpdateCarriedPoints(train);
    EXPECT_EQ(p->nmgmframes, 3);
}

// The door lift joins the ledge below to the gallery above: a search
// boards it only while it stands at the ledge (or comes down to it).
TEST_F(RefMapNavlab, RoutesBoardTheDoorLiftOnlyWhereItStands)
{
    auto* door = static_cast<CS_MovedGeomModel_Object*>(mfFind("func_door"));
    ASSERT_NE(door, nullptr);
    CReferenceMapPoint* rider = nullptr;
    for (int i = 0; i < gReferenceMap.mnPoints; i++)
        if (gReferenceMap.mpPoints[i]->mfGround() == door)
            rider = gReferenceMap.mpPoints[i];
    ASSERT_NE(rider, nullptr);
    float bottom[3], top[3];
    memcpy(bottom, door->moveinfo.start_origin, sizeof bottom);
    memcpy(top, door->moveinfo.end_origin, sizeof top);
    ASSERT_GT(top[2], bottom[2] + 100);
    struct { const float* at; int state; } stops[] = { { bottom, MOVE_STATE_BOTTOM }, { top, MOVE_STATE_TOP } };
    for (auto& s : stops) {
        door->mfSetOrigin(s.at);
        door->mfLink();
        door->moveinfo.state = s.state;
        gReferenceMap.mfUpdateCarriedPoints(door);
    }
    ASSERT_EQ(rider->nmgmframes, 2);
    ASSERT_GT(rider->mgmframes.mpData[0].count, 0);
    ASSERT_GT(rider->mgmframes.mpData[1].count, 0);
    CReferenceMapPoint* ledge = rider->mgmframes.mpData[0].points[0];
    CReferenceMapPoint* gallery = rider->mgmframes.mpData[1].points[0];
    EXPECT_LT(ledge->origin[2], 40);
    EXPECT_GT(gallery->origin[2], 200);
    // Up at the gallery: nobody boards from the ledge.
    door->moveinfo.state = MOVE_STATE_TOP;
    EXPECT_EQ(ledge->mfFindRoute(64, &gallery, 1), -1);
    // Down at the ledge: on at the bottom, off at the gallery.
    door->mfSetOrigin(bottom);
    door->mfLink();
    door->moveinfo.state = MOVE_STATE_BOTTOM;
    ASSERT_EQ(ledge->mfFindRoute(64, &gallery, 1), 1);
    bool rides = false;
    for (CReferenceMapPoint* p = gallery; p; p = p->PrevPoint)
        rides = rides || p == rider;
    EXPECT_TRUE(rides);
}
