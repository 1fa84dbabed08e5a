/*
 * Builds a CModelBsp in memory from brushes, floor faces and area splits, so that tests can run
 * the world code on small levels. The Add methods only collect; Build then grows one tree for the
 * level and one for each submodel through BuildNode and MakeLeaf, copies the arrays into the model
 * and turns indices into pointers once the arrays no longer move. Brushes and faces have to be
 * added before Build, because MakeLeaf hands them out to the leafs. Build appends to the same
 * node, leaf and plane arrays and keeps one model for the destructor to delete, so one object
 * makes one level.
 */
#include "TestLevel.h"
#include <cmath>
#include <cstring>
#include "Engine/App/RenderDriver.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "Shared/Basic/MathLib.h"
#include "Shared/Malloc/MallocWindows.h"

// Copies the vector's bytes into the model's array and leaves spare zeroed entries behind them.
// mnUse counts the spare ones too; the model's own mNum fields hold the real number.
template <class T>
static void Fill(TArray<T>& a, const std::vector<T>& v, int spare)
{
    a.mfRealloc((int)v.size() + spare);
    a.mnUse = (int)v.size() + spare;
    memset((void*)a.mpData, 0, sizeof(T) * a.mnUse);
    if (!v.empty())
        memcpy((void*)a.mpData, v.data(), sizeof(T) * v.size());
}

CTestLevel::CTestLevel()
{
    // Entry 0 always exists, so Build can fall back on it for sides with a negative texinfo and
    // for every face.
    AddTexInfo(0);
}

CTestLevel::~CTestLevel()
{
    if (mpModel)
    {
        // Patches and names are cleared before the delete, over the spare entries as well, so that
        // the model's destructor meets no such pointers.
        for (int i = 0; i < mpModel->mLeafs.mnUse; i++)
            mpModel->mLeafs.mpData[i].patches = nullptr;
        for (int i = 0; i < mpModel->mTexInfo.mnUse; i++)
            mpModel->mTexInfo.mpData[i].name = nullptr;
        delete mpModel;
    }
}

int CTestLevel::AddTexInfo(int flags)
{
    STexInfo t = {};
    t.vecs[0][0] = 1;
    t.vecs[1][1] = 1;
    t.flags = flags;
    mTexInfos.push_back(t);
    return (int)mTexInfos.size() - 1;
}

// Makes two sides for each axis, facing outwards; inside means normal times point is at most dist.
// The low side has its sign turned: for a minimum of -16 the normal is -1 and the distance 16, so
// -x <= 16 holds from -16 upwards.
static STestBrush BoxBrush(const float* mins, const float* maxs, int contents, int texinfo)
{
    STestBrush b = {};
    b.contents = contents;
    for (int a = 0; a < 3; a++)
    {
        STestSide hi = {}, lo = {};
        hi.normal[a] = 1;
        hi.dist = maxs[a];
        hi.texinfo = texinfo;
        lo.normal[a] = -1;
        lo.dist = -mins[a];
        lo.texinfo = texinfo;
        b.sides.push_back(hi);
        b.sides.push_back(lo);
        b.mins[a] = mins[a];
        b.maxs[a] = maxs[a];
    }
    return b;
}

int CTestLevel::BeginSubModel()
{
    // Submodels count from 1, because Build takes model 0 as the level itself. Every brush added
    // from here on belongs to the new submodel until the next call.
    mnCurModel = ++mnNumSubModels;
    return mnCurModel;
}

int CTestLevel::AddBox(const float* mins, const float* maxs, int contents, int texinfo)
{
    mBrushes.push_back(BoxBrush(mins, maxs, contents, texinfo));
    mBrushes.back().model = mnCurModel;
    return (int)mBrushes.size() - 1;
}

