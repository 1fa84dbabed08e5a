// Procedural trees: a two-way branching structure from a seeded sequence,
// six-sided tubes per segment, a flared root and a leaf quad at every twig;
// the two geometry elements' batch fill.
#include "RenderDll/Common/RendElements/RETree.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RendElements/REEffects.h"
#include "RenderDll/Common/RendElements/RETerrain.h"
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"

// Grows branching trees from script values and queues them for drawing. Compiling a script sets
// the shape values, then a recursion over a binary tree of random-valued nodes appends bark rings
// and strips to one element and leaf quads to another. The finished arrays go to the driver and
// give the bounds. Nodes can outlive a build, while both geometry elements are replaced by it. The
// random state is shared between trees, so a shape depends on what was grown before. Per frame, a
// placed tree is culled by sphere and box, then adds one list item per part.
STreeStats gTreeStats;

// ---------------------------------------------------------------- tables

static double  gTreeState = 1.0;
static double* gpSinCosTable = nullptr;

// The product stays below about 3.6e13, so a double holds it exactly and the remainder loses
// nothing. The state cannot reach 0 from 1, so results lie strictly between 0 and 1.
double TreeRandom()
{
    const double m = 2147483647.0;
    double x = gTreeState * 16807.0;
    gTreeState = x - floor(x / m) * m;
    return gTreeState / m;
}

void InitProcTreeTables()
{
    // Every driver construction calls this; the table is built once.
    if (gpSinCosTable)
        return;
    static double table[TREE_SINE_ENTRIES];
    // The entries cover 0 to 90 degrees with both ends, so the mirrored index 900 - m is valid
    // even for m = 0.
    for (int i = 0; i < TREE_SINE_ENTRIES; i++)
        table[i] = sin(i * M_PI / 1800.0);
    gpSinCosTable = table;
}

// Rebuilds the full circle from the quarter wave: k is in tenths of a degree, q is the quadrant
// and m the step within it. For k = 1200, q = 1 and m = 300 give v[600] = 0.866 and -v[300] =
// -0.5.
static void TableSinCos(long k, double* s, double* c)
{
    k %= 3600;
    // The remainder keeps the sign of k; -1 becomes 3599 here, where it would otherwise index
    // below the table.
    if (k < 0)
        k += 3600;
    int q = (int)(k / 900), m = (int)(k % 900);
    const double* v = gpSinCosTable;
    switch (q)
    {
    case 0: *s = v[m]; *c = v[900 - m]; break;
    case 1: *s = v[900 - m]; *c = -v[m]; break;
    case 2: *s = -v[m]; *c = -v[900 - m]; break;
    default: *s = -v[900 - m]; *c = v[m]; break;
    }
}

void SinCosDeg(float degrees, float* sine, float* cosine)
{
    InitProcTreeTables();
    // Reduced to one turn before the integer step; a non-finite angle is 0.
    double x = std::isfinite(degrees) ? fmod((double)degrees, 360.0) * 10.0 : 0.0;
    // Interpolates between neighbouring steps: 30.25 degrees gives n = 302 and f = 0.5. Using
    // floor rather than a cast keeps f in 0..1 for negative angles too: -0.05 degrees gives n = -1
    // and f of about 0.5.
    double n = floor(x), f = x - n;
    double s0, c0, s1, c1;
    TableSinCos((long)n, &s0, &c0);
    TableSinCos((long)n + 1, &s1, &c1);
    *sine = (float)((1 - f) * s0 + f * s1);
    *cosine = (float)((1 - f) * c0 + f * c1);
}

// ---------------------------------------------------------------- geometry elements

static void CountElement(int verts, int indices)
{
    CRender3D* r = gpRenderer;
    if (!r)
        return;
    int passes = gRenderBuf.pCurEffector ? gRenderBuf.nPasses : 1;
    r->mnStatElements++;
    r->mnStatVerts += verts;
    r->mnStatIndices += indices;
    r->mnStatIndicesByPass += indices * (passes > 0 ? passes : 1);
}

// Hands the whole element to the batch instead of copying vertices: the batch's own counts go to 0
// and pHWElement names what to draw.
void CREBranches::mfFill()
{
    gRenderBuf.pHWElement = this;
    gRenderBuf.nVerts = 0;
    gRenderBuf.nIndices = 0;
    CountElement(mVerts.mnUse, mStripIndices.mnUse);
}

