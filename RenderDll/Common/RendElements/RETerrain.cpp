// The height-field terrain: loading and smoothing the maps, cutting the
// sectors with their level errors and collision pieces, the sector tree, the
// frame's visibility and levels of detail, and traces against the pieces.
#include "RenderDll/Common/RendElements/RETerrain.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "Engine/World/Trace.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/LevelFormat.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/TexLayer.h"
#include "RenderDll/Common/RendElements/REEffects.h"
#include "Shared/Basic/FileUtil.h"
#include "Shared/Basic/MathLib.h"
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"

// Builds a square height field cut into sectors, picks the visible sectors and their detail levels
// each frame, and answers traces and position tests against it. Compiling reads the settings,
// derives the sizes, drops any former build and then runs mfBuild, whose steps depend on each
// other: heights and static map, textures, sectors, tree. Each frame mfFill walks the tree, evens
// out the levels of neighbouring sectors and hands the result to the driver's drawing code. Traces
// ignore the tree and the detail levels: they find sectors by grid position and test the faces
// made when the sector was built.
STerrainStats gTerrainStats;

// Weak defaults the drivers' terrain code replaces: without it (tests' stub renderers) nothing is drawn or freed.
void __attribute__((weak)) gfTerrainDraw(CRETerrain*) {}
void __attribute__((weak)) gfTerrainFreeSector(STerrainSector*) {}
void __attribute__((weak)) gfTerrainFreeTextures() {}
void __attribute__((weak)) D3D_InitTerrainPools() {}

namespace
{
const char* EffectorName(const SEffector* ef) { return ef ? ef->msName : ""; }

// dst must have room for 64 bytes; longer names are cut to 63 characters and null becomes an empty
// name.
void CopyName(char* dst, const char* src)
{
    snprintf(dst, 64, "%s", src ? src : "");
}

// The file's path in the terrains folder, backslashes as everywhere else.
bool TerrainPath(const char* name, char* out, int size)
{
    char joined[1024];
    const char* dir = gServices.szTerrainsPath ? gServices.szTerrainsPath : "";
    if (!gpSystem || gpSystem->mfMakePath(name, dir, joined, sizeof joined) < 0)
        return false;
    // Refuses a path that would not fit with its closing zero, so out is written only on success.
    if ((int)strlen(joined) >= size)
        return false;
    ToBackSlashes(out, joined);
    return true;
}

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// normalise((p2 - p0) x (p1 - p0)); false when the points give no normal.
bool PlaneNormal(const float* p0, const float* p1, const float* p2, float* n)
{
    float a[3], b[3];
    for (int k = 0; k < 3; k++)
    {
        a[k] = p2[k] - p0[k];
        b[k] = p1[k] - p0[k];
    }
    Cross(a, b, n);
    float len = sqrtf(Dot3(n, n));
    // Points in a line, or nearly so, give a length near 0. The negated test refuses a NaN length
    // too.
    if (!(len > 1e-6f))
        return false;
    for (int k = 0; k < 3; k++)
        n[k] /= len;
    return true;
}

// For unit vectors the largest dot product marks the smallest angle. The index stays 0 if no
// comparison succeeds.
int NearestNormal(const float* n)
{
    int   best = 0;
    float bestDot = -2;
    for (int i = 0; i < NUMVERTEXNORMALS; i++)
    {
        float d = Dot3(n, gNormalTable[i]);
        if (d > bestDot)
        {
            bestDot = d;
            best = i;
        }
    }
    return best;
}

// The plane through three points, an existing one reused; -1 for none.
int AddPlane(STerrainCollide* c, const float* p0, const float* p1, const float* p2)
{
    float n[3];
    if (!PlaneNormal(p0, p1, p2, n))
        return -1;
    // A point x lies on the plane when Dot3(n, x) equals dist, and in front of it when it is
    // greater.
    float dist = Dot3(n, p0);
    for (int i = 0; i < c->mPlanes.mnUse; i++)
    {
        const STerrainPlane& p = c->mPlanes.mpData[i];
        // A plane facing the other way could hold the same three points, but its front would be
        // the wrong side.
        if (Dot3(p.normal, n) < 0)
            continue;
        // All three points must lie within 0.1 of the old plane, so a reused plane may be slightly
        // off the points it now serves.
        if (fabsf(Dot3(p.normal, p0) - p.dist) <= 0.1f && fabsf(Dot3(p.normal, p1) - p.dist) <= 0.1f &&
            fabsf(Dot3(p.normal, p2) - p.dist) <= 0.1f)
            return i;
    }
    STerrainPlane p;
    memcpy(p.normal, n, sizeof n);
    p.dist = dist;
    p.signbits = 0;
    // One bit per negative component: (-0.6, 0, 0.8) gives 1. The traces use it to choose the
    // corner of the moving box that reaches furthest against the normal.
    for (int k = 0; k < 3; k++)
        if (n[k] < 0)
            p.signbits |= 1 << k;
    p.normalindex = NearestNormal(n);
    return c->mPlanes.mfAddElem(p);
}

// A face of the given corners (3 or 4, in order around it) on its plane.
void AddFace(STerrainCollide* c, int plane, const float (*pts)[3], int count)
{
    if (plane < 0)
        return;
    STerrainFace f = {};
    f.plane = plane;
    const float* n = c->mPlanes.mpData[plane].normal;
    for (int k = 0; k < 3; k++)
    {
        // The face's own bounds, from which the box traces make six of their planes.
        f.mins[k] = f.maxs[k] = pts[0][k];
        for (int e = 1; e < count; e++)
        {
            f.mins[k] = pts[e][k] < f.mins[k] ? pts[e][k] : f.mins[k];
            f.maxs[k] = pts[e][k] > f.maxs[k] ? pts[e][k] : f.maxs[k];
        }
    }
    // The corners are kept because FaceBevel builds further planes from them during a trace.
    memcpy(f.corners, pts, sizeof(float) * 3 * (size_t)count);
    for (int e = 0; e < count; e++)
    {
        const float* a = pts[e];
        // The remainder closes the loop, joining the last corner to the first.
        const float* b = pts[(e + 1) % count];
        float up[3] = { a[0] + 4 * n[0], a[1] + 4 * n[1], a[2] + 4 * n[2] };
        // The third point is the edge's start raised along the face's normal, so the plane
        // contains the edge and stands upright on the face. With corners in this order it faces
        // outward: for an edge from (0,0,0) to (0,1,0) and a normal of +z it faces -x, with the
        // face on the +x side.
        int edge = AddPlane(c, a, b, up);
        // A face missing an edge plane would be open on that side, so the whole face is dropped.
        if (edge < 0)
            return;
        // edges[e] belongs to the edge from corners[e] to the next corner, and numEdges ends up as
        // the number of corners, which FaceBevel relies on.
        f.edges[f.numEdges++] = edge;
    }
    c->mFaces.mfAddElem(f);
}

float Clamp0(float v) { return v < 0 ? 0 : v; }
} // namespace

// ---------------------------------------------------------------- element

CRETerrain::CRETerrain()
{
    mnKind = eRE_Terrain;
    mnFlags = RE_FLAG_ENTITY_SPACE | RE_FLAG_LEAF_LISTED | RE_FLAG_SHARED;
    memset(mStaticNames, 0, sizeof mStaticNames);
    for (int k = 0; k < 3; k++)
    {
        mMins[k] = 0;
        mMaxs[k] = 0;
    }
}

CRETerrain::~CRETerrain() { mfFree(); }

// mSectors owns the sectors and their collision pieces. The driver's share is released first,
// while the sector still exists.
void CRETerrain::mfFreeSectors()
{
    for (int i = 0; i < mSectors.mnUse; i++)
    {
        STerrainSector* s = mSectors.mpData[i];
        if (!s)
            continue;
        s->mnLod = TERRAIN_LOD_UNSET;
        gfTerrainFreeSector(s);
        s->mStatics.mfFree();
        if (s->mpCollide)
        {
            s->mpCollide->mPlanes.mfFree();
            s->mpCollide->mFaces.mfFree();
            delete s->mpCollide;
        }
        delete s;
    }
    mSectors.mfFree();
    // The visible list and the nodes' lists hold the same pointers as mSectors, so only their
    // arrays are freed here; deleting through them would free the sectors twice.
    mVisible.mfFree();
    for (int i = 0; i < mNodes.mnUse; i++)
    {
        mNodes.mpData[i]->mSectors.mfFree();
        delete mNodes.mpData[i];
    }
    mNodes.mfFree();
}

