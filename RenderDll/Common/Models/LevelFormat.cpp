// The check of a level's lumps. Every size, run and index the loader will
// follow is checked here first, so the loader itself trusts its input.
#include "RenderDll/Common/Models/LevelFormat.h"
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

// Checks the lumps of a level before they are used and computes the size of the light grid.
// LevelValidate goes through the lumps in order of dependence: the record counts won from one lump
// become the limits for the indexes in the next, so its blocks can't be reordered freely. Small
// helpers test presence, record size, ranges and finite floats, and SCheck carries the lumps, the
// message buffer and the result between them. The first failure writes a message and ends the
// check with LEVEL_NOT_LEVEL for a wrong header or LEVEL_BAD for bad contents.
const char* const gLevelLumpNames[NUM_LEVEL_LUMPS] = {
    "SHeader", "STexInfo", "SLighting", "SLStyles", "SLStyleData", "SPlanes", "SBrushSides", "SBrushes",
    "SFog", "SSurfaces", "SIndexes", "SVertexes", "SLeafFaces", "SModels", "SLeafBrushes", "SLeafs",
    "SNodes", "SVisibility", "SGridPoints", "SObjects",
};

long long LevelGridPoints(const float* mins, const float* maxs, float* origin, int* bounds)
{
    // Grid spacing along x, y and z; the points lie on whole multiples of it.
    static const float size[3] = { 64, 64, 128 };
    long long count = 1;
    for (int k = 0; k < 3; k++)
    {
        // A NaN would slip through the range test below, since comparisons with NaN are false, and
        // then be cast to an integer.
        if (!std::isfinite(mins[k]) || !std::isfinite(maxs[k]))
            return 0;
        // The first point is mins rounded up to the grid and the last is maxs rounded down. For
        // -100 to 200 at spacing 64 these are -64 and 192, which gives (192 + 64) / 64 + 1 = 5
        // points.
        double o = size[k] * ceil(mins[k] / size[k]);
        double top = size[k] * floor(maxs[k] / size[k]);
        double n = (top - o) / size[k] + 1;
        // A box that holds no grid point, such as 10 to 50, gives n = 0 and the result 0. The
        // upper limit keeps the product of three axes within 1e18, which fits a long long.
        if (n < 1 || n > 1e6)
            return 0;
        // origin and bounds may be null when only the count is wanted. If a later axis fails, the
        // entries of the earlier axes have already been written.
        if (origin)
            origin[k] = (float)o;
        if (bounds)
            bounds[k] = (int)n;
        count *= (long long)n;
    }
    return count;
}

namespace {

// The state of one check, passed by reference to the helpers. It only refers to the caller's lumps
// and buffer, so it must not outlive the call.
struct SCheck
{
    const SLevelLumps& l;
    const char*        name;
    char*              msg;
    int                msgSize;
    int                result = LEVEL_OK;

    // The attribute lets the compiler check the arguments against the format. Its positions count
    // the hidden this, which makes fmt the third.
    bool Fail(int kind, const char* fmt, ...) __attribute__((format(printf, 3, 4)))
    {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(msg, (size_t)msgSize, fmt, ap);
        va_end(ap);
        // Returns false so that a helper can return the call directly. LevelValidate instead
        // writes the call, a comma and c.result, which runs Fail first and then returns the kind
        // stored here.
        result = kind;
        return false;
    }
    const unsigned char* D(int lump) const { return l.data[lump]; }
    int S(int lump) const { return l.size[lump]; }
};

bool Finite(const unsigned char* p, int n)
{
    // n counts floats of 4 bytes, not bytes. The caller must know that the record is long enough.
    for (int i = 0; i < n; i++)
        if (!std::isfinite(LevelFloat(p + 4 * i)))
            return false;
    return true;
}

// first/count lies inside an array of total entries.
bool Run(long long first, long long count, long long total)
{
    // The arguments are widened to long long so that two large ints can't overflow in the sum. An
    // empty run is accepted even when it starts right at the end, as in first 10, count 0, total
    // 10.
    return first >= 0 && count >= 0 && first + count <= total;
}

bool Required(SCheck& c, int lump, const char* fn)
{
    // A lump needs both a size and a data pointer; either one alone counts as missing.
    if (c.S(lump) > 0 && c.D(lump))
        return true;
    return c.Fail(LEVEL_BAD, "%s: missing or empty lump <%s> in resource <%s>", fn, gLevelLumpNames[lump], c.name);
}

bool Multiple(SCheck& c, int lump, int rec, const char* fn)
{
    // Size 0 passes, so lumps that must not be empty are tested with Required first.
    if (c.S(lump) % rec == 0)
        return true;
    return c.Fail(LEVEL_BAD, "%s: funny data size in resource <%s>", fn, c.name);
}

} // namespace

