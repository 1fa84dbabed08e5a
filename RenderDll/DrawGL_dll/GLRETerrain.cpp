// Terrain drawing: the visible sectors as triangle strips, their levels of
// detail with edges matched to coarser neighbours, the display lists kept per
// sector and the distance fade of the far ones.
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/Common/RendElements/RETerrain.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/DrawGL_dll/GLCalls.h"

namespace
{
// Draws the visible terrain sectors as triangle strips over their 33 by 33 height grids.
// gfTerrainDraw sets the view offsets and shared state that the rest rely on, then sends sectors
// at or beyond mfFarDistance to the faded path and the others to the near path. Near sectors
// replay a display list; far ones are sent vertex by vertex, since their alpha changes with the
// view. SDraw carries the terrain, the sector and the fade choice down to Vertex, which emits each
// point.
struct SDraw
{
    const CRETerrain*     t;
    const STerrainSector* s;
    bool                  fade;
};

// j runs along the first axis and i along the second, both 0 to 32. Colour and texture coordinates
// must be set before glVertex3f, which takes the current ones.
void Vertex(const SDraw& d, int j, int i)
{
    const CRETerrain*     t = d.t;
    const STerrainSector* s = d.s;
    if (d.fade)
    {
        // The grid point's cell in the distance array centred on the view:
        // the first axis along its columns, the second along its rows.
        int   col = (int)((float)(s->mnX + j) - t->mOff0);
        int   row = (int)((float)(s->mnY + i) - t->mOff1);
        // A point outside the array gets half the width plus half the height as its distance, 64
        // for a 64 by 64 array, and mpFadeMap is not read.
        float V = (col < 0 || col >= t->mnWidth || row < 0 || row >= t->mnHeight)
                      ? (float)(t->mnWidth / 2 + t->mnHeight / 2)
                      : t->mpFadeMap[row * t->mnWidth + col];
        // GL clamps alpha to 0..1, so with mfFadeK 0.25 a distance of 60 gives 1, 62 gives 0.5 and
        // 64 gives 0.
        glColor4f(1, 1, 1, 16 - V * t->mfFadeK);
    }
    glMultiTexCoord2fARB(GL_TEXTURE0_ARB, i / 32.0f, j / 32.0f);
    glMultiTexCoord2fARB(GL_TEXTURE1_ARB, i * t->mfScaleDetail, j * t->mfScaleDetail);
    glVertex3f((s->mnX + j) * t->mfScaleX, (s->mnY + i) * t->mfScaleY, s->mHeights[j * 33 + i]);
}

void DeleteList(int* list)
{
    if (*list)
        glDeleteLists((GLuint)*list, 1);
    *list = 0;
}

// The four neighbour flags: +X, -X, +Y, -Y.
void Flags(const STerrainSector* s, bool* f)
{
    const CRETerrain* t = s->mpTerrain;
    auto coarser = [&](int X, int Y) {
        // A missing or finer neighbour needs no change here: the finer sector of a pair adapts its
        // own edge.
        const STerrainSector* n = t->mfSectorAt(X, Y);
        return n && n->mnLod > s->mnLod;
    };
    f[0] = s->mnX < t->mnWidth - 32 && coarser(s->mnX + 32, s->mnY);
    f[1] = s->mnX >= 32 && coarser(s->mnX - 32, s->mnY);
    f[2] = s->mnY < t->mnHeight - 32 && coarser(s->mnX, s->mnY + 32);
    f[3] = s->mnY >= 32 && coarser(s->mnX, s->mnY - 32);
}

// The four edge strips at step s. The Y strips give their pairs edge
// vertex first, so that all four face the view under the frame's cull mode:
// a cull switch between them costs a rasteriser state change on each side.
void EdgeStrips(const SDraw& d, int s, const bool* f)
{
    int o = 32 - s;
    // With s = 4, points 4, 12, 20 and 28 are odd. Beside a coarser sector they slide onto an even
    // point, so the edge uses only multiples of 8. With s a power of two up to 16, 32 is never odd
    // and i + s stays within 32.
    auto odd = [&](int v) { return (v & s) != 0; };
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i <= 32; i += s)
    {
        Vertex(d, o, i);
        Vertex(d, 32, odd(i) && f[0] ? i + s : i);
    }
    glEnd();
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i <= 32; i += s)
    {
        Vertex(d, 0, odd(i) && f[1] ? i - s : i);
        Vertex(d, s, i);
    }
    glEnd();
    glBegin(GL_TRIANGLE_STRIP);
    for (int j = 0; j <= 32; j += s)
    {
        Vertex(d, odd(j) && f[2] ? j + s : j, 32);
        Vertex(d, j, o);
    }
    glEnd();
    // Here the inner vertex leads. Along j, the larger second coordinate must come first in each
    // pair to keep the winding of the other strips.
    glBegin(GL_TRIANGLE_STRIP);
    for (int j = 0; j <= 32; j += s)
    {
        Vertex(d, j, s);
        Vertex(d, odd(j) && f[3] ? j - s : j, 0);
    }
    glEnd();
}