// Goes back to the unbuilt state but keeps the script's settings. The pointers are cleared, so a
// second call does no harm.
void CRETerrain::mfFree()
{
    mfFreeSectors();
    delete[] mpHeights;
    delete[] mpFadeMap;
    delete[] mpStaticMap;
    mpHeights = nullptr;
    mpFadeMap = nullptr;
    mpStaticMap = nullptr;
    mnStaticNames = 0;
    mbBuilt = 0;
}

// ---------------------------------------------------------------- compile

int CRETerrain::mfCompile(char* script, int)
{
    TRACE_TRY
    static const STokenDesc table[] = {
        { 1, "HeightScale" }, { 2, "TWidth" }, { 3, "THeight" }, { 4, "HeightMap" }, { 5, "StaticMap" },
        { 6, "Detail" }, { 7, "ScaleDetail" }, { 8, "Lightmap" }, { 9, "CoverTex" }, { 10, "CoverWrap" },
        { 11, "WaterLevel" }, { 12, "ScaleX" }, { 13, "ScaleY" }, { 14, "MaxDistance" }, { 0, nullptr } };
    if (gpEfCompiling)
        mpEffector = gpEfCompiling;
    char* name;
    char* value;
    int   id;
    // -2 ends the script; other results of 0 or less are passed over without ending the loop.
    while (script && (id = GetListToken(&script, table, &name, &value)) != -2)
    {
        if (id <= 0)
            continue;
        // The quoted name wins over the plain value, and the fallback to an empty string keeps w
        // from being null in the calls below.
        const char* w = name && *name ? name : (value ? value : "");
        switch (id)
        {
        case 1: mfHeightScale = ParseFloat(w); break;
        case 2: mnTWidth = ParseInt(w); break;
        case 3: mnTHeight = ParseInt(w); break;
        case 4: CopyName(msHeightMap, w); break;
        case 5: CopyName(msStaticMap, w); break;
        case 6: CopyName(msDetail, w); break;
        case 7: mfScaleDetail = ParseFloat(w); break;
        case 8: CopyName(msLightmap, w); break;
        case 9: CopyName(msCoverTex, w); break;
        case 10: mnCoverWrap = ParseInt(w); break;
        case 11: mfWaterLevel = ParseFloat(w); break;
        case 12: mfScaleX = ParseFloat(w); break;
        case 13: mfScaleY = ParseFloat(w); break;
        case 14: mfMaxDistance = ParseFloat(w); break;
        }
    }
    D3D_InitTerrainPools();
    // The sizes must be derived before the check below reads them. The old build goes before that
    // check, so a terrain whose new size is refused does not keep its former maps.
    mfDerive();
    mfFree();
    // The scales are tested as negations so that NaN is refused along with zero and negative
    // values.
    if (mnWidth != mnHeight || mnWidth < TERRAIN_MIN_SIZE || mnWidth > TERRAIN_MAX_SIZE ||
        !(mfScaleX > 0) || !(mfScaleY > 0))
        gpSystem->mfPrintf(3, "Terrain in Effector '%s': a size of %d x %d (scale %g x %g) cannot be built: "
                              "it must be square, 96 to 1024 cells, with positive scales\n",
                           EffectorName(mpEffector), mnWidth, mnHeight, mfScaleX, mfScaleY);
    else if (!mfBuild())
        mfFree();
    // A terrain that could not be built still counts as compiled. mbBuilt stays 0, and filling,
    // listing and tracing all check it.
    return 1;
    TRACE_CATCH("CRETerrain::mfCompile")
}

void CRETerrain::mfDerive()
{
    // Rounds up to whole sectors of 32 cells: 100 becomes 128, while 96 stays 96. The map files
    // must match the rounded size.
    mnWidth = (mnTWidth + 31) & ~31;
    mnHeight = (mnTHeight + 31) & ~31;
    if (mnCoverWrap < 0)
        mnCoverWrap = 0;
    mnOrigin = mnWidth / 2;
    mnHalfHeight = mnHeight / 2;
    // Half the width less one sector, in cells: 96 for a width of 256. It drops to 0 or below for
    // widths up to 64, hence the test before the division.
    mfFadeRadius = (float)(mnWidth / 2 - 32);
    mfInvFade = mfFadeRadius > 0 ? 1 / mfFadeRadius : 0;
    mfInvFade8 = 8 * mfInvFade;
    mfFadeK = 16 * mfInvFade;
    mfFarDistance = mfMaxDistance - 64;
}

// Holds each cell's distance from the centre of the map, in cells. On a 256 by 256 map cell (0, 0)
// gets about 181.
void CRETerrain::mfBuildFadeMap()
{
    int W = mnWidth, H = mnHeight;
    delete[] mpFadeMap;
    mpFadeMap = new float[(size_t)W * H];
    for (int r = 0; r < H; r++)
        for (int c = 0; c < W; c++)
        {
            float dr = (float)(r - H / 2), dc = (float)(c - W / 2);
            mpFadeMap[r * W + c] = sqrtf(dr * dr + dc * dc);
        }
}

// A failed map load returns at once with some arrays already allocated, and the caller clears them
// with mfFree. Missing textures do not fail the build.
int CRETerrain::mfBuild()
{
    TRACE_TRY
    mfBuildFadeMap();
    if (!mfLoadMaps())
        return 0;
    mfLoadTextures();
    mfBuildSectors();
    mfCreateTree();
    mbBuilt = 1;
    return 1;
    TRACE_CATCH("CRETerrain::mfBuild")
}

