// Terrain drawing on the recording table: the strips of each level of
// detail with their edges matched to coarser neighbours, the display lists
// made, reused and deleted, the triangle counter and the far fade.
#include "DrawGLSceneSupport.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include "RenderDll/Common/RendElements/RETerrain.h"
#include "RenderDll/DrawGL_dll/GLRender.h"

namespace {

struct SVert
{
    int   j, i;
    float alpha;
};
using Strip = std::vector<SVert>;

class DrawGLTerrain : public DrawGLScene
{
protected:
    CRETerrain* T = nullptr;

    void Open(int size = 128)
    {
        Construct();
        std::vector<float> h((size_t)(size + 1) * (size + 1), 0.0f);
        T = S->NewTerrain(size, h.data());
        mElements.push_back(T);
        for (int n = 0; n < T->mSectors.mnUse; n++)
            T->mSectors.mpData[n]->mnLod = 0;
        S->mpTerrainStats->mnTris = 0;
        S->mpTerrainStats->mnVisible = 0;
    }
    STerrainSector* At(int X, int Y) { return T->mfSectorAt(X, Y); }
    // Draws the one sector with its distance.
    void Draw(STerrainSector* s, float distance)
    {
        s->mfDistance = distance;
        T->mVisible.mnUse = 0;
        T->mVisible.mfAddElem(s);
        gGLRecorder.mCalls.clear();
        S->TerrainDraw(T);
    }
    // The recorded strips as grid points of the sector (scale 1), each with
    // the alpha of the colour last set before it.
    std::vector<Strip> Strips(const STerrainSector* s)
    {
        std::vector<Strip> out;
        float alpha = 1;
        bool open = false;
        for (const SGLCall& c : gGLRecorder.mCalls)
        {
            const std::string& t = c.mText;
            float a[4];
            if (t == "glBegin(5)")
            {
                out.emplace_back();
                open = true;
            }
            else if (t == "glEnd()")
                open = false;
            else if (sscanf(t.c_str(), "glColor4f(%f, %f, %f, %f)", &a[0], &a[1], &a[2], &a[3]) == 4)
                alpha = a[3];
            else if (open && sscanf(t.c_str(), "glVertex3f(%f, %f, %f)", &a[0], &a[1], &a[2]) == 3)
                out.back().push_back({ (int)lroundf(a[0]) - s->mnX, (int)lroundf(a[1]) - s->mnY, alpha });
        }
        return out;
    }
    static std::vector<int> Column(const Strip& s, int which, bool second)
    {
        std::vector<int> v;
        for (size_t k = second ? 1 : 0; k < s.size(); k += 2)
            v.push_back(which ? s[k].i : s[k].j);
        return v;
    }
};

std::vector<int> Seq(std::initializer_list<int> v) { return v; }

} // namespace

