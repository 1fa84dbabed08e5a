#pragma once
// Shared by the render core and the drivers: the height-field terrain
// element, its 32 x 32-cell sectors, and the driver's terrain drawer. The
// common code loads, cuts, culls and picks the levels of detail; the driver
// draws the visible list and owns the sectors' display lists.
#include <cstdint>
#include "RenderDll/Common/RendElements/RECurvePatch.h"
#include "Shared/TArray.h"

struct SEffector;
struct STexPic;
class CRETerrain;

enum
{
    eRE_Terrain = 16,
    TERRAIN_SECTOR = 32,                        // cells a sector side
    TERRAIN_SECTOR_POINTS = TERRAIN_SECTOR + 1, // grid points a sector side
    TERRAIN_MIN_SIZE = 96,                      // the fade radius W/2 - 32 must be positive
    TERRAIN_MAX_SIZE = 1024,
    TERRAIN_LOD_UNSET = 100,
    TERRAIN_MAX_STATICS = 64,
    // GL names of the cover tiles: above the lightmaps' 0x1100 + 511.
    TERRAIN_TILE_NAME_BASE = 4864,
};

// A plane of a sector's collision pieces.
struct STerrainPlane
{
    float normal[3];
    float dist;
    int   signbits;
    int   normalindex;
};

// A quad (4 edges) or a triangle (3) of the collision pieces.
struct STerrainFace
{
    int   plane;
    int   numEdges;
    int   edges[4];
    float mins[3], maxs[3];     // the corners' box
    float corners[4][3];        // in order around the face
};

struct STerrainCollide
{
    TArray<STerrainPlane> mPlanes;
    TArray<STerrainFace>  mFaces;
    float                 mMins[3], mMaxs[3];   // the sector's box grown by 1
};

struct STerrainStatic
{
    float mHeight;
    int   mnRow, mnCol;
    int   mnValue;      // static-map value * 256 + lit
};

struct STerrainSector
{
    CRETerrain*      mpTerrain;
    float            mHeights[TERRAIN_SECTOR_POINTS * TERRAIN_SECTOR_POINTS];   // j * 33 + i
    float            mMins[3], mMaxs[3], mCentre[3];
    float            mErrors[4];            // 1..3: the largest error of level n
    float            mfRadius;
    TArray<STerrainStatic> mStatics;
    int              mnTexture;             // the cover tile's GL name, 0 none
    float            mfDistance;            // to the camera, the last frame it was seen
    uint8_t          mnFrame;               // that frame's stamp
    uint8_t          mnLod;                 // 0..3, TERRAIN_LOD_UNSET released
    uint8_t          mnListLod;             // the driver's: the interior list's level
    uint8_t          mnListEdges;           // and the neighbour flags its edges match
    float            mfBuildTime;
    int              mnVertexSlots[2];      // the driver's pools, 0 none
    int              mnX, mnY;              // first grid point, multiples of 32
    int              mnInteriorList;        // the driver's display lists, 0 none
    int              mnFullList;
    float            mfLastDrawn;           // written by the driver
    STerrainCollide* mpCollide;
    int              mnNode;                // tree node that holds it
};

struct STerrainNode
{
    float mMins[3], mMaxs[3];
    int   mnAxis;           // 0 or 1, -1 a leaf
    float mfSplit;
    int   mnUpper, mnLower; // children, -1 none
    TArray<STerrainSector*> mSectors;
};

// Counters of the terrain status page; cleared with the frame's statistics.
struct STerrainStats
{
    int mnPools[5];
    int mnPoolsUsed;
    int mnTris;
    int mnVisible;
    int mnTextures;     // cover tiles made so far (GL names base + n)
};
extern STerrainStats gTerrainStats;

class CRETerrain : public CREWorldShape
{
public:
    // Script values.
    float mfHeightScale = 0.6666667f;
    int   mnTWidth = 0, mnTHeight = 0;
    char  msHeightMap[64] = "";
    char  msStaticMap[64] = "";
    char  msDetail[64] = "";
    float mfScaleDetail = 0.25f;
    char  msLightmap[64] = "";
    char  msCoverTex[64] = "";
    int   mnCoverWrap = 0;
    float mfWaterLevel = 46.66f;
    float mfScaleX = 1.0f, mfScaleY = 1.0f;
    float mfMaxDistance = 512.0f;
    float mfLodFactor = 0.0055555557f;
    float mfNearDistance = 256.0f;