int CRETerrain::mfLoadMaps()
{
    TRACE_TRY
    int  W = mnWidth, H = mnHeight;
    char path[1024];
    if (!TerrainPath(msHeightMap, path, sizeof path))
        return 0;
    unsigned char* data = nullptr;
    int len = LoadFile(path, &data);
    if (len < 0)
    {
        gpSystem->mfPrintf(3, "Terrain height map '%s' could not be read\n", path);
        return 0;
    }
    int32_t fw = 0, fh = 0;
    // The file starts with two 32-bit sizes, followed by one float per cell, row by row.
    if (len >= 8)
    {
        memcpy(&fw, data, 4);
        memcpy(&fh, data + 4, 4);
    }
    // The length is compared in size_t after the sizes are known to match: a 256 x 256 map needs 8
    // + 262144 bytes. Extra bytes at the end are ignored.
    if (len < 8 || fw != W || fh != H || (size_t)len < 8 + (size_t)W * H * 4)
    {
        gpSystem->mfPrintf(3, "Terrain height map '%s' is not %d x %d heights (%d bytes)\n", path, W, H, len);
        gpMalloc->Free(data);
        return 0;
    }
    // Points outnumber cells by one each way, so the last sector also finds its 33rd row and
    // column. The array starts zeroed, as the file has no values for those.
    int P = W + 1;
    mpHeights = new float[(size_t)P * (H + 1)]();
    for (int r = 0; r < H; r++)
        for (int c = 0; c < W; c++)
        {
            float v;
            memcpy(&v, data + 8 + 4 * ((size_t)r * W + c), 4);
            // One infinite or NaN height would spread to its neighbours through the smoothing and
            // spoil the sector bounds, so the whole map is refused.
            if (!std::isfinite(v))
            {
                gpSystem->mfPrintf(3, "Terrain height map '%s' has a height that is not a number (row %d, column %d)\n",
                                   path, r, c);
                gpMalloc->Free(data);
                return 0;
            }
            mpHeights[r * P + c] = v * mfHeightScale;
        }
    gpMalloc->Free(data);
    // The outer ring of points is set to height 0 before smoothing, so the slopes inside run down
    // to a flat rim.
    for (int r = 0; r <= H; r++)
        mpHeights[r * P] = mpHeights[r * P + W] = 0;
    for (int c = 0; c <= W; c++)
        mpHeights[c] = mpHeights[H * P + c] = 0;
    // Replaces a point by the mean of its 3 x 3 block, in place, so points smoothed earlier in the
    // pass feed into later ones. The caller must stay off the outer ring, where the block would
    // reach outside the array.
    auto smooth = [&](int r, int c) {
        float sum = 0;
        for (int dr = -1; dr <= 1; dr++)
            for (int dc = -1; dc <= 1; dc++)
                sum += mpHeights[(r + dr) * P + c + dc];
        mpHeights[r * P + c] = sum * (1.0f / 9);
    };
    for (int r = 1; r <= H - 1; r++)
        for (int c = 1; c <= W - 1; c++)
            smooth(r, c);
    // A second pass in the opposite order, which counters the drift that averaging in place gives
    // along the direction of the first.
    for (int r = H - 1; r >= 1; r--)
        for (int c = W - 1; c >= 1; c--)
            smooth(r, c);

    // From here on path names the static map, and the name of its list is made from it below.
    if (!TerrainPath(msStaticMap, path, sizeof path) || (len = LoadFile(path, &data)) < 0)
    {
        gpSystem->mfPrintf(3, "Terrain static map '%s' could not be read\n", msStaticMap);
        return 0;
    }
    // One byte per cell with no header in front.
    if ((size_t)len < (size_t)W * H)
    {
        gpSystem->mfPrintf(3, "Terrain static map '%s' is shorter than %d x %d bytes (%d)\n", path, W, H, len);
        gpMalloc->Free(data);
        return 0;
    }
    mpStaticMap = new uint8_t[(size_t)W * H];
    memcpy(mpStaticMap, data, (size_t)W * H);
    gpMalloc->Free(data);

    char list[1024];
    // The list of names lies beside the map with the same base name and the extension .txt.
    StripExtension(path, list);
    if (strlen(list) + 5 < sizeof list)
        AddDefaultExtension(list, ".txt", true);
    mnStaticNames = 0;
    char* text = nullptr;
    // The list is optional. Without it the count stays 0 and the loop at the end clears every
    // cell.
    if (LoadFile(list, &text) >= 0)
    {
        char* p = text;
        while (p && *p && mnStaticNames < TERRAIN_MAX_STATICS)
        {
            char line[1024];
            int  n = 0;
            // Takes at most 1023 characters of a line; the loop after the copy skips whatever is
            // left of it.
            while (p[n] && p[n] != '\n' && n < (int)sizeof line - 1)
                n++;
            memcpy(line, p, (size_t)n);
            line[n] = 0;
            p += n;
            while (*p && *p != '\n')
                p++;
            if (*p == '\n')
                p++;
            char  nm[64];
            float number = 0;
            // The list ends at the first line with no name, no number or a number of 0, so a blank
            // line ends it too.
            if (sscanf(line, "%63s %f", nm, &number) < 1 || number == 0)
                break;
            CopyName(mStaticNames[mnStaticNames++], nm);
        }
        gpMalloc->Free(text);
    }
    // 0 means no static. With 3 names the values 1 and 2 stay, and 3 and above become 0, which
    // mfBuildSector passes over.
    for (int i = 0; i < W * H; i++)
        if (mpStaticMap[i] >= mnStaticNames)
            mpStaticMap[i] = 0;
    return 1;
    TRACE_CATCH("CRETerrain::mfLoadMaps")
}

void CRETerrain::mfLoadTextures()
{
    TRACE_TRY
    mpDetailTex = mpLightmapTex = nullptr;
    if (!gpRenderer || !gServices.szTexturesPath || !gServices.szTerrainsPath)
        return;
    char saved[MAX_SYSPATH];
    // The textures folder is switched to the terrains folder for the two loads below and put back
    // afterwards. Anything loaded in between would be looked for there as well.
    snprintf(saved, sizeof saved, "%s", gServices.szTexturesPath);
    snprintf(gServices.szTexturesPath, MAX_SYSPATH, "%s", gServices.szTerrainsPath);
    if (*msDetail)
    {
        mpDetailTex = gpRenderer->mfLoadTexture(msDetail, 0, 0, 0);
        // A texture flagged as not found is turned into null, so later code needs only a null
        // test.
        if (mpDetailTex && (gfTexFlags(mpDetailTex) & FT_NOTFOUND))
            mpDetailTex = nullptr;
    }
    if (*msLightmap)
    {
        // Must be loaded before the sectors are built, because mfBuildSector reads its pixels to
        // mark which statics are lit.
        mpLightmapTex = gpRenderer->mfLoadTexture(msLightmap, 768, 0, 0);
        if (mpLightmapTex && (gfTexFlags(mpLightmapTex) & FT_NOTFOUND))
            mpLightmapTex = nullptr;
    }
    snprintf(gServices.szTexturesPath, MAX_SYSPATH, "%s", saved);
    TRACE_CATCH("CRETerrain::mfLoadTextures")
}

// ---------------------------------------------------------------- sectors

int CRETerrain::mfLodForDistance(const STerrainSector* s, float d) const
{
    // Close to the camera full detail is used whatever the errors are.
    if (d < 48)
        return 0;
    // Tries the coarsest level first and takes one whose error is small for the distance. With
    // errors 1, 3 and 8 for levels 1 to 3 and d * mfLodFactor = 4, level 3 fails and level 2 is
    // chosen.
    for (int n = 3; n >= 1; n--)
        if (s->mErrors[n] < d * mfLodFactor)
            return n;
    return 0;
}

// r0 and c0 are the sector's first row and column in cells. Rows run along x and columns along y,
// which the bounds, the collision corners and the grid lookups all share.
void CRETerrain::mfBuildSector(STerrainSector* s, int r0, int c0)
{
    int P = mnWidth + 1;
    s->mpTerrain = this;
    s->mnX = r0;
    s->mnY = c0;
    float low = 1000, high = -1000;
    // Copies 33 x 33 points for 32 x 32 cells, so neighbouring sectors hold the same heights along
    // their common edge.
    for (int j = 0; j < TERRAIN_SECTOR_POINTS; j++)
        for (int i = 0; i < TERRAIN_SECTOR_POINTS; i++)
        {
            float h = mpHeights[(r0 + j) * P + c0 + i];
            s->mHeights[j * TERRAIN_SECTOR_POINTS + i] = h;
            low = h < low ? h : low;
            high = h > high ? h : high;
        }
    // With r0 = 64 and an X scale of 8 the sector spans 512 to 768 along x. Heights were scaled on
    // loading and are not scaled again.
    s->mMins[0] = r0 * mfScaleX;
    s->mMins[1] = c0 * mfScaleY;
    s->mMins[2] = low;
    s->mMaxs[0] = (r0 + TERRAIN_SECTOR) * mfScaleX;
    s->mMaxs[1] = (c0 + TERRAIN_SECTOR) * mfScaleY;
    s->mMaxs[2] = high;
    for (int k = 0; k < 3; k++)
        s->mCentre[k] = (s->mMins[k] + s->mMaxs[k]) * 0.5f;
    s->mErrors[0] = 0;
    // Measures what each coarser level loses. Level n keeps every 2, 4 or 8th point; each block is
    // interpolated between its four corners and compared with the real heights, and the largest
    // difference is kept. For heights 0, 5, 0 in a row, level 1 puts 0 in the middle, an error of
    // 5.
    for (int n = 1; n <= 3; n++)
    {
        int   step = 1 << n;
        float worst = 0;
        for (int bj = 0; bj < TERRAIN_SECTOR; bj += step)
            for (int bi = 0; bi < TERRAIN_SECTOR; bi += step)
            {
                const float* h = s->mHeights;
                float h00 = h[bj * 33 + bi], h01 = h[bj * 33 + bi + step];
                float h10 = h[(bj + step) * 33 + bi], h11 = h[(bj + step) * 33 + bi + step];
                for (int y = 0; y <= step; y++)
                    for (int x = 0; x <= step; x++)
                    {
                        float fy = (float)y / step, fx = (float)x / step;
                        float v = (h00 * (1 - fx) + h01 * fx) * (1 - fy) + (h10 * (1 - fx) + h11 * fx) * fy;
                        float e = fabsf(h[(bj + y) * 33 + bi + x] - v);
                        worst = e > worst ? e : worst;
                    }
            }
        s->mErrors[n] = worst;
    }
    float half = (low - high) * 0.5f;
    s->mfRadius = sqrtf(half * half + 512) * 1.05f;
    const uint8_t* lm = mpLightmapTex ? gfTexPixels(mpLightmapTex) : nullptr;
    int lw = mpLightmapTex ? gfTexWidth(mpLightmapTex) : 0, lh = mpLightmapTex ? gfTexHeight(mpLightmapTex) : 0;
    for (int i = 0; i < TERRAIN_SECTOR; i++)
        for (int j = 0; j < TERRAIN_SECTOR; j++)
        {
            int r = r0 + i, c = c0 + j;
            int v = mpStaticMap[r * mnWidth + c];
            if (v < 1 || v > mnStaticNames)
                continue;
            int lit = 0;
            if (lm && lw > 0 && lh > 0)
            {
                // Scales the cell to the lightmap's own size: column 100 of 256 falls on texel 200
                // of a lightmap 512 wide.
                int tx = c * lw / mnWidth, ty = r * lh / mnHeight;
                // Only the first of the texel's four bytes is looked at. Without a lightmap the
                // static stays unlit.
                lit = lm[4 * ((size_t)ty * lw + tx)] > 64 ? 1 : 0;
            }
            // The last field packs the kind and the light flag together: kind 3, lit, is 3 * 256 +
            // 1 = 769.
            STerrainStatic st = { mpHeights[r * P + c], r, c, v * 256 + lit };
            s->mStatics.mfAddElem(st);
        }
    s->mnTexture = 0;
    s->mfDistance = 50;
    s->mnFrame = 0;
    // A starting level that fits the distance set above; mfWalkNode replaces both once the sector
    // is seen.
    s->mnLod = (uint8_t)mfLodForDistance(s, 50);
    s->mnListLod = 0;
    s->mfBuildTime = gRenderBuf.fTime;
    s->mnVertexSlots[0] = s->mnVertexSlots[1] = 0;
    s->mnInteriorList = s->mnFullList = 0;
    // Comes last because it reads the heights, the bounds, the position and the level 1 error set
    // above.
    mfBuildCollide(s);
}

