// Loading a level pack into the level model, lump by lump. Every size and
// index was checked by LevelValidate first; the readers below trust them.
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/LevelFormat.h"
#include "RenderDll/Common/Models/LevelHooks.h"
#include "RenderDll/Common/Models/Tess.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "RenderDll/Common/RendElements/RECurvePatch.h"
#include "RenderDll/Common/DriverServices.h"
#include "engine/CurvWorld/CurvWorld.h"
#include "Engine/App/Variable.h"
#include "Shared/Basic/ResFile.h"
#include <cmath>
#include <cstring>
#include <strings.h>

// Turns the lumps of a level pack into the arrays of CModelBsp, then ties surfaces, leaves and
// brushes to their effectors. mfLoadModel collects the lumps from gpCurPack, has them checked and
// runs the SBspLoad readers in order of dependency. Many records keep raw pointers into arrays
// filled earlier, so an array must not be resized once a later reader has run. mfPrepareWorld ends
// the load, working on the finished arrays. Textures and effectors come through gLevelHooks, and
// an unset hook simply yields null.
SLevelHooks gLevelHooks;

namespace {

// An unknown variable and an absent lookup function both give the default, so callers need no test
// of their own.
float RVar(const char* name, float def)
{
    CVariable* v = gServices.fnFindVar ? gServices.fnFindVar(name) : nullptr;
    return v ? v->mValue : def;
}

// Old contents are freed first, and a count of 0 leaves the array empty without asking for memory.
// mnUse is set directly because the readers fill elements by index instead of appending them; it
// includes the spare entries where a caller adds them.
template <class T> void Size(TArray<T>& a, int n)
{
    a.mfFree();
    if (n > 0)
        a.mfRealloc(n);
    a.mnUse = n;
}

// Callers don't test for null: running out of memory is fatal. A request for 0 bytes becomes 1, so
// an empty vertex or index list still gets a block of its own, and the memory is zeroed.
void* Alloc(size_t n, const char* tag)
{
    void* p = gpMalloc->Malloc(n ? n : 1, tag);
    if (!p)
        gpSystem->mfFatal("CModelBsp::mfLoadModel: out of memory (%u bytes)", (unsigned)n);
    memset(p, 0, n ? n : 1);
    return p;
}

// Copies up to the first zero byte, but at most maxLen - 1 characters, so the source field needs
// no terminator. The copy belongs to the texture info record and is freed in the model's
// destructor.
char* CopyName(const unsigned char* src, int maxLen)
{
    int n = 0;
    while (n < maxLen - 1 && src[n])
        n++;
    char* s = (char*)Alloc((size_t)n + 1, "malloc");
    memcpy(s, src, (size_t)n);
    s[n] = 0;
    return s;
}

unsigned char SearchNormalIndex(const float* n)
{
    int best = 0;
    // Lower than the dot product of two unit vectors can be, so the first entry is taken. On a tie
    // the earlier entry stays, and the index has to fit a byte.
    float bestDot = -2;
    for (int i = 0; i < NUMVERTEXNORMALS; i++)
    {
        float d = n[0] * gNormalTable[i][0] + n[1] * gNormalTable[i][1] + n[2] * gNormalTable[i][2];
        if (d > bestDot)
        {
            bestDot = d;
            best = i;
        }
    }
    return (unsigned char)best;
}

// The nearest entry of the normal table; the six axial normals, which nearly
// every face of a level has, are searched once.
unsigned char NormalIndex(const float* n)
{
    static int axial[6] = { -1, -1, -1, -1, -1, -1 };
    for (int k = 0; k < 3; k++)
        if ((n[k] == 1 || n[k] == -1) && n[(k + 1) % 3] == 0 && n[(k + 2) % 3] == 0)
        {
            // Two slots an axis, positive first: (0, 0, -1) has k = 2 and a negative sign, so it
            // uses slot 2 * 2 + 1 = 5. A slot of -1 hasn't been searched yet.
            int& slot = axial[k * 2 + (n[k] < 0)];
            if (slot < 0)
                slot = SearchNormalIndex(n);
            return (unsigned char)slot;
        }
    return SearchNormalIndex(n);
}

SEffector* EfForName(const char* name, int lightmap, int type, int flags)
{
    return gLevelHooks.fnEfForName ? gLevelHooks.fnEfForName(name, lightmap, type, flags) : nullptr;
}

// The texture info of brush sides without one.
STexInfo gClipTexInfo = { {}, 0, (char*)"Clip", nullptr };

// Overbright shift of one RGB texel, keeping the hue when it saturates.
void ShiftColor(const unsigned char* in, unsigned char* out, int shift)
{
    int c[3];
    // A negative shift darkens instead: 200 with shift -1 becomes 100.
    for (int k = 0; k < 3; k++)
        c[k] = shift >= 0 ? in[k] << shift : in[k] >> -shift;
    int m = c[0] > c[1] ? c[0] : c[1];
    m = m > c[2] ? m : c[2];
    if (m > 255)
    {
        // c * 255 / m for each channel, with one division.
        unsigned scale = (255u << 16) / (unsigned)m;
        // No channel exceeds m, so c * scale stays within 255 << 16 and can't overflow 32 bits.
        // Example: (200, 100, 50) with shift 1 gives (400, 200, 100) and m = 400; the products
        // come to 254, 127 and 63, and the correction lifts the first to 255 because 255 * 400 <=
        // 400 * 255.
        for (int k = 0; k < 3; k++)
        {
            int v = (int)(((unsigned)c[k] * scale) >> 16);
            // Round towards the exact quotient where the fixed point falls short.
            if ((v + 1) * m <= c[k] * 255)
                v++;
            c[k] = v;
        }
    }
    for (int k = 0; k < 3; k++)
        out[k] = (unsigned char)c[k];
}

} // namespace

// ---------------------------------------------------------------- the load

struct SBspLoad
{
    CModelBsp*  m;
    // The data pointers are borrowed from the pack's buffers. Nothing here frees them, and what
    // the model needs later is copied.
    SLevelLumps l;
    bool        dedicated;
    int         version;
    int         uploads = 0;
    int         effectorsMade = 0;

    const unsigned char* D(int k) const { return l.data[k]; }
    int S(int k) const { return l.size[k]; }

