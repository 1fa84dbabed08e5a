#pragma once
// The A3D device: every channel owns an A3D source for the device's life,
// filled with a sound's samples at each play. Its geometry pass sends the
// faces of the visible level leaves around the listener as occluding (and
// reflecting) triangles, keeping the lists it made in a small cache.
#include "Engine/Sound/SoundDevice.h"
#include "Platform/A3D/A3D.h"

class CSoundItem;
class CModelBsp;
struct SBspLeaf;
struct SBspLink;

enum
{
    A3D_MAX_PASS_LEAFS  = 1000,
    A3D_CACHE_BUCKETS   = 19,
    A3D_CACHE_ENTRIES   = 50,
};

struct SA3DCacheEntry
{
    IA3dList*       mpList;
    const SBspLeaf* mpLeaf;
    unsigned        mnStamp;     // the pass that last used it
};

struct SA3DCacheBucket
{
    int            mnCount;
    SA3DCacheEntry mEntries[A3D_CACHE_ENTRIES];
};

struct SA3DChannel
{
    int         mbActive;
    int         mnFlags;
    int         mnFrame;
    int         mnSize, mnRate, mnBits;
    IA3dSource* mpSource;
    int         mnObject;
    int         mnGroup;
    int         mnSound;
    float       mOrigin[3];
    float       mAngles[3];
    float       mflVolume;
    float       mflLastGain;
    float       mflReleaseTime;
};

class CVariable;
extern CVariable a3d_DopplerFactor, a3d_RollOffFactor, a3d_UseReflections, a3d_UseOcclusions, a3d_RefDelay,
                 a3d_RefGain, a3d_Bloat, a3d_Distance, a3d_Geometry, a3d_NumPolys, a3d_PolySize, a3d_PolyKeep,
                 a3d_PolyReflectSize, a3d_OccFactor, a3d_Occ_Eq, a3d_MinDistance, a3d_MaxDistance, a3d_FogEq,
                 a3d_WaterEq, a3d_HardwareOnly;

class CA3D : public CSoundDevice
{
public:
    IA3d4*        mpRoot = nullptr;
    IA3dGeom*     mpGeom = nullptr;
    IA3dMaterial* mpMaterial = nullptr;
    float         mflOcclusion[2] = { 0.25f, 0.75f };
    float         mflMoveDistance2 = 40000.0f;
    IA3dListener* mpListener = nullptr;
    SA3DChannel*  mpChannels = nullptr;
    int           mnChannels = 0;
    float         mflScale = 0.01f;         // 1 / a3d_Distance

    // The geometry pass.
    const SBspLeaf*  mpLeafs[A3D_MAX_PASS_LEAFS];
    int              mnLeafs = 0;
    int              mnPolys = 0;             // sent in this pass
    const SBspLeaf*  mpFirstLeaf = nullptr;   // of the last pass
    SA3DCacheBucket  mCache[A3D_CACHE_BUCKETS] = {};
    IA3dList*        mpFrameLists[A3D_MAX_PASS_LEAFS];
    int              mnFrameLists = 0;
    unsigned         mnPass = 0;
    const CModelBsp* mpCacheModel = nullptr;
    float            mListenerPos[3] = {};
    float            mLastPassPos[3] = {};
    const void*      mpListenerLeaf = nullptr;
    const void*      mpLastPassLeaf = nullptr;
    int              mbChanged = 1;
    float            mflGeomScale = 100;
    float            mflBloat = 2;
    int              mnNumPolys = 400;
    float            mflPolySize = 1000 * 10000.0f;
    float            mflPolyKeep = 100000 * 10000.0f;
    float            mflPolyReflectSize = 1000 * 10000.0f;
    int              mbUseOcclusions = 1, mbUseReflections = 1;
    float            mflSizeThreshold = 0, mflReflectThreshold = 0;   // of the leaf being rendered

    static float  sListenerOrigin[3];

    CA3D();
    ~CA3D() override;
    int  mfInit() override;
    int  mfPlay(int index, int channel, int object, int flags, const float* origin, const float* velocity,
                const float* angles, int group, int volume) override;
    int  mfStop(int channel, int object, int ignored, int mask) override;
    void mfUpdate() override;
    void mfSetListener(const float* origin, const float* velocity, const float* angles) override;
    void mfShutdown();
    int  mfFindChannel(int positioned, const CSoundItem* item, int channel);
    void mfFreeChannel(SA3DChannel* ch);
    void mfSetGain(SA3DChannel* ch, float factor);

    void mfApplyVariables();
    void mfGeometryEntry(const float* listener);
    void mfGeometryPass(const CModelBsp* model);
    void mfCollectLeaves(const SBspLink* node);
    IA3dList* RenderLeaf(const SBspLeaf* leaf);
    IA3dList* NewList();
    // Releases every cached list and empties the cache.
    void mfFlushCache();
};