// Covers the sector with faces coarser than its cells, joined by planes that are shared where
// possible. The faces meet the ground at their corners, and bumps between the corners do not take
// part in collisions.
void CRETerrain::mfBuildCollide(STerrainSector* s)
{
    STerrainCollide* c = new STerrainCollide;
    s->mpCollide = c;
    // Grown by 1 all round, so that a flat sector still has some thickness and a box just touching
    // it counts as overlapping.
    for (int k = 0; k < 3; k++)
    {
        c->mMins[k] = s->mMins[k] - 1;
        c->mMaxs[k] = s->mMaxs[k] + 1;
    }
    // Patches are 8 cells wide, or 4 when the level 1 error shows rough ground, giving 16 or 64
    // patches a sector.
    int f = s->mErrors[1] > 5 ? 4 : 8;
    auto corner = [&](int j, int i, float* out) {
        out[0] = (s->mnX + j) * mfScaleX;
        out[1] = (s->mnY + i) * mfScaleY;
        out[2] = s->mHeights[j * 33 + i];
    };
    for (int j = 0; j < TERRAIN_SECTOR; j += f)
        for (int i = 0; i < TERRAIN_SECTOR; i += f)
        {
            float q[4][3];
            // This order makes PlaneNormal point up for positive scales and the edge planes face
            // outward, so it must not be reversed.
            corner(j, i, q[0]);
            corner(j, i + f, q[1]);
            corner(j + f, i + f, q[2]);
            corner(j + f, i, q[3]);
            float n[3];
            // When the fourth corner lies within 0.1 of the plane through the other three, one
            // four-sided face is enough. Otherwise the patch is split into two triangles.
            if (PlaneNormal(q[0], q[1], q[2], n) && fabsf(Dot3(n, q[3]) - Dot3(n, q[0])) <= 0.1f)
            {
                AddFace(c, AddPlane(c, q[0], q[1], q[2]), q, 4);
                continue;
            }
            // Along the diagonal the drawer's strips use.
            float t0[3][3], t1[3][3];
            memcpy(t0[0], q[0], 12);
            memcpy(t0[1], q[1], 12);
            memcpy(t0[2], q[3], 12);
            memcpy(t1[0], q[1], 12);
            memcpy(t1[1], q[2], 12);
            memcpy(t1[2], q[3], 12);
            // Both triangles run round in the same direction as the patch, so both normals point
            // up.
            AddFace(c, AddPlane(c, t0[0], t0[1], t0[2]), t0, 3);
            AddFace(c, AddPlane(c, t1[0], t1[1], t1[2]), t1, 3);
        }
}

void CRETerrain::mfBuildSectors()
{
    TRACE_TRY
    for (int k = 0; k < 3; k++)
    {
        // Starts inside out, so that the first sector sets both ends.
        mMins[k] = 99999;
        mMaxs[k] = -99999;
    }
    mnSectorsPerRow = mnHeight / TERRAIN_SECTOR;
    // The order of these loops fixes a sector's index as its column plus its row times
    // mnSectorsPerRow. With 8 to a row, the sector at cells (64, 96) is 3 + 2 * 8 = 19. The traces
    // and the position test count on it.
    for (int r0 = 0; r0 < mnWidth; r0 += TERRAIN_SECTOR)
        for (int c0 = 0; c0 < mnHeight; c0 += TERRAIN_SECTOR)
        {
            STerrainSector* s = new STerrainSector();
            mfBuildSector(s, r0, c0);
            mSectors.mfAddElem(s);
            for (int k = 0; k < 3; k++)
            {
                mMins[k] = s->mMins[k] < mMins[k] ? s->mMins[k] : mMins[k];
                mMaxs[k] = s->mMaxs[k] > mMaxs[k] ? s->mMaxs[k] : mMaxs[k];
            }
        }
    // Gives back the spare room, as the number of sectors is final now.
    mSectors.mfRealloc(mSectors.mnUse);
    mfMakeCoverTextures();
    TRACE_CATCH("CRETerrain::mfBuildSectors")
}

// Cuts the cover picture into tiles and gives each sector the one for its place. Sectors that land
// on the same spot of the cover share a texture. If the cover can't be loaded, the sectors keep
// the texture name they had.
void CRETerrain::mfMakeCoverTextures()
{
    if (!gpRenderer || !*msCoverTex)
        return;
    char saved[MAX_SYSPATH] = "";
    bool swap = gServices.szTexturesPath && gServices.szTerrainsPath;
    if (swap)
    {
        snprintf(saved, sizeof saved, "%s", gServices.szTexturesPath);
        snprintf(gServices.szTexturesPath, MAX_SYSPATH, "%s", gServices.szTerrainsPath);
    }
    STexPic* cover = gpRenderer->mfLoadTexture(msCoverTex, 0x100510, 0, 0);
    if (swap)
        snprintf(gServices.szTexturesPath, MAX_SYSPATH, "%s", saved);
    const uint8_t* pixels = cover ? gfTexPixels(cover) : nullptr;
    int cw = cover ? gfTexWidth(cover) : 0, ch = cover ? gfTexHeight(cover) : 0;
    if (!cover || (gfTexFlags(cover) & FT_NOTFOUND) || !pixels || cw <= 0 || ch <= 0)
    {
        gpSystem->mfPrintf(3, "Terrain cover texture '%s' could not be loaded\n", msCoverTex);
        return;
    }
    gfTexSetFlags(cover, gfTexFlags(cover) & ~0x300u);
    // The wrap is the tile's side in texels. With 0 the larger side of the cover is taken, so one
    // tile is the whole picture.
    int piece = mnCoverWrap > 0 ? mnCoverWrap : (cw > ch ? cw : ch);
    int pw = piece < cw ? piece : cw, ph = piece < ch ? piece : ch;
    struct SCached { int col, row, name; };
    TArray<SCached> cache;
    uint8_t* tile = new uint8_t[(size_t)pw * ph * 4];
    for (int i = 0; i < mSectors.mnUse; i++)
    {
        STerrainSector* s = mSectors.mpData[i];
        // Each sector moves on by one wrap and starts over at the edge: with a wrap of 256 and a
        // cover 1024 wide, column 5 begins at 1280 % 1024 = 256. The product is made in 64 bits so
        // that a large wrap can't overflow.
        int col = (int)(((long long)mnCoverWrap * (s->mnY / 32)) % cw);
        int row = (int)(((long long)mnCoverWrap * (s->mnX / 32)) % ch);
        // A tile that would run past the edge starts from 0, which keeps the copy below within the
        // picture.
        if (col + pw > cw)
            col = 0;
        if (row + ph > ch)
            row = 0;
        // 0 means not found yet; it ends the search as soon as a match sets it.
        int name = 0;
        for (int k = 0; k < cache.mnUse && !name; k++)
            if (cache.mpData[k].col == col && cache.mpData[k].row == row)
                name = cache.mpData[k].name;
        if (!name)
        {
            // The counter is shared by all terrains and keeps rising, so tiles of different
            // terrains get different names.
            name = TERRAIN_TILE_NAME_BASE + gTerrainStats.mnTextures++;
            // Copies row by row, since a tile's rows lie cw texels apart in the cover, at 4 bytes
            // each.
            for (int y = 0; y < ph; y++)
                memcpy(tile + (size_t)y * pw * 4, pixels + ((size_t)(row + y) * cw + col) * 4, (size_t)pw * 4);
            gpRenderer->mfCreateTextureLike(name, pw, ph, cover, tile, 0);
            SCached entry = { col, row, name };
            cache.mfAddElem(entry);
        }
        s->mnTexture = name;
        s->mnVertexSlots[0] = s->mnVertexSlots[1] = 0;
    }
    delete[] tile;
    cache.mfFree();
    // The tiles hold what is needed of the cover.
    gfTexFreePixels(cover);
}