    // Lightmaps and light style atlases pass through here and count against the same limit.
    // Without an upload hook the texture is null.
    STexPic* Upload(unsigned char* block)
    {
        if (++uploads > MAX_LIGHTMAP_UPLOADS)
            gpSystem->mfFatal("CModelBsp::mfBuildLightmaps: more than %d lightmap uploads in resource <%s>",
                              MAX_LIGHTMAP_UPLOADS, m->mName);
        return gLevelHooks.fnUploadBlock ? gLevelHooks.fnUploadBlock(block) : nullptr;
    }

    // The version decides the record size and the length of the name field, while the fields
    // before the name have the same offsets in both layouts. The eight floats fill vecs row by
    // row: k = 5 lands in vecs[1][1].
    void TexInfo()
    {
        int rec = version == BSP_VERSION_OLD ? REC_TEXINFO_OLD : REC_TEXINFO;
        int nameLen = version == BSP_VERSION_OLD ? TEXINFO_NAME_OLD : TEXINFO_NAME;
        m->mNumTexInfo = S(LUMP_TEXINFO) / rec;
        Size(m->mTexInfo, m->mNumTexInfo);
        for (int i = 0; i < m->mNumTexInfo; i++)
        {
            const unsigned char* r = D(LUMP_TEXINFO) + i * rec;
            STexInfo& t = m->mTexInfo[i];
            for (int k = 0; k < 8; k++)
                t.vecs[k / 4][k % 4] = LevelFloat(r + 4 * k);
            t.flags = LevelInt(r + 32);
            t.name = CopyName(r + 40, nameLen);
        }
    }

    // Expands the 3-byte texels of the lump to 4 bytes and uploads each lightmap. An early return
    // leaves mNumLightmaps at 0, which Face and mfPrepareWorld take as fullbright (-2), so this
    // has to run before both.
    void Lighting()
    {
        if (dedicated || gServices.bAllImages || !D(LUMP_LIGHTING) || S(LUMP_LIGHTING) < REC_LIGHTMAP)
            return;
        m->mnLightingSize = S(LUMP_LIGHTING);
        m->mNumLightmaps = S(LUMP_LIGHTING) / REC_LIGHTMAP;
        m->mpLightmaps = (unsigned char*)Alloc((size_t)m->mNumLightmaps * 65536, "malloc");
        // With r_VertexLight set the texels stay zero as Alloc left them, yet the same number of
        // blocks is uploaded.
        if (RVar("r_VertexLight", 0) == 0)
        {
            // Only the part of the brightening that the device doesn't do itself is applied to the
            // texels: 2 wanted bits and 1 device bit leave a shift of 1, which doubles them.
            int shift = (int)RVar("r_MapOverbrightBits", 2) - gLevelHooks.nDeviceOverbrightBits;
            bool falseColour = RVar("r_LightMap", 0) == 2;
            float brightest = 0;
            for (int i = 0; i < m->mNumLightmaps * 16384; i++)
            {
                const unsigned char* in = D(LUMP_LIGHTING) + 3 * i;
                unsigned char* out = m->mpLightmaps + 4 * i;
                if (falseColour)
                {
                    float h = 0.33f * in[0] + 0.685f * in[1] + 0.063f * in[2];
                    // The weights add up to 1.078, so a white texel gives about 275 and has to be
                    // limited to 1.
                    float lv = h > 255 ? 1.0f : h / 255.0f;
                    if (lv > brightest)
                        brightest = lv;
                    // Five colour bands, blended by the fraction f. A level of 0.5 gives mm = 2
                    // and f = 0.5, so b = 0.25 and the texel becomes (0, 127, 63). A level of
                    // exactly 1 gives mm = 5, which is why the table needs a sixth row.
                    int mm = (int)floorf(5 * lv);
                    float f = 5 * lv - mm, a = (1 - f) / 2, b = f / 2;
                    float rgb[6][3] = { { 0.5f, b, 0 }, { a, 0.5f, 0 }, { 0, 0.5f, b },
                                        { 0, a, 0.5f }, { b, 0, 0.5f }, { 0.5f, 0, a } };
                    for (int k = 0; k < 3; k++)
                        out[k] = (unsigned char)(rgb[mm][k] * 255);
                }
                else
                    ShiftColor(in, out, shift);
                out[3] = 255;
                // The swap comes after both ways of colouring, so it holds for the false colours
                // too.
                if (gLevelHooks.bBlueFirst)
                {
                    unsigned char t = out[0];
                    out[0] = out[2];
                    out[2] = t;
                }
            }
            if (falseColour)
                gpSystem->mfPrintf(5, "Brightest lightmap value: %d\n", (int)(brightest * 255));
        }
        m->mfBuildLightmaps();
        if (gLevelHooks.fnBeginUpload)
            gLevelHooks.fnBeginUpload(m);
        // The blocks go up in lightmap number order and ahead of the style atlases, as LightStyles
        // runs later.
        for (int i = 0; i < m->mNumLightmaps; i++)
            Upload(m->mpLightmaps + (size_t)i * 65536);
        if (gLevelHooks.fnEndUpload)
            gLevelHooks.fnEndUpload();
    }

    void LightStyles()
    {
        if (dedicated || !D(LUMP_LSTYLES) || S(LUMP_LSTYLES) < REC_LSTYLE)
            return;
        int n = S(LUMP_LSTYLES) / REC_LSTYLE;
        Size(m->mLStyles, n);
        int dataSize = D(LUMP_LSTYLEDATA) ? S(LUMP_LSTYLEDATA) : 0;
        Size(m->mLStyleData, dataSize);
        if (dataSize > 0 && m->mLStyleData.mpData)
            memcpy(m->mLStyleData.mpData, D(LUMP_LSTYLEDATA), (size_t)dataSize);
        // The swap is done on the model's own copy before packing, so the atlas texels and the
        // data pointers of the styles share one channel order.
        if (gLevelHooks.bBlueFirst)
            for (int i = 0; i + 2 < dataSize; i += 3)
            {
                unsigned char t = m->mLStyleData[i];
                m->mLStyleData[i] = m->mLStyleData[i + 2];
                m->mLStyleData[i + 2] = t;
            }
        unsigned char* block = (unsigned char*)Alloc(65536, "malloc");
        try
        {
            PackStyles(n, block);
        }
        catch (...)
        {
            // A fatal error or a failing upload may leave PackStyles by an exception; the block is
            // released before the exception goes on.
            gpMalloc->Free(block);
            throw;
        }
        gpMalloc->Free(block);
    }