// Adds one more side to a box and so keeps only the part behind the given plane. The brush's
// bounds stay those of the uncut box, and the tree sorts it by them. The normal must not be zero,
// as it is divided by its length.
int CTestLevel::AddCutBox(const float* mins, const float* maxs, const float* normal, float dist, int contents)
{
    STestBrush b = BoxBrush(mins, maxs, contents, -1);
    STestSide s = {};
    float len = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    for (int k = 0; k < 3; k++)
        s.normal[k] = normal[k] / len;
    // The distance is scaled along with the normal so that the plane stays where it was: normal
    // (1, 0, 1) with distance 64 becomes about (0.707, 0, 0.707) with 45.25.
    s.dist = dist / len;
    s.texinfo = -1;
    b.sides.push_back(s);
    b.model = mnCurModel;
    mBrushes.push_back(b);
    return (int)mBrushes.size() - 1;
}

void CTestLevel::AddFloorFace(float z, float x0, float y0, float x1, float y1, SEffector* effector)
{
    STestFace f = {};
    // With x0 < x1 and y0 < y1 the corners run counterclockwise seen from above, and Build cuts
    // the quad into triangles in this order.
    float v[4][3] = { { x0, y0, z }, { x1, y0, z }, { x1, y1, z }, { x0, y1, z } };
    memcpy(f.verts, v, sizeof v);
    f.normal[2] = 1;
    f.effector = effector;
    mFaces.push_back(f);
}

int CTestLevel::AddPlane(const float* normal, float dist)
{
    SPlane p = {};
    memcpy(p.normal, normal, sizeof p.normal);
    p.dist = dist;
    // Type 3 stands for a slanted plane; 0 to 2 name the axis of a plane square to it, whether its
    // normal points up or down that axis. Equal planes are not merged, so each call returns a new
    // index.
    p.type = 3;
    for (int a = 0; a < 3; a++)
        if (std::fabs(normal[a]) == 1.0f)
            p.type = (unsigned char)a;
    SetPlaneSignBits(&p);
    mPlanes.push_back(p);
    return (int)mPlanes.size() - 1;
}

// Stores a leaf and returns it as -1 - n, so leaf 0 is -1 and leaf 3 is -4. Being negative, it
// cannot be mistaken for a node index, which starts at 0.
int CTestLevel::MakeLeaf(const float* mins, const float* maxs, const std::vector<int>& list)
{
    SBspLeaf leaf = {};
    int n = (int)mLeafs.size();
    // With mnClusterMod 4, leaf 5 falls into cluster 1 and shares it with leaf 1; with 0 each leaf
    // has a cluster of its own.
    leaf.cluster = mnClusterMod ? n % mnClusterMod : n;
    float cx = (mins[0] + maxs[0]) / 2;
    leaf.area = 0;
    // The area is the number of splits below the leaf's middle in x: with splits at -100 and 100,
    // a middle of 150 gives area 2.
    for (float s : mAreaSplits)
        if (cx > s)
            leaf.area++;
    leaf.firstleafbrush = (short)mLeafBrushes.size();
    leaf.numleafbrushes = (short)list.size();
    for (int b : list)
    {
        mLeafBrushes.push_back(b);
        // The contents of all brushes listed are joined, even of those that fill only part of the
        // leaf or just touch it.
        leaf.contents |= mBrushes[b].contents;
    }
    for (int k = 0; k < 3; k++)
    {
        leaf.mins[k] = mins[k];
        leaf.maxs[k] = maxs[k];
    }
    std::vector<int> faces;
    for (int f = 0; f < (int)mFaces.size(); f++)
    {
        const STestFace& face = mFaces[f];
        float fmin[3] = { 1e9f, 1e9f, 1e9f }, fmax[3] = { -1e9f, -1e9f, -1e9f };
        for (auto& v : face.verts)
            for (int k = 0; k < 3; k++)
            {
                fmin[k] = std::fmin(fmin[k], v[k]);
                fmax[k] = std::fmax(fmax[k], v[k]);
            }
        bool in = true;
        // Touching is enough, so a face lying on the border between two leafs is listed in both.
        for (int k = 0; k < 3; k++)
            if (fmin[k] > maxs[k] || fmax[k] < mins[k])
                in = false;
        if (in)
            faces.push_back(f);
    }
    mLeafFaces.push_back(faces);
    mLeafs.push_back(leaf);
    return -1 - n;
}