// One index addresses all three arrays, so an entry appended to just one of them elsewhere would
// shift the others; the check catches that before the new vertex goes in.
int CREBranches::mfAddVertex(const float* pos, const float* normal, float s, float t)
{
    int index = mVerts.mnUse;
    if (mNormals.mnUse != index || mTexCoords.mnUse != index)
        gpSystem->mfFatal("Assert: Norva fatal error <%s>. Module: <%s>. Line: %d",
                          "(normals.Num()==index)&&(texcoords.Num()==index)", "RENDERDLL\\Common\\RendElements\\RETree",
                          __LINE__);
    mVerts.mfAddElem(SRE3f{ { pos[0], pos[1], pos[2] } });
    mNormals.mfAddElem(SRE3f{ { normal[0], normal[1], normal[2] } });
    mTexCoords.mfAddElem(SRE2f{ { s, t } });
    return index;
}

void CRELeaves::mfFill()
{
    gRenderBuf.pHWElement = this;
    gRenderBuf.nVerts = 0;
    gRenderBuf.nIndices = 0;
    CountElement(mnLeaves, 4 * mnLeaves);
}

// ---------------------------------------------------------------- tree

CRETree::CRETree()
{
    mnKind = eRE_Tree;
    mnFlags = RE_FLAG_ENTITY_SPACE | RE_FLAG_SHARED;
    // The character default: 0..9 from the C library's sequence (15 bits,
    // as the scripts' ranges read it).
    mnCharacter = (int)((rand() & 0x7FFF) * 0.00030517578125);
}

// Children go first, since their pointers live in the node being deleted. The caller's own pointer
// is left dangling and must be overwritten or dropped, as mfBuild does with the root.
void CRETree::mfFreeNodes(STreeNode* n)
{
    if (!n)
        return;
    mfFreeNodes(n->mpFirst);
    mfFreeNodes(n->mpSecond);
    delete n;
}

CRETree::~CRETree()
{
    mfFreeNodes(mpRoot);
    delete mpLeaves;
    delete mpBranches;
}

STreeNode* CRETree::mfNewNode()
{
    STreeNode* n = new STreeNode;
    n->mfValue = (float)TreeRandom();
    return n;
}

// Lands in 10..64, so a script's 3 means 10; the upper end also bounds the recursion depth. Takes
// effect at the next mfBuild.
void CRETree::mfSetTreeDepth(int depth)
{
    mnTreeDepth = depth < 10 ? 10 : (depth > 64 ? 64 : depth);
    mbRebuild = 1;
}

void CRETree::mfSetCharacter(int character)
{
    mnCharacter = character < 0 ? 0 : (character > 255 ? 255 : character);
    mbRebuild = 1;
}

// Derives the smallest relative branch scale that still grows: depth 0 gives 0.5, 0.5 gives about
// 0.041 and 1 gives 0.01. Until this is called the threshold is the field's initial 0.07.
void CRETree::mfSetDepth(float depth)
{
    mfDepth = depth;
    float a = 1 - depth;
    mfMinBranch = a * a * a * a * 0.49f + 0.01f;
    mbRebuild = 1;
}