    void PackStyles(int n, unsigned char* block)
    {
        // Height already filled in each column of the current atlas. A rectangle rests on the
        // highest column under it, so one number a column is enough to describe the free space.
        int columns[LIGHTMAP_SIZE] = {};
        int firstPending = 0;
        // Uploads the atlas and gives its texture to the styles placed since the last flush,
        // firstPending up to but not including upTo. Columns and texels are then cleared, so the
        // next atlas starts empty.
        auto flush = [&](int upTo) {
            STexPic* tex = Upload(block);
            for (int k = firstPending; k < upTo; k++)
                m->mLStyles[k].texture = tex;
            firstPending = upTo;
            memset(columns, 0, sizeof(columns));
            memset(block, 0, 65536);
        };
        for (int i = 0; i < n; i++)
        {
            const unsigned char* r = D(LUMP_LSTYLES) + i * REC_LSTYLE;
            SLightStyle& s = m->mLStyles[i];
            s.style = LevelInt(r);
            s.x = LevelInt(r + 4);
            s.y = LevelInt(r + 8);
            s.width = LevelInt(r + 12);
            s.height = LevelInt(r + 16);
            // Points into mLStyleData, which therefore has to be filled before this and keep its
            // storage afterwards.
            s.data = m->mLStyleData.mpData + LevelInt(r + 20);
            for (int attempt = 0;; attempt++)
            {
                // Finds the lowest resting place, leftmost on a tie. In an empty atlas a 10 x 4
                // style goes to (0, 0) and raises columns 0-9 to 4; a 6 x 3 style then finds
                // height 4 at x = 0, but height 0 at x = 10, and goes to (10, 0). A style wider
                // than the atlas finds no place and best keeps LIGHTMAP_SIZE.
                int best = LIGHTMAP_SIZE, bestX = 0;
                for (int x = 0; x <= LIGHTMAP_SIZE - s.width; x++)
                {
                    int h = 0, k;
                    for (k = 0; k < s.width; k++)
                    {
                        if (columns[x + k] >= best)
                            break;
                        if (columns[x + k] > h)
                            h = columns[x + k];
                    }
                    if (k == s.width)
                    {
                        best = h;
                        bestX = x;
                    }
                }
                if (best + s.height <= LIGHTMAP_SIZE)
                {
                    for (int k = 0; k < s.width; k++)
                        columns[bestX + k] = best + s.height;
                    s.atlasX = bestX;
                    s.atlasY = best;
                    break;
                }
                // The second attempt runs on an empty atlas, so a failure there means that the
                // style is too large for any atlas. The flush takes only the styles before i, as
                // style i has no place yet.
                if (attempt)
                    gpSystem->mfFatal("Lightmap allocation failed (%d x %d) for style %d", s.width, s.height, s.style);
                flush(i);
            }
            for (int y = 0; y < s.height; y++)
                for (int x = 0; x < s.width; x++)
                {
                    unsigned char* o = block + 4 * ((s.atlasY + y) * LIGHTMAP_SIZE + s.atlasX + x);
                    const unsigned char* t = s.data + 3 * (y * s.width + x);
                    o[0] = t[0];
                    o[1] = t[1];
                    o[2] = t[2];
                    o[3] = 255;
                }
        }
        // The last atlas is still pending when the loop ends; without this its styles would have
        // no texture.
        flush(n);
    }

    // Brush sides, nodes and surfaces keep pointers into this array, so it is filled before them
    // and sized once. mNumPlanes leaves out the spare entries at the end.
    void Planes()
    {
        m->mNumPlanes = S(LUMP_PLANES) / REC_PLANE;
        Size(m->mPlanes, m->mNumPlanes + SPARE_PLANES);
        for (int i = 0; i < m->mNumPlanes; i++)
        {
            const unsigned char* r = D(LUMP_PLANES) + i * REC_PLANE;
            SPlane& p = m->mPlanes[i];
            for (int k = 0; k < 3; k++)
                p.normal[k] = LevelFloat(r + 4 * k);
            p.dist = LevelFloat(r + 12);
            p.type = (unsigned char)LevelInt(r + 16);
            SetPlaneSignBits(&p);
            p.normalindex = NormalIndex(p.normal);
        }
    }

    void Brushes()
    {
        m->mNumBrushSides = S(LUMP_BRUSHSIDES) / REC_BRUSHSIDE;
        Size(m->mBrushSides, m->mNumBrushSides + SPARE_BRUSHSIDES);
        for (int i = 0; i < m->mNumBrushSides; i++)
        {
            const unsigned char* r = D(LUMP_BRUSHSIDES) + i * REC_BRUSHSIDE;
            m->mBrushSides[i].plane = &m->mPlanes[LevelInt(r)];
            int t = LevelInt(r + 4);
            // A negative number means that the side has no texture info. It gets the shared static
            // record, so later code can read the name without a null test.
            m->mBrushSides[i].texinfo = t < 0 ? &gClipTexInfo : &m->mTexInfo[t];
        }
        m->mNumBrushes = S(LUMP_BRUSHES) / REC_BRUSH;
        Size(m->mBrushes, m->mNumBrushes + SPARE_BRUSHES);
        for (int i = 0; i < m->mNumBrushes; i++)
        {
            const unsigned char* r = D(LUMP_BRUSHES) + i * REC_BRUSH;
            SBrush& b = m->mBrushes[i];
            b.firstside = LevelInt(r);
            b.numsides = (unsigned char)LevelInt(r + 4);
            b.contents = LevelInt(r + 8);
        }
    }

