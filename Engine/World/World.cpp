// Collision and visibility queries on the loaded level.
#include "Engine/World/World.h"
#include <cmath>
#include <cstring>
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Shared/Basic/MathLib.h"
#include "System/Win32/SystemDriver.h"

CWorld gWorld;
// While this is nonzero, mfCheckAreasConnect says yes to any pair and mfWriteAreaBits sets all
// bits. The flood numbers are still kept up to date underneath.
CVariable cv_map_noareas = { "map_noareas", "0", VF_SAVEGAME };
// Supplies the alpha map of an effector. While it is null, mfAlphaTest lets a surface that has an
// effector block the move.
bool (*gpfnEffectorAlphaMap)(SEffector* effector, SAlphaMap* out) = nullptr;

// Moves stop this far short of a plane, so that rounding does not leave the next trace starting
// inside the brush.
static const float DIST_EPSILON = 0.0125f;

// ---------------------------------------------------------------- level records

static inline SBspNode*  Node(CModelBsp* m, int n) { return &m->mNodes.mpData[n]; }
static inline SBspLeaf*  Leaf(CModelBsp* m, int n) { return &m->mLeafs.mpData[n]; }
static inline SBrush* Brush(CModelBsp* m, int n) { return &m->mBrushes.mpData[n]; }
static inline int     LeafBrush(CModelBsp* m, int n) { return m->mLeafBrushes.mpData[n]; }

static inline float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Signed distance of a point from a plane. Axial planes read one component;
// the normal's sign is kept, so sides facing -x, -y, -z measure correctly.
static inline float PlaneDiff(const SPlane* p, const float* v)
{
    if (p->type < 3)
        return p->normal[p->type] * v[p->type] - p->dist;
    return Dot(p->normal, v) - p->dist;
}

CWorld::CWorld()
{
    // The zeroed null surface has no flags, so the box hull's sides, which point at it, act as
    // plain solid faces in mfClipToBrush.
    memset(&mNullSurface, 0, sizeof mNullSurface);
    memset(&mWork, 0, sizeof mWork);
    memset(&mTrace, 0, sizeof mTrace);
    memset(mFatPVS, 0, sizeof mFatPVS);
}

void CWorld::mfInit()
{
    cv_map_noareas.mfRegister();
}

// ---------------------------------------------------------------- binding

static int NearestNormalIndex(const float* n)
{
    int best = 0;
    // Lower than the dot product of two unit vectors can be, so the first table entry is taken; on
    // a tie the lower index stays.
    float bestDot = -2;
    for (int i = 0; i < NUMVERTEXNORMALS; i++)
    {
        float d = Dot(n, gNormalTable[i]);
        if (d > bestDot)
        {
            bestDot = d;
            best = i;
        }
    }
    return best;
}

// Builds a box-shaped brush in the slots just past the loaded counts, so the ordinary tree walk
// and brush clip also work against a plain box. The arrays need spare room for it, including 6
// nodes, 12 planes and 6 brush sides. The counts are not raised, and the plane distances stay zero
// until mfBoxHeadnode writes them.
void CWorld::mfInitBoxHull()
{
    CModelBsp* m = mcpModel;
    mnBoxHeadNode = m->mNumNodes;
    mpBoxPlanes = &m->mPlanes.mpData[m->mNumPlanes];
    mpBoxBrush = &m->mBrushes.mpData[m->mNumBrushes];
    mpBoxBrush->numsides = 6;
    mpBoxBrush->firstside = m->mNumBrushSides;
    mpBoxBrush->contents = CONTENTS_SOLIDOBJECT;

    mpBoxLeaf = &m->mLeafs.mpData[m->mNumLeafs];
    mpBoxLeaf->contents = CONTENTS_SOLIDOBJECT;
    mpBoxLeaf->firstleafbrush = (short)m->mNumLeafBrushes;
    mpBoxLeaf->numleafbrushes = 1;
    m->mLeafBrushes.mpData[m->mNumLeafBrushes] = m->mNumBrushes;

    for (int i = 0; i < 6; i++)
    {
        int side = i & 1;

        SBrushSide* s = &m->mBrushSides.mpData[m->mNumBrushSides + i];
        // The sides take planes 0, 3, 4, 7, 8 and 11, whose normals point out of the box. Node i
        // splits on plane i * 2, whose normal follows the positive axis.
        s->plane = mpBoxPlanes + i * 2 + side;
        s->texinfo = &mNullSurface;

        SBspNode* c = Node(m, mnBoxHeadNode + i);
        c->contents = -1;
        c->plane = mpBoxPlanes + i * 2;
        // Leaf n is stored as child -1 - n: with 100 leafs this is -102, leaf 101, and the box
        // leaf is -101, leaf 100. Even nodes send off what lies beyond the maximum, odd nodes what
        // lies below the minimum; what passes all six is in the box.
        c->childnum[side] = -1 - m->mNumLeafs - 1;   // the empty leaf
        if (i != 5)
            c->childnum[side ^ 1] = mnBoxHeadNode + i + 1;
        else
            c->childnum[side ^ 1] = -1 - m->mNumLeafs;   // the box leaf

        SPlane* p = &mpBoxPlanes[i * 2];
        memset(p, 0, sizeof *p);
        p->type = (unsigned char)(i >> 1);
        p->normal[i >> 1] = 1;
        SetPlaneSignBits(p);
        p->normalindex = (unsigned char)NearestNormalIndex(p->normal);

        p = &mpBoxPlanes[i * 2 + 1];
        memset(p, 0, sizeof *p);
        // The negative planes get types 3 to 5 although they are axial, so PlaneDiff and
        // mfMoverOffset use the full normal for them.
        p->type = (unsigned char)(3 + (i >> 1));
        p->normal[i >> 1] = -1;
        SetPlaneSignBits(p);
        p->normalindex = (unsigned char)NearestNormalIndex(p->normal);
    }
}

// Makes model the current level. With keepPortals nonzero the portal counts and flood numbers stay
// as they are in the model; otherwise all portals start closed. After a null model, traces report
// no hit and mfPointLeaf returns 0.
void CWorld::mfSetWorld(CModelBsp* model, int keepPortals)
{
    TRACE_TRY
    mcpModel = model;
    if (!model)
        return;
    mfInitBoxHull();
    if (!keepPortals)
        mfFloodAreaConnections();

    for (int i = 0; i < model->mNumModels; i++)
    {
        SBspModel* bm = &model->mModels.mpData[i];
        if (bm->headnode >= model->mNodes.mnUse)
            gpSystem->mfFatal("Inline model %i has bad firstnode", i);
        if (i == 0)
        {
            for (int k = 0; k < 3; k++)
            {
                model->mMins[k] = bm->mins[k];
                model->mMaxs[k] = bm->maxs[k];
            }
        }
        // The renderer's own "*i" takes the record's head node and bounds.
        if (gfnModelIndexForName && gpppModels && *gpppModels)
        {
            char name[16];
            snprintf(name, sizeof name, "*%i", i);
            int index = gfnModelIndexForName(name);
            // Index 0 and indexes past the model table count as not found; the type is checked
            // before the cast to a brush model.
            CModel* im = index > 0 && gpNumModels && index < *gpNumModels ? (*gpppModels)[index] : nullptr;
            if (im && im->mType == eMOD_brush)
            {
                CModelBrush* b = (CModelBrush*)im;
                b->mnHeadNode = bm->headnode;
                for (int k = 0; k < 3; k++)
                {
                    b->mMins[k] = bm->mins[k];
                    b->mMaxs[k] = bm->maxs[k];
                }
                b->mfRadius = bm->radius;
                b->mnFirstSurface = bm->firstsurface;
                b->mNumSurfaces = bm->numsurfaces;
            }
        }
    }
    TRACE_CATCH("CWorld::mfSetWorld")
}

// ---------------------------------------------------------------- areas