TEST_F(DrawGLTerrain, NearSectorsDrawTheirLevelsWithMatchedEdges)
{
    Open();
    STerrainSector* s = At(32, 32);
    // Level 0 among level 0 neighbours: the full list, 32 strips of 66.
    Draw(s, 10);
    EXPECT_EQ(CountOf("glNewList"), 1);
    std::vector<Strip> full = Strips(s);
    ASSERT_EQ(full.size(), 32u);
    for (const Strip& st : full)
        EXPECT_EQ(st.size(), 66u);
    EXPECT_EQ(full[5][0].j, 5);
    EXPECT_EQ(full[5][1].j, 6);
    EXPECT_EQ(full[5][65].i, 32);
    EXPECT_EQ(S->mpTerrainStats->mnTris, 2048);
    EXPECT_EQ(S->mpTerrainStats->mnVisible, 1);
    int fullList = s->mnFullList;
    EXPECT_NE(fullList, 0);
    EXPECT_EQ(CallsOf("glCallList"), std::vector<std::string>{ "glCallList(" + std::to_string(fullList) + ")" });
    // The frame's state: decal texture, back faces culled, blended fill,
    // the environment put back; the sector's tile bound.
    EXPECT_EQ(CallsOf("glTexEnvi(8960, 8704"),
              (std::vector<std::string>{ "glTexEnvi(8960, 8704, 8449)", "glTexEnvi(8960, 8704, 8448)" }));
    EXPECT_EQ(R->mnCurState, 0x165u);
    // The next frame calls the list and draws nothing itself.
    Draw(s, 10);
    EXPECT_EQ(CountOf("glBegin"), 0);
    EXPECT_EQ(CountOf("glCallList(" + std::to_string(fullList) + ")"), 1);
    EXPECT_EQ(S->mpTerrainStats->mnTris, 4096);

    // A coarser +X neighbour: the full list goes, the +X edge takes every
    // other column on row 32 and the interior list is made for level 0.
    At(64, 32)->mnLod = 1;
    Draw(s, 10);
    EXPECT_EQ(CountOf("glDeleteLists(" + std::to_string(fullList) + ", 1)"), 1);
    EXPECT_EQ(s->mnFullList, 0);
    std::vector<Strip> st = Strips(s);
    ASSERT_EQ(st.size(), 4u + 30u);
    EXPECT_EQ(Column(st[0], 0, false), std::vector<int>(33, 31));
    EXPECT_EQ(Column(st[0], 0, true), std::vector<int>(33, 32));
    std::vector<int> cols;
    for (int i = 0; i <= 32; i++)
        cols.push_back(i % 2 ? i + 1 : i);
    EXPECT_EQ(Column(st[0], 1, true), cols);
    // The other edges are unmatched.
    EXPECT_EQ(Column(st[1], 1, false), Column(st[1], 1, true));
    // Interior: rows 1..30, columns 1..31.
    EXPECT_EQ(st[4][0].j, 1);
    EXPECT_EQ(st[4][0].i, 1);
    EXPECT_EQ(st.back()[0].j, 30);
    EXPECT_EQ(st.back().back().i, 31);
    EXPECT_EQ(st.back().back().j, 31);
    EXPECT_EQ(s->mnListLod, 0);
    EXPECT_NE(s->mnInteriorList, 0);
    // The Y strips give the edge vertex of each pair first and face the
    // view under the frame's cull mode: no switch.
    EXPECT_EQ(st[2][0].i, 32);
    EXPECT_EQ(st[3][1].i, 0);
    EXPECT_EQ(CountOf("glCullFace"), 0);
    // The edges went into the list with the interior: the next frame with
    // the same neighbours calls it alone; another coarser neighbour makes it
    // anew under the same name, matching that edge too.
    int list = s->mnInteriorList;
    Draw(s, 10);
    EXPECT_EQ(CountOf("glBegin"), 0);
    EXPECT_EQ(CallsOf("glCallList"), std::vector<std::string>{ "glCallList(" + std::to_string(list) + ")" });
    At(32, 0)->mnLod = 1;
    Draw(s, 10);
    EXPECT_EQ(CallsOf("glNewList"), std::vector<std::string>{ "glNewList(" + std::to_string(list) + ", 4864)" });
    st = Strips(s);
    ASSERT_EQ(st.size(), 4u + 30u);
    EXPECT_NE(Column(st[3], 0, false), Column(st[3], 0, true));
    EXPECT_EQ(s->mnInteriorList, list);
}