// ---------------------------------------------------------------- tree

void CRETerrain::mfCreateTree()
{
    TRACE_TRY
    struct Builder
    {
        CRETerrain* t;
        // Splits the box in half along its longer horizontal side, down to depth 12. The depth is
        // fixed, so the tree has 8191 nodes however many sectors there are.
        int Build(const float* mins, const float* maxs, int depth)
        {
            STerrainNode* n = new STerrainNode();
            memcpy(n->mMins, mins, 12);
            memcpy(n->mMaxs, maxs, 12);
            n->mnUpper = n->mnLower = -1;
            // Added before its children, so the root gets index 0, where the frame's walk and the
            // placing of sectors begin.
            int index = t->mNodes.mfAddElem(n);
            if (depth >= 12)
            {
                // An axis of -1 marks a leaf and stops the descent below; its child indexes stay
                // -1.
                n->mnAxis = -1;
                return index;
            }
            int axis = maxs[0] - mins[0] > maxs[1] - mins[1] ? 0 : 1;
            float split = (mins[axis] + maxs[axis]) * 0.5f;
            n->mnAxis = axis;
            n->mfSplit = split;
            float lo[3], hi[3];
            memcpy(lo, mins, 12);
            memcpy(hi, maxs, 12);
            // The upper half keeps the old maximum and starts at the split; the lower half keeps
            // the old minimum and ends there.
            lo[axis] = split;
            int upper = Build(lo, maxs, depth + 1);
            hi[axis] = split;
            int lower = Build(mins, hi, depth + 1);
            t->mNodes.mpData[index]->mnUpper = upper;
            t->mNodes.mpData[index]->mnLower = lower;
            return index;
        }
    } b{ this };
    float mins[3], maxs[3];
    for (int k = 0; k < 3; k++)
    {
        mins[k] = mMins[k] - 1;
        maxs[k] = mMaxs[k] + 1;
    }
    b.Build(mins, maxs, 0);
    for (int i = 0; i < mSectors.mnUse; i++)
    {
        STerrainSector* s = mSectors.mpData[i];
        float lo[3], hi[3];
        for (int k = 0; k < 3; k++)
        {
            // Shrunk by 1 on each side, so a sector whose edge lies on a split plane still goes to
            // one side. With a split at 256, a sector from 256 to 512 starts at 257 here and goes
            // to the upper half.
            lo[k] = s->mMins[k] + 1;
            hi[k] = s->mMaxs[k] - 1;
        }
        int node = 0;
        for (;;)
        {
            STerrainNode* n = mNodes.mpData[node];
            if (n->mnAxis < 0)
                break;
            // A sector goes down only while it lies wholly on one side of the split; one that
            // straddles it stays at that node.
            if (lo[n->mnAxis] > n->mfSplit)
                node = n->mnUpper;
            else if (hi[n->mnAxis] < n->mfSplit)
                node = n->mnLower;
            else
                break;
        }
        s->mnNode = node;
        mNodes.mpData[node]->mSectors.mfAddElem(s);
    }
    TRACE_CATCH("CRETerrain::mfCreateTree")
}

// ---------------------------------------------------------------- frame

static uint8_t gTerrainFrame;

// Collects the visible sectors below a node. Each bit of planeBits is a frustum plane that still
// needs testing; a plane the whole node lies in front of is dropped for everything below it.
void CRETerrain::mfWalkNode(int index, int planeBits, const float* camera)
{
    STerrainNode* n = mNodes.mpData[index];
    const float*  O = gView.mObjOrigin;
    if (!CV_r_NoCull.mnValue)
        for (int p = 0; p < 4; p++)
        {
            if (!(planeBits & (1 << p)))
                continue;
            const SPlane& pl = gView.mFrustum[p];
            float far[3], near[3];
            for (int k = 0; k < 3; k++)
            {
                // The corner furthest along the plane's normal and the one furthest against it,
                // moved by the terrain's position in the world.
                far[k] = (pl.normal[k] >= 0 ? n->mMaxs[k] : n->mMins[k]) + O[k];
                near[k] = (pl.normal[k] >= 0 ? n->mMins[k] : n->mMaxs[k]) + O[k];
            }
            // Even the best corner is behind the plane, so the node and all below it are out of
            // view.
            if (Dot3(pl.normal, far) < pl.dist)
                return;
            // The worst corner is in front, so no child can cross this plane: 15 becomes 13 once
            // plane 1 is settled.
            if (Dot3(pl.normal, near) >= pl.dist)
                planeBits &= ~(1 << p);
        }
    if (n->mnUpper >= 0)
        mfWalkNode(n->mnUpper, planeBits, camera);
    if (n->mnLower >= 0)
        mfWalkNode(n->mnLower, planeBits, camera);
    for (int i = 0; i < n->mSectors.mnUse; i++)
    {
        STerrainSector* s = n->mSectors.mpData[i];
        float mins[3], maxs[3];
        for (int k = 0; k < 3; k++)
        {
            mins[k] = s->mMins[k] + O[k];
            maxs[k] = s->mMaxs[k] + O[k];
        }
        // A visible node does not make its sectors visible, as its box may be far larger than
        // theirs.
        if (mfCullBox(mins, maxs))
            continue;
        // The camera is given relative to the terrain, so the sector's centre needs no offset
        // here, unlike the boxes above.
        float d3[3] = { camera[0] - s->mCentre[0], camera[1] - s->mCentre[1], camera[2] - s->mCentre[2] };
        float d = sqrtf(Dot3(d3, d3));
        if (d > mfMaxDistance)
            continue;
        // This stamp tells mfLowerNeighbours that the sector is in view this frame and that its
        // level is current.
        s->mnFrame = gTerrainFrame;
        s->mfDistance = d;
        int lod = mfLodForDistance(s, d);
        // One call sets the tiles of all sectors, so once it succeeds the other sectors skip it.
        if (!s->mnTexture)
            mfMakeCoverTextures();
        // The last 64 units before the limit, and sectors that dip below the water, are drawn at
        // the coarsest level.
        if (d > mfMaxDistance - 64 || s->mMins[2] < mfWaterLevel)
            lod = 3;
        s->mnLod = (uint8_t)lod;
        // Remembered for the whole frame, as mfPrepareFrame bases its result on it.
        if (s->mMaxs[2] < mfWaterLevel || d < mfNearDistance)
            mbNearOrFlooded = 1;
        mVisible.mfAddElem(s);
    }
}

