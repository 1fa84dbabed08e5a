// World queries on the sample levels, loaded through the level loader.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "CaptureSystem.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "SampleLevel.h"

namespace {

TEST(SampleLevels, PointContentsTable)
{
    struct { const char* level; const char* what; float p[3]; int contents; } cases[] = {
        { "box", "room", { 0, 0, 100 }, 0 },
        { "box", "wall", { -270, 0, 100 }, CONTENTS_SOLID },
        { "gym", "room", { 0, 0, 100 }, 0 },
        { "gym", "water", { 64, -800, -8 }, CONTENTS_WATER },
        { "gym", "lava", { 800, -800, -20 }, CONTENTS_LAVA },
        { "gym", "clip", { -632, -200, 100 }, 0x10000 },
        { "arena_dm", "hall", { 0, 0, 100 }, 0 },
        { "arena_dm", "void", { 800, -800, -20 }, 0x40000001 },
        { "arena_dm", "water", { -256, -900, -64 }, CONTENTS_WATER },
        { "arena_dm", "lava", { 350, -900, -40 }, CONTENTS_LAVA },
        { "arena_dm", "base", { -1280, 0, 100 }, 0 },
    };
    for (auto& c : cases)
    {
        // gWorld holds one level at a time, so each row binds its own before asking.
        BindSampleLevel(c.level);
        EXPECT_EQ(gWorld.mfPointContents(c.p, 0), c.contents) << c.level << " " << c.what;
    }
}

TEST(SampleLevels, DoorContentsMoveWithTheDoor)
{
    CModelBsp* m = BindSampleLevel("arena_dm");
    int head = m->mModels.mpData[1].headnode;   // the west corridor's door
    float none[3] = { 0, 0, 0 };
    float up[3] = { 0, 0, 200 };
    float inDoor[3] = { -768, 0, 64 };
    float raised[3] = { -768, 0, 264 };
    // The query takes the door's origin off the point first. With the door raised by 200, the
    // point at z 264 becomes 64 and lies inside, while the one at 64 becomes -136 and lies
    // outside.
    EXPECT_EQ(gWorld.mfTransformedPointContents(inDoor, head, none, none), CONTENTS_SOLID);
    EXPECT_EQ(gWorld.mfTransformedPointContents(raised, head, none, none), 0);
    EXPECT_EQ(gWorld.mfTransformedPointContents(raised, head, up, none), CONTENTS_SOLID);
    EXPECT_EQ(gWorld.mfTransformedPointContents(inDoor, head, up, none), 0);
}

TEST(SampleLevels, TransformedTracesHitTheTurningFan)
{
    CModelBsp* m = BindSampleLevel("arena_dm");
    int head = m->mModels.mpData[6].headnode;   // the fan, built around its origin
    float origin[3] = { 0, 0, 348 };
    float still[3] = { 0, 0, 0 }, quarter[3] = { 0, 90, 0 };
    float s[3] = { 100, -100, 348 }, e[3] = { 100, 100, 348 };
    // Unturned, the fan crosses the line x 100 with a blade whose near face is at y -12.
    STrace t = gWorld.mfTransformedBoxTrace(s, e, nullptr, nullptr, head, -1, origin, still, 0);
    EXPECT_NEAR(t.endpos[1], -12, 0.1);
    // After a quarter turn that blade lies along y, so the same line misses it.
    t = gWorld.mfTransformedBoxTrace(s, e, nullptr, nullptr, head, -1, origin, quarter, 0);
    EXPECT_EQ(t.fraction, 1.0f);
    float s2[3] = { -200, 100, 348 }, e2[3] = { 200, 100, 348 };
    t = gWorld.mfTransformedBoxTrace(s2, e2, nullptr, nullptr, head, -1, origin, quarter, 0);
    // A line along x now meets the blade's side. The normal must come back in world axes: pointing
    // to -x, against the trace, although the fan's own model has that face turned by 90 degrees.
    EXPECT_NEAR(t.endpos[0], -12, 0.1);
    EXPECT_NEAR(t.plane.normal[0], -1, 1e-3);
}

TEST(SampleLevels, ClipWallStopsOnlyThePlayerMask)
{
    BindSampleLevel("gym");
    gServer.mWorld.mfClearWorld();
    float s[3] = { -800, -200, 40 }, e[3] = { -500, -200, 40 };
    float mins[3] = { -16, -16, -24 }, maxs[3] = { 16, 16, 32 };
    STrace t = gServer.mWorld.mfTrace(s, mins, maxs, e, nullptr, MASK_PLAYERSOLID, 0);
    // The clip wall's face is at x -640 and the player's box reaches 16 ahead of its centre.
    EXPECT_NEAR(t.endpos[0], -640 - 16, 0.1);
    // Two of these masks contain 0x10000, the very contents the table above finds in this wall,
    // and still pass through. Sharing that bit is therefore not enough to be stopped.
    for (int mask : { 0x10001, 0x2010103 | 0x20, 1 })
        EXPECT_EQ(gServer.mWorld.mfTrace(s, mins, maxs, e, nullptr, mask, 0).fraction, 1.0f) << mask;
}

// ---------------------------------------------------------------- areas and visibility

class ArenaAreas : public ::testing::Test
{
protected:
    CModelBsp* m = nullptr;
    CSObject*  doors[3] = {};
    // Stands in for the game's doors: submodels 1 to 3 lend their bounds to plain objects, and
    // linking those fills in the areanum and areanum2 that mfSetAreaPortal works with.
    void SetUp() override
    {
        m = BindSampleLevel("arena_dm");
        gServer.mWorld.mfClearWorld();
        for (int i = 0; i < 3; i++)
        {
            SBspModel& b = m->mModels.mpData[1 + i];
            doors[i] = new CSObject();
            doors[i]->solid = 4;
            for (int k = 0; k < 3; k++)
            {
                doors[i]->mins[k] = b.mins[k];
                doors[i]->maxs[k] = b.maxs[k];
            }
            gServer.mWorld.mfLinkObject(doors[i]);
        }
    }
    void TearDown() override
    {
        for (CSObject* d : doors)
        {
            gServer.mWorld.mfUnlinkObject(d);
            delete d;
        }
        // The level stays loaded from one test to the next, so open doors and the variable would
        // carry over. The flood call shuts every door again, as SavedCountsJoinTheirAreasAgain
        // relies on too.
        cv_map_noareas.mValue = 0;
        gWorld.mfFloodAreaConnections();
    }
    // Goes from the point to its leaf and from the leaf to its area. The tests find area numbers
    // this way instead of fixing them, so they do not depend on how the level numbers its areas.
    static int AreaAt(float x, float y, float z)
    {
        float p[3] = { x, y, z };
        return gWorld.mfLeafArea(gWorld.mfPointLeaf(p));
    }
};

TEST_F(ArenaAreas, DoorsJoinAndPartTheirAreas)
{
    ASSERT_EQ(m->mNumAreas, 4);
    int hall = AreaAt(0, 0, 100), blue = AreaAt(-1280, 0, 100), red = AreaAt(1280, 0, 100),
        north = AreaAt(0, 700, 100);
    // Each door touches the hall's area and the one behind it.
    int behind[3] = { blue, red, north };
    // Which side of a door comes first is left open, so both orders are accepted. No door has been
    // opened yet, so each pair must also be apart.
    for (int i = 0; i < 3; i++)
    {
        EXPECT_TRUE((doors[i]->areanum == hall && doors[i]->areanum2 == behind[i]) ||
                    (doors[i]->areanum2 == hall && doors[i]->areanum == behind[i]))
            << "door " << i << ": " << doors[i]->areanum << " " << doors[i]->areanum2;
        EXPECT_FALSE(gWorld.mfCheckAreasConnect(hall, behind[i]));
    }
    gServer.mWorld.mfSetAreaPortal(doors[0], 1);
    EXPECT_TRUE(gWorld.mfCheckAreasConnect(hall, blue));
    EXPECT_FALSE(gWorld.mfCheckAreasConnect(hall, red));
    gServer.mWorld.mfSetAreaPortal(doors[1], 1);
    EXPECT_TRUE(gWorld.mfCheckAreasConnect(blue, red));   // through the hall
    unsigned char bits[32];
    // Four areas need (4 + 7) / 8 = 1 byte.
    EXPECT_EQ(gWorld.mfWriteAreaBits(bits, sizeof bits, hall), 1);
    // The hall's own bit is set along with those of the areas it reaches; north stays clear
    // because its door is shut.
    EXPECT_EQ(bits[0], (1 << hall) | (1 << blue) | (1 << red));
    // Shutting one door parts only its own pair: red remains joined to the hall.
    gServer.mWorld.mfSetAreaPortal(doors[0], 0);
    EXPECT_FALSE(gWorld.mfCheckAreasConnect(hall, blue));
    EXPECT_TRUE(gWorld.mfCheckAreasConnect(hall, red));
    // A negative area joins nothing here, but with cv_map_noareas set the answer is true, as
    // NoAreasJoinsEverything checks.
    EXPECT_FALSE(gWorld.mfCheckAreasConnect(-1, hall));
}

// A loaded game's open counts: the door open at the save joins its areas
// again, and the counts are kept as they were saved.
TEST_F(ArenaAreas, SavedCountsJoinTheirAreasAgain)
{
    int hall = AreaAt(0, 0, 100), blue = AreaAt(-1280, 0, 100), red = AreaAt(1280, 0, 100);
    gServer.mWorld.mfSetAreaPortal(doors[0], 1);
    // The open counts form a square table, one entry for each pair of areas: 16 for this level.
    const int n = m->mNumAreas * m->mNumAreas;
    // Copied out before the flood call below, which clears the level's own table.
    const std::vector<int> saved(m->mAreaPortals.mpData, m->mAreaPortals.mpData + n);
    gWorld.mfFloodAreaConnections();   // the level spawned anew: all shut
    ASSERT_FALSE(gWorld.mfCheckAreasConnect(hall, blue));
    gWorld.mfSetAreaPortals(saved.data(), n);
    EXPECT_EQ(std::vector<int>(m->mAreaPortals.mpData, m->mAreaPortals.mpData + n), saved);
    EXPECT_TRUE(gWorld.mfCheckAreasConnect(hall, blue));
    EXPECT_FALSE(gWorld.mfCheckAreasConnect(hall, red));
    // Counts of another size shut every door.
    gWorld.mfSetAreaPortals(saved.data(), n - 1);
    EXPECT_FALSE(gWorld.mfCheckAreasConnect(hall, blue));
}

TEST_F(ArenaAreas, NegativeCountPrintsAndKeepsTheFloods)
{
    CCaptureSystem cap;
    int hall = AreaAt(0, 0, 100), north = AreaAt(0, 700, 100);
    gServer.mWorld.mfSetAreaPortal(doors[2], 1);
    ASSERT_TRUE(gWorld.mfCheckAreasConnect(hall, north));
    // Opened once and shut twice, the count goes 1, 0, -1. The last step prints the message and
    // must not disturb the result of the flood before it.
    gServer.mWorld.mfSetAreaPortal(doors[2], 0);
    gServer.mWorld.mfSetAreaPortal(doors[2], 0);
    EXPECT_TRUE(cap.mfSaid(13, "ChangeAreaState: negative reference count"));
    // Left as the last good flood: apart.
    EXPECT_FALSE(gWorld.mfCheckAreasConnect(hall, north));
    // One more shut goes further below zero. The flood numbers are compared directly, since a
    // connection query alone would not show that they had been rewritten.
    std::vector<int> before;
    for (int a = 0; a < m->mNumAreas; a++)
        before.push_back(m->mAreas.mpData[a].floodnum);
    gServer.mWorld.mfSetAreaPortal(doors[2], 0);
    for (int a = 0; a < m->mNumAreas; a++)
        EXPECT_EQ(m->mAreas.mpData[a].floodnum, before[a]);
}

TEST_F(ArenaAreas, NoAreasJoinsEverything)
{
    cv_map_noareas.mValue = 1;
    // Every door is shut, and the second pair is not even in range, yet the variable answers for
    // both.
    EXPECT_TRUE(gWorld.mfCheckAreasConnect(0, 3));
    EXPECT_TRUE(gWorld.mfCheckAreasConnect(-1, -5));
    unsigned char bits[32] = {};
    EXPECT_EQ(gWorld.mfWriteAreaBits(bits, sizeof bits, 0), 1);
    // All eight bits are set although the level has only four areas, so a reader must not take a
    // set bit as proof that the area exists.
    EXPECT_EQ(bits[0], 0xFF);
    // The length is (areas + 7) / 8, never past the buffer given.
    EXPECT_EQ(gWorld.mfWriteAreaBits(bits, 0, 0), 0);
}

TEST_F(ArenaAreas, BadAreaNumbersAreFatal)
{
    CCaptureSystem cap;
    // Valid areas are 0 to 3, which makes 4 the first bad number.
    EXPECT_EQ(FatalText([] { gWorld.mfChangeAreaState(0, 4, 1); }), "CWorld::mfChangeAreaState: bad area number");
    EXPECT_EQ(FatalText([] { gWorld.mfCheckAreasConnect(9, 0); }),
              "CWorld::mfCheckAreasConnect: area > mcpModel->mNumAreas");
    gWorld.mfChangeAreaState(-1, 2, 1);   // a negative area does nothing
}

// A visibility lump written here: cluster c sees c and c + 1 only; rows
// coded with zero runs.
static std::vector<unsigned char> WriteVis(int n)
{
    // One bit for each cluster, rounded up to whole bytes: 20 clusters take 3.
    int rowBytes = (n + 7) >> 3;
    // The lump opens with the count, then two offsets of 4 bytes for each cluster. The rows are
    // appended after that, so 4 + 8 * n is where the first one starts.
    std::vector<unsigned char> lump(4 + 8 * n);
    memcpy(lump.data(), &n, 4);
    for (int c = 0; c < n; c++)
    {
        std::vector<unsigned char> row(rowBytes, 0);
        for (int d = c; d <= c + 1 && d < n; d++)
            row[d >> 3] |= (unsigned char)(1 << (d & 7));
        // Offsets count from the start of the lump, so the size before the row is appended is the
        // row's own offset. Both offsets of a cluster name the same row.
        int ofs = (int)lump.size();
        memcpy(&lump[4 + 8 * c], &ofs, 4);
        memcpy(&lump[8 + 8 * c], &ofs, 4);
        // A byte that is not zero is stored as it is; a run of zeros becomes a 0 and its length.
        // With 20 clusters, cluster 9 has the row 00 06 00, stored as 00 01 06 00 01.
        for (int i = 0; i < rowBytes;)
        {
            if (row[i])
            {
                lump.push_back(row[i++]);
                continue;
            }
            int run = 0;
            // The length has to fit in one byte, so a longer run is split into several pairs.
            while (i < rowBytes && !row[i] && run < 255)
            {
                run++;
                i++;
            }
            lump.push_back(0);
            lump.push_back((unsigned char)run);
        }
    }
    return lump;
}

TEST(SampleLevels, VisibilityRowsFatPvsAndHeadNodes)
{
    CModelBsp* m = BindSampleLevel("arena_dm");
    std::vector<unsigned char> lump = WriteVis(m->mNumClusters);
    // The loaded level is shared with other tests, so its own visibility data is kept here and put
    // back at the end. Until then the level points into lump, which must not be resized or go out
    // of scope.
    unsigned char* oldData = m->mpVisData;
    SVisHeader* oldVis = m->mpVis;
    int oldEnd = m->mnVisEnd;
    m->mpVisData = lump.data();
    m->mpVis = (SVisHeader*)lump.data();
    m->mnVisEnd = (int)lump.size();

    int n = m->mNumClusters;
    unsigned char* row = m->mfClusterPVS(5);
    for (int c = 0; c < n; c++)
        EXPECT_EQ((row[c >> 3] >> (c & 7)) & 1, c == 5 || c == 6) << c;

    // The fat row is the OR of the rows of the clusters around the point.
    float p[3] = { 0, 0, 100 };
    // The same 8 units around the point that mfFatPVS is expected to cover; a change to that
    // margin has to be made here too.
    float mins[3] = { -8, -8, 92 }, maxs[3] = { 8, 8, 108 };
    int leafs[64];
    int count = gWorld.mfBoxLeafs(mins, maxs, leafs, 64, nullptr);
    // Built from the rule WriteVis uses: each cluster the box touches adds itself and the next
    // one, if there is one. Leaves without a cluster give a negative number and add nothing.
    std::vector<int> want(n, 0);
    for (int i = 0; i < count; i++)
    {
        int c = gWorld.mfLeafCluster(leafs[i]);
        if (c >= 0)
        {
            want[c] = 1;
            if (c + 1 < n)
                want[c + 1] = 1;
        }
    }
    gWorld.mfFatPVS(p);
    for (int c = 0; c < n; c++)
        EXPECT_EQ((gWorld.mFatPVS[c >> 3] >> (c & 7)) & 1, want[c]) << c;

    // A head node is visible when a leaf below it has a set cluster.
    std::vector<unsigned char> bits((n + 7) / 8, 0);
    // Node 0 is the top of the whole level, so with no bit set nothing is visible, and the single
    // bit of the point's cluster is enough to make it so.
    EXPECT_FALSE(gWorld.mfHeadnodeVisible(0, bits.data()));
    int c = gWorld.mfLeafCluster(gWorld.mfPointLeaf(p));
    bits[c >> 3] |= 1 << (c & 7);
    EXPECT_TRUE(gWorld.mfHeadnodeVisible(0, bits.data()));

    m->mpVisData = oldData;
    m->mpVis = oldVis;
    m->mnVisEnd = oldEnd;
}

} // namespace