void CWorld::mfFloodArea_r(int area, int floodNum)
{
    // Marks the area and all it reaches through open portals, depth first. An area already marked
    // in this pass ends the recursion, which stops cycles. A different number in the same pass
    // means the table is not symmetric, with 1 reaching 0 but 0 not reaching 1, and that is fatal.
    SArea* a = &mcpModel->mAreas.mpData[area];
    if (a->floodvalid == mnFloodValid)
    {
        if (a->floodnum == floodNum)
            return;
        gpSystem->mfFatal("CWorld::mfFloodArea_r: reflooded");
    }
    a->floodnum = floodNum;
    a->floodvalid = mnFloodValid;
    int n = mcpModel->mNumAreas;
    // The table is n by n: with 4 areas, the row of area 2 starts at entry 8. A positive entry
    // counts the open portals to area k.
    const int* row = &mcpModel->mAreaPortals.mpData[area * n];
    for (int k = 0; k < n; k++)
        if (row[k] > 0)
            mfFloodArea_r(k, floodNum);
}

// Raising mnFloodValid makes all earlier marks stale without clearing them. Each area not yet
// reached starts a new group, so equal numbers mean connected. With three areas and one open
// portal between 0 and 2, the numbers are 1, 2, 1.
void CWorld::mfReflood()
{
    if (!mcpModel)
        return;
    mnFloodValid++;
    int floodnum = 0;
    for (int j = 0; j < mcpModel->mNumAreas; j++)
    {
        SArea* a = &mcpModel->mAreas.mpData[j];
        if (a->floodvalid == mnFloodValid)
            continue;
        floodnum++;
        mfFloodArea_r(j, floodnum);
    }
}

void CWorld::mfFloodAreaConnections()
{
    if (!mcpModel)
        return;
    int n = mcpModel->mNumAreas;
    if (n > 0)
        memset(mcpModel->mAreaPortals.mpData, 0, sizeof(int) * n * n);
    mfReflood();
}

// Here n is the length of the whole table: 5 areas need 25 entries. A missing or wrongly sized
// table closes all portals and is not copied in part. The reflood has to come after the copy,
// because the queries read flood numbers and not counts.
void CWorld::mfSetAreaPortals(const int* counts, int n)
{
    if (!mcpModel)
        return;
    if (!counts || n != mcpModel->mNumAreas * mcpModel->mNumAreas) {
        mfFloodAreaConnections();
        return;
    }
    if (n > 0)
        memcpy(mcpModel->mAreaPortals.mpData, counts, sizeof(int) * n);
    mfReflood();
}

// Counts let several portals join the same two areas: with two open, closing one leaves 1 and the
// areas stay connected. Both directions change together to keep the table symmetric for
// mfFloodArea_r. Negative areas are ignored, while numbers past the end are fatal.
void CWorld::mfChangeAreaState(int area1, int area2, int open)
{
    if (area1 < 0 || area2 < 0)
        return;
    if (!mcpModel || area1 >= mcpModel->mNumAreas || area2 >= mcpModel->mNumAreas)
        gpSystem->mfFatal("CWorld::mfChangeAreaState: bad area number");
    int n = mcpModel->mNumAreas;
    int* portals = mcpModel->mAreaPortals.mpData;
    if (open)
    {
        portals[area1 * n + area2]++;
        portals[area2 * n + area1]++;
    }
    else
    {
        portals[area1 * n + area2]--;
        portals[area2 * n + area1]--;
        if (portals[area2 * n + area1] < 0)
        {
            gpSystem->mfPrintf(13, "ChangeAreaState: negative reference count");
            return;
        }
    }
    mfReflood();
}

// Compares the groups of the last mfReflood and does not look at the portal counts. A negative
// area connects to nothing, not even to itself.
int CWorld::mfCheckAreasConnect(int area1, int area2)
{
    if (cv_map_noareas.mValue != 0)
        return 1;
    if (area1 < 0 || area2 < 0)
        return 0;
    if (!mcpModel || area1 >= mcpModel->mNumAreas || area2 >= mcpModel->mNumAreas)
        gpSystem->mfFatal("CWorld::mfCheckAreasConnect: area > mcpModel->mNumAreas");
    SArea* areas = mcpModel->mAreas.mpData;
    return areas[area1].floodnum == areas[area2].floodnum ? 1 : 0;
}

// Writes one bit per area, set when it shares the flood group of the given area, and returns the
// bytes written. Ten areas take (10 + 7) >> 3 = 2 bytes, with area 9 in bit 1 of byte 1. A smaller
// size cuts the row short. Area -1 sets all bits, spare ones included; another bad area leaves
// them clear.
int CWorld::mfWriteAreaBits(unsigned char* buffer, int size, int area)
{
    int numAreas = mcpModel ? mcpModel->mNumAreas : 0;
    int bytes = (numAreas + 7) >> 3;
    if (bytes > size)
        bytes = size;
    if (bytes <= 0)
        return 0;
    if (cv_map_noareas.mValue != 0 || area == -1)
    {
        memset(buffer, 255, bytes);
        return bytes;
    }
    memset(buffer, 0, bytes);
    if (area < 0 || area >= numAreas)
        return bytes;
    SArea* areas = mcpModel->mAreas.mpData;
    int floodnum = areas[area].floodnum;
    for (int i = 0; i < numAreas && (i >> 3) < bytes; i++)
        if (areas[i].floodnum == floodnum)
            buffer[i >> 3] |= (unsigned char)(1 << (i & 7));
    return bytes;
}

// ---------------------------------------------------------------- leafs and clusters

int CWorld::mfPointLeaf(const float* point)
{
    // Children of zero and up are nodes, negative ones are leafs: -1 is leaf 0 and -8 is leaf 7. A
    // point exactly on a plane goes to the front child. Without a level the answer is leaf 0.
    if (!mcpModel || mcpModel->mNumPlanes <= 0 || mcpModel->mNumNodes <= 0)
        return 0;
    mnPointLeafs++;
    int num = 0;
    while (num >= 0)
    {
        SBspNode* node = Node(mcpModel, num);
        num = node->childnum[PlaneDiff(node->plane, point) < 0 ? 1 : 0];
    }
    return -1 - num;
}

int CWorld::mfLeafCluster(int leaf)
{
    if (!mcpModel || leaf < 0 || leaf >= mcpModel->mLeafs.mnUse)
        gpSystem->mfFatal("CWorld::mfLeafCluster: bad number - %i", leaf);
    return Leaf(mcpModel, leaf)->cluster;
}

int CWorld::mfLeafArea(int leaf)
{
    if (!mcpModel || leaf < 0 || leaf >= mcpModel->mLeafs.mnUse)
        gpSystem->mfFatal("CWorld::mfLeafArea: bad number - %i", leaf);
    return Leaf(mcpModel, leaf)->area;
}

// Collects the leafs a box touches. While the box is on one side of the plane the loop just
// descends; where it straddles, the front child is handled by recursion and the back child by the
// loop. topNode gets the first node straddled, which is the highest one, and stays -1 if a single
// leaf holds the box.
void CWorld::mfBoxLeafs_r(int nodenum, const float* mins, const float* maxs, int* list, int max, int* count,
                          int* topNode)
{
    for (;;)
    {
        if (nodenum < 0)
        {
            // A full list drops further leafs silently, so a count equal to max can mean that the
            // box touches more.
            if (*count < max)
                list[(*count)++] = -1 - nodenum;
            return;
        }
        SBspNode* node = Node(mcpModel, nodenum);
        int s = BoxPlaneSide(mins, maxs, node->plane);
        if (s == 1)
            nodenum = node->childnum[0];
        else if (s == 2)
            nodenum = node->childnum[1];
        else
        {
            if (*topNode == -1)
                *topNode = nodenum;
            mfBoxLeafs_r(node->childnum[0], mins, maxs, list, max, count, topNode);
            nodenum = node->childnum[1];
        }
    }
}

// The head node chooses the tree to search: the world's, an inline model's or the box hull's.
// Without a level the count is 0 and topNode gets -1.
int CWorld::mfBoxLeafsBelow(const float* mins, const float* maxs, int* list, int max, int headNode, int* topNode)
{
    int count = 0;
    int top = -1;
    if (mcpModel && mcpModel->mNumNodes > 0)
        mfBoxLeafs_r(headNode, mins, maxs, list, max, &count, &top);
    if (topNode)
        *topNode = top;
    return count;
}

int CWorld::mfBoxLeafs(const float* mins, const float* maxs, int* list, int max, int* topNode)
{
    return mfBoxLeafsBelow(mins, maxs, list, max, mnWorldHeadNode, topNode);
}