int CRETree::mfCompile(char* script, int)
{
    TRACE_TRY
    static const STokenDesc table[] = {
        { 1, "EfBark" }, { 2, "EfLeaves" }, { 3, "LeafSize" }, { 4, "BranchSize" }, { 5, "Fullness" },
        { 6, "Depth" }, { 7, "Spread" }, { 8, "Balance" }, { 9, "Twist" }, { 10, "Scale" }, { 12, "Character" },
        { 11, "TreeDepth" }, { 0, nullptr } };
    if (gpEfCompiling)
        mpEffector = gpEfCompiling;
    char* name;
    char* value;
    int   id;
    while (script && (id = GetListToken(&script, table, &name, &value)) > 0)
    {
        const char* w = name && *name ? name : (value ? value : "");
        if (id == 1 || id == 2)
        {
            SEffector* ef = gpRenderer ? gpRenderer->mfEfForName(w, -1, id == 1 ? 9 : 8, 0) : nullptr;
            if (id == 1)
                mpBark = ef;
            else
                mpLeafEf = ef;
            mbRebuild = 1;
            continue;
        }
        float lo = 0.5f, hi = 0.5f;
        // One number is a fixed value, two are a range to pick from and none gives 0.5. For "10
        // 20" a draw of 8192 yields 10 + 8192 * 10 / 32767, about 12.5.
        int   n = sscanf(w, "%f %f", &lo, &hi);
        if (n < 1)
            lo = hi = 0.5f;
        else if (n == 1)
            hi = lo;
        float v = lo + (float)(rand() & 0x7FFF) * (hi - lo) * (1.0f / 32767);
        if (!std::isfinite(v))
            v = lo;
        switch (id)
        {
        case 3: mfLeafSize = v; break;
        case 4: mfBranchSize = v; break;
        case 5: mfFullness = v; break;
        case 6: mfSetDepth(v); break;
        case 7: mfSpread = v; break;
        case 8: mfBalance = v; break;
        case 9: mfTwist = v; break;
        case 10: mfScale = v; break;
        // Limited before the cast, since converting a float outside the int range is undefined;
        // the setter narrows it further.
        case 11: mfSetTreeDepth(v > 1000 ? 1000 : (v < -1000 ? -1000 : (int)v)); break;
        case 12: mfSetCharacter(v > 1000 ? 1000 : (v < -1000 ? -1000 : (int)v)); break;
        }
        mbRebuild = 1;
    }
    // mbRebuild starts at 1, so a script with no known token still grows a tree from the field
    // defaults.
    mfBuild();
    return 1;
    TRACE_CATCH("CRETree::mfCompile")
}

// Row-vector matrices: a point is x row0 + y row1 + z row2 + row3.
static void MatMul(const float (*a)[4], const float (*b)[4], float (*out)[4])
{
    // Gathered in a local, so out may be the same matrix as a or b. A point meets a first and b
    // second.
    float r[4][4];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
    memcpy(out, r, sizeof r);
}

static float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Stands the quad on the frame's origin: h to both sides along row 1, 2h up along row 2, facing
// row 0. The rows carry the branch's accumulated scale, so size 0.5 in a frame scaled by 0.1 gives
// a quad 0.1 wide and high before mfScale.
void CRETree::mfAddLeaf(const float (*F)[4])
{
    CRELeaves* l = mpLeaves;
    if (!l)
        return;
    float h = mfLeafSize;
    const float* r1 = F[1];
    const float* r2 = F[2];
    const float* r3 = F[3];
    static const float tex[4][2] = { { 1, 1 }, { 0, 1 }, { 0, 0 }, { 1, 0 } };
    const float side[4] = { -h, h, h, -h }, up[4] = { 0, 0, 2 * h, 2 * h };
    for (int c = 0; c < 4; c++)
    {
        SRE3f p;
        for (int k = 0; k < 3; k++)
            p.v[k] = (r3[k] + side[c] * r1[k] + up[c] * r2[k]) * mfScale;
        l->mCorners.mfAddElem(p);
        l->mTexCoords.mfAddElem(SRE2f{ { tex[c][0], tex[c][1] } });
        l->mColors.mfAddElem(SRE4b{ { 255, 255, 255, 255 } });
    }
    l->mNormals.mfAddElem(SRE3f{ { F[0][0], F[0][1], F[0][2] } });
    l->mnLeaves++;
}

