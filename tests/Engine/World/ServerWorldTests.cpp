// The server world: area tree, links, area lists, packed boxes, clusters,
// traces and contents through objects.
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include "CaptureSystem.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "ObjectTraceCases.h"
#include "RoomLevel.h"
#include "SampleLevel.h"

namespace {

// Each test gets a fresh room level in the global gWorld and links its objects into the global
// gServer.mWorld. The fixture owns the objects, while the area lists only point into them, so
// set-up and tear-down have to keep the two in step.
class ServerWorldRoom : public ::testing::Test
{
protected:
    CTestLevel lvl;
    CServerWorld& sw = gServer.mWorld;
    std::vector<std::unique_ptr<CSObject>> objs;
    CSObject world;

    void SetUp() override
    {
        BuildRoom(lvl);
        // The level is set before mfClearWorld because the area tree is laid over the bounds of
        // the current world.
        gWorld.mfSetWorld(lvl.mpModel, 0);
        sw.mfClearWorld();
        gServer.mpObjects[0] = &world;
    }
    void TearDown() override
    {
        // The list links are members of the objects, and gServer.mWorld outlives the fixture, so
        // every object has to leave its list before objs frees it. The global pointers are dropped
        // for the same reason: world and the level die with the fixture.
        for (auto& o : objs)
            sw.mfUnlinkObject(o.get());
        gServer.mpObjects[0] = nullptr;
        gWorld.mcpModel = nullptr;
    }
    // Fills in position, size and solidity before linking, since mfLinkObject works out the
    // absolute box and picks the list from them. The returned pointer stays good while objs grows,
    // because the vector moves only the owning pointers.
    CSObject* Add(float x, float y, float z, const float* mins, const float* maxs, int solid)
    {
        objs.emplace_back(new CSObject());
        CSObject* o = objs.back().get();
        o->origin[0] = x;
        o->origin[1] = y;
        o->origin[2] = z;
        for (int k = 0; k < 3; k++)
        {
            o->mins[k] = mins[k];
            o->maxs[k] = maxs[k];
        }
        o->solid = (unsigned char)solid;
        sw.mfLinkObject(o);
        return o;
    }
    // The default solid value 2 puts the box among the solid objects; 1 makes it a trigger, which
    // is kept in the other list.
    CSObject* AddBox(float x, float y, float z, float half, int solid = 2)
    {
        float mn[3] = { -half, -half, -half }, mx[3] = { half, half, half };
        return Add(x, y, z, mn, mx, solid);
    }
    // The list is a ring with the head as its end mark, so the walk stops on coming back to head.
    // It looks at one node's list only: an object held by a child node is not found.
    static bool InList(SListLink* head, CSObject* o)
    {
        for (SListLink* l = head->mpNext; l != head; l = l->mpNext)
            if (l == &o->area)
                return true;
        return false;
    }
};

TEST_F(ServerWorldRoom, TreeOf31NodesOverTheWorldBounds)
{
    EXPECT_EQ(sw.mnNumAreaNodes, 31);
    SAreaNode* root = &sw.mAreaNodes[1];
    // Square bounds: the tie splits on y, at the middle.
    EXPECT_EQ(root->axis, 1);
    EXPECT_EQ(root->dist, 0.0f);
    // Four levels of splits give 1 + 2 + 4 + 8 nodes with an axis and 16 leaves marked by axis -1,
    // 31 in all. Slot 0 is not part of the tree, so the loop starts at 1.
    int leaves = 0;
    for (int i = 1; i <= 31; i++)
        leaves += sw.mAreaNodes[i].axis == -1;
    EXPECT_EQ(leaves, 16);
    EXPECT_EQ(root->children[0], &sw.mAreaNodes[2]);
}

TEST_F(ServerWorldRoom, LinkPlacesObjectsAndUnlinkTakesThemOut)
{
    // This box spans y from -8 to 8 and so straddles the root's split at 0; it can go to neither
    // child and stays in the root's list.
    CSObject* crossing = AddBox(0, 0, 64, 8);
    EXPECT_TRUE(InList(&sw.mAreaNodes[1].solid_objects, crossing));
    CSObject* trigger = AddBox(300, 300, 64, 8, 1);
    EXPECT_FALSE(InList(&sw.mAreaNodes[1].trigger_objects, trigger));
    // Linking widens the absolute box by one unit on every side: 300 - 8 - 1 = 291 below, 64 + 8 +
    // 1 = 73 on top.
    EXPECT_EQ(trigger->absmin[0], 300 - 9.0f);
    EXPECT_EQ(trigger->absmax[2], 64 + 9.0f);
    int count = trigger->linkcount;
    sw.mfUnlinkObject(trigger);
    EXPECT_EQ(trigger->area.mpNext, nullptr);
    // The same point serves as both corners of the query, a box of no size inside the trigger. The
    // last argument 2 asks for triggers, 1 for solid objects.
    float far[3] = { 300, 300, 64 };
    CSObject* list[4];
    EXPECT_EQ(sw.mfAreaObjectsList(far, far, list, 4, 2), 0);
    sw.mfLinkObject(trigger);
    EXPECT_EQ(trigger->linkcount, count + 1);
    EXPECT_EQ(sw.mfAreaObjectsList(far, far, list, 4, 2), 1);
    // Not solid: linked, in no list. The world object and freed ones: not linked.
    CSObject* ghost = AddBox(-300, -300, 64, 8, 0);
    EXPECT_EQ(ghost->area.mpNext, nullptr);
    EXPECT_EQ(ghost->linkcount, 1);
    // The world object is made solid first, so that its being object zero is the only reason left
    // for it not to be linked.
    world.solid = 2;
    sw.mfLinkObject(&world);
    EXPECT_EQ(world.linkcount, 0);
    ghost->freed = 1;
    sw.mfLinkObject(ghost);
    EXPECT_EQ(ghost->linkcount, 1);
}

TEST_F(ServerWorldRoom, AreaListMatchesEveryObjectThatMeetsTheBox)
{
    // A fixed seed, so a failing query number names the same boxes on the next run with the same
    // library.
    std::mt19937 rng(7);
    auto U = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    for (int i = 0; i < 300; i++)
    {
        float mn[3], mx[3];
        for (int k = 0; k < 3; k++)
        {
            // The lower corner is never above the origin and the upper one never below it, so each
            // box holds its own origin and none is inside out.
            mn[k] = -U(0, 60);
            mx[k] = U(0, 60);
        }
        Add(U(-500, 500), U(-500, 500), U(0, 250), mn, mx, i % 3 == 0 ? 1 : 2);
    }
    // The list has room for far more than the 300 objects, so the fatal overflow check cannot end
    // this test.
    static CSObject* list[1024];
    for (int n = 0; n < 300; n++)
    {
        float mn[3], mx[3];
        for (int k = 0; k < 3; k++)
        {
            mn[k] = U(-600, 600);
            mx[k] = mn[k] + U(0, 300);
        }
        for (int kind : { 1, 2 })
        {
            int got = sw.mfAreaObjectsList(mn, mx, list, 1024, kind);
            std::set<CSObject*> a(list, list + got), b;
            for (auto& o : objs)
            {
                bool meets = true;
                // Boxes that merely touch count as meeting, hence the strict comparisons. The test
                // uses the widened absmin and absmax, the same box that linking stored.
                for (int k = 0; k < 3; k++)
                    if (o->absmin[k] > mx[k] || o->absmax[k] < mn[k])
                        meets = false;
                // Only solid values 1 and 2 are in play here: kind 1 expects the objects that are
                // not triggers, and kind 2 expects the triggers.
                if (meets && (kind == 1) == (o->solid != 1))
                    b.insert(o.get());
            }
            ASSERT_EQ(a, b) << "query " << n << " kind " << kind;
            // The set swallows repeats, so comparing sets alone would miss an object returned
            // twice; the raw count shows it.
            ASSERT_EQ((int)a.size(), got) << "an object listed twice";
        }
    }
}

TEST_F(ServerWorldRoom, FullListIsFatalBeforeItIsOverrun)
{
    CCaptureSystem cap;
    for (int i = 0; i < 3; i++)
        AddBox(10.0f * i, 0, 64, 4);
    CSObject* list[3] = {};
    CSObject* guard[1] = { nullptr };
    float mn[3] = { -100, -100, 0 }, mx[3] = { 100, 100, 128 };
    // Three boxes meet the query but the call is told of two slots. The array really has a third,
    // so a write past the limit would show up in list[2].
    EXPECT_EQ(FatalText([&] { sw.mfAreaObjectsList(mn, mx, list, 2, 1); }), "CServerWorld::mfAreaObjects: MAXCOUNT");
    EXPECT_EQ(list[2], nullptr);
    EXPECT_EQ(guard[0], nullptr);
}

TEST_F(ServerWorldRoom, PackedSolidTable)
{
    // The packed value holds the half width in the low byte, the depth below the origin in the
    // next and the top plus 32 in the third. A top of 32 gives 64 and a top of 8 gives 40. Width
    // and depth are held between 1 and 255, so 0.5 becomes 1 and 300 becomes 255. Dead bodies,
    // triggers and solid 5 pack to 0, and solid 4 to 0xFFFFFF.
    struct { float mins[3], maxs[3]; int solid, svflags, packed; } cases[] = {
        { { -16, -16, -24 }, { 16, 16, 32 }, 2, 0, 16 | 24 << 8 | 64 << 16 },
        { { -300, -300, -8 }, { 300, 300, 8 }, 2, 0, 255 | 8 << 8 | 40 << 16 },
        { { -0.5f, -0.5f, -0.5f }, { 0.5f, 0.5f, 0.5f }, 2, 0, 1 | 1 << 8 | 32 << 16 },
        { { -8, -8, -400 }, { 8, 8, 300 }, 2, 0, 8 | 255 << 8 | 255 << 16 },
        { { -16, -16, -24 }, { 16, 16, 32 }, 2, SVF_DEADBODY, 0 },
        { { -16, -16, -24 }, { 16, 16, 32 }, 4, 0, 0xFFFFFF },
        { { -16, -16, -24 }, { 16, 16, 32 }, 1, 0, 0 },
        { { -16, -16, -24 }, { 16, 16, 32 }, 5, 0, 0 },
    };
    for (auto& c : cases)
    {
        CSObject* o = Add(0, 0, 64, c.mins, c.maxs, c.solid);
        o->svflags = c.svflags;
        // Add has already linked the object once, before svflags was set; the packed value is
        // worked out at link time, so a second link is needed.
        sw.mfLinkObject(o);
        EXPECT_EQ(o->s.solid, c.packed) << c.maxs[0] << " solid " << c.solid;
        sw.mfUnlinkObject(o);
    }
}

TEST_F(ServerWorldRoom, TracesThroughObjects)
{
    // The crate reaches from x -16 to 16, across the path. The shooter ends at x -184, behind the
    // start at -100, so it can matter only as the pass object or an owner.
    CSObject* crate = AddBox(0, 0, 64, 16);
    CSObject* shooter = AddBox(-200, 0, 64, 16);
    float s[3] = { -100, 0, 64 }, e[3] = { 100, 0, 64 };

    STrace t = sw.mfTrace(s, nullptr, nullptr, e, nullptr, MASK_PLAYERSOLID, 0);
    EXPECT_EQ(t.object, crate);
    EXPECT_NEAR(t.endpos[0], -16, 0.05);
    EXPECT_EQ(t.zone, -1);
    EXPECT_EQ(t.contents, CONTENTS_SOLIDOBJECT);
    // A mask without the objects' bit sees none.
    EXPECT_EQ(sw.mfTrace(s, nullptr, nullptr, e, nullptr, CONTENTS_SOLID, 0).fraction, 1.0f);
    // The pass object and objects it owns or that own it are skipped.
    EXPECT_EQ(sw.mfTrace(s, nullptr, nullptr, e, crate, MASK_PLAYERSOLID, 0).fraction, 1.0f);
    crate->owner = shooter;
    EXPECT_EQ(sw.mfTrace(s, nullptr, nullptr, e, shooter, MASK_PLAYERSOLID, 0).fraction, 1.0f);
    crate->owner = nullptr;
    shooter->owner = crate;
    EXPECT_EQ(sw.mfTrace(s, nullptr, nullptr, e, shooter, MASK_PLAYERSOLID, 0).fraction, 1.0f);
    shooter->owner = nullptr;
    // A dead body only for masks with the dead-body bit.
    crate->svflags = SVF_DEADBODY;
    EXPECT_EQ(sw.mfTrace(s, nullptr, nullptr, e, nullptr, MASK_PLAYERSOLID, 0).fraction, 1.0f);
    EXPECT_EQ(sw.mfTrace(s, nullptr, nullptr, e, nullptr, MASK_PLAYERSOLID | CONTENTS_DEADBODY, 0).object, crate);
    crate->svflags = 0;
    // The objects-only trace.
    float s2[3] = { -100, 0, 300 }, e2[3] = { 100, 0, 300 };
    EXPECT_EQ(sw.mfTraceObjects(s, nullptr, nullptr, e, nullptr, -1).object, crate);
    // At height 300 the path runs well above the crate, whose top is at 80. A miss still names an
    // object, the world, and not null.
    STrace none = sw.mfTraceObjects(s2, nullptr, nullptr, e2, nullptr, -1);
    EXPECT_EQ(none.fraction, 1.0f);
    EXPECT_EQ(none.endpos[0], 100.0f);
    EXPECT_EQ(none.object, &world);
    // The sphere sees the crate too, one radius early.
    STrace sp = sw.mfSphereTrace(s, 8, e, nullptr, MASK_PLAYERSOLID);
    EXPECT_EQ(sp.object, crate);
    // The crate's near face is at -16, and the centre of a sphere of radius 8 stops at -16 - 8 =
    // -24.
    EXPECT_NEAR(sp.endpos[0], -24, 0.05);
}

// The shared table of traces among boxes, on the gym; the point rows again
// as spheres, which meet the same box with the same flags.
TEST(ServerWorldGym, TracesAmongBoxesKeepTheNearestHit)
{
    BindSampleLevel("gym");
    CServerWorld& sw = gServer.mWorld;
    sw.mfClearWorld();
    // This object lives on the stack, so slot zero must be cleared again before the test returns.
    CSObject world;
    gServer.mpObjects[0] = &world;
    for (const SObjectTraceCase& c : ObjectTraceCases())
    {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<CSObject>> boxes;
        for (const SCaseBox& b : c.boxes)
        {
            boxes.emplace_back(new CSObject());
            CSObject* o = boxes.back().get();
            for (int k = 0; k < 3; k++)
            {
                o->origin[k] = b.centre[k];
                o->mins[k] = -b.half;
                o->maxs[k] = b.half;
            }
            o->solid = 2;
            sw.mfLinkObject(o);
        }
        const float mins[3] = { -c.half, -c.half, -c.half }, maxs[3] = { c.half, c.half, c.half };
        const STrace t = sw.mfTrace(c.start, mins, maxs, c.end, nullptr, MASK_PLAYERSOLID, 0);
        // The table gives the box hit as an index into the case's own list; a negative index means
        // that the world is expected.
        const CSObject* expected = c.hit < 0 ? &world : boxes[c.hit].get();
        EXPECT_EQ(t.object, expected);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(t.endpos[k], c.endpos[k], c.tolerance) << k;
        EXPECT_EQ(t.startsolid != 0, c.startsolid);
        EXPECT_EQ(t.allsolid != 0, c.allsolid);
        // Only rows with a point-sized mover are run again. The end position is left out, because
        // a sphere stops earlier than a point does.
        if (c.half == 0)
        {
            const STrace sp = sw.mfSphereTrace(c.start, 8, c.end, nullptr, MASK_PLAYERSOLID);
            EXPECT_EQ(sp.object, expected) << "sphere";
            EXPECT_EQ(sp.startsolid != 0, c.startsolid) << "sphere";
            EXPECT_EQ(sp.allsolid != 0, c.allsolid) << "sphere";
        }
        // The boxes are freed at the end of this round, so they must leave the area lists first or
        // the next case would walk over dead links.
        for (auto& o : boxes)
            sw.mfUnlinkObject(o.get());
    }
    gServer.mpObjects[0] = nullptr;
    gWorld.mcpModel = nullptr;
}

TEST_F(ServerWorldRoom, StartBlockedByTheLevelSkipsTheObjects)
{
    AddBox(5, 0, -4, 16);   // sunk into the floor
    // The start lies inside both the floor and the box, which spans z from -20 to 12. Naming the
    // world as the hit object shows that the level's answer is final when it blocks the start.
    float s[3] = { 0, 0, -4 }, e[3] = { 10, 0, -4 };
    STrace t = sw.mfTrace(s, nullptr, nullptr, e, nullptr, MASK_PLAYERSOLID, 0);
    EXPECT_TRUE(t.allsolid);
    EXPECT_EQ(t.fraction, 0.0f);
    EXPECT_EQ(t.object, &world);
}

// A move the level stops: an object before the stop is hit, one beyond it is
// not, and an object the move starts in still marks the start as solid.
TEST_F(ServerWorldRoom, MoveStoppedByTheLevelMeetsOnlyTheObjectsBeforeTheStop)
{
    float s[3] = { 200, 0, 100 }, e[3] = { 400, 0, 100 };
    const float box[3] = { 4, 4, 4 }, neg[3] = { -4, -4, -4 };
    const STrace level = sw.mfTrace(s, neg, box, e, nullptr, MASK_PLAYERSOLID, 0);
    ASSERT_LT(level.fraction, 1.0f);
    // The level must leave enough room for the box placed halfway later. With a fraction above 0.2
    // the stop is past x 240, the halfway point past 220, and that box begins past 212, clear of
    // the mover, which starts out reaching 204.
    ASSERT_GT(level.fraction, 0.2f);
    const float stop = level.endpos[0];

    CSObject* beyond = AddBox(stop + 40, 0, 100, 8);
    STrace t = sw.mfTrace(s, neg, box, e, nullptr, MASK_PLAYERSOLID, 0);
    EXPECT_EQ(t.object, &world);
    EXPECT_EQ(t.fraction, level.fraction);
    EXPECT_FALSE(t.startsolid);

    CSObject* before = AddBox((s[0] + stop) / 2, 0, 100, 8);
    t = sw.mfTrace(s, neg, box, e, nullptr, MASK_PLAYERSOLID, 0);
    EXPECT_EQ(t.object, before);
    EXPECT_LT(t.fraction, level.fraction);
    // Taken out again so that the last part sees only the object around the start and the one
    // beyond the stop.
    sw.mfUnlinkObject(before);
    before->solid = 0;

    // Started inside an object: the level stays the nearest hit.
    CSObject* around = AddBox(s[0], 0, 100, 8, 2);
    around->owner = nullptr;
    t = sw.mfTrace(s, neg, box, e, nullptr, MASK_PLAYERSOLID, 0);
    EXPECT_TRUE(t.startsolid);
    (void)beyond;
}

TEST_F(ServerWorldRoom, PlayerClipFlagOnlyForThePlayerMask)
{
    float s[3] = { 200, 0, 100 }, e[3] = { 400, 0, 100 };
    EXPECT_LT(sw.mfTrace(s, nullptr, nullptr, e, nullptr, MASK_PLAYERSOLID, 0).fraction, 1.0f);
    // Adding 0x20 to the mask lets the same move run its full length, so this bit takes away
    // something that blocks instead of asking for more contents.
    EXPECT_EQ(sw.mfTrace(s, nullptr, nullptr, e, nullptr, MASK_PLAYERSOLID | 0x20, 0).fraction, 1.0f);
    EXPECT_EQ(gWorld.mbPlayerClip, 0);   // not left set for the next trace
}

TEST_F(ServerWorldRoom, PointContentsWithObjects)
{
    AddBox(150, 0, 32, 8);   // a crate in the water
    float p[3] = { 150, 0, 32 };
    EXPECT_EQ(sw.mfPointContents(p), CONTENTS_WATER | CONTENTS_SOLIDOBJECT);
    EXPECT_EQ(sw.mfObjectsPointContents(p), CONTENTS_SOLIDOBJECT);
    // Same height in the water but 50 units to the side, outside the crate, so only the level's
    // contents are left.
    float q[3] = { 150, 50, 32 };
    EXPECT_EQ(sw.mfPointContents(q), CONTENTS_WATER);
}

TEST_F(ServerWorldRoom, ObjectPositionTest)
{
    CSObject* free = AddBox(0, 0, 64, 16);
    // The box reaches from z -8 to 24, so its bottom is in the floor, while the first one hangs
    // clear from 48 to 80.
    CSObject* stuck = AddBox(0, 0, 8, 16);
    EXPECT_EQ(sw.mfTestObjectPosition(free), nullptr);
    EXPECT_EQ(sw.mfTestObjectPosition(stuck), &world);
    // A sphere of radius 8 at height 5 dips to -3, into the floor. At height 100 it reaches down
    // to 92, above the top of the box at 80.
    float p[3] = { 0, 0, 5 };
    EXPECT_EQ(sw.mfTestSpherePosition(free, p, 8), &world);
    p[2] = 100;
    EXPECT_EQ(sw.mfTestSpherePosition(free, p, 8), nullptr);
}

TEST_F(ServerWorldRoom, LevelModelObjectWithoutItsModelIsFatal)
{
    CCaptureSystem cap;
    CSObject* door = AddBox(0, 0, 64, 16, 4);
    // Solid 4 takes its hull from the object's model and not from its box, so an index with no
    // model behind it leaves nothing to trace against.
    door->s.ModIndex = 200;   // beyond the renderer's table
    EXPECT_EQ(FatalText([&] { sw.mfHullForObject(door); }), "Solid BSP without model");
}

TEST(ServerWorldClusters, ManyClustersGiveTheHeadNode)
{
    BindSampleLevel("arena_dm");
    CServerWorld& sw = gServer.mWorld;
    sw.mfClearWorld();
    // Both objects are on the stack, which is why the test unlinks them itself at the end.
    CSObject big, small;
    big.solid = small.solid = 2;
    float bmn[3] = { -500, -500, 1 }, bmx[3] = { 500, 500, 300 };
    float smn[3] = { -8, -8, 1 }, smx[3] = { 8, 8, 40 };
    for (int k = 0; k < 3; k++)
    {
        big.mins[k] = bmn[k];
        big.maxs[k] = bmx[k];
        small.mins[k] = smn[k];
        small.maxs[k] = smx[k];
    }
    sw.mfLinkObject(&big);
    int leafs[128], top;
    int n = gWorld.mfBoxLeafs(big.absmin, big.absmax, leafs, 128, &top);
    std::set<int> clusters;
    for (int i = 0; i < n; i++)
        if (gWorld.mfLeafCluster(leafs[i]) != -1)
            clusters.insert(gWorld.mfLeafCluster(leafs[i]));
    // Guards the test's own premise: the object has to touch more than 16 clusters, or the
    // fallback to num_clusters -1 with a head node would not be reached.
    ASSERT_GT(clusters.size(), 16u);
    EXPECT_EQ(big.num_clusters, -1);
    EXPECT_EQ(big.headnode, top);

    sw.mfLinkObject(&small);
    n = gWorld.mfBoxLeafs(small.absmin, small.absmax, leafs, 128, &top);
    clusters.clear();
    for (int i = 0; i < n; i++)
        if (gWorld.mfLeafCluster(leafs[i]) != -1)
            clusters.insert(gWorld.mfLeafCluster(leafs[i]));
    // Several leafs can share a cluster and leafs with cluster -1 have none, so the object's count
    // must equal the number of distinct clusters.
    ASSERT_EQ(small.num_clusters, (int)clusters.size());
    // The order of the stored clusters is left open, so each is looked up in the set and not
    // compared by position.
    for (int i = 0; i < small.num_clusters; i++)
        EXPECT_TRUE(clusters.count(small.clusternums[i]));
    sw.mfUnlinkObject(&big);
    sw.mfUnlinkObject(&small);
}

} // namespace