// Splits the box until at most one brush is left, no brush face can split it or depth 14 is
// reached. Returns a node index, or the negative number of a leaf from MakeLeaf.
int CTestLevel::BuildNode(const float* mins, const float* maxs, const std::vector<int>& list, int depth)
{
    if (depth >= 14 || list.size() <= 1)
        return MakeLeaf(mins, maxs, list);
    // The brush face nearest the middle of the longest axis splits.
    int axis = 0;
    for (int a = 1; a < 3; a++)
        if (maxs[a] - mins[a] > maxs[axis] - mins[axis])
            axis = a;
    float mid = (mins[axis] + maxs[axis]) / 2;
    float best = 0;
    bool found = false;
    // Starts with the longest axis and moves on to the other two only while no usable face has
    // been found.
    for (int ax = 0; ax < 3 && !found; ax++)
    {
        if (ax)
            axis = (axis + 1) % 3;
        mid = (mins[axis] + maxs[axis]) / 2;
        // A face has to lie more than one unit inside the box, so both halves have some thickness.
        // For a box from -512 to 512 with faces at -16, 16 and 300 the middle is 0 and -16 wins:
        // 16 is just as near, but a later face must be strictly nearer.
        for (int b : list)
            for (float v : { mBrushes[b].mins[axis], mBrushes[b].maxs[axis] })
                if (v > mins[axis] + 1 && v < maxs[axis] - 1 && (!found || std::fabs(v - mid) < std::fabs(best - mid)))
                {
                    best = v;
                    found = true;
                }
    }
    if (!found)
        return MakeLeaf(mins, maxs, list);

    std::vector<int> front, back;
    // A brush that crosses or touches the plane goes to both sides: one from 0 to 64 split at 0 is
    // in front by its top and behind by its bottom.
    for (int b : list)
    {
        if (mBrushes[b].maxs[axis] >= best)
            front.push_back(b);
        if (mBrushes[b].mins[axis] <= best)
            back.push_back(b);
    }
    // The slot is taken before the children are built, so a tree's top node comes before its
    // children and the level's root is node 0.
    int num = (int)mNodes.size();
    mNodes.push_back(SBspNode());
    float n[3] = { 0, 0, 0 };
    // On odd depths the plane is turned round and the children change places, which leaves the
    // space divided as before. With a split at 64 the normal is -1 and the distance -64; points
    // above 64 are then behind the plane, so their subtree goes into slot 1.
    bool flip = mbFlipNodes && (depth & 1);
    n[axis] = flip ? -1.0f : 1.0f;
    int plane = AddPlane(n, flip ? -best : best);

    float fmins[3], fmaxs[3], bmins[3], bmaxs[3];
    memcpy(fmins, mins, sizeof fmins);
    memcpy(fmaxs, maxs, sizeof fmaxs);
    memcpy(bmins, mins, sizeof bmins);
    memcpy(bmaxs, maxs, sizeof bmaxs);
    fmins[axis] = best;
    bmaxs[axis] = best;
    int c0 = BuildNode(fmins, fmaxs, front, depth + 1);
    int c1 = BuildNode(bmins, bmaxs, back, depth + 1);
    // The reference is taken only now, since building the children can grow mNodes and move it in
    // memory.
    SBspNode& node = mNodes[num];
    memset(&node, 0, sizeof node);
    node.contents = -1;
    node.childnum[flip ? 1 : 0] = c0;
    node.childnum[flip ? 0 : 1] = c1;
    node.plane = (SPlane*)(intptr_t)plane;   // resolved below
    for (int k = 0; k < 3; k++)
    {
        node.mins[k] = mins[k];
        node.maxs[k] = maxs[k];
    }
    return num;
}