// Grows one segment and, depth first, all that stands on it. M is its frame, one unit long along
// z; b is the bark coordinate at the lower ring, t the twist gathered so far, s the scale relative
// to the trunk and d the level. Returns the lower ring's first vertex for the parent to join, or
// -1 without a branch element.
int CRETree::mfGrowSegment(const float (*M)[4], float b, float t, float s, int d, STreeNode* N)
{
    CREBranches* br = mpBranches;
    mnSegments++;
    // Both nodes are made before any recursion, which fixes the order of random draws; nodes
    // already present are reused with their old values.
    if (!N->mpFirst)
        N->mpFirst = mfNewNode();
    if (!N->mpSecond)
        N->mpSecond = mfNewNode();
    // The squares of the base scales sum to 1, so the children's cross-sections add up to the
    // parent's; balance 0.5 gives 0.707 for both. The node adds -0.1 to 0.2 times the fullness, so
    // fullness 0 removes the randomness.
    float scale[2] = { Clamp01(sqrtf(1 - mfBalance) + (N->mpFirst->mfValue * 0.3f - 0.1f) * mfFullness),
                       Clamp01(sqrtf(mfBalance) + (N->mpSecond->mfValue * 0.3f - 0.1f) * mfFullness) };
    // The pair opens by spread * 90 degrees in total, and the thicker branch bends less: spread 1,
    // balance 0.2 and fullness 0 give scales 0.894 and 0.447 with angles 18 and -72.
    float angle[2] = { mfSpread * mfBalance * 90, -mfSpread * (1 - mfBalance) * 90 };
    // The upper ring narrows to match the lower ring of the thicker child.
    float top = scale[0] >= scale[1] ? scale[0] : scale[1];
    float r = mfBranchSize;
    int   lower = -1, upper = -1;
    if (br)
    {
        // The rings sit r inside both ends, leaving room for the strips that bend into the
        // children. A seventh point repeats the first position with s = 1, so the bark closes at
        // the seam.
        for (int ring = 0; ring < 2; ring++)
            for (int i = 0; i <= TREE_SIDES; i++)
            {
                float px = br->mpRing[2 * i], py = br->mpRing[2 * i + 1];
                float rs = ring ? r * top : r, z = ring ? 1 - r : r;
                float n[3], p[3];
                for (int k = 0; k < 3; k++)
                {
                    n[k] = px * M[0][k] + py * M[1][k];
                    p[k] = (px * rs * M[0][k] + py * rs * M[1][k] + z * M[2][k] + M[3][k]) * mfScale;
                }
                // Bark runs one unit per unit of length: with r = 0.12 the tube covers b to b +
                // 0.76, and the joint takes the rest up to the child's b + 1.
                int v = br->mfAddVertex(p, n, i / (float)TREE_SIDES, ring ? b + 1 - 2 * r : b);
                if (i == 0)
                    (ring ? upper : lower) = v;
            }
    }
    static const float T[4][4] = { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 1, 1 } };
    float P[4][4];
    // T comes first, so P is this frame moved one unit along its own z axis, where both children
    // start.
    MatMul(T, M, P);
    float sa, ca;
    SinCosDeg(t + mfTwist, &sa, &ca);
    float axis[3] = { sa, ca, 0 };
    float len = sqrtf(axis[0] * axis[0] + axis[1] * axis[1]);
    int grown[2] = { -1, -1 };
    for (int k = 0; k < 2; k++)
    {
        float R[4][4] = { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } };
        if (len > 0)
        {
            float hs, hc;
            SinCosDeg(angle[k] * 0.5f, &hs, &hc);
            float w = hc, x = axis[0] / len * hs, y = axis[1] / len * hs, z = 0;
            // Rotation from a half-angle quaternion, laid out for row vectors; z is 0 because the
            // axis lies across the branch.
            float rows[3][3] = { { 1 - 2 * y * y - 2 * z * z, 2 * (x * y + w * z), 2 * (x * z - w * y) },
                                 { 2 * (x * y - w * z), 1 - 2 * x * x - 2 * z * z, 2 * (y * z + w * x) },
                                 { 2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * x * x - 2 * y * y } };
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++)
                    R[i][j] = rows[i][j];
        }
        float Sk[4][4] = { { scale[k], 0, 0, 0 }, { 0, scale[k], 0, 0 }, { 0, 0, scale[k], 0 }, { 0, 0, 0, 1 } };
        float RP[4][4], C[4][4];
        MatMul(R, P, RP);
        // Scale, then bend, then move to the tip; another order would scale or swing the child
        // about the wrong point.
        MatMul(Sk, RP, C);
        STreeNode* child = k ? N->mpSecond : N->mpFirst;
        // A child too deep or too thin becomes a leaf. With the field defaults level 7 has scale
        // 0.088 and level 8 would have 0.063, under 0.07, so 255 segments carry 256 leaves.
        bool grow = d + 1 < mnTreeDepth && s * scale[k] >= mfMinBranch;
        if (grow && mnSegments >= TREE_MAX_SEGMENTS)
        {
            // Raising the count past the limit makes the message appear once per build, while
            // later children still fail the test above.
            if (mnSegments == TREE_MAX_SEGMENTS)
            {
                gpSystem->mfPrintf(3, "Tree in Effector '%s' has more than %d segments: the rest grow leaves only\n",
                                   mpEffector ? mpEffector->msName : "", TREE_MAX_SEGMENTS);
                mnSegments++;
            }
            grow = false;
        }
        if (grow)
            grown[k] = mfGrowSegment(C, b + 1, t + mfTwist, s * scale[k], d + 1, child);
        else
            mfAddLeaf(C);
    }
    // Indices wait for the recursion because the joints need the children's lower rings. Each run
    // has 14 entries: first the tube, then one joint per grown child; a child that became a leaf
    // gets none.
    if (br)
    {
        for (int i = 0; i <= TREE_SIDES; i++)
        {
            br->mStripIndices.mfAddElem((uint32_t)(upper + i));
            br->mStripIndices.mfAddElem((uint32_t)(lower + i));
        }
        for (int k = 1; k >= 0; k--)
            if (grown[k] >= 0)
                for (int i = 0; i <= TREE_SIDES; i++)
                {
                    br->mStripIndices.mfAddElem((uint32_t)(grown[k] + i));
                    br->mStripIndices.mfAddElem((uint32_t)(upper + i));
                }
    }
    return lower;
}