    // Needs the brushes and planes, and must come before Surfaces, which looks at mNumFogs. Record
    // 0 stays the empty one: fog n of the file is stored at n + 1, so that 0 can mean no fog in a
    // surface.
    void Fog()
    {
        if (dedicated || RVar("r_NoFog", 0) != 0 || !D(LUMP_FOG) || S(LUMP_FOG) < REC_FOG)
            return;
        int n = S(LUMP_FOG) / REC_FOG;
        m->mNumFogs = n + 1;
        Size(m->mFogs, n + 1);
        for (int i = 0; i < n; i++)
        {
            const unsigned char* r = D(LUMP_FOG) + i * REC_FOG;
            SFogVolume& f = m->mFogs[i + 1];
            f.brushnum = LevelInt(r + 64);
            const SBrush& b = m->mBrushes[f.brushnum];
            for (int k = 0; k < 3; k++)
            {
                // The first six sides of a fog brush are taken as its box, in pairs of negative
                // and positive side for x, y and z. A negative side stores the negated coordinate:
                // a distance of 64 along -x means a minimum of -64.
                f.mins[k] = -m->mBrushSides[b.firstside + 2 * k].plane->dist;
                f.maxs[k] = m->mBrushSides[b.firstside + 2 * k + 1].plane->dist;
            }
            char name[TEXINFO_NAME + 1];
            memcpy(name, r, TEXINFO_NAME);
            // The name may fill its whole field in the file, so the terminator goes into the extra
            // byte.
            name[TEXINFO_NAME] = 0;
            SEffector* ef = EfForName(name, -1, 1, 1024);
            (void)ef;   // the effector's fog parameters come with the effector system
            f.color = 0xff000000u;
            f.fogDensity = 1;
            f.densityFactor = 1;
        }
    }

    void Surfaces()
    {
        m->mNumSurfaces = S(LUMP_SURFACES) / REC_SURFACE;
        Size(m->mSurfaces, m->mNumSurfaces);
        const bool noFog = RVar("r_NoFog", 0) != 0;
        const bool fullBright = RVar("r_FullBright", 0) != 0;
        int faces = 0, patches = 0, meshes = 0, effects = 0;
        for (int i = 0; i < m->mNumSurfaces; i++)
        {
            const unsigned char* r = D(LUMP_SURFACES) + i * REC_SURFACE;
            auto I = [r](int k) { return LevelInt(r + 4 * k); };
            auto F = [r](int k) { return LevelFloat(r + 4 * k); };
            SSurface& s = m->mSurfaces[i];
            // The file counts fogs from 0 with a negative number for none, the model from 1 with 0
            // for none: fog 2 becomes 3. r_NoFog or a level without fog records forces 0.
            s.fog = (noFog || m->mNumFogs == 0 || I(1) < 0) ? 0 : I(1) + 1;
            s.lightmap = I(11);
            // The styles may have been left out, as on a dedicated server. The count then drops to
            // 0 and the first style to null, so the empty array is never indexed.
            s.numstyles = (I(28) > 0 && m->mLStyles.mnUse > 0) ? I(28) : 0;
            s.firststyle = s.numstyles ? &m->mLStyles[I(29)] : nullptr;
            s.flags = I(30) ? 1 : 0;
            s.texinfo = &m->mTexInfo[I(0)];
            s.plane = &m->mPlanes[I(31)];
            switch (I(2))
            {
            case 1:
                s.element = Face(s, r, fullBright, I(1) >= 0 && noFog);
                faces++;
                break;
            case 2:
                s.element = Patch(s, r);
                if (s.element)
                    patches++;
                break;
            case 3:
            {
                CRETriMesh* e = new CRETriMesh;
                for (int k = 0; k < 3; k++)
                {
                    e->mMins[k] = F(16 + k);
                    e->mMaxs[k] = F(19 + k);
                    e->mCentre[k] = F(22 + k);
                }
                e->mfRadius = F(25);
                e->mnNumVerts = I(4);
                e->mnNumIndices = I(6);
                e->mpVerts = Verts(I(3), I(4), false);
                e->mpIndices = Indexes(I(5), I(6));
                // The vertices made by Verts carry no normals, so a mesh gets them in an array of
                // its own, read from byte 28 of the same file vertices.
                e->mpNormals = (float*)Alloc(sizeof(float) * 3 * (size_t)I(4), "malloc");
                for (int v = 0; v < I(4); v++)
                    for (int k = 0; k < 3; k++)
                        e->mpNormals[3 * v + k] = LevelFloat(D(LUMP_VERTEXES) + (I(3) + v) * REC_VERTEX + 28 + 4 * k);
                s.element = e;
                meshes++;
                break;
            }
            case 4:
            {
                SEffector* ef = EfForName(s.texinfo->name, -1, 2, 0);
                if (ef && ef->mpClientEffect)
                {
                    // Setting the effector here makes mfPrepareWorld keep it; surfaces without one
                    // get theirs by name there.
                    s.effector = ef;
                    s.element = ef->mpClientEffect->mfCreateInstance(ef, &s, r);
                }
                else
                    gpSystem->mfPrintf(3, "World effect '%s' hasn't ClientEffect stage (ignoring)\n", s.texinfo->name);
                effects++;
                break;
            }
            }
            // A rejected patch or an effect without an instance must not leave a null element:
            // after the load, null is how a sky surface is recognised.
            if (!s.element)
                s.element = new CRendElement;
        }
        gpSystem->mfPrintf(5, "\n  %d Faces loaded\n", faces);
        gpSystem->mfPrintf(5, "  %d Curve patches loaded\n", patches);
        gpSystem->mfPrintf(5, "  %d World models loaded\n", meshes);
        gpSystem->mfPrintf(5, "  %d World effects loaded\n", effects);
    }

    // Makes a separate copy for each element, even where surfaces share file vertices.
    // mfPrepareWorld relies on this when it scales texture coordinates in place. Without the
    // lightmap flag the lm pair stays zero.
    SBspVertex* Verts(int first, int count, bool lightmap)
    {
        SBspVertex* v = (SBspVertex*)Alloc(sizeof(SBspVertex) * (size_t)count, "malloc");
        for (int i = 0; i < count; i++)
        {
            const unsigned char* r = D(LUMP_VERTEXES) + (first + i) * REC_VERTEX;
            for (int k = 0; k < 3; k++)
                v[i].xyz[k] = LevelFloat(r + 4 * k);
            v[i].st[0] = LevelFloat(r + 12);
            v[i].st[1] = LevelFloat(r + 16);
            if (lightmap)
            {
                v[i].lm[0] = LevelFloat(r + 20);
                v[i].lm[1] = LevelFloat(r + 24);
            }
            memcpy(&v[i].color, r + 40, 4);
        }
        return v;
    }