CModelBsp* CTestLevel::Build()
{
    std::vector<int> all;
    for (int i = 0; i < (int)mBrushes.size(); i++)
        if (mBrushes[i].model == 0)
            all.push_back(i);
    int root = BuildNode(mMins, mMaxs, all, 0);
    // With one brush or none the root is a leaf and mNodes is still empty, so inserting at the
    // front shifts no stored index.
    if (root < 0)
    {
        // A level needs a node: one plane far outside, everything behind it.
        mNodes.insert(mNodes.begin(), SBspNode());
        SBspNode& node = mNodes[0];
        memset(&node, 0, sizeof node);
        node.contents = -1;
        float n[3] = { 1, 0, 0 };
        int empty = MakeLeaf(mMins, mMaxs, {});
        node.childnum[0] = empty;
        node.childnum[1] = root;
        node.plane = (SPlane*)(intptr_t)AddPlane(n, mMaxs[0] + 100);
    }

    // Submodels: a tree of their own each, in the same arrays.
    std::vector<int> subHeads;
    std::vector<std::pair<std::vector<float>, std::vector<float>>> subBounds;
    for (int sm = 1; sm <= mnNumSubModels; sm++)
    {
        std::vector<int> list;
        // The bounds start inside out so that the first brush sets both ends.
        float mn[3] = { 1e9f, 1e9f, 1e9f }, mx[3] = { -1e9f, -1e9f, -1e9f };
        for (int i = 0; i < (int)mBrushes.size(); i++)
            if (mBrushes[i].model == sm)
            {
                list.push_back(i);
                for (int k = 0; k < 3; k++)
                {
                    mn[k] = std::fmin(mn[k], mBrushes[i].mins[k]);
                    mx[k] = std::fmax(mx[k], mBrushes[i].maxs[k]);
                }
            }
        // The margin of 64 keeps the outermost brush faces well inside the box; a face on its
        // border would be refused as a split.
        float rmn[3], rmx[3];
        for (int k = 0; k < 3; k++)
        {
            rmn[k] = mn[k] - 64;
            rmx[k] = mx[k] + 64;
        }
        // The submodel's first node: one far plane, so that its head is a node.
        int num = (int)mNodes.size();
        mNodes.push_back(SBspNode());
        float n[3] = { 1, 0, 0 };
        int plane = AddPlane(n, rmx[0] + 1000);
        int empty = MakeLeaf(rmn, rmx, {});
        int below = BuildNode(rmn, rmx, list, 0);
        SBspNode& node = mNodes[num];
        memset(&node, 0, sizeof node);
        node.contents = -1;
        node.childnum[0] = empty;
        node.childnum[1] = below;
        node.plane = (SPlane*)(intptr_t)plane;
        subHeads.push_back(num);
        subBounds.push_back({ std::vector<float>(mn, mn + 3), std::vector<float>(mx, mx + 3) });
    }

    // Brush sides and their planes.
    std::vector<SBrush> brushes;
    std::vector<SBrushSide> sides;
    // Kept beside the sides, index for index, because plane and texinfo pointers can be set only
    // after both arrays are in the model. AddPlane still adds to mPlanes here, so this must come
    // before the planes are copied.
    std::vector<int> sidePlanes;
    std::vector<int> sideTex;
    for (const STestBrush& b : mBrushes)
    {
        SBrush r = {};
        r.contents = b.contents;
        r.firstside = (int)sides.size();
        r.numsides = (unsigned char)b.sides.size();
        r.soundenv = b.material;
        brushes.push_back(r);
        for (const STestSide& s : b.sides)
        {
            sides.push_back(SBrushSide());
            sidePlanes.push_back(AddPlane(s.normal, s.dist));
            sideTex.push_back(s.texinfo < 0 ? 0 : s.texinfo);
        }
    }

    CModelBsp* m = new CModelBsp();
    mpModel = m;
    m->mNumPlanes = (int)mPlanes.size();
    Fill(m->mPlanes, mPlanes, SPARE_PLANES);
    m->mNumNodes = (int)mNodes.size();
    Fill(m->mNodes, mNodes, SPARE_NODES);
    m->mNumLeafs = (int)mLeafs.size();
    Fill(m->mLeafs, mLeafs, SPARE_LEAFS);
    m->mNumLeafBrushes = (int)mLeafBrushes.size();
    Fill(m->mLeafBrushes, mLeafBrushes, SPARE_LEAFBRUSHES);
    m->mNumBrushes = (int)brushes.size();
    Fill(m->mBrushes, brushes, SPARE_BRUSHES);
    m->mNumBrushSides = (int)sides.size();
    Fill(m->mBrushSides, sides, SPARE_BRUSHSIDES);
    m->mNumTexInfo = (int)mTexInfos.size();
    Fill(m->mTexInfo, mTexInfos, 0);

    for (int i = 0; i < m->mNumNodes; i++)
    {
        SBspNode& node = m->mNodes.mpData[i];
        // The pointer field still holds a plane index from the tree building; mPlanes moved as it
        // grew, so the address is fixed only in the model's array.
        node.plane = &m->mPlanes.mpData[(intptr_t)node.plane];
        for (int c = 0; c < 2; c++)
        {
            int cn = node.childnum[c];
            // A child of 0 or more is a node and a negative one is turned back into its leaf, so
            // -4 gives leaf 3. The head of each tree is nobody's child and keeps a null parent.
            node.children[c] = cn >= 0 ? (SBspLink*)&m->mNodes.mpData[cn] : (SBspLink*)&m->mLeafs.mpData[-1 - cn];
            node.children[c]->parent = &node;
        }
    }
    for (int i = 0; i < m->mNumBrushSides; i++)
    {
        m->mBrushSides.mpData[i].plane = &m->mPlanes.mpData[sidePlanes[i]];
        m->mBrushSides.mpData[i].texinfo = &m->mTexInfo.mpData[sideTex[i]];
    }

    // Face surfaces.
    std::vector<SSurface> surfs(mFaces.size());
    m->mNumSurfaces = (int)surfs.size();
    Fill(m->mSurfaces, surfs, 0);
    for (int f = 0; f < (int)mFaces.size(); f++)
    {
        CREBspFace* el = new CREBspFace();
        el->mnNumVerts = 4;
        el->mpVerts = (SBspVertex*)gpMalloc->Malloc(sizeof(SBspVertex) * 4, "malloc");
        memset(el->mpVerts, 0, sizeof(SBspVertex) * 4);
        for (int v = 0; v < 4; v++)
            memcpy(el->mpVerts[v].xyz, mFaces[f].verts[v], sizeof(float) * 3);
        el->mnNumIndices = 6;
        el->mpIndices = (unsigned*)gpMalloc->Malloc(sizeof(unsigned) * 6, "malloc");
        unsigned idx[6] = { 0, 1, 2, 0, 2, 3 };
        memcpy(el->mpIndices, idx, sizeof idx);
        memcpy(el->mPlane.normal, mFaces[f].normal, sizeof(float) * 3);
        // The distance is the first corner along the normal, so a floor at height 64 gets 64. Type
        // 2 holds because AddFloorFace makes only faces that look up the z axis.
        el->mPlane.dist = mFaces[f].verts[0][0] * mFaces[f].normal[0] + mFaces[f].verts[0][1] * mFaces[f].normal[1] +
                          mFaces[f].verts[0][2] * mFaces[f].normal[2];
        el->mPlane.type = 2;
        SSurface& s = m->mSurfaces.mpData[f];
        s.element = el;
        s.effector = mFaces[f].effector;
        s.texinfo = &m->mTexInfo.mpData[0];
        el->mpSurface = &s;
    }
    std::vector<SSurface*> leafSurfs;
    for (int l = 0; l < m->mNumLeafs; l++)
        for (int f : mLeafFaces[l])
            leafSurfs.push_back(&m->mSurfaces.mpData[f]);
    m->mNumLeafSurfaces = (int)leafSurfs.size();
    Fill(m->mLeafSurfaces, leafSurfs, 0);
    // Each leaf points at its own stretch of one shared array: leafs with 2, 0 and 3 faces start
    // at 0, 2 and 2.
    int at = 0;
    for (int l = 0; l < m->mNumLeafs; l++)
    {
        m->mLeafs.mpData[l].firstleafsurface = m->mLeafSurfaces.mpData + at;
        m->mLeafs.mpData[l].numleafsurfaces = (int)mLeafFaces[l].size();
        at += (int)mLeafFaces[l].size();
    }

    // Starting from -1 turns the highest number into a count by adding one.
    int maxCluster = -1, maxArea = -1;
    for (int l = 0; l < m->mNumLeafs; l++)
    {
        maxCluster = std::max(maxCluster, m->mLeafs.mpData[l].cluster);
        maxArea = std::max(maxArea, m->mLeafs.mpData[l].area);
    }
    m->mNumClusters = maxCluster + 1;
    m->mNumAreas = maxArea + 1;
    std::vector<SArea> areas(m->mNumAreas);
    Fill(m->mAreas, areas, 0);
    std::vector<int> portals(m->mNumAreas * m->mNumAreas);
    Fill(m->mAreaPortals, portals, 0);

    std::vector<SBspModel> models(1 + mnNumSubModels);
    SBspModel& w = models[0];
    for (int k = 0; k < 3; k++)
    {
        w.mins[k] = mMins[k] - 1;
        w.maxs[k] = mMaxs[k] + 1;
    }
    w.headnode = 0;
    for (int sm = 1; sm <= mnNumSubModels; sm++)
    {
        SBspModel& r = models[sm];
        float rad = 0;
        for (int k = 0; k < 3; k++)
        {
            r.mins[k] = subBounds[sm - 1].first[k] - 1;
            r.maxs[k] = subBounds[sm - 1].second[k] + 1;
            // Takes the farther end on each axis, so the radius reaches from the origin to the
            // farthest corner. A box of -16 to 16 is widened to 17, which gives the root of 3 *
            // 289, about 29.4.
            float a = std::fmax(std::fabs(r.mins[k]), std::fabs(r.maxs[k]));
            rad += a * a;
        }
        r.radius = std::sqrt(rad);
        r.headnode = subHeads[sm - 1];
    }
    m->mNumModels = 1 + mnNumSubModels;
    Fill(m->mModels, models, 0);

    if (mbVis)
    {
        int n = m->mNumClusters;
        int rowBytes = (n + 7) >> 3;
        // The lump opens with the cluster count and two offsets for each cluster, 4 bytes apiece;
        // the packed rows follow.
        std::vector<unsigned char> lump(4 + 8 * n);
        std::vector<unsigned char> rows;
        memcpy(lump.data(), &n, 4);
        for (int c = 0; c < n; c++)
        {
            std::vector<unsigned char> row(rowBytes, 0);
            // Each cluster sees itself and its neighbours by number. Cluster 8 of 10 sets bits 7,
            // 8 and 9: 0x80 in the first byte and 0x03 in the second.
            for (int d = c - 1; d <= c + 1; d++)
                if (d >= 0 && d < n)
                    row[d >> 3] |= (unsigned char)(1 << (d & 7));
            // Offsets count from the start of the lump. The rows are joined on only after the
            // loop, so lump.size() is still the size of the header here. Both offsets of a cluster
            // lead to the same row.
            int ofs = (int)(lump.size() + rows.size());
            memcpy(&lump[4 + 8 * c], &ofs, 4);
            memcpy(&lump[8 + 8 * c], &ofs, 4);
            // No run coding: every row is written byte by byte, zero runs of one.
            for (unsigned char b : row)
            {
                if (b)
                    rows.push_back(b);
                else
                {
                    rows.push_back(0);
                    rows.push_back(1);
                }
            }
        }
        lump.insert(lump.end(), rows.begin(), rows.end());
        m->mpVisData = (unsigned char*)gpMalloc->Malloc(lump.size(), "malloc");
        memcpy(m->mpVisData, lump.data(), lump.size());
        m->mpVis = (SVisHeader*)m->mpVisData;
        m->mnVisEnd = (int)lump.size();
        // An unpacked row is rounded up to whole 32-bit words: 10 clusters take 4 bytes here,
        // though the packed rows cover only 2.
        m->mnVisRowBytes = ((n + 31) >> 5) * 4;
    }
    return m;
}

void TestSetModelTable(CModel** models, int* count)
{
    // gpppModels needs the address of a variable that holds the table, so that variable is static
    // and outlives the call. A null table clears the global again. The count is kept by address
    // too and has to live as long as it is in use.
    static CModel** table;
    table = models;
    gpppModels = models ? &table : nullptr;
    gpNumModels = count;
}