// True as soon as one leaf below the node has its cluster set in the row. Cluster 13 is bit 5 of
// byte 1. A cluster of -1 has no bit and would index in front of the row, so it counts as unseen.
int CWorld::mfHeadnodeVisible_r(int nodenum, const unsigned char* visRow)
{
    if (nodenum < 0)
    {
        int cluster = Leaf(mcpModel, -1 - nodenum)->cluster;
        if (cluster == -1)
            return 0;
        return (visRow[cluster >> 3] & (1 << (cluster & 7))) ? 1 : 0;
    }
    SBspNode* node = Node(mcpModel, nodenum);
    if (mfHeadnodeVisible_r(node->childnum[0], visRow))
        return 1;
    return mfHeadnodeVisible_r(node->childnum[1], visRow);
}

int CWorld::mfHeadnodeVisible(int node, const unsigned char* visRow)
{
    if (!mcpModel || mcpModel->mNumNodes <= 0)
        return 0;
    return mfHeadnodeVisible_r(node, visRow);
}

// Joins the visibility rows of the clusters touched by a box reaching 8 units from the point on
// each axis, using at most 64 leafs. The result stays in mFatPVS until the next call. A level
// without nodes yields no leafs and is fatal here.
void CWorld::mfFatPVS(const float* point)
{
    if (!mcpModel)
        return;
    float mins[3], maxs[3];
    for (int i = 0; i < 3; i++)
    {
        mins[i] = point[i] - 8;
        maxs[i] = point[i] + 8;
    }
    int leafs[64];
    int count = mfBoxLeafs(mins, maxs, leafs, 64, nullptr);
    if (count < 1)
        gpSystem->mfFatal("CWorld::mfFatPVS: count < 1");
    // The leaf numbers are replaced by their clusters in place. Several leafs can share a cluster,
    // hence the duplicate check before a row is merged.
    for (int i = 0; i < count; i++)
        leafs[i] = mfLeafCluster(leafs[i]);

    int rowBytes = (mcpModel->mNumClusters + 7) >> 3;
    // Clearing works in whole 32-bit words and copying in bytes: 70 clusters clear 3 words, or 12
    // bytes, and copy 9, so the last three stay zero. Both lengths are capped by the size of
    // mFatPVS.
    int longs = (mcpModel->mNumClusters + 31) >> 5;
    if (longs * 4 > (int)sizeof mFatPVS)
        longs = sizeof mFatPVS / 4;
    if (rowBytes > longs * 4)
        rowBytes = longs * 4;
    memset(mFatPVS, 0, longs * 4);
    memcpy(mFatPVS, mcpModel->mfClusterPVS(leafs[0]), rowBytes);
    for (int i = 1; i < count; i++)
    {
        int j;
        for (j = 0; j < i; j++)
            if (leafs[i] == leafs[j])
                break;
        if (j != i)
            continue;
        const unsigned char* src = mcpModel->mfClusterPVS(leafs[i]);
        for (j = 0; j < rowBytes; j++)
            mFatPVS[j] |= src[j];
    }
}

// ---------------------------------------------------------------- contents

int CWorld::mfLeafPointContents(const float* point, int leafnum)
{
    // Joins the contents bits of all brushes in the leaf that hold the point. A leaf without a
    // cluster answers with its own contents and skips the brushes. No level or a bad leaf number
    // gives 1.
    if (!mcpModel || mcpModel->mNumNodes <= 0 || leafnum < 0 || leafnum >= mcpModel->mLeafs.mnUse)
        return 1;
    SBspLeaf* leaf = Leaf(mcpModel, leafnum);
    if (leaf->cluster == -1)
        return leaf->contents;
    int contents = 0;
    for (int k = 0; k < leaf->numleafbrushes; k++)
    {
        SBrush* b = Brush(mcpModel, LeafBrush(mcpModel, leaf->firstleafbrush + k));
        int i;
        for (i = 0; i < b->numsides; i++)
        {
            const SPlane* p = mcpModel->mBrushSides.mpData[b->firstside + i].plane;
            // Being in front of one side is enough to be outside; a point exactly on a face counts
            // as inside.
            if (Dot(point, p->normal) > p->dist)
                break;
        }
        if (i == b->numsides)
            contents |= b->contents;
    }
    return contents;
}

// Does the walk of mfPointLeaf from a chosen head node, without counting it in mnPointLeafs.
static int LeafBelow(CWorld* w, const float* p, int num)
{
    while (num >= 0)
    {
        SBspNode* node = Node(w->mcpModel, num);
        num = node->childnum[PlaneDiff(node->plane, p) < 0 ? 1 : 0];
    }
    return -1 - num;
}

int CWorld::mfPointContents(const float* point, int headNode)
{
    if (!mcpModel || mcpModel->mNumNodes <= 0)
        return 1;
    return mfLeafPointContents(point, LeafBelow(this, point, headNode));
}

// Expresses v in the frame of angles by projecting it on the frame's axes. The second component is
// negated because the axis given is right while the result needs left. The copy keeps the old
// values, as v is overwritten while they are still needed.
void CWorld::mfRotatePoint(float* v, const float* angles)
{
    float forward[3], right[3], up[3];
    AnglesToAxes(angles, forward, right, up);
    float t[3] = { v[0], v[1], v[2] };
    v[0] = Dot(t, forward);
    v[1] = -Dot(t, right);
    v[2] = Dot(t, up);
}

// The origin comes off before the turn, because the model turns about its own origin. The box hull
// is not turned, so its faces stay aligned with the world axes.
int CWorld::mfTransformedPointContents(const float* point, int headNode, const float* origin, const float* angles)
{
    float p[3] = { point[0] - origin[0], point[1] - origin[1], point[2] - origin[2] };
    if (headNode != mnBoxHeadNode && (angles[0] || angles[1] || angles[2]))
        mfRotatePoint(p, angles);
    return mfPointContents(p, headNode);
}

// Unlike contents, materials are not combined: the first brush in the leaf that holds the point
// and has a nonzero soundenv decides. 0 means none was found.
int CWorld::mfLeafPointMaterial(const float* point, int leafnum)
{
    if (!mcpModel || mcpModel->mNumNodes <= 0 || leafnum < 0 || leafnum >= mcpModel->mLeafs.mnUse)
        return 0;
    SBspLeaf* leaf = Leaf(mcpModel, leafnum);
    if (leaf->cluster == -1)
        return 0;
    for (int k = 0; k < leaf->numleafbrushes; k++)
    {
        SBrush* b = Brush(mcpModel, LeafBrush(mcpModel, leaf->firstleafbrush + k));
        int i;
        for (i = 0; i < b->numsides; i++)
        {
            const SPlane* p = mcpModel->mBrushSides.mpData[b->firstside + i].plane;
            if (Dot(point, p->normal) > p->dist)
                break;
        }
        if (i == b->numsides && b->soundenv)
            return b->soundenv;
    }
    return 0;
}

int CWorld::mfPointMaterial(const float* point, int headNode)
{
    if (!mcpModel || mcpModel->mNumNodes <= 0)
        return 0;
    return mfLeafPointMaterial(point, LeafBelow(this, point, headNode));
}

// Recovers a brush's box from its axial sides. When it returns false, mins and maxs may already be
// partly overwritten. A side with normal -1 on x and dist 16 is the plane x = -16, so mins[0]
// becomes -16.
bool CWorld::mfBrushAxialBounds(float* mins, float* maxs, const SBrush* brush)
{
    if (!mins || !maxs || !brush || !mcpModel || brush->numsides <= 5)
        return false;
    int axial = 0;
    int set = 0;   // bits 0-2 mins, 3-5 maxs
    for (int i = 0; i < brush->numsides; i++)
    {
        const SPlane* p = mcpModel->mBrushSides.mpData[brush->firstside + i].plane;
        if (p->type > 2)
            continue;
        axial++;
        if (p->normal[p->type] == -1.0f)
        {
            mins[p->type] = -p->dist;
            set |= 1 << p->type;
        }
        else
        {
            maxs[p->type] = p->dist;
            set |= 8 << p->type;
        }
    }
    // Each face found sets one of six bits, and 63 is all of them. Six axial sides that repeat one
    // face and lack another are therefore refused.
    return axial > 5 && set == 63;
}

// ---------------------------------------------------------------- box traces