// Keeps the levels of visible neighbours at most one apart. Next to a sector of level 0, a
// neighbour at 3 becomes 1, and the call for that neighbour turns its own neighbour at 3 into 2.
// Levels only go down here, so the recursion ends.
void CRETerrain::mfLowerNeighbours(STerrainSector* s)
{
    static const int dirs[4][2] = { { 32, 0 }, { -32, 0 }, { 0, 32 }, { 0, -32 } };
    for (const auto& d : dirs)
    {
        STerrainSector* n = mfSectorAt(s->mnX + d[0], s->mnY + d[1]);
        // Skips places with no sector, sectors out of view, whose level is left from another
        // frame, and those already close enough in level.
        if (!n || n->mnFrame != gTerrainFrame || n->mnLod >= TERRAIN_LOD_UNSET || n->mnLod <= s->mnLod + 1)
            continue;
        n->mnLod = (uint8_t)(s->mnLod + 1);
        mfLowerNeighbours(n);
    }
}

// Returns 1 when a visible sector is near or under water, and also when nothing is visible or
// nothing is built.
int CRETerrain::mfPrepareFrame(const float* camera)
{
    // Changed before the walk, so that the stamps of the previous frame no longer match.
    gTerrainFrame++;
    mVisible.mnUse = 0;
    mbNearOrFlooded = 0;
    if (!mbBuilt || !mNodes.mnUse)
        return 1;
    mfWalkNode(0, 15, camera);
    // Needs the whole walk to be done, because a sector's level may depend on neighbours found
    // after it.
    for (int i = 0; i < mVisible.mnUse; i++)
        mfLowerNeighbours(mVisible.mpData[i]);
    return mbNearOrFlooded || !mVisible.mnUse ? 1 : 0;
}

void CRETerrain::mfFill()
{
    TRACE_TRY
    if (!mbBuilt)
        return;
    // Visibility and levels must be settled before the driver's code draws from them.
    mfPrepareFrame(gView.mObjViewOrigin);
    gfTerrainDraw(this);
    TRACE_CATCH("CRETerrain::mfFill")
}

// ---------------------------------------------------------------- list and placement

int CRETerrain::mfAddToRenderList(void* object, int)
{
    SRenderEntity* e = static_cast<SRenderEntity*>(object);
    // Without an entity there is no position to place the terrain at, so nothing is listed.
    if (!mbBuilt || !CV_r_Terrains.mnValue || !e)
        return 1;
    float mins[3], maxs[3];
    for (int k = 0; k < 3; k++)
    {
        // The terrain's bounds are relative to its entity, so they are moved to the entity's place
        // before culling.
        mins[k] = mMins[k] + e->mOrigin[k];
        maxs[k] = mMaxs[k] + e->mOrigin[k];
    }
    if (mfCullBox(mins, maxs))
        return 1;
    // An entity number of 0 means none was given out, and the item is then left off the list.
    int n = gfAppendFrameEntity(e);
    if (n)
        gfAddRenderItem((mpEffector ? mpEffector->mnDrawKey : 0) | ((uint32_t)n << RI_ENTITY_SHIFT), this);
    return 1;
}

// The cull calls add the terrain to the list themselves and return 1 whether or not it was added.
int CRETerrain::mfCullObject(void* object) { return mfAddToRenderList(object, 0); }
int CRETerrain::mfCullSurface(SSurface* s) { return s ? mfAddToRenderList(s->renderentity, 0) : 1; }
int CRETerrain::mfCullSurfaceLit(SSurface* s, unsigned) { return mfCullSurface(s); }

// Makes the entity that places a world effect. The position is read from words 16 to 18 of the
// level record, and without a record it stays at zero. A given surface keeps the pointer, which
// mfCullSurface later reads.
SRenderEntity* gfWorldEffectEntity(SEffector* ef, SSurface* surface, const void* record)
{
    SRenderEntity* e = static_cast<SRenderEntity*>(gpMalloc->Malloc(sizeof(SRenderEntity), "new CCObject"));
    memset(e, 0, sizeof *e);
    if (record)
    {
        const unsigned char* r = static_cast<const unsigned char*>(record);
        for (int k = 0; k < 3; k++)
            e->mOrigin[k] = LevelFloat(r + 4 * (16 + k));
    }
    // The entity was zeroed, so these three ones complete an identity rotation.
    e->mAxes[0][0] = e->mAxes[1][1] = e->mAxes[2][2] = 1;
    e->mpEffector = ef;
    if (surface)
        surface->renderentity = e;
    return e;
}

// Returns the element itself, not a copy, so all uses share one set of maps and sectors. The
// entity made here holds the placement.
CRendElement* CRETerrain::mfCreateInstance(SEffector* ef, SSurface* surface, const void* record)
{
    TRACE_TRY
    if (ef)
        mpEffector = ef;
    gfWorldEffectEntity(mpEffector, surface, record);
    return this;
    TRACE_CATCH("CRETerrain::mfCreateInstance")
}

// ---------------------------------------------------------------- traces

// Clips the segment to the terrain's box grown by the moving box's extents
// (a box resting on the highest point has its centre above the terrain's
// box) and by 1, like the pieces' boxes (a segment cut exactly at the
// highest plane would start on it and never cross it); 0 when nothing is
// left to trace.
int CRETerrain::mfClipToBox(const STraceWork* work, float* start, float* end) const
{
    for (int k = 0; k < 3; k++)
        for (int side = 0; side < 2; side++)
        {
            // mOffsets[0] is the moving box's lowest corner and mOffsets[7] its highest, both
            // relative to its centre. Subtracting them grows the terrain's box, so that the centre
            // alone can be clipped.
            float lo = mMins[k] - 1 - work->mOffsets[7][k], hi = mMaxs[k] + 1 - work->mOffsets[0][k];
            // Both distances are positive on the inner side of the plane, whichever side is being
            // tested.
            float d1 = side ? hi - start[k] : start[k] - lo;
            float d2 = side ? hi - end[k] : end[k] - lo;
            // Both ends lie outside this side, or within 0.1 of it, so no part of the segment is
            // worth tracing.
            if (d1 <= 0.1f && d2 <= 0.1f)
                return 0;
            if (d1 < 0 || d2 < 0)
            {
                // With d1 = -10 and d2 = 30, t is 0.25 and the start moves a quarter of the way to
                // the end.
                float t = d1 / (d1 - d2);
                float* moved = d1 < 0 ? start : end;
                // A copy is needed because the loop below may overwrite start while still reading
                // from it.
                float from[3] = { start[0], start[1], start[2] };
                for (int m = 0; m < 3; m++)
                    moved[m] = from[m] + (end[m] - from[m]) * t;
                // The moved end lies on the plane itself.
                moved[k] = side ? hi : lo;
            }
        }
    return 1;
}

// How far outside a face's edge plane a crossing still counts as on it.
static const float TERRAIN_EDGE_SLACK = 0.01f;

// The plane through a face's edge e and the direction of an axis, facing
// away from the face; 0 when the edge runs along that axis.
static bool FaceBevel(const STerrainFace& f, int e, int axis, STerrainPlane* out)
{
    const float* a = f.corners[e];
    const float* b = f.corners[(e + 1) % f.numEdges];
    float        d[3] = { b[0] - a[0], b[1] - a[1], b[2] - a[2] };
    float        along[3] = { 0, 0, 0 };
    along[axis] = 1;
    float n[3];
    // The cross product is square to both the edge and the axis. For an edge along x and the z
    // axis it points along -y, giving an upright plane through the edge.
    Cross(d, along, n);
    float len = sqrtf(Dot3(n, n));
    // Compared with the edge's own length, so the test for a parallel edge works alike for short
    // and long edges.
    if (len < 1e-4f * sqrtf(Dot3(d, d)))
        return false;
    for (int k = 0; k < 3; k++)
        n[k] /= len;
    // The face's other corners lie behind it.
    const float* o = f.corners[(e + 2) % f.numEdges];
    if (Dot3(n, o) > Dot3(n, a))
        for (int k = 0; k < 3; k++)
            n[k] = -n[k];
    memset(out, 0, sizeof *out);
    memcpy(out->normal, n, sizeof n);
    out->dist = Dot3(n, a);
    for (int k = 0; k < 3; k++)
        if (n[k] < 0)
            out->signbits |= 1 << k;
    out->normalindex = NearestNormal(n);
    return true;
}

// dist is passed apart from the plane because a box hit reports the plane pushed out by the box's
// extent, not the stored one.
static void WritePlane(STrace* trace, const STerrainPlane& p, float dist)
{
    memcpy(trace->plane.normal, p.normal, 12);
    trace->plane.dist = dist;
    trace->plane.signbits = (unsigned char)p.signbits;
    trace->plane.normalindex = (unsigned char)p.normalindex;
}