void CRETree::mfBuild()
{
    TRACE_TRY
    if (!mbRebuild)
        return;
    mbRebuild = 0;
    delete mpLeaves;
    delete mpBranches;
    mpLeaves = nullptr;
    mpBranches = nullptr;
    // Without a renderer, growth still runs and draws the same random numbers; only the geometry
    // is skipped.
    if (gpRenderer)
    {
        mpLeaves = static_cast<CRELeaves*>(gpRenderer->mfCreateRendElement(eRE_Leaves));
        mpBranches = static_cast<CREBranches*>(gpRenderer->mfCreateRendElement(eRE_Branches));
    }
    if (mpLeaves)
    {
        mpLeaves->mpEffector = mpLeafEf;
        mpLeaves->mnStyle = 7;
        mpLeaves->mfLeafSize = mfLeafSize;
        mpLeaves->mnFlags |= RE_FLAG_ENTITY_SPACE;
    }
    if (mpBranches)
    {
        mpBranches->mpEffector = mpBark;
        mpBranches->mnSides = TREE_SIDES;
        mpBranches->mnFlags |= RE_FLAG_ENTITY_SPACE;
        if (!mpBranches->mpRing)
            mpBranches->mpRing = static_cast<float*>(gpMalloc->Malloc(sizeof(float) * 2 * (TREE_SIDES + 1), "TreeRing"));
        for (int i = 0; i <= TREE_SIDES; i++)
        {
            // The modulo makes the last point exactly equal the first; the sine of a full turn
            // could round differently and open a crack.
            mpBranches->mpRing[2 * i] = cosf(2 * (float)M_PI * (i % TREE_SIDES) / TREE_SIDES);
            mpBranches->mpRing[2 * i + 1] = sinf(2 * (float)M_PI * (i % TREE_SIDES) / TREE_SIDES);
        }
    }
    // A character of n draws n new roots and keeps the last, moving the shared sequence on before
    // growth. At 0 an existing root keeps its subtree and values.
    if (mnCharacter > 0)
        for (int i = 0; i < mnCharacter; i++)
        {
            mfFreeNodes(mpRoot);
            mpRoot = mfNewNode();
            mbRebuild = 1;
        }
    if (!mpRoot)
        mpRoot = mfNewNode();
    mnSegments = 0;
    static const float I[4][4] = { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } };
    int trunk = mfGrowSegment(I, 0, 0, 1, 0, mpRoot);
    CREBranches* br = mpBranches;
    if (br)
    {
        float r = mfBranchSize;
        // The flare is one more ring, 1.5 times as wide and half a unit below the origin. The
        // trunk's lower ring has bark coordinate 0 at z = r, so z = -0.5 continues it to -r - 0.5.
        for (int i = 0; i <= TREE_SIDES; i++)
        {
            float px = br->mpRing[2 * i], py = br->mpRing[2 * i + 1];
            float p[3] = { 1.5f * r * px * mfScale, 1.5f * r * py * mfScale, -0.5f * mfScale };
            float n[3] = { px, py, 0.5f };
            int   v = br->mfAddVertex(p, n, i / (float)TREE_SIDES, -r - 0.5f);
            br->mStripIndices.mfAddElem((uint32_t)(trunk + i));
            br->mStripIndices.mfAddElem((uint32_t)v);
        }
        br->mVerts.mfRealloc(br->mVerts.mnUse);
        br->mNormals.mfRealloc(br->mNormals.mnUse);
        br->mTexCoords.mfRealloc(br->mTexCoords.mnUse);
        br->mStripIndices.mfRealloc(br->mStripIndices.mnUse);
    }
    if (mpLeaves)
    {
        mpLeaves->mCorners.mfRealloc(mpLeaves->mCorners.mnUse);
        mpLeaves->mNormals.mfRealloc(mpLeaves->mNormals.mnUse);
        mpLeaves->mColors.mfRealloc(mpLeaves->mColors.mnUse);
        mpLeaves->mTexCoords.mfRealloc(mpLeaves->mTexCoords.mnUse);
    }
    // The bounds below are read after this call, so a driver must leave mVerts and mCorners
    // filled.
    mfBuildGeometry();
    for (int k = 0; k < 3; k++)
    {
        mMins[k] = 99999;
        mMaxs[k] = -99999;
    }
    auto grow = [&](const TArray<SRE3f>& a) {
        for (int i = 0; i < a.mnUse; i++)
            for (int k = 0; k < 3; k++)
            {
                mMins[k] = a.mpData[i].v[k] < mMins[k] ? a.mpData[i].v[k] : mMins[k];
                mMaxs[k] = a.mpData[i].v[k] > mMaxs[k] ? a.mpData[i].v[k] : mMaxs[k];
            }
    };
    if (br)
        grow(br->mVerts);
    if (mpLeaves)
        grow(mpLeaves->mCorners);
    float d2 = 0;
    for (int k = 0; k < 3; k++)
    {
        mCentre[k] = (mMins[k] + mMaxs[k]) * 0.5f;
        d2 += (mCentre[k] - mMins[k]) * (mCentre[k] - mMins[k]);
    }
    mfRadius = sqrtf(d2);
    TRACE_CATCH("CRETree::mfBuild")
}