int CWorld::mfBoxHeadnode(const float* mins, const float* maxs)
{
    // Reshapes the one shared box hull, so the trace or contents query against it has to come
    // before the next call. For a box from -16 to 24 on x, its four planes get 24, -24, -16 and
    // 16: a plane with a negative normal stores the negated distance.
    if (!mpBoxPlanes)
        return mnBoxHeadNode;
    for (int a = 0; a < 3; a++)
    {
        mpBoxPlanes[4 * a].dist = maxs[a];
        mpBoxPlanes[4 * a + 1].dist = -maxs[a];
        mpBoxPlanes[4 * a + 2].dist = mins[a];
        mpBoxPlanes[4 * a + 3].dist = -mins[a];
    }
    return mnBoxHeadNode;
}

// Covers the whole sweep plus one unit on each side, whichever way the move runs. From x = 100 to
// 40 with a box of -16 to 16, the bounds are 23 to 117.
void CWorld::mfTraceBounds(const float* start, const float* mins, const float* maxs, const float* end,
                           float* outMins, float* outMaxs)
{
    for (int i = 0; i < 3; i++)
    {
        if (start[i] < end[i])
        {
            outMins[i] = start[i] + mins[i] - 1;
            outMaxs[i] = end[i] + maxs[i] + 1;
        }
        else
        {
            outMins[i] = end[i] + mins[i] - 1;
            outMaxs[i] = start[i] + maxs[i] + 1;
        }
    }
}

void CWorld::mfSphereTraceBounds(const float* start, float radius, const float* end, float* outMins,
                                 float* outMaxs)
{
    for (int i = 0; i < 3; i++)
    {
        float lo = start[i] < end[i] ? start[i] : end[i];
        float hi = start[i] < end[i] ? end[i] : start[i];
        outMins[i] = lo - radius - 1;
        outMaxs[i] = hi + radius + 1;
    }
}

// Centres the box and shifts the move by the same amount, so one half-extent per axis is enough
// for the plane tests. A box from -24 to 32 on z has its centre at 4: both ends rise by 4 and the
// box becomes -28 to 28. Fractions stay valid because both ends shift alike.
void CWorld::mfSetupTrace(const float* start, const float* end, const float* mins, const float* maxs)
{
    mbSphere = 0;
    mbIsPoint = mins[0] == 0 && mins[1] == 0 && mins[2] == 0;
    for (int i = 0; i < 3; i++)
    {
        float c = (mins[i] + maxs[i]) * 0.5f;
        mStart[i] = start[i] + c;
        mEnd[i] = end[i] + c;
        mMins[i] = mbIsPoint ? 0 : mins[i] - c;
        mMaxs[i] = mbIsPoint ? 0 : maxs[i] - c;
        mExtents[i] = mMaxs[i];
        mWork.mMins[i] = mMins[i];
        mWork.mMaxs[i] = mMaxs[i];
    }
    mWork.mbIsPoint = mbIsPoint;
    for (int k = 0; k < 8; k++)
    {
        // Picks the corner that reaches furthest against a normal with these signs. For +x and
        // half-extent 16 it is -16, for -x it is +16; either way mfClipToBrush moves the plane out
        // by 16.
        mWork.mOffsets[k][0] = (k & 1) ? mMaxs[0] : mMins[0];
        mWork.mOffsets[k][1] = (k & 2) ? mMaxs[1] : mMins[1];
        mWork.mOffsets[k][2] = (k & 4) ? mMaxs[2] : mMins[2];
    }
    mfTraceBounds(mStart, mMins, mMaxs, mEnd, mWork.mBounds[0], mWork.mBounds[1]);
}

static void ClearTrace(STrace* t, STexInfo* nullSurface)
{
    // Fraction 1 with the null surface means no hit, so surface can be read without a null check.
    memset(t, 0, sizeof *t);
    t->fraction = 1;
    t->surface = nullSurface;
}

// Traces a box below headNode against the brushes and patches that share a contents bit with mask.
// Null mins or maxs count as zero. The work runs through members such as mTrace and mWork, so one
// trace has to finish before another starts; the result is returned as a copy.
STrace CWorld::mfBoxTrace(const float* start, const float* end, const float* mins, const float* maxs,
                          int headNode, int mask)
{
    static const float zero[3] = { 0, 0, 0 };
    if (!mins)
        mins = zero;
    if (!maxs)
        maxs = zero;
    // A new number for each trace: a brush or patch that lies in several leafs is stamped with it
    // and tested once.
    mnCheckCount++;
    mfSetupTrace(start, end, mins, maxs);
    ClearTrace(&mTrace, &mNullSurface);
    if (!mcpModel || mcpModel->mNumNodes <= 0)
        return mTrace;
    mnContents = mask;

    // A move without length has no fractions to split, so the leafs touched are gathered and the
    // box is tested in place.
    if (start[0] == end[0] && start[1] == end[1] && start[2] == end[2])
    {
        mnChecks++;
        float lo[3], hi[3];
        for (int i = 0; i < 3; i++)
        {
            // The margin only widens the choice of leafs, so that a brush at a leaf border is not
            // missed. The brush test uses the exact box.
            lo[i] = mStart[i] + mMins[i] - 0.31f;
            hi[i] = mStart[i] + mMaxs[i] + 0.31f;
        }
        static int leafs[1024];
        int count = mfBoxLeafsBelow(lo, hi, leafs, 1024, headNode, nullptr);
        return mfStationaryTrace(start, leafs, count, &CWorld::mfTestInLeaf);
    }
    return mfSweepTrace(headNode, mStart, mEnd, start, end);
}

// Serves boxes and spheres, which differ only in the test passed in. The first leaf that proves
// solid ends the search, and endpos is the caller's start, not the centred one.
STrace CWorld::mfStationaryTrace(const float* start, const int* leafs, int count, void (CWorld::*test)(int))
{
    for (int i = 0; i < count; i++)
    {
        (this->*test)(leafs[i]);
        if (mTrace.allsolid)
            break;
    }
    for (int i = 0; i < 3; i++)
        mTrace.endpos[i] = start[i];
    return mTrace;
}

// from and to are the line that is clipped, start and end the caller's line. For boxes they differ
// by the centring shift, and the fraction holds for both.
STrace CWorld::mfSweepTrace(int headNode, const float* from, const float* to, const float* start, const float* end)
{
    float s[3] = { from[0], from[1], from[2] };
    float e[3] = { to[0], to[1], to[2] };
    mfRecursiveHullCheck(headNode, 0, 1, s, e);
    mfSetEndPos(start, end);
    return mTrace;
}

// The trace's end: where the fraction puts it along start-end.
void CWorld::mfSetEndPos(const float* start, const float* end)
{
    // A free move copies end exactly, which avoids the rounding of the interpolation.
    for (int i = 0; i < 3; i++)
        mTrace.endpos[i] = mTrace.fraction == 1 ? end[i] : start[i] + mTrace.fraction * (end[i] - start[i]);
}

// How far the moving volume reaches across a plane: the box's extents on its
// normal, or the sphere's radius (a point sphere reaches nowhere off-axis).
float CWorld::mfMoverOffset(const SPlane* plane) const
{
    if (mbSphere)
        return (mbIsPoint && plane->type >= 3) ? 0 : mfSphereRadius;
    if (plane->type < 3)
        return mExtents[plane->type];
    if (mbIsPoint)
        return 0;
    // Extents of 16, 16 and 28 against the normal (0.6, 0.8, 0) reach 9.6 + 12.8 = 22.4 units.
    return std::fabs(mExtents[0] * plane->normal[0]) + std::fabs(mExtents[1] * plane->normal[1]) +
           std::fabs(mExtents[2] * plane->normal[2]);
}