// Covers s to 32 - s both ways, inside the edge strips. At s = 16 that range is empty and nothing
// is drawn.
void Interior(const SDraw& d, int s)
{
    int o = 32 - s;
    for (int j = s; j < o; j += s)
    {
        glBegin(GL_TRIANGLE_STRIP);
        for (int i = s; i <= o; i += s)
        {
            Vertex(d, j, i);
            Vertex(d, j + s, i);
        }
        glEnd();
    }
}

// The step is capped at 16 because the edge strips need a grid line between opposite edges: level
// 3 gives 8, level 5 gives 16 instead of 32.
int Step(int lod)
{
    int s = 1 << (lod < 0 ? 0 : (lod > 30 ? 30 : lod));
    return s >= 32 ? 16 : s;
}

// Counts the plain grid of the step, 2048 triangles at step 1 and 2 at step 32. A step above 32
// would count as 0, so callers cap it.
void CountTris(int s)
{
    s = s < 1 ? 1 : s;
    gTerrainStats.mnTris += (32 / s) * (32 / s) * 2;
}
} // namespace

// The list freezes heights and scales as they are when it is built; later changes show only after
// it is deleted.
void gfTerrainDrawFull(STerrainSector* sec)
{
    if (sec->mnFullList)
    {
        glCallList((GLuint)sec->mnFullList);
        return;
    }
    SDraw d = { sec->mpTerrain, sec, false };
    sec->mnFullList = (int)glGenLists(1);
    glNewList((GLuint)sec->mnFullList, GL_COMPILE);
    for (int j = 0; j < 32; j++)
    {
        glBegin(GL_TRIANGLE_STRIP);
        for (int i = 0; i <= 32; i++)
        {
            Vertex(d, j, i);
            Vertex(d, j + 1, i);
        }
        glEnd();
    }
    glEndList();
    glCallList((GLuint)sec->mnFullList);
}

void gfTerrainDrawNear(STerrainSector* sec)
{
    int s = 1 << (sec->mnLod > 30 ? 30 : sec->mnLod);
    CountTris(s >= 32 ? 32 : s);
    bool f[4];
    Flags(sec, f);
    // Full detail with no coarser neighbour needs no edge matching, so the full list serves. Each
    // branch deletes the other's list first, so the sector is left with one.
    if (s == 1 && !f[0] && !f[1] && !f[2] && !f[3])
    {
        DeleteList(&sec->mnInteriorList);
        gfTerrainDrawFull(sec);
        return;
    }
    DeleteList(&sec->mnFullList);
    s = Step(sec->mnLod);
    SDraw d = { sec->mpTerrain, sec, false };
    // The edge strips go into the sector's list with the interior: they
    // change only with the neighbours' levels, so the list is made anew when
    // its level or its neighbour flags change.
    uint8_t edges = (uint8_t)((f[0] ? 1 : 0) | (f[1] ? 2 : 0) | (f[2] ? 4 : 0) | (f[3] ? 8 : 0));
    if (sec->mnInteriorList && sec->mnListLod == sec->mnLod && sec->mnListEdges == edges)
    {
        glCallList((GLuint)sec->mnInteriorList);
        return;
    }
    sec->mnListLod = sec->mnLod;
    sec->mnListEdges = edges;
    // An existing name is used again, as glNewList replaces its old contents.
    if (!sec->mnInteriorList)
        sec->mnInteriorList = (int)glGenLists(1);
    glNewList((GLuint)sec->mnInteriorList, GL_COMPILE);
    EdgeStrips(d, s, f);
    Interior(d, s);
    glEndList();
    glCallList((GLuint)sec->mnInteriorList);
}