int LevelValidate(const SLevelLumps& lumps, const char* name, int flags, char* message, int messageSize)
{
    SCheck c{ lumps, name, message, messageSize };
    // Empties the message at the start, so that the caller finds no old text after a success.
    if (messageSize > 0)
        message[0] = 0;
    // A dedicated check skips lightmaps, styles and fog. Their counts then stay 0, which turns off
    // the surface tests that depend on them.
    const bool dedicated = (flags & LEVEL_CHECK_DEDICATED) != 0;

    // Header.
    if (c.S(LUMP_HEADER) != 8 || !c.D(LUMP_HEADER))
        return c.Fail(LEVEL_NOT_LEVEL, "<%s> is not a NLV file\n", name), c.result;
    // The size was found to be 8 just before, so the 4 mark bytes and the version after them can
    // be read.
    if (memcmp(c.D(LUMP_HEADER), "NBSP", 4))
        return c.Fail(LEVEL_NOT_LEVEL, "LoadBSPModel: <%s> is not a NLV file\n", name), c.result;
    int version = LevelInt(c.D(LUMP_HEADER) + 4);
    if (version != BSP_VERSION && version != BSP_VERSION_OLD)
        return c.Fail(LEVEL_NOT_LEVEL, "LoadBSPModel: <%s> has wrong version number (%i should be %i)\n", name,
                      version, BSP_VERSION_OLD), c.result;

    // Texture infos.
    if (!Required(c, LUMP_TEXINFO, "CModelBsp::mfLoadTexinfo"))
        return c.result;
    // The two accepted versions differ in the size of a texinfo record, so the stride must be
    // chosen before any texinfo is read.
    const int texRec = version == BSP_VERSION_OLD ? REC_TEXINFO_OLD : REC_TEXINFO;
    // Only the old form must be a whole number of records. In the other form the division below
    // leaves out a partial record at the end.
    if (version == BSP_VERSION_OLD && !Multiple(c, LUMP_TEXINFO, REC_TEXINFO_OLD, "CModelBsp::mfLoadTexinfo"))
        return c.result;
    const int numTex = c.S(LUMP_TEXINFO) / texRec;
    // Required lets any size above 0 through, so a lump shorter than one record is caught here.
    if (numTex <= 0)
        return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadTexinfo: funny data size in resource <%s>", name), c.result;
    for (int i = 0; i < numTex; i++)
        if (!Finite(c.D(LUMP_TEXINFO) + i * texRec, 8))
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadTexinfo: bad vector in texinfo %d of resource <%s>", i, name),
                   c.result;

    // Lighting and styles.
    int numLightmaps = 0, numStyles = 0;
    if (!dedicated)
    {
        // Lighting is optional: a null pointer counts as no lightmaps, which also drops the upper
        // limit on surface lightmap numbers further down.
        numLightmaps = c.D(LUMP_LIGHTING) ? c.S(LUMP_LIGHTING) / REC_LIGHTMAP : 0;
        if (numLightmaps > MAX_LIGHTMAP_UPLOADS)
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadLighting: %d lightmaps (at most %d) in resource <%s>",
                          numLightmaps, MAX_LIGHTMAP_UPLOADS, name), c.result;
        if (c.D(LUMP_LSTYLES) && c.S(LUMP_LSTYLES) > 0)
        {
            if (!Multiple(c, LUMP_LSTYLES, REC_LSTYLE, "CModelBsp::mfLoadLightStyles"))
                return c.result;
            numStyles = c.S(LUMP_LSTYLES) / REC_LSTYLE;
            // Missing style data counts as size 0, so that any style record then fails the Run
            // test.
            long long dataSize = c.D(LUMP_LSTYLEDATA) ? c.S(LUMP_LSTYLEDATA) : 0;
            for (int i = 0; i < numStyles; i++)
            {
                const unsigned char* r = c.D(LUMP_LSTYLES) + i * REC_LSTYLE;
                int x = LevelInt(r + 4), y = LevelInt(r + 8), w = LevelInt(r + 12), h = LevelInt(r + 16);
                int ofs = LevelInt(r + 20);
                // The rectangle must have a positive size and lie wholly inside one lightmap. This
                // also bounds w and h before they are multiplied below.
                if (w <= 0 || h <= 0 || w > LIGHTMAP_SIZE || h > LIGHTMAP_SIZE || x < 0 || y < 0 ||
                    x + w > LIGHTMAP_SIZE || y + h > LIGHTMAP_SIZE)
                    return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadLightStyles: style record %d outside 128 x 128 in resource <%s>",
                                  i, name), c.result;
                // Each texel takes 3 bytes, so a 16 x 16 style needs 768 bytes from ofs on. The
                // cast makes the product a long long like the other arguments.
                if (!Run(ofs, (long long)w * h * 3, dataSize))
                    return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadLightStyles: style record %d outside <SLStyleData> in resource <%s>",
                                  i, name), c.result;
            }
        }
    }

    // Planes.
    if (!Required(c, LUMP_PLANES, "CModelBsp::mfLoadPlanes") || !Multiple(c, LUMP_PLANES, REC_PLANE, "CModelBsp::mfLoadPlanes"))
        return c.result;
    const int numPlanes = c.S(LUMP_PLANES) / REC_PLANE;
    // Stays -1 both for planes of a general direction and for axial ones that point the negative
    // way. The node check tells the two apart by the plane type.
    std::vector<signed char> planeAxis(numPlanes, -1);   // +1 axial planes: their axis
    for (int i = 0; i < numPlanes; i++)
    {
        const unsigned char* r = c.D(LUMP_PLANES) + i * REC_PLANE;
        // The first four values are floats; the type is an integer at byte 16 and is tested
        // separately.
        if (!Finite(r, 4))
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadPlanes: bad value in plane %d of resource <%s>", i, name), c.result;
        int type = LevelInt(r + 16);
        if (type < 0)
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadPlanes: bad type %d of plane %d in resource <%s>", type, i, name),
                   c.result;
        // Types 0 to 2 name the axis the normal lies on, and larger types are accepted without an
        // axis test.
        if (type < 3)
        {
            // The modulo picks the other two components: for type 1 they are 2 and 0. The
            // comparison is exact because an axial normal must have 1 or -1 on its axis and 0
            // elsewhere.
            float n = LevelFloat(r + 4 * type);
            float o1 = LevelFloat(r + 4 * ((type + 1) % 3)), o2 = LevelFloat(r + 4 * ((type + 2) % 3));
            if ((n != 1.0f && n != -1.0f) || o1 != 0.0f || o2 != 0.0f)
                return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadPlanes: axial plane %d is not on its axis in resource <%s>", i,
                              name), c.result;
            // A negative axial plane is valid for brush sides and surfaces, so it isn't refused
            // here, only left unmarked for the node check.
            if (n == 1.0f)
                planeAxis[i] = (signed char)type;
        }
    }

    // Brush sides and brushes.
    if (!Required(c, LUMP_BRUSHSIDES, "CModelBsp::mfLoadBrushSides") ||
        !Multiple(c, LUMP_BRUSHSIDES, REC_BRUSHSIDE, "CModelBsp::mfLoadBrushSides"))
        return c.result;
    const int numSides = c.S(LUMP_BRUSHSIDES) / REC_BRUSHSIDE;
    for (int i = 0; i < numSides; i++)
    {
        const unsigned char* r = c.D(LUMP_BRUSHSIDES) + i * REC_BRUSHSIDE;
        // The plane must be in range from both ends, while the texinfo is held only to its upper
        // limit. A surface's texinfo is tested against both.
        int plane = LevelInt(r), tex = LevelInt(r + 4);
        if (plane < 0 || plane >= numPlanes)
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadBrushSides: bad plane %d of brush side %d in resource <%s>", plane, i,
                          name), c.result;
        if (tex >= numTex)
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadBrushSides: Bad brushside texinfo"), c.result;
    }
    if (!Required(c, LUMP_BRUSHES, "CModelBsp::mfLoadBrushes") || !Multiple(c, LUMP_BRUSHES, REC_BRUSH, "CModelBsp::mfLoadBrushes"))
        return c.result;
    const int numBrushes = c.S(LUMP_BRUSHES) / REC_BRUSH;
    for (int i = 0; i < numBrushes; i++)
    {
        const unsigned char* r = c.D(LUMP_BRUSHES) + i * REC_BRUSH;
        int first = LevelInt(r), count = LevelInt(r + 4);
        // The limit on the side count comes first to give its own message. Negative counts are
        // left to the Run test.
        if (count > 255)
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadBrushes: brush %d has %d sides (at most 255) in resource <%s>", i, count,
                          name), c.result;
        if (!Run(first, count, numSides))
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadBrushes: sides of brush %d outside <SBrushSides> in resource <%s>", i,
                          name), c.result;
    }

    // Fog.
    int numFogs = 0;
    if (!dedicated && c.D(LUMP_FOG) && c.S(LUMP_FOG) > 0)
    {
        if (!Multiple(c, LUMP_FOG, REC_FOG, "CModelBsp::mfLoadFog"))
            return c.result;
        numFogs = c.S(LUMP_FOG) / REC_FOG;
        for (int i = 0; i < numFogs; i++)
        {
            // The brush number is the integer at byte 64 of the fog record. It must be in range
            // before that brush's record is read for its sides.
            int brush = LevelInt(c.D(LUMP_FOG) + i * REC_FOG + 64);
            if (brush < 0 || brush >= numBrushes)
                return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadFog: fog brushNumber out of range (%d) in resource <%s>", brush, name),
                       c.result;
            const unsigned char* b = c.D(LUMP_BRUSHES) + brush * REC_BRUSH;
            int first = LevelInt(b), count = LevelInt(b + 4);
            // A fog brush must be a box of exactly six sides, so all six from first on must exist.
            if (first + 6 > numSides)
                return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadFog: fog brush sideNumber out of range (%d) in resource <%s>", first,
                              name), c.result;
            if (count != 6)
                return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadFog: fog brush %d has %d sides, not 6, in resource <%s>", brush,
                              count, name), c.result;
        }
    }

    // Surfaces, indexes, vertices.
    if (!Required(c, LUMP_SURFACES, "CModelBsp::mfLoadSurfaces") ||
        !Multiple(c, LUMP_SURFACES, REC_SURFACE, "CModelBsp::mfLoadSurfaces"))
        return c.result;
    // Indexes and vertices are tested for size only and may be absent. Surfaces that name any then
    // fail against a count of 0.
    if (!Multiple(c, LUMP_INDEXES, 4, "CModelBsp::mfLoadIndexes") || !Multiple(c, LUMP_VERTEXES, REC_VERTEX, "CModelBsp::mfLoadVertexes"))
        return c.result;
    const int numSurfaces = c.S(LUMP_SURFACES) / REC_SURFACE;
    const int numIndexes = c.D(LUMP_INDEXES) ? c.S(LUMP_INDEXES) / 4 : 0;
    const int numVerts = c.D(LUMP_VERTEXES) ? c.S(LUMP_VERTEXES) / REC_VERTEX : 0;
    for (int i = 0; i < numVerts; i++)
        if (!Finite(c.D(LUMP_VERTEXES) + i * REC_VERTEX, 10))
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadVertexes: bad value in vertex %d of resource <%s>", i, name), c.result;
    for (int i = 0; i < numSurfaces; i++)
    {
        const unsigned char* r = c.D(LUMP_SURFACES) + i * REC_SURFACE;
        // Reads word k of the surface record, so I(3) is the integer at byte 12. The numbers below
        // are word positions, not byte offsets.
        auto I = [r](int k) { return LevelInt(r + 4 * k); };
        int tex = I(0);
        if (tex < 0 || tex >= numTex)
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadFaces: Error texinfo number (%i >= %i)", tex, numTex), c.result;
        int type = I(2);
        // The type decides which later words are tested and what words 32 and 33 mean, so it has
        // to be known to be valid first.
        if (type < 1 || type > 4)
            return c.Fail(LEVEL_BAD, "Unknown DrawElement type %d\n", type), c.result;
        int fog = I(1);
        // -1 is accepted as a fog number. With no fog loaded, as in a dedicated check, the upper
        // limit is not applied, since numFogs is then 0 whatever the level holds.
        if (fog < -1 || (numFogs > 0 && fog >= numFogs))
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadFaces: bad fog %d of surface %d in resource <%s>", fog, i, name), c.result;
        if (!Run(I(3), I(4), numVerts))
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadFaces: vertices of surface %d outside <SVertexes> in resource <%s>", i,
                          name), c.result;
        // Types 1 and 3 have their index runs checked. The run must be tested before the loop,
        // which reads the index lump without further bounds.
        if (type == 1 || type == 3)
        {
            if (!Run(I(5), I(6), numIndexes))
                return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadFaces: indexes of surface %d outside <SIndexes> in resource <%s>", i,
                              name), c.result;
            for (int k = 0; k < I(6); k++)
            {
                int v = LevelInt(c.D(LUMP_INDEXES) + 4 * (I(5) + k));
                // Indexes count from the surface's own first vertex, not from the start of the
                // lump: with first vertex 100 and 4 vertices the valid values are 0 to 3.
                if (v < 0 || v >= I(4))
                    return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadFaces: index %d of surface %d names no vertex in resource <%s>",
                                  I(5) + k, i, name), c.result;
            }
        }
        // A second set of vertices and indexes for type 1, present when its index count is not 0.
        // Its indexes are likewise limited by its own vertex count, I(8).
        if (type == 1 && I(10) != 0)
        {
            if (!Run(I(7), I(8), numVerts) || !Run(I(9), I(10), numIndexes))
                return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadFaces: alternative geometry of surface %d outside its lumps in resource <%s>",
                              i, name), c.result;
            for (int k = 0; k < I(10); k++)
            {
                int v = LevelInt(c.D(LUMP_INDEXES) + 4 * (I(9) + k));
                if (v < 0 || v >= I(8))
                    return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadFaces: index %d of surface %d names no vertex in resource <%s>",
                                  I(9) + k, i, name), c.result;
            }
        }
        int lm = I(11);
        // -1 is accepted as a lightmap number. The test applies to types 1 and 2, and only when
        // lightmaps were counted.
        if (numLightmaps > 0 && (lm < -1 || lm >= numLightmaps) && (type == 1 || type == 2))
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadFaces: bad lightmap %d of surface %d in resource <%s>", lm, i, name),
                   c.result;
        // Word 28 is the number of styles and word 29 the first record. The run is tested only for
        // a positive count and when style records exist.
        if (numStyles > 0 && I(28) > 0 && !Run(I(29), I(28), numStyles))
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadFaces: styles of surface %d outside <SLStyles> in resource <%s>", i, name),
                   c.result;
        if (I(31) < 0 || I(31) >= numPlanes)
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadFaces: bad plane %d of surface %d in resource <%s>", I(31), i, name),
                   c.result;
        // These twelve floats fill words 16 to 27, just ahead of the style count in word 28.
        if (!Finite(r + 64, 12))
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadFaces: bad value in surface %d of resource <%s>", i, name), c.result;
        // Word 32 depends on the type: for type 1 it names another surface, for type 2 it is one
        // side of the patch grid.
        if (type == 1 && (I(32) < 0 || I(32) >= numSurfaces))
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadFaces: bad related surface %d of surface %d in resource <%s>", I(32), i,
                          name), c.result;
        // The grid of control points must use exactly the surface's vertices: 5 x 3 needs 15. The
        // product is taken as a long long so that it can't overflow into a match.
        if (type == 2 && (long long)I(32) * I(33) != I(4))
            return c.Fail(LEVEL_BAD, "Bad Curve patch definition"), c.result;
        // The product alone isn't enough, since -5 x -3 is also 15 and 0 x 7 matches a surface
        // without vertices.
        if (type == 2 && (I(32) <= 0 || I(33) <= 0))
            return c.Fail(LEVEL_BAD, "Bad Curve patch definition"), c.result;
    }

    // Leaf faces, models, leaf brushes.
    if (!Required(c, LUMP_LEAFFACES, "CModelBsp::mfLoadLeafFaces") ||
        !Multiple(c, LUMP_LEAFFACES, 4, "CModelBsp::mfLoadLeafFaces"))
        return c.result;
    const int numLeafFaces = c.S(LUMP_LEAFFACES) / 4;
    for (int i = 0; i < numLeafFaces; i++)
    {
        // Each entry must name a surface that exists, so that a leaf whose run passes below leads
        // to valid surfaces.
        int s = LevelInt(c.D(LUMP_LEAFFACES) + 4 * i);
        if (s < 0 || s >= numSurfaces)
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadLeafFaces: bad surface number"), c.result;
    }
    if (!Required(c, LUMP_MODELS, "CModelBsp::mfLoadBModels") || !Multiple(c, LUMP_MODELS, REC_MODEL, "CModelBsp::mfLoadBModels"))
        return c.result;
    const int numModels = c.S(LUMP_MODELS) / REC_MODEL;
    if (!Required(c, LUMP_LEAFBRUSHES, "CModelBsp::mfLoadLeafBrushes") ||
        !Multiple(c, LUMP_LEAFBRUSHES, 4, "CModelBsp::mfLoadLeafBrushes"))
        return c.result;
    const int numLeafBrushes = c.S(LUMP_LEAFBRUSHES) / 4;
    for (int i = 0; i < numLeafBrushes; i++)
    {
        // Leaf brushes get the same treatment as leaf faces: entries are checked once here, and
        // the leaves then need only a run test.
        int b = LevelInt(c.D(LUMP_LEAFBRUSHES) + 4 * i);
        if (b < 0 || b >= numBrushes)
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadLeafBrushes: bad brush %d in entry %d of resource <%s>", b, i, name),
                   c.result;
    }

    // Leaves.
    if (!Required(c, LUMP_LEAFS, "CModelBsp::mfLoadLeafs") || !Multiple(c, LUMP_LEAFS, REC_LEAF, "CModelBsp::mfLoadLeafs"))
        return c.result;
    const int numLeafs = c.S(LUMP_LEAFS) / REC_LEAF;
    // Kept for the visibility check, because the number of clusters isn't known until that lump is
    // read.
    int maxCluster = -1;
    for (int i = 0; i < numLeafs; i++)
    {
        const unsigned char* r = c.D(LUMP_LEAFS) + i * REC_LEAF;
        int cluster = LevelInt(r), area = LevelInt(r + 4);
        // -1 is accepted for both cluster and area; any other negative number is refused.
        if (cluster < -1 || cluster >= MAX_MAP_CLUSTERS)
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadLeafs: bad cluster %d of leaf %d in resource <%s>", cluster, i, name),
                   c.result;
        if (area < -1 || area >= MAX_MAP_AREAS)
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadLeafs: bad area %d of leaf %d in resource <%s>", area, i, name), c.result;
        if (cluster > maxCluster)
            maxCluster = cluster;
        if (!Run(LevelInt(r + 32), LevelInt(r + 36), numLeafFaces))
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadLeafs: faces of leaf %d outside <SLeafFaces> in resource <%s>", i, name),
                   c.result;
        // The brush run is stored as two 16-bit values, unlike the 32-bit face run before it.
        if (!Run(LevelShort(r + 40), LevelShort(r + 42), numLeafBrushes))
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadLeafs: brushes of leaf %d outside <SLeafBrushes> in resource <%s>", i,
                          name), c.result;
    }

    // Nodes: a tree from node 0, every node and leaf named once, bounded depth.
    if (!Required(c, LUMP_NODES, "CModelBsp::mfLoadNodes") || !Multiple(c, LUMP_NODES, REC_NODE, "CModelBsp::mfLoadNodes"))
        return c.result;
    const int numNodes = c.S(LUMP_NODES) / REC_NODE;
    for (int i = 0; i < numNodes; i++)
    {
        const unsigned char* r = c.D(LUMP_NODES) + i * REC_NODE;
        int plane = LevelInt(r);
        if (plane < 0 || plane >= numPlanes)
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadNodes: bad plane %d of node %d in resource <%s>", plane, i, name), c.result;
        int type = LevelInt(c.D(LUMP_PLANES) + plane * REC_PLANE + 16);
        // planeAxis is set only for normals of +1, so a type below 3 with no axis recorded means
        // an axial plane that points the negative way. Such planes may not split a node.
        if (type < 3 && planeAxis[plane] < 0)
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadNodes: node %d lies on a negative axial plane in resource <%s>", i, name),
                   c.result;
        for (int k = 0; k < 2; k++)
        {
            int child = LevelInt(r + 4 + 4 * k);
            // A negative child is a leaf, numbered -1 - child: -1 is leaf 0 and -3 is leaf 2.
            // Child 0 is refused because node 0 is the root and can't lie below another node.
            if (child >= numNodes || (child < 0 && -1 - child >= numLeafs) || child == 0)
                return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadNodes: bad child %d of node %d in resource <%s>", child, i, name),
                       c.result;
        }
    }
    {
        // Walk from node 0 and from every model's head node; each node and leaf
        // may be reached once in all.
        std::vector<unsigned char> seenNode(numNodes, 0);
        // Pairs of a node and its depth, still to be visited. An explicit stack keeps a deep or
        // looped tree in bad data from exhausting the call stack before the depth test stops it.
        std::vector<std::pair<int, int>> stack;
        for (int m = 0; m < numModels; m++)
        {
            const unsigned char* r = c.D(LUMP_MODELS) + m * REC_MODEL;
            int head = LevelInt(r + 36);
            // Model 0 must start at node 0. The other models may start at any node, or at a leaf
            // in the same negative form as a child.
            if (head >= numNodes || (head < 0 && -1 - head >= numLeafs) || (m == 0 && head != 0))
                return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadBModels: bad head node %d of model %d in resource <%s>", head, m, name),
                       c.result;
            if (!Run(LevelInt(r + 40), LevelInt(r + 44), numSurfaces))
                return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadBModels: surfaces of model %d outside <SSurfaces> in resource <%s>", m,
                              name), c.result;
            if (!Finite(r, 9))
                return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadBModels: bad value in model %d of resource <%s>", m, name), c.result;
            // A model whose head is a leaf has no nodes to walk. Its surfaces and floats were
            // already checked above.
            if (head < 0)
                continue;
            // The marks are shared by all models, so this also catches two models that use the
            // same node.
            if (seenNode[head])
                return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadNodes: node %d named twice in resource <%s>", head, name), c.result;
            seenNode[head] = 1;
            stack.assign(1, { head, 1 });
            while (!stack.empty())
            {
                auto [n, depth] = stack.back();
                stack.pop_back();
                // Depth counts nodes along the path with the head as 1, so a path of exactly
                // MAX_BSP_DEPTH nodes still passes.
                if (depth > MAX_BSP_DEPTH)
                    return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadNodes: tree deeper than %d nodes in resource <%s>", MAX_BSP_DEPTH,
                                  name), c.result;
                for (int k = 0; k < 2; k++)
                {
                    // Children are read without a range test because the loop over all nodes has
                    // already checked them. That loop must stay ahead of this walk.
                    int child = LevelInt(c.D(LUMP_NODES) + n * REC_NODE + 4 + 4 * k);
                    // A leaf ends the branch; it is neither marked nor stacked.
                    if (child < 0)
                        continue;
                    // A node is marked when it is pushed, so each enters the stack at most once.
                    // That makes the walk end even if the links form a loop.
                    if (seenNode[child])
                        return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadNodes: node %d named twice in resource <%s>", child, name),
                               c.result;
                    seenNode[child] = 1;
                    stack.push_back({ child, depth + 1 });
                }
            }
        }
        if (numModels <= 0)
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadBModels: funny data size in resource <%s>", name), c.result;
    }

    // Visibility.
    if (c.D(LUMP_VISIBILITY) && c.S(LUMP_VISIBILITY) > 0)
    {
        // Visibility is optional. When it is absent, the leaf clusters have only the general
        // MAX_MAP_CLUSTERS limit to meet.
        const int size = c.S(LUMP_VISIBILITY);
        if (size < 4)
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadVisibility: funny data size in resource <%s>", name), c.result;
        int n = LevelInt(c.D(LUMP_VISIBILITY));
        // The lump starts with the count and two 4-byte offsets per cluster, so 10 clusters need
        // at least 4 + 80 = 84 bytes. With n limited here, 4 + 8 * n below can't overflow an int.
        if (n < 0 || n > MAX_MAP_CLUSTERS || 4 + 8LL * n > size)
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadVisibility: bad cluster count %d in resource <%s>", n, name), c.result;
        // Every leaf's cluster must have its rows, and testing the largest one found is enough.
        if (maxCluster >= n)
            return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadVisibility: leaf cluster %d not below the %d clusters of resource <%s>",
                          maxCluster, n, name), c.result;
        for (int i = 0; i < 2 * n; i++)
        {
            int ofs = LevelInt(c.D(LUMP_VISIBILITY) + 4 + 4 * i);
            // A row must start behind the offset table and inside the lump: with 10 clusters, at
            // byte 84 or later. In the message i = 7 is reported as row 1 of cluster 3.
            if (ofs < 4 + 8 * n || ofs >= size)
                return c.Fail(LEVEL_BAD, "CModelBsp::mfLoadVisibility: row %d of cluster %d outside the lump in resource <%s>",
                              i & 1, i / 2, name), c.result;
        }
    }

    return LEVEL_OK;
}
