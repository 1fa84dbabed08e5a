// World queries on a small room level: contents, traces, the box hull,
// transformed queries and mark fragments.
#include <gtest/gtest.h>
#include <cmath>
#include "CaptureSystem.h"
#include "Engine/World/World.h"
#include "RoomLevel.h"

namespace {

// Runs gWorld's queries on a small room with known brushes and compares them with positions and
// contents worked out by hand. The fixture builds the room and binds it to gWorld for each test,
// so a test may alter brushes, leafs or head nodes without spoiling the next one. The fixtures for
// marks and patches derive from it and run its SetUp first, because they need the bound model.
// gWorld and the effector function pointers are globals that outlive a test, so the level is
// unbound in TearDown, and counters are compared with a value read beforehand.
class WorldRoom : public ::testing::Test
{
protected:
    CTestLevel lvl;
    void SetUp() override
    {
        BuildRoom(lvl);
        gWorld.mfSetWorld(lvl.mpModel, 0);
    }
    void TearDown() override { gWorld.mcpModel = nullptr; }
};

TEST_F(WorldRoom, PointContentsTable)
{
    // A leaf above the ceiling is the level's outside: its own contents count.
    float above[3] = { 0, 0, 600 };
    // The leaf is looked up through the world and changed in place, so the last but one row of the
    // table below reads back exactly these contents.
    SBspLeaf* voidLeaf = &lvl.mpModel->mLeafs.mpData[gWorld.mfPointLeaf(above)];
    voidLeaf->cluster = -1;
    voidLeaf->contents = 0x40000001;

    struct { const char* what; float p[3]; int contents; } cases[] = {
        { "room", { 0, 0, 100 }, 0 },
        { "wall", { 520, 0, 100 }, CONTENTS_SOLID },
        { "water", { 150, 0, 32 }, CONTENTS_WATER },
        { "lava", { -150, 0, 16 }, CONTENTS_LAVA },
        { "clip", { 310, 0, 100 }, ROOM_CLIP_CONTENTS },
        { "void", { 0, 0, 600 }, 0x40000001 },
        { "pillar", { 0, 250, 100 }, CONTENTS_SOLID },
    };
    for (auto& c : cases)
        EXPECT_EQ(gWorld.mfPointContents(c.p, 0), c.contents) << c.what;
}

TEST_F(WorldRoom, DoorContentsTurnWithItsAngles)
{
    int head = lvl.mpModel->mModels.mpData[1].headnode;
    float origin[3] = { 0, -400, 0 };
    // The point is 40 along x from the door's origin. The door reaches 8 to each side in x and 64
    // in y, so the point is outside it at first and inside once the door is turned by 90 degrees.
    float point[3] = { 40, -400, 64 };
    float straight[3] = { 0, 0, 0 };
    float turned[3] = { 0, 90, 0 };
    EXPECT_EQ(gWorld.mfTransformedPointContents(point, head, origin, straight), 0);
    EXPECT_EQ(gWorld.mfTransformedPointContents(point, head, origin, turned), CONTENTS_SOLID);
    // The box hull never turns.
    float mins[3] = { -8, -64, 0 }, maxs[3] = { 8, 64, 128 };
    int box = gWorld.mfBoxHeadnode(mins, maxs);
    EXPECT_EQ(gWorld.mfTransformedPointContents(point, box, origin, turned), 0);
    // Relative to the origin this is (4, 60), inside the unturned half sizes of 8 and 64. Had the
    // box turned with the angles, the 60 would fall on the thin side and the point would be
    // outside.
    float inBox[3] = { 4, -340, 64 };
    EXPECT_EQ(gWorld.mfTransformedPointContents(inBox, box, origin, turned), CONTENTS_SOLIDOBJECT);
}

TEST_F(WorldRoom, MaterialOfTheFirstBrushThatHasOne)
{
    float p[3] = { 150, 0, 32 };
    EXPECT_EQ(gWorld.mfPointMaterial(p, 0), 7);
    float q[3] = { 0, 0, 100 };
    EXPECT_EQ(gWorld.mfPointMaterial(q, 0), 0);
    // The point lies in the water with material 7, but leaf -1 gives 0: the leaf number is taken
    // as given and not searched for again from the point.
    EXPECT_EQ(gWorld.mfLeafPointMaterial(p, -1), 0);
}

TEST(WorldUnbound, NeutralValuesWithoutALevel)
{
    // Cleared here too, so that the test holds whatever ran before it.
    gWorld.mcpModel = nullptr;
    float p[3] = { 1, 2, 3 };
    EXPECT_EQ(gWorld.mfPointContents(p, 0), 1);
    EXPECT_EQ(gWorld.mfPointLeaf(p), 0);
    EXPECT_EQ(gWorld.mfPointMaterial(p, 0), 0);
    float e[3] = { 100, 2, 3 };
    STrace t = gWorld.mfBoxTrace(p, e, nullptr, nullptr, 0, -1);
    EXPECT_EQ(t.fraction, 1.0f);
    // Without a level the fraction says the move is free, yet endpos stays at zero instead of the
    // move's end at 100. A caller must not take the position from such a trace.
    EXPECT_EQ(t.endpos[0], 0.0f);
}

// Null mins and maxs make a point trace, head node 0 is the world, and the default mask of -1 has
// all bits set, so it meets any contents that are not 0.
STrace PointTrace(const float* s, const float* e, int mask = -1)
{
    return gWorld.mfBoxTrace(s, e, nullptr, nullptr, 0, mask);
}

TEST_F(WorldRoom, TraceEdgeCases)
{
    {   // zero box, no move, inside a solid
        float p[3] = { 0, 250, 100 };
        STrace t = PointTrace(p, p);
        // The point is inside the pillar and does not move, so the trace reports both flags, and
        // the end is the start.
        EXPECT_TRUE(t.allsolid && t.startsolid);
        EXPECT_EQ(t.fraction, 0.0f);
        EXPECT_EQ(t.endpos[1], 250.0f);
    }
    {   // a start just off the floor's face (within the clip epsilon) moving in
        float s[3] = { 0, 0, 0.01f }, e[3] = { 0, 0, -8 };
        STrace t = PointTrace(s, e);
        EXPECT_FALSE(t.startsolid);
        // The move is 8.01 long, so this fraction is about 0.0074 of travel, less than the 0.01
        // between the start and the floor: the end is still above it.
        EXPECT_FLOAT_EQ(t.fraction, 0.00093f);
        EXPECT_EQ(t.plane.normal[2], 1.0f);
    }
    {   // the same start with a long move: the stop would lie inside the floor
        // Here the move is 18.0125 long, and the 0.00093 of the block above would be about 0.0168
        // of travel, more than the gap of 0.0125. The fraction therefore drops to 0 and the end
        // stays at the start.
        float s[3] = { 0, 0, 0.0125f }, e[3] = { 0, 0, -18 };
        STrace t = PointTrace(s, e);
        EXPECT_FALSE(t.startsolid);
        EXPECT_EQ(t.fraction, 0.0f);
        EXPECT_GT(t.endpos[2], 0.0f);
        EXPECT_EQ(t.plane.normal[2], 1.0f);
    }
    {   // from inside to outside
        float s[3] = { 0, 250, 100 }, e[3] = { 0, 150, 100 };
        STrace t = PointTrace(s, e);
        EXPECT_TRUE(t.startsolid);
        EXPECT_FALSE(t.allsolid);
        // Leaving a brush does not stop a move: the start is flagged as solid, but the way out
        // through the face at y 200 is free.
        EXPECT_EQ(t.fraction, 1.0f);
    }
    {   // a move that stays inside a brush makes nothing of it
        float s[3] = { -20, 250, 100 }, e[3] = { 20, 250, 100 };
        STrace t = PointTrace(s, e);
        EXPECT_TRUE(t.allsolid && t.startsolid);
        EXPECT_EQ(t.fraction, 0.0f);
        EXPECT_EQ(t.endpos[0], -20.0f);
    }
    {   // zero mins with maxs 8: a point trace from start + 4 to end + 4
        float s[3] = { 0, 0, 50 }, e[3] = { 0, 0, -50 };
        float mins[3] = { 0, 0, 0 }, maxs[3] = { 8, 8, 8 };
        STrace box = gWorld.mfBoxTrace(s, e, mins, maxs, 0, -1);
        float s4[3] = { 4, 4, 54 }, e4[3] = { 4, 4, -46 };
        STrace pt = PointTrace(s4, e4);
        EXPECT_EQ(box.fraction, pt.fraction);
        // The point stops just above the floor, so the box's end is near z -4: the shift to the
        // box's centre is taken off again at the end.
        EXPECT_NEAR(box.endpos[2], pt.endpos[2] - 4, 1e-4);
    }
    {   // a player box dropped on the floor rests a clip epsilon above it
        float s[3] = { 0, 0, 100 }, e[3] = { 0, 0, -100 };
        float mins[3] = { -16, -16, -24 }, maxs[3] = { 16, 16, 32 };
        STrace t = gWorld.mfBoxTrace(s, e, mins, maxs, 0, CONTENTS_SOLID);
        // The box reaches 24 below its origin, and the clip epsilon of 0.0125 is added to that.
        EXPECT_NEAR(t.endpos[2], 24.0125f, 0.002f);
        EXPECT_EQ(t.plane.normal[2], 1.0f);
        EXPECT_EQ(t.contents, CONTENTS_SOLID);
    }
}

TEST_F(WorldRoom, ClipBrushStopsOnlyPlayerClipTraces)
{
    float s[3] = { 200, 0, 100 }, e[3] = { 400, 0, 100 };
    // The same mask is traced with the switch off and on, so only mbPlayerClip can make the
    // difference. It is put back to 0 before the checks because gWorld is shared by all tests.
    gWorld.mbPlayerClip = 0;
    EXPECT_EQ(PointTrace(s, e, MASK_PLAYERSOLID).fraction, 1.0f);
    gWorld.mbPlayerClip = 1;
    STrace t = PointTrace(s, e, MASK_PLAYERSOLID);
    gWorld.mbPlayerClip = 0;
    EXPECT_LT(t.fraction, 1.0f);
    EXPECT_NEAR(t.endpos[0], 300, 0.05);
}

TEST_F(WorldRoom, WaterIsSeenOnlyByMasksThatHaveIt)
{
    float s[3] = { 150, 0, 200 }, e[3] = { 150, 0, 10 };
    // Masked to solid, the trace passes the water surface at z 64 and ends at 10, still above the
    // floor, so nothing is hit.
    EXPECT_EQ(PointTrace(s, e, CONTENTS_SOLID).fraction, 1.0f);
    STrace t = PointTrace(s, e, MASK_LIQUIDS);
    EXPECT_NEAR(t.endpos[2], 64, 0.05);
    EXPECT_EQ(t.contents, CONTENTS_WATER);
}

TEST_F(WorldRoom, BoxHullPlanesAndContents)
{
    float mins[3] = { -10, -20, -30 }, maxs[3] = { 10, 20, 30 };
    int head = gWorld.mfBoxHeadnode(mins, maxs);
    // The box's head node is numbered straight after the level's own nodes, so a query can take
    // either kind through the same argument.
    EXPECT_EQ(head, lvl.mpModel->mNumNodes);
    for (int i = 0; i < 12; i++)
    {
        const SPlane& p = gWorld.mpBoxPlanes[i];
        float n[3];
        GetNormalByIndex(p.normalindex, n);
        // Both normals are of unit length, so a product above 0.99 means that the indexed normal
        // is within about 8 degrees of the plane's own.
        EXPECT_GT(n[0] * p.normal[0] + n[1] * p.normal[1] + n[2] * p.normal[2], 0.99f) << "plane " << i;
    }
    float in[3] = { 9, -19, 29 }, out[3] = { 11, 0, 0 };
    EXPECT_EQ(gWorld.mfPointContents(in, head), CONTENTS_SOLIDOBJECT);
    EXPECT_EQ(gWorld.mfPointContents(out, head), 0);
    float s[3] = { 100, 0, 0 }, e[3] = { -100, 0, 0 };
    STrace t = gWorld.mfBoxTrace(s, e, nullptr, nullptr, head, -1);
    EXPECT_NEAR(t.endpos[0], 10, 0.05);
    EXPECT_EQ(t.plane.normal[0], 1.0f);
    // A hit on the box hull reports the world's null surface, not a null pointer.
    EXPECT_EQ(t.surface, &gWorld.mNullSurface);
}

TEST_F(WorldRoom, TransformedTraceHitsTheTurnedDoor)
{
    int head = lvl.mpModel->mModels.mpData[1].headnode;
    float origin[3] = { 0, -400, 0 };
    float turned[3] = { 0, 90, 0 };
    // Along x at y = -400: the door turned by 90 degrees lies across the path.
    float s[3] = { -200, -400, 64 }, e[3] = { 200, -400, 64 };
    STrace t = gWorld.mfTransformedBoxTrace(s, e, nullptr, nullptr, head, -1, origin, turned, 0);
    EXPECT_LT(t.fraction, 1.0f);
    EXPECT_NEAR(t.endpos[0], -64, 0.1);
    // The face that is hit is one of the door's narrow ends, which faces along y in the door's own
    // frame. The normal has to come back turned into world space, pointing against the move.
    EXPECT_NEAR(t.plane.normal[0], -1, 1e-4);
    float straight[3] = { 0, 0, 0 };
    t = gWorld.mfTransformedBoxTrace(s, e, nullptr, nullptr, head, -1, origin, straight, 0);
    EXPECT_NEAR(t.endpos[0], -8, 0.1);
}

TEST_F(WorldRoom, BrushAxialBounds)
{
    float mins[3], maxs[3];
    SBrush* pillar = &lvl.mpModel->mBrushes.mpData[ROOM_PILLAR];
    ASSERT_TRUE(gWorld.mfBrushAxialBounds(mins, maxs, pillar));
    EXPECT_EQ(mins[1], 200.0f);
    EXPECT_EQ(maxs[2], 256.0f);
    // A missing output array is refused with false, not written through.
    EXPECT_FALSE(gWorld.mfBrushAxialBounds(nullptr, maxs, pillar));
}

TEST_F(WorldRoom, LeafNumbersOutsideTheLeafsAreFatal)
{
    CCaptureSystem cap;
    EXPECT_EQ(FatalText([] { gWorld.mfLeafCluster(-1); }), "CWorld::mfLeafCluster: bad number - -1");
    // The valid numbers are 0 to mnUse - 1, so -1 and mnUse are the nearest bad ones on either
    // side.
    int n = lvl.mpModel->mLeafs.mnUse;
    EXPECT_EQ(FatalText([n] { gWorld.mfLeafArea(n); }), "CWorld::mfLeafArea: bad number - " + std::to_string(n));
    // Contents are the exception: a leaf of -1 is not fatal here but reads as 1, the same answer
    // as without a level.
    EXPECT_EQ(gWorld.mfLeafPointContents(gZeroVector, -1), 1);
}

TEST_F(WorldRoom, BadInlineModelHeadNodeIsFatal)
{
    CCaptureSystem cap;
    // One past the last node. The world is already bound to this model, so it has to be set again
    // for the head node to be checked.
    lvl.mpModel->mModels.mpData[1].headnode = lvl.mpModel->mNodes.mnUse;
    EXPECT_EQ(FatalText([&] { gWorld.mfSetWorld(lvl.mpModel, 0); }), "Inline model 1 has bad firstnode");
    EXPECT_NE(cap.mfHistoryText().find("CWorld::mfSetWorld"), std::string::npos);
}

// ---------------------------------------------------------------- mark fragments

static unsigned TestEffectorFlags(const SEffector* ef) { return ef == ROOM_NOMARKS_EFFECTOR ? 0x200000 : 0; }

class MarkFragments : public WorldRoom
{
protected:
    void SetUp() override
    {
        WorldRoom::SetUp();
        // Has to be in place before marks are asked for: the flags this function returns decide
        // whether a surface takes marks.
        gpfnEffectorFlags = TestEffectorFlags;
    }
};

TEST_F(MarkFragments, SquareOnTheFloor)
{
    // Wound clockwise seen from above, against the projection.
    float pts[4][3] = { { -8, 8, 1 }, { 8, 8, 1 }, { 8, -8, 1 }, { -8, -8, 1 } };
    float proj[3] = { 0, 0, -20 };
    float buf[256][3];
    SMarkFragment frags[16];
    int n = gWorld.mfMarkFragments(4, pts, proj, 256, buf, 16, frags);
    ASSERT_EQ(n, 2);   // the floor quad's two triangles, each cut to the square
    int total = 0;
    for (int i = 0; i < n; i++)
    {
        EXPECT_EQ(frags[i].effector, ROOM_FLOOR_EFFECTOR);
        // Fragments lie back to back in the point buffer, each starting where the one before it
        // ended.
        EXPECT_EQ(frags[i].firstPoint, total);
        total += frags[i].numPoints;
        for (int k = 0; k < frags[i].numPoints; k++)
        {
            EXPECT_NEAR(buf[frags[i].firstPoint + k][2], 0, 1e-4);
            EXPECT_LE(std::fabs(buf[frags[i].firstPoint + k][0]), 8.5f);
        }
    }
    // One fragment allowed, or no room in the point buffer.
    EXPECT_EQ(gWorld.mfMarkFragments(4, pts, proj, 256, buf, 1, frags), 1);
    // Two points cannot hold even a triangle, so no fragment is returned rather than a shortened
    // one.
    EXPECT_EQ(gWorld.mfMarkFragments(4, pts, proj, 2, buf, 16, frags), 0);
}

TEST_F(MarkFragments, OnlyTheFirst64PointsCount)
{
    // 70 points: a circle of radius 8 run through 64 of them, then six far away.
    float pts[70][3];
    for (int i = 0; i < 64; i++)
    {
        // The angle runs backwards to give the clockwise winding of the square in the test above.
        float a = -i * 6.2831853f / 64;
        pts[i][0] = 8 * std::cos(a);
        pts[i][1] = 8 * std::sin(a);
        pts[i][2] = 1;
    }
    for (int i = 64; i < 70; i++)
    {
        // These points would stretch the outline out to x 400 if they were used, and the limit of
        // 8.6 below would catch it.
        pts[i][0] = 400;
        pts[i][1] = 400 - i;
        pts[i][2] = 1;
    }
    float proj[3] = { 0, 0, -20 };
    float buf[1024][3];
    SMarkFragment frags[16];
    int n = gWorld.mfMarkFragments(70, pts, proj, 1024, buf, 16, frags);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; i++)
        for (int k = 0; k < frags[i].numPoints; k++)
            EXPECT_LE(std::fabs(buf[frags[i].firstPoint + k][0]), 8.6f);
}

