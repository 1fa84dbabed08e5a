#pragma once
// Shared by the engine and the render drivers: the level model and its
// records. The engine's world queries read these arrays directly, so the
// field order of every record below is an interface; change nothing.
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Models/LevelFormat.h"
#include "Shared/Basic/MathLib.h"

struct SEffector;
struct STexPic;
class CRendElement;
class CRECurvePatch;
class CREWorldShape;


// Brush submodel record; 0 is the world, i the submodel "*i".
struct SBspModel
{
    float mins[3];      // the file's minimum - 1
    float maxs[3];      // the file's maximum + 1
    float origin[3];
    float radius;
    int   headnode;     // a node, or -1 - leaf
    int   firstsurface;
    int   numsurfaces;
};

// The fields nodes and leaves share; contents -1 marks a node.
struct SBspNode;
struct SBspLink
{
    int       contents;
    int       visframe;       // main-view mark
    int       visframeSub;    // sky-zone-view mark
    float     mins[3];
    float     maxs[3];
    SBspNode* parent;         // null for node 0
};

struct SBspNode : SBspLink
{
    SPlane*   plane;
    SBspLink* children[2];    // front (child 0), back; a node or a leaf
    int       childnum[2];    // as in the file: node number, or -1 - leaf
};

struct SSurface;

struct SBspLeaf : SBspLink
{
    int             cluster;          // -1: none
    int             area;             // -1: none
    SSurface**      firstleafsurface; // into mLeafSurfaces
    int             numleafsurfaces;
    short           firstleafbrush;   // into mLeafBrushes
    short           numleafbrushes;
    int             numpatches;       // curved patches listed in the leaf
    CREWorldShape** patches;          // patches and terrains, allocated by the preparation
};

struct STexInfo
{
    float      vecs[2][4];  // s and t: direction and offset
    int        flags;       // surface flags (4: sky)
    char*      name;        // own copy
    SEffector* effector;    // set by the preparation
};

struct SLightStyle;

struct SSurface
{
    int           querystamp;     // the engine's fragment query
    int           renderstamp;    // the render core's last visit, main views
    int           renderstampSub; // the same for sky-zone views
    SEffector*    effector;       // null: not drawn
    CRendElement* element;        // never null after loading
    int           fog;            // fog record + 1, 0 none
    int           flags;          // 1: texture coordinates stay in texels
    STexInfo*     texinfo;
    int           lightmap;       // -1 none, -2 fullbright
    int           numstyles;
    SLightStyle*  firststyle;
    SPlane*       plane;
    void*         renderentity;   // client object made for a world effect
    SSurface*     next;           // name group chain, later style update list
};

struct SBrush
{
    int           contents;
    int           firstside;
    unsigned char numsides;
    int           checkstamp;   // the world's check counter at the last query
    int           soundenv;     // sound environment (brushes with contents 0x40000)
};

struct SBrushSide
{
    SPlane*   plane;
    STexInfo* texinfo;          // the static "Clip" record when the file gives none
};

struct SFogWave
{
    int   type;
    float level;
    float amplitude;
    float phase;
    float frequency;
};

struct SFogVolume
{
    int      brushnum;
    float    mins[3];
    float    maxs[3];
    unsigned color;             // red in bits 0-7, alpha 255
    float    densityFactor;
    float    fogColor[4];       // the effector's fog parameters, adjusted
    int      fogAxis;
    float    fogDensity;
    SFogWave fogWave;
    SPlane   plane;             // zero unless the fog axis is set
};

struct SLightStyle
{
    int            style;
    float          color[3];    // last colour used
    int            x, y;        // patch in the surface's lightmap
    int            width, height;
    unsigned char* data;        // into mLStyleData, 3 bytes a texel
    STexPic*       texture;     // atlas block
    int            atlasX, atlasY;
};

struct SArea
{
    int floodnum;
    int floodvalid;
};

struct SGridPoint
{
    unsigned char ambient[3];
    unsigned char directed[3];
    unsigned char latlong[2];
};
static_assert(sizeof(SGridPoint) == 8, "grid point");

// The visibility block read as its header.
struct SVisHeader
{
    int numclusters;
    int bitofs[1][2];           // per cluster: PVS and PHS row offsets
};

class CModelBsp : public CModel
{
public:
    int                  mNumModels;
    TArray<SBspModel>    mModels;
    int                  mNumPlanes;
    TArray<SPlane>       mPlanes;         // + SPARE_PLANES
    int                  mNumClusters;
    int                  mNumLeafs;
    TArray<SBspLeaf>     mLeafs;          // + SPARE_LEAFS
    int                  mNumNodes;
    TArray<SBspNode>     mNodes;          // + SPARE_NODES
    int                  mNumTexInfo;
    TArray<STexInfo>     mTexInfo;
    int                  mNumSurfaces;
    TArray<SSurface>     mSurfaces;
    int                  mNumLeafSurfaces;
    TArray<SSurface*>    mLeafSurfaces;
    int                  mNumLeafBrushes;
    TArray<int>          mLeafBrushes;    // + SPARE_LEAFBRUSHES
    int                  mNumBrushes;
    TArray<SBrush>       mBrushes;        // + SPARE_BRUSHES
    int                  mNumBrushSides;
    TArray<SBrushSide>   mBrushSides;     // + SPARE_BRUSHSIDES
    int                  mNumFogs;        // with the empty record 0; 0 without fog
    TArray<SFogVolume>   mFogs;
    TArray<SLightStyle>  mLStyles;
    TArray<unsigned char> mLStyleData;
    int                  mNumAreas;
    TArray<SArea>        mAreas;
    TArray<int>          mAreaPortals;    // mNumAreas x mNumAreas, row-major
    unsigned char*       mpVisData;       // copy of the visibility lump
    SVisHeader*          mpVis;           // the same block
    int                  mnLightingSize;
    int                  mNumLightmaps;
    unsigned char*       mpLightmaps;     // 65536 bytes a lightmap
    char*                mpEntityText;
    float                mLightGridSize[3];
    float                mLightGridInvSize[3];
    float                mLightGridOrigin[3];
    int                  mLightGridBounds[3];
    int                  mNumGridPoints;
    TArray<SGridPoint>   mGridPoints;
    // Loader state beyond the shared fields.
    int                  mnVisRowBytes;   // decoded row length, whole 32-bit words
    int                  mnVisEnd;        // bytes of the visibility block

    CModelBsp();
    ~CModelBsp() override;
    using CModel::mfLoadModel;
    void mfLoadModel() override;
    void mfOcclude() override;

    // Slots 26-29.
    virtual void           mfDecompressVis(const unsigned char* in, unsigned char* out);
    virtual SBspLeaf*      mfPointInLeaf(const float* point);
    virtual unsigned char* mfClusterPVS(int cluster);
    virtual unsigned char* mfClusterPHS(int cluster);

    void mfPostLoad();
    void mfPrepareWorld();
    void mfBuildLightmaps();
};

// The last level that started loading.
extern CModelBsp* gpCurWorld;