    unsigned* Indexes(int first, int count)
    {
        unsigned* ix = (unsigned*)Alloc(sizeof(unsigned) * (size_t)count, "malloc");
        for (int i = 0; i < count; i++)
            ix[i] = (unsigned)LevelInt(D(LUMP_INDEXES) + 4 * (first + i));
        return ix;
    }

    CRendElement* Face(SSurface& s, const unsigned char* r, bool fullBright, bool fogRemoved)
    {
        auto I = [r](int k) { return LevelInt(r + 4 * k); };
        bool alternative = false;
        if (I(10) != 0)
        {
            int lm = (m->mNumLightmaps == 0 || fullBright) ? -2 : s.lightmap;
            SEffector* ef = EfForName(s.texinfo->name, lm, 1, s.texinfo->flags);
            (void)ef;   // FogOnly and the state flags come with the effector system
            // A face with a second index range (field 10 not 0) is built from that second set of
            // vertices and indices. The exception is a face that has a fog in the file while
            // r_NoFog removes it: it goes back to the first set.
            alternative = !fogRemoved;
        }
        CREBspFace* e = new CREBspFace;
        int first = alternative ? I(7) : I(3), count = alternative ? I(8) : I(4);
        int ifirst = alternative ? I(9) : I(5), icount = alternative ? I(10) : I(6);
        e->mpSurface = &s;
        e->mnNumVerts = count;
        e->mnNumIndices = icount;
        e->mpVerts = Verts(first, count, true);
        e->mpIndices = Indexes(ifirst, icount);
        for (int k = 0; k < 3; k++)
            e->mPlane.normal[k] = LevelFloat(r + 100 + 4 * k);
        // The file gives only the normal, so the distance comes from the first vertex: normal (0,
        // 0, 1) through a vertex at z = 128 gives 128. A face without vertices has no such point
        // and gets 0.
        e->mPlane.dist = count > 0 ? e->mpVerts[0].xyz[0] * e->mPlane.normal[0] + e->mpVerts[0].xyz[1] * e->mPlane.normal[1] +
                                         e->mpVerts[0].xyz[2] * e->mPlane.normal[2]
                                   : 0;
        const float* n = e->mPlane.normal;
        // Types 0 to 2 need an exact positive axis; a normal such as (0, 0, -1) counts as 3, like
        // any sloped plane.
        e->mPlane.type = (n[0] == 1 && n[1] == 0 && n[2] == 0) ? 0
                       : (n[0] == 0 && n[1] == 1 && n[2] == 0) ? 1
                       : (n[0] == 0 && n[1] == 0 && n[2] == 1) ? 2 : 3;
        SetPlaneSignBits(&e->mPlane);
        e->mPlane.normalindex = NormalIndex(n);
        e->mnRelatedSurface = I(32);
        return e;
    }

    // Tessellates a w x h grid of control points and gives the result its collision facets. Null
    // means the grid was too large or nothing came out of it; Surfaces then puts a plain element
    // in its place.
    CRendElement* Patch(SSurface& s, const unsigned char* r)
    {
        auto I = [r](int k) { return LevelInt(r + 4 * k); };
        auto F = [r](int k) { return LevelFloat(r + 4 * k); };
        int w = I(32), h = I(33);
        CRECurvePatch* e = nullptr;
        if (w <= MAX_TESS_GRID && h <= MAX_TESS_GRID)
        {
            SCurveVertex* cp = (SCurveVertex*)Alloc(sizeof(SCurveVertex) * (size_t)w * h, "malloc");
            for (int i = 0; i < w * h; i++)
            {
                const unsigned char* v = D(LUMP_VERTEXES) + (I(3) + i) * REC_VERTEX;
                for (int k = 0; k < 3; k++)
                {
                    cp[i].xyz[k] = LevelFloat(v + 4 * k);
                    cp[i].normal[k] = LevelFloat(v + 28 + 4 * k);
                }
                cp[i].st[0] = LevelFloat(v + 12);
                cp[i].st[1] = LevelFloat(v + 16);
                cp[i].lm[0] = LevelFloat(v + 20);
                cp[i].lm[1] = LevelFloat(v + 24);
            }
            e = CTess::mfTessCurve(w, h, cp);
            // A result with no width or height is as good as none, so it is deleted below and null
            // is returned.
            if (e && e->mnWidth > 0 && e->mnHeight > 0)
            {
                float c[3], d2 = 0;
                for (int k = 0; k < 3; k++)
                {
                    // Centre of the record's bounding box, and with it half the diagonal as
                    // radius: a box from (0, 0, 0) to (6, 8, 0) gives centre (3, 4, 0) and radius
                    // 5.
                    c[k] = (F(19 + k) + F(22 + k)) / 2;
                    e->mLodCentre[k] = c[k];
                    d2 += (c[k] - F(19 + k)) * (c[k] - F(19 + k));
                }
                e->mfLodRadius = sqrtf(d2);
                // The facets are built from the control points, not from the tessellated grid, so
                // the positions are copied out of the larger vertex records.
                float (*pts)[3] = (float (*)[3])Alloc(sizeof(float) * 3 * (size_t)w * h, "malloc");
                for (int i = 0; i < w * h; i++)
                    memcpy(pts[i], cp[i].xyz, sizeof(pts[i]));
                try
                {
                    e->mpCollide = gcCurvWorld.mfCreatePatchFacets(w, h, pts);
                }
                catch (...)
                {
                    // Neither temporary buffer nor the new patch has another owner yet, so all
                    // three are released before the exception goes on.
                    gpMalloc->Free(pts);
                    gpMalloc->Free(cp);
                    delete e;
                    throw;
                }
                gpMalloc->Free(pts);
            }
            else if (e)
            {
                delete e;
                e = nullptr;
            }
            gpMalloc->Free(cp);
        }
        else
            gpSystem->mfPrintf(3, "Invalid patch matrix (%d x %d)\n", w, h);
        if (!e)
            gpSystem->mfPrintf(3, "Empty curve patch!\n");
        return e;
    }