// Lowers trace->fraction and stores the plane whenever a face is hit earlier than the best hit so
// far. The fraction is never raised, so faces and sectors can be tested in any order.
void CRETerrain::mfTraceSector(STerrainSector* s, const STraceWork* work, const float* start, const float* end,
                               STrace* trace, int isPoint)
{
    STerrainCollide* c = s->mpCollide;
    if (!c)
        return;
    for (int fi = 0; fi < c->mFaces.mnUse; fi++)
    {
        const STerrainFace& f = c->mFaces.mpData[fi];
        if (isPoint)
        {
            auto dists = [&](const STerrainPlane& p, float* d1, float* d2) {
                // Takes the corner of the moving box that reaches furthest against the normal,
                // which for a plane facing up is a lowest one.
                float off = Dot3(p.normal, work->mOffsets[p.signbits & 7]);
                *d1 = Dot3(p.normal, start) - p.dist + off;
                *d2 = Dot3(p.normal, end) - p.dist + off;
            };
            // 99999 stands for no crossing ahead, as it is larger than any fraction. It also
            // avoids the division when the segment runs parallel to the plane.
            auto frac = [](float d1, float d2) {
                if (d1 == d2)
                    return 99999.0f;
                float t = d1 / (d1 - d2);
                return t > 0 ? t : 99999.0f;
            };
            const STerrainPlane& fp = c->mPlanes.mpData[f.plane];
            float d1, d2;
            dists(fp, &d1, &d2);
            // Faces are solid from the front only; a start on or behind the plane passes through.
            if (!(d1 > 0))
                continue;
            float t = frac(d1, d2);
            if (!(t >= 0 && t < trace->fraction))
                continue;
            // The crossing point must lie inside every edge plane. It is
            // tested where it is, with a little slack: a segment running
            // down a shared edge or corner crosses the edge planes there
            // too, and comparing the crossing fractions lost it to rounding
            // on every face around it.
            bool inside = true;
            for (int e = 0; e < f.numEdges && inside; e++)
            {
                float e1, e2;
                dists(c->mPlanes.mpData[f.edges[e]], &e1, &e2);
                inside = e1 + (e2 - e1) * t <= TERRAIN_EDGE_SLACK;
            }
            if (!inside)
                continue;
            // Stops 0.125 in front of the plane: from 10 above to 10 below gives 9.875 / 20 =
            // 0.49375, not 0.5. A start closer than that would give a negative fraction, so it is
            // raised to 0.
            trace->fraction = Clamp0((d1 - 0.125f) / (d1 - d2));
            WritePlane(trace, fp, fp.dist);
            continue;
        }
        // The face's plane raised by the box, its edge planes, the six
        // planes of its corners' box and the bevels along each edge and
        // axis, each pushed out by the box's extent. Together they bound the
        // space the box's centre takes touching the face. Without the six
        // the raised edge planes of a steep face, which lean along its
        // normal, reach far out from the face; without the bevels the
        // corners' box still stood out beside a sloping face's low side,
        // and a box came to rest in the air beside the face.
        const int nEdges = f.numEdges, nBox = nEdges + 6, nAll = nBox + 3 * nEdges;
        // The space is convex, so the segment is inside it from the last plane it enters through
        // to the first it leaves by.
        float enter = -1, leave = 1;
        STerrainPlane hit;
        bool  hasHit = false;
        float hitDist = 0;
        bool  missed = false;
        // k = -1 is the face's own plane, followed by the edges, the six box planes and three
        // bevels per edge. A four-sided face is tested against up to 1 + 4 + 6 + 12 = 23 planes.
        for (int k = -1; k < nAll && !missed; k++)
        {
            STerrainPlane made;
            const STerrainPlane* pp;
            float dist;
            if (k < nEdges)
            {
                pp = &c->mPlanes.mpData[k < 0 ? f.plane : f.edges[k]];
                float off = Dot3(pp->normal, work->mOffsets[pp->signbits & 7]);
                dist = k < 0 ? pp->dist - off : pp->dist + fabsf(off);
            }
            else if (k < nBox)
            {
                // Two planes per axis, the positive side first: offset 5 is the negative side of
                // axis 2.
                int axis = (k - nEdges) >> 1, negative = (k - nEdges) & 1;
                memset(&made, 0, sizeof made);
                made.normal[axis] = negative ? -1.0f : 1.0f;
                made.signbits = negative ? 1 << axis : 0;
                made.normalindex = NearestNormal(made.normal);
                // For a plane facing down an axis both the normal and the distance change sign, so
                // it stands at the face's lowest point less the box's reach upward.
                dist = negative ? work->mOffsets[7][axis] - f.mins[axis] : f.maxs[axis] - work->mOffsets[0][axis];
                pp = &made;
            }
            else if (!FaceBevel(f, (k - nBox) / 3, (k - nBox) % 3, &made))
                continue;
            else
            {
                dist = made.dist + fabsf(Dot3(made.normal, work->mOffsets[made.signbits & 7]));
                pp = &made;
            }
            const STerrainPlane& p = *pp;
            float d1 = Dot3(p.normal, start) - dist;
            float d2 = Dot3(p.normal, end) - dist;
            // The segment starts outside this plane and never gets properly inside it, so it can't
            // touch the face.
            if (d1 > 0 && (d2 >= 0.125f || d2 >= d1))
            {
                missed = true;
                break;
            }
            // Inside this plane the whole way, so the plane sets no limit.
            if (d1 <= 0 && d2 <= 0)
                continue;
            if (d1 > 0)
            {
                float t = Clamp0((d1 - 0.125f) / (d1 - d2));
                // The strict comparison lets the earlier plane win a tie, and the face's own plane
                // comes first.
                if (t > enter)
                {
                    enter = t;
                    hit = p;
                    hasHit = true;
                    hitDist = dist;
                }
            }
            else
            {
                // Leaving is counted 0.125 early, as entering is. A start within 0.125 of the
                // surface and moving out gets a negative leave and so is not held.
                float t = (d1 + 0.125f) / (d1 - d2);
                t = t > 1 ? 1 : t;
                if (t < leave)
                    leave = t;
            }
        }
        // With no plane entered the segment began inside the space, and the trace is left as it
        // was.
        if (missed || !hasHit || !(enter < leave) || enter < 0 || !(enter < trace->fraction))
            continue;
        trace->fraction = enter;
        WritePlane(trace, hit, hitDist);
    }
}