// Takes the piece of the move from p1 to p2, which covers fractions f1 to f2 of the whole, down
// the tree. The child on the side of p1 is walked first, so that an early hit lets later pieces be
// skipped.
void CWorld::mfRecursiveHullCheck(int num, float f1, float f2, const float* p1, const float* p2)
{
    for (;;)
    {
        // A hit at or before the start of this piece cannot be bettered by it.
        if (mTrace.fraction <= f1)
            return;
        if (num < 0)
        {
            if (mbSphere)
                mfTraceSphereToLeaf(-1 - num);
            else
                mfTraceToLeaf(-1 - num);
            return;
        }
        SBspNode* node = Node(mcpModel, num);
        const SPlane* plane = node->plane;
        float t1 = PlaneDiff(plane, p1);
        float t2 = PlaneDiff(plane, p2);
        float offset = mfMoverOffset(plane);
        if (t1 >= offset && t2 >= offset)
        {
            num = node->childnum[0];
            continue;
        }
        if (t1 < -offset && t2 < -offset)
        {
            num = node->childnum[1];
            continue;
        }

        // frac ends the near piece and frac2 starts the far one. They overlap by the volume's
        // reach and the epsilon, because a volume across the plane has to be tested in both
        // children. With t1 = 100, t2 = -100 and offset 16, the near piece runs to about 0.58 and
        // the far one starts at about 0.42.
        int side;
        float frac, frac2;
        if (t1 < t2)
        {
            float idist = 1.0f / (t1 - t2);
            side = 1;
            frac2 = (t1 + offset + DIST_EPSILON) * idist;
            frac = (t1 - offset + DIST_EPSILON) * idist;
        }
        else if (t1 > t2)
        {
            float idist = 1.0f / (t1 - t2);
            side = 0;
            frac2 = (t1 - offset - DIST_EPSILON) * idist;
            frac = (t1 + offset + DIST_EPSILON) * idist;
        }
        else
        {
            // The move runs parallel to a plane it straddles: both children get the whole piece,
            // and the division by zero is avoided.
            side = 0;
            frac = 1;
            frac2 = 0;
        }

        if (frac < 0)
            frac = 0;
        if (frac > 1)
            frac = 1;
        if (f1 < mTrace.fraction)
        {
            float midf = f1 + (f2 - f1) * frac;
            float mid[3];
            for (int i = 0; i < 3; i++)
                mid[i] = p1[i] + frac * (p2[i] - p1[i]);
            mfRecursiveHullCheck(node->childnum[side], f1, midf, p1, mid);
        }

        if (frac2 < 0)
            frac2 = 0;
        if (frac2 > 1)
            frac2 = 1;
        float midf = f1 + (f2 - f1) * frac2;
        // The near side may have found a hit before the far piece begins.
        if (!(mTrace.fraction > midf))
            return;
        float mid[3];
        for (int i = 0; i < 3; i++)
            mid[i] = p1[i] + frac2 * (p2[i] - p1[i]);
        mfRecursiveHullCheck(node->childnum[side ^ 1], midf, f2, mid, p2);
        return;
    }
}

// Clips the move to the brushes and patches of one leaf. The stamp is set before the contents
// check, so a rejected brush is not looked at again in the next leaf. At fraction 0 no nearer hit
// is possible and the work ends.
void CWorld::mfTraceToLeaf(int leafnum)
{
    SBspLeaf* leaf = Leaf(mcpModel, leafnum);
    for (int k = 0; k < leaf->numleafbrushes; k++)
    {
        SBrush* b = Brush(mcpModel, LeafBrush(mcpModel, leaf->firstleafbrush + k));
        if (b->checkstamp == mnCheckCount)
            continue;
        b->checkstamp = mnCheckCount;
        if (!(b->contents & mnContents))
            continue;
        mnTracesB++;
        mfClipToBrush(b);
        if (!mTrace.fraction)
            return;
    }
    for (int k = 0; k < leaf->numpatches; k++)
    {
        CREWorldShape* patch = leaf->patches[k];
        if (patch->mnTraceStamp == mnCheckCount)
            continue;
        patch->mnTraceStamp = mnCheckCount;
        if (!(patch->mnContents & mnContents))
            continue;
        mnTracesRE++;
        patch->mfTrace(&mWork, mStart, mEnd, &mTrace, mbIsPoint);
        if (!mTrace.fraction)
            return;
    }
}

// The move is inside a convex brush from the last side it enters to the first side it leaves. Each
// side is first pushed out by the volume's reach, so the volume can be handled as a point. A hit
// needs an entry that comes before the exit and before the best fraction so far.
void CWorld::mfClipToBrush(SBrush* brush)
{
    if (!brush->numsides)
        return;
    mpClipPlane = nullptr;
    double enterfrac = -1;
    double leavefrac = 1;
    bool getout = false, startout = false;
    SBrushSide* leadside = nullptr;
    float leadD1 = 0, leadD2 = 0;
    SBrushSide* sides = &mcpModel->mBrushSides.mpData[brush->firstside];

    for (int i = 0; i < brush->numsides; i++)
    {
        SBrushSide* side = &sides[i];
        SPlane* plane = side->plane;
        float dist = plane->dist;
        if (!mbIsPoint)
            dist = mbSphere ? dist + mfSphereRadius : dist - Dot(mWork.mOffsets[plane->signbits], plane->normal);
        float d1 = Dot(mStart, plane->normal) - dist;
        float d2 = Dot(mEnd, plane->normal) - dist;
        if (d2 > 0)
            getout = true;
        if (d1 > 0)
            startout = true;
        // In front of a side and not approaching it, the move misses the brush. Approaching
        // without arriving is sorted out at the end: d1 = 10 and d2 = 5 give a fraction near 2,
        // which is beyond leavefrac.
        if (d1 > 0 && d2 >= d1)
            return;
        if (d1 <= 0 && d2 <= 0)
            continue;
        if (d1 > d2)
        {
            // The stop lies DIST_EPSILON in front of the side: d1 = 10 and d2 = -10 give 9.9875 /
            // 20 = 0.499375. The latest entry wins, and its side supplies the plane and surface of
            // the hit.
            double f = (d1 - DIST_EPSILON) / (double)(d1 - d2);
            if (f > enterfrac)
            {
                enterfrac = f;
                mpClipPlane = plane;
                leadside = side;
                leadD1 = d1;
                leadD2 = d2;
            }
        }
        else
        {
            double f = (d1 + DIST_EPSILON) / (double)(d1 - d2);
            if (f < leavefrac)
                leavefrac = f;
        }
    }

    // In front of no side means that the start is inside. If the end is outside, only startsolid
    // is set and the fraction is left alone, so this brush does not hold back a move out of it.
    if (!startout)
    {
        mTrace.startsolid = 1;
        if (!getout)
        {
            // The whole move lies inside: nothing of it can be made.
            mTrace.allsolid = 1;
            mTrace.fraction = 0;
        }
        return;
    }
    if (enterfrac < leavefrac && enterfrac > -1 && enterfrac < mTrace.fraction)
    {
        // A start closer than the epsilon gives a negative fraction. With d1 = 0.01 and d2 = -1
        // the small step is kept; with d2 = -20 it would cover about 0.0186 units, more than the
        // 0.01 there is, and becomes 0.
        if (enterfrac < 0)
        {
            enterfrac = mbSphere ? 0.001023 : 0.00093;
            // A long move from just above the face would carry the end
            // through it, into the brush: such a move makes nothing.
            if (leadD1 > 0 && enterfrac * (double)(leadD1 - leadD2) >= leadD1)
                enterfrac = 0;
        }
        STexInfo* surface = leadside->texinfo;
        // Player-clip faces block a box only while mbPlayerClip is set. Spheres skip this check
        // and the alpha test, so both kinds of face block them.
        if (!mbSphere && !mbPlayerClip && (surface->flags & SURF_PLAYERCLIP))
            return;
        if (!mbSphere && (surface->flags & SURF_ALPHATEST) && !mfAlphaTest(surface, enterfrac))
            return;
        mTrace.fraction = (float)enterfrac;
        // Copied by value, so reshaping the box hull later does not change a returned trace. The
        // plane is in the space of the tree traced.
        mTrace.plane = *mpClipPlane;
        mTrace.surface = surface;
        mTrace.contents = brush->contents;
    }
}

