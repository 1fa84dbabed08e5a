// The level model: construction, destruction and the visibility queries.
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include <cstring>

// Sets up an empty level model, releases everything a load put into it and answers position and
// visibility queries. A query walks the node tree from node 0 down to a leaf, whose cluster number
// then selects a run-length coded visibility row. ClusterRow unpacks that row through
// mfDecompressVis, or gives a row of ones when it can't tell. gpCurWorld is shared with the
// loader, and the destructor clears it only when it still points at the level being destroyed.
CModelBsp* gpCurWorld = nullptr;

CModelBsp::CModelBsp()
{
    mType = eMOD_bsp;
    mNumModels = mNumPlanes = mNumClusters = mNumLeafs = mNumNodes = 0;
    mNumTexInfo = mNumSurfaces = mNumLeafSurfaces = mNumLeafBrushes = 0;
    mNumBrushes = mNumBrushSides = mNumFogs = mNumAreas = 0;
    mpVisData = nullptr;
    mpVis = nullptr;
    mnLightingSize = mNumLightmaps = 0;
    mpLightmaps = nullptr;
    mpEntityText = nullptr;
    mLightGridSize[0] = mLightGridSize[1] = 64;
    mLightGridSize[2] = 128;
    for (int k = 0; k < 3; k++)
    {
        mLightGridInvSize[k] = 1.0f / mLightGridSize[k];
        mLightGridOrigin[k] = 0;
        mLightGridBounds[k] = 0;
    }
    mNumGridPoints = 0;
    mnVisRowBytes = 0;
}

CModelBsp::~CModelBsp()
{
    for (int i = 0; i < mSurfaces.mnUse; i++)
    {
        SSurface& s = mSurfaces[i];
        // The pointer stays set after the free because the element test below still asks whether
        // the surface had a client object.
        if (s.renderentity)
            gpMalloc->Free(s.renderentity);
        // A shared element on a surface with a client object isn't this surface's to delete; every
        // other element is.
        if (s.element && !(s.renderentity && (s.element->mnFlags & RE_FLAG_SHARED)))
            delete s.element;
        s.element = nullptr;
    }
    for (int i = 0; i < mLeafs.mnUse; i++)
        if (mLeafs[i].patches)
            gpMalloc->Free(mLeafs[i].patches);
    for (int i = 0; i < mTexInfo.mnUse; i++)
        if (mTexInfo[i].name)
            gpMalloc->Free(mTexInfo[i].name);
    mGridPoints.mfFree();
    mAreaPortals.mfFree();
    mAreas.mfFree();
    mLStyleData.mfFree();
    mLStyles.mfFree();
    mFogs.mfFree();
    mBrushSides.mfFree();
    mBrushes.mfFree();
    mLeafBrushes.mfFree();
    mLeafSurfaces.mfFree();
    mSurfaces.mfFree();
    mTexInfo.mfFree();
    mNodes.mfFree();
    mLeafs.mfFree();
    mPlanes.mfFree();
    mModels.mfFree();
    if (mpLightmaps)
        gpMalloc->Free(mpLightmaps);
    // mpVis is a second view of this block, so it is only cleared below and never freed.
    if (mpVisData)
        gpMalloc->Free(mpVisData);
    if (mpEntityText)
        gpMalloc->Free(mpEntityText);
    mpLightmaps = nullptr;
    mpVisData = nullptr;
    mpVis = nullptr;
    mpEntityText = nullptr;
    if (gpCurWorld == this)
        gpCurWorld = nullptr;
}

// The render core draws the world itself.
void CModelBsp::mfOcclude() {}


// ---------------------------------------------------------------- visibility

void CModelBsp::mfDecompressVis(const unsigned char* in, unsigned char* out)
{
    // Without a header the row length is 0 and nothing is written. Otherwise 100 clusters give
    // (100 + 7) >> 3 = 13 bytes.
    int row = mpVis ? (mpVis->numclusters + 7) >> 3 : 0;
    const unsigned char* end = mpVisData ? mpVisData + mnVisEnd : in;
    unsigned char* o = out;
    while (o - out < row)
    {
        if (in >= end)
            gpSystem->mfFatal("CModelBsp::mfDecompressVis: row runs past the visibility data");
        if (*in)
        {
            *o++ = *in++;
            continue;
        }
        if (in + 1 >= end)
            gpSystem->mfFatal("CModelBsp::mfDecompressVis: row runs past the visibility data");
        // A zero byte is followed by the number of zero bytes it stands for: with a 4-byte row,
        // the input 5, 0, 3 unpacks to 5, 0, 0, 0.
        int c = in[1];
        in += 2;
        if (!c)
            gpSystem->mfFatal("CModelBsp::mfDecompressVis: 0 repeat");
        // A run may be longer than the rest of the row; the cut keeps the memset inside it.
        if (c > row - (o - out))
            c = (int)(row - (o - out));
        memset(o, 0, (size_t)c);
        o += c;
    }
}

SBspLeaf* CModelBsp::mfPointInLeaf(const float* p)
{
    if (mType != eMOD_bsp || !mNodes.mpData || mNumNodes <= 0)
        gpSystem->mfFatal("CModelBsp::mfPointInLeaf: bad object");
    SBspLink* n = &mNodes[0];
    while (n->contents == -1)
    {
        SBspNode* node = static_cast<SBspNode*>(n);
        const SPlane* pl = node->plane;
        float d = p[0] * pl->normal[0] + p[1] * pl->normal[1] + p[2] * pl->normal[2] - pl->dist;
        // A point exactly on the plane has d = 0 and goes to the back child.
        n = node->children[d > 0 ? 0 : 1];
    }
    return static_cast<SBspLeaf*>(n);
}

// The static rows, one per query kind, long enough for the most clusters.
static unsigned char gPVSRow[MAX_MAP_CLUSTERS / 8 + 4];
static unsigned char gPHSRow[MAX_MAP_CLUSTERS / 8 + 4];

// A cluster outside the rows reads as -1: everything visible.
static unsigned char* ClusterRow(CModelBsp* m, unsigned char* row, int cluster, int which)
{
    int bytes = m->mnVisRowBytes > 0 ? m->mnVisRowBytes : ((m->mNumClusters + 31) >> 5) * 4;
    if (bytes <= 0 || bytes > (int)sizeof(gPVSRow))
        bytes = bytes <= 0 ? 4 : (int)sizeof(gPVSRow);
    if (cluster < 0 || !m->mpVis || cluster >= m->mpVis->numclusters)
    {
        memset(row, 255, (size_t)bytes);
        return row;
    }
    // Decoding fills whole bytes only up to the cluster count, while the row is rounded up to
    // 32-bit words. For 100 clusters that is 13 of 16 bytes, so the last 3 must be cleared here.
    memset(row, 0, (size_t)bytes);
    m->mfDecompressVis(m->mpVisData + m->mpVis->bitofs[cluster][which], row);
    return row;
}

// The result is the static row, overwritten by the next call of the same kind; PVS and PHS have
// separate rows, so one of each can be held together.
unsigned char* CModelBsp::mfClusterPVS(int cluster) { return ClusterRow(this, gPVSRow, cluster, 0); }
unsigned char* CModelBsp::mfClusterPHS(int cluster) { return ClusterRow(this, gPHSRow, cluster, 1); }