void gfTerrainDrawFaded(STerrainSector* sec, int s)
{
    SDraw d = { sec->mpTerrain, sec, true };
    for (int j = 0; j < 32; j += s)
    {
        glBegin(GL_TRIANGLE_STRIP);
        for (int i = 0; i <= 32; i += s)
        {
            Vertex(d, j, i);
            Vertex(d, j + s, i);
        }
        glEnd();
    }
}

void gfTerrainDrawFar(STerrainSector* sec)
{
    int s = 1 << (sec->mnLod > 30 ? 30 : sec->mnLod);
    CountTris(s >= 32 ? 32 : s);
    // Step 8 is drawn as a plain grid without edge matching and gives up both lists. Other far
    // levels leave the lists alone, so a returning sector can replay a matching one.
    if (s == 8)
    {
        DeleteList(&sec->mnInteriorList);
        DeleteList(&sec->mnFullList);
        gfTerrainDrawFaded(sec, 8);
        return;
    }
    bool f[4];
    Flags(sec, f);
    s = Step(sec->mnLod);
    SDraw d = { sec->mpTerrain, sec, true };
    EdgeStrips(d, s, f);
    Interior(d, s);
}

void gfTerrainDraw(CRETerrain* t)
{
    CRender3DOpenGL* r = gpRendererGL;
    if (!t || !r)
        return;
    t->mOff0 = gView.mOrigin[0] - (float)t->mnOrigin;
    t->mOff1 = gView.mOrigin[1] - (float)t->mnOrigin;
    // GL_DECAL passes the incoming alpha through, which lets the per-vertex fade reach the blend.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    r->mfSetCullMode(1);
    r->mfState(CV_r_ShowLines.mnValue ? 0x11000u : 0x165u);
    gTerrainStats.mnVisible += t->mVisible.mnUse;
    for (int n = 0; n < t->mVisible.mnUse; n++)
    {
        STerrainSector* s = t->mVisible.mpData[n];
        // A faded sector leaves its last vertex's alpha current, and the near lists set no colour,
        // so white is restored for each sector.
        glColor4f(1, 1, 1, 1);
        int unit = r->mGLC.mnCurTMU ? 1 : 0;
        if (r->mGLC.mnBoundTexture[unit] != s->mnTexture)
        {
            glBindTexture(GL_TEXTURE_2D, (GLuint)s->mnTexture);
            r->mGLC.mnBoundTexture[unit] = s->mnTexture;
        }
        if (s->mfDistance >= t->mfFarDistance)
            gfTerrainDrawFar(s);
        else
            gfTerrainDrawNear(s);
        s->mfLastDrawn = gAppTime;
    }
    if (GL_GROUP_FLAG(GL_EXT_texture_lod_bias))
    {
        mfSelectTMU(1);
        glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, 0.0f);
        mfSelectTMU(0);
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void gfTerrainFreeSector(STerrainSector* s)
{
    if (!s)
        return;
    // The entry point is tested as it can be null; the list names are cleared even then, so a
    // later draw builds new lists.
    if (s->mnInteriorList && glDeleteLists)
        glDeleteLists((GLuint)s->mnInteriorList, 1);
    if (s->mnFullList && glDeleteLists)
        glDeleteLists((GLuint)s->mnFullList, 1);
    s->mnInteriorList = s->mnFullList = 0;
}

// Tile names run on from the base without gaps, so the count is enough to find them. Clearing it
// makes a second call do nothing.
void gfTerrainFreeTextures()
{
    for (int n = 0; n < gTerrainStats.mnTextures; n++)
    {
        GLuint name = (GLuint)(TERRAIN_TILE_NAME_BASE + n);
        glDeleteTextures(1, &name);
    }
    gTerrainStats.mnTextures = 0;
}