// Whether the trace hits an alpha-tested surface at enterfrac: the alpha
// bytes around the hit texel decide.
bool CWorld::mfAlphaTest(STexInfo* surface, double enterfrac)
{
    // Half the diagonal of the box. From 10 units up the box hits whatever the alpha map holds;
    // below that, r sets how many texels around the hit point are read.
    float r = std::sqrt(Dot(mExtents, mExtents));
    if (r >= 10)
        return true;
    if (!surface->effector)
    {
        surface->flags &= ~SURF_ALPHATEST;
        return false;
    }
    SAlphaMap map = {};
    if (!gpfnEffectorAlphaMap || !gpfnEffectorAlphaMap(surface->effector, &map))
        return true;
    const SAlphaMap* pic = &map;
    if (!pic->alphaMap || pic->width <= 0 || pic->height <= 0)
        return true;
    float P[3];
    for (int i = 0; i < 3; i++)
        P[i] = mStart[i] + (mEnd[i] - mStart[i]) * (float)enterfrac;
    // Brings the texel coordinate into the map: -3 in a map 64 wide gives s = -0.046875, whose
    // part above the floor is 0.953125, texel 61. Truncation would leave negative coordinates
    // outside.
    float s = (Dot(P, surface->vecs[0]) + surface->vecs[0][3]) / pic->width;
    float t = (Dot(P, surface->vecs[1]) + surface->vecs[1][3]) / pic->height;
    int u = (int)((s - std::floor(s)) * pic->width);
    int v = (int)((t - std::floor(t)) * pic->height);
    int ir = (int)r;
    // The total over the window decides. A point trace reads a single entry, which must be at
    // least 120 to hit; a larger box needs the same total from more entries and so hits more
    // easily.
    int sum = 0;
    for (int y = v - ir; y <= v + ir; y++)
    {
        // The second remainder repairs negative values: row -1 of 64 becomes 63.
        int yy = ((y % pic->height) + pic->height) % pic->height;
        for (int x = u - ir; x <= u + ir; x++)
        {
            int xx = ((x % pic->width) + pic->width) % pic->width;
            sum += pic->alphaMap[yy * pic->width + xx];
            if (sum > 120)
                return true;
        }
    }
    return sum >= 120;
}

// The position-test counterpart of mfTraceToLeaf. While mbPlayerClip is set, the remaining brushes
// of the leaf are tested even after a hit, so that mfTestBoxInBrush can compare their nearest
// planes.
void CWorld::mfTestInLeaf(int leafnum)
{
    SBspLeaf* leaf = Leaf(mcpModel, leafnum);
    for (int k = 0; k < leaf->numleafbrushes; k++)
    {
        SBrush* b = Brush(mcpModel, LeafBrush(mcpModel, leaf->firstleafbrush + k));
        if (b->checkstamp == mnCheckCount)
            continue;
        b->checkstamp = mnCheckCount;
        if (!(b->contents & mnContents))
            continue;
        mnChecksB++;
        mfTestBoxInBrush(b);
        if (!mTrace.fraction && !mbPlayerClip)
            return;
    }
    for (int k = 0; k < leaf->numpatches; k++)
    {
        CREWorldShape* patch = leaf->patches[k];
        if (patch->mnTraceStamp == mnCheckCount)
            continue;
        patch->mnTraceStamp = mnCheckCount;
        if (!(patch->mnContents & mnContents))
            continue;
        mnChecksRE++;
        if (patch->mfPositionTest(&mWork, mStart, &mpNearestPlane, &mfNearestDist))
        {
            mTrace.fraction = 0;
            mTrace.allsolid = mTrace.startsolid = 1;
            mTrace.contents = 1;
            return;
        }
    }
}

// The box overlaps the brush unless it is fully in front of some side; touching counts as overlap.
// Each d is the depth behind a side, so the largest is the shortest way out: of -20, -3 and -7 it
// takes -3.
void CWorld::mfTestBoxInBrush(SBrush* brush)
{
    if (!brush->numsides)
        return;
    SBrushSide* sides = &mcpModel->mBrushSides.mpData[brush->firstside];
    float best = -1000000.0f;
    SPlane* bestPlane = nullptr;
    for (int i = 0; i < brush->numsides; i++)
    {
        SPlane* plane = sides[i].plane;
        float dist = plane->dist - Dot(mWork.mOffsets[plane->signbits], plane->normal);
        float d = Dot(mStart, plane->normal) - dist;
        if (d > 0)
            return;
        if (d > best)
        {
            best = d;
            bestPlane = plane;
        }
    }
    mTrace.allsolid = mTrace.startsolid = 1;
    mTrace.fraction = 0;
    mTrace.contents = brush->contents;
    // Only a depth below 15 units is recorded, and across brushes the shallowest plane is kept.
    // mfSetupTrace and ClearTrace leave the pair alone, so it lasts from one trace to the next
    // until reset.
    if (best > -15 && (!mpNearestPlane || best > mfNearestDist))
    {
        mpNearestPlane = bestPlane;
        mfNearestDist = best;
    }
}

// ---------------------------------------------------------------- sphere traces

void CWorld::mfSphereLeafs_r(int nodenum, const float* center, float radius, int* list, int max, int* count,
                             int* topNode)
{
    // The sphere form of mfBoxLeafs_r, with the same rules for topNode and a full list. A centre
    // exactly one radius from the plane counts as straddling it.
    for (;;)
    {
        if (nodenum < 0)
        {
            if (*count < max)
                list[(*count)++] = -1 - nodenum;
            return;
        }
        SBspNode* node = Node(mcpModel, nodenum);
        float d = PlaneDiff(node->plane, center);
        if (d > radius)
            nodenum = node->childnum[0];
        else if (d < -radius)
            nodenum = node->childnum[1];
        else
        {
            if (*topNode == -1)
                *topNode = nodenum;
            mfSphereLeafs_r(node->childnum[0], center, radius, list, max, count, topNode);
            nodenum = node->childnum[1];
        }
    }
}

int CWorld::mfSphereLeafs(const float* center, float radius, int* list, int max, int headNode, int* topNode)
{
    int count = 0, top = -1;
    if (mcpModel && mcpModel->mNumNodes > 0)
        mfSphereLeafs_r(headNode, center, radius, list, max, &count, &top);
    if (topNode)
        *topNode = top;
    return count;
}

// The corner offsets in mWork keep the values of the last box trace; mfClipToBrush uses
// mfSphereRadius for spheres and does not read them. Box and sphere setup both write mbSphere,
// because the steps after them are shared.
void CWorld::mfSetupSphereTrace(const float* start, const float* end, float radius)
{
    mbSphere = 1;
    mbIsPoint = radius == 0;
    mfSphereRadius = mbIsPoint ? 0 : radius;
    for (int i = 0; i < 3; i++)
    {
        mStart[i] = start[i];
        mEnd[i] = end[i];
        mExtents[i] = mfSphereRadius;
    }
    mfSphereTraceBounds(start, mfSphereRadius, end, mWork.mBounds[0], mWork.mBounds[1]);
}

// Follows the course of mfBoxTrace but tests brushes only; the patches of a leaf are not visited.
// A sphere needs no centring, so the same line serves for clipping and for endpos.
STrace CWorld::mfSphereTrace(const float* start, const float* end, float radius, int headNode, int mask)
{
    mnCheckCount++;
    mfSetupSphereTrace(start, end, radius);
    ClearTrace(&mTrace, &mNullSurface);
    if (!mcpModel || mcpModel->mNumNodes <= 0)
        return mTrace;
    mnContents = mask;

    if (start[0] == end[0] && start[1] == end[1] && start[2] == end[2])
    {
        mnChecks++;
        static int leafs[1024];
        // The extra unit only adds leafs at the rim; the brush test uses the exact radius.
        int count = mfSphereLeafs(start, mfSphereRadius + 1, leafs, 1024, headNode, nullptr);
        return mfStationaryTrace(start, leafs, count, &CWorld::mfTestSphereInLeaf);
    }
    return mfSweepTrace(headNode, start, end, start, end);
}

// Skips the whole leaf when its contents share no bit with the mask, which relies on the leaf's
// bits covering those of its brushes. The box leaf passes for solid objects because mfInitBoxHull
// gives it the same contents as its brush.
void CWorld::mfTraceSphereToLeaf(int leafnum)
{
    SBspLeaf* leaf = Leaf(mcpModel, leafnum);
    if (!(leaf->contents & mnContents) || !leaf->numleafbrushes)
        return;
    for (int k = 0; k < leaf->numleafbrushes; k++)
    {
        SBrush* b = Brush(mcpModel, LeafBrush(mcpModel, leaf->firstleafbrush + k));
        if (b->checkstamp == mnCheckCount)
            continue;
        b->checkstamp = mnCheckCount;
        if (!(b->contents & mnContents))
            continue;
        mnTracesB++;
        mfClipToBrush(b);
        if (!mTrace.fraction)
            return;
    }
}