void CRETree::mfBuildGeometry()
{
    // A dedicated server keeps the arrays and bounds but makes no driver geometry.
    if (gServices.bDedicated)
        return;
    if (mpLeaves)
        mpLeaves->mfBuildGeometry();
    if (mpBranches)
        mpBranches->mfBuildGeometry();
}

// The box is tested only when the sphere result is 1; 2 rejects at once. Bounds are shifted by the
// entity's origin alone, which relies on placed trees having identity axes.
int CRETree::mfAddToRenderList(void* object, int)
{
    SRenderEntity* e = static_cast<SRenderEntity*>(object);
    if (!CV_r_Trees.mnValue || !e)
        return 1;
    gTreeStats.mnTested++;
    float c[3] = { mCentre[0] + e->mOrigin[0], mCentre[1] + e->mOrigin[1], mCentre[2] + e->mOrigin[2] };
    int   side = mfCullSphere(c, mfRadius);
    if (side == 1)
    {
        float mins[3], maxs[3];
        for (int k = 0; k < 3; k++)
        {
            mins[k] = mMins[k] + e->mOrigin[k];
            maxs[k] = mMaxs[k] + e->mOrigin[k];
        }
        if (mfCullBox(mins, maxs))
            side = 2;
    }
    if (side == 2)
    {
        gTreeStats.mnRejected++;
        return 1;
    }
    // A result of 0 drops the tree for this frame and counts it as neither accepted nor rejected.
    int n = gfAppendFrameEntity(e);
    if (!n)
        return 1;
    gTreeStats.mnAccepted++;
    // Both parts carry the same entity number in their keys; a missing effector contributes 0.
    if (mpLeaves)
        gfAddRenderItem((mpLeafEf ? mpLeafEf->mnDrawKey : 0) | ((uint32_t)n << RI_ENTITY_SHIFT), mpLeaves);
    if (mpBranches)
        gfAddRenderItem((mpBark ? mpBark->mnDrawKey : 0) | ((uint32_t)n << RI_ENTITY_SHIFT), mpBranches);
    return 1;
}

int CRETree::mfCullObject(void* object) { return mfAddToRenderList(object, 0); }
int CRETree::mfCullSurface(SSurface* s) { return s ? mfAddToRenderList(s->renderentity, 0) : 1; }
int CRETree::mfCullSurfaceLit(SSurface* s, unsigned) { return mfCullSurface(s); }

// Placements share this one grown tree and differ in the entity stored with the surface. A null ef
// keeps the earlier owner.
CRendElement* CRETree::mfCreateInstance(SEffector* ef, SSurface* surface, const void* record)
{
    if (ef)
        mpEffector = ef;
    gfWorldEffectEntity(mpEffector, surface, record);
    return this;
}