    // Turns surface numbers into pointers, so it needs mSurfaces at its final place. Leafs then
    // points into the array built here.
    void LeafFaces()
    {
        m->mNumLeafSurfaces = S(LUMP_LEAFFACES) / 4;
        Size(m->mLeafSurfaces, m->mNumLeafSurfaces);
        for (int i = 0; i < m->mNumLeafSurfaces; i++)
            m->mLeafSurfaces[i] = &m->mSurfaces[LevelInt(D(LUMP_LEAFFACES) + 4 * i)];
    }

    void Models()
    {
        m->mNumModels = S(LUMP_MODELS) / REC_MODEL;
        Size(m->mModels, m->mNumModels);
        for (int i = 0; i < m->mNumModels; i++)
        {
            const unsigned char* r = D(LUMP_MODELS) + i * REC_MODEL;
            SBspModel& b = m->mModels[i];
            float len2 = 0;
            for (int k = 0; k < 3; k++)
            {
                b.mins[k] = LevelFloat(r + 4 * k) - 1;
                b.maxs[k] = LevelFloat(r + 12 + 4 * k) + 1;
                b.origin[k] = LevelFloat(r + 24 + 4 * k);
                // The radius reaches from the coordinate origin, not from the box centre, to the
                // farthest corner. On an axis running from -10 to 5 the larger distance, 10, is
                // the one that counts.
                float a = fabsf(b.mins[k]) > fabsf(b.maxs[k]) ? fabsf(b.mins[k]) : fabsf(b.maxs[k]);
                len2 += a * a;
            }
            b.radius = sqrtf(len2);
            b.headnode = LevelInt(r + 36);
            b.firstsurface = LevelInt(r + 40);
            b.numsurfaces = LevelInt(r + 44);
        }
    }

    void LeafBrushes()
    {
        m->mNumLeafBrushes = S(LUMP_LEAFBRUSHES) / 4;
        Size(m->mLeafBrushes, m->mNumLeafBrushes + SPARE_LEAFBRUSHES);
        for (int i = 0; i < m->mNumLeafBrushes; i++)
            m->mLeafBrushes[i] = LevelInt(D(LUMP_LEAFBRUSHES) + 4 * i);
    }

    // Besides the leaves this finds the number of clusters and areas, which the file doesn't
    // state: the highest number used plus one. Visibility and the area arrays depend on these
    // counts.
    void Leafs()
    {
        m->mNumLeafs = S(LUMP_LEAFS) / REC_LEAF;
        Size(m->mLeafs, m->mNumLeafs + SPARE_LEAFS);
        m->mNumClusters = 0;
        m->mNumAreas = 0;
        for (int i = 0; i < m->mNumLeafs; i++)
        {
            const unsigned char* r = D(LUMP_LEAFS) + i * REC_LEAF;
            SBspLeaf& f = m->mLeafs[i];
            f.cluster = LevelInt(r);
            f.area = LevelInt(r + 4);
            for (int k = 0; k < 3; k++)
            {
                f.mins[k] = (float)LevelInt(r + 8 + 4 * k);
                f.maxs[k] = (float)LevelInt(r + 20 + 4 * k);
            }
            int first = LevelInt(r + 32);
            f.numleafsurfaces = LevelInt(r + 36);
            f.firstleafsurface = m->mLeafSurfaces.mpData ? m->mLeafSurfaces.mpData + first : nullptr;
            f.firstleafbrush = LevelShort(r + 40);
            f.numleafbrushes = LevelShort(r + 42);
            // mfPointInLeaf stops at the first record whose contents aren't -1, so a leaf must
            // never hold that value.
            f.contents = LevelInt(r + 44);
            // A leaf outside any cluster has -1 and so adds nothing to the count; the area below
            // works the same way.
            if (f.cluster + 1 > m->mNumClusters)
                m->mNumClusters = f.cluster + 1;
            if (f.area + 1 > m->mNumAreas)
                m->mNumAreas = f.area + 1;
        }
        Size(m->mAreas, m->mNumAreas);
        Size(m->mAreaPortals, m->mNumAreas * m->mNumAreas);
    }

    void Nodes()
    {
        m->mNumNodes = S(LUMP_NODES) / REC_NODE;
        Size(m->mNodes, m->mNumNodes + SPARE_NODES);
        for (int i = 0; i < m->mNumNodes; i++)
        {
            const unsigned char* r = D(LUMP_NODES) + i * REC_NODE;
            SBspNode& n = m->mNodes[i];
            n.contents = -1;
            n.plane = &m->mPlanes[LevelInt(r)];
            for (int k = 0; k < 2; k++)
            {
                int c = LevelInt(r + 4 + 4 * k);
                n.childnum[k] = c;
                // A negative child is a leaf: -1 is leaf 0 and -6 is leaf 5. Both arrays must
                // already have their final size, since the addresses are stored.
                n.children[k] = c >= 0 ? (SBspLink*)&m->mNodes[c] : (SBspLink*)&m->mLeafs[-1 - c];
            }
            for (int k = 0; k < 3; k++)
            {
                n.mins[k] = (float)LevelInt(r + 12 + 4 * k);
                n.maxs[k] = (float)LevelInt(r + 24 + 4 * k);
            }
        }
        // Parents, from the roots down (the tree was checked: no cycles).
        for (int i = 0; i < m->mNumNodes; i++)
            for (int k = 0; k < 2; k++)
                m->mNodes[i].children[k]->parent = &m->mNodes[i];
        // Node 0 is the root, and a walk up the parents ends at this null.
        if (m->mNumNodes > 0)
            m->mNodes[0].parent = nullptr;
    }

    // Copies the visibility lump and reads its start as the header. Without the lump mpVis stays
    // null, and the cluster queries then report everything as visible.
    void Visibility()
    {
        int rowClusters = m->mNumClusters;
        if (D(LUMP_VISIBILITY) && S(LUMP_VISIBILITY) >= 4)
        {
            m->mpVisData = (unsigned char*)Alloc((size_t)S(LUMP_VISIBILITY), "malloc");
            memcpy(m->mpVisData, D(LUMP_VISIBILITY), (size_t)S(LUMP_VISIBILITY));
            m->mpVis = (SVisHeader*)m->mpVisData;
            m->mnVisEnd = S(LUMP_VISIBILITY);
            // The header and the leaves may disagree on the number of clusters; the row is made
            // long enough for the larger.
            if (m->mpVis->numclusters > rowClusters)
                rowClusters = m->mpVis->numclusters;
        }
        // Rounded up to whole 32-bit words: 100 clusters give (131 >> 5) * 4 = 16 bytes.
        m->mnVisRowBytes = ((rowClusters + 31) >> 5) * 4;
    }