void CWorld::mfTestSphereInLeaf(int leafnum)
{
    SBspLeaf* leaf = Leaf(mcpModel, leafnum);
    if (!(leaf->contents & mnContents))
        return;
    for (int k = 0; k < leaf->numleafbrushes; k++)
    {
        SBrush* b = Brush(mcpModel, LeafBrush(mcpModel, leaf->firstleafbrush + k));
        if (b->checkstamp == mnCheckCount)
            continue;
        b->checkstamp = mnCheckCount;
        if (!(b->contents & mnContents))
            continue;
        mnChecksB++;
        mfTestSphereInBrush(b);
        if (mTrace.allsolid)
            return;
    }
}

// Tests the centre against each side moved out by the radius. Near an edge this reaches past the
// true sphere: with radius 10, a centre 8 units out from two perpendicular faces counts as
// touching, although the edge is about 11.3 away.
void CWorld::mfTestSphereInBrush(SBrush* brush)
{
    if (!brush->numsides)
        return;
    SBrushSide* sides = &mcpModel->mBrushSides.mpData[brush->firstside];
    for (int i = 0; i < brush->numsides; i++)
        if (PlaneDiff(sides[i].plane, mStart) > mfSphereRadius)
            return;
    mTrace.allsolid = mTrace.startsolid = 1;
    mTrace.fraction = 0;
    mTrace.contents = brush->contents;
}

// ---------------------------------------------------------------- transformed traces

bool CWorld::mfIsSkeletal(int modelIndex)
{
    // Index 0, an index past the table, an empty slot or a missing table all count as not
    // skeletal.
    if (modelIndex <= 0 || !gpppModels || !*gpppModels || !gpNumModels || modelIndex >= *gpNumModels)
        return false;
    CModel* m = (*gpppModels)[modelIndex];
    return m && m->mType == eMOD_motion;
}

// Rotates a plane normal back out of the frame of angles.
static void RotateBack(float* n, const float* angles)
{
    float neg[3] = { -angles[0], -angles[1], -angles[2] };
    CWorld::mfRotatePoint(n, neg);
}

// The box hull is traced without rotation unless the model is skeletal; other head nodes follow
// the object's angles.
STrace CWorld::mfTransformedBoxTrace(const float* start, const float* end, const float* mins, const float* maxs,
                                     int headNode, int mask, const float* origin, const float* angles,
                                     int modelIndex)
{
    bool rotate = headNode != mnBoxHeadNode || mfIsSkeletal(modelIndex);
    return mfTransformedBoxTraceRot(start, end, mins, maxs, headNode, mask, origin, angles, rotate);
}

// Moves both ends into the object's space, traces there and brings the result back. The moving box
// itself is not turned, so its extents apply along the object's axes.
STrace CWorld::mfTransformedBoxTraceRot(const float* start, const float* end, const float* mins, const float* maxs,
                                        int headNode, int mask, const float* origin, const float* angles,
                                        bool rotate)
{
    float s[3], e[3];
    for (int i = 0; i < 3; i++)
    {
        s[i] = start[i] - origin[i];
        e[i] = end[i] - origin[i];
    }
    bool rotated = rotate && (angles[0] || angles[1] || angles[2]);
    if (rotated)
    {
        mfRotatePoint(s, angles);
        mfRotatePoint(e, angles);
    }
    STrace t = mfBoxTrace(s, e, mins, maxs, headNode, mask);
    // Only the normal is turned back; plane.dist still belongs to the object's space. After a miss
    // there is no plane to turn.
    if (rotated && t.fraction != 1)
        RotateBack(t.plane.normal, angles);
    // The inner trace left endpos in the object's space, so it is worked out again from the
    // caller's ends. The fraction is the same in both spaces.
    for (int i = 0; i < 3; i++)
        t.endpos[i] = start[i] + t.fraction * (end[i] - start[i]);
    return t;
}

// A sphere has no orientation, so turning the two ends accounts for the object's rotation in full.
// Here the caller decides whether to rotate.
STrace CWorld::mfTransformedSphereTrace(const float* start, const float* end, float radius, int headNode, int mask,
                                        const float* origin, const float* angles, bool rotate)
{
    float s[3], e[3];
    for (int i = 0; i < 3; i++)
    {
        s[i] = start[i] - origin[i];
        e[i] = end[i] - origin[i];
    }
    bool rotated = rotate && (angles[0] || angles[1] || angles[2]);
    if (rotated)
    {
        mfRotatePoint(s, angles);
        mfRotatePoint(e, angles);
    }
    STrace t = mfSphereTrace(s, e, radius, headNode, mask);
    if (rotated && t.fraction != 1)
        RotateBack(t.plane.normal, angles);
    for (int i = 0; i < 3; i++)
        t.endpos[i] = start[i] + t.fraction * (end[i] - start[i]);
    return t;
}

// ---------------------------------------------------------------- mark fragments

static inline void Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// A zero vector stays zero and is not divided by its length. A patch triangle without area thus
// gets a zero normal and fails the facing test in mfMarkFragments.
static inline float Normalize(float* v)
{
    float len = std::sqrt(Dot(v, v));
    if (len)
    {
        float il = 1.0f / len;
        v[0] *= il; v[1] *= il; v[2] *= il;
    }
    return len;
}

enum { MAX_MARK_VERTS = 64, MAX_MARK_SURFACES = 64 };

// Lets BoxSurfaces_r call the pointer without a null check; with no flags set, the surface accepts
// marks.
static unsigned NoEffectorFlags(const SEffector*) { return 0; }
unsigned (*gpfnEffectorFlags)(const SEffector* effector) = NoEffectorFlags;

// Cuts a polygon to the front of a plane; 0.5 units either side count as on it.
static int ChopPolyBehindPlane(int numIn, const float (*in)[3], float (*out)[3], const float* normal, float dist)
{
    const float epsilon = 0.5f;
    float dists[MAX_MARK_VERTS + 4];
    int sides[MAX_MARK_VERTS + 4];
    int counts[3] = { 0, 0, 0 };
    // Refusing 62 points or more leaves room in the 64-point buffers for the point a cut can add
    // to a convex polygon.
    if (numIn >= MAX_MARK_VERTS - 2)
        return 0;
    for (int i = 0; i < numIn; i++)
    {
        float d = Dot(in[i], normal) - dist;
        dists[i] = d;
        sides[i] = d > epsilon ? 0 : d < -epsilon ? 1 : 2;
        counts[sides[i]]++;
    }
    // Repeating the first entry lets the loop read i + 1 on the closing edge.
    sides[numIn] = sides[0];
    dists[numIn] = dists[0];
    // This also drops a polygon that lies wholly on the plane.
    if (!counts[0])
        return 0;
    if (!counts[1])
    {
        memcpy(out, in, sizeof(float) * 3 * numIn);
        return numIn;
    }
    int numOut = 0;
    for (int i = 0; i < numIn; i++)
    {
        const float* p1 = in[i];
        float* clip = out[numOut];
        if (sides[i] == 2)
        {
            clip[0] = p1[0]; clip[1] = p1[1]; clip[2] = p1[2];
            numOut++;
            continue;
        }
        if (sides[i] == 0)
        {
            clip[0] = p1[0]; clip[1] = p1[1]; clip[2] = p1[2];
            numOut++;
            clip = out[numOut];
        }
        // A new point arises only where an edge runs from clearly on one side to clearly on the
        // other; an end on the plane is itself the cut.
        if (sides[i + 1] == 2 || sides[i + 1] == sides[i])
            continue;
        const float* p2 = in[(i + 1) % numIn];
        float d = dists[i] - dists[i + 1];
        // Distances of 6 and -2 give 6 / 8, so the cut lies 0.75 of the way to p2.
        float dot = d == 0 ? 0 : dists[i] / d;
        for (int j = 0; j < 3; j++)
            clip[j] = p1[j] + dot * (p2[j] - p1[j]);
        numOut++;
    }
    return numOut;
}

// Holds the planes, limits and caller's buffers of one mfMarkFragments call. The two running
// counts also serve as the next free index in their buffers.
struct SMarkQuery
{
    int            numPlanes;
    const float (*normals)[3];
    const float*   dists;
    int            maxPoints;
    float        (*pointBuffer)[3];
    int            maxFragments;
    SMarkFragment* fragments;
    int            numPoints;
    int            numFragments;
};