void CRETerrain::mfTrace(const STraceWork* work, const float* startIn, const float* endIn, STrace* trace,
                         int isPoint)
{
    TRACE_TRY
    if (!mbBuilt || !work || !trace || !mSectors.mnUse)
        return;
    // The walk follows the clipped segment; the sectors are traced along the
    // whole one, so the fractions stay the trace's own.
    float start[3], end[3];
    memcpy(start, startIn, 12);
    memcpy(end, endIn, 12);
    if (!mfClipToBox(work, start, end))
        return;
    float sx = mfScaleX * TERRAIN_SECTOR, sy = mfScaleY * TERRAIN_SECTOR;
    // From here positions are counted in sectors, so the whole part is the sector and the fraction
    // the place within it.
    float a[2] = { (start[0] - mMins[0]) / sx, (start[1] - mMins[1]) / sy };
    float b[2] = { (end[0] - mMins[0]) / sx, (end[1] - mMins[1]) / sy };
    int   cx = (int)a[0], cy = (int)a[1];
    int   ex = (int)b[0], ey = (int)b[1];
    float half[2] = { work->mOffsets[7][0] / sx, work->mOffsets[7][1] / sy };
    float dir[2] = { b[0] - a[0], b[1] - a[1] };
    int   stepX = dir[0] > 0 ? 1 : -1, stepY = dir[1] > 0 ? 1 : -1;
    auto  traceAt = [&](int x, int y) {
        if (x < 0 || y < 0 || y >= mnSectorsPerRow)
            return;
        // x needs no upper check of its own, because a row past the end gives an index beyond the
        // list.
        int index = y + x * mnSectorsPerRow;
        if (index >= 0 && index < mSectors.mnUse)
            mfTraceSector(mSectors.mpData[index], work, startIn, endIn, trace, isPoint);
    };
    // 64 steps are enough: 1024 cells make 32 sectors a side, and a straight line passes through
    // at most 63 of them.
    for (int step = 0; step < 64; step++)
    {
        float before = trace->fraction;
        if (isPoint)
            traceAt(cx, cy);
        else
        {
            // The part of the line inside the current sector, widened by
            // the box: every sector that box touches on its way through.
            // (The box at the start alone left out a sector the box reaches
            // only further on, so a short move inside one sector passed
            // through the ground beside it.)
            float t0 = 0, t1 = 1;
            for (int k = 0; k < 2; k++)
            {
                float lo = k ? (float)cy : (float)cx;
                if (dir[k] == 0)
                    continue;
                // The fractions at which the line crosses the two sides of the current sector on
                // this axis. min and max put them in order for either direction.
                float u = (lo - a[k]) / dir[k], v = (lo + 1 - a[k]) / dir[k];
                t0 = std::max(t0, std::min(u, v));
                t1 = std::min(t1, std::max(u, v));
            }
            // Rounding can leave no part of the line inside the sector; a single point on the line
            // is then used, no further than its end.
            if (t0 > t1)
                t0 = t1 = t0 > 1 ? 1 : t0;
            int lo[2], hi[2];
            for (int k = 0; k < 2; k++)
            {
                float p0 = a[k] + dir[k] * t0, p1 = a[k] + dir[k] * t1;
                // floorf is used because a cast would round -0.3 to sector 0 instead of -1.
                // traceAt drops those outside the terrain.
                lo[k] = (int)floorf(std::min(p0, p1) - half[k]);
                hi[k] = (int)floorf(std::max(p0, p1) + half[k]);
            }
            for (int x = lo[0]; x <= hi[0]; x++)
                for (int y = lo[1]; y <= hi[1]; y++)
                    traceAt(x, y);
        }
        // The sectors still to come lie further along the line, so a hit in this step ends the
        // walk.
        if (trace->fraction < before)
            break;
        if (cx == ex && cy == ey)
            break;
        // Next first-axis boundary against the next second-axis one.
        float tx = 1e30f, ty = 1e30f;
        // The fraction at which the line reaches the next boundary: in sector 2, from 2.25 with a
        // direction of 1.5, it is 0.75 / 1.5 = 0.5. An axis without movement keeps 1e30, so the
        // other one is stepped.
        if (dir[0] != 0)
            tx = ((stepX > 0 ? cx + 1 : cx) - a[0]) / dir[0];
        if (dir[1] != 0)
            ty = ((stepY > 0 ? cy + 1 : cy) - a[1]) / dir[1];
        if (tx < ty)
            cx += stepX;
        else
            cy += stepY;
    }
    TRACE_CATCH("CRETerrain::mfTrace")
}

// Works in two ways. Without both output pointers it returns 1 at the first face the box touches.
// With them it returns 0 and hands out the plane of the shallowest contact instead. That plane
// lives in a static that the next report overwrites, so it must be used or copied before then.
int CRETerrain::mfPositionTest(const STraceWork* work, const float* position, SPlane** nearestPlane,
                               float* nearestDist)
{
    TRACE_TRY
    static SPlane reported;
    if (!mbBuilt || !work || !position || !mSectors.mnUse)
        return 0;
    // Inside the terrain's box grown like the traces' (by the moving box and
    // by 1): a box resting on the highest ground lies exactly on the box
    // itself and touches it.
    for (int k = 0; k < 3; k++)
        if (!(position[k] - (mMins[k] - 1 - work->mOffsets[7][k]) > 0.1f &&
              mMaxs[k] + 1 - work->mOffsets[0][k] - position[k] > 0.1f))
            return 0;
    int px = (int)((position[0] - mMins[0]) / mfScaleX / TERRAIN_SECTOR);
    int py = (int)((position[1] - mMins[1]) / mfScaleY / TERRAIN_SECTOR);
    bool report = nearestPlane && nearestDist;
    // Looks at the sector under the position and its eight neighbours, since a box near an edge
    // reaches into them.
    for (int dx = -1; dx <= 1; dx++)
        for (int dy = -1; dy <= 1; dy++)
        {
            int x = px + dx, y = py + dy;
            if (x < 0 || y < 0 || y >= mnSectorsPerRow)
                continue;
            int index = y + x * mnSectorsPerRow;
            if (index >= mSectors.mnUse)
                continue;
            STerrainCollide* c = mSectors.mpData[index]->mpCollide;
            if (!c || !c->mFaces.mnUse)
                continue;
            bool overlap = true;
            // The box's bounds and the sector's must overlap on all three axes before its faces
            // are worth testing.
            for (int k = 0; k < 3; k++)
                overlap = overlap && c->mMins[k] <= work->mBounds[1][k] && c->mMaxs[k] >= work->mBounds[0][k];
            if (!overlap)
                continue;
            float best = -1000000;
            int   bestPlane = -1;
            for (int fi = 0; fi < c->mFaces.mnUse; fi++)
            {
                const STerrainFace& f = c->mFaces.mpData[fi];
                // r is how far the box reaches along the normal from its centre. The result is -1
                // wholly behind the plane, 1 wholly in front and 0 when the plane cuts the box.
                auto classify = [&](const STerrainPlane& p, float* dOut, float* cOut) {
                    float d = Dot3(p.normal, position) - p.dist;
                    float r = fabsf(Dot3(p.normal, work->mOffsets[p.signbits & 7]));
                    *dOut = d;
                    *cOut = r;
                    return d < -r ? -1 : (d > r ? 1 : 0);
                };
                float d, r;
                const STerrainPlane& fp = c->mPlanes.mpData[f.plane];
                if (classify(fp, &d, &r) != 0)
                    continue;
                bool front = false;
                for (int e = 0; e < f.numEdges && !front; e++)
                {
                    float ed, er;
                    // In front of one edge plane means the box stands beside the face, not on it.
                    front = classify(c->mPlanes.mpData[f.edges[e]], &ed, &er) > 0;
                }
                if (front)
                    continue;
                if (!report)
                    return 1;
                // How deep the box is in the plane, as a number of 0 or less: a centre 2 in front
                // with a reach of 5 gives -3. The value closest to 0 is the shallowest contact.
                float v = d - r;
                if (v <= 0 && v > best)
                {
                    best = v;
                    bestPlane = f.plane;
                }
            }
            // Contacts of 32 or deeper are not reported. A plane already in *nearestPlane is
            // replaced only by a shallower one, so the caller must set both outputs beforehand,
            // with null for no plane yet.
            if (bestPlane >= 0 && best > -32 && (!*nearestPlane || best > *nearestDist))
            {
                const STerrainPlane& p = c->mPlanes.mpData[bestPlane];
                memset(&reported, 0, sizeof reported);
                memcpy(reported.normal, p.normal, 12);
                reported.dist = p.dist;
                reported.signbits = (unsigned char)p.signbits;
                reported.normalindex = (unsigned char)p.normalindex;
                reported.type = 3;
                *nearestPlane = &reported;
                *nearestDist = best;
            }
        }
    return 0;
    TRACE_CATCH("CRETerrain::mfPositionTest")
}

// ---------------------------------------------------------------- status

void PrintTerrainStatus(void (*line)(void* ctx, const char* text), void* ctx)
{
    // One buffer serves all the lines, so the callback must copy a text it wants to keep. ctx is
    // handed on untouched.
    char text[128];
    snprintf(text, sizeof text, "Use Pools: %i\n", gTerrainStats.mnPoolsUsed);
    line(ctx, text);
    // Runs from 4 down to 0, so mnPools needs at least five entries.
    for (int lod = 4; lod >= 0; lod--)
    {
        snprintf(text, sizeof text, "Num VertPools for Lod (%d): %i\n", lod, gTerrainStats.mnPools[lod]);
        line(ctx, text);
    }
    snprintf(text, sizeof text, "Num Rendered Tris: %i\n", gTerrainStats.mnTris);
    line(ctx, text);
    snprintf(text, sizeof text, "Num Visible Sectors: %i\n", gTerrainStats.mnVisible);
    line(ctx, text);
    line(ctx, "\nTerrains status info:\n");
}