    // Derived at compile; what the driver reads.
    int   mnWidth = 0, mnHeight = 0;        // W, H
    int   mnOrigin = 0;                     // W / 2
    int   mnHalfHeight = 0;
    float mfFadeRadius = 0, mfInvFade = 0, mfInvFade8 = 0;
    float mfFadeK = 0;                      // 16 / (W/2 - 32)
    float mfFarDistance = 0;                // MaxDistance - 64
    float mOff0 = 0, mOff1 = 0;             // camera offsets, written by the driver
    float* mpHeights = nullptr;             // (W + 1) x (H + 1), row stride W + 1
    float* mpFadeMap = nullptr;             // H rows of W: distance from the centre
    uint8_t* mpStaticMap = nullptr;         // W x H
    char   mStaticNames[TERRAIN_MAX_STATICS][64];
    int    mnStaticNames = 0;
    STexPic* mpDetailTex = nullptr;
    STexPic* mpLightmapTex = nullptr;

    TArray<STerrainSector*> mSectors;       // first axis outer
    int                     mnSectorsPerRow = 0;   // sectors along the second axis
    TArray<STerrainSector*> mVisible;       // filled each frame before the draw
    TArray<STerrainNode*>   mNodes;
    float                   mMins[3], mMaxs[3];    // every sector
    int                     mbBuilt = 0;           // 0: the element is inert
    int                     mbNearOrFlooded = 0;
    SEffector*              mpEffector = nullptr;  // owner, for the list key

    CRETerrain();
    ~CRETerrain() override;
    void          mfFill() override;                    // frame: visibility, levels, draw
    int           mfAddToRenderList(void* object, int value) override;
    int           mfCullObject(void* object) override;
    int           mfCullSurface(SSurface* surface) override;
    int           mfCullSurfaceLit(SSurface* surface, unsigned bits) override;
    CRendElement* mfCreateInstance(SEffector* ef, SSurface* surface, const void* record) override;
    int           mfCompile(char* script, int value) override;
    void          mfTrace(const STraceWork* work, const float* start, const float* end, STrace* trace,
                          int isPoint) override;
    int           mfPositionTest(const STraceWork* work, const float* position, SPlane** nearestPlane,
                                 float* nearestDist) override;

    // The sizes rounded and the values derived from them and MaxDistance.
    void mfDerive();
    void mfBuildFadeMap();
    // The build and its steps; 0 on failure (the element stays inert).
    int  mfBuild();
    int  mfLoadMaps();
    void mfLoadTextures();
    void mfBuildSectors();
    void mfCreateTree();
    void mfMakeCoverTextures();
    // The frame's visibility pass, for a camera in terrain space; returns
    // the slot's result (1 near or flooded or nothing visible).
    int  mfPrepareFrame(const float* camera);
    // Level of detail for a sector at distance d (before the far and water rules).
    int  mfLodForDistance(const STerrainSector* s, float d) const;
    // The sector at grid (X, Y), or null.
    STerrainSector* mfSectorAt(int X, int Y) const
    {
        if (X < 0 || Y < 0 || X >= mnWidth || Y >= mnHeight)
            return nullptr;
        int index = (X / TERRAIN_SECTOR) * mnSectorsPerRow + Y / TERRAIN_SECTOR;
        return index < mSectors.mnUse ? mSectors.mpData[index] : nullptr;
    }
    void mfFreeSectors();
    void mfFree();

private:
    void mfBuildSector(STerrainSector* s, int r0, int c0);
    void mfBuildCollide(STerrainSector* s);
    void mfWalkNode(int node, int planeBits, const float* camera);
    void mfLowerNeighbours(STerrainSector* s);
    void mfTraceSector(STerrainSector* s, const STraceWork* work, const float* start, const float* end,
                       STrace* trace, int isPoint);
    int  mfClipToBox(const STraceWork* work, float* start, float* end) const;
};

// The client object of a world effect placed by a level record (its point
// in words 16-18, identity axes), stored in the surface; freed with the level.
struct SRenderEntity;
SRenderEntity* gfWorldEffectEntity(SEffector* ef, SSurface* surface, const void* record);

// The status page of the terrains (render status 9).
void PrintTerrainStatus(void (*line)(void* ctx, const char* text), void* ctx);

// The driver's terrain drawer: the visible list, one sector's display lists,
// and every cover tile name. A driver without terrain drawing leaves them
// to the empty defaults.
void gfTerrainDraw(CRETerrain* terrain);
void gfTerrainFreeSector(STerrainSector* sector);
void gfTerrainFreeTextures();
// The Direct3D 8 driver's vertex pools, made on the first compile; the
// other drivers keep no pools.
void D3D_InitTerrainPools();