// Cuts the polygon in clip[0] by each plane in turn, swapping the two buffers because a cut cannot
// work in place. The caller has to make sure a fragment slot is free; only the room for points is
// checked here.
static void AddMarkFragments(SMarkQuery* q, int numClip, float (*clip)[MAX_MARK_VERTS][3], SSurface* surface)
{
    int ping = 0;
    for (int i = 0; i < q->numPlanes; i++)
    {
        numClip = ChopPolyBehindPlane(numClip, clip[ping], clip[!ping], q->normals[i], q->dists[i]);
        ping ^= 1;
        if (numClip == 0)
            break;
    }
    if (numClip == 0)
        return;
    // A fragment is stored whole or not at all; a later, smaller one may still fit.
    if (numClip + q->numPoints > q->maxPoints)
        return;   // no room for this one
    SMarkFragment* f = &q->fragments[q->numFragments++];
    f->firstPoint = q->numPoints;
    f->numPoints = numClip;
    f->effector = surface->effector;
    f->geometry = surface->element;
    memcpy(q->pointBuffer[q->numPoints], clip[ping], sizeof(float) * 3 * numClip);
    q->numPoints += numClip;
}

// Gathers at most 64 surfaces from the leafs the box touches. The stamp keeps a surface that lies
// in several leafs from being listed twice.
static void BoxSurfaces_r(CModelBsp* m, int num, const float* mins, const float* maxs, SSurface** list,
                          int* count, int stamp, const float* dir)
{
    while (num >= 0)
    {
        SBspNode* node = Node(m, num);
        int s = BoxPlaneSide(mins, maxs, node->plane);
        if (s == 1)
            num = node->childnum[0];
        else if (s == 2)
            num = node->childnum[1];
        else
        {
            BoxSurfaces_r(m, node->childnum[0], mins, maxs, list, count, stamp, dir);
            num = node->childnum[1];
        }
    }
    SBspLeaf* leaf = Leaf(m, -1 - num);
    for (int k = 0; k < leaf->numleafsurfaces && *count < MAX_MARK_SURFACES; k++)
    {
        SSurface* surf = leaf->firstleafsurface[k];
        if (!surf || !surf->effector || (gpfnEffectorFlags(surf->effector) & SURF_NOMARKS_FX))
            continue;
        if (surf->querystamp == stamp)
            continue;
        surf->querystamp = stamp;
        CRendElement* el = surf->element;
        if (!el)
            continue;
        if (el->mnKind == eRE_BspFace)
        {
            const SPlane* p = &((CREBspFace*)el)->mPlane;
            // A dot product of -1 means the face looks straight against dir, and the limit of -0.5
            // allows a tilt of up to 60 degrees. Curved patches have no single plane, so their
            // triangles are checked later, one by one.
            if (BoxPlaneSide(mins, maxs, p) != 3 || Dot(p->normal, dir) > -0.5f)
                continue;
        }
        else if (el->mnKind != eRE_CurvePatch)
            continue;
        list[(*count)++] = surf;
    }
}

// Extrudes the polygon along projection into a volume with one plane per edge and two caps, then
// cuts the triangles of nearby surfaces to it. Returns the number of fragments. What exceeds the
// limits is left out, and polygon points past 64 add no edge planes.
int CWorld::mfMarkFragments(int pointCount, const float (*points)[3], const float* projection, int maxPoints,
                            float (*pointBuffer)[3], int maxFragments, SMarkFragment* fragmentBuffer)
{
    if (!mcpModel || mcpModel->mNumNodes <= 0 || pointCount <= 0 || maxFragments <= 0)
        return 0;
    mnCheckCount++;
    float dir[3] = { projection[0], projection[1], projection[2] };
    Normalize(dir);

    float mins[3] = { 99999, 99999, 99999 };
    float maxs[3] = { -99999, -99999, -99999 };
    auto addBounds = [&](const float* v) {
        for (int k = 0; k < 3; k++)
        {
            if (v[k] < mins[k]) mins[k] = v[k];
            if (v[k] > maxs[k]) maxs[k] = v[k];
        }
    };
    for (int i = 0; i < pointCount; i++)
    {
        float t[3];
        addBounds(points[i]);
        for (int k = 0; k < 3; k++) t[k] = points[i][k] + projection[k];
        addBounds(t);
        for (int k = 0; k < 3; k++) t[k] = points[i][k] - 20 * dir[k];
        addBounds(t);
    }

    int n = pointCount > MAX_MARK_VERTS ? MAX_MARK_VERTS : pointCount;
    float normals[MAX_MARK_VERTS + 2][3];
    float dists[MAX_MARK_VERTS + 2];
    for (int i = 0; i < n; i++)
    {
        float edge[3], back[3];
        for (int k = 0; k < 3; k++)
        {
            edge[k] = points[(i + 1) % n][k] - points[i][k];
            back[k] = points[i][k] - (points[i][k] + projection[k]);
        }
        // The points have to be wound so that this normal points inward. With projection straight
        // down and an edge along +x, back points up and the normal is -y, so the polygon must lie
        // on the -y side of that edge.
        Cross(edge, back, normals[i]);
        Normalize(normals[i]);
        dists[i] = Dot(normals[i], points[i]);
    }
    for (int k = 0; k < 3; k++)
    {
        normals[n][k] = dir[k];
        normals[n + 1][k] = -dir[k];
    }
    // The caps limit the depth along dir, measured from the first point: with that point at depth
    // 100, what lies between 68 and 120 is kept.
    dists[n] = Dot(dir, points[0]) - 32;
    dists[n + 1] = -Dot(dir, points[0]) - 20;

    SSurface* surfaces[MAX_MARK_SURFACES];
    int numSurfaces = 0;
    // The search starts at node 0, so only surfaces in the tree below it can receive marks.
    BoxSurfaces_r(mcpModel, 0, mins, maxs, surfaces, &numSurfaces, mnCheckCount, dir);

    SMarkQuery q = { n + 2, normals, dists, maxPoints, pointBuffer, maxFragments, fragmentBuffer, 0, 0 };
    float clip[2][MAX_MARK_VERTS][3];
    for (int s = 0; s < numSurfaces && q.numFragments < maxFragments; s++)
    {
        SSurface* surf = surfaces[s];
        CRendElement* el = surf->element;
        if (el->mnKind == eRE_CurvePatch)
        {
            CRECurvePatch* p = (CRECurvePatch*)el;
            // Each cell of the vertex grid gives two triangles: a 3 by 3 patch has 4 cells and 8
            // triangles.
            for (int m = 0; m < p->mnHeight - 1 && q.numFragments < maxFragments; m++)
                for (int c = 0; c < p->mnWidth - 1 && q.numFragments < maxFragments; c++)
                {
                    const SCurveVertex* dv = p->mpVerts + m * p->mnWidth + c;
                    const float* tri[2][3] = { { dv[0].xyz, dv[p->mnWidth].xyz, dv[1].xyz },
                                               { dv[1].xyz, dv[p->mnWidth].xyz, dv[p->mnWidth + 1].xyz } };
                    for (int t = 0; t < 2 && q.numFragments < maxFragments; t++)
                    {
                        float a[3], b[3], nrm[3];
                        for (int k = 0; k < 3; k++)
                        {
                            // Refilled for each triangle, because cutting the previous one
                            // overwrote both buffers.
                            clip[0][0][k] = tri[t][0][k];
                            clip[0][1][k] = tri[t][1][k];
                            clip[0][2][k] = tri[t][2][k];
                            a[k] = tri[t][0][k] - tri[t][1][k];
                            b[k] = tri[t][2][k] - tri[t][1][k];
                        }
                        Cross(a, b, nrm);
                        Normalize(nrm);
                        if (Dot(nrm, dir) < (t == 0 ? -0.1f : -0.05f))
                            AddMarkFragments(&q, 3, clip, surf);
                    }
                }
        }
        else
        {
            CREBspFace* f = (CREBspFace*)el;
            for (int k = 0; k + 2 < f->mnNumIndices && q.numFragments < maxFragments; k += 3)
            {
                bool ok = true;
                for (int v = 0; v < 3; v++)
                {
                    // One index outside the vertex array drops its triangle; the rest of the face
                    // is still cut.
                    unsigned vi = f->mpIndices[k + v] & 0xFFFF;
                    if ((int)vi >= f->mnNumVerts)
                    {
                        ok = false;
                        break;
                    }
                    memcpy(clip[0][v], f->mpVerts[vi].xyz, sizeof(float) * 3);
                }
                if (ok)
                    AddMarkFragments(&q, 3, clip, surf);
            }
        }
    }
    return q.numFragments;
}