    void Grid()
    {
        if (dedicated || !D(LUMP_GRIDPOINTS) || S(LUMP_GRIDPOINTS) <= 0 || m->mNumModels <= 0)
            return;
        // The grid's extent isn't stored but follows from the bounds of model 0, so Models has to
        // run first. Those bounds already include the margin of 1 that Models adds.
        long long count = LevelGridPoints(m->mModels[0].mins, m->mModels[0].maxs, m->mLightGridOrigin, m->mLightGridBounds);
        // The computed number of points must match the lump exactly, or each point would be read
        // for the wrong position. On a mismatch the level goes on without a light grid.
        if (count <= 0 || count * REC_GRIDPOINT != S(LUMP_GRIDPOINTS))
        {
            gpSystem->mfPrintf(3, "Light grid mismatch\n");
            m->mNumGridPoints = 0;
            return;
        }
        m->mNumGridPoints = (int)count;
        Size(m->mGridPoints, (int)count);
        // The same shift as for the lightmaps, so that grid light and lightmaps keep one
        // brightness. The two direction bytes aren't colours and are copied unshifted.
        int shift = (int)RVar("r_MapOverbrightBits", 2) - gLevelHooks.nDeviceOverbrightBits;
        for (int i = 0; i < (int)count; i++)
        {
            const unsigned char* r = D(LUMP_GRIDPOINTS) + 8 * i;
            SGridPoint& g = m->mGridPoints[i];
            ShiftColor(r, g.ambient, shift);
            ShiftColor(r + 3, g.directed, shift);
            g.latlong[0] = r[6];
            g.latlong[1] = r[7];
        }
    }

    // Keeps the object text with one byte more than the lump, for the terminator that makes it a C
    // string.
    void Objects()
    {
        if (!D(LUMP_OBJECTS) || S(LUMP_OBJECTS) <= 0)
            return;
        m->mpEntityText = (char*)Alloc((size_t)S(LUMP_OBJECTS) + 1, "malloc");
        memcpy(m->mpEntityText, D(LUMP_OBJECTS), (size_t)S(LUMP_OBJECTS));
        m->mpEntityText[S(LUMP_OBJECTS)] = 0;
    }
};

// Loads the level from the current pack. mbLoaded is set only at the very end, so a return without
// a pack or with something that isn't a level leaves it unset. A damaged level is fatal.
// gpCurWorld is already set while the readers run, whatever the outcome.
void CModelBsp::mfLoadModel()
{
    TRACE_TRY
    gpCurWorld = this;
    if (!gpCurPack)
        return;
    // The braces also zero the members that aren't listed, so a lump that the pack lacks keeps a
    // null pointer and size 0.
    SBspLoad ld{ this };
    ld.dedicated = gServices.bDedicated != 0;
    for (int k = 0; k < NUM_LEVEL_LUMPS; k++)
    {
        int n = gpCurPack->mfFileFind(gLevelLumpNames[k]);
        if (n < 0)
            continue;
        int size = gpCurPack->mfFileRead(n);
        ld.l.size[k] = size;
        ld.l.data[k] = size > 0 ? (const unsigned char*)gpCurPack->mfFileGetBuf(n) : nullptr;
        // Keeps pointer and size in step: the readers test sometimes one, sometimes the other.
        if (!ld.l.data[k])
            ld.l.size[k] = 0;
    }
    char message[512];
    int check = LevelValidate(ld.l, mName, ld.dedicated ? LEVEL_CHECK_DEDICATED : 0, message, sizeof(message));
    if (check == LEVEL_NOT_LEVEL)
    {
        gpSystem->mfPrintf(3, "%s", message);
        return;
    }
    if (check != LEVEL_OK)
        gpSystem->mfFatal("%s", message);
    ld.version = LevelInt(ld.D(LUMP_HEADER) + 4);

    // The order matters. Texture info and planes come before brush sides, brushes before fogs,
    // lighting, styles and fogs before surfaces, surfaces before leaf faces, and leaf faces before
    // leaves. Nodes need planes and leaves, Visibility the cluster count and Grid the models.
    ld.TexInfo();
    if (!ld.dedicated)
    {
        ld.Lighting();
        ld.LightStyles();
    }
    ld.Planes();
    ld.Brushes();
    ld.Fog();
    ld.Surfaces();
    ld.LeafFaces();
    ld.Models();
    ld.LeafBrushes();
    ld.Leafs();
    ld.Nodes();
    ld.Visibility();
    ld.Grid();
    ld.Objects();
    mfPostLoad();
    mbLoaded = 1;
    TRACE_CATCH("CModelBsp::mfLoadModel")
}

// Only reports the number of lightmaps; Lighting does the uploads right after this call.
void CModelBsp::mfBuildLightmaps()
{
    TRACE_TRY
    if (mNumLightmaps > 0)
        gpSystem->mfPrintf(5, "\n  Upload static lightmaps (%i lightmaps)...\n", mNumLightmaps);
    TRACE_CATCH("CModelBsp::mfBuildLightmaps")
}

void CModelBsp::mfPostLoad()
{
    TRACE_TRY
    mfPrepareWorld();
    TRACE_CATCH("CModelBsp::mfPostLoad")
}