namespace {

// Traces dropped onto the gym's arch patch stop 0.125 in front of the facet
// they meet, found through the leaves' patch lists.
TEST(SampleLevels, DropsOntoTheGymPatchStopJustAboveIt)
{
    BindSampleLevel("gym");
    for (float x : { 40.0f, 64.0f, 128.0f, 200.0f })
    {
        float s[3] = { x, 164, 300 }, e[3] = { x, 164, -50 };
        // The counter has to rise during the trace, which shows that patch facets were tested and
        // that the hit did not come from a brush alone.
        int clips = gWorld.mnTracesRE;
        STrace t = gWorld.mfBoxTrace(s, e, nullptr, nullptr, 0, CONTENTS_SOLID);
        ASSERT_LT(t.fraction, 1.0f) << x;
        EXPECT_GT(gWorld.mnTracesRE, clips) << x;
        const float* n = t.plane.normal;
        // Distance of the end point from the reported plane: its dot product with the normal, less
        // the plane's own distance.
        float d = t.endpos[0] * n[0] + t.endpos[1] * n[1] + t.endpos[2] * n[2] - t.plane.dist;
        EXPECT_NEAR(d, 0.125f, 0.01f) << "point at x " << x;
        // The curve is z = 256 u (1 - u), u = x / 256; the facets follow it within 16.
        float u = x / 256;
        // At x 64, u is 0.25 and the curve's height is 256 * 0.25 * 0.75 = 48; at x 128 it is 64,
        // the ridge.
        EXPECT_NEAR(t.endpos[2], 256 * u * (1 - u), 16.5f) << x;

        // A box stops with its centre 0.125 in front of the facet moved out by
        // the box (the plane the patch reports).
        float mins[3] = { -8, -8, -8 }, maxs[3] = { 8, 8, 8 };
        STrace b = gWorld.mfBoxTrace(s, e, mins, maxs, 0, CONTENTS_SOLID);
        ASSERT_LT(b.fraction, 1.0f) << x;
        const float* bn = b.plane.normal;
        float bd = b.endpos[0] * bn[0] + b.endpos[1] * bn[1] + b.endpos[2] * bn[2] - b.plane.dist;
        EXPECT_NEAR(bd, 0.125f, 0.01f) << "box at x " << x;
        // The box's underside may not end more than half a unit below the point's stop. On a slope
        // it ends higher, since an edge of the box meets the surface before its middle does.
        EXPECT_GT(b.endpos[2] - 8, t.endpos[2] - 0.5f) << x;
    }
}

} // namespace