TEST_F(MarkFragments, SurfacesThatRefuseMarksAreSkipped)
{
    float pts[4][3] = { { 592, 8, 1 }, { 608, 8, 1 }, { 608, -8, 1 }, { 592, -8, 1 } };
    float proj[3] = { 0, 0, -20 };
    float buf[64][3];
    SMarkFragment frags[4];
    EXPECT_EQ(gWorld.mfMarkFragments(4, pts, proj, 64, buf, 4, frags), 0);
    // The same square now yields fragments, which proves that the flag held them back before and
    // not a miss of the surface.
    gpfnEffectorFlags = [](const SEffector*) -> unsigned { return 0; };
    EXPECT_GT(gWorld.mfMarkFragments(4, pts, proj, 64, buf, 4, frags), 0);
    gpfnEffectorFlags = TestEffectorFlags;
}

} // namespace

namespace {

// ---------------------------------------------------------------- patches, alpha, statistics

// A patch whose collision answers are set by the test.
class CFakePatch : public CRECurvePatch
{
public:
    int   mnTraces = 0, mnTests = 0;
    float mfHitFraction = 1;
    int   mbInside = 0;
    int   mnLastPoint = -1;
    // Acts like a real surface in that it only shortens the trace when its hit is nearer than what
    // was found so far. With the default fraction of 1 it never hits, since the comparison is
    // strict.
    void mfTrace(const STraceWork* work, const float* start, const float* end, STrace* trace, int isPoint) override
    {
        mnTraces++;
        mnLastPoint = isPoint;
        if (mfHitFraction < trace->fraction)
        {
            trace->fraction = mfHitFraction;
            trace->plane.normal[2] = 1;
        }
    }
    int mfPositionTest(const STraceWork* work, const float* position, SPlane** nearestPlane,
                       float* nearestDist) override
    {
        mnTests++;
        return mbInside;
    }
};

class WorldPatches : public WorldRoom
{
protected:
    CFakePatch patch;
    CREWorldShape* list[1] = { &patch };
    std::vector<SBspLeaf*> leafs;
    void SetUp() override
    {
        WorldRoom::SetUp();
        patch.mnContents = CONTENTS_SOLID;
        patch.mnTraceStamp = -1;
        // Listed in every leaf around the room's middle, as a patch that spans leafs is.
        float mn[3] = { -40, -40, 10 }, mx[3] = { 40, 40, 90 };
        int nums[64];
        int n = gWorld.mfBoxLeafs(mn, mx, nums, 64, nullptr);
        for (int i = 0; i < n; i++)
        {
            SBspLeaf* l = &lvl.mpModel->mLeafs.mpData[nums[i]];
            l->patches = list;
            l->numpatches = 1;
            leafs.push_back(l);
        }
    }
    // The leafs point at an array inside this fixture, so they are emptied before the base class
    // lets go of the level.
    void TearDown() override
    {
        for (SBspLeaf* l : leafs)
        {
            l->patches = nullptr;
            l->numpatches = 0;
        }
        WorldRoom::TearDown();
    }
};

TEST_F(WorldPatches, EachPatchIsAskedOncePerTrace)
{
    patch.mfHitFraction = 0.5f;
    float s[3] = { 0, 0, 100 }, e[3] = { 0, 0, 20 };
    int clips = gWorld.mnTracesRE;
    STrace t = PointTrace(s, e, CONTENTS_SOLID);
    // The patch is listed in the leafs around the room's middle, yet a trace may ask it only once.
    // Half of the drop from 100 to 20 puts the end at 60.
    EXPECT_EQ(patch.mnTraces, 1);
    EXPECT_EQ(patch.mnLastPoint, 1);
    EXPECT_EQ(gWorld.mnTracesRE, clips + 1);
    EXPECT_EQ(t.fraction, 0.5f);
    EXPECT_NEAR(t.endpos[2], 60, 1e-4);
    float mins[3] = { -16, -16, -24 }, maxs[3] = { 16, 16, 32 };
    gWorld.mfBoxTrace(s, e, mins, maxs, 0, CONTENTS_SOLID);
    EXPECT_EQ(patch.mnTraces, 2);
    EXPECT_EQ(patch.mnLastPoint, 0);
    // A mask the patch's contents do not meet passes it by.
    PointTrace(s, e, CONTENTS_WATER);
    EXPECT_EQ(patch.mnTraces, 2);
}

TEST_F(WorldPatches, InsideAPatchIsAllSolid)
{
    patch.mbInside = 1;
    float p[3] = { 0, 0, 50 };
    int tests = gWorld.mnChecksRE;
    // Start and end are the same, so the patch gets a position test instead of a trace, and its
    // answer alone makes the result solid.
    STrace t = PointTrace(p, p, CONTENTS_SOLID);
    EXPECT_EQ(patch.mnTests, 1);
    EXPECT_EQ(gWorld.mnChecksRE, tests + 1);
    EXPECT_TRUE(t.allsolid && t.startsolid);
    EXPECT_EQ(t.fraction, 0.0f);
    EXPECT_EQ(t.contents, 1);
}

static unsigned char gAlpha[16];
// Hands out the shared array itself, so a test can change the texels between two traces without
// setting the function again.
static bool TestAlphaMap(SEffector*, SAlphaMap* out)
{
    out->width = out->height = 4;
    out->alphaMap = gAlpha;
    return true;
}

TEST_F(WorldRoom, AlphaTestedSurfaces)
{
    STexInfo glass = {};
    glass.flags = SURF_ALPHATEST;
    SBrush& pillar = lvl.mpModel->mBrushes.mpData[ROOM_PILLAR];
    for (int i = 0; i < pillar.numsides; i++)
        lvl.mpModel->mBrushSides.mpData[pillar.firstside + i].texinfo = &glass;
    float s[3] = { 0, 150, 100 }, e[3] = { 0, 350, 100 };
    // Without an effector the surface stops being alpha-tested, and lets the trace through.
    EXPECT_EQ(PointTrace(s, e).fraction, 1.0f);
    // The trace itself cleared the flag in the shared texture info, which is why it is set again
    // before the next case.
    EXPECT_FALSE(glass.flags & SURF_ALPHATEST);

    glass.flags = SURF_ALPHATEST;
    glass.effector = ROOM_FLOOR_EFFECTOR;
    gpfnEffectorAlphaMap = TestAlphaMap;
    memset(gAlpha, 0, sizeof gAlpha);
    EXPECT_EQ(PointTrace(s, e).fraction, 1.0f);        // clear texels
    memset(gAlpha, 255, sizeof gAlpha);
    EXPECT_LT(PointTrace(s, e).fraction, 1.0f);        // opaque texels
    // A box of radius 9 sums a square wider than the 4 x 4 map: it wraps.
    memset(gAlpha, 0, sizeof gAlpha);
    // A single texel at column 1, row 1 of the map; all others stay clear.
    gAlpha[5] = 100;
    float mins[3] = { -5, -5, -5 }, maxs[3] = { 5, 5, 5 };
    EXPECT_LT(gWorld.mfBoxTrace(s, e, mins, maxs, 0, -1).fraction, 1.0f);   // 100 counted more than once
    // From radius 10 on the surface is solid without a look.
    memset(gAlpha, 0, sizeof gAlpha);
    // The radius is the length of the half sizes: 6, 6, 6 gives about 10.4 and passes the limit,
    // while 5, 5, 5 gives about 8.7. With the same clear map the larger box is stopped and the
    // smaller one goes through.
    float mins2[3] = { -6, -6, -6 }, maxs2[3] = { 6, 6, 6 };
    EXPECT_LT(gWorld.mfBoxTrace(s, e, mins2, maxs2, 0, -1).fraction, 1.0f);
    EXPECT_EQ(gWorld.mfBoxTrace(s, e, mins, maxs, 0, -1).fraction, 1.0f);
    // The pointer is global and would otherwise stay set for later tests.
    gpfnEffectorAlphaMap = nullptr;
}

TEST_F(WorldRoom, StatisticsCountTheWork)
{
    int b = gWorld.mnTracesB, c = gWorld.mnChecks, cb = gWorld.mnChecksB;
    float s[3] = { 0, 0, 100 }, e[3] = { 0, 0, -100 };
    PointTrace(s, e);
    EXPECT_GT(gWorld.mnTracesB, b);
    PointTrace(s, s);
    // A trace without a move adds exactly one check, so this has to be compared before the next
    // standing trace.
    EXPECT_EQ(gWorld.mnChecks, c + 1);
    // Inside the pillar there is a brush to test against, so the brush check counter must rise as
    // well.
    float in[3] = { 0, 250, 100 };
    PointTrace(in, in);
    EXPECT_GT(gWorld.mnChecksB, cb);
}

} // namespace