TEST_F(DrawGLTerrain, LevelTableOfStripsListsAndCounts)
{
    struct SCase
    {
        const char* what;
        int         X, Y, lod;
        int         nbX, nbY, nbLod;    // one neighbour's level (-1 none changed)
        float       distance;           // the far distance is 448
        int         strips;             // glBegin calls
        int         tris;
        int         lists;              // glNewList calls
        bool        faded;
    } cases[] = {
        { "near, level 3: step 8, interior rows 8 and 16", 32, 32, 3, -1, -1, -1, 100, 4 + 2, 32, 1, false },
        { "near, level 1, +Y neighbour unset", 32, 32, 1, 32, 64, TERRAIN_LOD_UNSET, 100, 4 + 14, 512, 1, false },
        { "far, level 3: faded, no lists", 32, 32, 3, -1, -1, -1, 460, 4, 32, 0, true },
        { "far, level 2 beside level 3", 32, 32, 2, 64, 32, 3, 460, 4 + 6, 128, 0, true },
        { "near, level 0 at X = 0, level 1 at the far side", 0, 32, 0, 96, 32, 1, 100, 32, 2048, 1, false },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        Open();
        STerrainSector* s = At(c.X, c.Y);
        s->mnLod = (uint8_t)c.lod;
        if (c.nbX >= 0)
            At(c.nbX, c.nbY)->mnLod = (uint8_t)c.nbLod;
        // A view off the diagonal, so that the fade's two axes tell apart.
        S->mpView->mOrigin[0] = 40;
        S->mpView->mOrigin[1] = 90;
        Draw(s, c.distance);
        std::vector<Strip> st = Strips(s);
        EXPECT_EQ((int)st.size(), c.strips);
        EXPECT_EQ(S->mpTerrainStats->mnTris, c.tris);
        EXPECT_EQ(CountOf("glNewList"), c.lists);
        int step = 1 << c.lod;
        for (const Strip& strip : st)
            for (const SVert& v : strip)
            {
                EXPECT_TRUE(v.j >= -step && v.j <= 32 + step && v.i >= -step && v.i <= 32 + step);
                if (c.faded)
                {
                    // 16 - V k with V the grid point's distance from the view
                    // in cells, or the whole radius outside the array around it.
                    int dx = s->mnX + v.j - 40, dy = s->mnY + v.i - 90;
                    bool inside = dx + 64 >= 0 && dx + 64 < 128 && dy + 64 >= 0 && dy + 64 < 128;
                    float V = inside ? sqrtf((float)(dx * dx + dy * dy)) : 128.0f;
                    EXPECT_NEAR(v.alpha, 16 - V * T->mfFadeK, 1e-3);
                }
                else
                    EXPECT_EQ(v.alpha, 1);
            }
        if (c.lod == 3 && !c.faded)
        {
            ASSERT_EQ(st.size(), 6u);
            EXPECT_EQ(st[4][0].j, 8);
            EXPECT_EQ(st[5][0].j, 16);
            EXPECT_EQ(Column(st[4], 1, false), Seq({ 8, 16, 24 }));
        }
        if (c.nbLod == TERRAIN_LOD_UNSET)
        {
            // Strip +Y matches row 32 to step 4: odd multiples of 2 move up.
            EXPECT_EQ(Column(st[2], 0, false), Seq({ 0, 4, 4, 8, 8, 12, 12, 16, 16, 20, 20, 24, 24, 28, 28, 32, 32 }));
        }
        if (c.faded && c.lod == 3)
        {
            for (const Strip& strip : st)
                EXPECT_EQ(strip.size(), 10u);
            EXPECT_EQ(s->mnFullList, 0);
            EXPECT_EQ(s->mnInteriorList, 0);
        }
        if (c.faded && c.lod == 2)
        {
            // The far +X strip skips the odd columns toward the coarser sector;
            // its Y strips give the edge vertex first.
            EXPECT_EQ(Column(st[0], 1, true), Seq({ 0, 8, 8, 16, 16, 24, 24, 32, 32 }));
            EXPECT_EQ(st[2][0].i, 32);
            EXPECT_EQ(st[3][1].i, 0);
            EXPECT_EQ(CountOf("glCullFace(1028)"), 0);
        }
        if (c.X == 0)
            EXPECT_EQ(CountOf("glDeleteLists"), 0);
    }
}

TEST_F(DrawGLTerrain, SectorListsAndTileNamesAreReleased)
{
    Open();
    STerrainSector* s = At(32, 32);
    s->mnLod = 1;
    Draw(s, 10);
    int interior = s->mnInteriorList;
    ASSERT_NE(interior, 0);
    gGLRecorder.mCalls.clear();
    S->TerrainFreeSector(s);
    EXPECT_EQ(CallsOf("glDeleteLists"), std::vector<std::string>{ "glDeleteLists(" + std::to_string(interior) + ", 1)" });
    EXPECT_EQ(s->mnInteriorList, 0);

    // No tiles: nothing deleted; three tiles: their names from the base.
    S->mpTerrainStats->mnTextures = 0;
    gGLRecorder.mCalls.clear();
    S->TerrainFreeTextures();
    EXPECT_EQ(CountOf("glDeleteTextures"), 0);
    S->mpTerrainStats->mnTextures = 3;
    S->TerrainFreeTextures();
    EXPECT_EQ(CallsOf("glDeleteTextures"), (std::vector<std::string>{ "glDeleteTextures(1, 4864)", "glDeleteTextures(1, 4865)",
                                                                      "glDeleteTextures(1, 4866)" }));
    EXPECT_EQ(S->mpTerrainStats->mnTextures, 0);
}