// Gives surfaces their effectors, scales texture coordinates, lists the patches of each leaf and
// finds the brushes' sound environments. It may run only once for a load: the coordinates are
// divided in place, and a second run would divide them again.
void CModelBsp::mfPrepareWorld()
{
    TRACE_TRY
    gpSystem->mfPrintf(5, "\n  Creating World Effectors (%i elements)...\n", mNumSurfaces);
    // The sky parameter state starts again with every level.
    gEfParams6[0] = 0;
    for (float& f : gEfParams4)
        f = 1.0f;
    gLightning.msMap[0] = 0;
    gpSkyEffector = nullptr;
    gpLightningEffector = nullptr;
    const bool fullBright = RVar("r_FullBright", 0) != 0;
    int created = 0;
    // Name groups, each a chain through the surfaces' next links.
    TArray<SSurface*> groups;
    for (int i = 0; i < mNumSurfaces; i++)
    {
        SSurface& s = mSurfaces[i];
        if (s.texinfo->flags & 4)
        {
            // A sky surface of a sky effector is drawn by the sky pass (the
            // world walk marks the sky seen where it finds no element);
            // without the sky parameter block it is an ordinary surface.
            if (!gpSkyEffector)
                gpSkyEffector = EfForName(s.texinfo->name, -1, 1, 0);
            if (gEfParams6[0] && gpSkyEffector)
            {
                s.texinfo->effector = gpSkyEffector;
                // The element is deleted and not just dropped, since the destructor would no
                // longer find it.
                delete s.element;
                s.element = nullptr;
                s.effector = nullptr;
                continue;
            }
            // The flag is cleared in the texture info, which surfaces may share, so the others
            // that use this record skip the sky branch from here on.
            s.texinfo->flags &= ~4;
            if (gpSkyEffector)
            {
                if (gLevelHooks.fnFreeEf)
                    gLevelHooks.fnFreeEf(gpSkyEffector);
                gpSkyEffector = nullptr;
            }
        }
        if (mNumLightmaps == 0 || fullBright)
            s.lightmap = -2;
        int g;
        // Names are compared without regard to case. The limit below therefore counts different
        // names, not surfaces or texture info records.
        for (g = 0; g < groups.mnUse; g++)
            if (!strcasecmp(groups[g]->texinfo->name, s.texinfo->name))
                break;
        if (g == groups.mnUse)
        {
            if (groups.mnUse >= MAX_MAP_EFFECTORS)
                gpSystem->mfFatal("MAX_MAP_EFFECTORS");
            groups.mfAddElem(nullptr);
        }
        // Each surface goes to the front of its chain: surfaces 3, 7 and 9 of one name are later
        // visited as 9, 7, 3.
        s.next = groups[g];
        groups[g] = &s;
    }
    for (int g = 0; g < groups.mnUse; g++)
        for (SSurface* s = groups[g]; s; s = s->next)
        {
            // World effects already have the effector found by Surfaces and keep it. The others
            // are looked up one by one even within a group, because their lightmaps and flags can
            // differ.
            if (!s->effector)
            {
                s->effector = EfForName(s->texinfo->name, s->lightmap, 1, s->texinfo->flags);
                if (s->effector)
                    created++;
                // The sound environment pass below uses this to avoid another lookup. With several
                // surfaces on one record, the last one visited decides.
                s->texinfo->effector = s->effector;
            }
            // Flag 1 means that the coordinates are to stay in texels; a sky surface has no
            // element to scale.
            if (s->flags & 1 || !s->element)
                continue;
            // The texture size of the effector's first active layer; 64 x 64
            // while no layer is known.
            const float w = 64, h = 64;
            if (s->element->mnKind == eRE_BspFace)
            {
                CREBspFace* f = static_cast<CREBspFace*>(s->element);
                for (int v = 0; v < f->mnNumVerts; v++)
                {
                    // From texels to texture repeats: 96 becomes 1.5 with a size of 64.
                    f->mpVerts[v].st[0] /= w;
                    f->mpVerts[v].st[1] /= h;
                }
            }
            else if (s->element->mnKind == eRE_CurvePatch)
            {
                CRECurvePatch* p = static_cast<CRECurvePatch*>(s->element);
                for (int v = 0; v < p->mnWidth * p->mnHeight; v++)
                {
                    p->mpVerts[v].st[0] /= w;
                    p->mpVerts[v].st[1] /= h;
                }
            }
        }
    groups.mfFree();
    // Per-leaf patch lists.
    for (int i = 0; i < mNumLeafs; i++)
    {
        SBspLeaf& f = mLeafs[i];
        // The first pass counts, the second fills an array of exactly that size. Both have to
        // apply the same test, or the fill would run past the end.
        int n = 0;
        // Sky surfaces have no element.
        for (int k = 0; k < f.numleafsurfaces; k++)
            if (f.firstleafsurface[k]->element && (f.firstleafsurface[k]->element->mnFlags & RE_FLAG_LEAF_LISTED))
                n++;
        f.numpatches = n;
        if (!n)
            continue;
        f.patches = (CREWorldShape**)Alloc(sizeof(CREWorldShape*) * (size_t)n, "malloc");
        n = 0;
        for (int k = 0; k < f.numleafsurfaces; k++)
        {
            CRendElement* e = f.firstleafsurface[k]->element;
            if (!e || !(e->mnFlags & RE_FLAG_LEAF_LISTED))
                continue;
            // The cast relies on RE_FLAG_LEAF_LISTED being set only on elements derived from
            // CREWorldShape.
            CREWorldShape* p = static_cast<CREWorldShape*>(e);
            p->mnTraceStamp = -1;
            p->mnContents = -1;
            f.patches[n++] = p;
        }
    }
    // Sound environments.
    for (int i = 0; i < mNumBrushes; i++)
    {
        SBrush& b = mBrushes[i];
        if (!(b.contents & 0x40000) || b.numsides == 0)
            continue;
        // The first side speaks for the whole brush, which is why brushes without sides are passed
        // over above.
        STexInfo* t = mBrushSides[b.firstside].texinfo;
        b.soundenv = 0;
        if (!t || !gLevelHooks.fnEfSoundEnv)
            continue;
        // A record that no surface used, such as the static Clip one, has no effector yet and is
        // looked up by name.
        SEffector* ef = t->effector ? t->effector : EfForName(t->name, -1, 1, 0);
        if (ef)
            b.soundenv = gLevelHooks.fnEfSoundEnv(ef);
    }
    // Needs a level with a sky effector and a map name in gLightning; that name was emptied at the
    // start, so one left from an earlier level can't count.
    if (gpSkyEffector && gLightning.msMap[0])
        gpLightningEffector = EfForName(gLightning.msMap, -1, 1, 0);
    gpSystem->mfPrintf(5, "  Created %d Effectors!\n\n", created);
    TRACE_CATCH("CModelBsp::mfPrepareWorld")
}
